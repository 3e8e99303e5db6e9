/*
 * Fills, copies and hashes shape descriptions, and moves them to and from a nested binary record.
 * Each shape setter starts from reset() and then stores what its kind needs; none of them computes
 * the hash, so computeHash() has to run after the last change and before getHash(). The hash adds
 * up a fixed byte image of the scalars, the mesh name, the points and the children's hashes.
 * write() and readRecord() call themselves for each child and must agree on the order and width of
 * every field. Both read() overloads end in readRecord() and leave a reset description when it
 * fails.
 */
#include "kz/physics/kzBulletShapeDesc.h"

#include <cstring>
#include <string>

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashLookup2.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/physics/kzPhysicsRead.h"

namespace kz {

// ---- Construction and copies ----

BulletShapeDesc::BulletShapeDesc()
{
    reset();
}

BulletShapeDesc::BulletShapeDesc(const BulletShapeDesc& other)
{
    reset();
    *this = other;
}

BulletShapeDesc::~BulletShapeDesc() = default;

// m_marginApplied starts at 1, so a description built in code keeps its size as given;
// readRecord() puts it to 0 afterwards to notice records that carry no margin tag.
void BulletShapeDesc::resetScalars()
{
    m_hashDirty = 1;
    m_kind = ShapeNone;
    m_scale = Vector3<float>(1.0f, 1.0f, 1.0f);
    m_size = Vector3<float>(1.0f, 1.0f, 1.0f);
    m_radius = 1.0f;
    m_meshMode = MeshDecomposition;
    m_bodyKind = BodyRigid;
    m_marginApplied = 1;
    m_position = Vector3<float>();
    m_rotation = Quaternion<float>();
    m_recentreMesh = false;
    m_contactResponse = 1;
    m_stiffness = Vector3<float>(0.5f, 0.5f, 0.5f);
    m_hash = 0;
}

void BulletShapeDesc::reset()
{
    resetScalars();
    setMeshContainer(nullptr);
    m_children.clear();
}

BulletShapeDesc& BulletShapeDesc::operator=(const BulletShapeDesc& other)
{
    if (this == &other) {
        return *this;
    }
    // The source may be one of this description's own children: copy its children first.
    std::vector<BulletShapeDesc> children(other.m_children);
    std::vector<Vector3<float>> vertices(other.m_vertices);
    Ref<graphics::PolygonMeshContainer> mesh = other.m_mesh;
    m_hashDirty = other.m_hashDirty;
    m_kind = other.m_kind;
    m_scale = other.m_scale;
    m_size = other.m_size;
    m_radius = other.m_radius;
    m_meshMode = other.m_meshMode;
    m_bodyKind = other.m_bodyKind;
    m_marginApplied = other.m_marginApplied;
    m_position = other.m_position;
    m_rotation = other.m_rotation;
    m_recentreMesh = other.m_recentreMesh;
    m_contactResponse = other.m_contactResponse;
    m_stiffness = other.m_stiffness;
    m_hash = other.m_hash;
    m_mesh = std::move(mesh);
    m_vertices = std::move(vertices);
    // Has to come last: replacing the list destroys the old children, and with them the source
    // when it is one of them, so nothing may be read from other after this.
    m_children = std::move(children);
    return *this;
}

void BulletShapeDesc::setMeshContainer(graphics::PolygonMeshContainer* mesh)
{
    // The temporary takes its reference before the old one is released, so passing the container
    // already held does not free it.
    m_mesh = Ref<graphics::PolygonMeshContainer>(mesh);
}

// ---- Setters ----

void BulletShapeDesc::setBox(const Vector3<float>& halfExtents, const Vector3<float>& scale)
{
    // Resetting first gives the scalars a box does not use their defaults, so they add the same
    // bytes to the hash of every box. It also drops position, rotation and contact response, which
    // must therefore be set after the setter. The arguments must not refer to this description's
    // own m_size or m_scale, since both become 1 here before they are read; the other setters
    // follow the same pattern.
    reset();
    m_kind = ShapeBox;
    m_size = halfExtents;
    m_scale = scale;
}

void BulletShapeDesc::setSphere(float radius, const Vector3<float>& scale)
{
    reset();
    m_kind = ShapeSphere;
    // A sphere is sized by m_radius and leaves m_size at 1, whereas cone and capsule keep their
    // radius in m_size.x.
    m_radius = radius;
    m_scale = scale;
}

void BulletShapeDesc::setCylinderX(const Vector3<float>& size, const Vector3<float>& scale)
{
    reset();
    m_kind = ShapeCylinderX;
    m_size = size;
    m_scale = scale;
}

void BulletShapeDesc::setCylinder(const Vector3<float>& size, const Vector3<float>& scale)
{
    reset();
    m_kind = ShapeCylinderY;
    m_size = size;
    m_scale = scale;
}

void BulletShapeDesc::setCylinderZ(const Vector3<float>& size, const Vector3<float>& scale)
{
    reset();
    m_kind = ShapeCylinderZ;
    m_size = size;
    m_scale = scale;
}

void BulletShapeDesc::setCone(const Vector3<float>& size, const Vector3<float>& scale)
{
    reset();
    m_kind = ShapeCone;
    m_size = size;
    m_scale = scale;
}

void BulletShapeDesc::setCapsule(const Vector3<float>& size, const Vector3<float>& scale)
{
    reset();
    m_kind = ShapeCapsule;
    m_size = size;
    m_scale = scale;
}

void BulletShapeDesc::setConvexHull(const Vector3<float>* vertices, int count, const Vector3<float>& scale)
{
    reset();
    m_kind = ShapeConvexHull;
    // A null pointer or a count of zero or less gives a hull without points. The explicit clear is
    // needed because reset() keeps the vertices. The source must not point into this description's
    // own points, which assign() overwrites.
    if (vertices != nullptr && count > 0) {
        m_vertices.assign(vertices, vertices + count);
    } else {
        m_vertices.clear();
    }
    m_scale = scale;
}

void BulletShapeDesc::setMesh(graphics::PolygonMeshContainer* mesh, const Vector3<float>& scale, uint8_t meshMode)
{
    reset();
    m_kind = ShapeMesh;
    // reset() has already released the previous mesh, so a caller passing that same container
    // needs a reference of its own.
    setMeshContainer(mesh);
    m_scale = scale;
    m_meshMode = meshMode;
}

// ---- Children and vertices ----

void BulletShapeDesc::pushChild(const BulletShapeDesc& child)
{
    // A copy first: child may live inside m_children, which the push may move.
    BulletShapeDesc copy(child);
    // Declaring a copy constructor leaves the class without a move constructor, so this still
    // makes a deep copy of the child and its whole subtree.
    m_children.push_back(std::move(copy));
}

bool BulletShapeDesc::popChild(BulletShapeDesc& child)
{
    if (m_children.empty()) {
        return false;
    }
    // Copied and removed before child is assigned, so child may be this very description: it then
    // becomes its own last child. With an empty list child is left untouched.
    BulletShapeDesc last(m_children.back());
    m_children.pop_back();
    child = last;
    return true;
}

void BulletShapeDesc::clearChildren()
{
    m_children.clear();
}

void BulletShapeDesc::resizeVertices(int count)
{
    if (count < 0) {
        count = 0;
    }
    // An equal count keeps the existing points; they are not zeroed.
    if (static_cast<size_t>(count) != m_vertices.size()) {
        m_vertices.assign(static_cast<size_t>(count), Vector3<float>());
    }
}

// ---- Hash ----

namespace {

} // namespace

// The image must fill kHashImageSize exactly: 4 + 12 + 12 + 4 for kind, scale, size and radius, 4
// single bytes, 12 + 16 for position and rotation, 4 for the two flags and padding, 12 for
// stiffness, 80 in all. The zero bytes pad each group of small fields to 4 bytes. A new field has
// to enlarge the constant too, and changes every hash.
void BulletShapeDesc::writeHashImage(uint8_t* image) const
{
    ByteWriter(image, kHashImageSize)
        .u32(static_cast<uint32_t>(m_kind))
        .vector(m_scale)
        .vector(m_size)
        .f32(m_radius)
        .u8(m_meshMode)
        .u8(m_bodyKind)
        .u8(m_marginApplied)
        .u8(0)
        .vector(m_position)
        .quaternion(m_rotation)
        .u8(m_recentreMesh ? 1 : 0)
        .u8(m_contactResponse)
        .u16(0)
        .vector(m_stiffness);
}

uint32_t BulletShapeDesc::computeHash()
{
    uint8_t image[kHashImageSize];
    writeHashImage(image);
    uint32_t h = hashLookup2(image, sizeof(image), 0);
    if (m_mesh != nullptr) {
        // Only the name counts, not the geometry: two containers of the same name add the same
        // value, and no mesh adds nothing.
        h += m_mesh->getName().getHash();
    }
    // Hashed as the little-endian image of the points, whatever the host's order.
    std::vector<uint8_t> points(m_vertices.size() * 12);
    ByteWriter pointWriter(points.data(), static_cast<int>(points.size()));
    for (const Vector3<float>& v : m_vertices) {
        pointWriter.vector(v);
    }
    h += hashLookup2(points.data(), points.size(), 0);
    for (BulletShapeDesc& child : m_children) {
        // The recursion also refreshes each child's own m_hash. The parts are added with 32-bit
        // wraparound, so the order of the children does not change the sum, while the order of the
        // points does.
        h += child.computeHash();
    }
    m_hash = h;
    return h;
}

// ---- Record ----

namespace {

// These values are stored in records, so they must keep their meaning; 0 is taken as the end mark.
// A new tag with a payload needs a branch in readRecord(), which would otherwise take the payload
// bytes for further tags.
constexpr uint8_t kTagMeshOptions = 1;
constexpr uint8_t kTagMargin = 2;
constexpr uint8_t kTagVertices = 3;

// Bytes of a record before its child records: kind, scale, size, radius, mesh mode, position,
// rotation and the child count.
constexpr int kRecordHeadSize = 1 + 12 + 12 + 4 + 1 + 12 + 16 + 2;
// The least a whole record takes: the head, an empty name and the end tag.
constexpr int kMinRecordSize = kRecordHeadSize + 1 + 1;

} // namespace

bool BulletShapeDesc::write(OutputStream& out) const
{
    // The limits are checked before this level writes its first byte. A child that fails its own
    // check does so later, when its parents' leading fields are already in the stream.
    if (m_children.size() > static_cast<size_t>(kMaxChildren) ||
        m_vertices.size() > static_cast<size_t>(kMaxVertices)) {
        KZ_LOG_ERROR("Shape description too large (%d children, %d vertices)\n", getChildCount(), getVertexCount());
        return false;
    }
    const char* name = nullptr;
    int nameLength = 0;
    if (m_mesh != nullptr && m_mesh->getName().hasName()) {
        name = m_mesh->getName().getName().getData();
        nameLength = m_mesh->getName().getName().getLength();
    }
    if (nameLength > kMaxMeshNameLength) {
        KZ_LOG_ERROR("Mesh name too long (%d bytes): %s\n", nameLength, name);
        return false;
    }

    out.writeUInt8(static_cast<uint8_t>(m_kind));
    physics::writeVector(out, m_scale);
    physics::writeVector(out, m_size);
    out.writeFloat(m_radius);
    out.writeUInt8(m_meshMode);
    physics::writeVector(out, m_position);
    out.writeFloat(m_rotation.x).writeFloat(m_rotation.y).writeFloat(m_rotation.z).writeFloat(m_rotation.w);
    out.writeUInt16(static_cast<uint16_t>(m_children.size()));
    // Child records sit between the child count and this record's own mesh name and tags, so the
    // reader must finish all children before it reads the name.
    for (const BulletShapeDesc& child : m_children) {
        if (!child.write(out)) {
            return false;
        }
    }
    out.writeUInt8(static_cast<uint8_t>(nameLength));
    if (nameLength > 0 && out.write(name, nameLength) != nameLength) {
        return false;
    }
    // Contact response and stiffness have no place in the record: a description read back has
    // their defaults, 1 and 0.5.
    out.writeUInt8(kTagMeshOptions);
    out.writeBool(m_recentreMesh);
    out.writeUInt8(m_bodyKind);
    out.writeUInt8(kTagMargin);
    out.writeUInt8(m_marginApplied);
    if (!m_vertices.empty()) {
        out.writeUInt8(kTagVertices);
        out.writeUInt16(static_cast<uint16_t>(m_vertices.size()));
        for (const Vector3<float>& v : m_vertices) {
            physics::writeVector(out, v);
        }
    }
    // The record stores no total length, so this end mark is what tells the reader where the next
    // record begins.
    out.writeUInt8(0);
    return true;
}

namespace {

} // namespace

bool BulletShapeDesc::read(InputStream& in)
{
    ByteReader reader(in);
    return read(reader);
}

bool BulletShapeDesc::read(ByteReader& in)
{
    // Non-finite floats of the whole description, children included, get a single warning.
    const int replacedBefore = in.replacedCount();
    // The top level counts as depth 1, so 16 levels pass and a seventeenth fails.
    const bool ok = readRecord(in, 1);
    const int replaced = in.replacedCount() - replacedBefore;
    if (replaced > 0) {
        KZ_LOG_WARNING("%d non-finite value(s) in the shape description replaced by their defaults\n", replaced);
    }
    if (ok) {
        return true;
    }
    reset();
    // reset() leaves the points alone, so those of a half-read record are removed here.
    m_vertices.clear();
    return false;
}

bool BulletShapeDesc::readRecord(ByteReader& in, int depth)
{
    const char* const where = "kz::BulletShapeDesc::read";
    reset();
    m_marginApplied = 0;
    m_hashDirty = 1;

    if (depth > kMaxNesting) {
        ::kz::logMessage(1, 1, 4, __FILE__, where, __LINE__, "Shape description nested deeper than %d\n", kMaxNesting);
        return false;
    }
    // One check covers the 60 bytes up to and including the child count, so those fields are read
    // without further tests.
    if (in.remaining() < kRecordHeadSize) {
        ::kz::logMessage(1, 1, 4, __FILE__, where, __LINE__, "Shape description cut short\n");
        return false;
    }
    m_kind = in.u8();
    // Fields were reset above: a non-finite value keeps the field's default.
    physics::RecordReader fields(in, where);
    fields.readVector(m_scale);
    fields.readVector(m_size);
    fields.readFloat(m_radius);
    m_meshMode = in.u8();
    fields.readVector(m_position);
    fields.readQuaternion(m_rotation);

    const int16_t childCount = in.i16();
    // A child takes at least 62 bytes, so 620 bytes left allow at most 10 children. Testing this
    // before the reserve keeps a false count from asking for a huge allocation.
    if (childCount < 0 || static_cast<long long>(childCount) * kMinRecordSize > in.remaining()) {
        ::kz::logMessage(1, 1, 4, __FILE__, where, __LINE__, "Shape description child count %d beyond the record\n",
                    childCount);
        return false;
    }
    // Growing the list step by step would deep-copy the children already read at each
    // reallocation.
    m_children.reserve(static_cast<size_t>(childCount));
    for (int i = 0; i < childCount; ++i) {
        BulletShapeDesc child;
        // Calls readRecord() rather than read(), so the warning about replaced values is left to
        // the top level. A failure passes straight up, and the top level resets the whole tree.
        if (!child.readRecord(in, depth + 1)) {
            return false;
        }
        m_children.push_back(std::move(child));
    }

    if (in.remaining() < 1) {
        ::kz::logMessage(1, 1, 4, __FILE__, where, __LINE__, "Shape description cut short\n");
        return false;
    }
    const uint8_t nameLength = in.u8();
    if (nameLength > 0) {
        if (in.remaining() < nameLength) {
            ::kz::logMessage(1, 1, 4, __FILE__, where, __LINE__, "Mesh name length %d beyond the record\n", nameLength);
            return false;
        }
        // The length is one byte, at most 255, so the name and its terminator always fit.
        char name[kMaxMeshNameLength + 1];
        in.bytes(name, nameLength);
        name[nameLength] = '\0';
        // The loader hands over its reference.
        m_mesh = Ref<graphics::PolygonMeshContainer>::adopt(graphics::loadMeshContainer(name, "collision"));
    }

    // Tags may come in any order; when one is repeated, its last values stay.
    for (;;) {
        if (in.remaining() < 1) {
            ::kz::logMessage(1, 1, 4, __FILE__, where, __LINE__, "Shape description tags cut short\n");
            return false;
        }
        const uint8_t tag = in.u8();
        if (tag == 0) {
            break;
        }
        if (tag == kTagMeshOptions) {
            if (in.remaining() < 2) {
                return false;
            }
            m_recentreMesh = in.boolean();
            m_bodyKind = in.u8();
        } else if (tag == kTagMargin) {
            if (in.remaining() < 1) {
                return false;
            }
            m_marginApplied = in.u8();
        } else if (tag == kTagVertices) {
            if (in.remaining() < 2) {
                return false;
            }
            const int16_t count = in.i16();
            // Each point takes 12 bytes, so a count of 100 needs 1200 bytes still in the stream.
            if (count < 0 || static_cast<long long>(count) * 12 > in.remaining()) {
                ::kz::logMessage(1, 1, 4, __FILE__, where, __LINE__, "Vertex count %d beyond the record\n", count);
                return false;
            }
            resizeVertices(count);
            for (Vector3<float>& v : m_vertices) {
                fields.readVector(v);
            }
        }
        // Any other tag has no payload.
    }

    // Reached with bit 0 clear when the record had no margin tag or stored that bit as 0. A size
    // of 1.0 then becomes 0.98 on each axis. Setting the bit makes a later write() store it, so
    // the reduction is not applied again on the next read.
    if ((m_marginApplied & 1) == 0) {
        m_size = m_size - kMarginReduction;
        m_marginApplied |= 1;
    }
    return true;
}

} // namespace kz
