/*
 * Builds a PolygonMeshContainer from a binary object stream made of tagged chunks, for rendering,
 * for collision or for both. loadObject walks the chunks and readChunk sends each to its reader.
 * Layer chunks split by version and purpose: versions 4 and 5 hold vertices already packed in the
 * material shader's layout, versions 2 and 3 hold plain float records that are packed once the
 * layer is read. Readers share the container, the current scale and the list of streamed meshes
 * that later layer references index, so chunk order matters. Counts and sizes are checked against
 * the bytes remaining before storage is made for them.
 */
#include "kz/graphics/engine/kzObjectLoader.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzStream.h"
#include "kz/graphics/engine/kzMorphMap.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzCollisionMesh.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/graphics/kzVertexStreamSet.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace kz::graphics::engine {

namespace {

// Far end given to meshes of a layer whose far value is 0.
constexpr float kUnboundedFar = 655350.0f;
// Range of every legacy mesh.
constexpr float kLegacyFar = 655360.0f;
// Smallest stored sizes, for checking counts against what remains.
constexpr int64_t kHashKeyBytes = 6;
// Three 16-bit indices.
constexpr int64_t kTriangleBytes = 6;
// Eight floats (position, normal, texture coordinates), two skipped bytes and the weight count: 35
// bytes. The weights follow on top, so this is a lower bound per vertex.
constexpr int64_t kLegacyVertexBytes = 8 * 4 + 2 + 1;
// Three 16-bit indices and 12 bytes the reader skips: 18 in all.
constexpr int64_t kLegacyTriangleBytes = 3 * 2 + 12;
// A 32-bit bone id and a float weight.
constexpr int64_t kWeightBytes = 8;
constexpr int64_t kSkippedRecordBytes = 28;
// A 16-bit vertex index and a three-float offset: 14 bytes.
constexpr int64_t kMorphEntryBytes = 2 + 3 * 4;
constexpr int32_t kWeightSlots = 4;
// The keep-geometry bit of the current context's flags.
constexpr uint32_t kKeepGeometryFlag = 1;

// These hashes name both the streams of a VertexStreamSet and the elements of a shader's vertex
// format, so one constant finds the same data on either side.
const uint32_t kPosition = hashString("POSITION");
const uint32_t kNormal = hashString("NORMAL");
const uint32_t kTexCoords = hashString("TEXCOORDS");
const uint32_t kIndex = hashString("INDEX");
const uint32_t kWeights = hashString("WEIGHTS");

// Whether `bytes` more can be read; unlike ByteReader::need, a refusal leaves the reader usable,
// so that the chunk alone fails.
bool fits(ByteReader& in, int64_t bytes)
{
    // The comparison is made in 64 bits, so callers must widen a product before passing it; a
    // negative size is refused rather than taken as nothing to read.
    return in.ok() && bytes >= 0 && bytes <= in.remaining();
}

// Where an element of the shader's vertex format lies in a stored vertex.
struct ElementPlace {
    int32_t m_offset = 0;
    int32_t m_type = VertexElementUnknown;
};

// Adds up the sizes of the elements that come before the wanted one. With a type 2 element (12
// bytes) and then a type 17 element whose m_hardware is set (6 bytes), the third lies at offset
// 18. When the name is not found, place keeps its previous value.
bool findElement(const Shader& shader, uint32_t nameHash, ElementPlace& place)
{
    int32_t offset = 0;
    for (const VertexElement& element : shader.getVertexFormat()) {
        if (element.m_name.getHash() == nameHash) {
            place.m_offset = offset;
            place.m_type = element.m_type;
            return true;
        }
        offset += ObjectLoader::getVertexElementSize(element.m_type, element.m_hardware != 0);
    }
    return false;
}

// count components of every vertex from stored vertex data: floats when asFloats, else halves.
// False when a vertex would reach past the data.
bool gatherComponents(const std::vector<uint8_t>& data, int32_t vertexCount, int32_t stride, const ElementPlace& place,
                      bool asFloats, int32_t count, float* out)
{
    // Only the last vertex needs checking, and only up to the end of its wanted components. Ten
    // vertices of stride 20 with three halves at offset 12 need 9 * 20 + 12 + 6 = 198 bytes, not
    // the full 200.
    const int64_t size = asFloats ? 4 * count : 2 * count;
    if (vertexCount > 0 && (int64_t{vertexCount} - 1) * stride + place.m_offset + size > static_cast<int64_t>(data.size()))
        return false;
    for (int32_t v = 0; v < vertexCount; ++v) {
        ByteReader in(data.data() + static_cast<size_t>(v) * stride + place.m_offset, static_cast<int>(size));
        for (int32_t k = 0; k < count; ++k)
            out[v * count + k] = asFloats ? in.f32() : halfToFloat(in.u16());
    }
    return true;
}

// Looks for the word anywhere in the shader's name and in any letter case; a missing shader or one
// without a stored name counts as no.
bool containsFoliage(const Shader* shader)
{
    if (shader == nullptr || !shader->getName().hasName())
        return false;
    std::string name(shader->getName().getName().getData());
    // Folds ASCII letters by hand, so the outcome does not depend on the process locale.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return name.find("foliage") != std::string::npos;
}

thread::Mutex* objectErrorLock()
{
    // Created on first use, which the language makes happen once even when several threads arrive
    // together, and kept for the life of the process.
    static thread::Mutex* const lock = thread::Mutex::create(thread::Mutex::TypeRecursive);
    return lock;
}

Vector3<float> readVector(ByteReader& in)
{
    // The values go through an array because the order in which constructor arguments are
    // evaluated is unspecified; three reads written as arguments could swap the components.
    // Callers check the reader afterwards.
    float v[3] = {0.0f, 0.0f, 0.0f};
    in.readF32s(v, 3);
    return Vector3<float>(v[0], v[1], v[2]);
}

} // namespace

// The loader's references to what one entry is built with, given back however the entry ends.
struct ObjectLoader::Held {
    Ref<Material> m_material;
    Ref<Shader> m_shader;
};

// The meshes one legacy chunk built, held by the loader until the chunk is finished.
struct ObjectLoader::LegacyChunk {
    // Chosen once per layer; it decides which of the two lists below the entries fill.
    bool m_asCollision = false;
    // Meshes wait here because their vertex buffers are filled only in finishLegacyLayer, after
    // the last entry and the morphs have been read.
    std::vector<Ref<PolygonMesh>> m_meshes;
    std::vector<Ref<physics::CollisionMesh>> m_collisionMeshes;
};

// An empty name means there is no file to go back to: streamed meshes are then filled from memory
// instead of remembering file ranges.
ObjectLoader::ObjectLoader(const String& fileName) : m_fileName(fileName) {}

ObjectLoader::~ObjectLoader() = default;

// Bytes an element takes in a stored vertex. findElement sums these, so a wrong size for one type
// shifts the elements after it in the formats that use it.
int32_t ObjectLoader::getVertexElementSize(int32_t type, bool packed)
{
    switch (type) {
    case 1:
    case 8:
    case 11:
    case 13:
    case 18:
        return 8;
    // Takes no room, so it leaves the offsets of later elements unchanged.
    case 2:
        return 12;
    case 3:
        return 16;
    case 7:
        return 0;
    case 17:
        // The one type whose size depends on the packed flag, which findElement derives from the
        // element's m_hardware.
        return packed ? 6 : 8;
    case 19:
        return 6;
    default:
        // The remaining types from 0 to 18 take four bytes; negative types and those above 19
        // count as empty.
        return type >= 0 && type < 19 ? 4 : 0;
    }
}

// The position in the table is the layer index, so the order of the names matters: "shadow" gives
// 1. A name not in the table goes to the misc layer instead of failing the chunk.
int32_t ObjectLoader::getLayerIndex(const String& name)
{
    static const char* const kNames[PolygonMeshContainer::kLayerCount] = {"visible", "shadow", "misc", "vt", "post"};
    for (int32_t layer = 0; layer < PolygonMeshContainer::kLayerCount; ++layer) {
        if (name.equals(kNames[layer]))
            return layer;
    }
    return PolygonMeshContainer::LayerMisc;
}

// Null means only that the three-byte signature is missing. Once past it the caller gets a
// container even if chunks failed, holding whatever was read. Both flags are set, so the marker
// alone decides which layers become collision.
PolygonMeshContainer* ObjectLoader::readObjectFile(InputStream& in, const String& fileName, const String& marker)
{
    char magic[3] = {0, 0, 0};
    if (in.read(magic, 3) != 3 || std::memcmp(magic, "OBJ", 3) != 0)
        return nullptr;
    ObjectLoader loader(fileName);
    loader.setCollisionMarker(marker);
    return loader.loadObject(in, FlagRender | FlagCollision);
}

// Runs until a zero byte or the end of the stream. Chunks carry an id but no length, so each
// reader has to consume exactly its own payload for the next id to be found.
PolygonMeshContainer* ObjectLoader::loadObject(InputStream& stream, uint32_t flags)
{
    m_flags = flags;
    m_container = new PolygonMeshContainer();
    // May be null; the lookups below then return null, and the meshes are built without materials.
    m_materials = getService<MaterialManager>();
    const CurrentContext* context = getService<CurrentContext>();
    m_keepGeometry = context != nullptr && (context->m_flags & kKeepGeometryFlag) != 0;
    {
        ByteReader in(stream, ByteOrder::Little);
        for (;;) {
            // Each chunk is preceded by a non-zero byte. A stream that stops here ends the loop
            // just as the zero byte does.
            const uint8_t more = in.u8();
            if (!in.ok() || more == 0)
                break;
            // Five id bytes and a terminator, so that the id can be printed in the message below.
            char id[6] = {0, 0, 0, 0, 0, 0};
            in.bytes(id, 5);
            if (!in.ok())
                break;
            if (!readChunk(in, id))
                KZ_LOG_ERROR("ObjectLoader: Failed to read chunk '%s'\n", id);
        }
    }
    // Both steps need the finished set of layers, so they come after the last chunk rather than
    // after each one.
    m_container->updateBounds();
    m_container->buildDrawList();
    PolygonMeshContainer* container = m_container;
    // The loader gives up its pointer; from here the container belongs to the caller.
    m_container = nullptr;
    return container;
}

// Compares the five id bytes with two tables: count chunks hold a single integer stored straight
// into a member, the others go to a reader method. A new chunk kind needs a row here and a reader
// that consumes its whole payload.
bool ObjectLoader::readChunk(ByteReader& in, const char* id)
{
    using Reader = bool (ObjectLoader::*)(ByteReader&);
    struct Chunk {
        const char* m_id;
        Reader m_reader;
    };
    static const Chunk kChunks[] = {
        {"CLP01", &ObjectLoader::readClip},         {"VER01", &ObjectLoader::readVersion},
        {"LR002", &ObjectLoader::readLayerV2},      {"LR003", &ObjectLoader::readLayerV3},
        {"LR004", &ObjectLoader::readLayerV4},      {"LR005", &ObjectLoader::readLayerV5},
        {"BLR01", &ObjectLoader::readBillboardLayer}, {"LRR01", &ObjectLoader::readLayerReference},
    };
    struct Count {
        const char* m_id;
        int32_t ObjectLoader::*m_field;
    };
    static const Count kCounts[] = {
        {"CLPS1", &ObjectLoader::m_clipCount},
        {"MATS1", &ObjectLoader::m_materialCount},
        {"LRS01", &ObjectLoader::m_layerCount},
    };
    for (const Count& count : kCounts) {
        if (std::memcmp(id, count.m_id, 5) == 0) {
            // Read into a local first, so that a truncated chunk leaves the member as it was.
            const int32_t value = in.i32();
            if (in.ok())
                this->*count.m_field = value;
            return in.ok();
        }
    }
    for (const Chunk& chunk : kChunks) {
        if (std::memcmp(id, chunk.m_id, 5) == 0)
            return (this->*chunk.m_reader)(in);
    }
    // Material chunks, the first layer version and unknown ids have no reader.
    return false;
}

// A string is a 32-bit length and that many bytes, without a terminator. A length that is
// negative, above kMaxStringLength or beyond the remaining data is refused before any text is
// read.
bool ObjectLoader::readString(ByteReader& in, String& text)
{
    const int32_t length = in.i32();
    if (!in.ok() || length < 0 || length > kMaxStringLength || !fits(in, length))
        return false;
    // One byte more than the longest accepted string, which leaves room for the terminator.
    char bytes[kMaxStringLength + 1];
    in.bytes(bytes, length);
    bytes[length] = '\0';
    text = String(bytes);
    return in.ok();
}

// minBytes is the least one element can occupy, so a corrupt count is caught before it sizes
// anything: 1000 entries of at least 6 bytes need 6000 bytes left. The product is 64-bit and
// cannot overflow for a 32-bit count.
bool ObjectLoader::readCount(ByteReader& in, int32_t& count, int64_t minBytes)
{
    count = in.i32();
    return in.ok() && count >= 0 && fits(in, count * minBytes);
}

bool ObjectLoader::readClip(ByteReader& in)
{
    ClipRecord record;
    record.m_key = in.i32();
    record.m_value = in.i32();
    if (!readString(in, record.m_name))
        return false;
    in.readF32s(record.m_values, 4);
    // Keys and values alternate in the stream, so the two arrays have to be filled together.
    for (int i = 0; i < 4; ++i) {
        record.m_pairKeys[i] = in.i32();
        record.m_pairValues[i] = in.f32();
    }
    record.m_tail[0] = in.i32();
    record.m_tail[1] = in.i32();
    // Checked before the push, so m_records receives complete records only.
    if (!in.ok())
        return false;
    m_records.push_back(std::move(record));
    return true;
}

// Legacy meshes consult this value to know whether tagged blocks follow their records, so this
// chunk has to come before the layers it applies to. A version of zero or less is stored but
// reported as a failure.
bool ObjectLoader::readVersion(ByteReader& in)
{
    const int32_t version = in.i32();
    if (!in.ok())
        return false;
    m_version = version;
    return version > 0;
}

// Without the render flag each layer is read as collision. With both flags only layers whose name
// contains the marker are: with the marker "col", "wall_col" is collision and "visible" is not. An
// empty marker selects none.
bool ObjectLoader::readsAsCollision(const String& layerName) const
{
    if ((m_flags & FlagRender) == 0)
        return true;
    if ((m_flags & FlagCollision) == 0 || m_collisionMarker.isEmpty())
        return false;
    return layerName.find(m_collisionMarker) >= 0;
}

// The scale and the name open a layer in the four versions handled here. The scale is kept in a
// member because legacy positions and morph offsets are multiplied by it further down.
bool ObjectLoader::readLayer(ByteReader& in, int32_t version)
{
    m_scale = readVector(in);
    String layerName;
    if (!readString(in, layerName))
        return false;
    const bool asCollision = readsAsCollision(layerName);
    // Version 5 differs from 4 in the shader key stored after each material key; below, version 3
    // differs from 2 in naming materials by hash key.
    if (version >= 4)
        return asCollision ? readCollisionLayer(in, version == 5) : readRenderLayer(in, layerName, version == 5);
    return asCollision ? readLegacyCollisionLayer(in, version == 3)
                       : readLegacyRenderLayer(in, layerName, version == 3);
}

// Widens the container's box to include the given one: x from 0 to 5 joined with -1 to 3 gives -1
// to 5.
void ObjectLoader::growBox(const Vector3<float>& minimum, const Vector3<float>& maximum)
{
    const Vector3<float>& low = m_container->getMinimum();
    const Vector3<float>& high = m_container->getMaximum();
    // Both corners are worked out before setBounds, because low and high may refer to the very box
    // it replaces.
    const Vector3<float> newLow(std::min(low.x, minimum.x), std::min(low.y, minimum.y), std::min(low.z, minimum.z));
    const Vector3<float> newHigh(std::max(high.x, maximum.x), std::max(high.y, maximum.y),
                                 std::max(high.z, maximum.z));
    m_container->setBounds(newLow, newHigh);
}

// Null when there is no manager, when the key is zero or when the manager finds nothing. Callers
// adopt the result into a Ref, which takes over the reference and gives it back.
Material* ObjectLoader::lookUpMaterial(const HashKey& name) const
{
    return m_materials != nullptr && name.getHash() != 0 ? m_materials->getMaterial(name) : nullptr;
}

Shader* ObjectLoader::lookUpShader(const HashKey& name) const
{
    return m_materials != nullptr && name.hasName() ? m_materials->getShader(name) : nullptr;
}

// A fixed 48 bytes: the format word, 8 skipped, near and far, 4 skipped, then the two box corners.
// One check at the end covers the whole run of reads.
bool ObjectLoader::readLayerHead(ByteReader& in, LayerHead& head)
{
    head.m_formatWord = in.u32();
    in.skip(8);
    head.m_near = in.f32();
    head.m_far = in.f32();
    in.skip(4);
    head.m_minimum = readVector(in);
    head.m_maximum = readVector(in);
    return in.ok();
}

// Versions 4 and 5, render reading.

bool ObjectLoader::readRenderLayer(ByteReader& in, const String& layerName, bool withShaderKeys)
{
    LayerHead head;
    if (!readLayerHead(in, head))
        return false;
    // A stored far of 0 stands for no limit; left as it is, it would give the meshes an empty
    // range.
    if (head.m_far == 0.0f)
        head.m_far = kUnboundedFar;
    growBox(head.m_minimum, head.m_maximum);
    const int32_t layer = getLayerIndex(layerName);
    int32_t count = 0;
    if (!readCount(in, count, kHashKeyBytes))
        return false;
    // -1 tells readStreamedMesh to append a slot of its own, which is what happens when the layer
    // has a single entry.
    m_reservedSlot = -1;
    // Several entries get their slots in one resize, and m_reservedSlot becomes the next one to
    // fill. With 3 slots present and 4 entries, the layer grows to 7 and filling starts at 3; if
    // one entry has no mesh, the cursor stops at 6 and the layer is cut back to 6.
    if (count >= 2) {
        m_reservedSlot = m_container->getSlotCount(layer);
        m_container->resizeLayer(layer, m_reservedSlot + count);
    }
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i)
        ok = readRenderEntry(in, layer, withShaderKeys, head);
    // Reserved slots that no mesh filled (entries without one, or a failure) are cut off.
    if (m_reservedSlot != -1 && m_reservedSlot != m_container->getSlotCount(layer))
        m_container->resizeLayer(layer, m_reservedSlot);
    m_reservedSlot = -1;
    return ok;
}

// Reads what render and collision entries have in common, up to the bone count. True with hasMesh
// false means a valid entry without geometry, and the caller must then read nothing more of it.
bool ObjectLoader::readEntryHead(ByteReader& in, bool withShaderKeys, bool keepShader, Held& held, bool& hasMesh,
                                 uint8_t& boneCount)
{
    hasMesh = false;
    HashKey materialName;
    if (!materialName.load(in))
        return false;
    // A zero material key is the whole entry: neither a shader key nor a geometry byte follows.
    if (materialName.getHash() == 0)
        return true;
    // A material that cannot be found leaves the reference null, and reading goes on, since the
    // rest of the entry must still be consumed.
    held.m_material = Ref<Material>::adopt(lookUpMaterial(materialName));
    if (withShaderKeys) {
        HashKey shaderName;
        // The key is read even when the caller does not want the shader; otherwise the bytes after
        // it would be misread.
        if (!shaderName.load(in))
            return false;
        if (keepShader)
            held.m_shader = Ref<Shader>::adopt(lookUpShader(shaderName));
    }
    const uint8_t hasGeometry = in.u8();
    if (!in.ok())
        return false;
    if (hasGeometry == 0)
        return true;
    boneCount = in.u8();
    hasMesh = in.ok();
    return in.ok();
}

bool ObjectLoader::readRenderEntry(ByteReader& in, int32_t layer, bool withShaderKeys, const LayerHead& head)
{
    // Keeps the material and the shader referenced while readStreamedMesh works with plain
    // pointers to them.
    Held held;
    bool hasMesh = false;
    uint8_t boneCount = 0;
    if (!readEntryHead(in, withShaderKeys, true, held, hasMesh, boneCount))
        return false;
    return !hasMesh || readStreamedMesh(in, held.m_material.get(), held.m_shader.get(), layer, boneCount, head.m_near,
                                        head.m_far, head.m_formatWord);
}

// Reads one mesh whose vertices are already in the shader's layout. With a file name, the mesh
// gets only the ranges where its vertices and indices lie; without one, its buffers are filled
// here from the bytes read.
bool ObjectLoader::readStreamedMesh(ByteReader& in, Material* material, Shader* shader, int32_t layer,
                                    int32_t boneCount, float nearDistance, float farDistance, uint32_t formatWord)
{
    if (!fits(in, int64_t{boneCount} * 4))
        return false;
    std::vector<int32_t> bones(static_cast<size_t>(boneCount));
    for (int32_t& bone : bones)
        bone = in.i32();
    const int32_t vertexCount = in.u16();
    const uint32_t vertexBytes = in.u32();
    if (!fits(in, vertexBytes))
        return false;
    const bool fileBacked = !m_fileName.isEmpty();
    // Taken before the bytes are read or skipped, since it is the start of the range given to the
    // mesh below.
    const int32_t vertexOffset = in.position();
    std::vector<uint8_t> vertexData;
    // The vertex bytes are needed in memory in two cases: to fill the buffer when there is no
    // file, and for copyVertices when geometry is kept.
    if (!fileBacked || m_keepGeometry) {
        vertexData.resize(vertexBytes);
        in.bytes(vertexData.data(), static_cast<int>(vertexBytes));
    } else {
        in.skip(static_cast<int>(vertexBytes));
    }
    const int32_t triangleCount = in.i32();
    if (!in.ok() || triangleCount < 0 || !fits(in, triangleCount * kTriangleBytes))
        return false;
    const int32_t indexOffset = in.position();
    std::vector<uint16_t> indices;
    // The kept geometry holds no indices, so a file-backed mesh skips them even when
    // m_keepGeometry is set.
    if (fileBacked) {
        in.skip(static_cast<int>(triangleCount * kTriangleBytes));
    } else {
        indices.resize(static_cast<size_t>(triangleCount) * 3);
        for (uint16_t& index : indices)
            index = in.u16();
    }
    if (!in.ok())
        return false;

    // The layout comes from the material's shader; the entry's own shader serves only as an
    // override on the slot.
    Shader* materialShader = material != nullptr ? material->getShader() : nullptr;
    Ref<PolygonMeshCached> mesh;
    if (fileBacked) {
        mesh = makeRef<PolygonMeshCached>(m_materials);
        mesh->setPath(m_fileName);
        mesh->setCompressed(false);
        mesh->setVertexRange(static_cast<uint32_t>(vertexOffset), vertexBytes);
        mesh->setIndexRange(static_cast<uint32_t>(indexOffset), static_cast<uint32_t>(triangleCount * kTriangleBytes));
    } else {
        mesh = makeRef<PolygonMeshCached>(m_materials, false);
        if (mesh->getVertexBuffer() != nullptr && materialShader != nullptr)
            mesh->getVertexBuffer()->createFromMemory(materialShader, 0, vertexData.data(), vertexBytes);
        IndexBuffer* indexBuffer = mesh->getIndexBuffer();
        indexBuffer->setPrimitiveCount(triangleCount);
        if (uint16_t* target = indexBuffer->lock(IndexBuffer::LockWrite); target != nullptr && !indices.empty())
            std::memcpy(target, indices.data(), indices.size() * sizeof(uint16_t));
        indexBuffer->unlock();
    }
    mesh->setFormatWord(formatWord);
    mesh->setMaterial(material);
    // Foliage meshes keep a copy. The cache size is brought up to date after the flag is set, not
    // before.
    if (containsFoliage(materialShader)) {
        mesh->setKeepCopy(true);
        mesh->updateCacheSize();
    }
    for (size_t i = 0; i < bones.size(); ++i)
        mesh->setBone(static_cast<int32_t>(i), bones[i]);
    // m_keepGeometry also made the branch above load vertexData, so the copy has bytes to work
    // from even for a file-backed mesh.
    if (m_keepGeometry && materialShader != nullptr)
        mesh->setVertexStreamSet(copyVertices(*materialShader, vertexData, vertexCount));

    // A mesh without triangles or vertices takes no slot and is not added to m_meshes, so layer
    // references do not count it. It is released when mesh goes out of scope.
    if (triangleCount != 0 && vertexBytes != 0 && vertexCount != 0) {
        const PolygonMeshContainer::VtRecord noRecord = {0, 0, 0, 0};
        int32_t slot;
        if (m_reservedSlot == -1) {
            slot = m_container->addMesh(layer, mesh.get(), noRecord, nearDistance, farDistance, false);
        } else {
            // Moves the cursor on; readRenderLayer later compares it with the slot count to cut
            // off what stayed empty.
            slot = m_reservedSlot++;
            m_container->setMesh(layer, slot, mesh.get(), noRecord, nearDistance, farDistance);
        }
        // The order of this list is what readLayerReference indexes, across the layers read so
        // far.
        m_meshes.emplace_back(mesh);
        if (shader != nullptr)
            m_container->setShaderOverride(layer, slot, shader, false);
        if (fileBacked && m_materials != nullptr)
            m_materials->getMeshCache()->registerObject(mesh.get());
    }
    return true;
}

// Decodes positions and, where the format has them, texture coordinates into separate float
// streams. Null when the shader has no position element, its stride is 0 or the data is too short
// for the vertex count.
VertexStreamSet* ObjectLoader::copyVertices(const Shader& shader, const std::vector<uint8_t>& vertexData,
                                            int32_t vertexCount)
{
    ElementPlace position;
    const int32_t stride = shader.getStreamStride(0);
    if (!findElement(shader, kPosition, position) || stride == 0 ||
        static_cast<int64_t>(vertexData.size()) < int64_t{vertexCount} * stride)
        return nullptr;
    // Held by a unique_ptr so that the early returns free it; release at the end hands it to the
    // caller.
    auto set = std::make_unique<VertexStreamSet>(vertexCount);
    VertexStream* positions = set->getOrCreateStream(kPosition, 3);
    // A position that is not three floats is read as three halves. The texture coordinates below
    // follow the same rule with two components.
    if (!gatherComponents(vertexData, vertexCount, stride, position, position.m_type == VertexElementFloat3, 3,
                          positions->data.data()))
        return nullptr;
    ElementPlace texCoords;
    if (findElement(shader, kTexCoords, texCoords)) {
        VertexStream* stream = set->getOrCreateStream(kTexCoords, 2);
        if (!gatherComponents(vertexData, vertexCount, stride, texCoords, texCoords.m_type == VertexElementFloat2, 2,
                              stream->data.data()))
            return nullptr;
        // Raises the second coordinate of each vertex by 1, so a stored 0.25 is 1.25 in the copy;
        // the kept streams therefore differ from the packed data.
        for (int32_t v = 0; v < vertexCount; ++v)
            stream->data[static_cast<size_t>(v) * 2 + 1] += 1.0f;
    }
    return set.release();
}

// Versions 4 and 5, collision reading.

bool ObjectLoader::readCollisionLayer(ByteReader& in, bool withShaderKeys)
{
    // Of the head, a collision layer uses only the box; the distances and the format word are read
    // to get past them.
    LayerHead head;
    if (!readLayerHead(in, head))
        return false;
    growBox(head.m_minimum, head.m_maximum);
    int32_t count = 0;
    if (!readCount(in, count, kHashKeyBytes))
        return false;
    for (int32_t i = 0; i < count; ++i) {
        // The first bad entry ends the layer; the meshes added before it stay in the container.
        if (!readCollisionEntry(in, withShaderKeys))
            return false;
    }
    return true;
}

// Reads the same stored entry as readStreamedMesh but unpacks it into a CollisionMesh. The vertex
// bytes are loaded whether or not there is a file name, because positions have to be picked out of
// them through the shader's layout.
bool ObjectLoader::readCollisionEntry(ByteReader& in, bool withShaderKeys)
{
    Held held;
    bool hasMesh = false;
    uint8_t boneCount = 0;
    if (!readEntryHead(in, withShaderKeys, false, held, hasMesh, boneCount))
        return false;
    if (!hasMesh)
        return true;
    if (!fits(in, int64_t{boneCount} * 4))
        return false;
    // Collision meshes have no use for the bone ids, but the bytes must be passed over.
    in.skip(boneCount * 4);
    const int32_t vertexCount = in.u16();
    const uint32_t vertexBytes = in.u32();
    if (!fits(in, vertexBytes))
        return false;
    std::vector<uint8_t> vertexData(vertexBytes);
    in.bytes(vertexData.data(), static_cast<int>(vertexBytes));
    const int32_t triangleCount = in.i32();
    if (!in.ok() || triangleCount < 0 || !fits(in, triangleCount * kTriangleBytes))
        return false;

    const Ref<physics::CollisionMesh> mesh = Ref<physics::CollisionMesh>::adopt(new physics::CollisionMesh());
    // The counts come first because the triangle and vertex arrays are written through the mesh
    // below.
    mesh->setVertexCount(vertexCount);
    mesh->setTriangleCount(triangleCount);
    for (int32_t t = 0; t < triangleCount; ++t) {
        for (uint16_t& index : mesh->getTriangles()[t].m_index)
            index = in.u16();
    }
    if (!in.ok())
        return false;
    const Shader* shader = held.m_material != nullptr ? held.m_material->getShader() : nullptr;
    ElementPlace position;
    if (shader != nullptr && vertexCount > 0 && findElement(*shader, kPosition, position)) {
        // The data must hold every vertex in the shader's layout.
        const int32_t stride = shader->getStreamStride(0);
        // Returning here drops the mesh, which so far is held by the local reference alone.
        if (static_cast<int64_t>(vertexBytes) < int64_t{vertexCount} * stride)
            return false;
        std::vector<float> positions(static_cast<size_t>(vertexCount) * 3);
        if (!gatherComponents(vertexData, vertexCount, stride, position, position.m_type == VertexElementFloat3, 3,
                              positions.data()))
            return false;
        for (int32_t v = 0; v < vertexCount; ++v)
            mesh->getVertices()[v] = Vector3<float>(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]);
    }
    mesh->setMaterial(held.m_material.get());
    // Called once the triangles, vertices and material are in place, and before the container
    // receives the mesh.
    mesh->finishLoading();
    m_container->addCollisionMesh(mesh.get());
    return true;
}

// Versions 2 and 3.

bool ObjectLoader::readLegacyLayer(ByteReader& in, const String& layerName, bool withMaterialKeys, bool asCollision)
{
    // Passes over 24 bytes that stand ahead of the box.
    in.skip(3 * 4 + 3 * 4);
    const Vector3<float> minimum = readVector(in);
    const Vector3<float> maximum = readVector(in);
    if (!in.ok())
        return false;
    // In these versions only a render reading widens the container's box.
    if (!asCollision)
        growBox(minimum, maximum);
    const int32_t layer = getLayerIndex(layerName);
    int32_t count = 0;
    // Four bytes is the least an entry can take: its material key.
    if (!readCount(in, count, 4))
        return false;
    LegacyChunk chunk;
    chunk.m_asCollision = asCollision;
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i)
        ok = readLegacyEntry(in, layer, withMaterialKeys, chunk);
    // Morphs follow the last entry, so they can be found only if the entries were read to their
    // end.
    if (ok)
        ok = readMorphs(in);
    // Runs after a failure too: meshes read before it are already in the container and still need
    // their vertex buffers or spheres.
    finishLegacyLayer(chunk);
    return ok;
}

// An entry starts with its material, as a hash key or as a record number, and then a kind byte: 0
// ends it, 2 brings records that are skipped, and any other value brings a mesh.
bool ObjectLoader::readLegacyEntry(ByteReader& in, int32_t layer, bool withMaterialKeys, LegacyChunk& chunk)
{
    Held held;
    if (withMaterialKeys) {
        HashKey materialName;
        if (!materialName.load(in))
            return false;
        // As in the newer versions, a zero key is the whole entry, without a kind byte.
        if (materialName.getHash() == 0)
            return true;
        held.m_material = Ref<Material>::adopt(lookUpMaterial(materialName));
    } else {
        // The key of a material record; material chunks are not read, so the entry has none.
        in.i32();
    }
    const uint8_t kind = in.u8();
    if (!in.ok())
        return false;
    if (kind == 0)
        return true;
    // The count is one byte, so at most 255 * 28 = 7140 bytes are skipped.
    if (kind == 2) {
        const uint8_t records = in.u8();
        return fits(in, records * kSkippedRecordBytes) && in.skip(static_cast<int>(records * kSkippedRecordBytes));
    }
    return readLegacyMesh(in, held.m_material.get(), layer, chunk);
}

// Turns vertex and triangle records into float streams and an index list. Both readLegacyMesh and
// packLegacyRecords use it, so a mesh baked later from its record span is parsed in the same way
// as when it was loaded.
bool ObjectLoader::readLegacyGeometry(ByteReader& in, int32_t vertexCount, const Vector3<float>& scale,
                                      const std::vector<int32_t>& bones, bool skinned, LegacyGeometry& geometry)
{
    // Refuses a count the data cannot hold before the streams are allocated: 100 vertices need at
    // least 3500 bytes.
    if (!fits(in, vertexCount * kLegacyVertexBytes))
        return false;
    geometry.m_set = std::make_unique<VertexStreamSet>(vertexCount);
    VertexStreamSet* set = geometry.m_set.get();
    float* positions = set->getOrCreateStream(kPosition, 3)->data.data();
    float* normals = set->getOrCreateStream(kNormal, 3)->data.data();
    float* texCoords = set->getOrCreateStream(kTexCoords, 2)->data.data();
    float* slots = skinned ? set->getOrCreateStream(kIndex, kWeightSlots)->data.data() : nullptr;
    float* weights = skinned ? set->getOrCreateStream(kWeights, kWeightSlots)->data.data() : nullptr;
    for (int32_t v = 0; v < vertexCount; ++v) {
        float* position = positions + v * 3;
        in.readF32s(position, 3);
        // The scale applies to positions alone; normals are stored as read.
        position[0] *= scale.x;
        position[1] *= scale.y;
        position[2] *= scale.z;
        in.readF32s(normals + v * 3, 3);
        in.readF32s(texCoords + v * 2, 2);
        in.skip(2);
        const uint8_t weightCount = in.u8();
        if (!fits(in, weightCount * kWeightBytes))
            return false;
        // Slots taken by this vertex. With mesh bones {7, 3, 7}, a weight of 0.5 for bone 7 fills
        // two slots, with bone positions 0 and 2 and 0.5 in each. Weights that match no bone, find
        // no free slot or belong to an unskinned reading are still consumed.
        int32_t used = 0;
        for (int32_t w = 0; w < weightCount; ++w) {
            const int32_t bone = in.i32();
            const float weight = in.f32();
            // Every bone of the mesh with that id takes the next free slot, up to four.
            for (size_t b = 0; skinned && b < bones.size() && used < kWeightSlots; ++b) {
                if (bones[b] != bone)
                    continue;
                weights[v * kWeightSlots + used] = weight;
                // Stores the position in the mesh's bone list, not the bone id; readLegacyMesh
                // hands the bones to the mesh in that same order.
                slots[v * kWeightSlots + used] = static_cast<float>(b);
                ++used;
            }
        }
    }
    const int32_t triangleCount = in.i32();
    if (!in.ok() || triangleCount < 0 || !fits(in, triangleCount * kLegacyTriangleBytes))
        return false;
    geometry.m_indices.assign(static_cast<size_t>(triangleCount) * 3, 0);
    for (int32_t t = 0; t < triangleCount; ++t) {
        for (int k = 0; k < 3; ++k)
            geometry.m_indices[static_cast<size_t>(t) * 3 + k] = in.u16();
        // Each triangle carries 12 bytes after its indices that are not used here.
        in.skip(12);
    }
    return in.ok();
}

// Makes vertex and index bytes from the records alone, without building a mesh. It expects the
// span readLegacyMesh recorded, with its vertex count and scale, and treats the records as
// unskinned. On failure the two outputs are left untouched.
bool ObjectLoader::packLegacyRecords(const std::vector<uint8_t>& records, int32_t vertexCount,
                                     const Vector3<float>& scale, const Shader& shader,
                                     std::vector<uint8_t>& vertexBytes, std::vector<uint8_t>& indexBytes)
{
    ByteReader in(records.data(), static_cast<int>(records.size()));
    LegacyGeometry geometry;
    if (!readLegacyGeometry(in, vertexCount, scale, {}, false, geometry))
        return false;
    // Zeroed first, so parts of a vertex that packing does not write have a fixed value.
    vertexBytes.assign(static_cast<size_t>(vertexCount) * static_cast<size_t>(shader.getStreamStride(0)), 0);
    geometry.m_set->packVertices(vertexBytes.data(), shader);
    indexBytes.resize(geometry.m_indices.size() * 2);
    ByteWriter out(indexBytes.data(), static_cast<int>(indexBytes.size()));
    for (uint16_t index : geometry.m_indices)
        out.u16(index);
    return true;
}

// Builds a render or a collision mesh from legacy records. Vertex buffers and bounding spheres are
// not made here but in finishLegacyLayer, which is why each mesh is also put into the chunk.
bool ObjectLoader::readLegacyMesh(ByteReader& in, Material* material, int32_t layer, LegacyChunk& chunk)
{
    const uint8_t boneCount = in.u8();
    if (!fits(in, int64_t{boneCount} * 4))
        return false;
    std::vector<int32_t> bones(boneCount);
    for (int32_t& bone : bones)
        bone = in.i32();
    const int32_t vertexCount = in.u16();
    // A collision reading ignores bones, so no weight streams are made for it.
    const bool skinned = boneCount > 0 && !chunk.m_asCollision;
    // This offset and recordsEnd enclose exactly the vertex and triangle records, the part
    // packLegacyRecords parses; the bone list before and the tagged blocks after stay outside.
    const int32_t recordsOffset = in.position();
    LegacyGeometry geometry;
    if (!readLegacyGeometry(in, vertexCount, m_scale, bones, skinned, geometry))
        return false;
    const int32_t recordsEnd = in.position();
    // The blocks have to be consumed before a mesh is made, so a broken block fails the entry with
    // nothing added to the container.
    if (m_version > 1 && !readTaggedBlocks(in))
        return false;
    const std::vector<uint16_t>& indices = geometry.m_indices;
    const int32_t triangleCount = static_cast<int32_t>(indices.size() / 3);
    const float* positions = geometry.m_set->findStream(kPosition)->data.data();

    if (chunk.m_asCollision) {
        Ref<physics::CollisionMesh> mesh = Ref<physics::CollisionMesh>::adopt(new physics::CollisionMesh());
        mesh->setVertexCount(vertexCount);
        mesh->setTriangleCount(triangleCount);
        for (int32_t v = 0; v < vertexCount; ++v)
            mesh->getVertices()[v] = Vector3<float>(positions[v * 3], positions[v * 3 + 1], positions[v * 3 + 2]);
        for (int32_t t = 0; t < triangleCount; ++t)
            std::copy_n(&indices[static_cast<size_t>(t) * 3], 3, mesh->getTriangles()[t].m_index);
        mesh->setMaterial(material);
        mesh->finishLoading();
        m_container->addCollisionMesh(mesh.get());
        // The chunk's reference lets finishLegacyLayer compute the sphere.
        chunk.m_collisionMeshes.push_back(std::move(mesh));
        return true;
    }

    // A plain pointer that owns its reference until the adopt at the end; a return placed in
    // between would leak the mesh.
    PolygonMesh* mesh;
    if (!skinned && !m_fileName.isEmpty()) {
        // A static mesh of a named file remembers where its records lie, so that it can be baked.
        auto* placed = new PolygonMeshCached(m_materials, false);
        placed->setRecordSpan(m_fileName, {static_cast<uint32_t>(recordsOffset),
                                           static_cast<uint32_t>(recordsEnd - recordsOffset), vertexCount, m_scale});
        mesh = placed;
    } else {
        mesh = m_materials != nullptr ? m_materials->createPolygonMesh(skinned ? 1 : 0)
                                      : new PolygonMesh(nullptr, skinned);
    }
    mesh->setMaterial(material);
    // Written in list order, because the index stream refers to bones by position.
    for (size_t b = 0; skinned && b < bones.size(); ++b)
        mesh->setBone(static_cast<int32_t>(b), bones[b]);
    if (IndexBuffer* indexBuffer = mesh->getIndexBuffer(); indexBuffer != nullptr) {
        indexBuffer->setPrimitiveCount(triangleCount);
        if (uint16_t* target = indexBuffer->lock(IndexBuffer::LockWrite); target != nullptr && !indices.empty())
            std::memcpy(target, indices.data(), indices.size() * sizeof(uint16_t));
        indexBuffer->unlock();
    }
    // Ownership of the streams passes to the mesh here; finishLegacyLayer packs them from there.
    mesh->setVertexStreamSet(geometry.m_set.release());
    m_container->addMesh(layer, mesh, {0, 0, 0, 0}, 0.0f, kLegacyFar, true);
    chunk.m_meshes.push_back(Ref<PolygonMesh>::adopt(mesh));
    return true;
}

// Passes over blocks up to a zero tag. Only tag 1 has a payload: a group count, then for each
// group a value count and that many 16-bit values. Groups of 3 and 0 values take 1 + 2 + (2 + 6) +
// 2 = 13 bytes with the tag. Other non-zero tags are a single byte.
bool ObjectLoader::readTaggedBlocks(ByteReader& in)
{
    for (uint8_t tag = in.u8(); in.ok() && tag != 0; tag = in.u8()) {
        if (tag != 1)
            continue;
        const int32_t groups = in.u16();
        if (!fits(in, groups * 2))
            return false;
        for (int32_t g = 0; g < groups; ++g) {
            const int32_t values = in.u16();
            if (!fits(in, values * 2) || !in.skip(values * 2))
                return false;
        }
    }
    return in.ok();
}

bool ObjectLoader::readMorphs(ByteReader& in)
{
    int32_t count = 0;
    // The smallest morph is a name length byte and a 16-bit entry count.
    if (!readCount(in, count, 1 + 2))
        return false;
    for (int32_t m = 0; m < count; ++m) {
        const uint8_t nameLength = in.u8();
        if (!fits(in, nameLength))
            return false;
        // The length is one byte, at most 255, so the terminator always has room.
        char name[256];
        in.bytes(name, nameLength);
        name[nameLength] = '\0';
        const int32_t entries = in.u16();
        if (!fits(in, entries * kMorphEntryBytes))
            return false;
        const Ref<MorphMap> morph = makeRef<MorphMap>();
        morph->setName(String(name));
        for (int32_t e = 0; e < entries; ++e) {
            const uint16_t vertex = in.u16();
            const Vector3<float> offset = readVector(in);
            // Offsets are scaled like the positions they displace, by the scale of the layer being
            // read.
            morph->setOffset(vertex, Vector3<float>(offset.x * m_scale.x, offset.y * m_scale.y, offset.z * m_scale.z));
        }
    }
    return in.ok();
}

// Completes what the chunk collected: render meshes get their streams packed into the vertex
// buffer, collision meshes get a bounding sphere.
void ObjectLoader::finishLegacyLayer(LegacyChunk& chunk)
{
    for (const Ref<PolygonMesh>& mesh : chunk.m_meshes) {
        VertexStreamSet* set = mesh->getVertexStreamSet();
        const Shader* shader = mesh->getMaterial() != nullptr ? mesh->getMaterial()->getShader() : nullptr;
        // Packing needs the material's shader for the layout; without one the vertex buffer is
        // left alone.
        if (shader != nullptr && set != nullptr && mesh->getVertexBuffer() != nullptr) {
            std::vector<uint8_t> packed(static_cast<size_t>(set->getVertexCapacity()) * shader->getStreamStride(0));
            set->packVertices(packed.data(), *shader);
            mesh->getVertexBuffer()->createFromMemory(const_cast<Shader*>(shader), 0, packed.data(),
                                                      static_cast<uint32_t>(packed.size()));
        }
        // Has to come after the packing, which reads from this set. The streams outlive the load
        // only when geometry is kept.
        if (!m_keepGeometry)
            mesh->setVertexStreamSet(nullptr);
    }
    for (const Ref<physics::CollisionMesh>& mesh : chunk.m_collisionMeshes) {
        // The centre is the mean of the vertices and the radius the distance to the farthest one,
        // so the sphere encloses them but need not be the smallest. Vertices at x = 0, 0 and 3
        // give centre 1 and radius 2.
        const int32_t count = mesh->getVertexCount();
        Vector3<float> centre(0.0f, 0.0f, 0.0f);
        for (int32_t v = 0; v < count; ++v)
            centre = centre + mesh->getVertices()[v];
        // Guards the division; a mesh without vertices gets a sphere of radius 0 at the origin.
        if (count > 0)
            centre = centre * (1.0f / static_cast<float>(count));
        float radius = 0.0f;
        for (int32_t v = 0; v < count; ++v) {
            const Vector3<float> d = mesh->getVertices()[v] - centre;
            radius = std::max(radius, std::sqrt(d.dotProduct(d)));
        }
        mesh->setSphere(centre, radius);
    }
}

// Billboards and layer references.

bool ObjectLoader::readBillboardLayer(ByteReader& in)
{
    m_scale = readVector(in);
    String dropped;
    // The name is read only to get past it; billboards are not sorted into layers here.
    if (!readString(in, dropped))
        return false;
    in.skip(12);
    float sizes[3] = {0.0f, 0.0f, 0.0f};
    in.readF32s(sizes, 3);
    const Vector3<float> minimum = readVector(in);
    const Vector3<float> maximum = readVector(in);
    HashKey materialName;
    if (!materialName.load(in))
        return false;
    // A zero key ends the chunk: neither the presence byte nor any records follow.
    if (materialName.getHash() == 0)
        return true;
    Held held;
    held.m_material = Ref<Material>::adopt(lookUpMaterial(materialName));
    const uint8_t present = in.u8();
    if (!in.ok())
        return false;
    if (present == 0)
        return true;
    int32_t count = 0;
    // Checked before the mesh is sized by this count.
    if (!readCount(in, count, BillboardMesh::kRecordFloats * 4))
        return false;
    const Ref<BillboardMesh> mesh = makeRef<BillboardMesh>(count);
    mesh->setBounds(minimum, maximum);
    for (int32_t i = 0; i < count; ++i)
        in.readF32s(mesh->getRecord(i), BillboardMesh::kRecordFloats);
    // The mesh joins the container only when its records were read in full; otherwise the local
    // reference frees it.
    if (in.ok())
        m_container->addBillboardMesh(mesh.get(), held.m_material.get(), sizes[0], sizes[1]);
    return in.ok();
}

// Places an already loaded mesh a second time, with its own layer, range and material. It can
// refer only to streamed meshes from earlier chunks, as these are the ones m_meshes holds.
bool ObjectLoader::readLayerReference(ByteReader& in)
{
    String layerName;
    if (!readString(in, layerName))
        return false;
    const int32_t layer = getLayerIndex(layerName);
    HashKey materialName;
    HashKey shaderName;
    if (!materialName.load(in) || !shaderName.load(in))
        return false;
    const int32_t index = in.i32();
    float range[3] = {0.0f, 0.0f, 0.0f};
    in.readF32s(range, 3);
    if (!in.ok())
        return false;
    Held held;
    held.m_material = Ref<Material>::adopt(lookUpMaterial(materialName));
    held.m_shader = Ref<Shader>::adopt(lookUpShader(shaderName));
    // The unsigned comparison also catches negative indices: -1 becomes 4294967295, beyond any
    // list. The payload has been read in full by now, so the next chunk is still found.
    if (static_cast<uint32_t>(index) >= m_meshes.size()) {
        logLayerReferenceError();
        return false;
    }
    const int32_t slot = m_container->addMesh(layer, m_meshes[static_cast<size_t>(index)].get(), {0, 0, 0, 0}, range[0],
                                              range[1], false);
    // The material override is set even when the lookup gave null, the shader override only when a
    // shader was found.
    m_container->setMaterialOverride(layer, slot, held.m_material.get(), false);
    if (held.m_shader != nullptr)
        m_container->setShaderOverride(layer, slot, held.m_shader.get(), false);
    return true;
}

// Opens, appends and closes on each error, so the line is on file even if the process ends soon
// after. Failing to open the file costs only a warning.
void ObjectLoader::logLayerReferenceError() const
{
    // The lock is shared by the loaders of the process, which keeps lines from loads on different
    // threads apart.
    thread::LockGuard hold(objectErrorLock());
    std::FILE* file = std::fopen("log_objecterrors.txt", "a");
    if (file == nullptr) {
        KZ_LOG_WARNING("Cannot append to log_objecterrors.txt\n");
        return;
    }
    std::fprintf(file, "ERROR LOADING LAYER REFERENCE, FILE %s\n", m_fileName.getData());
    std::fclose(file);
}

} // namespace kz::graphics::engine
