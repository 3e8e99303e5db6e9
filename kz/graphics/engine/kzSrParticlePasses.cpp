/*
 * Feeds constants and textures to the two GPU steps of particles and billboards. Where a pass has
 * its own setupObject, that reads the renderer's state, either into m_terms or straight into the
 * mapped buffer, and setupPass then uploads what is left and binds. Calling setupPass first would
 * therefore draw with terms that are still zero. The two export passes share writeExportRecord,
 * and services are looked up at each use, with the bind skipped when one is missing.
 */
#include "kz/graphics/engine/kzSrParticlePasses.h"

#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

namespace {

// A register is four floats, so the 16 floats of the record make 4 registers.
constexpr uint32_t kExportRecordRegisters = kParticleExportRecordFloats / 4;
// The export record's words that "ParticleProcess" fills: sun colour, ambient average.
constexpr uint32_t kProcessTermsAt = 8;
// The billboard shadow quads read the billboard atlas's third material input.
constexpr int32_t kShadowAtlasInput = 2;
constexpr int32_t kSceneDepthSlot = 3;
constexpr int32_t kTableSlot = 2;

// The record's four registers into the vertex part of the buffer, which is then bound.
void writeExportRecord(ShaderConstantBuffer* buffer, const float* record)
{
    if (buffer == nullptr)
        return;
    // A null record skips the upload only; the buffer is still bound below.
    if (record != nullptr) {
        float registers[kParticleExportRecordFloats];
        std::memcpy(registers, record, sizeof(registers));
        auto* vertex = static_cast<float*>(buffer->mapVertex());
        if (vertex != nullptr) {
            const uint32_t room = buffer->getVertexRegisters();
            // Counted in registers of 16 bytes: a stage with 2 registers takes 32 bytes, and one
            // with 6 takes just the 64 the record has, so neither side is overrun.
            std::memcpy(vertex, registers, std::min(room, kExportRecordRegisters) * 16);
        }
        buffer->unmapVertex();
    }
    if (auto* states = getService<RenderStateCache>())
        states->bindConstantBuffer(buffer, 0);
}

// The buffer's vertex part also on the geometry stage, where the expansion makes its quads.
void bindWithGeometry(ShaderConstantBuffer* buffer)
{
    auto* states = getService<RenderStateCache>();
    if (states != nullptr && buffer != nullptr)
        states->bindConstantBuffer(buffer, 1);
}

// A null texture is skipped, which leaves the slot as it was instead of clearing it.
void bindGeometryStageTexture(int32_t slot, Texture* texture)
{
    auto* states = getService<RenderStateCache>();
    if (states != nullptr && texture != nullptr)
        states->bindTexture(RenderStateCache::kStageGeometry, slot, texture);
}

} // namespace

// The sum is halved even when one side is missing: a top of 0.8 with no bottom gives 0.4. The
// fourth component is averaged like the others.
void particleAmbientAverage(const engine::SceneRenderer& renderer, float (&average)[4])
{
    const float* top = renderer.getAmbientRefTop();
    const float* bottom = renderer.getAmbientRefBottom();
    for (int i = 0; i < 4; ++i)
        average[i] = ((top != nullptr ? top[i] : 0.0f) + (bottom != nullptr ? bottom[i] : 0.0f)) / 2.0f;
}

// The range check lets callers pass an index they have not tested: with 4 atlases, index 4 gives
// null, and bindPixelTexture then skips the bind.
Texture* libraryMaterialInputTexture(int32_t index)
{
    auto* library = getService<engine::ObjectCollection>();
    if (library == nullptr || index < 0 || index >= library->getAtlases().getCount())
        return nullptr;
    const TextureAtlas* atlas = library->getAtlases()[index];
    return atlas != nullptr ? atlas->getOutputTexture() : nullptr;
}

// ---- "BillboardProcess" ----

void SrBillboardProcess::setupPass(const void* record, uint8_t)
{
    writeExportRecord(m_buffer, static_cast<const float*>(record));
}

// ---- "ParticleProcess" ----

void SrParticleProcess::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject*, PolygonMesh*, int32_t,
                                    uint32_t, uint32_t, uint32_t)
{
    // Without a renderer the terms of the previous call stay in force.
    if (renderer == nullptr)
        return;
    std::copy(renderer->getPassState().m_sunColour, renderer->getPassState().m_sunColour + 4, m_terms);
    float average[4];
    particleAmbientAverage(*renderer, average);
    std::copy(average, average + 4, m_terms + 4);
}

void SrParticleProcess::setupPass(const void* record, uint8_t)
{
    // The renderer's record is its own scratch: the terms are written into it, every call.
    auto* words = static_cast<float*>(const_cast<void*>(record));
    // m_terms[0] lands in word 8 and m_terms[7] in word 15, so the record must be writable memory
    // of at least 16 floats. Words 0 to 7 remain the caller's.
    if (words != nullptr)
        std::copy(m_terms, m_terms + 8, words + kProcessTermsAt);
    writeExportRecord(m_buffer, words);
}

// ---- "ParticleRender" ----

void SrParticleRender::sunTerm(const float (&colour)[4], float (&term)[4])
{
    // A component of 2.0 becomes 0.2 + 0.001 = 0.201, and a black one 0.001, so the term stays
    // above zero for any colour that is not negative.
    for (int i = 0; i < 3; ++i) {
        // Rounded to single precision before the offset is added, as the shader's constants are.
        const float scaled = static_cast<float>(static_cast<double>(colour[i]) * 0.1);
        term[i] = scaled + 0.001f;
    }
    term[3] = colour[3];
}

void SrParticleRender::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject*, PolygonMesh*, int32_t,
                                   uint32_t index, uint32_t, uint32_t)
{
    if (renderer == nullptr)
        return;
    const engine::ScenePassState& state = renderer->getPassState();
    float average[4];
    particleAmbientAverage(*renderer, average);
    std::copy(average, average + 4, m_terms);
    float term[4];
    sunTerm(state.m_sunColour, term);
    std::copy(term, term + 4, m_terms + 4);
    // These two go into the third pixel register, after the average and the sun term, which fill
    // one register each.
    m_terms[8] = state.m_projection.m[2][2];
    m_terms[9] = state.m_projection.m[3][2];
    // The textures are neighbours in the library, at index and index + 1. If index is the last
    // atlas, the second lookup gives null and slot 1 is not touched.
    bindPixelTexture(0, libraryMaterialInputTexture(int32_t(index)));
    bindPixelTexture(1, libraryMaterialInputTexture(int32_t(index) + 1));
    // Any other kind of renderer fails the cast, and the scene depth slot is then left alone.
    const auto* deferred = dynamic_cast<const engine::SceneRendererDeferredX*>(renderer);
    if (deferred != nullptr && deferred->isParticleDepthEnabled())
        bindPixelTexture(kSceneDepthSlot, state.m_targets[0]);
}

void SrParticleRender::setupPass(const void* record, uint8_t)
{
    if (m_buffer != nullptr) {
        const auto* display = getService<Display>();
        const float aspect = display != nullptr ? display->getAspect() : 0.0f;
        // The first float is the inverse aspect: 1.6 gives 0.625. A missing display leaves aspect
        // at 0, and the factor is then 1 instead of a division by zero.
        const float vertex[4] = {aspect > 0.0f ? 1.0f / aspect : 1.0f, 0.0f, 0.0f, 0.0f};
        writeRegisters(static_cast<float*>(m_buffer->mapVertex()), m_buffer->getVertexRegisters(), 0, vertex, 1);
        m_buffer->unmapVertex();
        // Registers are copied whole, so the ten terms are padded with two zeros to the 12 floats
        // that 3 registers read.
        const float pixel[12] = {m_terms[0], m_terms[1], m_terms[2], m_terms[3], m_terms[4], m_terms[5],
                                 m_terms[6], m_terms[7], m_terms[8], m_terms[9], 0.0f,       0.0f};
        writeRegisters(static_cast<float*>(m_buffer->mapPixel()), m_buffer->getPixelRegisters(), 0, pixel, 3);
        m_buffer->unmapPixel();
        bindWithGeometry(m_buffer);
    }
    // The constants above do not depend on the record, so a null one costs only the table texture.
    if (record != nullptr)
        bindGeometryStageTexture(kTableSlot, static_cast<const ParticleExpansionRecord*>(record)->m_table);
}

// ---- "BillboardShadowRender" ----

void SrBillboardShadowRender::setupObject(engine::SceneRenderer* renderer, Material*, GraphicsObject*, PolygonMesh*,
                                          int32_t, uint32_t, uint32_t, uint32_t)
{
    if (renderer == nullptr || m_buffer == nullptr)
        return;
    // The depth range of the camera the shadow quads are drawn for.
    const engine::Camera* camera = renderer->getPassState().m_camera;
    // Without a camera both ends of the range are zero; the last two floats just fill the
    // register.
    const float range[4] = {camera != nullptr ? camera->getNear() : 0.0f, camera != nullptr ? camera->getFar() : 0.0f,
                            0.0f, 0.0f};
    writeRegisters(static_cast<float*>(m_buffer->mapPixel()), m_buffer->getPixelRegisters(), 0, range, 1);
    m_buffer->unmapPixel();
}

void SrBillboardShadowRender::setupPass(const void*, uint8_t)
{
    // The range was written by setupObject, so this only binds, and repeated calls upload nothing.
    bindBuffer(m_buffer);
    bindPixelTexture(0, libraryMaterialInputTexture(kShadowAtlasInput));
}

} // namespace kz::graphics
