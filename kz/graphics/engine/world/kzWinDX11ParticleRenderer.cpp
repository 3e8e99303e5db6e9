/*
 * Turns pools of particles or billboards into nine-word vertices on the CPU and draws them in two
 * GPU steps. fill drains the queued pools into one of four ring buffers and records batches.
 * publish then makes the last filled buffer the one to draw. renderExport uploads that buffer and
 * runs each batch through an export shader into the stream-output buffer, which renderExpanded
 * draws with the expansion shader. The calls must therefore come in the order fill, publish,
 * renderExport, renderExpanded. The mode chosen at construction decides the shaders, the fill path
 * and whether drawing is sorted (particles) or in batch order (billboards).
 */
#include "kz/graphics/engine/world/kzWinDX11ParticleRenderer.h"

#include "kz/graphics/engine/kzBillboardSceneObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzParticle.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureManager.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace kz::graphics {

namespace {

constexpr const char* kParticleExport[3] = {"shaders/particleLightShadowExportPoint.sd",
                                            "shaders/particleLightShadowExportRotate.sd",
                                            "shaders/particleLightShadowExportStretch.sd"};
constexpr const char* kParticleExpansion = "shaders/particleExpansionRenderPSR.sd";
constexpr const char* kBillboardExport = "shaders/billboardExportPoint.sd";
constexpr const char* kBillboardExpansion = "shaders/billboardExpansionRenderPS.sd";
constexpr const char* kBillboardShadowExpansion = "shaders/billboardExpansionRenderShadowPS.sd";
constexpr float kMinSize = 0.000001f;
// Alpha must lie strictly above the limit to be drawn; billboards are dropped ten times earlier
// than particles.
constexpr float kMinParticleAlpha = 0.001f;
constexpr float kMinBillboardAlpha = 0.01f;
constexpr size_t kVertexBytes = WinDX11ParticleRenderer::kVertexWords * sizeof(uint32_t);

// Vertices are stored as 32-bit words because raw floats and packed fields share one array; this
// keeps the float's exact bits.
uint32_t floatWord(float value)
{
    return std::bit_cast<uint32_t>(value);
}

float dot(const Vector3<float>& a, const Vector3<float>& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

Vector3<float> normalised(const Vector3<float>& v)
{
    const float length = std::sqrt(dot(v, v));
    // A zero-length vector comes back as zero instead of being divided by zero, so callers may
    // receive a vector that is not of unit length.
    return length > 0.0f ? v * (1.0f / length) : Vector3<float>(0.0f, 0.0f, 0.0f);
}

// v made perpendicular to t, normalised.
Vector3<float> perpendicular(const Vector3<float>& v, const Vector3<float>& t)
{
    // Subtracts the part of v that lies along t. For v = (0, 0, 1) and t = (0, 3, 4) the factor is
    // 4 / 25 = 0.16, leaving (0, -0.48, 0.36), which normalises to (0, -0.8, 0.6). A zero t leaves
    // the direction of v unchanged, and a v parallel to t gives zero.
    const float lengthSquared = dot(t, t);
    return normalised(lengthSquared > 0.0f ? v - t * (dot(v, t) / lengthSquared) : v);
}

} // namespace

// Allocates the CPU buffers at full capacity first, so fill works even when no material manager is
// registered and the GPU objects stay null. The render methods test for those nulls where they use
// the objects directly.
WinDX11ParticleRenderer::WinDX11ParticleRenderer(bool billboardMode)
    : m_billboardMode(billboardMode), m_keys(size_t(kCapacity), 0.0f)
{
    for (int32_t k = 0; k < kRingSize; ++k) {
        // The full size is set here once; fill and nextVertex write by offset and do not grow the
        // arrays.
        m_vertices[size_t(k)].assign(size_t(kCapacity) * kVertexWords, 0);
        m_indices[size_t(k)].assign(size_t(kCapacity), 0);
        m_batches[size_t(k)].reserve(64);
    }
    auto* manager = getService<MaterialManager>();
    if (manager == nullptr)
        return;
    // Shaders are fetched before the buffers are created, because both vertex buffers are set up
    // from the shader in slot 0. In particle mode that one export shader stands for all three
    // modes, so they have to agree on the vertex layout.
    if (billboardMode) {
        m_exportShaders[0] = kz::Ref<Shader>::adopt(manager->getShader(kz::String(kBillboardExport)));
        m_expansionShaders[0] = kz::Ref<Shader>::adopt(manager->getShader(kz::String(kBillboardExpansion)));
        m_expansionShaders[1] = kz::Ref<Shader>::adopt(manager->getShader(kz::String(kBillboardShadowExpansion)));
    } else {
        for (size_t mode = 0; mode < m_exportShaders.size(); ++mode)
            m_exportShaders[mode] = kz::Ref<Shader>::adopt(manager->getShader(kz::String(kParticleExport[mode])));
        m_expansionShaders[0] = kz::Ref<Shader>::adopt(manager->getShader(kz::String(kParticleExpansion)));
    }
    m_exportBuffer = manager->createVertexBuffer();
    if (m_exportBuffer != nullptr)
        m_exportBuffer->allocate(m_exportShaders[0].get(), uint32_t(kCapacity), 0);
    m_streamOutput = manager->createVertexBuffer();
    if (m_streamOutput != nullptr)
        m_streamOutput->createStreamOutput(m_expansionShaders[0].get(), uint32_t(kCapacity), 0);
    m_indexBuffer = new IndexBuffer(manager, true, false);
    m_indexBuffer->resize(kIndexCapacity);
    if (auto* textures = getService<TextureManager>())
        m_table =
            kz::Ref<Texture>::adopt(textures->createTexture(kTableEntries, 1, kTableFormat, TextureStorageCpu, 0));
}

WinDX11ParticleRenderer::~WinDX11ParticleRenderer()
{
    for (kz::Ref<Shader>& shader : m_exportShaders)
        shader.reset();
    for (kz::Ref<Shader>& shader : m_expansionShaders)
        shader.reset();
    delete m_exportBuffer;
    delete m_streamOutput;
    delete m_indexBuffer;
    m_table.reset();
}

// For example (1, 0.5, 0, 2) scales to 255, 127.5, 0 and 510, giving the bytes 255, 127, 0 and 255
// and the word 0xFF007FFF.
uint32_t WinDX11ParticleRenderer::packColour(const float* rgba)
{
    uint32_t word = 0;
    for (int c = 0; c < 4; ++c) {
        const float scaled = rgba[c] * 255.0f;
        // Truncated; anything outside 0..255 (negatives and non-finite values too) becomes 255.
        const uint32_t byte = scaled >= 0.0f && scaled < 256.0f ? uint32_t(int32_t(scaled)) : 255u;
        word |= byte << (8 * c);
    }
    return word;
}

uint16_t WinDX11ParticleRenderer::packHalf(float value)
{
    // With the sign bit masked off, float bit patterns order like their magnitudes, so the range
    // tests can be integer compares. Infinities and NaNs have larger patterns than any finite
    // value and land in the first branch. 65510 gives 0x7BFF, and -70000 gives 0xFFFF.
    const uint32_t magnitude = std::bit_cast<uint32_t>(value) & 0x7FFFFFFFu;
    const uint16_t sign = uint16_t((std::bit_cast<uint32_t>(value) >> 16) & 0x8000u);
    // 65520 is the midpoint above the largest half: from there up the pattern saturates; below it
    // the value rounds down to 65504.
    if (magnitude >= 0x477FF000u)
        return uint16_t(sign | 0x7FFFu);
    if (magnitude > 0x477FE000u)
        return uint16_t(sign | 0x7BFFu);
    return floatToIeeeHalf(value);
}

uint32_t WinDX11ParticleRenderer::packDirection(const Vector3<float>& direction)
{
    const float components[3] = {direction.x, direction.y, direction.z};
    uint32_t word = 0;
    for (int c = 0; c < 3; ++c) {
        // Maps -1..1 to 0..255, truncated on the cast below: (0, 1, 0) becomes 127, 255, 127, or
        // 0x7FFF7F. The top byte stays zero.
        const float scaled = std::clamp((components[c] + 1.0f) * 0.5f * 255.0f, 0.0f, 255.0f);
        word |= uint32_t(scaled) << (8 * c);
    }
    return word;
}

// Claims the next vertex slot, writes the position into words 0 to 2 and leaves the other six
// words to the caller. The sort key goes in at the same number as the vertex, which is what lets
// the sorted ranks serve as vertex indices. It does no bounds check; fill's capacity test covers
// it.
uint32_t* WinDX11ParticleRenderer::nextVertex(int32_t buffer, const Vector3<float>& position)
{
    m_keys[size_t(m_filling)] = keyOf(position);
    uint32_t* vertex = m_vertices[size_t(buffer)].data() + size_t(m_filling) * kVertexWords;
    ++m_filling;
    vertex[0] = floatWord(position.x);
    vertex[1] = floatWord(position.y);
    vertex[2] = floatWord(position.z);
    return vertex;
}

// Rebuilds the buffer at the write index from the queued pools, taking them from the back of the
// queue and leaving it empty.
void WinDX11ParticleRenderer::fill()
{
    const int32_t buffer = m_writeIndex;
    // Not every path writes every word (a point particle leaves words 4 to 6 alone), so stale data
    // from four fills ago has to be cleared.
    std::fill(m_vertices[size_t(buffer)].begin(), m_vertices[size_t(buffer)].end(), 0u);
    m_vertexCounts[size_t(buffer)] = 0;
    m_indexedCounts[size_t(buffer)] = 0;
    m_batches[size_t(buffer)].clear();
    m_filling = 0;

    while (!m_pools.empty()) {
        engine::ParticlePool* pool = m_pools.back();
        m_pools.pop_back();
        // A pool is taken only when all its slots would fit.
        if (pool == nullptr || m_filling + pool->getSlotCount() >= kCapacity)
            continue;
        if (m_billboardMode)
            fillBillboards(*pool, buffer);
        else
            fillParticles(*pool, buffer);
    }

    m_vertexCounts[size_t(buffer)] = m_filling;
    if (!m_billboardMode && m_filling > 0) {
        // Entry i becomes the number of the vertex with the i-th smallest key: keys 5, 2, 9 give
        // 1, 0, 2. Billboards skip this because their index array is already filled by
        // fillBillboards.
        const uint32_t* ranks = m_sorter.sort(m_keys.data(), m_filling).getRanks();
        uint16_t* indices = m_indices[size_t(buffer)].data();
        for (int32_t i = 0; i < m_filling; ++i)
            indices[i] = uint16_t(ranks[i] & 0xFFFFu);
    }
    // Set only once the vertices, counts and indices are complete. The draw index is untouched
    // until publish, and the next fill moves on to another buffer, with 3 wrapping to 0.
    m_publishedIndex = buffer;
    m_writeIndex = (buffer + 1) % kRingSize;
}

// Writes one vertex for each particle that passes the tests and one batch for the whole pool. The
// vertices of a pool are contiguous, so a first number and a count describe them.
void WinDX11ParticleRenderer::fillParticles(engine::ParticlePool& pool, int32_t buffer)
{
    if ((pool.m_flags & engine::ParticlePool::kFlagNotDrawn) != 0)
        return;
    // Rotation wins when a pool carries both flags.
    const uint8_t mode = (pool.m_flags & engine::ParticlePool::kFlagRotating) != 0 ? ModeRotate
        : (pool.m_flags & engine::ParticlePool::kFlagStretched) != 0             ? ModeStretch
                                                                                  : ModePoint;
    const int32_t first = m_filling;
    for (int32_t slot = 0; slot < pool.getSlotCount(); ++slot) {
        const engine::Particle* particle = pool.getSlot(slot);
        // Written as negated "greater than" tests so that a NaN size or alpha is rejected too.
        if (particle == nullptr || particle->m_active == 0 || !(particle->m_size > kMinSize) ||
            !(particle->m_colour[3] > kMinParticleAlpha))
            continue;
        if (!(keyOf(particle->m_position) > 0.0f))
            continue;
        const Vector3<float> stretch = particle->m_velocity * particle->m_channels[engine::Particle::kChannelStretch];
        // A stretched particle reaches from position - stretch to position + stretch, and it is
        // dropped if either end has a negative key.
        if (mode == ModeStretch &&
            (keyOf(particle->m_position + stretch) < 0.0f || keyOf(particle->m_position - stretch) < 0.0f))
            continue;
        // Claimed only after all the tests have passed, since a slot cannot be given back once
        // nextVertex has advanced the count.
        uint32_t* vertex = nextVertex(buffer, particle->m_position);
        vertex[3] = floatWord(particle->m_size);
        if (mode == ModeRotate) {
            vertex[4] = floatWord(particle->m_channels[engine::Particle::kChannelRotation]);
        } else if (mode == ModeStretch) {
            vertex[4] = floatWord(stretch.x);
            vertex[5] = floatWord(stretch.y);
            vertex[6] = floatWord(stretch.z);
        }
        vertex[7] = floatWord(particle->m_frame);
        vertex[8] = packColour(particle->m_colour);
    }
    if (m_filling > first)
        appendBatch(pool, buffer, first, m_filling - first, mode, pool.m_lightingMultiplier > 0.1f ? 1u : 0u);
}

// The meaning of first depends on the mode: particles pass a vertex number, billboards a position
// in the index array. renderExport draws them accordingly.
void WinDX11ParticleRenderer::appendBatch(const engine::ParticlePool& pool, int32_t buffer, int32_t first, int32_t count,
                                          uint8_t mode, uint32_t flag)
{
    Batch batch;
    batch.m_centre[0] = pool.m_position.x;
    batch.m_centre[1] = pool.m_position.y;
    batch.m_centre[2] = pool.m_position.z;
    batch.m_radius = pool.m_radius;
    batch.m_first = uint16_t(first);
    batch.m_count = uint16_t(count);
    batch.m_shaderMode = mode;
    batch.m_flag = flag;
    m_batches[size_t(buffer)].push_back(batch);
}

// Writes a vertex for each live billboard, but an index only for the mesh and simple types.
// Batches count indices, so a billboard of another type, or from a pool that is not a
// BillboardPool, takes up a vertex and is not drawn.
void WinDX11ParticleRenderer::fillBillboards(engine::ParticlePool& pool, int32_t buffer)
{
    auto* billboards = dynamic_cast<engine::BillboardPool*>(&pool);
    const int32_t type = billboards != nullptr ? billboards->m_poolType : -1;
    int32_t& indexed = m_indexedCounts[size_t(buffer)];
    uint16_t* indices = m_indices[size_t(buffer)].data();
    const int32_t firstIndex = indexed;
    for (int32_t slot = 0; slot < pool.getSlotCount(); ++slot) {
        const auto* billboard = dynamic_cast<const engine::Billboard*>(pool.getSlot(slot));
        if (billboard == nullptr || billboard->m_active == 0 || !(billboard->m_size > kMinSize) ||
            !(billboard->m_colour[3] > kMinBillboardAlpha))
            continue;
        const int32_t number = m_filling;
        uint32_t* vertex = nextVertex(buffer, billboard->m_position);
        float factor = 1.0f;
        if (type == engine::BillboardPool::kTypeMesh) {
            vertex[5] = billboard->m_packedNormal;
            indices[indexed++] = uint16_t(number);
            // The size runs from 1 towards the far scale as the owner's fade rises: a far scale of
            // 1.5 at fade 0.5 gives 1.25. Without an owner the fade is 0 and the factor stays 1.
            const float fade = billboard->m_owner != nullptr ? billboard->m_owner->getLodFade() : 0.0f;
            factor = 1.0f + (billboard->m_farScale - 1.0f) * fade;
        } else if (type == engine::BillboardPool::kTypeSimple) {
            Vector3<float> facing = m_viewPoint - billboard->m_position;
            // Flattened so that the normal turns towards the viewer about the vertical axis only.
            // Directly above or below the viewer the vector is zero and packs as 127 in each
            // component.
            facing.y = 0.0f;
            vertex[5] = packDirection(normalised(facing));
            if (indexed < kCapacity)
                indices[indexed++] = uint16_t(number);
        }
        // Words 3 and 4 each carry two halves, the first value in the low 16 bits: the pivots,
        // then height and size.
        vertex[3] = uint32_t(packHalf(billboard->m_pivotX)) | uint32_t(packHalf(billboard->m_pivotY)) << 16;
        vertex[4] = uint32_t(packHalf(billboard->m_height * factor)) | uint32_t(packHalf(billboard->m_size * factor)) << 16;
        vertex[6] = billboard->m_packedColor;
        vertex[7] = billboard->m_packedMaterial;
        // The top byte takes the low eight bits of the whole frame number, so frame 257 is stored
        // as 1. The mask keeps the transmission's top byte from mixing with it.
        vertex[8] = (uint32_t(int32_t(billboard->m_frame)) & 0xFFu) << 24 | (billboard->m_packedTransmission & 0xFFFFFFu);
    }
    if (indexed > firstIndex)
        appendBatch(pool, buffer, firstIndex, indexed - firstIndex, type == engine::BillboardPool::kTypeMesh ? 1 : 0, 0);
}

void WinDX11ParticleRenderer::setupExport(Renderer* context, Shader* shader, const float* constants)
{
    if (shader == nullptr)
        return;
    context->bindShader(shader);
    if (ShaderRenderer* pass = shader->getRenderer())
        pass->setupPass(constants, 0);
}

// Fills the first five constants. The first two pairs are the quad's two axes in view space, and
// the fifth is 1 only for simple billboards outside the shadow pass.
void WinDX11ParticleRenderer::billboardConstants(const Batch& batch, engine::Camera* shadowCamera, bool shadowPass,
                                                 float* out) const
{
    if (!shadowPass || shadowCamera == nullptr) {
        // Outside the shadow pass the axes are simply (0, 1) and (1, 0).
        out[0] = 0.0f;
        out[1] = 1.0f;
        out[2] = 1.0f;
        out[3] = 0.0f;
        out[4] = batch.m_shaderMode == 0 ? 1.0f : 0.0f;
        return;
    }
    // The shadow quads face the shadow camera: world Z and X made perpendicular to its view
    // direction, in its view space.
    const Vector3<float> view = shadowCamera->getTarget() - shadowCamera->getTransformedPosition();
    const Matrix<float>& matrix = shadowCamera->getView();
    const Vector3<float> a = matrix.transformVector3x3(perpendicular(Vector3<float>(0.0f, 0.0f, 1.0f), view));
    const Vector3<float> b = matrix.transformVector3x3(perpendicular(Vector3<float>(1.0f, 0.0f, 0.0f), view));
    out[0] = a.x;
    out[1] = a.y;
    out[2] = b.x;
    out[3] = b.y;
    out[4] = 0.0f;
}

// Uploads the published buffer and exports it batch by batch. The camera and the shadow flag
// affect only billboards. Before the first publish after a fill the draw index is -1 and nothing
// happens.
void WinDX11ParticleRenderer::renderExport(Renderer* context, engine::Camera* shadowCamera, bool shadowPass)
{
    if (m_drawIndex < 0 || context == nullptr)
        return;
    const int32_t buffer = m_drawIndex;
    std::vector<Batch>& batches = m_batches[size_t(buffer)];
    const int32_t vertexCount = m_vertexCounts[size_t(buffer)];
    if (vertexCount == 0) {
        batches.clear();
        return;
    }
    const int32_t indexed = m_indexedCounts[size_t(buffer)];
    // The count is above zero only in billboard mode; particle indices are uploaded later by
    // renderExpanded, because they address the exported points.
    if (indexed > 0 && m_indexBuffer != nullptr) {
        if (uint16_t* out = m_indexBuffer->lock(IndexBuffer::LockWrite))
            std::memcpy(out, m_indices[size_t(buffer)].data(), size_t(indexed) * sizeof(uint16_t));
        m_indexBuffer->unlock();
    }
    if (m_exportBuffer != nullptr) {
        if (void* out = m_exportBuffer->map(0)) {
            // The copy is limited to what the vertex buffer holds, with kCapacity as the limit
            // when it reports no count.
            const uint32_t room = m_exportBuffer->getCount() > 0 ? m_exportBuffer->getCount() : uint32_t(kCapacity);
            const size_t count = std::min<size_t>(size_t(vertexCount), room);
            std::memcpy(out, m_vertices[size_t(buffer)].data(), count * kVertexBytes);
            m_exportBuffer->unmap();
        }
    }
    context->beginStreamOutput(m_streamOutput);
    uint32_t exported = 0;
    // Particle batches follow each other without gaps from vertex 0. Exported point n therefore
    // matches vertex n, as the sorted indices require, provided the export shaders emit one point
    // per input in order.
    for (const Batch& batch : batches) {
        // Zeroed afresh for each batch, so values from the previous one do not carry over.
        float constants[kConstantFloats] = {};
        if (m_billboardMode) {
            billboardConstants(batch, shadowCamera, shadowPass, constants);
            setupExport(context, m_exportShaders[0].get(), constants);
            context->drawIndexed(m_indexBuffer, m_exportBuffer, batch.m_count, PrimitivePointList, batch.m_first);
        } else {
            constants[5] = batch.m_flag != 0 ? 1.0f : 0.0f;
            setupExport(context, m_exportShaders[batch.m_shaderMode].get(), constants);
            context->draw(m_exportBuffer, PrimitivePointList, batch.m_first, batch.m_count);
        }
        exported += batch.m_count;
    }
    context->endStreamOutput();
    // Counts input points, so it too relies on one output point per input. renderExpanded takes
    // its billboard draw count from here.
    if (m_streamOutput != nullptr)
        m_streamOutput->setUsedCount(exported);
}

// Draws what the last renderExport left in the stream output, so that call must come first and
// with the same draw index. In particle mode no shadow shader is loaded, and a shadow pass returns
// without drawing.
void WinDX11ParticleRenderer::renderExpanded(Renderer* context, bool shadowPass)
{
    if (m_drawIndex < 0 || context == nullptr)
        return;
    const int32_t buffer = m_drawIndex;
    const int32_t vertexCount = m_vertexCounts[size_t(buffer)];
    Shader* shader = m_expansionShaders[shadowPass ? 1 : 0].get();
    if (vertexCount == 0 || shader == nullptr)
        return;
    context->bindShader(shader);
    if (ShaderRenderer* pass = shader->getRenderer()) {
        const ExpansionRecord record{m_table.get()};
        pass->setupPass(&record, 0);
    }
    if (m_billboardMode) {
        // Uses the exported count, not the vertex count, because billboards without an index were
        // not exported.
        const int32_t count = m_streamOutput != nullptr ? int32_t(m_streamOutput->getUsedCount()) : 0;
        context->draw(m_streamOutput, PrimitivePointList, 0, count);
        return;
    }
    // Drawn in ascending key order through the sorted indices.
    if (m_indexBuffer != nullptr) {
        if (uint16_t* out = m_indexBuffer->lock(IndexBuffer::LockWrite))
            std::memcpy(out, m_indices[size_t(buffer)].data(), size_t(vertexCount) * sizeof(uint16_t));
        m_indexBuffer->unlock();
    }
    context->drawIndexed(m_indexBuffer, m_streamOutput, uint32_t(vertexCount), PrimitivePointList, 0);
}

// Copies up to 256 entries of four floats each into the lookup texture handed to the expansion
// shader. A count of 300 is cut to 256, or 4096 bytes, and a negative one becomes 0. The caller
// must supply 16 bytes for each entry counted.
void WinDX11ParticleRenderer::uploadTable(const void* entries, int32_t count)
{
    count = std::clamp(count, 0, int32_t(kTableEntries));
    // Stored before the checks, so the count changes even when no texels are written.
    m_tableCount = count;
    if (m_table == nullptr || m_table->getData() == nullptr || entries == nullptr)
        return;
    uint32_t pitch = 0;
    uint8_t* texels = m_table->getData()->lockLevel(0, &pitch, 0);
    if (texels == nullptr)
        return;
    std::memcpy(texels, entries, size_t(count) * 16);
    m_table->getData()->unlockLevel(0);
    m_table->getData()->updateRegion(nullptr);
}

ParticleRenderer* createParticleRenderer()
{
    return new WinDX11ParticleRenderer(false);
}

ParticleRenderer* createBillboardRenderer()
{
    return new WinDX11ParticleRenderer(true);
}

} // namespace kz::graphics
