/*
 * Checks how a collision mesh holds its two resources: a triangle array sized by count, and a
 * material kept alive through its reference count.
 */
#include "kz/graphics/kzCollisionMesh.h"
#include "kz/graphics/kzMaterial.h"

#include <gtest/gtest.h>

namespace {

TEST(CollisionMesh, TriangleCountKeepsFreesOrReplacesTheArray)
{
    kz::physics::CollisionMesh mesh;
    EXPECT_EQ(mesh.getTriangleCount(), 0);
    EXPECT_FALSE(mesh.setTriangleCount(-1));
    ASSERT_TRUE(mesh.setTriangleCount(2));
    mesh.getTriangles()[1].m_index[2] = 65535;
    const kz::physics::CollisionTriangle* before = mesh.getTriangles();
    // Asking for the present count must not reallocate: the address and the 65535 written above
    // both survive.
    ASSERT_TRUE(mesh.setTriangleCount(2));
    EXPECT_EQ(mesh.getTriangles(), before);
    EXPECT_EQ(mesh.getTriangles()[1].m_index[2], 65535);
    ASSERT_TRUE(mesh.setTriangleCount(0));
    EXPECT_EQ(mesh.getTriangles(), nullptr);
    EXPECT_EQ(mesh.getTriangleCount(), 0);
}

TEST(CollisionMesh, HoldsItsMaterialUntilReplacedOrDestroyed)
{
    auto* first = new kz::graphics::Material();
    auto* second = new kz::graphics::Material();
    auto* mesh = new kz::physics::CollisionMesh();
    mesh->setMaterial(first);
    mesh->setMaterial(second);
    // Replacing the material gave back the mesh's reference to first, leaving the test's own.
    EXPECT_EQ(first->getReferenceCount(), 1);
    EXPECT_EQ(second->getReferenceCount(), 2);
    // This drops the mesh's sole reference, so its destructor releases second: 2 becomes 1.
    mesh->release();
    EXPECT_EQ(second->getReferenceCount(), 1);
    first->release();
    second->release();
}

} // namespace
