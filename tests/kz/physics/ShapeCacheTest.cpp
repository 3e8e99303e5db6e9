/*
 * Checks the cache that turns shape descriptions into shared, reference-counted Bullet shapes.
 * getShape hands its caller one reference while the map keeps another, so a purge may drop a shape
 * only after its users have released it. Primitive shapes can be used as soon as they are
 * returned. Mesh shapes are built by a job, so waitForShape has to succeed before their geometry
 * is read. The last test makes such requests from several threads at once on a work manager.
 */
#include "kz/physics/kzBulletShapeCache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <btBulletCollisionCommon.h>

#include "PhysicsMeshFixtures.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletShapeDesc.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

namespace {

using kz::BulletCollisionShape;
using kz::BulletShapeCache;
using kz::BulletShapeDesc;
using kz::Quaternion;
using kz::Vector3;

const Vector3<float> kUnit(1.0f, 1.0f, 1.0f);

TEST(ShapeCache, EqualDescriptionsShareOneShape)
{
    BulletShapeCache cache;
    BulletShapeDesc a;
    a.setBox(Vector3<float>(1, 2, 3), kUnit);
    BulletShapeDesc b(a);
    BulletShapeDesc other;
    other.setBox(Vector3<float>(1, 2, 4), kUnit);

    BulletCollisionShape* first = cache.getShape(&a);
    BulletCollisionShape* second = cache.getShape(&b);
    BulletCollisionShape* third = cache.getShape(&other);
    ASSERT_NE(first, nullptr);
    // The second description is a separate copy, so sharing depends on what is described and not
    // on the object passed in.
    EXPECT_EQ(first, second);
    EXPECT_NE(first, third);
    EXPECT_EQ(first->getReferenceCount(), 3) << "the map's and one per caller";
    EXPECT_EQ(cache.getEntryCount(), 2);
    EXPECT_EQ(cache.findEntry(a.getHash()), first);
    first->release();
    second->release();
    third->release();

    EXPECT_EQ(cache.getShape(nullptr), nullptr);
    BulletShapeDesc none;
    EXPECT_EQ(cache.getShape(&none), nullptr);
    EXPECT_EQ(cache.getEntryCount(), 2) << "nothing is cached for ShapeNone";
}

TEST(ShapeCache, PrimitivesAreBuiltAsDescribed)
{
    BulletShapeCache cache;

    BulletShapeDesc box;
    box.setBox(Vector3<float>(0.01f, 2.0f, 2.0f), Vector3<float>(1.0f, 2.0f, 1.0f));
    box.m_contactResponse = 0;
    BulletCollisionShape* shape = cache.getShape(&box);
    auto* boxShape = static_cast<btBoxShape*>(shape->getShape());
    ASSERT_EQ(boxShape->getShapeType(), BOX_SHAPE_PROXYTYPE);
    // The x half extent 0.01 is raised to 0.06, y becomes 2 * 2 = 4 and z stays 2 * 1 = 2. Bullet
    // takes the margin of 0.05 off a box's half extents, so the least dimension leaves 0.01 for
    // the core.
    const btVector3 half = boxShape->getHalfExtentsWithMargin();
    EXPECT_NEAR(half.x(), 0.06f, 1e-6f) << "raised to the least dimension";
    EXPECT_NEAR(half.y(), 4.0f, 1e-5f) << "scaled";
    EXPECT_NEAR(half.z(), 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(boxShape->getMargin(), 0.05f);
    EXPECT_EQ(kz::getShapeContactResponse(boxShape), 0);
    // The unscaled box would reach only about 2.83 from its centre, so a radius above 4 shows that
    // the scale was taken in.
    EXPECT_GT(shape->getRadius(), 4.0f) << "the radius is that of the scaled shape";
    shape->release();

    BulletShapeDesc sphere;
    sphere.setSphere(0.75f, Vector3<float>(2.0f, 5.0f, 5.0f));
    shape = cache.getShape(&sphere);
    auto* sphereShape = static_cast<btSphereShape*>(shape->getShape());
    ASSERT_EQ(sphereShape->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    // A sphere has one radius, so only the x scale counts: 0.75 * 2 = 1.5, and the 5s for y and z
    // have no effect.
    EXPECT_FLOAT_EQ(sphereShape->getRadius(), 1.5f) << "radius times scale.x, no local scaling";
    EXPECT_EQ(sphereShape->getLocalScaling(), btVector3(1, 1, 1));
    EXPECT_EQ(kz::getShapeContactResponse(sphereShape), 1);
    shape->release();

    // Pairs a setter, held as a member pointer, with the axis index that Bullet should report: 0
    // for x, 1 for y, 2 for z.
    struct Axis {
        void (BulletShapeDesc::*set)(const Vector3<float>&, const Vector3<float>&);
        int upAxis;
    };
    const Axis axes[] = {{&BulletShapeDesc::setCylinderX, 0}, {&BulletShapeDesc::setCylinder, 1},
                         {&BulletShapeDesc::setCylinderZ, 2}};
    for (const Axis& axis : axes) {
        BulletShapeDesc cylinder;
        (cylinder.*axis.set)(Vector3<float>(0.5f, 0.5f, 0.5f), kUnit);
        shape = cache.getShape(&cylinder);
        auto* cylinderShape = static_cast<btCylinderShape*>(shape->getShape());
        ASSERT_EQ(cylinderShape->getShapeType(), CYLINDER_SHAPE_PROXYTYPE);
        // Bullet uses one shape type for cylinders along any axis, so only the up axis tells the
        // three apart.
        EXPECT_EQ(cylinderShape->getUpAxis(), axis.upAxis);
        shape->release();
    }

    BulletShapeDesc capsule;
    capsule.setCapsule(Vector3<float>(0.5f, 0.02f, 0.0f), kUnit);
    shape = cache.getShape(&capsule);
    auto* capsuleShape = static_cast<btCapsuleShape*>(shape->getShape());
    ASSERT_EQ(capsuleShape->getShapeType(), CAPSULE_SHAPE_PROXYTYPE);
    EXPECT_FLOAT_EQ(capsuleShape->getRadius(), 0.5f);
    // The least dimension applies to the whole height before it is halved: 0.02 becomes 0.06, and
    // half of that is 0.03.
    EXPECT_FLOAT_EQ(capsuleShape->getHalfHeight(), 0.03f) << "height raised to 0.06";
    shape->release();

    BulletShapeDesc cone;
    cone.setCone(Vector3<float>(0.5f, 2.0f, 0.0f), kUnit);
    shape = cache.getShape(&cone);
    auto* coneShape = static_cast<btConeShape*>(shape->getShape());
    ASSERT_EQ(coneShape->getShapeType(), CONE_SHAPE_PROXYTYPE);
    EXPECT_FLOAT_EQ(coneShape->getRadius(), 0.5f);
    EXPECT_FLOAT_EQ(coneShape->getHeight(), 2.0f);
    shape->release();

    BulletShapeDesc hull;
    const Vector3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    hull.setConvexHull(points, 4, Vector3<float>(2, 2, 2));
    shape = cache.getShape(&hull);
    auto* hullShape = static_cast<btConvexHullShape*>(shape->getShape());
    ASSERT_EQ(hullShape->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
    EXPECT_EQ(hullShape->getNumPoints(), 4);
    // A hull given as points keeps its scale as local scaling. A hull made from a mesh, as in a
    // later test, has the scale multiplied into its points instead.
    EXPECT_EQ(hullShape->getLocalScaling(), btVector3(2, 2, 2));
    shape->release();
}

TEST(ShapeCache, CompoundPlacesItsChildrenInOrderAndSkipsEmptyOnes)
{
    BulletShapeCache cache;
    BulletShapeDesc compound;
    compound.m_kind = BulletShapeDesc::ShapeCompound;
    BulletShapeDesc box;
    box.setBox(Vector3<float>(1, 1, 1), kUnit);
    box.m_position = Vector3<float>(1, 2, 3);
    // A unit quaternion, since 0.36 + 0.64 = 1; the comparison by dot product below relies on
    // that.
    box.m_rotation = Quaternion<float>(0.0f, 0.6f, 0.0f, 0.8f);
    compound.pushChild(box);
    compound.pushChild(BulletShapeDesc());
    BulletShapeDesc sphere;
    sphere.setSphere(0.5f, kUnit);
    compound.pushChild(sphere);

    BulletCollisionShape* shape = cache.getShape(&compound);
    ASSERT_NE(shape, nullptr);
    auto* library = static_cast<btCompoundShape*>(shape->getShape());
    ASSERT_EQ(library->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    // Three children were pushed, but the empty one in the middle makes no shape. The sphere
    // therefore moves up to index 1, and an index into the description need not be an index into
    // the shape.
    ASSERT_EQ(library->getNumChildShapes(), 2);
    ASSERT_EQ(shape->getChildCount(), 2);
    EXPECT_EQ(library->getChildShape(0)->getShapeType(), BOX_SHAPE_PROXYTYPE);
    EXPECT_EQ(library->getChildShape(1)->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    // The wrapper's list and the library's compound have to hold the same shape, not two built
    // alike.
    EXPECT_EQ(library->getChildShape(0), (*shape->getChildren().begin())->getShape());
    const btTransform& frame = library->getChildTransform(0);
    EXPECT_EQ(frame.getOrigin(), btVector3(1, 2, 3));
    // The library's quaternion of the rotation has w negated (up to the sign of the whole).
    const btQuaternion q = frame.getRotation();
    // The dot product of two unit quaternions is 1 or -1 exactly when they stand for the same
    // rotation.
    EXPECT_NEAR(std::fabs(q.dot(btQuaternion(0.0f, 0.6f, 0.0f, -0.8f))), 1.0f, 1e-6f);
    EXPECT_EQ(kz::getShapeContactResponse(library), -1) << "compounds carry no flag byte";
    // The three entries are the compound, the box and the sphere; the empty child adds none.
    EXPECT_EQ(cache.getEntryCount(), 3) << "the children are cached under their own keys";
    shape->release();
}

TEST(ShapeCache, PurgeDropsOnlyShapesNoObjectHolds)
{
    BulletShapeCache cache;
    BulletShapeDesc desc;
    desc.setBox(Vector3<float>(1, 1, 1), kUnit);
    BulletCollisionShape* shape = cache.getShape(&desc);

    // The argument is how long a shape must have been idle. 0 lets any unused shape go, yet one
    // that a caller still holds has to stay.
    cache.purge(0);
    EXPECT_EQ(cache.getEntryCount(), 1) << "held by its caller";
    shape->release();
    cache.purge(0xFFFFFFFFu);
    EXPECT_EQ(cache.getEntryCount(), 1) << "not idle long enough";
    cache.purge(0);
    EXPECT_EQ(cache.getEntryCount(), 0);

    // Many entries purged shrink the map again.
    std::vector<BulletShapeDesc> many(40);
    for (size_t i = 0; i < many.size(); ++i) {
        many[i].setSphere(1.0f + static_cast<float>(i), kUnit);
        // Released at once, so the map's reference is the only one left and all forty may be
        // purged. The radii run from 1 to 40, which makes every description different.
        cache.getShape(&many[i])->release();
    }
    EXPECT_GE(cache.getMapSizeClass(), 3);
    cache.purge(0);
    EXPECT_EQ(cache.getEntryCount(), 0);
    // The size class is a measure of the map and not a count of entries; it has to fall back to 0
    // once the map is empty.
    EXPECT_EQ(cache.getMapSizeClass(), 0);

    BulletCollisionShape* kept = cache.getShape(&many[0]);
    cache.clear();
    EXPECT_EQ(cache.getEntryCount(), 0);
    // A caller's shape outlives the clearing of the cache and is destroyed only by the caller's
    // own release.
    EXPECT_EQ(kept->getReferenceCount(), 1) << "clear gives back only the map's reference";
    kept->release();
}

TEST(ShapeCache, MeshSizesShareByQuantisedScale)
{
    BulletShapeCache cache;
    kz::graphics::PolygonMeshContainer* mesh =
        zvtest::makeContainer("rock", {zvtest::makeBoxMesh(Vector3<float>(0, 0, 0), 1.0f)});

    BulletShapeDesc a;
    a.setMesh(mesh, Vector3<float>(1.234f, 1.0f, 1.0f), BulletShapeDesc::MeshHull);
    BulletShapeDesc b;
    b.setMesh(mesh, Vector3<float>(1.2349f, 1.0f, 1.0f), BulletShapeDesc::MeshHull);
    BulletShapeDesc c;
    c.setMesh(mesh, Vector3<float>(1.24f, 1.0f, 1.0f), BulletShapeDesc::MeshHull);

    BulletCollisionShape* first = cache.getShape(&a);
    BulletCollisionShape* second = cache.getShape(&b);
    BulletCollisionShape* third = cache.getShape(&c);
    ASSERT_NE(first, nullptr);
    // The descriptions themselves hash differently, so the sharing checked next must come from the
    // scale being rounded down to hundredths.
    EXPECT_NE(a.getHash(), b.getHash());
    EXPECT_EQ(first, second) << "1.234 and 1.2349 both floor to 1.23";
    EXPECT_NE(first, third);
    // Three calls lead to two builds, because the first two ask for the same rounded scale.
    EXPECT_EQ(cache.getMeshRequestCount(), 2);
    // The job fills in the shape, so the hull must not be looked at before this has returned true.
    ASSERT_TRUE(cache.waitForShape(first));
    // The job scaled the corners by the quantised size.
    auto* hull = static_cast<btConvexHullShape*>(first->getShape());
    ASSERT_EQ(hull->getNumPoints(), 8);
    // The corner at x = 1 is stored as 1.23 and not 1.234: the rounded scale is used for building
    // as well as for the lookup.
    EXPECT_FLOAT_EQ(hull->getUnscaledPoints()[1].x(), 1.23f);
    EXPECT_FLOAT_EQ(hull->getMargin(), 0.05f);
    EXPECT_EQ(hull->getUserPointer(), mesh);
    EXPECT_EQ(kz::getShapeContactResponse(hull), 1);

    // A scale that is not above zero after rounding is refused with null: 0.004 gives floor(0.4) /
    // 100 = 0, and -1 is negative. Neither starts a build, so the count stays at 2.
    BulletShapeDesc tiny;
    tiny.setMesh(mesh, Vector3<float>(0.004f, 1.0f, 1.0f), BulletShapeDesc::MeshHull);
    EXPECT_EQ(cache.getShape(&tiny), nullptr) << "0.004 floors to 0";
    BulletShapeDesc negative;
    negative.setMesh(mesh, Vector3<float>(1.0f, -1.0f, 1.0f), BulletShapeDesc::MeshHull);
    EXPECT_EQ(cache.getShape(&negative), nullptr);
    EXPECT_EQ(cache.getMeshRequestCount(), 2);

    BulletShapeDesc noMesh;
    noMesh.setMesh(nullptr, kUnit, BulletShapeDesc::MeshHull);
    BulletCollisionShape* sphere = cache.getShape(&noMesh);
    // A missing mesh is no failure: the cache gives a sphere of radius 1 in its place, without
    // asking for a build.
    ASSERT_NE(sphere, nullptr);
    ASSERT_EQ(sphere->getShape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_FLOAT_EQ(static_cast<btSphereShape*>(sphere->getShape())->getRadius(), 1.0f);
    EXPECT_EQ(cache.getMeshRequestCount(), 2);

    first->release();
    second->release();
    third->release();
    sphere->release();
    mesh->release();
}

TEST(ShapeCache, WaitingEndsWhenABuildFails)
{
    BulletShapeCache cache;
    auto* shape = new BulletCollisionShape(nullptr);
    EXPECT_FALSE(cache.waitForShape(shape)) << "a wrapper made without a shape is not waited for";
    // Has to come before the wait, which returns at once for a shape that is not pending. This
    // puts the wrapper into the state of a shape whose job is still to finish.
    shape->markPending();
    std::thread builder([shape]() { shape->markFailed(); });
    // The other thread may report the failure before the wait begins or during it; either way the
    // wait has to end and return false.
    EXPECT_FALSE(cache.waitForShape(shape));
    builder.join();
    EXPECT_TRUE(shape->hasFailed());
    shape->release();
}

// Mesh shapes requested from several threads at once, built on a real work manager: one request
// per mesh, one shared shape, every waiter sees it built.
TEST(ShapeCache, ConcurrentRequestsOnTheWorkManager)
{
    // The thread manager is created before the work manager and destroyed after it.
    kz::thread::ThreadManager::createInstance();
    kz::thread::WorkManager* workers = kz::thread::WorkManager::create(3);
    ASSERT_NE(workers, nullptr);
    kz::graphics::PolygonMeshContainer* mesh =
        zvtest::makeContainer("ball", {zvtest::makeSphereMesh(1.0f, 8, 12)});
    {
        // The cache has a block of its own so that it is gone before the work manager it uses is
        // deleted.
        BulletShapeCache cache;
        cache.setWorkManager(workers);

        constexpr int kThreads = 6;
        std::vector<BulletCollisionShape*> shapes(kThreads * 2, nullptr);
        // Thread t writes only the slots t * 2 and t * 2 + 1, so no lock is needed. The elements
        // are int because vector<bool> packs its values into shared words, which threads may not
        // write at the same time.
        std::vector<int> built(kThreads * 2, 0);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t]() {
                ready.fetch_add(1);
                // Holds every thread back until all six are running, so that their first requests
                // come as close together as possible.
                while (ready.load() < kThreads) {
                    std::this_thread::yield();
                }
                for (int k = 0; k < 2; ++k) {
                    BulletShapeDesc desc;
                    // The first round asks for a hull at x scale 1 and the second for triangles at
                    // 1.5, so the twelve calls describe just two shapes.
                    desc.setMesh(mesh, Vector3<float>(1.0f + 0.5f * static_cast<float>(k), 1, 1),
                                 k == 0 ? BulletShapeDesc::MeshHull : BulletShapeDesc::MeshTriangles);
                    shapes[t * 2 + k] = cache.getShape(&desc);
                    built[t * 2 + k] = cache.waitForShape(shapes[t * 2 + k]) ? 1 : 0;
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(cache.getMeshRequestCount(), 2);
        for (int i = 0; i < kThreads * 2; ++i) {
            ASSERT_NE(shapes[i], nullptr);
            // Even slots hold hulls and odd slots triangle meshes, so i % 2 picks the first
            // thread's shape of the same sort.
            EXPECT_EQ(shapes[i], shapes[i % 2]);
            EXPECT_EQ(built[i], 1);
        }
        EXPECT_EQ(shapes[0]->getShape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
        EXPECT_EQ(shapes[1]->getShape()->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
        for (BulletCollisionShape* shape : shapes) {
            // Every getShape call gave a reference, so each of the two shared shapes is released
            // six times here.
            shape->release();
        }
        // No job may still be at work on a shape when the cache and then the workers are
        // destroyed.
        workers->waitUntilIdle();
    }
    delete workers;
    mesh->release();
    kz::thread::ThreadManager::destroyInstance();
}

} // namespace
