#include "kz/graphics/virtualtexture/kzVTPageCache.h"

#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/virtualtexture/kzVTBlockRenderer.h"
#include "kz/graphics/virtualtexture/kzVTPageFiles.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kFlagComposed = 0x2000000;
constexpr int32_t kPageSide = int32_t(VTLoader::kPageSide);
// A compress pass target texel is one 4 x 4 block.
constexpr int32_t kBlockSide = kPageSide / 4;
constexpr uint32_t kCompressMode = 2;
constexpr int32_t kCombineFromBlend = 0;
constexpr int32_t kCombineGround = 1;
constexpr float kQuad[4] = {-1.0f, -1.0f, 2.0f, 2.0f};

float fraction(float value)
{
    return value - std::floor(value);
}

} // namespace

void VTPageCache::setDetailTextures(kz::graphics::Texture* materialA, kz::graphics::Texture* materialB)
{
    kz::graphics::Texture* next[2] = {materialA, materialB};
    for (uint32_t i = 0; i < 2; ++i)
        m_detail[i] = kz::Ref<kz::graphics::Texture>(next[i]);
}

void VTPageCache::blitPage(const VTPageMapping& mapping, uint32_t flags, kz::graphics::Texture* const staging[2],
    kz::graphics::Texture* samples, uint32_t slot)
{
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    // A slot at or past the count would land outside the physical textures.
    if (renderer == nullptr || !hasResources() || slot >= m_slotCount)
        return;
    uint32_t x = 0;
    uint32_t y = 0;
    getSlotTexel(slot, x, y);
    const bool stored = (flags & VTPageFiles::kFlagStored) != 0 && staging != nullptr;
    const bool compressed = m_featureClass >= kCompressedClass;
    if ((flags & kFlagComposed) == 0) {
        if (compressed) {
            // The stored blocks go into the slot as they are.
            for (uint32_t i = 0; i < 2 && stored; ++i) {
                if (staging[i] != nullptr && m_physical[i] != nullptr)
                    renderer->copyTextureRegion(staging[i], m_physical[i], int32_t(x), int32_t(y),
                        {0, 0, kPageSide, kPageSide});
            }
            return;
        }
        setTargets(*renderer, m_layerTargets, 2, kPageSide);
        if (stored)
            drawPass(*renderer, ShaderPageBlit, staging, 2, kQuad, 1);
        for (uint32_t i = 0; i < 2; ++i)
            renderer->copyFromTarget(m_physical[i], i, int32_t(x), int32_t(y), 0);
        return;
    }

    // Composed: the base and the decals into the blend layers, which start empty.
    setTargets(*renderer, m_blendTargets, 3, kPageSide);
    renderer->clear(kz::graphics::ClearColour, {0, 0, 0, 0}, 1.0f, 0);
    if (stored)
        drawPass(*renderer, ShaderPageBlitBlend, staging, 2, kQuad, 1);
    if (m_blockRenderer != nullptr)
        m_blockRenderer->renderBlock(mapping.x, mapping.y, mapping.scale, kPageSide, m_shaders[ShaderDecalBlend].get(),
                                     m_shaders[ShaderDecalBlendLinUv].get(), m_shaders[ShaderQuadBlend].get());
    for (uint32_t j = 0; j < 3; ++j)
        renderer->copyFromTarget(m_blendCopies[j], j, 0, 0, 0);

    setTargets(*renderer, m_layerTargets, 2, kPageSide);
    // The blend copies; a page composed from its ground adds its samples and, when the terrain has
    // both, detail material B's then A's texture.
    const bool detailed = m_detail[0] != nullptr && m_detail[1] != nullptr;
    kz::graphics::Texture* inputs[6] = {m_blendCopies[0], m_blendCopies[1],  m_blendCopies[2],
                                        samples,          m_detail[1].get(), m_detail[0].get()};
    if (kz::graphics::Shader* combine = m_shaders[ShaderCombine].get())
        combine->setTechnique(samples != nullptr ? kCombineGround : kCombineFromBlend);
    if (samples != nullptr) {
        // The page's ground with its border of two page texels, as dynamicStep read it.
        const float e = float(mapping.x) - 2.0f * mapping.scale;
        const float f = float(mapping.y) - 2.0f * mapping.scale;
        const float hs = mapping.scale * 1.03125f;
        const float ground[12] = {16.0f * hs / 146.0f, fraction(e / 8.0f) / (16.0f * hs), fraction(f / 8.0f) / (16.0f * hs),
            0.0f, hs / 512.0f, e / 65536.0f, f / 65536.0f, 0.0f, kQuad[0], kQuad[1], kQuad[2], kQuad[3]};
        drawPass(*renderer, ShaderCombine, inputs, detailed ? 6 : 4, ground, 3);
    } else {
        drawPass(*renderer, ShaderCombine, inputs, 3, kQuad, 1);
    }

    kz::graphics::Shader* compress = m_shaders[ShaderCompress].get();
    for (uint32_t i = 0; i < 2; ++i) {
        if (!compressed || compress == nullptr || compress->getRenderer() == nullptr) {
            renderer->copyFromTarget(m_physical[i], i, int32_t(x), int32_t(y), 0);
            continue;
        }
        kz::graphics::RecordGpuCompress record;
        record.m_source = m_layerTargets[i];
        record.m_destination = m_physical[i];
        record.m_callerWords[0] = x;
        record.m_callerWords[1] = y;
        record.m_mode = kCompressMode;
        // The pass binds its block target: one texel a 4 x 4 block of the slot.
        compress->getRenderer()->setupPass(&record, 0);
        renderer->setViewport({0, 0, kBlockSide, kBlockSide});
        renderer->bindShader(compress);
        renderer->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
        renderer->copyFromTarget(m_physical[i], 0, int32_t(x), int32_t(y), 0);
    }
}

} // namespace kz::graphics::engine
