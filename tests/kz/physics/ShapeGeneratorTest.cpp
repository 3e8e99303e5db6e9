/*
 * Tests how ShapeGenerator turns a container's meshes into a Bullet collision shape. Each test
 * builds a container from fixture meshes and passes it to Generated, which runs one job on the
 * calling thread and checks how it reports completion. The results are then read from the request:
 * the finished shape, and the vertex, normal and index arrays it was built from. The cases show
 * how mesh mode and mesh size together decide between a hull, a compound and a triangle mesh.
 */
#include "kz/physics/kzShapeGenerator.h"

#include <gtest/gtest.h>

#include <cmath>

#include <btBulletCollisionCommon.h>

#include "PhysicsMeshFixtures.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletShapeDesc.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/thread/kzSemaphore.h"

namespace {

using kz::BulletShapeDesc;
using kz::MeshShapeRequest;
using kz::ShapeGenerator;
using kz::Vector3;
using kz::graphics::PolygonMeshContainer;

// Runs one job to its end on this thread, as the cache does without a work manager.
class Generated {
public:
    // The shape has to be pending once the job exists and no longer pending when execute()
    // returns. EXPECT is used throughout because ASSERT cannot be used in a constructor.
    Generated(PolygonMeshContainer* mesh, const Vector3<float>& size, int32_t mode, bool recentre)
        : m_semaphore(kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount))
    {
        auto* job = new ShapeGenerator(mesh, size, mode, recentre, &m_request, m_semaphore);
        EXPECT_TRUE(m_request.m_shape->isPending());
        job->execute();
        EXPECT_FALSE(m_request.m_shape->isPending());
        EXPECT_TRUE(m_request.m_jobDone.load());
        // The semaphore starts at zero, so one successful wait followed by a failed one means
        // exactly one signal.
        EXPECT_TRUE(m_semaphore->tryWait()) << "the job signals once";
        EXPECT_FALSE(m_semaphore->tryWait());
    }
    ~Generated() { delete m_semaphore; }

    btCollisionShape* shape() const { return m_request.m_shape->getShape(); }
    Vector3<float> position(int i) const
    {
        // Vertices are four floats apart in the array, and the fourth is not used here; normals
        // are laid out alike.
        const float* p = &m_request.m_positions[i * 4];
        return Vector3<float>(p[0], p[1], p[2]);
    }
    Vector3<float> normal(int i) const
    {
        const float* p = &m_request.m_normals[i * 4];
        return Vector3<float>(p[0], p[1], p[2]);
    }

    kz::thread::Semaphore* m_semaphore;
    MeshShapeRequest m_request;
};

TEST(ShapeGenerator, SmallMeshInDecompositionModeBecomesAHullOfItsScaledVertices)
{
    PolygonMeshContainer* mesh = zvtest::makeContainer("box", {zvtest::makeBoxMesh(Vector3<float>(1, 0, 0), 1.0f)});
    Generated g(mesh, Vector3<float>(2.0f, 1.0f, 0.5f), BulletShapeDesc::MeshDecomposition, false);
    ASSERT_NE(g.shape(), nullptr);
    ASSERT_EQ(g.shape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
    auto* hull = static_cast<btConvexHullShape*>(g.shape());
    ASSERT_EQ(hull->getNumPoints(), 8);
    // The box spans 0 to 2 in x and -1 to 1 in y and z. Scaled by (2, 1, 0.5), its lowest corner
    // (0, -1, -1) becomes (0, -1, -0.5) and its highest (2, 1, 1) becomes (4, 1, 0.5).
    EXPECT_EQ(hull->getUnscaledPoints()[0], btVector3(0.0f, -1.0f, -0.5f));
    EXPECT_EQ(hull->getUnscaledPoints()[7], btVector3(4.0f, 1.0f, 0.5f));
    EXPECT_FLOAT_EQ(hull->getMargin(), 0.05f);
    // The user pointer leads from the Bullet shape back to the container it was made from.
    EXPECT_EQ(hull->getUserPointer(), mesh);
    EXPECT_EQ(g.m_request.m_triangleCount, 12);
    // Corner normals point out of the box.
    const Vector3<float> n = g.normal(7);
    EXPECT_NEAR(n.getLength(), 1.0f, 1e-5f);
    EXPECT_GT(n.x, 0.0f);
    EXPECT_GT(n.y, 0.0f);
    EXPECT_GT(n.z, 0.0f);
    mesh->release();
}

TEST(ShapeGenerator, RecentreMovesTheCentroidToTheOrigin)
{
    PolygonMeshContainer* mesh =
        zvtest::makeContainer("box", {zvtest::makeBoxMesh(Vector3<float>(3, -2, 5), 1.0f)});
    Generated g(mesh, Vector3<float>(1.0f, 1.0f, 1.0f), BulletShapeDesc::MeshHull, true);
    Vector3<float> sum;
    for (int i = 0; i < g.m_request.m_vertexCount; ++i) {
        sum += g.position(i);
    }
    // The centroid is the sum divided by the vertex count, so a zero sum is enough and no division
    // is needed. Without recentring the eight corners would add up to (24, -16, 40).
    EXPECT_NEAR(sum.getLength(), 0.0f, 1e-5f);
    btVector3 centre;
    btScalar radius = 0;
    g.shape()->getBoundingSphere(centre, radius);
    EXPECT_NEAR(centre.length(), 0.0f, 1e-4f);
    mesh->release();
}

TEST(ShapeGenerator, MeshesShareOneIndexedListAndBadIndicesAreClamped)
{
    const std::vector<Vector3<float>> quad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // The second mesh's last triangle names vertex 9: beyond the 8 the arrays hold.
    PolygonMeshContainer* mesh = zvtest::makeContainer(
        "two", {zvtest::makeMesh(quad, {0, 1, 2, 1, 3, 2}), zvtest::makeMesh(quad, {0, 1, 2, 1, 3, 9})});
    Generated g(mesh, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshTriangles, false);
    ASSERT_EQ(g.m_request.m_triangleCount, 4);
    ASSERT_EQ(g.m_request.m_vertexCount, 8);
    // The second mesh's vertices follow the four of the first, so its indices move up by 4: 0, 1,
    // 2 become 4, 5, 6. The bad index ends as 7, the last of the eight vertices, which makes the
    // last triangle 5, 7, 7, one without area.
    const uint32_t expected[] = {0, 1, 2, 1, 3, 2, 4, 5, 6, 5, 7, 7};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(g.m_request.m_indices[i], expected[i]) << i;
    }
    ASSERT_NE(g.shape(), nullptr);
    EXPECT_EQ(g.shape()->getShapeType(), TRIANGLE_MESH_SHAPE_PROXYTYPE);
    // Vertex 3 of the second mesh (7) is used only by the clamped triangle, whose edge to the
    // missing vertex counts as zero: its normal stays zero instead of turning into NaN.
    EXPECT_EQ(g.normal(7), Vector3<float>(0, 0, 0));
    EXPECT_EQ(g.normal(3), Vector3<float>(0, 0, 1));
    mesh->release();
}

TEST(ShapeGenerator, LargerMeshesDecomposeOrReduce)
{
    PolygonMeshContainer* boxes = zvtest::makeContainer(
        "pair", {zvtest::makeBoxMesh(Vector3<float>(-3, 0, 0), 1.0f), zvtest::makeBoxMesh(Vector3<float>(3, 0, 0), 1.0f)});
    {
        // Same mode as the single box above, but 16 vertices instead of 8, and the result is a
        // compound instead of one hull.
        Generated g(boxes, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshDecomposition, false);
        ASSERT_NE(g.shape(), nullptr);
        ASSERT_EQ(g.shape()->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
        auto* compound = static_cast<btCompoundShape*>(g.shape());
        EXPECT_GE(compound->getNumChildShapes(), 1);
        // The wrapper keeps its own count of child shapes, which must agree with Bullet's.
        EXPECT_EQ(compound->getNumChildShapes(), g.m_request.m_shape->getChildCount());
        EXPECT_FLOAT_EQ(compound->getMargin(), 0.05f);
        btVector3 low;
        btVector3 high;
        compound->getAabb(btTransform::getIdentity(), low, high);
        // The boxes reach from -3 - 1 = -4 to 3 + 1 = 4. The tolerance of 0.1 leaves room for the
        // margin of 0.05.
        EXPECT_NEAR(low.x(), -4.0f, 0.1f);
        EXPECT_NEAR(high.x(), 4.0f, 0.1f);
    }
    boxes->release();

    PolygonMeshContainer* ball = zvtest::makeContainer("ball", {zvtest::makeSphereMesh(2.0f, 8, 12)});
    {
        Generated g(ball, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshHull, false);
        ASSERT_NE(g.shape(), nullptr);
        ASSERT_EQ(g.shape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
        auto* hull = static_cast<btConvexHullShape*>(g.shape());
        EXPECT_GT(g.m_request.m_vertexCount, 42);
        // A hull with volume needs at least four points, so the reduction must not go below that.
        EXPECT_GT(hull->getNumPoints(), 3);
        EXPECT_LT(hull->getNumPoints(), g.m_request.m_vertexCount) << "reduced";
        for (int i = 0; i < hull->getNumPoints(); ++i) {
            // The points that remain must still lie near the sphere of radius 2, so reducing may
            // thin the hull out but not shrink it.
            EXPECT_NEAR(hull->getUnscaledPoints()[i].length(), 2.0f, 0.1f);
        }
    }
    ball->release();
}

TEST(ShapeGenerator, EmptyContainersGiveAHullOfWhatThereIs)
{
    PolygonMeshContainer* empty = zvtest::makeContainer("empty", {});
    {
        // Recentring is on although there is no vertex to average, so the job must also get
        // through a count of zero. The result is a hull without points, not a null shape.
        Generated g(empty, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshTriangles, true);
        ASSERT_NE(g.shape(), nullptr);
        EXPECT_EQ(g.shape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
        EXPECT_EQ(static_cast<btConvexHullShape*>(g.shape())->getNumPoints(), 0);
    }
    empty->release();

    // Points without triangles: the triangle mode falls back to a hull as well.
    PolygonMeshContainer* points = zvtest::makeContainer(
        "points", {zvtest::makeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {})});
    {
        Generated g(points, Vector3<float>(1, 1, 1), BulletShapeDesc::MeshTriangles, false);
        ASSERT_NE(g.shape(), nullptr);
        EXPECT_EQ(g.shape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
        // All four points reach the hull even though no triangle uses them.
        EXPECT_EQ(static_cast<btConvexHullShape*>(g.shape())->getNumPoints(), 4);
    }
    points->release();
}

} // namespace
