/*
 * Supplies the constants and textures for two foliage shaders, the first of which reads its inputs
 * in the geometry stage. In both classes setupObject only stores frame values in members, and
 * setupPass combines them with the record and uploads. The export pass splits its data into three
 * blocks by how often they change, so a call for a further cell sends just the smallest. That
 * makes order matter: setupObject first, then a flag 0 call for each type, then its remaining
 * cells.
 */
#include "kz/graphics/engine/kzSrFoliagePasses.h"

#include "kz/graphics/engine/kzFoliageRecords.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrParticlePasses.h"
#include "kz/graphics/engine/kzWorldFrameJoins.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

namespace {

// Geometry-stage slots of the export pass.
constexpr int32_t kFoliageIndirectionSlot = 0;
constexpr int32_t kFoliagePhysicalSlot = 1;
constexpr int32_t kFoliageCascadeDepthSlot = 2;
constexpr int32_t kFoliageShadowMapSlot = 3;
constexpr int32_t kFoliageLightingSlot = 4;
constexpr int32_t kFoliageCascadeColourSlot = 5;
// The grass atlas is the object library's material input texture 0.
constexpr int32_t kFoliageAtlasInputTexture = 0;

// A null texture is skipped, so the slot keeps whatever was bound there before.
void foliageBindGeometryTexture(int32_t slot, Texture* texture)
{
    auto* states = getService<RenderStateCache>();
    if (states != nullptr && texture != nullptr)
        states->bindTexture(RenderStateCache::kStageGeometry, slot, texture);
}

// The block into the buffer's vertex part, then the buffer bound with the geometry stage.
void foliageUploadVertexBlock(ShaderConstantBuffer* buffer, const float* block, uint32_t registers)
{
    if (buffer == nullptr)
        return;
    // The copy is limited to the smaller of the block and the buffer, at 16 bytes a register:
    // block 2 with its 2 registers is at most 32 bytes.
    if (auto* vertex = static_cast<float*>(buffer->mapVertex()))
        std::memcpy(vertex, block, size_t(std::min(registers, buffer->getVertexRegisters())) * 16);
    buffer->unmapVertex();
    if (auto* states = getService<RenderStateCache>())
        states->bindConstantBuffer(buffer, 1);
}

void foliageCopyMatrix(const Matrix<float>& matrix, float* out)
{
    std::memcpy(out, &matrix.m[0][0], sizeof(float) * 16);
}

Matrix<float> foliageMatrixOfWords(const float* words)
{
    Matrix<float> matrix;
    std::memcpy(&matrix.m[0][0], words, sizeof(float) * 16);
    return matrix;
}

} // namespace

// ---- "FoliageLightExport" ----

SrFoliageLightExport::SrFoliageLightExport(Shader* shader) : SrPassBase(shader, -1)
{
    // Each layout has its own buffer so that it can be uploaded separately. A layout the shader
    // lacks stays null, and foliageUploadVertexBlock skips it.
    for (int32_t layout = 0; layout < 3; ++layout)
        if (shader != nullptr && size_t(layout) < shader->getConstantBufferRanges().size())
            m_buffers[layout] = ShaderConstantBuffer::create(shader, layout, 0);
}

SrFoliageLightExport::~SrFoliageLightExport()
{
    for (ShaderConstantBuffer* buffer : m_buffers)
        delete buffer;
}

// Every value other than 0 and 1 returns block 2.
const float* SrFoliageLightExport::getBlock(int32_t layout) const
{
    return layout == 0 ? m_block0 : layout == 1 ? m_block1 : m_block2;
}

float SrFoliageLightExport::texelScale()
{
    const GraphicConfig* config = GraphicConfig::getInstance();
    // A missing configuration counts as a small device. At level 2, 450 MB still gives 1/32 while
    // 512 MB gives 1/64.
    const bool small = config == nullptr || config->m_featureLevel < 2 || config->m_videoMemoryMB <= 450;
    return small ? 1.0f / 32.0f : 1.0f / 64.0f;
}

void SrFoliageLightExport::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject*, PolygonMesh*,
                                       int32_t, uint32_t, uint32_t, uint32_t)
{
    if (renderer == nullptr)
        return;
    const engine::ScenePassState& state = renderer->getPassState();
    // These writes reach the members only; the GPU sees them at the next setupPass with flag 0.
    foliageCopyMatrix(state.m_view, m_block1);
    const float* bottom = renderer->getAmbientRefBottom();
    const float* top = renderer->getAmbientRefTop();
    for (int32_t k = 0; k < 4; ++k) {
        // A missing ambient reference becomes zeros, so no value of an earlier frame remains.
        m_block1[16 + k] = bottom != nullptr ? bottom[k] : 0.0f;
        m_block1[20 + k] = top != nullptr ? top[k] : 0.0f;
    }
    // Block 0 holds the four cascade matrices in registers 0 to 15, the sun's direction and colour
    // in 16 and 17 and the cloud shadow in 18. Registers 19 and 20 belong to fillTypeParts.
    for (int32_t c = 0; c < 4; ++c)
        foliageCopyMatrix(state.m_cascadeMatrices[c], m_block0 + c * 16);
    std::copy(state.m_sunDirection, state.m_sunDirection + 3, m_block0 + 64);
    m_block0[67] = 0.0f;
    std::copy(state.m_sunColour, state.m_sunColour + 4, m_block0 + 68);
    m_block0[72] = state.m_cloudShadow;
    // Slots 2 and 5 are bound once here; the other four are bound by setupPass on flag 0.
    if (const auto* deferred = dynamic_cast<const engine::SceneRendererDeferredX*>(renderer)) {
        foliageBindGeometryTexture(kFoliageCascadeDepthSlot,
                                   deferred->getTarget(engine::SceneRendererDeferredX::TargetCascadeDepth));
        foliageBindGeometryTexture(kFoliageCascadeColourSlot,
                                   deferred->getTarget(engine::SceneRendererDeferredX::TargetCascadeColour));
    }
}

// Fills the registers that setupObject leaves alone: 6 to 13 of block 1, after the view matrix and
// ambient colours, and 19 and 20 of block 0.
void SrFoliageLightExport::fillTypeParts(const float* words)
{
    std::copy(words + 15, words + 23, m_block1 + 6 * 4);
    std::copy(words + 23, words + 39, m_block1 + 8 * 4);
    // The two groups change places: words 43 to 46 go to register 12 and words 39 to 42 to
    // register 13.
    std::copy(words + 43, words + 47, m_block1 + 12 * 4);
    std::copy(words + 39, words + 43, m_block1 + 13 * 4);
    // M x S x T: the record's matrix, the uniform scale by 0.006 (w unscaled), then the
    // translation by the cloud offset times its multiplier.
    Matrix<float> scale;
    scale.setIdentity();
    scale.m[0][0] = scale.m[1][1] = scale.m[2][2] = 0.006f;
    Matrix<float> translation;
    translation.setIdentity();
    // With an identity record matrix, x = 100, an offset of 0.5 and a multiplier of 2 give 100 *
    // 0.006 + 1 = 1.6.
    translation.m[3][0] = words[79] * words[82];
    translation.m[3][2] = words[80] * words[82];
    const Matrix<float> product = foliageMatrixOfWords(words + 63) * scale * translation;
    // Stores columns 0 and 2 as registers, so one dot product with a position gives each cloud
    // coordinate.
    for (int32_t row = 0; row < 4; ++row) {
        m_block0[19 * 4 + row] = product.m[row][0];
        m_block0[20 * 4 + row] = product.m[row][2];
    }
}

void SrFoliageLightExport::setupPass(const void* record, uint8_t flag)
{
    const auto* exported = static_cast<const engine::FoliageExportRecord*>(record);
    if (exported == nullptr)
        return;
    const float* words = exported->m_words;
    const bool firstOfType = flag == 0;
    if (firstOfType)
        fillTypeParts(words);
    // Block 2 is the part that differs between cells, so it is rebuilt and uploaded on every call.
    std::copy(words + 8, words + 12, m_block2);
    m_block2[4] = words[12];
    m_block2[5] = words[13];
    m_block2[6] = texelScale();
    m_block2[7] = 0.0f;
    foliageUploadVertexBlock(m_buffers[2], m_block2, kBlock2Registers);
    // Later cells of a type reuse blocks 0 and 1 and the textures from its flag 0 call. Skipping
    // that first call would light them with the previous type's data.
    if (!firstOfType)
        return;
    foliageUploadVertexBlock(m_buffers[1], m_block1, kBlock1Registers);
    foliageUploadVertexBlock(m_buffers[0], m_block0, kBlock0Registers);
    // Without a virtual texture, slots 0 and 1 keep their earlier bindings.
    if (FrameVirtualTexture* texture = findFrameVirtualTexture()) {
        foliageBindGeometryTexture(kFoliageIndirectionSlot, texture->getFrameIndirectionTexture());
        foliageBindGeometryTexture(kFoliagePhysicalSlot, texture->getFramePhysicalTexture(0));
    }
    foliageBindGeometryTexture(kFoliageLightingSlot, exported->m_lightingTexture);
    foliageBindGeometryTexture(kFoliageShadowMapSlot, exported->m_shadowMap);
}

// ---- "FoliageRender" ----

void SrFoliageRender::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject*, PolygonMesh*, int32_t,
                                  uint32_t, uint32_t, uint32_t)
{
    if (renderer == nullptr)
        return;
    // Kept in members because setupPass is given only the record.
    const engine::ScenePassState& state = renderer->getPassState();
    m_view = state.m_view;
    m_projection = state.m_projection;
    m_animationTime = state.m_animationTime;
}

void SrFoliageRender::setupPass(const void* record, uint8_t)
{
    const auto* render = static_cast<const engine::FoliageRenderRecord*>(record);
    if (render == nullptr)
        return;
    foliageCopyMatrix(m_view, m_vertex);
    foliageCopyMatrix(m_projection, m_vertex + 16);
    // Registers 8 and 9, behind the view matrix in 0 to 3 and the projection in 4 to 7. Words 6
    // and 7 come before words 2 to 5, and the vertex count travels as a float.
    const float values[8] = {float(render->vertexCount()), m_animationTime,    render->m_words[6], render->m_words[7],
                             render->m_words[2],           render->m_words[3], render->m_words[4], render->m_words[5]};
    std::copy(values, values + 8, m_vertex + 32);
    // Only the first float of the pixel register is set; the other three stay zero.
    m_pixel[0] = render->m_words[8];
    // Both blocks are filled before this check, so getVertexBlock and getPixelBlock return current
    // values even without a buffer.
    if (m_buffer != nullptr) {
        writeRegisters(static_cast<float*>(m_buffer->mapVertex()), m_buffer->getVertexRegisters(), 0, m_vertex,
                       kVertexRegisters);
        m_buffer->unmapVertex();
        writeRegisters(static_cast<float*>(m_buffer->mapPixel()), m_buffer->getPixelRegisters(), 0, m_pixel,
                       kPixelRegisters);
        m_buffer->unmapPixel();
    }
    bindPixelTexture(0, libraryMaterialInputTexture(kFoliageAtlasInputTexture));
    bindBuffer(m_buffer);
}

} // namespace kz::graphics
