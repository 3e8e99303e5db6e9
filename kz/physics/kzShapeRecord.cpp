/*
 * Writes a Bullet shape to a byte stream as a type number followed by its dimensions, and builds
 * the shape again from such a record. Compounds nest: each child is a transform followed by a full
 * record, so writing recurses directly and reading goes from readShapeRecord through readBody and
 * readCompound back to itself. The reader's ok() state carries errors upwards, and each level
 * deletes what it has built before returning null. The writer and the reader must agree on the
 * order and width of every field.
 */
#include "kz/physics/kzShapeRecord.h"

#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/physics/kzBulletShapeDesc.h"

namespace kz {

namespace {

// The record's type numbers are the library's own.
enum RecordType : uint32_t {
    RecordBox = 0,
    RecordTriangle = 1,
    RecordConvexHull = 4,
    RecordSphere = 8,
    RecordCapsule = 10,
    RecordCone = 11,
    RecordCylinder = 13,
    RecordCompound = 31,
};
// The numbers are stored in the data, so a library that renumbers its types has to break the build
// here instead of misreading records.
static_assert(static_cast<int>(RecordBox) == static_cast<int>(BOX_SHAPE_PROXYTYPE));
static_assert(static_cast<int>(RecordTriangle) == static_cast<int>(TRIANGLE_SHAPE_PROXYTYPE));
static_assert(static_cast<int>(RecordConvexHull) == static_cast<int>(CONVEX_HULL_SHAPE_PROXYTYPE));
static_assert(static_cast<int>(RecordSphere) == static_cast<int>(SPHERE_SHAPE_PROXYTYPE));
static_assert(static_cast<int>(RecordCapsule) == static_cast<int>(CAPSULE_SHAPE_PROXYTYPE));
static_assert(static_cast<int>(RecordCone) == static_cast<int>(CONE_SHAPE_PROXYTYPE));
static_assert(static_cast<int>(RecordCylinder) == static_cast<int>(CYLINDER_SHAPE_PROXYTYPE));
static_assert(static_cast<int>(RecordCompound) == static_cast<int>(COMPOUND_SHAPE_PROXYTYPE));

// Bytes of a hull point, and the least bytes of a compound child (transform and shape type).
constexpr int kPointBytes = 12;
// Origin 12 bytes, rotation 16 and type number 4 make 32.
constexpr int kChildMinBytes = 32;
// Below this squared length a child rotation cannot be normalised.
constexpr float kLeastRotationLength2 = 1e-12f;

void writeVector(ByteWriter& out, const btVector3& v)
{
    out.f32(v.x()).f32(v.y()).f32(v.z());
}

btVector3 readVector(ByteReader& in)
{
    // Three separate statements fix the reading order. As constructor arguments the calls could
    // run in any order and swap the coordinates.
    const float x = in.f32();
    const float y = in.f32();
    const float z = in.f32();
    return btVector3(x, y, z);
}

// Boxes and cylinders read back with the implicit dimensions they were written with (passing
// them to the constructor as half extents would take the margin off them again).
template <typename Shape>
btCollisionShape* withImplicitDimensions(const btVector3& dimensions)
{
    // With a margin of 0.04, a box of half extent 1 is written as 0.96. The constructor alone
    // would store 0.92, and the next line puts 0.96 back.
    auto* shape = new Shape(dimensions);
    shape->setImplicitShapeDimensions(dimensions);
    return shape;
}

btCollisionShape* readCompound(ByteReader& in, int depth)
{
    const uint32_t count = in.u32();
    // Bounds both the recursion and the loop before anything is allocated. The product is 64-bit
    // because a count of 134217728 times 32 would wrap to 0 in 32 bits.
    if (depth >= BulletShapeDesc::kMaxNesting || !in.need(static_cast<long long>(count) * kChildMinBytes)) {
        in.fail();
        return nullptr;
    }
    auto* compound = new btCompoundShape(true);
    bool usable = true;
    for (uint32_t i = 0; i < count; ++i) {
        const btVector3 origin = readVector(in);
        const float x = in.f32();
        const float y = in.f32();
        const float z = in.f32();
        const float w = in.f32();
        btCollisionShape* child = readShapeRecord(in, depth + 1);
        if (!in.ok()) {
            deleteShapeTree(child);
            deleteShapeTree(compound);
            return nullptr;
        }
        // A rotation of (nearly) no length turns into a matrix of NaNs: the compound is read on,
        // so that the stream stays in step, and then dropped.
        const btQuaternion rotation(x, y, z, w);
        const float length2 = rotation.length2();
        // Written as a negated comparison so that a NaN length is refused as well. The limit
        // corresponds to a length of one millionth, while the identity rotation has length 1.
        if (!(length2 > kLeastRotationLength2) || !std::isfinite(length2)) {
            usable = false;
        }
        // A null child on a healthy stream is left out and the compound stays usable, so it can
        // end up with fewer children than the count says. After a bad rotation the remaining
        // children are still read, but deleted at once.
        if (child != nullptr && usable) {
            compound->addChildShape(btTransform(rotation, origin), child);
        } else {
            deleteShapeTree(child);
        }
    }
    if (!usable) {
        deleteShapeTree(compound);
        return nullptr;
    }
    return compound;
}

// Null does not always mean a broken stream: an unknown type or axis gives null without marking
// the reader as failed.
btCollisionShape* readBody(ByteReader& in, uint32_t type, int depth)
{
    switch (type) {
    case RecordBox:
        return withImplicitDimensions<btBoxShape>(readVector(in));
    case RecordTriangle: {
        const btVector3 a = readVector(in);
        const btVector3 b = readVector(in);
        const btVector3 c = readVector(in);
        return new btTriangleShape(a, b, c);
    }
    case RecordConvexHull: {
        const uint32_t count = in.u32();
        if (!in.need(static_cast<long long>(count) * kPointBytes))
            return nullptr;
        // The length check comes first, so that a huge count does not lead to a huge allocation.
        std::vector<btVector3> points(count);
        for (btVector3& point : points)
            point = readVector(in);
        // btVector3 is 16 bytes: the library reads the points at that stride.
        return new btConvexHullShape(count > 0 ? &points[0].x() : nullptr, static_cast<int>(count),
                                     sizeof(btVector3));
    }
    case RecordSphere:
        return new btSphereShape(in.f32());
    case RecordCapsule: {
        const float radius = in.f32();
        in.u8(); // the system makes capsules along Y only
        const float halfHeight = in.f32();
        // The record holds half the height of the cylindrical part and the constructor takes all
        // of it: 0.5 becomes 1.
        return new btCapsuleShape(radius, 2.0f * halfHeight);
    }
    case RecordCone: {
        const float radius = in.f32();
        const uint8_t axis = in.u8();
        const float height = in.f32();
        // The values 0, 1 and 2 stand for X, Y and Z. Another value gives no shape, but the whole
        // body has been read by then, so the next record starts at the right byte.
        switch (axis) {
        case 0:
            return new btConeShapeX(radius, height);
        case 1:
            return new btConeShape(radius, height);
        case 2:
            return new btConeShapeZ(radius, height);
        default:
            return nullptr;
        }
    }
    case RecordCylinder: {
        const uint8_t axis = in.u8();
        const btVector3 dimensions = readVector(in);
        switch (axis) {
        case 0:
            return withImplicitDimensions<btCylinderShapeX>(dimensions);
        case 1:
            return withImplicitDimensions<btCylinderShape>(dimensions);
        case 2:
            return withImplicitDimensions<btCylinderShapeZ>(dimensions);
        default:
            return nullptr;
        }
    }
    case RecordCompound:
        return readCompound(in, depth);
    default:
        return nullptr;
    }
}

} // namespace

// The shape must not be null, and its type number decides which static cast is valid.
void writeShapeRecord(ByteWriter& out, const btCollisionShape* shape)
{
    const auto type = static_cast<uint32_t>(shape->getShapeType());
    out.u32(type);
    switch (type) {
    case RecordBox:
        // These dimensions exclude the margin, which is not written itself.
        writeVector(out, static_cast<const btBoxShape*>(shape)->getImplicitShapeDimensions());
        break;
    case RecordTriangle: {
        const auto* triangle = static_cast<const btTriangleShape*>(shape);
        for (const btVector3& vertex : triangle->m_vertices1)
            writeVector(out, vertex);
        break;
    }
    case RecordConvexHull: {
        const auto* hull = static_cast<const btConvexHullShape*>(shape);
        out.u32(static_cast<uint32_t>(hull->getNumPoints()));
        // The points are written with the local scaling applied, so the hull read back needs no
        // scaling of its own.
        for (int i = 0; i < hull->getNumPoints(); ++i)
            writeVector(out, hull->getScaledPoint(i));
        break;
    }
    case RecordSphere:
        out.f32(static_cast<const btSphereShape*>(shape)->getRadius());
        break;
    case RecordCapsule: {
        const auto* capsule = static_cast<const btCapsuleShape*>(shape);
        // The axis is written although reading ignores it, so the byte has to stay in the layout.
        out.f32(capsule->getRadius()).u8(static_cast<uint8_t>(capsule->getUpAxis())).f32(capsule->getHalfHeight());
        break;
    }
    case RecordCone: {
        const auto* cone = static_cast<const btConeShape*>(shape);
        out.f32(cone->getRadius()).u8(static_cast<uint8_t>(cone->getConeUpIndex())).f32(cone->getHeight());
        break;
    }
    case RecordCylinder: {
        const auto* cylinder = static_cast<const btCylinderShape*>(shape);
        out.u8(static_cast<uint8_t>(cylinder->getUpAxis()));
        writeVector(out, cylinder->getImplicitShapeDimensions());
        break;
    }
    case RecordCompound: {
        const auto* compound = static_cast<const btCompoundShape*>(shape);
        out.u32(static_cast<uint32_t>(compound->getNumChildShapes()));
        for (int i = 0; i < compound->getNumChildShapes(); ++i) {
            // The order is origin, rotation as x, y, z, w, then the child's own record, as
            // readCompound expects it.
            const btTransform& transform = compound->getChildTransform(i);
            const btQuaternion rotation = transform.getRotation();
            writeVector(out, transform.getOrigin());
            out.f32(rotation.x()).f32(rotation.y()).f32(rotation.z()).f32(rotation.w());
            writeShapeRecord(out, compound->getChildShape(i));
        }
        break;
    }
    // Other types leave only their number, which reads back as a null shape with the stream still
    // in step.
    default:
        break;
    }
}

// Callers tell the two kinds of null apart through in.ok(): false means the stream cannot be
// continued, true means this record simply yields no shape.
btCollisionShape* readShapeRecord(ByteReader& in, int depth)
{
    const uint32_t type = in.u32();
    if (!in.ok())
        return nullptr;
    btCollisionShape* shape = nullptr;
    try {
        shape = readBody(in, type, depth);
    } catch (const std::bad_alloc&) {
        // Marking the reader as failed makes every enclosing compound give up and delete its parts
        // too.
        in.fail();
        return nullptr;
    }
    // Input that ends inside the body can still have produced a shape from incomplete values, so
    // it is thrown away.
    if (!in.ok()) {
        deleteShapeTree(shape);
        return nullptr;
    }
    return shape;
}

// Children go first, because the compound does not delete them and is needed to reach them. Each
// shape must appear only once in the tree, as in those built by readShapeRecord, or it would be
// deleted twice.
void deleteShapeTree(btCollisionShape* shape)
{
    if (shape == nullptr)
        return;
    if (shape->getShapeType() == COMPOUND_SHAPE_PROXYTYPE) {
        auto* compound = static_cast<btCompoundShape*>(shape);
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            deleteShapeTree(compound->getChildShape(i));
    }
    delete shape;
}

} // namespace kz
