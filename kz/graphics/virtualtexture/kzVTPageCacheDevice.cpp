/*
 * Owns the cache's device objects and draws planned indirection updates with them. createResources
 * makes the textures, shaders and point buffers, and releaseResources gives them back. A tile is
 * built in a scratch target, first from its parent level's entries and then with its own points,
 * and copied into the mip of its level. Since each level reads the one before it, drawIndirection
 * works from coarse to fine and fits the redirect of levels 4 to 8 between the ordinary tiles and
 * the window's finer ones.
 */
#include "kz/graphics/virtualtexture/kzVTPageCache.h"

#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics::engine {

namespace {

constexpr uint32_t kRGBA8 = code(kz::graphics::PixelFormat::Bgra8);
constexpr uint32_t kBC3 = 14;
constexpr uint32_t kFlagMipChain = 0x80;
// 2^11 texels, so level 11 has one texel per page in mip 0, and each coarser level one per page in
// its own mip.
constexpr uint32_t kIndirectionSide = 2048;
constexpr uint32_t kLargeSide = 8192;
constexpr uint32_t kSmallSide = 4096;
// Both capacities are 128 points above the slot count; drawTile cuts a longer list off here.
constexpr uint32_t kLargePointCapacity = 4224;
constexpr uint32_t kSmallPointCapacity = 1152;
// Mip m of the indirection texture holds level 11 - m.
constexpr uint32_t kFinestMip = VTPageId::kFinestLevel;
// The window's region of levels 4 to 8 is redirected, mips 7 down to 3.
constexpr uint32_t kFirstRedirectMip = 7;
constexpr uint32_t kLastRedirectMip = 3;
constexpr uint32_t kFineLevel = 9;
constexpr float kWholeQuad[4] = {-1.0f, -1.0f, 2.0f, 2.0f};

constexpr const char* kShaderFiles[VTPageCache::ShaderCount] = {
    "shaders/vtIndirection.sd",
    "shaders/vtIndirectionUpsample.sd",
    "shaders/vtIndirectionRedirect.sd",
    "shaders/vtPageBlit.sd",
    "shaders/vtPageBlitBlend.sd",
    "shaders/vtPageDecalBlend.sd",
    "shaders/vtPageDecalBlendLinUv.sd",
    "shaders/vtPageCombine.sd",
    "shaders/vtPageQuadBlend.sd",
    "shaders/gpuCompressPC.sd",
};

// Creation flags of the page passes' layer targets, blend targets and blend copies.
constexpr uint32_t kLayerTargetFlags[2] = {0, 16};
constexpr uint32_t kBlendTargetFlags[3] = {2, 18, 34};
constexpr uint32_t kBlendCopyFlags[3] = {0, 16, 32};

// Nulling the pointer lets releaseResources run repeatedly, as it does when createResources is
// followed by the destructor.
void dropPassTexture(kz::graphics::Texture*& texture)
{
    if (texture != nullptr)
        texture->release();
    texture = nullptr;
}

// Picks the tiles that must wait for the redirect. At level 9, with 64 pages a tile, they cover
// pages 128 to 255 across and 0 to 127 down, whose parents are pages 64 to 127 and 0 to 63 of
// level 8.
bool isWindowTile(const VTPageCache::IndirectionTile& tile)
{
    return tile.level >= kFineLevel && tile.column >= 2 && tile.column < 4 && tile.row < 2;
}

// The scratch target of a side: 256, 128, ..., 1 texels square.
uint32_t scratchIndex(uint32_t side)
{
    uint32_t index = 0;
    // Stops at the first target no larger than the side: 64 gives index 2 and 1 gives index 8. The
    // match is exact for the powers of two the passes here ask for.
    while (index + 1 < 9 && (256u >> index) > side)
        ++index;
    return index;
}

} // namespace

bool VTPageCache::createResources(int32_t featureClass)
{
    // A second call would otherwise overwrite the hand-held references without releasing them.
    // This also resets the detail textures, so they have to be set after createResources.
    releaseResources();
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    if (renderer == nullptr || textures == nullptr || materials == nullptr)
        return false;
    m_featureClass = featureClass;
    const bool compressed = featureClass >= kCompressedClass;
    // The side fits the slot grid: 64 columns in 8192 texels and 32 columns in 4096 both leave 128
    // texels for a slot.
    const int32_t physicalSide = int32_t(m_slotCount == kMaxSlots ? kLargeSide : kSmallSide);
    for (kz::graphics::Texture*& layer : m_physical)
        layer = textures->createTexture(physicalSide, physicalSide, compressed ? kBC3 : kRGBA8,
            kz::graphics::TextureStorageGpu, 0);
    m_indirection = textures->createTexture(int32_t(kIndirectionSide), int32_t(kIndirectionSide), kRGBA8,
        kz::graphics::TextureStorageGpu, kFlagMipChain);
    for (uint32_t i = 0; i < kScratchTargets; ++i)
        m_scratch[i] = textures->createTexture(int32_t(256u >> i), int32_t(256u >> i), kRGBA8,
            kz::graphics::TextureStorageTarget, 0);
    const int32_t side = int32_t(VTLoader::kPageSide);
    for (uint32_t i = 0; i < 2; ++i)
        m_layerTargets[i] = textures->createTexture(side, side, kRGBA8, kz::graphics::TextureStorageTarget, kLayerTargetFlags[i]);
    for (uint32_t j = 0; j < 3; ++j) {
        m_blendTargets[j] = textures->createTexture(side, side, kRGBA8, kz::graphics::TextureStorageTarget, kBlendTargetFlags[j]);
        m_blendCopies[j] = textures->createTexture(side, side, kRGBA8, kz::graphics::TextureStorageGpu, kBlendCopyFlags[j]);
    }
    for (uint32_t i = 0; i < ShaderCount; ++i) {
        // The compress pass exists only where the physical textures are block-compressed.
        if (i == ShaderCompress && !compressed)
            continue;
        m_shaders[i] = kz::Ref<kz::graphics::Shader>::adopt(materials->getShader(kz::String(kShaderFiles[i])));
    }
    m_pointCapacity = m_slotCount == kMaxSlots ? kLargePointCapacity : kSmallPointCapacity;
    // The buffers come after the shaders because allocate takes the indirection shader. One that
    // could not be created stays null, and drawTile then skips its points.
    for (kz::graphics::VertexBuffer*& buffer : m_points) {
        buffer = materials->createVertexBuffer();
        if (buffer != nullptr)
            buffer->allocate(m_shaders[ShaderIndirection].get(), m_pointCapacity, 0);
    }
    // Success speaks for the indirection texture alone, the same test as hasResources. Shaders and
    // point buffers are checked where they are used.
    return m_indirection != nullptr;
}

void VTPageCache::releaseResources()
{
    for (kz::graphics::Texture*& texture : m_physical)
        dropPassTexture(texture);
    dropPassTexture(m_indirection);
    for (kz::graphics::Texture*& texture : m_scratch)
        dropPassTexture(texture);
    for (kz::graphics::Texture*& texture : m_layerTargets)
        dropPassTexture(texture);
    for (kz::graphics::Texture*& texture : m_blendTargets)
        dropPassTexture(texture);
    for (kz::graphics::Texture*& texture : m_blendCopies)
        dropPassTexture(texture);
    for (kz::Ref<kz::graphics::Texture>& texture : m_detail)
        texture.reset();
    for (kz::Ref<kz::graphics::Shader>& shader : m_shaders)
        shader.reset();
    // Vertex buffers are owned outright and deleted, unlike the textures above, which are
    // released.
    for (kz::graphics::VertexBuffer*& buffer : m_points) {
        delete buffer;
        buffer = nullptr;
    }
}

void VTPageCache::updateIndirection(std::vector<VTLoader::IndirectionUpdate>& queue, float focusX, float focusY,
    IndirectionPlan& plan)
{
    if (planIndirection(queue, plan))
        drawIndirection(plan, focusX, focusY);
}

void VTPageCache::drawIndirection(const IndirectionPlan& plan, float focusX, float focusY)
{
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    if (renderer == nullptr || !hasResources() || (plan.tiles.empty() && !plan.redirect))
        return;
    // The plan's order is kept, so a parent level is already in the indirection texture when its
    // child reads it.
    for (const IndirectionTile& tile : plan.tiles) {
        if (!isWindowTile(tile))
            drawTile(*renderer, tile);
    }
    if (!plan.redirect)
        return;
    // Has to follow the ordinary tiles, because those of levels 4 to 8 cover the window's region
    // too and would overwrite the redirected entries.
    drawRedirect(*renderer, focusX, focusY);
    // The window's finer tiles start from the redirected level 8.
    for (const IndirectionTile& tile : plan.tiles) {
        if (isWindowTile(tile))
            drawTile(*renderer, tile);
    }
}

void VTPageCache::setTargets(kz::graphics::Renderer& renderer, kz::graphics::Texture* const* targets, uint32_t count,
    int32_t side)
{
    renderer.setRenderTargets(count, targets, nullptr);
    renderer.setViewport({0, 0, side, side});
}

// Draws a four-vertex strip with no vertex buffer. A register is four floats, so a registerCount
// of 2 reads 8 values. Counts above the record's limits are cut off, and a missing shader, such as
// the compress one on uncompressed textures, makes the pass draw nothing.
void VTPageCache::drawPass(kz::graphics::Renderer& renderer, PassShader which, kz::graphics::Texture* const* textures,
    uint32_t textureCount, const float* registers, uint32_t registerCount)
{
    kz::graphics::Shader* shader = m_shaders[which].get();
    if (shader == nullptr || shader->getRenderer() == nullptr)
        return;
    kz::graphics::RecordPageBlitVT record;
    std::copy(textures, textures + std::min(textureCount, kz::graphics::RecordPageBlitVT::kMaxTextures),
        record.m_textures);
    std::copy(registers, registers + 4 * std::min(registerCount, kz::graphics::RecordPageBlitVT::kMaxVertexRegisters),
        record.m_vertex);
    renderer.bindShader(shader);
    shader->getRenderer()->setupPass(&record, 0);
    renderer.drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
}

// The upsample pass reads the indirection texture, so the tile is drawn into a scratch target and
// copied over at the end.
void VTPageCache::drawTile(kz::graphics::Renderer& renderer, const IndirectionTile& tile)
{
    const uint32_t side = tile.pages;
    setTargets(renderer, &m_scratch[scratchIndex(side)], 1, int32_t(side));
    if (tile.level == 0) {
        // The coarsest level has no parent to start from.
        renderer.clear(kz::graphics::ClearColour, {0, 0, 0, 0}, 1.0f, 0);
    } else {
        // The first value is the parent level's mip: level 9 gives 12 - 9 = 3, which holds level
        // 8. The next two are the tile's texel origin within its own level: column 2 of level 10,
        // at 128 pages a tile, starts at 256.
        const float upsample[8] = {float(kFinestMip + 1 - tile.level), float(tile.column * side), float(tile.row * side),
            0.0f, kWholeQuad[0], kWholeQuad[1], kWholeQuad[2], kWholeQuad[3]};
        drawPass(renderer, ShaderUpsample, &m_indirection, 1, upsample, 2);
    }
    // Levels 9 to 11 choose one of the 64 buffers by tile position, and coarser levels share
    // buffer 0. Several tiles of a frame can therefore refill the same buffer, so its points must
    // be drawn before the next tile is handled.
    const uint32_t bufferIndex = tile.level >= kFineLevel ? tile.row * kTileColumns + tile.column : 0;
    kz::graphics::VertexBuffer* buffer = m_points[bufferIndex];
    kz::graphics::Shader* points = m_shaders[ShaderIndirection].get();
    const uint32_t count = std::min<uint32_t>(uint32_t(tile.points.size()), m_pointCapacity);
    if (count > 0 && buffer != nullptr && points != nullptr && points->getRenderer() != nullptr) {
        static_assert(sizeof(IndirectionPoint) == 12, "a point vertex is two floats and the entry");
        // Points are drawn over the inherited entries, hence after the upsample. If mapping fails,
        // the tile is still copied with its parent's entries alone.
        if (void* memory = buffer->map(0)) {
            std::memcpy(memory, tile.points.data(), size_t(count) * sizeof(IndirectionPoint));
            buffer->unmap();
            buffer->setUsedCount(count);
            const kz::graphics::RecordPageBlitVT record;
            renderer.bindShader(points);
            points->getRenderer()->setupPass(&record, 0);
            renderer.draw(buffer, kz::graphics::PrimitivePointList, 0, int32_t(count));
        }
    }
    renderer.copyFromTarget(m_indirection, 0, int32_t(tile.column * side), int32_t(tile.row * side),
        kFinestMip - tile.level);
}

void VTPageCache::drawRedirect(kz::graphics::Renderer& renderer, float focusX, float focusY)
{
    // Mips 7 down to 3 are levels 4 to 8, and the condition amounts to mip >= 3.
    for (uint32_t mip = kFirstRedirectMip; mip + 1 > kLastRedirectMip; --mip) {
        const uint32_t level = kFinestMip - mip;
        // The region is a quarter of the level's side, one quarter in from the left in the top
        // row. At level 8 that is 64 texels, x 64 to 127 and y 0 to 63, exactly the parents of the
        // window tiles of level 9.
        const uint32_t side = (1u << level) / 4;
        setTargets(renderer, &m_scratch[scratchIndex(side)], 1, int32_t(side));
        const float redirect[8] = {float(mip), focusX * 0.5f, focusY * 0.5f, 0.0f, kWholeQuad[0], kWholeQuad[1],
            kWholeQuad[2], kWholeQuad[3]};
        // The pass is given the mip it will replace, so the result goes through the scratch target
        // before being copied back into that mip.
        drawPass(renderer, ShaderRedirect, &m_indirection, 1, redirect, 2);
        renderer.copyFromTarget(m_indirection, 0, int32_t(side), 0, mip);
    }
}

} // namespace kz::graphics::engine
