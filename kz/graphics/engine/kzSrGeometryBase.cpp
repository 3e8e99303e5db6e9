/*
 * Supplies the constant buffers that geometry passes have in common and the routines that fill
 * them. Each pass owns its layout 2 and 3 buffers, while two process-wide buffers are made by the
 * first constructor that can make them and are then reached through atomics. setupPass writes the
 * shared pass extension, and objectConstants finds or makes a buffer for a mesh part and key
 * object. New buffers get their colour from writeObjectColour and their material values from
 * writeMaterialParameters, which gathers the inputs for copyMaterialParameters.
 */
#include "kz/graphics/engine/kzSrGeometryBase.h"

#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzMeshObjectDecalContainer.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzSceneRenderer.h"
#include "kz/graphics/engine/kzSrGeometryWrites.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace kz::graphics {

namespace {

// Made once, under the lock, by the first geometry pass that finds them missing; never released.
std::mutex s_sharedLock;
// Doubles as the ready flag for both shared buffers: createSharedBuffers tests only this pointer,
// so it must be published last.
std::atomic<ShaderConstantBuffer*> s_objectConstants{nullptr};
std::atomic<ShaderConstantBuffer*> s_passExtension{nullptr};
// Releasing the buffers does not reset this, so a release followed by a new creation leaves it at
// 2.
std::atomic<int32_t> s_sharedCreations{0};

// Null when the shader has too few layouts: layout 2 needs at least three ranges. The cast to
// size_t makes a negative layout fail the same test. The caller owns the result.
ShaderConstantBuffer* layoutBuffer(Shader* shader, int32_t layout)
{
    if (shader == nullptr || size_t(layout) >= shader->getConstantBufferRanges().size())
        return nullptr;
    return ShaderConstantBuffer::create(shader, layout, 0);
}

} // namespace

SrGeometryBase::SrGeometryBase(Shader* shader) : ShaderRenderer(shader)
{
    createSharedBuffers();
    m_layout2 = layoutBuffer(shader, 2);
    if (shader != nullptr && shader->getConstantBufferRanges().size() >= 4)
        m_layout3 = layoutBuffer(shader, 3);
}

// Deletes only the pass's own buffers; the shared ones are still in use by other passes and go
// through releaseSharedBuffers.
SrGeometryBase::~SrGeometryBase()
{
    delete m_layout2;
    delete m_layout3;
}

void SrGeometryBase::createSharedBuffers()
{
    // Fast path without the lock. The acquire pairs with the release store below, so a thread that
    // sees this pointer also sees the pass extension stored before it.
    if (s_objectConstants.load(std::memory_order_acquire) != nullptr)
        return;
    std::lock_guard<std::mutex> hold(s_sharedLock);
    // Another thread may have made the buffers while this one waited. Relaxed order is enough
    // here, since the lock already orders the two threads.
    if (s_objectConstants.load(std::memory_order_relaxed) != nullptr)
        return;
    // With no cache registered both pointers stay null, and the constructor of the next pass tries
    // again.
    auto* cache = getService<RenderStateCache>();
    if (cache == nullptr)
        return;
    ShaderConstantBuffer* objectConstants = cache->createConstantBuffer(kObjectConstantsSlot, kSharedRegisters,
                                                                        kSharedRegisters);
    ShaderConstantBuffer* passExtension = cache->createConstantBuffer(kPassExtensionSlot, kSharedRegisters,
                                                                      kSharedRegisters);
    // Both buffers are published or neither is. Deleting the null one is harmless, and a later
    // pass can retry from a clean start.
    if (objectConstants == nullptr || passExtension == nullptr) {
        delete objectConstants;
        delete passExtension;
        return;
    }
    s_passExtension.store(passExtension, std::memory_order_release);
    s_objectConstants.store(objectConstants, std::memory_order_release);
    s_sharedCreations.fetch_add(1);
}

ShaderConstantBuffer* SrGeometryBase::getSharedObjectConstants()
{
    return s_objectConstants.load(std::memory_order_acquire);
}

ShaderConstantBuffer* SrGeometryBase::getSharedPassExtension()
{
    return s_passExtension.load(std::memory_order_acquire);
}

void SrGeometryBase::releaseSharedBuffers()
{
    // Holding the lock keeps a release from running in the middle of a creation. The exchange
    // leaves null behind, so a second call deletes nothing and the next constructor makes a new
    // pair.
    std::lock_guard<std::mutex> hold(s_sharedLock);
    delete s_objectConstants.exchange(nullptr);
    delete s_passExtension.exchange(nullptr);
}

int32_t SrGeometryBase::getSharedCreationCount()
{
    return s_sharedCreations.load();
}

void SrGeometryBase::setupPass(const void* record, uint8_t)
{
    const auto* pass = static_cast<const GeometryPassRecord*>(record);
    ShaderConstantBuffer* extension = getSharedPassExtension();
    // The pass's own layout 3 buffer is only a sign that the shader has a fourth layout; the data
    // goes into the shared buffer.
    if (m_layout3 == nullptr || extension == nullptr || pass == nullptr || pass->m_renderer == nullptr)
        return;
    const engine::ScenePassState& state = pass->m_renderer->getPassState();
    if (auto* stage = static_cast<float*>(extension->mapVertex())) {
        // Two matrices of four registers each, at 0 and at 4, exactly fill the eight of
        // kSharedRegisters.
        writeMatrixRegisters(stage, extension->getVertexRegisters(), 0, firstBone(state));
        writeMatrixRegisters(stage, extension->getVertexRegisters(), 4, state.m_inverseView);
        extension->unmapVertex();
    }
    // The vertex and pixel parts are mapped separately, so a failure of one does not stop the
    // other from being written.
    if (auto* stage = static_cast<float*>(extension->mapPixel())) {
        if (extension->getPixelRegisters() >= 1)
            stage[0] = pass->m_value;
        extension->unmapPixel();
    }
    bindGeometryBuffer(extension);
}

ShaderConstantBuffer* SrGeometryBase::objectConstants(Material* material, GraphicsObject* object,
                                                      GraphicsObject* keyObject, PolygonMesh* meshPart,
                                                      uint32_t index, bool pageRequest)
{
    auto* manager = getService<engine::ObjectConstantManager>();
    if (manager == nullptr)
        return nullptr;
    // For a part at 0x1000, marked or not, the ordinary key is 0x1000 and the page-request key is
    // (0x1000 | 1) + 1 = 0x1002, which clearing bit 0 leaves as it is. The shifted key is not the
    // address of a PolygonMesh, so the colour code below rebuilds the real pointer from these
    // bits.
    const uintptr_t bits = reinterpret_cast<uintptr_t>(meshPart);
    // The manager clears bit 0 of the part it keys on; the page-request variants key on the
    // address past it so that their buffers never meet the others of the same part.
    const void* part = reinterpret_cast<const void*>(pageRequest ? (bits | 1u) + 1u : bits & ~uintptr_t{1});
    // A buffer that is found is returned as it stands. Colour and parameters are written here only
    // at creation, so a later change to the object or material is not picked up by this method.
    ShaderConstantBuffer* buffer = manager->findConstantBuffer(part, keyObject);
    if (buffer != nullptr)
        return buffer;
    buffer = manager->createShaderConstantBuffer(part, keyObject, m_shader, 1, false);
    if (buffer == nullptr)
        return nullptr;
    if (auto* vertex = static_cast<float*>(buffer->mapVertex())) {
        // The part itself, without the mark a caller may keep in bit 0.
        if (buffer->getVertexRegisters() >= 1)
            writeObjectColour(vertex, object, index, reinterpret_cast<PolygonMesh*>(bits & ~uintptr_t{1}));
        buffer->unmapVertex();
    }
    if (pageRequest)
        return buffer;
    // The parameters may outnumber the pixel part: they go through a scratch copy of its size.
    const uint32_t room = buffer->getPixelRegisters() * 4;
    if (room > 0 && material != nullptr && material->getParameters() != nullptr) {
        const int32_t needed = material->getParameters()->getValueCount();
        // The scratch array starts at zero, so when 6 floats are copied for a pixel part of 4
        // registers, the other 10 of its 16 floats are zero.
        float* scratch = new float[size_t(needed > int32_t(room) ? needed : int32_t(room))]();
        writeMaterialParameters(meshPart, scratch, material, object);
        buffer->writePixel(scratch);
        delete[] scratch;
    }
    return buffer;
}

float* writeObjectColour(float* destination, const ObjectColourSources& sources, uint32_t index)
{
    const ObjectColourTable* table = sources.m_table;
    const bool fromTable = table != nullptr && table->usesColourTable();
    // A table in use wins over a decal colour, and the part's colour counts only when neither
    // applies. A table that is present but not in use can still supply the entry that is added to
    // a decal colour.
    if (!fromTable && sources.m_decalColour == nullptr) {
        for (int i = 0; i < 4; ++i)
            destination[i] = sources.m_partColour != nullptr ? sources.m_partColour[i] : 0.0f;
        return destination + 4;
    }
    // Comparing as 64-bit signed values keeps a huge index such as 0xFFFFFFFF above the count; as
    // a 32-bit signed number it would be -1 and pass.
    const bool hasEntry = table != nullptr && int64_t(index) < int64_t(table->getColourCount());
    const float* entry = hasEntry ? table->getColour(int32_t(index)) : nullptr;
    // If the table is not in use, the decal colour cannot be null here, because that case returned
    // above.
    const float* added = fromTable ? table->getBaseColour() : sources.m_decalColour;
    // The sum is not clamped. An entry of 0.25 with an added 0.5 gives 0.75; index 3 in a table of
    // 3 colours has no entry and gives 0.5.
    for (int i = 0; i < 4; ++i)
        destination[i] = (entry != nullptr ? entry[i] : 0.0f) + added[i];
    return destination + 4;
}

// Collects whatever sources exist and leaves the choice to the overload above. The decal colour is
// the placement of decal container 0, and the part colour is the part's atlas rectangle, so a
// change to either shows up in this register.
float* writeObjectColour(float* destination, GraphicsObject* object, uint32_t index, PolygonMesh* meshPart)
{
    ObjectColourSources sources;
    if (auto* mesh = dynamic_cast<engine::MeshObject*>(object))
        sources.m_table = mesh->getMesh();
    if (object != nullptr) {
        if (engine::MeshObjectDecalContainer* decal = object->getDecalContainer(0))
            sources.m_decalColour = decal->getPlacement();
    }
    if (meshPart != nullptr)
        sources.m_partColour = meshPart->getAtlasRect();
    return writeObjectColour(destination, sources, index);
}

int32_t materialParameterFloats(const Material* material)
{
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    int32_t floats = 0;
    // A negative count adds nothing, which matches the copy loop below, where such a parameter
    // runs zero times.
    for (int32_t p = 0; parameters != nullptr && p < parameters->getParameterCount(); ++p)
        floats += std::max<int32_t>(0, parameters->getParameter(p).m_count);
    return floats;
}

// Packs the values as it copies: with one parameter of 3 floats at offset 0 and another of 4 at
// offset 4, it writes 7 floats and the second starts at destination 3. The destination needs room
// for materialParameterFloats(material) floats, since nothing here checks it.
float* copyMaterialParameters(float* destination, Material* material, const float* multipliers,
                              int32_t multiplierCount)
{
    const ShaderData* parameters = material != nullptr ? material->getParameters() : nullptr;
    if (parameters == nullptr)
        return destination;
    const float* values = parameters->getValues();
    const int32_t valueCount = parameters->getValueCount();
    for (int32_t p = 0; p < parameters->getParameterCount(); ++p) {
        const ShaderParameter& parameter = parameters->getParameter(p);
        for (int32_t i = 0; i < parameter.m_count; ++i) {
            // The position in the source array, not in the packed output, selects both the value
            // and its multiplier. A position past the values gives 0.
            const int32_t at = parameter.m_offset + i;
            float value = at < valueCount ? values[at] : 0.0f;
            if (multipliers != nullptr && at < multiplierCount)
                value *= multipliers[at];
            *destination++ = value;
        }
    }
    return destination;
}

float* writeMaterialParameters(PolygonMesh* /*meshPart*/, float* destination, Material* material,
                               GraphicsObject* object)
{
    const ShaderData* own = nullptr;
    // Multipliers apply only when the object has the flag, is a MeshObject and returns own values;
    // failing any of these, the material's values are copied unchanged.
    if (object != nullptr && (object->getFlags() & OBJECT_FLAG_OWN_PARAMETERS) != 0) {
        if (auto* mesh = dynamic_cast<engine::MeshObject*>(object))
            own = mesh->getOwnParameters();
    }
    if (own == nullptr)
        return copyMaterialParameters(destination, material, nullptr, 0);
    return copyMaterialParameters(destination, material, own->getValues(), own->getValueCount());
}

} // namespace kz::graphics
