/*
 * Places and draws the light streaks, hands the foliage renderer its shadow and cloud inputs, and
 * blurs the luminance image radially into the light-shaft target. Streaks take two calls a frame:
 * mode 1 draws small test sprites inside queries during the G-buffer pass, and mode 0 later draws
 * the streaks themselves under the same query numbers with the predicated flag set. Both calls
 * walk the pass state's light list and place their sprites through placeLightStreak, so the list
 * must stay unchanged between them. The light shafts need luminance level 0 filled beforehand and
 * overwrite level 1.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>

namespace kz::graphics::engine {

namespace {

// The fog material's two light-shaft parameters, read by their key hashes only: the material files
// name them "shaftWeight_dg3h53" and "shaftFalloff_yxeq5h".
constexpr uint32_t kShaftWeightHash = 0x17F262C9u;
constexpr uint32_t kShaftFalloffHash = 0x2EB0651Eu;
// The depth of a light's occlusion test sprite is kept off the near plane and just in front of the
// cleared depth, so that a light with only the sky behind it passes. The upper bound sits one step
// of a 16-bit depth below 1: a bound such as 0.99 would bring every light farther than a hundred
// near distances in front of the ground or wall hiding it, and its streak would always show.
constexpr float kTestSpriteNearestDepth = 0.01f;
constexpr float kTestSpriteFarthestDepth = 1.0f - 1.0f / 65536.0f;

// The first float of the material's parameter with this key hash; 0 when it is missing.
float effectsMaterialValue(const Material* material, uint32_t hash)
{
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    const ShaderParameter* parameter = parameters != nullptr ? parameters->findParameter(hash) : nullptr;
    // A parameter that exists but holds no floats, or whose offset lies past the stored values,
    // also reads as 0, so the array is not read beyond its end.
    if (parameter == nullptr || parameter->m_count == 0 || int32_t(parameter->m_offset) >= parameters->getValueCount())
        return 0.0f;
    return parameters->getValues()[parameter->m_offset];
}

// (x, y, z, 1) times the matrix, row-vector convention.
void effectsPointTimes(const float (&point)[3], const Matrix<float>& matrix, float (&out)[4])
{
    // The point's w is taken as 1, so row 3 is added whole. out[3] is left undivided: the caller
    // has to test it for 0 before dividing.
    for (int32_t c = 0; c < 4; ++c)
        out[c] = point[0] * matrix.m[0][c] + point[1] * matrix.m[1][c] + point[2] * matrix.m[2][c] + matrix.m[3][c];
}

} // namespace

float SceneRendererDeferredX::lightShaftStrength(const float* sunScreen)
{
    // A w above -0.001 gives no shafts; this also keeps out positions close to w = 0, where the
    // divided coordinates grow without bound.
    if (sunScreen == nullptr || sunScreen[3] > -0.001f)
        return 0.0f;
    const float x = sunScreen[0], y = sunScreen[1];
    // Falls off linearly with the distance from the screen centre: (0, 0) gives 1, (0.6, 0.8) has
    // length 1 and gives 0.34, and beyond a length of about 1.52 the result is held at 0.
    return std::max(0.0f, 1.0f - 0.66f * std::sqrt(x * x + y * y));
}

// Returns false for a light to be skipped; the sprite may then be half filled and must not be
// used. Mode 1 leaves out the range, facing and distance tests, so a light that is placed in mode
// 0 also passes in mode 1, as long as the light and the main matrices are the same.
bool SceneRendererDeferredX::placeLightStreak(const FrameLight& light, int32_t mode, StreakSprite& sprite) const
{
    if (!light.m_streakEnabled)
        return false;
    const ScenePassState& state = getPassState();
    const Camera* camera = getMainCamera() != nullptr ? getMainCamera() : state.m_camera;
    const float far = camera != nullptr ? camera->getFar() : 0.0f;
    const bool sun = light.m_kind == FrameLight::kSun;

    // An intensity of 0.1 still counts as 0.4 and one of 5 counts as 1, so a dim light keeps part
    // of its streak and a strong one does not exceed m_streakStrength.
    sprite.m_strength = light.m_streakStrength * std::clamp(light.m_intensity, 0.4f, 1.0f);
    float size[2] = {light.m_streakSize[0], light.m_streakSize[1]};
    if (mode == 1)
        size[0] = size[1] = 0.05f;

    float clip[4];
    if (!sun) {
        const float position[3] = {light.m_worldPosition[0], light.m_worldPosition[1], light.m_worldPosition[2]};
        effectsPointTimes(position, m_mainViewProjection, clip);
    } else {
        // The sun is placed by direction: the view's rotation is applied without its translation
        // row, so camera movement does not shift it, and 0.99 of the far distance keeps it just
        // inside the far plane when it is looked at straight on.
        const float* d = light.m_streakDirection;
        const Matrix<float>& view = m_mainView;
        float inView[3];
        for (int32_t c = 0; c < 3; ++c)
            inView[c] = (d[0] * view.m[0][c] + d[1] * view.m[1][c] + d[2] * view.m[2][c]) * 0.99f * far;
        effectsPointTimes(inView, m_mainProjection, clip);
    }
    if (clip[3] == 0.0f)
        return false;
    sprite.m_x = clip[0] / clip[3];
    sprite.m_y = clip[1] / clip[3];
    sprite.m_z = clip[2] / clip[3];

    const float* d = light.m_streakDirection;
    const float along = m_axes[2][0] * d[0] + m_axes[2][1] * d[1] + m_axes[2][2] * d[2];
    const float f = light.m_streakFocus;
    // The focus is the width of the falloff measured in the cosine: with f = 0.2, a cosine of 1
    // gives 1, 0.9 gives 0.5 and 0.8 or less ends as 0. A power of 2 then turns the 0.5 into 0.25.
    // A focus of 0 gives no streak.
    const float aligned = f != 0.0f ? (along + f - 1.0f) / f : 0.0f;
    sprite.m_factor = aligned > 0.0f ? std::pow(aligned, light.m_streakPower) : 0.0f;

    const float offset[3] = {light.m_worldPosition[0] - m_mainCameraPosition[0],
                             light.m_worldPosition[1] - m_mainCameraPosition[1],
                             light.m_worldPosition[2] - m_mainCameraPosition[2]};
    const float distance = std::sqrt(offset[0] * offset[0] + offset[1] * offset[1] + offset[2] * offset[2]);
    if (mode == 0) {
        // A light with no range fades out at once.
        const float fade = light.m_streakRange > 0.0f ? 1.0f - distance / light.m_streakRange : -1.0f;
        if (fade < 0.0f)
            return false;
        // At distance 75 of a range of 100 the fade is 0.25: the strength still holds 0.25^0.25,
        // about 0.71, while the size has moved three quarters of the way from the first size to
        // the second.
        sprite.m_strength *= std::pow(fade, 0.25f);
        for (int32_t k = 0; k < 2; ++k)
            size[k] = light.m_streakSecondSize[k] + (size[k] - light.m_streakSecondSize[k]) * fade;
    }
    // The sun is exempt from the depth range test, so it is not dropped for its depth; in mode 0
    // its facing factor still has to be above 0.
    const bool onScreen = (sprite.m_z > 0.0f && sprite.m_z < 1.0f) || sun;
    const bool wanted = mode == 1 || (sprite.m_factor > 0.0f && (sun || distance < far - 6.6666665f + 20.0f));
    if (!onScreen || !wanted)
        return false;
    const auto* display = getService<Display>();
    const float aspect = display != nullptr && display->getAspect() > 0.0f ? display->getAspect() : 1.0f;
    // Sizes are in clip units, where the screen is 2 wide and 2 high. Dividing the height by the
    // aspect keeps a square size square on screen: 1 x 1 at 16:9 becomes 0.2 x 0.1125.
    sprite.m_width = size[0] * 0.2f;
    sprite.m_height = size[1] / aspect * 0.2f;
    return true;
}

void SceneRendererDeferredX::drawLightStreaks(int32_t mode)
{
    Renderer* renderer = frameRenderer();
    Shader* shader = m_shaders[mode == 0 ? ShaderLightStreak : ShaderQuad].get();
    if (renderer == nullptr || shader == nullptr || shader->getRenderer() == nullptr)
        return;
    const ScenePassState& state = getPassState();
    const bool predicated = mode == 0;
    Record2dTexCol record;
    const int32_t count = std::min(state.m_lightCount, ScenePassState::kMaxLights);
    for (int32_t i = 0; i < count; ++i) {
        const FrameLight& light = state.m_lights[i];
        StreakSprite sprite;
        if (!placeLightStreak(light, mode, sprite))
            continue;
        if (mode == 0) {
            const float* c = light.m_colour;
            const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
            // Darker colours are lifted: white has luma 1 and keeps its factor, pure blue has luma
            // 0.114 and is scaled by 1.886. Alpha starts at 1 and takes the same scale, so it
            // fades together with the colour.
            const float scale = sprite.m_factor * (2.0f - luma) * sprite.m_strength;
            const float colour[4] = {c[0], c[1], c[2], 1.0f};
            record.m_texture = light.m_streakTexture;
            for (int32_t k = 0; k < 4; ++k)
                record.m_values[k] = colour[k] * scale;
            record.m_values[4] = sprite.m_x;
            record.m_values[5] = sprite.m_y;
        } else {
            record.m_texture = nullptr;
            // The test sprite is given by its corner, half a size away from the centre, whereas
            // the streak above passes the centre itself.
            record.m_values[4] = sprite.m_x - sprite.m_width / 2.0f;
            record.m_values[5] = sprite.m_y - sprite.m_height / 2.0f;
            record.m_values[8] = std::clamp(sprite.m_z, kTestSpriteNearestDepth, kTestSpriteFarthestDepth);
        }
        record.m_values[6] = sprite.m_width;
        record.m_values[7] = sprite.m_height;
        shader->setTechnique(0);
        renderer->bindShader(shader);
        shader->getRenderer()->setupPass(&record, 0);
        // The query number is the light's index, not a running count of drawn sprites, so a
        // skipped light leaves a gap and the mode 0 draw still meets the query mode 1 issued for
        // the same light.
        renderer->beginQuery(uint32_t(i), predicated);
        renderer->drawVertices(4, PrimitiveTriangleStrip);
        renderer->endQuery(uint32_t(i), predicated);
    }
}

// The result points into the pass state's light array, which prepareFrame starts over each time it
// has a visibility result, so it must not be kept beyond the frame. The first matching record
// wins.
const FrameLight* SceneRendererDeferredX::findFoliageLightRecord(const void* id) const
{
    if (id == nullptr)
        return nullptr;
    const ScenePassState& state = getPassState();
    const int32_t count = std::min(state.m_lightCount, ScenePassState::kMaxLights);
    for (int32_t i = 0; i < count; ++i)
        if (state.m_lights[i].m_id == id)
            return &state.m_lights[i];
    return nullptr;
}

void SceneRendererDeferredX::renderFoliage()
{
    graphics::FrameFoliage* foliage = m_foliageRenderer.get();
    if (foliage == nullptr || m_foliage == nullptr)
        return;
    const float noMatrix[16] = {};
    // The cascade depth with a zero matrix is the fallback; it is replaced below when the
    // foliage's light has a record this frame.
    foliage->setFrameShadow(m_targets[TargetCascadeDepth].get(), noMatrix);
    if (const FrameLight* record = findFoliageLightRecord(foliage->getFrameLightId()))
        foliage->setFrameShadow(record->m_shadowMap, &record->m_shadowMatrix.m[0][0]);
    const ScenePassState& state = getPassState();
    foliage->setFrameClouds(
        state.m_inverseView, effectsMaterialValue(m_lightingMaterial.get(), String("cloudShadowDensity").hash()),
        effectsMaterialValue(m_lightingMaterial.get(), String("cloudUVMul").hash()),
        effectsMaterialValue(m_lightingMaterial.get(), String("cloudOffsetMul").hash()), state.m_cloudOffset,
        m_lightingMaterial != nullptr ? m_lightingMaterial->getTexture(0) : nullptr);
    foliage->renderSource(this, m_foliage);
}

void SceneRendererDeferredX::fillLightShaftRecord(Record2d& record) const
{
    record = Record2d{};
    record.m_textures[0] = m_targets[TargetLuminance1].get();
    record.m_textureCount = 1;
    const float screen[4] = {-1.0f, -1.0f, 2.0f, 2.0f};
    std::copy(screen, screen + 4, record.m_vertex0);
    const float weight = effectsMaterialValue(m_fogMaterial.get(), kShaftWeightHash);
    const float falloff = effectsMaterialValue(m_fogMaterial.get(), kShaftFalloffHash);
    // Two vectors of four floats, which m_pixelCount counts: sun position, strength and padding,
    // then the two material values times 8. Inserting a float shifts what the shader reads after
    // it.
    const float pixel[8] = {m_sunScreen[0],
                            m_sunScreen[1],
                            lightShaftStrength(m_sunScreen),
                            0.0f,
                            8.0f * falloff,
                            8.0f * weight,
                            0.0f,
                            0.0f};
    std::copy(pixel, pixel + 8, record.m_pixel);
    record.m_pixelCount = 2;
}

// Runs after renderFrame has written the lit image to luminance level 0. Level 1 first receives
// the downsampled image and then the first blur, so the plain downsample is gone when this
// returns.
void SceneRendererDeferredX::renderLightShafts()
{
    Renderer* renderer = frameRenderer();
    if (renderer == nullptr)
        return;
    Texture* level1 = m_targets[TargetLuminance1].get();
    renderer->setRenderTargets(1, &level1, nullptr);
    Record2dTexCol down;
    down.m_texture = m_targets[TargetLuminance0].get();
    const float rectangle[12] = {0, 0, 0, 0, -1, -1, 2, 2, 0, 0, 0, 0};
    std::copy(rectangle, rectangle + 12, down.m_values);
    drawQuad(m_shaders[ShaderDownSample2x2].get(), &down);

    Texture* shaft = m_targets[TargetLightShaft].get();
    renderer->setRenderTargets(1, &shaft, nullptr);
    // renderGBuffers multiplies its clear colour by this and has already run by now, so the value
    // counts from the next frame on.
    m_gbufferClearFactor = 1.0f;
    Record2d record;
    fillLightShaftRecord(record);
    // The second quad blurs the first one's result: both read luminance level 1.
    drawQuadTechnique(m_shaders[ShaderRadialBlur].get(), 0, &record);
    // This copy has to stay between the two quads: the shared record names level 1 as its source,
    // and without the copy the second technique would blur the unblurred image again.
    renderer->copyTexture(shaft, level1);
    drawQuadTechnique(m_shaders[ShaderRadialBlur].get(), 1, &record);
}

} // namespace kz::graphics::engine
