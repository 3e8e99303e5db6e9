/*
 * Checks that collision shapes survive being written to bytes and read back, one shape record at a
 * time and as whole cache snapshots. A snapshot is a 32-bit entry count followed by entries of a
 * has-shape byte, a 32-bit key and, when that byte is 1, a record that opens with the shape type.
 * The record tests go through record and readBack, while the snapshot tests go through save and
 * load or feed load with bytes assembled by hand. Two kinds of bad data are told apart: a value
 * that cannot be used costs its own entry and reading goes on, but a short or impossible length
 * fails the load. The last test saves a cache while worker jobs and other threads are still
 * changing it.
 */
#include "kz/physics/kzShapeRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btTriangleShape.h>

#include "PhysicsMeshFixtures.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/physics/kzBulletShapeDesc.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

namespace {

using kz::BulletCollisionShape;
using kz::BulletShapeCache;
using kz::BulletShapeDesc;
using kz::Vector3;
using Bytes = std::vector<uint8_t>;

// Deletes through kz::deleteShapeTree because a btCompoundShape does not delete its children in
// its own destructor. With a plain delete, the child shapes of restored compounds would leak.
struct ShapeTree {
    void operator()(btCollisionShape* shape) const { kz::deleteShapeTree(shape); }
};
using ShapePtr = std::unique_ptr<btCollisionShape, ShapeTree>;

// Writes the shape into a 65536-byte scratch buffer and cuts the result to the writer's final
// position, so two records can be compared as vectors. A shape whose record is larger than the
// buffer shows up as a failed out.ok().
Bytes record(const btCollisionShape* shape)
{
    Bytes bytes(1 << 16);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    kz::writeShapeRecord(out, shape);
    EXPECT_TRUE(out.ok());
    bytes.resize(static_cast<size_t>(out.position()));
    return bytes;
}

// Returns the shape with ownership, and null if the record yields none, so callers test the
// pointer before use. Reaching the end exactly matters as much as the shape: leftover bytes would
// put the next entry of a snapshot out of step.
ShapePtr readBack(const Bytes& bytes)
{
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()));
    ShapePtr shape(kz::readShapeRecord(in));
    EXPECT_TRUE(in.ok());
    EXPECT_TRUE(in.atEnd()) << "the record is read whole";
    return shape;
}

// Little-endian pieces of hand-made snapshots.
struct Snapshot {
    Bytes bytes;
    // The writers return the snapshot itself, so a whole byte layout can be chained in the order
    // in which it will be read.
    Snapshot& u8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Snapshot& u32(uint32_t v)
    {
        // The low byte goes first: 31 becomes 1F 00 00 00, whatever the byte order of the machine
        // running the test.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Snapshot& f32(float v)
    {
        uint32_t bits;
        // Copying the bits keeps NaN and infinity as they are, which the non-finite test relies
        // on. 1.0f has the bits 0x3F800000 and so comes out as 00 00 80 3F.
        std::memcpy(&bits, &v, 4);
        return u32(bits);
    }
    // Appends a whole entry of 13 bytes: has-shape 1, the key, type 8 and the radius (1 + 4 + 4 +
    // 4). The truncation test does its arithmetic with this size.
    Snapshot& sphere(uint32_t key, float radius) { return u8(1).u32(key).u32(8).f32(radius); }
    // A compound nested `levels` deep around one sphere.
    Snapshot& nested(int levels)
    {
        // Each level is a compound record with one child: type 31, child count 1, a zero origin
        // and the identity rotation 0, 0, 0, 1. The child's own record follows directly, so the
        // next turn of the loop, or the sphere at the end, becomes that child. The has-shape byte
        // and key are not written here and must come from the caller.
        for (int i = 0; i < levels; ++i)
            u32(31).u32(1).f32(0).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1);
        return u32(8).f32(1.0f);
    }
};

bool load(BulletShapeCache& cache, const Bytes& bytes)
{
    // The stream works on the vector's own memory, which FLAG_NOT_OWNER leaves with the vector.
    // The cast just meets the pointer type of the constructor.
    kz::MemoryStream in(const_cast<uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    return cache.load(in);
}

Bytes save(BulletShapeCache& cache)
{
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    EXPECT_TRUE(cache.save(out));
    // The bytes are copied out because the stream and its buffer end with this function.
    return Bytes(out.getData(), out.getData() + out.getSize());
}

void expectVector(const btVector3& actual, const btVector3& expected, const char* what)
{
    // Compares x, y and z and leaves out the fourth float of btVector3, which is padding here. The
    // tolerance is absolute, which suits the small dimensions used in these tests.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
}

// Every shape type through its record: the shape read back has the dimensions written, and writes
// the same record again.
TEST(ShapeRecord, EveryTypeReadsBackAsWritten)
{
    // A row of the table: make returns a new shape that the loop takes over, and check receives
    // the original first and the restored shape second. A null check leaves the comparison to the
    // shape type and the rewritten bytes.
    struct Case {
        const char* name;
        std::function<btCollisionShape*()> make;
        std::function<void(const btCollisionShape&, const btCollisionShape&)> check;
        // Child rotations pass through the library's matrix form and come back within rounding.
        bool exact = true;
    };
    const btVector3 hullPoints[] = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 3}};
    const std::vector<Case> cases = {
        {"box", [] { return new btBoxShape(btVector3(1, 2, 3)); },
         [](const btCollisionShape& a, const btCollisionShape& b) {
             expectVector(static_cast<const btBoxShape&>(b).getImplicitShapeDimensions(),
                          static_cast<const btBoxShape&>(a).getImplicitShapeDimensions(), "box");
         }},
        {"scaled box",
         [] {
             auto* box = new btBoxShape(btVector3(1, 1, 1));
             // Scaling is applied after construction, so the original has half extents 2, 3, 4
             // through its scaling. The restored box must reach the same dimensions with scaling
             // 1, 1, 1; keeping the scaling as well would apply it twice.
             box->setLocalScaling(btVector3(2, 3, 4));
             return box;
         },
         [](const btCollisionShape& a, const btCollisionShape& b) {
             expectVector(static_cast<const btBoxShape&>(b).getImplicitShapeDimensions(),
                          static_cast<const btBoxShape&>(a).getImplicitShapeDimensions(), "scaling folded in");
             expectVector(b.getLocalScaling(), btVector3(1, 1, 1), "unit scaling");
         }},
        {"triangle", [] { return new btTriangleShape(btVector3(1, 2, 3), btVector3(-1, 0, 4), btVector3(5, 6, -7)); },
         [](const btCollisionShape& a, const btCollisionShape& b) {
             for (int i = 0; i < 3; ++i)
                 expectVector(static_cast<const btTriangleShape&>(b).m_vertices1[i],
                              static_cast<const btTriangleShape&>(a).m_vertices1[i], "vertex");
         }},
        {"hull",
         [&] {
             auto* hull = new btConvexHullShape(&hullPoints[0].x(), 4, sizeof(btVector3));
             hull->setLocalScaling(btVector3(2, 2, 2));
             return hull;
         },
         [](const btCollisionShape& a, const btCollisionShape& b) {
             const auto& ha = static_cast<const btConvexHullShape&>(a);
             const auto& hb = static_cast<const btConvexHullShape&>(b);
             ASSERT_EQ(hb.getNumPoints(), 4);
             for (int i = 0; i < 4; ++i)
                 expectVector(hb.getScaledPoint(i), ha.getScaledPoint(i), "point");
             // The fourth point is (0, 0, 3) and the scaling is 2, so a restored hull holds (0, 0,
             // 6) itself.
             expectVector(hb.getScaledPoint(3), btVector3(0, 0, 6), "scaling folded into the points");
         }},
        {"sphere",
         [] {
             auto* sphere = new btSphereShape(0.75f);
             // A Bullet sphere takes its radius from the x scaling alone: 0.75 * 2 = 1.5, and the
             // 5s have no effect.
             sphere->setLocalScaling(btVector3(2, 5, 5));
             return sphere;
         },
         [](const btCollisionShape&, const btCollisionShape& b) {
             EXPECT_FLOAT_EQ(static_cast<const btSphereShape&>(b).getRadius(), 1.5f);
         }},
        {"capsule", [] { return new btCapsuleShape(0.5f, 2.0f); },
         [](const btCollisionShape&, const btCollisionShape& b) {
             const auto& capsule = static_cast<const btCapsuleShape&>(b);
             EXPECT_FLOAT_EQ(capsule.getRadius(), 0.5f);
             // The constructor takes the full height of the middle part, 2.0, while the getter
             // gives half of it.
             EXPECT_FLOAT_EQ(capsule.getHalfHeight(), 1.0f);
             EXPECT_EQ(capsule.getUpAxis(), 1);
         }},
        {"cone x", [] { return new btConeShapeX(0.5f, 2.0f); }, nullptr},
        {"cone y", [] { return new btConeShape(0.75f, 3.0f); }, nullptr},
        {"cone z",
         [] { return new btConeShapeZ(1.0f, 4.0f); },
         [](const btCollisionShape&, const btCollisionShape& b) {
             const auto& cone = static_cast<const btConeShape&>(b);
             EXPECT_EQ(cone.getConeUpIndex(), 2);
             EXPECT_FLOAT_EQ(cone.getRadius(), 1.0f);
             EXPECT_FLOAT_EQ(cone.getHeight(), 4.0f);
         }},
        {"cylinder x", [] { return new btCylinderShapeX(btVector3(2, 1, 1)); }, nullptr},
        {"cylinder y", [] { return new btCylinderShape(btVector3(1, 2, 1)); }, nullptr},
        {"cylinder z",
         [] { return new btCylinderShapeZ(btVector3(1, 1, 3)); },
         [](const btCollisionShape& a, const btCollisionShape& b) {
             const auto& cylinder = static_cast<const btCylinderShape&>(b);
             EXPECT_EQ(cylinder.getUpAxis(), 2);
             expectVector(cylinder.getImplicitShapeDimensions(),
                          static_cast<const btCylinderShape&>(a).getImplicitShapeDimensions(), "cylinder");
         }},
        {"two boxes and a capsule",
         [] {
             auto* compound = new btCompoundShape(true);
             compound->addChildShape(btTransform(btQuaternion(0, 0, 0, 1), btVector3(1, 0, 0)),
                                     new btBoxShape(btVector3(0.5f, 0.5f, 0.5f)));
             compound->addChildShape(btTransform(btQuaternion(btVector3(0, 1, 0), 0.5f), btVector3(0, 2, -1)),
                                     new btBoxShape(btVector3(1, 0.25f, 2)));
             compound->addChildShape(btTransform(btQuaternion(btVector3(1, 0, 0), -1.0f), btVector3(0, 0, 3)),
                                     new btCapsuleShape(0.3f, 1.0f));
             return compound;
         },
         [](const btCollisionShape& a, const btCollisionShape& b) {
             const auto& ca = static_cast<const btCompoundShape&>(a);
             const auto& cb = static_cast<const btCompoundShape&>(b);
             ASSERT_EQ(cb.getNumChildShapes(), 3);
             EXPECT_NE(cb.getDynamicAabbTree(), nullptr);
             for (int i = 0; i < 3; ++i) {
                 expectVector(cb.getChildTransform(i).getOrigin(), ca.getChildTransform(i).getOrigin(), "origin");
                 const btQuaternion qa = ca.getChildTransform(i).getRotation();
                 const btQuaternion qb = cb.getChildTransform(i).getRotation();
                 // A quaternion and its negation are the same rotation, so the absolute dot
                 // product is compared with 1 instead of comparing components.
                 EXPECT_NEAR(std::abs(qa.dot(qb)), 1.0f, 1e-5f) << "child " << i;
                 EXPECT_EQ(cb.getChildShape(i)->getShapeType(), ca.getChildShape(i)->getShapeType());
             }
             expectVector(static_cast<const btBoxShape*>(cb.getChildShape(1))->getImplicitShapeDimensions(),
                          static_cast<const btBoxShape*>(ca.getChildShape(1))->getImplicitShapeDimensions(),
                          "child box");
         },
         false},
    };
    // Each shape is written, read back and written again. An ASSERT inside a check leaves that
    // lambda and the loop goes on, whereas the ASSERT on the restored pointer ends the whole test,
    // because the lines after it dereference the pointer.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShapePtr original(c.make());
        const Bytes written = record(original.get());
        ShapePtr restored = readBack(written);
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->getShapeType(), original->getShapeType());
        if (c.check)
            c.check(*original, *restored);
        // With exact set, the second record must match the first byte for byte, which also covers
        // the rows without a check. For the compound, rounding in the child rotations may change
        // low bits, so its record is compared by length.
        if (c.exact)
            EXPECT_EQ(record(restored.get()), written) << "a restored shape writes the record it came from";
        else
            EXPECT_EQ(record(restored.get()).size(), written.size());
    }
}

// Pins the byte layout itself. The round-trip tests would still pass if writer and reader changed
// together, but stored snapshots would then no longer load.
TEST(ShapeRecord, BytesOfABoxRecordAndOfAOneEntrySnapshot)
{
    btBoxShape box(btVector3(2, 2, 2));
    // Sets the stored dimensions directly, since the constructor subtracts the collision margin
    // from the half extents and the floats would not be round. The record is then type 0 followed
    // by 1.0, 2.0 and 0.5.
    box.setImplicitShapeDimensions(btVector3(1.0f, 2.0f, 0.5f));
    EXPECT_EQ(record(&box), (Bytes{0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x3F}));

    BulletShapeCache cache;
    BulletShapeDesc sphere;
    sphere.setSphere(1.0f, Vector3<float>(1, 1, 1));
    // getShape hands the caller a reference, which is released at once. The cache keeps its own,
    // so the entry is still there to be saved.
    cache.getShape(&sphere)->release();
    const uint32_t key = sphere.getHash();
    // 17 bytes: entry count 1, has-shape 1, the key with its low byte first, type 8 for the sphere
    // and radius 1.0.
    const Bytes expected = {1, 0, 0, 0, 1, uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24),
                            8, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F};
    EXPECT_EQ(save(cache), expected);
}

// Types without a record and records with unknown axes give no shape, and the stream stays in step.
TEST(ShapeRecord, UnknownTypesAndAxesGiveNoShapeInStep)
{
    btStaticPlaneShape plane(btVector3(0, 1, 0), 0.0f);
    EXPECT_EQ(record(&plane), (Bytes{STATIC_PLANE_PROXYTYPE, 0, 0, 0})) << "type alone";

    // Six entries, of which just the one with key 14 gives a shape. The plane's record ends after
    // its type, while the compound, cone and cylinder must be read to their last byte before they
    // are dropped. Stopping at the bad axis would make the next has-shape byte come from the
    // middle of a float.
    const Bytes snapshot = Snapshot()
                               .u32(6)
                               .u8(1).u32(10).u32(STATIC_PLANE_PROXYTYPE)
                               .u8(1).u32(15).u32(31).u32(1).f32(1).f32(2).f32(3).f32(0).f32(0).f32(0).f32(0)
                               .u32(8).f32(1.0f)                                   // rotation of no length
                               .u8(1).u32(11).u32(11).f32(1).u8(3).f32(2)          // cone, axis 3
                               .u8(1).u32(12).u32(13).u8(7).f32(1).f32(1).f32(1)  // cylinder, axis 7
                               .u8(0).u32(13)                                      // no shape
                               .sphere(14, 2.0f)
                               .bytes;
    BulletShapeCache cache;
    EXPECT_TRUE(load(cache, snapshot));
    EXPECT_EQ(cache.getEntryCount(), 1);
    // findEntry lends the pointer without adding a reference, so there is nothing to release here,
    // and the count of 1 below proves it.
    BulletCollisionShape* restored = cache.findEntry(14);
    ASSERT_NE(restored, nullptr);
    EXPECT_FLOAT_EQ(static_cast<btSphereShape*>(restored->getShape())->getRadius(), 2.0f);
    EXPECT_EQ(restored->getReferenceCount(), 1) << "the map's reference only";
    EXPECT_EQ(kz::getShapeContactResponse(restored->getShape()), -1) << "no contact-response byte travels";
}

// A snapshot of a cache replaces another cache's content; compounds come back with a wrapper per
// child (released cleanly under the sanitizers).
TEST(ShapeSnapshot, CacheRoundTrip)
{
    BulletShapeCache source;
    std::vector<BulletShapeDesc> descs(4);
    descs[0].setBox(Vector3<float>(1, 2, 3), Vector3<float>(1, 1, 1));
    descs[1].setSphere(0.5f, Vector3<float>(1, 1, 1));
    descs[2].setCylinderZ(Vector3<float>(1, 2, 1), Vector3<float>(1, 1, 1));
    descs[3].m_kind = BulletShapeDesc::ShapeCompound;
    // A copy is placed as the child, which leaves descs[0] without a position and its hash that of
    // the plain box.
    BulletShapeDesc child = descs[0];
    child.m_position = Vector3<float>(1, 0, 0);
    descs[3].pushChild(child);
    child = descs[1];
    child.m_position = Vector3<float>(0, 1, 0);
    // A unit quaternion, as 0.6 squared plus 0.8 squared is 1, turning about y.
    child.m_rotation = kz::Quaternion<float>(0, 0.6f, 0, 0.8f);
    descs[3].pushChild(child);
    for (BulletShapeDesc& desc : descs)
        source.getShape(&desc)->release();
    // The count is asked of the cache and later compared with the target's, so the test does not
    // depend on whether a compound adds entries for its children.
    const int entries = source.getEntryCount();
    const Bytes snapshot = save(source);

    BulletShapeCache target;
    // An entry that the snapshot does not contain; it must be gone after the load, or the cache
    // would mix old and new content.
    BulletShapeDesc stale;
    stale.setSphere(9.0f, Vector3<float>(1, 1, 1));
    target.getShape(&stale)->release();
    ASSERT_TRUE(load(target, snapshot));
    EXPECT_EQ(target.getEntryCount(), entries);
    EXPECT_EQ(target.findEntry(stale.getHash()), nullptr) << "load starts by clearing";
    for (BulletShapeDesc& desc : descs) {
        BulletCollisionShape* restored = target.findEntry(desc.getHash());
        ASSERT_NE(restored, nullptr);
        EXPECT_EQ(restored->getShape()->getShapeType(), source.findEntry(desc.getHash())->getShape()->getShapeType());
    }
    BulletCollisionShape* compound = target.findEntry(descs[3].getHash());
    EXPECT_EQ(compound->getChildCount(), 2);
    EXPECT_GT(compound->getRadius(), 0.0f);
    // Looked up by description, a restored entry is handed out like any other.
    BulletCollisionShape* shared = target.getShape(&descs[3]);
    EXPECT_EQ(shared, compound);
    shared->release();
    // Saving the restored cache must give the same bytes, so entry order, keys and records all
    // have to survive the trip.
    EXPECT_EQ(save(target), snapshot);
    target.purge(60000);
    EXPECT_EQ(target.getEntryCount(), entries) << "restored entries count as just used";
}

// Snapshots that end early or lie about their counts fail without reading past their end; the
// entries read whole before the fault stay.
TEST(ShapeSnapshot, BadSnapshotsFailAndKeepWhatWasWhole)
{
    // 4 + 3 * 13 = 43 bytes. The loop tries the lengths 0 to 42, so the complete snapshot is never
    // among them.
    const Bytes good = Snapshot().u32(3).sphere(1, 1.0f).sphere(2, 2.0f).sphere(3, 3.0f).bytes;
    for (size_t size = 0; size < good.size(); ++size) {
        SCOPED_TRACE(size);
        BulletShapeCache cache;
        // The cut is a vector of its own with exactly size bytes, so reading on would leave its
        // memory instead of finding the rest of the good snapshot.
        const Bytes cut(good.begin(), good.begin() + static_cast<long>(size));
        EXPECT_FALSE(load(cache, cut));
        // Entries are 13 bytes; until the count's least size (5 bytes an entry) has arrived,
        // nothing is read.
        const int whole = size >= 4 + 3 * 5 ? static_cast<int>((size - 4) / 13) : 0;
        EXPECT_EQ(cache.getEntryCount(), whole) << "the entries read whole stay";
    }

    struct Case {
        const char* name;
        Bytes bytes;
        int kept;
    };
    // The kept column shows where the fault is met. An impossible entry count is refused before
    // the first entry, so even the whole sphere behind it is not read. The huge hull and compound
    // counts and the deep nesting sit in the second entry, so the sphere before them stays. The
    // child cut short has a type but no radius and belongs to the sole entry, so nothing is kept.
    const std::vector<Case> cases = {
        {"entry count beyond the bytes", Snapshot().u32(0xFFFFFFFFu).sphere(1, 1.0f).bytes, 0},
        {"hull of 2^32-1 points", Snapshot().u32(2).sphere(1, 1.0f).u8(1).u32(2).u32(4).u32(0xFFFFFFFFu).bytes, 1},
        {"compound of 2^32-1 children",
         Snapshot().u32(2).sphere(1, 1.0f).u8(1).u32(2).u32(31).u32(0xFFFFFFFFu).f32(0).bytes, 1},
        {"compound child cut short", Snapshot().u32(1).u8(1).u32(2).u32(31).u32(1).f32(0).f32(0).f32(0).f32(0)
                                         .f32(0).f32(0).f32(1).u32(8).bytes, 0},
        {"compounds 17 deep", [] { Snapshot s; s.u32(2).sphere(1, 1.0f).u8(1).u32(2); s.nested(17); return s.bytes; }(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BulletShapeCache cache;
        EXPECT_FALSE(load(cache, c.bytes));
        EXPECT_EQ(cache.getEntryCount(), c.kept);
    }

    BulletShapeCache deep;
    // The limit counts compounds: sixteen of them around a sphere load, although the sphere lies
    // one step further in, and the seventeenth compound makes the load fail.
    Snapshot sixteen;
    sixteen.u32(1).u8(1).u32(2);
    sixteen.nested(16);
    EXPECT_TRUE(load(deep, sixteen.bytes)) << "sixteen levels are allowed";
    EXPECT_EQ(deep.getEntryCount(), 1);
}

// A value that arrives non-finite drops its entry only; the next entries are read in step.
TEST(ShapeSnapshot, NonFiniteValuesDropTheirEntry)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN in the sphere's radius, infinity in the compound's child origin and NaN in one box
    // dimension each cost one entry, and load still returns true. The child sphere behind the
    // infinite origin must be consumed too, or entry 3 would start in the wrong place.
    const Bytes snapshot = Snapshot()
                               .u32(4)
                               .sphere(1, nan)
                               .u8(1).u32(2).u32(31).u32(1).f32(inf).f32(0).f32(0).f32(0).f32(0).f32(0).f32(1)
                               .u32(8).f32(1.0f)
                               .u8(1).u32(3).u32(0).f32(1).f32(nan).f32(1)
                               .sphere(4, 4.0f)
                               .bytes;
    BulletShapeCache cache;
    EXPECT_TRUE(load(cache, snapshot));
    EXPECT_EQ(cache.getEntryCount(), 1);
    EXPECT_NE(cache.findEntry(4), nullptr);
}

// Mesh shapes still being built are written without a record; saving while jobs finish and other
// threads ask for shapes reads a consistent map.
TEST(ShapeSnapshot, SaveWhileGeneratorJobsRun)
{
    // The thread manager is created before the work managers and destroyed after both blocks have
    // deleted theirs. The mesh is likewise released after both caches are gone.
    kz::thread::ThreadManager::createInstance();
    kz::graphics::PolygonMeshContainer* mesh = zvtest::makeContainer("ball", {zvtest::makeSphereMesh(1.0f, 8, 12)});
    {
        kz::thread::WorkManager* paused = kz::thread::WorkManager::create(1);
        ASSERT_NE(paused, nullptr);
        // With its one worker paused, the job cannot run, so the shape is sure to be pending
        // during the saves below.
        paused->setWorkerPaused(0, true);
        BulletShapeCache cache;
        cache.setWorkManager(paused);
        BulletShapeDesc desc;
        desc.setMesh(mesh, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshHull);
        BulletCollisionShape* pending = cache.getShape(&desc);
        ASSERT_NE(pending, nullptr);
        EXPECT_TRUE(pending->isPending());
        const uint32_t key = desc.getHash();
        // Nine bytes: the pending entry is included in the count and written as has-shape 0 and
        // its key, with no record after it.
        EXPECT_EQ(save(cache),
                  (Bytes{1, 0, 0, 0, 0, uint8_t(key), uint8_t(key >> 8), uint8_t(key >> 16), uint8_t(key >> 24)}));
        BulletShapeCache restored;
        EXPECT_TRUE(load(restored, save(cache)));
        EXPECT_EQ(restored.getEntryCount(), 0) << "has-shape 0 creates nothing";
        paused->setWorkerPaused(0, false);
        EXPECT_TRUE(cache.waitForShape(pending));
        pending->release();
        // The manager is deleted before the cache, which lasts until the closing brace, so its
        // jobs are drained first.
        paused->waitUntilIdle();
        delete paused;
    }
    {
        kz::thread::WorkManager* workers = kz::thread::WorkManager::create(3);
        ASSERT_NE(workers, nullptr);
        BulletShapeCache cache;
        cache.setWorkManager(workers);
        constexpr int kThreads = 3;
        constexpr int kRequests = 12;
        std::atomic<int> finished{0};
        // Per thread: the keys asked for, and whether each ends up with a record.
        std::vector<std::vector<std::pair<uint32_t, bool>>> keys(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // t is captured by value because the loop changes it while the threads run.
            threads.emplace_back([&, t]() {
                for (int k = 0; k < kRequests; ++k) {
                    BulletShapeDesc desc;
                    // The scale depends on both k and t, and so do the box sizes below, so no two
                    // requests describe the same shape. The final count relies on this: a key
                    // listed twice would be counted twice but stored once.
                    desc.setMesh(mesh, Vector3<float>(1.0f + 0.25f * float(k), 1.0f + float(t), 1),
                                 k % 2 == 0 ? BulletShapeDesc::MeshHull : BulletShapeDesc::MeshTriangles);
                    BulletCollisionShape* shape = cache.getShape(&desc);
                    BulletShapeDesc box;
                    box.setBox(Vector3<float>(1.0f + float(k), 1, 1.0f + float(t)), Vector3<float>(1, 1, 1));
                    cache.getShape(&box)->release();
                    keys[t].emplace_back(box.getHash(), true);
                    if (shape != nullptr) {
                        // Waiting before the type is read is needed because the shape is built by
                        // a worker. Odd k asks for triangle meshes, which are expected to have no
                        // record, and a failed build is expected to have none either.
                        const bool built = cache.waitForShape(shape);
                        keys[t].emplace_back(desc.getHash(),
                                             built && shape->getShape()->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE);
                        shape->release();
                    }
                }
                finished.fetch_add(1);
            });
        }
        int saves = 0;
        // The body runs before the condition is tested, so at least one save happens even if the
        // threads are already done. What such a save contains depends on timing, so the test just
        // requires it to load.
        do {
            BulletShapeCache copy;
            EXPECT_TRUE(load(copy, save(cache)));
            ++saves;
        } while (finished.load() < kThreads);
        for (std::thread& thread : threads)
            thread.join();
        workers->waitUntilIdle();
        // With the threads joined and the workers idle, the content is settled and can be checked
        // key by key. If all meshes build, 3 * 12 boxes and 3 * 6 hulls make 54 entries.
        BulletShapeCache copy;
        EXPECT_TRUE(load(copy, save(cache)));
        int withRecord = 0;
        for (const auto& list : keys) {
            for (const auto& [key, hasRecord] : list) {
                EXPECT_EQ(copy.findEntry(key) != nullptr, hasRecord);
                withRecord += hasRecord ? 1 : 0;
            }
        }
        EXPECT_EQ(copy.getEntryCount(), withRecord) << "triangle meshes have no record";
        EXPECT_GT(saves, 0);
        delete workers;
    }
    mesh->release();
    kz::thread::ThreadManager::destroyInstance();
}

} // namespace
