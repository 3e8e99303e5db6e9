/*
 * Lights the scene in screen tiles and draws the sky. renderLighting turns the lights of the pass
 * state into bounding spheres, lets m_lightTiles collect them into horizontal runs of tiles, and
 * draws one full-screen quad per run, cut to its tiles by the scissor. fillLightConstants supplies
 * the lights of each run. The quad carries the view rays of m_cornerRays and lives in a ring of
 * vertex buffers, which createQuadRing builds and renderLighting refreshes one at a time.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/graphics/engine/kzFrameLight.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSrDeferredLights.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>

namespace kz::graphics::engine {

namespace {

// One corner of the lighting quad: the view-space ray through it and its clip position.
struct LightingQuadVertex {
    // Corners are copied into vertex buffers as raw bytes, five floats each, so the member order
    // and the lack of padding are part of the vertex layout.
    float m_ray[3];
    float m_clip[2];
};

// Bottom-left, top-left, bottom-right, top-right, as a strip draws them.
void lightingQuadCorners(const float (&rays)[4][3], LightingQuadVertex (&out)[4])
{
    // Maps strip order to the order of the incoming rays, which is top-left, top-right,
    // bottom-left, bottom-right: the first strip corner, bottom-left, takes ray 2.
    const int32_t order[4] = {2, 0, 3, 1};
    const float clip[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
    for (int32_t i = 0; i < 4; ++i) {
        std::copy(rays[order[i]], rays[order[i]] + 3, out[i].m_ray);
        std::copy(clip[i], clip[i] + 2, out[i].m_clip);
    }
}

// The light's axis (third row of its world matrix) in view space, normalised.
void lightingViewAxis(const FrameLight& light, const Matrix<float>& view, float* axis)
{
    // Only the rotation part of the view matrix is used, since a direction must not pick up the
    // camera's translation.
    for (int32_t c = 0; c < 3; ++c)
        axis[c] = light.m_world.m[2][0] * view.m[0][c] + light.m_world.m[2][1] * view.m[1][c] +
                  light.m_world.m[2][2] * view.m[2][c];
    const float length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // An axis of zero length stays zero instead of becoming NaN.
    if (length > 0.0f)
        for (int32_t c = 0; c < 3; ++c)
            axis[c] /= length;
}

} // namespace

float SceneRendererDeferredX::getSsaoIntensity() const
{
    const GraphicConfig* config = GraphicConfig::getInstance();
    if (!m_ssaoEnabled || config == nullptr)
        return 0.0f;
    // The setting counts in tenths: 5 gives 0.5. renderLighting treats any result above zero as
    // ambient occlusion being on.
    return float(config->getSettings().m_ssaoIntensity.value) / 10.0f;
}

void SceneRendererDeferredX::createQuadRing()
{
    Shader* shader = m_shaders[ShaderLightingMain].get();
    auto* materials = getService<MaterialManager>();
    if (shader == nullptr || materials == nullptr)
        return;
    LightingQuadVertex corners[4];
    lightingQuadCorners(m_cornerRays, corners);
    // Frees the old buffers as it goes, so it can be called again on a reload. An entry that
    // cannot be created stays null, and renderLighting then draws without a vertex buffer.
    for (VertexBuffer*& quad : m_quadRing) {
        delete quad;
        quad = materials->createVertexBuffer();
        if (quad != nullptr && !quad->createFromMemory(shader, 0, corners, sizeof(corners))) {
            delete quad;
            quad = nullptr;
        }
    }
    m_quadIndex = 0;
}

void SceneRendererDeferredX::fillLightConstants(const TiledLightRuns::Run& run, DeferredLightConstants& constants) const
{
    const ScenePassState& state = getPassState();
    // renderLighting uses one constants object for all runs, so entries beyond these counts may
    // still hold lights of an earlier run.
    constants.m_spotCount = run.m_spotCount;
    constants.m_pointCount = run.m_pointCount;
    for (int32_t i = 0; i < run.m_spotCount; ++i) {
        // The run stores indices into the pass state's light array, not lights.
        const FrameLight& light = state.m_lights[run.m_spots[i]];
        DeferredLightConstants::Spot& spot = constants.m_spots[i];
        for (int32_t c = 0; c < 3; ++c)
            spot.m_colour[c] = light.m_colour[c] * light.m_intensity;
        spot.m_colour[3] = 1.0f;
        std::copy(light.m_viewPosition, light.m_viewPosition + 3, spot.m_viewPosition);
        spot.m_radius = light.m_radius;
        const int32_t slot = light.m_shadowSlot;
        if (slot >= 0 && slot < ScenePassState::kLocalShadowSlots) {
            // The inverse view comes first because the light data is in view space: a position
            // goes from view to world and then through the shadow projection.
            const Matrix<float> shadow = state.m_inverseView * state.m_localShadowMatrices[slot];
            std::copy(&shadow.m[0][0], &shadow.m[0][0] + 16, spot.m_shadowMatrix);
        } else if (light.m_shadowMap != nullptr) {
            // Without a slot: its own projection, over the map at the far plane.
            const Matrix<float> shadow = state.m_inverseView * light.m_shadowMatrix;
            std::copy(&shadow.m[0][0], &shadow.m[0][0] + 16, spot.m_shadowMatrix);
        } else {
            // Cleared so that a matrix from an earlier run does not stay in this entry.
            std::fill(spot.m_shadowMatrix, spot.m_shadowMatrix + 16, 0.0f);
        }
        std::copy(light.m_shadowValues, light.m_shadowValues + 4, spot.m_shadowValues);
        constants.m_shadowMaps[i] = light.m_shadowMap;
        // A spot without a projected texture lights through white.
        constants.m_projectedTextures[i] =
            light.m_projectedTexture != nullptr ? light.m_projectedTexture : m_targets[TargetWhite].get();
    }
    for (int32_t i = 0; i < run.m_pointCount; ++i) {
        const FrameLight& light = state.m_lights[run.m_points[i]];
        DeferredLightConstants::Point& point = constants.m_points[i];
        for (int32_t c = 0; c < 3; ++c)
            point.m_colour[c] = light.m_colour[c] * light.m_intensity;
        point.m_colour[3] = 1.0f;
        std::copy(light.m_viewPosition, light.m_viewPosition + 3, point.m_viewPosition);
        point.m_radius = light.m_radius;
    }
}

void SceneRendererDeferredX::renderLighting()
{
    Renderer* renderer = frameRenderer();
    Shader* shader = m_shaders[ShaderLightingMain].get();
    if (renderer == nullptr || shader == nullptr || shader->getRenderer() == nullptr || m_lightingMaterial == nullptr ||
        m_lightingMaterial->getParameters() == nullptr)
        return;
    shader->getRenderer()->setupObject(this, m_lightingMaterial.get(), nullptr, nullptr, 0, 0, 0, 0);

    const ScenePassState& state = getPassState();
    // A negative count becomes zero, and lights past kMaxLights are left out of this pass.
    const int32_t count = std::clamp(state.m_lightCount, 0, TiledLightRuns::kMaxLights);
    m_lightSpheres.resize(size_t(count));
    for (int32_t j = 0; j < count; ++j) {
        float axis[3] = {};
        lightingViewAxis(state.m_lights[j], state.m_view, axis);
        m_lightSpheres[size_t(j)] = TiledLightRuns::sphereOf(state.m_lights[j], axis);
    }
    // Uses the current size and corner rays, so it has to run before collect sorts the spheres
    // into tiles.
    m_lightTiles.setup(m_width, m_height, m_cornerRays);

    // The buffers take turns, so the one rewritten here was last drawn kQuadRing lighting passes
    // ago and is less likely to be still in use by the GPU.
    VertexBuffer* quad = m_quadRing[m_quadIndex];
    if (quad != nullptr) {
        LightingQuadVertex corners[4];
        lightingQuadCorners(m_cornerRays, corners);
        if (void* mapped = quad->map(0)) {
            // The end pointer is one past the fourth corner, so the copy covers four corners of 20
            // bytes, 80 in all.
            std::copy(reinterpret_cast<const uint8_t*>(corners), reinterpret_cast<const uint8_t*>(corners + 4),
                      static_cast<uint8_t*>(mapped));
            quad->unmap();
        } else {
            quad->createFromMemory(shader, 0, corners, sizeof(corners));
        }
    }

    const bool ssao = getSsaoIntensity() > 0.0f;
    // collect fills m_lightRuns, and its return value is kept for other readers. Relaxed order is
    // enough when that number is read on its own, as it publishes no other data.
    m_lightOverflow.store(m_lightTiles.collect(m_lightSpheres.data(), count, ssao, m_lightRuns),
                          std::memory_order_relaxed);
    DeferredLightConstants constants;
    for (const TiledLightRuns::Run& run : m_lightRuns) {
        fillLightConstants(run, constants);
        shader->setTechnique(run.m_technique);
        renderer->bindShader(shader);
        shader->getRenderer()->setupPass(&constants, 0);
        PixelRect scissor;
        // Converts tiles to pixels: a run that starts in column 2 and is 3 long covers 2 to 5 tile
        // widths, one tile high. Without the scissor every run would light the whole screen.
        scissor.x = run.m_firstColumn * TiledLightRuns::kTileWidth;
        scissor.y = run.m_row * TiledLightRuns::kTileHeight;
        scissor.width = run.m_length * TiledLightRuns::kTileWidth;
        scissor.height = TiledLightRuns::kTileHeight;
        renderer->setScissor(scissor);
        if (quad != nullptr)
            renderer->draw(quad, PrimitiveTriangleStrip, 0, 4);
        else
            renderer->drawVertices(4, PrimitiveTriangleStrip);
    }
    // Later drawing would otherwise stay clipped to the tiles of the last run.
    PixelRect whole;
    whole.width = m_width;
    whole.height = m_height;
    renderer->setScissor(whole);
    m_quadIndex = (m_quadIndex + 1) % kQuadRing;
}

void SceneRendererDeferredX::renderSky()
{
    MeshObject* sky = getSkyObject();
    if (sky == nullptr)
        return;
    const Camera* camera = getPassState().m_camera;
    // Twice the far distance: a far plane at 1000 gives a scale of 2000, so a mesh one unit wide
    // and centred on its origin reaches 1000 to each side. Without a camera the mesh keeps its own
    // size.
    const float scale = camera != nullptr ? 2.0f * camera->getFar() : 1.0f;
    // The sky follows the camera, so moving never brings any side of it closer.
    sky->setPosition(Vector3<float>(m_cameraPosition[0], m_cameraPosition[1], m_cameraPosition[2]));
    sky->setScale(Vector3<float>(scale, scale, scale));
    sky->updateTransformMatrix();
    // The constant buffers are dropped once and the flag is then set, so later frames skip this
    // until the flag is cleared again.
    if (!isSkyRefreshed()) {
        sky->releaseConstantBuffers(PolygonMeshContainer::LayerVisible);
        setSkyRefreshed(true);
    }
    drawObject(sky, 0);
}

} // namespace kz::graphics::engine
