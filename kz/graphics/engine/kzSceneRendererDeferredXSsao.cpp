/*
 * Binds the deferred renderer's G-buffer and turns it into a blurred ambient occlusion texture
 * with a chain of quad draws. While a multisampled depth target exists, geometry goes to the
 * multisampled set, and resolveGBuffer brings it over to the single-sampled targets. computeSsao
 * reads only those, so with multisampling the resolve has to come first. Every step hands its
 * result on through m_targets, so the order of the draws is the order of the data. Without a frame
 * renderer nothing is bound or drawn.
 */
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"

#include <algorithm>

namespace kz::graphics::engine {

namespace {

constexpr float kRectangle[12] = {0, 0, 0, 0, -1, -1, 2, 2, 0, 0, 0, 0};

// The two ranges of the blur weights: view depth 20 to 40 and 0.2 to 1.0.
constexpr float kBlurRanges[4] = {20.0f, 40.0f, 0.2f, 1.0f};

Record2dTexCol rectangleRecord(Texture* texture)
{
    Record2dTexCol record;
    record.m_texture = texture;
    std::copy(kRectangle, kRectangle + 12, record.m_values);
    return record;
}

// The texture's sampling state, and its data's sampler with it.
void setSampling(Texture* texture, const SamplingState& state)
{
    texture->getSamplingState() = state;
    // A texture without data only keeps the state on itself.
    if (texture->getData() != nullptr)
        texture->getData()->applySamplingState();
}

// Opens a profiling event for its life.
class SsaoEvent {
public:
    SsaoEvent(Renderer& renderer, const char* name) : m_renderer(renderer) { m_renderer.beginEvent(name, 0); }
    ~SsaoEvent() { m_renderer.endEvent(); }
    // A copy would end the same event a second time from its own destructor.
    SsaoEvent(const SsaoEvent&) = delete;
    SsaoEvent& operator=(const SsaoEvent&) = delete;

private:
    Renderer& m_renderer;
};

} // namespace

Texture* SceneRendererDeferredX::gbufferTarget(Target target, bool singleSampled) const
{
    // The multisampled depth target stands for the whole multisampled set: while it is null, every
    // request falls back to the single-sampled texture.
    if (singleSampled || m_targets[TargetMsDepth].get() == nullptr)
        return m_targets[target].get();
    switch (target) {
    case TargetGBuffer0:
        return m_targets[TargetMsGBuffer0].get();
    case TargetGBuffer1:
        return m_targets[TargetMsGBuffer1].get();
    case TargetSceneDepth:
        return m_targets[TargetMsDepth].get();
    // Other targets have no multisampled counterpart here, so both settings of the flag give the
    // same texture.
    default:
        return m_targets[target].get();
    }
}

void SceneRendererDeferredX::bindGBuffers()
{
    Texture* colour[2] = {gbufferTarget(TargetGBuffer0, false), gbufferTarget(TargetGBuffer1, false)};
    if (Renderer* renderer = frameRenderer())
        renderer->setRenderTargets(2, colour, gbufferTarget(TargetSceneDepth, false));
}

void SceneRendererDeferredX::bindGBuffer0(bool singleSampled)
{
    Texture* colour = gbufferTarget(TargetGBuffer0, singleSampled);
    // Colour and depth get the same flag, since targets bound together have to agree in their
    // sample count.
    if (Renderer* renderer = frameRenderer())
        renderer->setRenderTargets(1, &colour, gbufferTarget(TargetSceneDepth, singleSampled));
}

void SceneRendererDeferredX::bindDepthOnly(bool singleSampled)
{
    if (Renderer* renderer = frameRenderer())
        renderer->setRenderTargets(0, nullptr, gbufferTarget(TargetSceneDepth, singleSampled));
}

void SceneRendererDeferredX::resolveGBuffer(bool first, bool second)
{
    Renderer* renderer = frameRenderer();
    // Without a multisampled set the geometry was drawn straight into the single-sampled targets,
    // and there is nothing to bring over.
    if (renderer == nullptr || m_targets[TargetMsDepth].get() == nullptr)
        return;
    SsaoEvent event(*renderer, "Resolve GBuffer");
    // copyFromTarget is given a destination and an index but no source texture, so both copies are
    // made before the bind below changes the current targets.
    if (first)
        renderer->copyFromTarget(m_targets[TargetGBuffer0].get(), 0, 0, 0, 0);
    if (second)
        renderer->copyFromTarget(m_targets[TargetGBuffer1].get(), 1, 0, 0, 0);
    // Depth is drawn rather than copied: the single-sampled depth is the only target bound, and
    // the quad's shader gets the multisampled depth as its input.
    renderer->setRenderTargets(0, nullptr, m_targets[TargetSceneDepth].get());
    renderer->clear(ClearDepth, Colour8(), 1.0f, 0);
    const Record2dTexCol record = rectangleRecord(m_targets[TargetMsDepth].get());
    drawQuad(m_shaders[ShaderSampleDepth].get(), &record);
}

float SceneRendererDeferredX::ssaoSampleRadius()
{
    const GraphicConfig* config = GraphicConfig::getInstance();
    // The setting counts in hundredths, so 50 gives a radius of 0.5. Without a configuration the
    // radius is 0.
    return config != nullptr ? float(config->getSettings().m_ssaoSampleRadius.value) / 100.0f : 0.0f;
}

void SceneRendererDeferredX::computeSsao()
{
    Renderer* renderer = frameRenderer();
    if (renderer == nullptr)
        return;
    {
        SsaoEvent event(*renderer, "Downsample");
        Texture* normals = m_targets[TargetSsaoNormals].get();
        renderer->setRenderTargets(1, &normals, nullptr);
        // The normals are reduced with bilinear taps; G-buffer 1 keeps point sampling elsewhere.
        Texture* gbuffer1 = m_targets[TargetGBuffer1].get();
        if (gbuffer1 != nullptr) {
            // Held by value, because setSampling overwrites the texture's own state, which has to
            // be put back after the draw.
            const SamplingState kept = gbuffer1->getSamplingState();
            SamplingState bilinear = kept;
            // Clears bits 1 to 3 and sets bit 0, leaving the higher bits alone: 0x35 becomes 0x31.
            bilinear.m_filter = uint16_t((bilinear.m_filter & ~uint16_t(0x0E)) | 0x01);
            setSampling(gbuffer1, bilinear);
            const Record2dTexCol record = rectangleRecord(gbuffer1);
            drawQuad(m_shaders[ShaderDownSample2x2CS].get(), &record);
            setSampling(gbuffer1, kept);
        }
        Texture* depth = m_targets[TargetSsaoDepth].get();
        renderer->setRenderTargets(1, &depth, nullptr);
        drawFrameQuad(m_shaders[ShaderDepthDownsample2x2].get(), m_targets[TargetSceneDepth].get());
    }
    {
        SsaoEvent event(*renderer, "SSAO");
        Texture* raw = m_targets[TargetSsaoRaw].get();
        renderer->setRenderTargets(1, &raw, nullptr);
        RecordSsao record;
        record.m_depth = m_targets[TargetSsaoDepth].get();
        record.m_normals = m_targets[TargetSsaoNormals].get();
        record.m_radius = ssaoSampleRadius();
        drawFrameQuad(m_shaders[ShaderSsao].get(), &record);
    }
    SsaoEvent event(*renderer, "Blur");
    // Each row is a target and its source: raw goes to blur, then blur to result. The texture
    // between is needed because a pass cannot read the target it is writing.
    const Target passes[2][2] = {{TargetSsaoBlur, TargetSsaoRaw}, {TargetSsaoResult, TargetSsaoBlur}};
    for (int32_t pass = 0; pass < 2; ++pass) {
        Texture* target = m_targets[passes[pass][0]].get();
        renderer->setRenderTargets(1, &target, nullptr);
        RecordBilateralBlur record;
        // The direction differs between the two passes, so together they cover both axes, while
        // the reduced depth guides the weights in both.
        record.m_direction = pass == 0 ? 1u : 0u;
        record.m_source = m_targets[passes[pass][1]].get();
        record.m_depth = m_targets[TargetSsaoDepth].get();
        record.m_step = 1.0f;
        std::copy(kBlurRanges, kBlurRanges + 4, record.m_ranges);
        drawFrameQuad(m_shaders[ShaderBilateralBlur].get(), &record);
    }
}

} // namespace kz::graphics::engine
