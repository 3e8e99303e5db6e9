/*
 * Merges the meshes of several source objects into larger ones in the space of the baked object,
 * and puts the result into a file or into the object's container. The texture coordinate range is
 * measured first, because convertVertex divides by it. Then each row in the mask is gone over in
 * passes: takes picks slots of one shader and distance range, mergeMesh appends them to a group,
 * and closeGroup files the group with a checksum. Both outputs use findEarlier to let a group
 * share the data of an equal one in a lower row. File data, taken slots and the bounding box are
 * kept in the baker across rows.
 */
#include "kz/graphics/engine/kzMeshBaker.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzRef.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzBakedMeshFile.h"
#include "kz/graphics/engine/kzBakedMeshMaterials.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/kzObjectLoader.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzHalfFloat.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexBuffer.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWinMutex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>

namespace kz::graphics::engine {

namespace {

const uint32_t kBakedPosition = hashString("POSITION");
const uint32_t kBakedTexCoords = hashString("TEXCOORDS");
const uint32_t kBakedNormal = hashString("NORMAL");
const uint32_t kBakedTangent = hashString("TANGENT");
const uint32_t kBakedBitangent = hashString("BITANGENT");

// The one lock of every bake in the process: concurrent bakes must not make the same material
// twice.
thread::RecursiveWinMutex& bakeLock()
{
    // Made on the first call; C++ lets one thread construct it while others arriving then wait.
    static thread::RecursiveWinMutex lock;
    return lock;
}

// Holds the bake lock for a scope.
class BakeLockGuard {
public:
    BakeLockGuard() { bakeLock().lock(); }
    ~BakeLockGuard() { bakeLock().unlock(); }
    BakeLockGuard(const BakeLockGuard&) = delete;
    BakeLockGuard& operator=(const BakeLockGuard&) = delete;
};

// Vertex elements are little-endian fields at fixed offsets inside a vertex.
float bakeLoadFloat(const uint8_t* at)
{
    return ByteReader(at, 4).f32();
}

void bakeStoreFloat(uint8_t* at, float value)
{
    ByteWriter(at, 4).f32(value);
}

uint16_t bakeLoad16(const uint8_t* at)
{
    return ByteReader(at, 2).u16();
}

void bakeStore16(uint8_t* at, uint16_t value)
{
    ByteWriter(at, 2).u16(value);
}

uint32_t bakeLoad32(const uint8_t* at)
{
    return ByteReader(at, 4).u32();
}

void bakeStore32(uint8_t* at, uint32_t value)
{
    ByteWriter(at, 4).u32(value);
}

// Three components of an element: halves for HALF3, floats for three or four floats; false for
// every other type.
bool bakeLoadTriple(const uint8_t* at, int32_t type, Vector3<float>& v)
{
    // The halves lie at bytes 0, 2 and 4. Of four floats just the first three are read.
    if (type == VertexElementHalf3) {
        v = Vector3<float>(halfToFloat(bakeLoad16(at)), halfToFloat(bakeLoad16(at + 2)), halfToFloat(bakeLoad16(at + 4)));
        return true;
    }
    if (type == VertexElementFloat3 || type == VertexElementFloat4) {
        v = Vector3<float>(bakeLoadFloat(at), bakeLoadFloat(at + 4), bakeLoadFloat(at + 8));
        return true;
    }
    return false;
}

// The type must be one that bakeLoadTriple accepted, as anything but HALF3 is written as floats.
// The fourth float of a FLOAT4 is not touched and keeps its value.
void bakeStoreTriple(uint8_t* at, int32_t type, const Vector3<float>& v)
{
    if (type == VertexElementHalf3) {
        bakeStore16(at, bakedHalf(v.x));
        bakeStore16(at + 2, bakedHalf(v.y));
        bakeStore16(at + 4, bakedHalf(v.z));
    } else {
        bakeStoreFloat(at, v.x);
        bakeStoreFloat(at + 4, v.y);
        bakeStoreFloat(at + 8, v.z);
    }
}

// A texture coordinate pair of an element: halves for HALF2, floats for types wide enough to hold
// two; false for narrower types, which are left as they are.
bool bakeLoadTexCoords(const uint8_t* at, int32_t type, int32_t size, float& u, float& v)
{
    if (type == VertexElementHalf2) {
        u = halfToFloat(bakeLoad16(at));
        v = halfToFloat(bakeLoad16(at + 2));
        return true;
    }
    // Two floats need eight bytes; a narrower element would make the reads below run into the next
    // one.
    if (size < 8)
        return false;
    u = bakeLoadFloat(at);
    v = bakeLoadFloat(at + 4);
    return true;
}

// Reads the low ten bits as two's complement: 511 stays 511, 512 becomes -512 and 1023 becomes -1.
// Higher bits are masked off, so callers need only shift.
int32_t bakeSignedTenBits(uint32_t bits)
{
    const int32_t value = static_cast<int32_t>(bits & 0x3FFu);
    return value >= 512 ? value - 1024 : value;
}

// Gives the place of a value within the range: 3 with a minimum of 2 and a range of 4 gives 0.25.
// A range of zero, where all measured coordinates are equal, gives 0 instead of a division by
// zero.
float bakeNormalised(float value, float minimum, float range)
{
    return range != 0.0f ? (value - minimum) / range : 0.0f;
}

// Each element of a vertex format with its offset and size, stopping at the first that does not
// fit the stride.
template <typename Visitor>
void bakeVisitElements(const Shader& shader, int32_t stride, Visitor&& visit)
{
    int32_t offset = 0;
    for (const VertexElement& element : shader.getVertexFormat()) {
        const int32_t size = ObjectLoader::getVertexElementSize(element.m_type, element.m_hardware != 0);
        // With a stride of 20 and elements of 12, 4 and 8 bytes, the first two are visited at 0
        // and 12, and the third stops the walk because 16 + 8 is past 20.
        if (offset + size > stride)
            return;
        visit(element, offset, size);
        offset += size;
    }
}

} // namespace

uint16_t bakedHalf(float value)
{
    // The largest finite IEEE half is 65504, and from 65520 on a value would round beyond it. Such
    // values, infinities included, get the pattern with all bits below the sign set. A NaN fails
    // the comparison and goes on to floatToHalf.
    if (std::fabs(value) >= 65520.0f)
        return std::signbit(value) ? 0xFFFF : 0x7FFF;
    return floatToHalf(value);
}

uint32_t bakedChecksum(const uint8_t* bytes, size_t count)
{
    // The multiplier starts as the byte count, so the length enters the sum as well. For four
    // bytes it runs 4, 72000, 116352001 and so on.
    uint32_t a = static_cast<uint32_t>(count);
    uint32_t s = 0;
    for (size_t i = 0; i < count; ++i) {
        // Within each group of four the bytes are taken from last to first: 3, 2, 1, 0, then 7, 6,
        // 5, 4. Positions past the end count as 0.
        const size_t at = 4 * (i / 4) + 3 - (i % 4);
        const uint32_t b = at < count ? bytes[at] : 0u;
        s += a * b;
        // The low half times 18000 plus the high half stays below 2^32, so this step does not
        // overflow; the sum s is meant modulo 2^32.
        a = (a % 65536u) * 18000u + a / 65536u;
    }
    return s;
}

uint32_t turnedDec3N(uint32_t packed, const Matrix<float>& matrix)
{
    // Three zero components have no direction to turn, so the value is returned with its top two
    // bits as they are.
    if ((packed & 0x3FFFFFFFu) == 0)
        return packed;
    Vector3<float> v(static_cast<float>(bakeSignedTenBits(packed)), static_cast<float>(bakeSignedTenBits(packed >> 10)),
                     static_cast<float>(bakeSignedTenBits(packed >> 20)));
    v = matrix.transformVector3x3(v);
    // The matrix may scale, so the vector is made unit length again. That also makes it needless
    // to divide the input by 511 first. A vector the matrix flattens to zero is left at zero.
    const float length = std::sqrt(v.getLengthSQ());
    if (length > 0.0f)
        v = v / length;
    const float components[3] = {v.x, v.y, v.z};
    // The two bits above the three components are carried over unchanged.
    uint32_t result = packed & 0xC0000000u;
    for (int k = 0; k < 3; ++k) {
        // A component of -1 gives -511, which the mask turns into 513; bakeSignedTenBits reads
        // that back as 513 - 1024 = -511. Fractions are cut towards zero.
        const int32_t value = static_cast<int32_t>(components[k] * 511.0f);
        result |= (static_cast<uint32_t>(value) & 0x3FFu) << (10 * k);
    }
    return result;
}

// ---- MeshBaker ----

MeshBaker::MeshBaker(BakedMeshObject& baked) : m_baked(baked), m_sources(new ObjectList) {}

// The mesh data is made in dataOf and owned by the map, so references handed out by dataOf hold
// until here.
MeshBaker::~MeshBaker()
{
    for (auto it = m_meshData.begin(); it.isValid(); it.next())
        delete it.getValue();
}

void MeshBaker::run(bool writeFile, float distance)
{
    m_baked.collectSourceMeshes(*m_sources);
    // Without sources neither the file nor the container is touched.
    if (m_sources->getCount() == 0)
        return;
    m_baked.releaseOwnParameters();
    prepareLevels();
    // Placed behind a source's matrix, this inverse takes a vertex from the source's space into
    // the baked object's.
    m_inverse = m_baked.getTransformMatrix().getInverseAffine();

    // Has to run before any row is built, because mergeMesh converts texture coordinates at once
    // and needs the finished range.
    measureTexCoords();
    for (int32_t row = 0; row < kRowCount; ++row) {
        // Bit n of the mask stands for row n; a row whose bit is clear gets no groups.
        if ((m_baked.getRowMask() & (1u << row)) != 0)
            buildRow(row, distance);
    }
    if (writeFile)
        this->writeFile();
    else
        buildContainer();
}

void MeshBaker::prepareLevels()
{
    m_levels[0] = 0.0f;
    // The object's four distance levels follow the fixed 0; their fractions are cut before the
    // power of two is taken.
    for (int i = 0; i < 4; ++i)
        m_levels[i + 1] = static_cast<float>(nearestPowerOfTwo(truncateToInt32(m_baked.getDistanceLevels()[i])));
}

// Returns the level nearest to the value, and of two equally near the smaller one: with levels 32
// and 64 on either side, 48 gives 32. The levels need not be sorted for this.
float MeshBaker::snap(float value) const
{
    float best = m_levels[0];
    for (float level : m_levels) {
        if (std::fabs(level - value) < std::fabs(best - value) ||
            (std::fabs(level - value) == std::fabs(best - value) && level < best))
            best = level;
    }
    return best;
}

namespace {

// The mesh's file, put into the file manager's memory cache first when asked; null (logged) when
// it cannot be opened.
std::unique_ptr<file::File> bakeOpenMeshFile(const String& path, bool cacheFile)
{
    if (file::g_fileManager == nullptr)
        return nullptr;
    if (cacheFile)
        file::g_fileManager->cacheFile(path);
    std::unique_ptr<file::File> file(file::g_fileManager->openFile(path, file::FILE_MODE_READ, false));
    if (file == nullptr)
        KZ_LOG_WARNING("Cannot open %s to bake its mesh\n", path.getData());
    return file;
}

// size bytes at offset of the mesh's file; empty (logged) when they lie past its end.
void bakeReadMeshBlock(file::File& file, const String& path, uint32_t offset, uint32_t size, std::vector<uint8_t>& bytes)
{
    const uint32_t fileSize = file.getSize();
    // The size is compared with what is left after the offset, since offset + size could wrap in
    // 32 bits. The test before it keeps the subtraction from going below zero.
    if (offset > fileSize || size > fileSize - offset || !file.seek(offset, file::SeekBegin)) {
        KZ_LOG_WARNING("Mesh block of %s at %u (%u bytes) lies past the file's end\n", path.getData(), offset, size);
        return;
    }
    bytes.resize(size);
    // A short read leaves nothing rather than a part, so callers see the whole block or an empty
    // one.
    if (size > 0 && file.read(bytes.data(), size) != size)
        bytes.clear();
}

} // namespace

const MeshBaker::MeshData& MeshBaker::dataOf(PolygonMesh* mesh, bool cacheFile)
{
    // Later requests get the data kept from the first one, so the cacheFile flag counts only the
    // first time a mesh is asked for.
    if (MeshData* found = m_meshData.findValue(mesh))
        return *found;
    auto* data = new MeshData();
    // Entered before anything is read: a mesh that cannot be loaded is remembered as empty and its
    // file is not tried again.
    m_meshData.insert(mesh, data);
    const auto* cached = dynamic_cast<const PolygonMeshCached*>(mesh);
    if (cached == nullptr)
        return *data;
    if (cached->hasRecordSpan()) {
        recordsOf(*cached, cacheFile, *data);
        return *data;
    }
    if (cached->getPath().isEmpty() || cached->isCompressed()) {
        // Meshes made in memory keep no file bytes; only their kept copies can be baked.
        data->m_vertices = cached->getVertexCopy();
        data->m_indices = cached->getIndexCopy();
        return *data;
    }
    const std::unique_ptr<file::File> file = bakeOpenMeshFile(cached->getPath(), cacheFile);
    if (file == nullptr)
        return *data;
    bakeReadMeshBlock(*file, cached->getPath(), cached->getVertexOffset(), cached->getVertexSize(), data->m_vertices);
    bakeReadMeshBlock(*file, cached->getPath(), cached->getIndexOffset(), cached->getIndexSize(), data->m_indices);
    return *data;
}

void MeshBaker::recordsOf(const PolygonMeshCached& mesh, bool cacheFile, MeshData& data)
{
    // Packed again in the layout of the shader they were packed for when loaded.
    const Shader* shader = mesh.getMaterial() != nullptr ? mesh.getMaterial()->getShader() : nullptr;
    // Without a shader there is no layout to pack into, and the mesh stays empty.
    if (shader == nullptr || shader->getStreamStride(0) == 0)
        return;
    const std::unique_ptr<file::File> file = bakeOpenMeshFile(mesh.getPath(), cacheFile);
    if (file == nullptr)
        return;
    const PolygonMeshCached::RecordSpan& span = mesh.getRecordSpan();
    std::vector<uint8_t> records;
    bakeReadMeshBlock(*file, mesh.getPath(), span.offset, span.size, records);
    if (!ObjectLoader::packLegacyRecords(records, span.vertexCount, span.scale, *shader, data.m_vertices,
                                         data.m_indices)) {
        KZ_LOG_WARNING("Mesh records of %s at %u (%u bytes) do not read\n", mesh.getPath().getData(), span.offset,
                       span.size);
        // Both are cleared together, so that no vertices are merged without their indices or the
        // other way round.
        data.m_vertices.clear();
        data.m_indices.clear();
    }
}

// The first two values are the offset and the last two the scale: a coordinate u stands for t[0] +
// t[2] * u.
void MeshBaker::texTransformOf(const PolygonMesh& mesh, float (&t)[4])
{
    const float* rect = mesh.getAtlasRect();
    std::copy(rect, rect + 4, t);
}

// ---- Stage 1: the shared texture-coordinate range ----

void MeshBaker::measureTexCoords()
{
    for (int32_t i = 0; i < m_sources->getCount(); ++i) {
        const PolygonMeshContainer* container = static_cast<MeshObject*>((*m_sources)[i])->getMesh();
        if (container == nullptr)
            continue;
        // The visible layer alone decides the range. Other rows that are normalised use the same
        // range, so their coordinates may land outside 0 to 1.
        for (int32_t slot = 0; slot < container->getSlotCount(PolygonMeshContainer::LayerVisible); ++slot) {
            PolygonMesh* mesh = container->getMesh(PolygonMeshContainer::LayerVisible, slot);
            Shader* shader = resolvedSlotShader(*container, PolygonMeshContainer::LayerVisible, slot);
            if (shader == nullptr)
                continue;
            const MeshData& data = dataOf(mesh, true);
            const int32_t stride = shader->getStreamStride(0);
            if (stride == 0)
                continue;
            float t[4];
            texTransformOf(*mesh, t);
            const size_t vertexCount = data.m_vertices.size() / static_cast<size_t>(stride);
            for (size_t v = 0; v < vertexCount; ++v) {
                const uint8_t* vertex = data.m_vertices.data() + v * static_cast<size_t>(stride);
                // Each texture coordinate element of a vertex widens the same range, so a second
                // set is measured together with the first.
                bakeVisitElements(*shader, stride, [&](const VertexElement& element, int32_t offset, int32_t size) {
                    float u, w;
                    if (element.m_name.getHash() != kBakedTexCoords || !bakeLoadTexCoords(vertex + offset, element.m_type, size, u, w))
                        return;
                    const float su = t[0] + t[2] * u;
                    const float sv = t[1] + t[3] * w;
                    m_texCoords[0] = std::min(m_texCoords[0], su);
                    m_texCoords[1] = std::min(m_texCoords[1], sv);
                    m_texCoords[2] = std::max(m_texCoords[2], su);
                    m_texCoords[3] = std::max(m_texCoords[3], sv);
                });
            }
        }
    }
    // Until here entries 2 and 3 hold the maximum; from now on they hold the extent. A minimum of
    // 0.5 and a maximum of 2.5 leave 0.5 and 2.
    m_texCoords[2] -= m_texCoords[0];
    m_texCoords[3] -= m_texCoords[1];
}

// ---- Stage 2: groups ----

void MeshBaker::buildRow(int32_t row, float distance)
{
    // The row's shaders in order of first appearance.
    std::vector<Shader*> shaders;
    for (int32_t i = 0; i < m_sources->getCount(); ++i) {
        const PolygonMeshContainer* container = static_cast<MeshObject*>((*m_sources)[i])->getMesh();
        for (int32_t slot = 0; container != nullptr && slot < container->getSlotCount(row); ++slot) {
            Shader* shader = resolvedSlotShader(*container, row, slot);
            if (shader != nullptr && std::find(shaders.begin(), shaders.end(), shader) == shaders.end())
                shaders.push_back(shader);
        }
    }
    // In one pass a shader's group settles on one distance range, so slots with other ranges wait
    // for the next pass. The loop ends because takes records what it accepts and a pass that takes
    // nothing returns false.
    while (runPass(row, distance, shaders)) {
    }
}

bool MeshBaker::runPass(int32_t row, float distance, const std::vector<Shader*>& shaders)
{
    bool merged = false;
    for (Shader* shader : shaders) {
        Group group;
        group.m_shader = shader;
        for (int32_t i = 0; i < m_sources->getCount(); ++i) {
            BaseObject* source = (*m_sources)[i];
            const PolygonMeshContainer* container = static_cast<MeshObject*>(source)->getMesh();
            if (container == nullptr)
                continue;
            const Matrix<float> toBaked = source->getTransformMatrix() * m_inverse;
            for (int32_t slot = 0; slot < container->getSlotCount(row); ++slot) {
                // takes must be asked last: it records the slot as taken and may set the group's
                // range, which must not happen for a slot of another shader.
                if (resolvedSlotShader(*container, row, slot) != shader || !takes(group, source, row, slot, distance))
                    continue;
                // Set even when the mesh turns out to hold no data, since the slot is used up and
                // other slots may still be waiting.
                merged = true;
                mergeMesh(group, row, container->getMesh(row, slot), toBaked);
            }
        }
        closeGroup(row, group);
    }
    return merged;
}

// Decides whether the slot joins the group, and on success marks it as taken. A distance of 0
// keeps the slots' own ranges; any other distance bakes a single level of detail that holds for
// the whole span of 0 to 65535.
bool MeshBaker::takes(Group& group, BaseObject* source, int32_t row, int32_t slot, float distance)
{
    const PolygonMeshContainer& container = *static_cast<MeshObject*>(source)->getMesh();
    PolygonMesh* mesh = container.getMesh(row, slot);
    // Keyed by mesh and source: a mesh shared by two objects is merged once for each of them,
    // while a second slot of one object with the same mesh in this row is passed over.
    std::vector<BaseObject*>* taken = m_taken[row].find(mesh);
    if (taken != nullptr && std::find(taken->begin(), taken->end(), source) != taken->end())
        return false;
    const PolygonMeshContainer::Range range = container.getRange(row, slot);
    if (distance == 0.0f) {
        const float nearLevel = snap(range.m_near);
        const float farLevel = snap(range.m_far);
        // A range that shrinks to nothing is dropped: with levels 32 and 64, a range of 30 to 35
        // becomes 32 to 32.
        if (nearLevel == farLevel)
            return false;
        // The first slot gives the group its range. As long as nothing with vertices has been
        // merged, the next slot may still set it anew.
        if (group.m_vertices.empty() && group.m_vertexBase == 0) {
            group.m_near = nearLevel;
            group.m_far = farLevel;
        }
        // Not marked as taken, so a later pass can gather the slots of this range.
        if (nearLevel != group.m_near || farLevel != group.m_far)
            return false;
    } else {
        group.m_near = 0.0f;
        group.m_far = 65535.0f;
        if (distance == BakedMeshObject::kFarthestLevel) {
            // The first slot of the row with the farthest far distance, whatever its shader.
            int32_t farthest = 0;
            for (int32_t other = 1; other < container.getSlotCount(row); ++other) {
                if (container.getRange(row, other).m_far > container.getRange(row, farthest).m_far)
                    farthest = other;
            }
            if (farthest != slot)
                return false;
        } else if (!(range.m_near <= distance && distance <= range.m_far)) {
            // Both ends of a range count, so a distance of 50 takes a slot of 0 to 50 as well as
            // one of 50 to 100.
            return false;
        }
    }
    if (taken == nullptr) {
        m_taken[row].insert(mesh, std::vector<BaseObject*>());
        taken = m_taken[row].find(mesh);
    }
    // Reached only after every test has passed; marking earlier would lose refused slots for the
    // later passes.
    taken->push_back(source);
    return true;
}

void MeshBaker::mergeMesh(Group& group, int32_t row, PolygonMesh* mesh, const Matrix<float>& toBaked)
{
    const MeshData& data = dataOf(mesh, false);
    const int32_t stride = group.m_shader->getStreamStride(0);
    if (stride == 0)
        return;
    // Bytes at the end that do not fill a whole vertex are ignored.
    const size_t vertexCount = data.m_vertices.size() / static_cast<size_t>(stride);
    // The first test lets a mesh that is over the limit by itself go whole into an empty group,
    // instead of closing empty groups.
    if (group.m_vertexBase > 0 && group.m_vertexBase + static_cast<int64_t>(vertexCount) > kMaxGroupVertices) {
        // The group is full for 16-bit indices: it is closed and a new one of the same shader and
        // range takes the mesh.
        Group next;
        next.m_shader = group.m_shader;
        next.m_near = group.m_near;
        next.m_far = group.m_far;
        closeGroup(row, group);
        // The group belongs to runPass, which simply goes on filling the new one and closes it at
        // the end.
        group = std::move(next);
    }
    const size_t indexCount = data.m_indices.size() / 2;
    const size_t firstIndex = group.m_indices.size();
    group.m_indices.resize(firstIndex + 2 * indexCount);
    for (size_t i = 0; i < indexCount; ++i) {
        const uint16_t index = bakeLoad16(data.m_indices.data() + 2 * i);
        // Indices are moved past the vertices already in the group: with 300 there, index 5
        // becomes 305.
        bakeStore16(group.m_indices.data() + firstIndex + 2 * i, static_cast<uint16_t>((index + group.m_vertexBase) % 65536));
    }
    float t[4];
    texTransformOf(*mesh, t);
    const size_t start = group.m_vertices.size();
    // Copied first and converted in place afterwards, because the data from dataOf is shared by
    // other sources and rows and must stay in the mesh's own space.
    group.m_vertices.insert(group.m_vertices.end(), data.m_vertices.begin(),
                            data.m_vertices.begin() + static_cast<std::ptrdiff_t>(vertexCount * stride));
    for (size_t v = 0; v < vertexCount; ++v)
        convertVertex(group.m_vertices.data() + start + v * stride, stride, *group.m_shader, row, t, toBaked);
    // Raised only now, since the indices above needed the count from before this mesh.
    group.m_vertexBase += static_cast<int64_t>(vertexCount);
}

void MeshBaker::convertVertex(uint8_t* vertex, int32_t stride, const Shader& shader, int32_t row, const float (&t)[4],
                              const Matrix<float>& toBaked)
{
    // The misc and post layers keep their texture coordinates as they came from the mesh.
    const bool normaliseTexCoords = row != PolygonMeshContainer::LayerMisc && row != PolygonMeshContainer::LayerPost;
    bakeVisitElements(shader, stride, [&](const VertexElement& element, int32_t offset, int32_t size) {
        uint8_t* at = vertex + offset;
        const uint32_t semantic = element.m_name.getHash();
        Vector3<float> v;
        if (semantic == kBakedPosition) {
            // A position of a type that cannot be read stays as it is and does not count for the
            // bounding box.
            if (!bakeLoadTriple(at, element.m_type, v))
                return;
            v = toBaked.transformVector(v);
            m_minimum = Vector3<float>(std::min(m_minimum.x, v.x), std::min(m_minimum.y, v.y), std::min(m_minimum.z, v.z));
            m_maximum = Vector3<float>(std::max(m_maximum.x, v.x), std::max(m_maximum.y, v.y), std::max(m_maximum.z, v.z));
            m_positionSeen = true;
            bakeStoreTriple(at, element.m_type, v);
        } else if (semantic == kBakedTexCoords) {
            float u, w;
            if (!normaliseTexCoords || !bakeLoadTexCoords(at, element.m_type, size, u, w))
                return;
            // Applies the mesh's own offset and scale, then the shared range: u = 0.25 with offset
            // 0.5 and scale 2 is 1.0, and with a minimum of 0 and an extent of 4 that is stored as
            // 0.25.
            u = bakeNormalised(t[0] + t[2] * u, m_texCoords[0], m_texCoords[2]);
            w = bakeNormalised(t[1] + t[3] * w, m_texCoords[1], m_texCoords[3]);
            if (element.m_type == VertexElementHalf2) {
                bakeStore16(at, bakedHalf(u));
                bakeStore16(at + 2, bakedHalf(w));
            } else {
                bakeStoreFloat(at, u);
                bakeStoreFloat(at + 4, w);
            }
        } else if (semantic == kBakedNormal || semantic == kBakedTangent || semantic == kBakedBitangent) {
            // Packed directions come back at unit length, while halves and floats keep whatever
            // length the matrix gives them.
            if (element.m_type == VertexElementDec3N)
                bakeStore32(at, turnedDec3N(bakeLoad32(at), toBaked));
            else if (bakeLoadTriple(at, element.m_type, v))
                bakeStoreTriple(at, element.m_type, toBaked.transformVector3x3(v));
        }
    });
}

void MeshBaker::closeGroup(int32_t row, Group& group)
{
    // A group without vertices or triangles would give a mesh with an empty block.
    if (group.m_vertices.empty() || group.m_indices.empty())
        return;
    // Shader and distance range stay out of the checksum, so groups that differ only in these can
    // still share one mesh.
    group.m_checksum =
        bakedChecksum(group.m_vertices.data(), group.m_vertices.size()) +
        bakedChecksum(group.m_indices.data(), group.m_indices.size());
    // The group is moved from, so the caller must replace or drop it: mergeMesh assigns a new one,
    // and runPass lets it go out of scope.
    m_groups[row].push_back(std::move(group));
}

// Looks for a group of a lower row with the same checksum, which is taken to mean the same data.
// The search starts at row 0, so a third copy refers to the first and not to the second. Groups in
// the same row are not compared.
MeshBaker::Earlier MeshBaker::findEarlier(int32_t row, uint32_t checksum) const
{
    for (int32_t lower = 0; lower < row; ++lower) {
        for (size_t i = 0; i < m_groups[lower].size(); ++i) {
            if (m_groups[lower][i].m_checksum == checksum)
                return Earlier{lower, static_cast<int32_t>(i)};
        }
    }
    return Earlier{};
}

Vector3<float> MeshBaker::boxMinimum() const
{
    // Without any position the members still hold their starting values, so a zero vector stands
    // in for them.
    return m_positionSeen ? m_minimum : Vector3<float>();
}

Vector3<float> MeshBaker::boxMaximum() const
{
    return m_positionSeen ? m_maximum : Vector3<float>();
}

// ---- Results ----

void MeshBaker::writeFile()
{
    std::vector<BakedMeshGroupOut> rows[kRowCount];
    for (int32_t row = 0; row < kRowCount; ++row) {
        for (const Group& group : m_groups[row]) {
            BakedMeshGroupOut out;
            // The entries point into m_groups, which must not change until the file has been
            // assembled.
            out.m_shaderName = &group.m_shader->getName().getName();
            out.m_shaderHash = group.m_shader->getName().getHash();
            out.m_near = group.m_near;
            out.m_far = group.m_far;
            const Earlier earlier = findEarlier(row, group.m_checksum);
            out.m_duplicateRow = earlier.m_row;
            out.m_duplicateIndex = earlier.m_index;
            out.m_vertices = &group.m_vertices;
            out.m_indices = &group.m_indices;
            rows[row].push_back(out);
        }
    }
    const String path = m_baked.getBakedFilePath();
    std::vector<uint8_t> bytes;
    String error;
    // Assembled in memory before the file is opened for writing, so a failure here leaves an
    // existing file as it was.
    if (!assembleBakedMeshFile(m_texCoords, rows, boxMinimum(), boxMaximum(), bytes, error)) {
        KZ_LOG_ERROR("Baked mesh file %s not written: %s\n", path.getData(), error.getData());
        return;
    }
    file::File* opened =
        file::g_fileManager != nullptr ? file::g_fileManager->openFile(path, file::FILE_MODE_WRITE, false) : nullptr;
    if (opened == nullptr) {
        KZ_LOG_ERROR("Cannot open %s to write the baked meshes\n", path.getData());
        return;
    }
    const std::unique_ptr<file::File> file(opened);
    if (file->write(bytes.data(), static_cast<uint32_t>(bytes.size())) != bytes.size())
        KZ_LOG_ERROR("Baked mesh file %s not written whole\n", path.getData());
}

void MeshBaker::buildContainer()
{
    auto* materials = getService<MaterialManager>();
    // Checked before emptiedContainer is called, so that the object keeps its present meshes when
    // no new ones can be made.
    if (materials == nullptr) {
        KZ_LOG_ERROR("No material manager: %s keeps its container\n", m_baked.getName().getName().getData());
        return;
    }
    BakedMeshMaterials best;
    best.addRows(*m_sources, m_baked.getRowMask());
    PolygonMeshContainer* container = m_baked.emptiedContainer();
    container->setName(HashKey("DYNAMIC", true));
    const PolygonMeshContainer::VtRecord noRecord = {0, 0, 0, 0};
    for (int32_t row = 0; row < kRowCount; ++row) {
        // Only the virtual texture layer gets a record made from the shared range; the other rows
        // pass zeros.
        const PolygonMeshContainer::VtRecord record =
            row == PolygonMeshContainer::LayerVirtualTexture ? BakedMeshObject::vtRecordOf(m_texCoords) : noRecord;
        for (const Group& group : m_groups[row]) {
            const String& shaderName = group.m_shader->getName().getName();
            const auto shader = Ref<Shader>::adopt(materials->getShader(shaderName));
            // Held for one group at a time, covering the material's lookup and creation, so
            // concurrent bakes can take turns between groups.
            const BakeLockGuard hold;
            const Earlier earlier = findEarlier(row, group.m_checksum);
            const auto material = Ref<Material>::adopt(best.fetch(*materials, shaderName, shader.get(), m_texCoords));
            if (earlier.m_row >= 0) {
                // The group's index serves as the slot number here. This works because the
                // container starts empty and each group adds exactly one slot, in order; adding or
                // skipping a slot would break it.
                const int32_t slot = container->addMesh(row, container->getMesh(earlier.m_row, earlier.m_index), record,
                                                        group.m_near, group.m_far, false);
                // The shared mesh carries the material of the group it was made for, so this slot
                // needs its own material and shader.
                container->setMaterialOverride(row, slot, material.get(), false);
                container->setShaderOverride(row, slot, shader.get(), false);
            } else {
                const auto mesh = Ref<PolygonMesh>::adopt(materials->createPolygonMesh(0));
                // The shared minimum and extent let normalised coordinates be turned back: with
                // 0.5 and 2, a stored 0.25 stands for 0.5 + 2 * 0.25 = 1.0.
                mesh->setAtlasRect(m_texCoords[0], m_texCoords[1], m_texCoords[2], m_texCoords[3]);
                if (mesh->getVertexBuffer() != nullptr && shader)
                    mesh->getVertexBuffer()->createFromMemory(shader.get(), 0, group.m_vertices.data(),
                                                              static_cast<uint32_t>(group.m_vertices.size()));
                // A triangle is three 16-bit indices, six bytes; an incomplete one at the end is
                // dropped.
                const int32_t triangles = static_cast<int32_t>(group.m_indices.size() / 6);
                IndexBuffer* indices = mesh->getIndexBuffer();
                indices->setPrimitiveCount(triangles);
                if (uint16_t* target = indices->lock(IndexBuffer::LockWrite); target != nullptr && triangles > 0)
                    std::memcpy(target, group.m_indices.data(), static_cast<size_t>(triangles) * 6);
                indices->unlock();
                mesh->setMaterial(material.get());
                container->addMesh(row, mesh.get(), record, group.m_near, group.m_far, false);
            }
        }
    }
    // Called after all rows are filled, with the box that convertVertex gathered over every merged
    // position.
    m_baked.finishContainer(boxMinimum(), boxMaximum());
    m_baked.rebuildOwnParameters();
}

} // namespace kz::graphics::engine
