/*
 * A job that turns the meshes of a container into one Bullet collision shape. The constructor
 * gives the request a pending shape, run() merges the geometry into the request's arrays, and
 * buildShape chooses the library shape from the mode and the vertex count. The result or the
 * failure is then recorded on that same pending shape, the semaphore is signalled and the done
 * flag is set, in this order. The arrays belong to the request, because a triangle-mesh shape
 * keeps reading them, so the request has to outlive such a shape.
 */
#include "kz/physics/kzShapeGenerator.h"

#include <algorithm>
#include <cmath>
#include <new>

#include <btBulletCollisionCommon.h>
#include <BulletCollision/CollisionShapes/btShapeHull.h>
#include <GIMPACTUtils/btGImpactConvexDecompositionShape.h>

#include "kz/base/kzString.h"
#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletCollisionShape.h"
#include "kz/physics/kzBulletShapeDesc.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzCollisionMesh.h"
#include "kz/thread/kzSemaphore.h"

namespace kz {

// The library's vertex array only refers to the index and position arrays and does not free them,
// so they are deleted separately. All of these are still null if the job never gathered anything,
// which delete accepts.
MeshShapeRequest::~MeshShapeRequest()
{
    delete m_meshInterface;
    delete[] m_indices;
    delete[] m_positions;
    delete[] m_normals;
}

ShapeGenerator::ShapeGenerator(graphics::PolygonMeshContainer* mesh, const Vector3<float>& size, int32_t meshMode,
                               bool recentre, MeshShapeRequest* request, thread::Semaphore* semaphore)
    : Job("ShapeGenerator::ShapeGenerator"),
      m_mesh(mesh),
      m_size(size),
      m_meshMode(meshMode),
      m_recentre(recentre),
      m_semaphore(semaphore),
      m_request(request)
{
    // Callers can hold this object before the job has run, because run() later fills the same one
    // instead of replacing it.
    request->m_shape = Ref<BulletCollisionShape>::adopt(new BulletCollisionShape(nullptr));
    request->m_shape->markPending();
}

ShapeGenerator::~ShapeGenerator() = default;

void ShapeGenerator::onDone()
{
    // The job therefore has to be allocated with new, and nobody may use it after this call.
    delete this;
}

// Works in two passes: the first counts, so that the arrays can be sized once, and the second
// copies, offsets the indices and sums the normals.
int32_t ShapeGenerator::gatherGeometry()
{
    MeshShapeRequest& r = *m_request;
    // 64-bit totals, so that adding up many meshes cannot overflow before the limits are applied.
    int64_t totalVertices = 0;
    int64_t totalTriangles = 0;
    const int meshCount = m_mesh != nullptr ? m_mesh->getCollisionMeshCount() : 0;
    for (int m = 0; m < meshCount; ++m) {
        const physics::CollisionMesh* mesh = m_mesh->getCollisionMesh(m);
        totalVertices += mesh->getVertexCount();
        totalTriangles += mesh->getTriangleCount();
    }
    int32_t mode = m_meshMode;
    if (meshCount == 0 || totalTriangles == 0) {
        // Without triangles neither a triangle mesh nor a decomposition has anything to work on,
        // so the vertices alone decide.
        mode = BulletShapeDesc::MeshHull;
    }

    const int32_t n = static_cast<int32_t>(std::min<int64_t>(totalVertices, kMaxVertices));
    const int32_t t = static_cast<int32_t>(std::min<int64_t>(totalTriangles, kMaxTriangles));
    // The extra elements keep the arrays non-empty when the counts are 0. The zero fill matters:
    // normals are accumulated in place and the fourth component is not written later.
    r.m_indices = new uint32_t[static_cast<size_t>(t) * 3 + 1]();
    r.m_positions = new float[static_cast<size_t>(n) * 4 + 4]();
    r.m_normals = new float[static_cast<size_t>(n) * 4 + 4]();

    int32_t trianglesWritten = 0;
    int32_t base = 0;
    double sum[3] = {0.0, 0.0, 0.0};
    int32_t verticesWritten = 0;
    for (int m = 0; m < meshCount && base < n; ++m) {
        const physics::CollisionMesh* mesh = m_mesh->getCollisionMesh(m);
        const int32_t vertexCount = mesh->getVertexCount();
        const Vector3<float>* positions = mesh->getVertices();
        const physics::CollisionTriangle* triangles = mesh->getTriangles();
        const int32_t triangleCount = mesh->getTriangleCount();

        // An index is usable for geometry only when it names one of this mesh's own vertices and
        // that vertex fits the arrays.
        auto usable = [&](uint32_t i) {
            return static_cast<int32_t>(i) < vertexCount && base + static_cast<int32_t>(i) < n;
        };
        for (int32_t tri = 0; tri < triangleCount && trianglesWritten < t; ++tri, ++trianglesWritten) {
            const uint32_t local[3] = {triangles[tri].m_index[0], triangles[tri].m_index[1], triangles[tri].m_index[2]};
            for (int c = 0; c < 3; ++c) {
                // Moves the index into the merged list and caps it at the last vertex, so the
                // library cannot read past the positions. With base 100, index 5 becomes 105, or
                // 102 if the list holds 103 vertices.
                r.m_indices[trianglesWritten * 3 + c] =
                    std::min<uint32_t>(local[c] + static_cast<uint32_t>(base), static_cast<uint32_t>(n - 1));
            }
            Vector3<float> e1;
            Vector3<float> e2;
            if (usable(local[0]) && usable(local[1])) {
                e1 = positions[local[0]] - positions[local[1]];
            }
            if (usable(local[1]) && usable(local[2])) {
                e2 = positions[local[1]] - positions[local[2]];
            }
            // Left unnormalised, its length is twice the triangle's area, so large triangles weigh
            // more in the vertex normals. It is taken from the positions before the request's size
            // is applied.
            const Vector3<float> normal = e1.crossProduct(e2);
            for (uint32_t i : local) {
                if (usable(i)) {
                    float* target = &r.m_normals[(base + static_cast<int32_t>(i)) * 4];
                    target[0] += normal.x;
                    target[1] += normal.y;
                    target[2] += normal.z;
                }
            }
        }
        // With 65000 vertices already placed, a mesh of 1000 keeps only 535.
        const int32_t kept = std::min(vertexCount, n - base);
        for (int32_t k = 0; k < kept; ++k) {
            float* normal = &r.m_normals[(base + k) * 4];
            const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
            // A vertex no triangle uses keeps a zero normal.
            if (length > 0.0f) {
                normal[0] /= length;
                normal[1] /= length;
                normal[2] /= length;
            }
            const Vector3<float> p = positions[k] * m_size;
            float* target = &r.m_positions[(base + k) * 4];
            target[0] = p.x;
            target[1] = p.y;
            target[2] = p.z;
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
        }
        verticesWritten += kept;
        // Advances by the full count rather than by what was kept, so a mesh that overflows the
        // arrays also ends the loop.
        base += vertexCount;
    }

    // The mean is per vertex, not per area: x values 0, 0 and 3 have mean 1 and become -1, -1 and
    // 2. The test on the count avoids a division by zero.
    if (m_recentre && verticesWritten > 0) {
        const float mean[3] = {static_cast<float>(sum[0] / verticesWritten), static_cast<float>(sum[1] / verticesWritten),
                               static_cast<float>(sum[2] / verticesWritten)};
        for (int32_t k = 0; k < verticesWritten; ++k) {
            for (int c = 0; c < 3; ++c) {
                r.m_positions[k * 4 + c] -= mean[c];
            }
        }
    }
    r.m_vertexCount = verticesWritten;
    r.m_triangleCount = trianglesWritten;
    // The strides are in bytes: three 32-bit indices make 12, four floats make 16. Only the
    // pointers are stored, so the arrays must stay where they are.
    r.m_meshInterface = new btTriangleIndexVertexArray(trianglesWritten, reinterpret_cast<int*>(r.m_indices), 12,
                                                       verticesWritten, r.m_positions, 16);
    return mode;
}

namespace {

btCollisionShape* hullOfPoints(const float* positions, int32_t count)
{
    // The hull copies the points, so it does not depend on the request's arrays afterwards.
    return new btConvexHullShape(positions, count, 16);
}

// Reduces a point set to the hull builder's smaller set.
btCollisionShape* reducedHull(const btConvexShape& source)
{
    btShapeHull builder(&source);
    if (!builder.buildHull(0.0f)) {
        return nullptr;
    }
    auto* hull = new btConvexHullShape();
    const btVector3* points = builder.getVertexPointer();
    for (int i = 0; i < builder.numVertices(); ++i) {
        // Passing false skips the bounds update for each point, so recalcLocalAabb has to follow
        // the loop.
        hull->addPoint(points[i], false);
    }
    hull->recalcLocalAabb();
    return hull;
}

} // namespace

// Decomposition mode with 12 points or fewer falls through to a hull. Up to 42 points go into the
// hull as they are, and from 43 on they are reduced.
btCollisionShape* ShapeGenerator::buildShape(int32_t meshMode)
{
    MeshShapeRequest& r = *m_request;
    const int32_t count = r.m_vertexCount;
    if (meshMode == BulletShapeDesc::MeshTriangles) {
        return new btBvhTriangleMeshShape(r.m_meshInterface, true, true);
    }
    if (meshMode == BulletShapeDesc::MeshDecomposition && count > kMaxHullOnlyPoints) {
        btGImpactConvexDecompositionShape decomposition(r.m_meshInterface, btVector3(1.0f, 1.0f, 1.0f), 0.0f, true);
        auto* compound = new btCompoundShape(true);
        // The decomposition deletes its parts with itself, so the compound gets copies.
        for (int i = 0; i < decomposition.getNumChildShapes(); ++i) {
            const btCollisionShape* part = decomposition.getChildShape(i);
            // The cast below is valid for convex hulls only, so other parts are passed over.
            if (part == nullptr || part->getShapeType() != CONVEX_HULL_SHAPE_PROXYTYPE) {
                continue;
            }
            const auto* hull = static_cast<const btConvexHullShape*>(part);
            auto* copy = new btConvexHullShape(&hull->getUnscaledPoints()->getX(), hull->getNumPoints(),
                                               sizeof(btVector3));
            copy->setMargin(hull->getMargin());
            setShapeContactResponse(copy, r.m_contactResponse);
            compound->addChildShape(decomposition.getChildTransform(i), copy);
            // A btCompoundShape does not own its children, so each copy is also wrapped and
            // attached to the request's shape.
            r.m_shape->addChild(Ref<BulletCollisionShape>::adopt(new BulletCollisionShape(copy)));
        }
        return compound;
    }
    if (count <= kMaxHullPoints) {
        return hullOfPoints(r.m_positions, count);
    }
    if (r.m_triangleCount > 0) {
        btConvexTriangleMeshShape source(r.m_meshInterface);
        source.setMargin(kMargin);
        return reducedHull(source);
    }
    // No triangles to span the hull: reduce the bare points instead.
    btConvexHullShape source(r.m_positions, count, 16);
    source.setMargin(kMargin);
    return reducedHull(source);
}

int32_t ShapeGenerator::run()
{
    MeshShapeRequest& r = *m_request;
    btCollisionShape* shape = nullptr;
    // Running out of memory ends in the same failure path as a hull that could not be built.
    try {
        shape = buildShape(gatherGeometry());
    } catch (const std::bad_alloc&) {
        shape = nullptr;
    }

    if (shape != nullptr) {
        // The shape is configured before setShape hands it over, since others may already hold the
        // request's shape. For a compound this margin is set on the compound itself, and the parts
        // keep the ones copied from the decomposition.
        shape->setUserPointer(m_mesh);
        shape->setMargin(kMargin);
        setShapeContactResponse(shape, r.m_contactResponse);
        r.m_shape->setShape(shape);
    } else {
        KZ_LOG_WARNING("No collision shape built for mesh %s\n",
                       m_mesh != nullptr ? m_mesh->getName().getName().getData() : "(none)");
        r.m_shape->markFailed();
    }
    // Signalled after a failure too, so that a waiting thread is not left hanging.
    if (m_semaphore != nullptr) {
        m_semaphore->signal();
    }
    // The release store makes the writes above visible to a thread that reads the flag with
    // acquire. The request may be gone from here on, so the return looks only at the local
    // pointer's value.
    r.m_jobDone.store(true, std::memory_order_release);
    return shape != nullptr ? 0 : -1;
}

} // namespace kz
