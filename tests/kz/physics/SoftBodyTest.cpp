/*
 * Builds soft bodies from shape descriptions and checks their structure, their motion in a stepped
 * world and their replacement when the owning object is moved. Most of the work goes through a
 * BulletObject made by makeSoft: createBody builds the body, addToWorld enters it into the
 * simulation, and release takes it out again. The mesh test also calls buildSoftBody directly,
 * where the caller owns the result. Positions are judged by the mean of the nodes, since a soft
 * body has no single rigid pose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <BulletSoftBody/btSoftBody.h>

#include "tests/support/PhysicsServicesFixture.h"

#include "kz/physics/kzSoftBody.h"

namespace {

using kz::BulletObject;
using kz::Vector3;
using physicstest::PhysicsServices;
using BodyShapeDesc = kz::BulletObject::ShapeDesc;

// Takes the description by value, so the caller's copy keeps its own body kind and stiffness. The
// three stiffness values differ so that a mix-up between linear, angular and volume stiffness
// would show. The caller must release the object.
BulletObject* makeSoft(BodyShapeDesc desc, float mass)
{
    desc.m_bodyKind = BodyShapeDesc::BodySoft;
    desc.m_stiffness = Vector3<float>(0.9f, 0.8f, 0.7f);
    return new BulletObject(nullptr, nullptr, desc, true, 1, -1, mass, 1, 0, 0, 0);
}

// An unweighted mean of the node positions, so pinned nodes count like the others. The body must
// have at least one node, because the sum is divided by their number.
btVector3 centre(const btSoftBody* body)
{
    btVector3 sum(0, 0, 0);
    for (int i = 0; i < body->m_nodes.size(); ++i) {
        sum += body->m_nodes[i].m_x;
    }
    return sum / btScalar(body->m_nodes.size());
}

// Catches a simulation that has blown up into NaN or infinity. A body without nodes passes, so the
// node counts are checked separately.
bool allFinite(const btSoftBody* body)
{
    for (int i = 0; i < body->m_nodes.size(); ++i) {
        const btVector3& x = body->m_nodes[i].m_x;
        if (!std::isfinite(x.x()) || !std::isfinite(x.y()) || !std::isfinite(x.z())) {
            return false;
        }
    }
    return true;
}

TEST(SoftBody, EveryRecipeBuildsAndSteps)
{
    const Vector3<float> one(1, 1, 1);
    BodyShapeDesc box, sphere, hull;
    box.setBox(Vector3<float>(2, 0.5f, 1), one);
    sphere.setSphere(1.5f, one);
    const Vector3<float> points[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    hull.setConvexHull(points, 5, one);
    struct Case {
        const char* name;
        BodyShapeDesc desc;
        int nodes;     // exact count, or 0 for "some"
        bool pinned;   // the patch hangs from its corners
    };
    const Case cases[] = {
        {"box: a cloth patch", box, kz::physics::kSoftPatchResolution * kz::physics::kSoftPatchResolution, true},
        {"sphere: an ellipsoid", sphere, 0, false},
        {"convex hull: its points", hull, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new set of services for each case, so the world's soft-body count starts from zero and
        // must be exactly 1 after addToWorld.
        PhysicsServices physics;
        BulletObject* object = makeSoft(c.desc, 2.0f);
        ASSERT_TRUE(object->createBody());
        EXPECT_EQ(object->getBodyKind(), BulletObject::BodySoft);
        btSoftBody* soft = object->getSoftBody();
        ASSERT_NE(soft, nullptr);
        if (c.nodes > 0) {
            EXPECT_EQ(soft->m_nodes.size(), c.nodes);
        } else {
            EXPECT_GT(soft->m_nodes.size(), 8);
        }
        // Bullet counts a node with zero inverse mass as having no mass, so the patch with its
        // fixed corners does not add up to the 2.0 asked for.
        if (!c.pinned) {
            EXPECT_NEAR(soft->getTotalMass(), 2.0f, 1e-3f);
        }
        EXPECT_GT(soft->m_clusters.size(), 0);
        EXPECT_LE(soft->m_clusters.size(), 16);
        EXPECT_EQ(soft->m_cfg.piterations, 2);
        EXPECT_FLOAT_EQ(soft->m_cfg.kDF, 0.5f);
        // The stiffness is looked up in the last material of the body's list.
        const btSoftBody::Material* material = soft->m_materials[soft->m_materials.size() - 1];
        EXPECT_FLOAT_EQ(material->m_kLST, 0.9f);
        EXPECT_FLOAT_EQ(material->m_kAST, 0.8f);
        EXPECT_FLOAT_EQ(material->m_kVST, 0.7f);

        object->addToWorld();
        EXPECT_EQ(physics.dynamics()->getSoftBodyArray().size(), 1);
        const btVector3 before = centre(soft);
        physics.step(30);
        EXPECT_TRUE(allFinite(soft));
        if (c.pinned) {
            // The four corners are fixed; the cloth between them sags.
            int fixed = 0;
            for (int i = 0; i < soft->m_nodes.size(); ++i) {
                fixed += soft->m_nodes[i].m_im == 0 ? 1 : 0;
            }
            EXPECT_EQ(fixed, 4);
        }
        // The mean drops in all three cases: the free bodies fall, and the patch sags between its
        // corners.
        EXPECT_LT(centre(soft).y(), before.y());
        // A soft body reports no rigid pose or motion.
        EXPECT_EQ(object->getPosition(), Vector3<float>());
        EXPECT_EQ(object->getLinearVelocity(), Vector3<float>());
        object->release();
        EXPECT_EQ(physics.dynamics()->getSoftBodyArray().size(), 0);
    }
}

TEST(SoftBody, ATriangleMeshBuildsOverItsTrianglesAndOtherShapesBuildNothing)
{
    PhysicsServices physics;
    // Two triangles of a square.
    btScalar vertices[] = {0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1};
    int indices[] = {0, 1, 2, 0, 2, 3};
    btTriangleIndexVertexArray mesh(2, indices, 3 * sizeof(int), 4, vertices, 3 * sizeof(btScalar));
    btBvhTriangleMeshShape triangles(&mesh, true);
    BodyShapeDesc desc;
    // Declared after the services, so the body is destroyed before the world whose info it points
    // to.
    std::unique_ptr<btSoftBody> soft(
        kz::physics::buildSoftBody(physics.world()->getWorldInfo(), &triangles, desc, 1.0f));
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(soft->m_nodes.size(), 4);
    EXPECT_EQ(soft->m_faces.size(), 2);

    btCylinderShape cylinder(btVector3(1, 1, 1));
    EXPECT_EQ(kz::physics::buildSoftBody(physics.world()->getWorldInfo(), &cylinder, desc, 1.0f), nullptr);
    BodyShapeDesc cylinderDesc;
    cylinderDesc.setCylinder(Vector3<float>(1, 1, 1), Vector3<float>(1, 1, 1));
    BulletObject* object = makeSoft(cylinderDesc, 1.0f);
    // A shape without a recipe makes createBody return false and leaves the object with no body.
    // The object itself still has to be released.
    EXPECT_FALSE(object->createBody());
    EXPECT_EQ(object->getBody(), nullptr);
    object->release();
}

TEST(SoftBody, PlacingTheObjectRebuildsTheSoftBodyWhereItIs)
{
    PhysicsServices physics;
    BodyShapeDesc sphere;
    sphere.setSphere(1.0f, Vector3<float>(1, 1, 1));
    BulletObject* object = makeSoft(sphere, 1.0f);
    object->updateTransformMatrix();
    ASSERT_TRUE(object->createBody());
    object->addToWorld();
    physics.step(10);
    // Ten steps have moved the body by now. Setting the position and updating the matrix has to
    // rebuild it around (0, 5, 0), and no step follows, so gravity does not shift the centre
    // before it is measured.
    object->setPosition(Vector3<float>(0, 5, 0));
    object->updateTransformMatrix();
    // Fetched after the move, because a pointer taken earlier would refer to the body that was
    // replaced.
    btSoftBody* soft = object->getSoftBody();
    ASSERT_NE(soft, nullptr);
    const btVector3 c = centre(soft);
    // The ellipsoid's nodes come from random points: their centre is near, not at, the origin.
    EXPECT_NEAR(c.x(), 0.0f, 0.1f);
    EXPECT_NEAR(c.y(), 5.0f, 0.1f);
    EXPECT_NEAR(c.z(), 0.0f, 0.1f);
    // Still one body in the world: the old one was taken out when the new one went in.
    EXPECT_EQ(physics.dynamics()->getSoftBodyArray().size(), 1);
    object->release();
}

} // namespace
