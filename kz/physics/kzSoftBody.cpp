/*
 * Builds a Bullet soft body from a rigid collision shape. buildSoftBody picks a helper by the
 * shape's type; the helper reads the geometry and has the library create nodes, links and faces,
 * or returns null. The common steps then run in an order that matters: bending links, constraint
 * shuffle, mass with the pins restored, and clusters last, because they take their masses from the
 * nodes.
 */
#include "kz/physics/kzSoftBody.h"

#include <vector>

#include <BulletCollision/CollisionShapes/btStridingMeshInterface.h>
#include <BulletSoftBody/btSoftBody.h>
#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <btBulletCollisionCommon.h>

#include "kz/physics/kzBulletShapeDesc.h"

namespace kz::physics {

namespace {

// Damping is set for the patch and the ellipsoid only; hull and mesh bodies keep the library's
// default.
constexpr btScalar kDamping = btScalar(0.001);
constexpr btScalar kVolumeConservation = 20;
constexpr btScalar kDynamicFriction = btScalar(0.5);
constexpr int kPositionIterations = 2;
constexpr int kBendingDistance = 2;
constexpr int kClusters = 16;
constexpr int kClusterIterations = 8192;

// The library computes its own hull over the scaled points, so a point inside that hull becomes no
// node.
btSoftBody* fromConvexHull(btSoftBodyWorldInfo& info, const btConvexHullShape& hull)
{
    const int count = hull.getNumPoints();
    if (count <= 0) {
        return nullptr;
    }
    std::vector<btVector3> points(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        points[static_cast<size_t>(i)] = hull.getScaledPoint(i);
    }
    return btSoftBodyHelpers::CreateFromConvexHull(info, points.data(), count, true);
}

// The patch lies flat at y = 0 and ignores the box's height: half extents (2, 1, 3) give a cloth
// from -2 to 2 in x and -3 to 3 in z.
btSoftBody* fromBox(btSoftBodyWorldInfo& info, const btBoxShape& box)
{
    const btVector3 half = box.getHalfExtentsWithMargin();
    const btScalar x = half.x();
    const btScalar z = half.z();
    // One bit per corner; a set bit makes the library give that corner node no mass, which pins
    // it.
    const int allCorners = 1 + 2 + 4 + 8;
    btSoftBody* body = btSoftBodyHelpers::CreatePatch(info, btVector3(-x, 0, -z), btVector3(-x, 0, z), btVector3(x, 0, -z),
                                                      btVector3(x, 0, z), kSoftPatchResolution, kSoftPatchResolution,
                                                      allCorners, true);
    if (body != nullptr) {
        body->m_cfg.kDP = kDamping;
    }
    return body;
}

btSoftBody* fromSphere(btSoftBodyWorldInfo& info, const btSphereShape& sphere)
{
    // The library's sphere radius already carries its scaling.
    const btScalar r = sphere.getRadius();
    btSoftBody* body = btSoftBodyHelpers::CreateEllipsoid(info, btVector3(0, 0, 0), btVector3(r, r, r),
                                                          kSoftEllipsoidNodes);
    if (body != nullptr) {
        body->m_cfg.kDP = kDamping;
        body->m_cfg.kVC = kVolumeConservation;
        // Stores the present volume as the rest volume that kVC works towards, without a frame for
        // shape matching. It has to follow the creation of the nodes.
        body->setPose(true, false);
    }
    return body;
}

// Vertices copied and indices widened to 32-bit triples over every part of the mesh.
btSoftBody* fromTriangleMesh(btSoftBodyWorldInfo& info, const btTriangleMeshShape& shape)
{
    const btStridingMeshInterface* mesh = shape.getMeshInterface();
    if (mesh == nullptr) {
        return nullptr;
    }
    const btVector3 scaling = mesh->getScaling();
    std::vector<btScalar> vertices;
    std::vector<int> triangles;
    for (int part = 0; part < mesh->getNumSubParts(); ++part) {
        const unsigned char* vertexBase = nullptr;
        const unsigned char* indexBase = nullptr;
        int vertexCount = 0;
        int vertexStride = 0;
        int indexStride = 0;
        int faceCount = 0;
        PHY_ScalarType vertexType = PHY_FLOAT;
        PHY_ScalarType indexType = PHY_INTEGER;
        mesh->getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, vertexType, vertexStride, &indexBase,
                                               indexStride, faceCount, indexType, part);
        // Indices count from the start of their own part, so they are shifted by the vertices
        // already gathered: after a part of 4 vertices, index 2 of the next part becomes 6.
        const int first = static_cast<int>(vertices.size() / 3);
        for (int v = 0; v < vertexCount; ++v) {
            const unsigned char* p = vertexBase + static_cast<size_t>(v) * static_cast<size_t>(vertexStride);
            for (int c = 0; c < 3; ++c) {
                const btScalar value = vertexType == PHY_DOUBLE ? btScalar(reinterpret_cast<const double*>(p)[c])
                                                                : btScalar(reinterpret_cast<const float*>(p)[c]);
                vertices.push_back(value * scaling[c]);
            }
        }
        for (int f = 0; f < faceCount; ++f) {
            const unsigned char* p = indexBase + static_cast<size_t>(f) * static_cast<size_t>(indexStride);
            for (int c = 0; c < 3; ++c) {
                int index = 0;
                // Short indices are read unsigned, so that those above 32767 do not turn negative.
                if (indexType == PHY_SHORT) {
                    index = reinterpret_cast<const unsigned short*>(p)[c];
                } else if (indexType == PHY_UCHAR) {
                    index = p[c];
                } else {
                    index = reinterpret_cast<const int*>(p)[c];
                }
                triangles.push_back(first + index);
            }
        }
        mesh->unLockReadOnlyVertexBase(part);
    }
    const int faceTotal = static_cast<int>(triangles.size() / 3);
    if (faceTotal == 0 || vertices.empty()) {
        return nullptr;
    }
    // The library takes the node count from the highest index used and copies the positions, so
    // the local vectors may go afterwards.
    return btSoftBodyHelpers::CreateFromTriMesh(info, vertices.data(), triangles.data(), faceTotal, true);
}

} // namespace

// The body is added to no world here and belongs to the caller. It keeps a pointer to info, which
// must outlive it.
btSoftBody* buildSoftBody(btSoftBodyWorldInfo& info, const btCollisionShape* shape, const BulletShapeDesc& desc,
                          float mass)
{
    if (shape == nullptr) {
        return nullptr;
    }
    btSoftBody* body = nullptr;
    switch (shape->getShapeType()) {
    case CONVEX_HULL_SHAPE_PROXYTYPE:
        body = fromConvexHull(info, *static_cast<const btConvexHullShape*>(shape));
        break;
    case BOX_SHAPE_PROXYTYPE:
        body = fromBox(info, *static_cast<const btBoxShape*>(shape));
        break;
    case SPHERE_SHAPE_PROXYTYPE:
        body = fromSphere(info, *static_cast<const btSphereShape*>(shape));
        break;
    case TRIANGLE_MESH_SHAPE_PROXYTYPE:
        body = fromTriangleMesh(info, *static_cast<const btTriangleMeshShape*>(shape));
        break;
    default:
        return nullptr;
    }
    if (body == nullptr) {
        return nullptr;
    }
    // The new material starts as a copy of the body's first one; only its linear, angular and
    // volume stiffness are replaced.
    btSoftBody::Material* material = body->appendMaterial();
    material->m_kLST = desc.m_stiffness.x;
    material->m_kAST = desc.m_stiffness.y;
    material->m_kVST = desc.m_stiffness.z;
    body->generateBendingConstraints(kBendingDistance, material);
    body->m_cfg.kDF = kDynamicFriction;
    body->m_cfg.piterations = kPositionIterations;
    // Shuffles links and faces so that the solver favours no direction. It comes after the bending
    // links so that they are mixed in too.
    body->randomizeConstraints();
    // Spreading the mass over the faces gives every node a mass: pinned nodes are pinned again.
    std::vector<int> pinned;
    for (int i = 0; i < body->m_nodes.size(); ++i) {
        // m_im is the inverse mass: 0 stands for a node that cannot move.
        if (body->m_nodes[i].m_im == 0) {
            pinned.push_back(i);
        }
    }
    body->setTotalMass(mass, true);
    for (int node : pinned) {
        // The other nodes keep their shares, so the moving part of a pinned patch weighs less than
        // mass.
        body->setMass(node, 0);
    }
    body->m_cfg.collisions = btSoftBody::fCollision::CL_RS + btSoftBody::fCollision::CL_SS;
    // The cluster count is an upper limit, as is the iteration count: a body of 10 nodes gets no
    // more than 10 clusters.
    body->generateClusters(kClusters, kClusterIterations);
    return body;
}

} // namespace kz::physics
