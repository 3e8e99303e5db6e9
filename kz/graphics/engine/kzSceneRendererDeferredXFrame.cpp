/*
 * Runs a frame of the deferred renderer in two halves. prepareFrame captures the camera, clock,
 * flags, visible objects and lights and then signals a semaphore; renderFrame waits for it and
 * draws page requests, shadows, G-buffers, lighting, sky, post meshes, particles, fog and the
 * final image in that order. The passes talk through the shared pass state: setCameraState swaps
 * its matrices, writePassConstants must follow a swap before drawing, and m_targets[0] there names
 * the depth that shaders may read. The main view's matrices are kept apart so that they can be put
 * back after the page-request pass has used others.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/base/kzTime.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzGraphicsObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzPostRenderCallback.h"
#include "kz/graphics/engine/kzPostRenderStage.h"
#include "kz/graphics/engine/kzSrParticlePasses.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzSemaphore.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kz::graphics::engine {

namespace {

// The sub-pixel offsets of the page-request pass, one per frame of eight.
constexpr float kRequestJitter[8][2] = {{0.0f, 0.0f},   {0.5f, 0.5f},  {0.75f, 0.25f}, {0.25f, 0.75f},
                                        {0.0f, 0.25f},  {0.75f, 0.75f}, {0.5f, 0.0f},  {0.25f, 0.5f}};

// Opens a profiling event for its life.
class FrameEvent {
public:
    FrameEvent(Renderer* renderer, const char* name, int32_t flag = 0) : m_renderer(renderer)
    {
        if (m_renderer != nullptr)
            m_renderer->beginEvent(name, flag);
    }
    ~FrameEvent()
    {
        if (m_renderer != nullptr)
            m_renderer->endEvent();
    }
    // A copy would end the same event a second time, so copying is ruled out. Events in one scope
    // close in reverse order of opening.
    FrameEvent(const FrameEvent&) = delete;
    FrameEvent& operator=(const FrameEvent&) = delete;

private:
    Renderer* m_renderer;
};

// Each component x 255, limited to 255; red in the lowest byte.
Colour8 packColour(const float* colour, float factor)
{
    const auto channel = [factor](float value) {
        // The factor scales alpha as well and is applied before the clamp. The conversion
        // truncates: 0.5 gives 127.5 and is stored as 127.
        const float scaled = std::clamp(value * factor, 0.0f, 1.0f) * 255.0f;
        return uint8_t(scaled);
    };
    return Colour8{channel(colour[0]), channel(colour[1]), channel(colour[2]), channel(colour[3])};
}

// The object library's material inputs of the particle and billboard atlases.
constexpr int32_t kFoliageAtlasInput = 0;
constexpr int32_t kParticleAtlasInput = 1;
// renderBillboards passes this input to its expansion shader as a plain 6, so the two have to
// change together.
constexpr int32_t kBillboardAtlasInput = 6;
constexpr float kAtlasInsetTexels = 3.0f;

// The first float of the material's named parameter; 0 without it.
float fogCombineValue(const Material* material, const char* name, int32_t index = 0)
{
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    const ShaderParameter* parameter = parameters != nullptr ? parameters->findParameter(String(name).hash()) : nullptr;
    // Both the parameter's own length and the value array are checked: for a parameter at offset 4
    // with 3 floats, index 2 reads value 6 and needs at least 7 stored values, while index 3 gives
    // 0.
    if (parameter == nullptr || index >= int32_t(parameter->m_count) ||
        int32_t(parameter->m_offset) + index >= parameters->getValueCount())
        return 0.0f;
    return parameters->getValues()[parameter->m_offset + index];
}

} // namespace

// The renderer set on this object wins over the registered service. The result can be null when
// neither exists, so callers have to test it or run behind renderFrame's own test.
Renderer* SceneRendererDeferredX::frameRenderer() const
{
    return getRenderer() != nullptr ? getRenderer() : getService<Renderer>();
}

void SceneRendererDeferredX::setCameraState(const Matrix<float>& view, const Matrix<float>& projection,
                                            const Matrix<float>& viewProjection)
{
    // Replaces the matrices of the pass state but leaves the m_main copies alone, so a pass that
    // looks through another camera can be undone from them. The camera position is the translation
    // row of the inverse view, as vectors are rows here.
    ScenePassState& state = getPassState();
    state.m_view = view;
    state.m_projection = projection;
    state.m_viewProjection = viewProjection;
    state.m_inverseView = view.getInverseAffine();
    state.m_inverseProjection = projection.getInverseAffine();
    state.m_inverseViewProjection = viewProjection.getInverseAffine();
    m_cameraPosition[0] = state.m_inverseView.m[3][0];
    m_cameraPosition[1] = state.m_inverseView.m[3][1];
    m_cameraPosition[2] = state.m_inverseView.m[3][2];
}

// Gathers what renderFrame will draw. m_prepared drops to false at the start and is set again only
// once a visibility result is there, so a frame without one is skipped whole. The method has no
// early return, which guarantees that the signal at its end is sent.
void SceneRendererDeferredX::prepareFrame(BaseObject* particles, BaseObject* billboards, void* foliage, uint32_t flags)
{
    ++m_frameId;
    m_foliage = foliage;
    m_billboardObject = billboards;
    m_prepared = false;
    if (auto* context = getService<CurrentContext>())
        context->m_frameKey = m_skeletonPoseKey;
    m_shadowsOn = (flags & kFlagShadows) != 0;
    m_shadowReuse = (flags & kFlagNoShadowReuse) == 0;
    m_particleObject = particles;

    const uint32_t now = m_clock != nullptr ? m_clock() : kz::time::getMilliseconds32();
    if (m_hasPrepareTime) {
        // The unsigned difference survives the wrap of the 32-bit clock: from 0xFFFFFFF0 to 0x10
        // it is 32 ms, or 0.032 s. The first call only records the time, as there is nothing to
        // measure from. Taking off 1000 seconds keeps the float small enough to resolve single
        // milliseconds.
        m_animationTime += float(now - m_lastPrepareTime) / 1000.0f;
        if (m_animationTime > 1000.0f)
            m_animationTime -= 1000.0f;
    }
    m_lastPrepareTime = now;
    m_hasPrepareTime = true;
    getPassState().m_animationTime = m_animationTime;
    for (auto& counters : m_slotCounters)
        for (int32_t level = 0; level < kLocalShadowLevels; ++level)
            counters[level] = kLocalShadowLevelStarts[level];

    Camera* camera = getMainCamera();
    // Without a main camera the matrices of the previous frame stay in the pass state, while
    // m_camera below becomes null.
    if (camera != nullptr)
        setCameraState(camera->getView(), camera->getProjection(), camera->getViewProjection());
    getPassState().m_camera = camera;
    m_cameraCut = (flags & kFlagCameraCut) != 0;
    if (m_cameraCut)
        m_shadowCycleStart = uint32_t(getFrameCounter());
    // Overrides the caller's flag: shadows from before a cut, or due for a refresh, are not reused
    // even when kFlagNoShadowReuse is absent.
    if (m_cameraCut || isShadowRefresh())
        m_shadowReuse = false;

    m_screenSize[0] = float(getScreenWidth());
    m_screenSize[1] = float(getScreenHeight());
    const Matrix<float>& view = getPassState().m_view;
    // The columns of the view's rotation are the camera's axes in world space, so the indices are
    // swapped to store them as rows; m_axes[2] is the viewing direction.
    for (int32_t axis = 0; axis < 3; ++axis)
        for (int32_t row = 0; row < 3; ++row)
            m_axes[axis][row] = view.m[row][axis];
    // With this value the view depth of a world point p is dot(m_axes[2], p) - m_forwardDot.
    m_forwardDot = m_axes[2][0] * m_cameraPosition[0] + m_axes[2][1] * m_cameraPosition[1] +
                   m_axes[2][2] * m_cameraPosition[2];
    const float fov = camera != nullptr ? camera->getFieldOfView() : 0.0f;
    float t = 1.0f, w = 1.0f;
    if (fov > 0.0f) {
        // The corner rays reach the plane at depth 1, so scaling one by a view depth gives the
        // point there. A 90 degree field of view has t = 1, and an aspect factor of 0.5625 makes w
        // about 1.78. Without a usable field of view both stay 1. The camera is non-null in here
        // because a null one gives a field of view of 0.
        t = std::tan(fov / 2.0f);
        const float aspect = camera->getAspectFactor();
        w = aspect != 0.0f ? t / aspect : t;
    }
    const float rays[4][3] = {{-w, t, 1.0f}, {w, t, 1.0f}, {-w, -t, 1.0f}, {w, -t, 1.0f}};
    std::copy(&rays[0][0], &rays[0][0] + 12, &m_cornerRays[0][0]);
    // Kept because renderFrame overwrites the pass state with the secondary camera and the jitter.
    // They are taken after setCameraState above, so they hold the unshifted main view.
    m_mainView = getPassState().m_view;
    m_mainProjection = getPassState().m_projection;
    m_mainViewProjection = getPassState().m_viewProjection;
    std::copy(m_cameraPosition, m_cameraPosition + 3, m_mainCameraPosition);

    m_visible = getVisibility() != nullptr ? getVisibility()->getResult(kMainView) : nullptr;
    if (m_visible != nullptr) {
        // Last frame's cascade values move to the previous row before computeCascades runs for the
        // new frame.
        std::copy(&m_cascadeValues[RowCurrent][0][0], &m_cascadeValues[RowCurrent][0][0] + kCascades * 2,
                  &m_cascadeValues[RowPrevious][0][0]);
        // The light list is emptied even when shadows are off. selectLights is then not called
        // here, so this method leaves the list empty and the streak passes find no light in it.
        getPassState().m_lightCount = 0;
        m_shadowCount = 0;
        m_lightRecordOverflow.store(false, std::memory_order_relaxed);
        m_sunIndex = -1;
        if (m_shadowsOn) {
            selectLights();
            computeShadowCameras();
            computeCascades();
        }
        m_prepared = true;
    }
    // Sent even when nothing was prepared: renderFrame waits once per call and would hang without
    // it. Everything it reads must be written above this line.
    if (m_semaphore != nullptr)
        m_semaphore->signal();
}

void SceneRendererDeferredX::fillPassConstants(PassConstants& record) const
{
    // Takes the matrices as they stand at the time of the call, so setCameraState has to come
    // first whenever a pass changes its view.
    const ScenePassState& state = getPassState();
    std::copy(&state.m_view.m[0][0], &state.m_view.m[0][0] + 16, record.m_view);
    std::copy(&state.m_projection.m[0][0], &state.m_projection.m[0][0] + 16, record.m_projection);
    std::copy(&state.m_viewProjection.m[0][0], &state.m_viewProjection.m[0][0] + 16, record.m_viewProjection);
    std::copy(m_cameraPosition, m_cameraPosition + 3, record.m_cameraPosition);
    record.m_animationTime = m_animationTime;
    std::copy(m_sunVector, m_sunVector + 3, record.m_sunVector);
    const GraphicConfig* config = GraphicConfig::getInstance();
    // A missing config counts as small. Feature level 2 with 512 MB gives 1/64; the same level
    // with 450 MB, or level 1 with any amount of memory, gives 1/32.
    const bool small = config == nullptr || config->m_featureLevel < 2 || config->m_videoMemoryMB <= 450;
    record.m_texelScale = small ? 1.0f / 32.0f : 1.0f / 64.0f;
    record.m_shadowDepthScale = m_shadowDepthScale;
    record.m_shadowDepthBias = m_shadowDepthBias;
    float focus[2] = {0.0f, 0.0f};
    // Without a virtual texture the focus stays (0, 0), so the record still gets defined values.
    if (FrameVirtualTexture* texture = findFrameVirtualTexture())
        texture->getFrameDetailFocus(focus[0], focus[1]);
    record.m_detailFocusHalf[0] = focus[0] * 0.5f;
    record.m_detailFocusHalf[1] = focus[1] * 0.5f;
}

void SceneRendererDeferredX::drawQuad(Shader* shader, const void* record)
{
    drawQuadTechnique(shader, 0, record);
}

void SceneRendererDeferredX::drawFrameQuad(Shader* shader, const void* record)
{
    // Unlike drawQuad, this runs setupObject for the frame before the pass setup. The record is an
    // untyped pointer and nothing checks it: it must be what the given shader's setupPass expects,
    // which may be a record struct or, as in renderFrame, a texture.
    Renderer* renderer = frameRenderer();
    if (shader == nullptr || shader->getRenderer() == nullptr || renderer == nullptr)
        return;
    shader->setTechnique(0);
    renderer->bindShader(shader);
    shader->getRenderer()->setupObject(this, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    shader->getRenderer()->setupPass(record, 0);
    renderer->drawVertices(4, PrimitiveTriangleStrip);
}

void SceneRendererDeferredX::drawQuadTechnique(Shader* shader, int32_t technique, const void* record)
{
    // A missing shader or renderer makes the quad a silent no-op, leaving the target as it was.
    // The caller must have bound the render target already.
    Renderer* renderer = frameRenderer();
    if (shader == nullptr || shader->getRenderer() == nullptr || renderer == nullptr)
        return;
    shader->setTechnique(technique);
    renderer->bindShader(shader);
    shader->getRenderer()->setupPass(record, 0);
    renderer->drawVertices(4, PrimitiveTriangleStrip);
}

void SceneRendererDeferredX::renderPageRequests(bool draw)
{
    Renderer* renderer = frameRenderer();
    {
        FrameEvent event(renderer, "VT page request");
        if (draw) {
            // The matrices stored are the ones renderFrame has just set, jitter included, filed
            // under the low bit of the frame counter.
            const uint32_t parity = uint32_t(getFrameCounter()) & 1;
            m_requestProjection[parity] = getPassState().m_projection;
            m_requestViewProjection[parity] = getPassState().m_viewProjection;
            Texture* target = m_targets[TargetPageRequest].get();
            renderer->setRenderTargets(1, &target, m_targets[TargetPageRequestDepth].get());
            renderer->clear(ClearColour | ClearDepth | ClearStencil, Colour8(), 1.0f, 0);
            writePassConstants();
            drawObjects(kPassPageRequest, false, 0);
            // The copy goes to the current ring slot, so the read-back targets must have
            // consecutive numbers. storePageRequest gets the same slot and the detail focus of
            // this draw, which keeps the image and its focus together.
            renderer->copyTexture(target, m_targets[TargetPageReadBack0 + m_requestIndex].get());
            float focus[2] = {0.0f, 0.0f};
            if (FrameVirtualTexture* texture = findFrameVirtualTexture())
                texture->getFrameDetailFocus(focus[0], focus[1]);
            storePageRequest(m_requestIndex, focus);
            // For a ring of three the slots run 0, 1, 2, 0. The index comes back to 0 after the
            // last slot has been filled, so from then on m_requestsPrimed means that no slot is
            // still without an image.
            m_requestIndex = (m_requestIndex + 1) % kReadBackRing;
            if (m_requestIndex == 0)
                m_requestsPrimed = true;
        }
    }
    FrameEvent bounds(renderer, "SDSM depth bounds downsample");
    if (draw)
        renderDepthBounds();
}

// Fills the G-buffer in layers: objects, post meshes, billboards, foliage, then the test sprites.
// Steps that bind other targets in between have to bind the G-buffer again before the next layer.
void SceneRendererDeferredX::renderGBuffers()
{
    Renderer* renderer = frameRenderer();
    FrameEvent event(renderer, "Deferred G-buffers");
    Texture* depth = gbufferTarget(TargetSceneDepth, false);
    bindGBuffers();
    renderer->clear(ClearColour | ClearDepth | ClearStencil, packColour(getBackgroundColour(), m_gbufferClearFactor),
                    1.0f, 0);
    {
        FrameEvent objects(renderer, "Objects");
        writePassConstants();
        drawObjects(kPassGBuffer, false, 0);
    }
    {
        FrameEvent post(renderer, "Post meshes(except water)");
        // Post meshes read depth through m_targets[0]. Giving them a copy means that what they
        // read stays fixed while they draw; the slot is pointed back at the scene depth afterwards
        // for the later passes.
        renderer->copyTexture(depth, m_targets[TargetDepthCopy].get());
        getPassState().m_targets[0] = m_targets[TargetDepthCopy].get();
        drawObjects(kPassPost, true, 2);
        getPassState().m_targets[0] = m_targets[TargetSceneDepth].get();
    }
    const GraphicConfig* config = GraphicConfig::getInstance();
    // The setting is in tenths, so 5 means 0.5. Zero, a negative value or a missing config skips
    // the whole step, including its extra resolve.
    if (m_ssaoEnabled && config != nullptr && float(config->getSettings().m_ssaoIntensity.value) / 10.0f > 0.0f) {
        FrameEvent ssao(renderer, "SSAO");
        // The occlusion is computed from what has been drawn so far, hence the resolve before it.
        // Binding the G-buffer and writing the constants again lets billboards and foliage carry
        // on drawing into it.
        resolveGBuffer(false, true);
        computeSsao();
        bindGBuffers();
        writePassConstants();
    }
    {
        FrameEvent billboards(renderer, "Billboards and impostors");
        renderBillboards(kMainView, false);
        if (m_postRender != nullptr)
            m_postRender->onPostRender(this, passOf(PostRenderStage::AfterBillboards));
    }
    if (m_foliageEnabled && m_foliage != nullptr) {
        FrameEvent foliage(renderer, "Terrain foliage");
        renderFoliage();
    }
    {
        FrameEvent streaks(renderer, "Light streaks", 2);
        // The test sprites come last, when the depth already holds the objects, billboards and
        // foliage that can hide a light. Drawn earlier, they would pass where a later layer covers
        // the light.
        drawLightStreaks(1);
    }
    FrameEvent resolve(renderer, "Resolve");
    if (m_postRender != nullptr)
        m_postRender->onPostRender(this, passOf(PostRenderStage::BeforeResolve));
    resolveGBuffer(true, true);
    bindGBuffer0(true);
    if (m_postRender != nullptr)
        m_postRender->onPostRender(this, passOf(PostRenderStage::AfterResolve));
}

void SceneRendererDeferredX::renderFinalOutput()
{
    Renderer* renderer = frameRenderer();
    auto* display = getService<Display>();
    Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr;
    // The preset is added to ShaderFxaa0 below, so those shader slots must be consecutive for 0 to
    // 5. Other values, such as -1, turn antialiasing off and the post chain writes straight to the
    // back buffer.
    if (m_fxaaPreset >= 0 && m_fxaaPreset <= 5) {
        // G-buffer 0 serves as the intermediate image here, so its surface data is lost from this
        // point on.
        Texture* gbuffer0 = m_targets[TargetGBuffer0].get();
        renderer->setRenderTargets(1, &gbuffer0, nullptr);
        {
            FrameEvent post(renderer, "Post processing");
            if (m_postRender != nullptr)
                m_postRender->onPostCombine(this);
        }
        renderer->setRenderTargets(1, &backBuffer, nullptr);
        FrameEvent fxaa(renderer, "Antialiasing (FXAA)");
        const float width = backBuffer != nullptr ? float(backBuffer->getWidth()) : m_screenSize[0];
        const float height = backBuffer != nullptr ? float(backBuffer->getHeight()) : m_screenSize[1];
        Record2dTexCol record;
        record.m_texture = gbuffer0;
        // For this shader, values 6 and 7 hold the size of one texel and not the width and height
        // of a rectangle as in the other quads: 1920 x 1080 gives about 0.00052 and 0.00093.
        record.m_values[6] = width > 0.0f ? 1.0f / width : 0.0f;
        record.m_values[7] = height > 0.0f ? 1.0f / height : 0.0f;
        drawQuad(m_shaders[ShaderFxaa0 + m_fxaaPreset].get(), &record);
        return;
    }
    renderer->setRenderTargets(1, &backBuffer, nullptr);
    FrameEvent post(renderer, "Post processing");
    if (m_postRender != nullptr)
        m_postRender->onPostCombine(this);
}

void SceneRendererDeferredX::renderFrame()
{
    Renderer* renderer = frameRenderer();
    if (auto* constants = getService<ObjectConstantManager>())
        constants->update();
    m_frameTime = m_clock != nullptr ? m_clock() : kz::time::getMilliseconds32();
    // The wait comes before the tests that can leave the method, so a skipped frame still uses up
    // its signal and the two halves stay in step.
    if (m_semaphore != nullptr)
        m_semaphore->wait();
    if (!m_prepared || renderer == nullptr || !m_loaded)
        return;
    const bool secondary = isBothViews();
    // After a cut the result fetched by prepareFrame is replaced by one taken after culling has
    // finished. When both views are in use it is the secondary one, as the page-request pass looks
    // through that camera first.
    if (m_cameraCut) {
        if (getVisibility() != nullptr) {
            getVisibility()->waitForCulling();
            m_visible = getVisibility()->getResult(secondary ? kSecondaryView : kMainView);
        }
        if (m_visible == nullptr)
            return;
    }
    handOverAtlasTables();
    if (foliageAtlasChanged())
        remakeFoliageRenderer();
    // The request pass sees through the secondary camera.
    if (Camera* camera = getSecondaryCamera()) {
        camera->updateMatrices();
        setCameraState(camera->getView(), camera->getProjection(), camera->getViewProjection());
    }
    const float* jitter = kRequestJitter[uint32_t(getFrameCounter()) % 8];
    Matrix<float> shift;
    shift.setIdentity();
    // Row 3 is multiplied by w, so after the divide this is a constant shift on screen whatever
    // the depth. On a 1920 pixel wide screen a jitter of 0.5 gives 4 / 1920 in clip units, which
    // is 2 pixels. The limit of 1 avoids a division by 0 for an empty screen.
    shift.m[3][0] = jitter[0] * 8.0f / std::max(1.0f, m_screenSize[0]);
    shift.m[3][1] = jitter[1] * 8.0f / std::max(1.0f, m_screenSize[1]);
    const Matrix<float> view = getPassState().m_view;
    setCameraState(view, getPassState().m_projection * shift, getPassState().m_viewProjection * shift);
    // Requests are drawn on even frames, and on an odd one after a cut, so a new view does not
    // wait a frame for its pages.
    renderPageRequests(m_cameraCut || (getFrameCounter() & 1) == 0);

    // Undoes both the secondary camera and the jitter. Without it the shadows, G-buffers and
    // everything after them would be drawn from the request pass's view.
    setCameraState(m_mainView, m_mainProjection, m_mainViewProjection);
    if (secondary && getVisibility() != nullptr) {
        m_visible = getVisibility()->getResult(kMainView);
        if (m_visible == nullptr)
            return;
    }
    if (m_shadowsOn) {
        FrameEvent shadows(renderer, "ShadowMaps");
        renderShadows();
    }
    renderGBuffers();
    {
        FrameEvent lighting(renderer, "Deferred lighting");
        Texture* target = m_targets[TargetLighting].get();
        renderer->setRenderTargets(1, &target, nullptr);
        renderLighting();
        if (m_postRender != nullptr)
            m_postRender->onPostRender(this, passOf(PostRenderStage::AfterLighting));
    }
    {
        FrameEvent sky(renderer, "Sky", 2);
        Texture* target = m_targets[TargetLighting].get();
        renderer->setRenderTargets(1, &target, m_targets[TargetSceneDepth].get());
        writePassConstants();
        renderSky();
    }
    {
        FrameEvent reflection(renderer, "Reflection");
    }
    {
        FrameEvent post(renderer, "Post meshes");
        Texture* target = m_targets[TargetLighting].get();
        renderer->setRenderTargets(1, &target, m_targets[TargetSceneDepth].get());
        // The scene depth stays bound for this pass, so shaders get the copy through m_targets[0].
        // It is copied anew because the G-buffer pass drew more after its own copy was taken.
        renderer->copyTexture(m_targets[TargetSceneDepth].get(), m_targets[TargetDepthCopy].get());
        getPassState().m_targets[0] = m_targets[TargetDepthCopy].get();
        writePassConstants();
        drawObjects(kPassPost, true, 1);
        if (m_postRender != nullptr) {
            writePassConstants();
            m_postRender->onPostRender(this, passOf(PostRenderStage::AfterPostMeshes));
        }
        getPassState().m_targets[0] = m_targets[TargetSceneDepth].get();
    }
    {
        FrameEvent effects(renderer, "Low res effects (4xMSAA hack)");
        FrameEvent particles(renderer, "Particles and light streaks");
        if (m_lowResolutionParticles) {
            renderer->setRenderTargets(0, nullptr, m_targets[TargetHalfDepth].get());
            renderer->clear(ClearDepth | ClearStencil, Colour8(), 1.0f, 0);
            // This quad's record is the depth texture itself, cast to an untyped pointer, not a
            // record struct.
            drawFrameQuad(m_shaders[ShaderDepthDownsampleToDepth].get(), m_targets[TargetSceneDepth].get());
        }
        Texture* target = m_targets[TargetParticles].get();
        renderer->setRenderTargets(1, &target,
                                   m_targets[m_lowResolutionParticles ? TargetHalfDepth : TargetSceneDepth].get());
        // Depth is left out of this clear on purpose: the particles are tested against it, and it
        // is either the half-size depth just filled or the scene depth of the whole frame.
        renderer->clear(ClearColour | ClearStencil, Colour8(), 1.0f, 0);
        if (m_postRender != nullptr)
            m_postRender->onPostRender(this, passOf(PostRenderStage::BeforeParticles));
        renderParticles();
        FrameEvent streaks(renderer, "Light streaks");
        // Draws into the particle target after the particles, so the combine below brings the
        // streaks into the image too. It relies on the queries recorded at the end of
        // renderGBuffers.
        drawLightStreaks(0);
        if (m_postRender != nullptr)
            m_postRender->onPostRender(this, passOf(PostRenderStage::AfterParticleStreaks));
    }
    {
        FrameEvent combine(renderer, "FogParticleCombine");
        Texture* lighting = m_targets[TargetLighting].get();
        renderer->setRenderTargets(1, &lighting, nullptr);
        Record2d fog;
        // Uses the unjittered main projection, the one the scene depth was drawn with.
        fillFogCombineRecord(m_mainProjection, fog);
        drawQuad(m_shaders[ShaderParticleFogCombine].get(), &fog);
        FrameEvent resolve(renderer, "Resolve final image");
        Texture* target = m_targets[TargetLuminance0].get();
        renderer->setRenderTargets(1, &target, nullptr);
        Record2dTexCol record;
        record.m_texture = m_targets[TargetLighting].get();
        const float rectangle[12] = {0, 0, 0, 0, -1, -1, 2, 2, 0, 0, 0, 0};
        std::copy(rectangle, rectangle + 12, record.m_values);
        drawQuad(m_shaders[ShaderDownSample2x2CS].get(), &record);
    }
    {
        FrameEvent tonemap(renderer, "Tonemap downsample");
        // Has to follow the resolve above, which writes the luminance level 0 it reads.
        renderLightShafts();
    }
    renderFinalOutput();
    FrameEvent handles(renderer, "Render Transform Handles");
    drawTransformHandles();
}

// ---- Particles, billboards and their combine ----

void SceneRendererDeferredX::renderBillboards(uint32_t viewKey, bool shadowVariant)
{
    (void)viewKey;
    if (Shader* exporter = m_shaders[ShaderBillboardExport].get();
        exporter != nullptr && exporter->getRenderer() != nullptr)
        exporter->getRenderer()->setupObject(this, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    Shader* expansion = m_shaders[shadowVariant ? ShaderBillboardExpansionShadow : ShaderBillboardExpansion].get();
    if (expansion != nullptr && expansion->getRenderer() != nullptr)
        expansion->getRenderer()->setupObject(this, nullptr, dynamic_cast<GraphicsObject*>(m_billboardObject), nullptr,
                                              0, 6, 0, 0);
    Renderer* renderer = frameRenderer();
    if (m_billboardRenderer == nullptr || renderer == nullptr)
        return;
    // The billboard programs place their quads through the frame's pass constants.
    writePassConstants();
    // The shadow variant takes its camera from the pass state, so the caller must have put the
    // shadow's camera there first. The main variant passes null.
    Camera* shadowCamera = shadowVariant ? getPassState().m_camera : nullptr;
    m_billboardRenderer->renderExport(renderer, shadowCamera, shadowVariant);
    m_billboardRenderer->renderExpanded(renderer, shadowVariant);
}

void SceneRendererDeferredX::renderParticles()
{
    Renderer* renderer = frameRenderer();
    if (renderer == nullptr)
        return;
    // Remembered because the slot may be pointed at a copy below; it is put back at the end for
    // the passes that follow.
    Texture* sceneDepth = getPassState().m_targets[0];
    if (m_particleDepthEnabled) {
        // The particles read the depth they are tested against: a copy, as it stays bound.
        Texture* bound = m_targets[m_lowResolutionParticles ? TargetHalfDepth : TargetSceneDepth].get();
        Texture* copy = m_targets[TargetDepthCopy].get();
        // A copy needs equal sizes. When they differ, as with a half-size depth against a
        // full-size copy, m_targets[0] keeps the texture it already had.
        if (bound != nullptr && copy != nullptr && bound->getWidth() == copy->getWidth() &&
            bound->getHeight() == copy->getHeight()) {
            renderer->copyTexture(bound, copy);
            getPassState().m_targets[0] = copy;
        }
    }
    for (ShaderSlot slot : {ShaderParticleExportPoint, ShaderParticleExportRotate, ShaderParticleExportStretch})
        if (Shader* exporter = m_shaders[slot].get(); exporter != nullptr && exporter->getRenderer() != nullptr)
            exporter->getRenderer()->setupObject(this, nullptr, nullptr, nullptr, 0, 0, 0, 0);
    writePassConstants();
    if (m_particleRenderer != nullptr)
        m_particleRenderer->renderExport(renderer, nullptr, false);
    if (Shader* expansion = m_shaders[ShaderParticleExpansion].get();
        expansion != nullptr && expansion->getRenderer() != nullptr) {
        // Technique 1 goes with particles that read depth, technique 0 with those that do not. It
        // is chosen before setupObject and before renderExpanded draws.
        expansion->setTechnique(m_particleDepthEnabled ? 1 : 0);
        expansion->getRenderer()->setupObject(this, nullptr, dynamic_cast<GraphicsObject*>(m_particleObject), nullptr, 0,
                                              uint32_t(kParticleAtlasInput), 0, 0);
    }
    if (m_particleRenderer != nullptr)
        m_particleRenderer->renderExpanded(renderer, false);
    getPassState().m_targets[0] = sceneDepth;
}

void SceneRendererDeferredX::handOverAtlasTables()
{
    auto* library = getService<ObjectCollection>();
    if (library == nullptr)
        return;
    const int32_t inputs[2] = {kParticleAtlasInput, kBillboardAtlasInput};
    TextureAtlas* atlases[2] = {};
    bool changed = false;
    for (int32_t i = 0; i < 2; ++i) {
        // A library with fewer inputs leaves the pointer null, and both loops pass over that
        // atlas.
        if (inputs[i] < library->getAtlases().getCount())
            atlases[i] = library->getAtlases()[inputs[i]];
        changed = changed || (atlases[i] != nullptr && atlases[i]->isChanged());
    }
    if (!changed)
        return;
    graphics::ParticleRenderer* renderers[2] = {m_particleRenderer.get(), m_billboardRenderer.get()};
    std::vector<AtlasRegionRect> table;
    for (int32_t i = 0; i < 2; ++i) {
        if (atlases[i] == nullptr)
            continue;
        atlases[i]->clearChanged();
        atlases[i]->getRegionRects(table, kAtlasInsetTexels);
        const int32_t count = int32_t(table.size());
        // An upload sends the whole table, and happens only when it has grown: with 40 entries
        // held, a table of 41 sends all 41. The count is raised only after an upload, so a
        // renderer that is not there yet does not make the entries count as sent.
        if (count > m_atlasTableCounts[i] && renderers[i] != nullptr) {
            renderers[i]->uploadTable(table.data(), count);
            m_atlasTableCounts[i] = count;
        }
    }
}

bool SceneRendererDeferredX::foliageAtlasChanged() const
{
    auto* library = getService<ObjectCollection>();
    if (library == nullptr || kFoliageAtlasInput >= library->getAtlases().getCount())
        return false;
    const TextureAtlas* atlas = library->getAtlases()[kFoliageAtlasInput];
    // Only looks at the flag; remakeFoliageRenderer clears it. Clearing it here would lose the
    // change for a caller that does not act on the answer.
    return atlas != nullptr && atlas->isChanged();
}

void SceneRendererDeferredX::remakeFoliageRenderer()
{
    // The flag is cleared first, as a flag left set would have the renderer rebuilt in every
    // frame.
    if (auto* library = getService<ObjectCollection>();
        library != nullptr && kFoliageAtlasInput < library->getAtlases().getCount())
        if (TextureAtlas* atlas = library->getAtlases()[kFoliageAtlasInput])
            atlas->clearChanged();
    // The old renderer is destroyed before the new one is made, so the two do not hold their
    // resources at the same time. Pointers taken from m_foliageRenderer earlier are invalid after
    // this.
    m_foliageRenderer.reset();
    m_foliageRenderer.reset(makeFrameFoliage(libraryMaterialInputTexture(kFoliageAtlasInput)));
}

void SceneRendererDeferredX::fillFogCombineRecord(const Matrix<float>& projection, Record2d& record) const
{
    record = Record2d{};
    record.m_textures[0] = m_targets[TargetParticles].get();
    record.m_textures[1] = m_targets[TargetSceneDepth].get();
    record.m_textureCount = 2;
    const float screen[4] = {-1.0f, -1.0f, 2.0f, 2.0f};
    std::copy(screen, screen + 4, record.m_vertex0);
    // These two terms let the shader turn depth back into distance: where w is the view depth, the
    // distance is p14 / (depth - p10).
    const float p10 = projection.m[2][2];
    const float p14 = projection.m[3][2];
    const float skyDensity = fogCombineValue(m_fogMaterial.get(), "fogSkyDensity");
    const float exponent = fogCombineValue(m_fogMaterial.get(), "fogExp");
    // The reciprocal of the distance at depth 1. With near 1 and far 1000, p10 is about 1.001 and
    // p14 about -1.001, which gives 0.001, or 1 / 1000. A p14 of 0 would divide by zero and yields
    // 0 instead.
    const float origin = p14 != 0.0f ? (1.0f - p10) / p14 : 0.0f;
    // An exponent of 5 gives 25 / 500 = 0.05, so doubling the material value makes the result four
    // times as large.
    const float thickness = exponent * exponent / 500.0f;
    const float pixel[12] = {p10,
                             p14,
                             0.0f,
                             0.0f,
                             1.0f - skyDensity,
                             fogCombineValue(m_fogMaterial.get(), "fogStartDist"),
                             -origin * thickness,
                             origin,
                             fogCombineValue(m_fogMaterial.get(), "fogColor", 0),
                             fogCombineValue(m_fogMaterial.get(), "fogColor", 1),
                             fogCombineValue(m_fogMaterial.get(), "fogColor", 2),
                             1.0f - skyDensity};
    // The array is three vectors of four floats and m_pixelCount must match it. The order is fixed
    // by position: projection terms, then sky, start distance and the two derived values, then the
    // colour with the sky term repeated as its fourth float.
    std::copy(pixel, pixel + 12, record.m_pixel);
    record.m_pixelCount = 3;
}

} // namespace kz::graphics::engine
