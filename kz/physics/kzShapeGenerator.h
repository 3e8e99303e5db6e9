#pragma once

#include <atomic>
#include <cstdint>

#include "kz/base/kzRef.h"
#include "kz/base/kzVector3.h"
#include "kz/thread/kzJob.h"

class btCollisionShape;
class btTriangleIndexVertexArray;

namespace kz {

class BulletCollisionShape;

namespace graphics {
class PolygonMeshContainer;
}

namespace thread {
class Semaphore;
}

// One distinct mesh-derived shape of the shape cache: the options it was asked with, the shape
// handed to every caller, and the geometry the library shape keeps pointing into.
struct MeshShapeRequest {
    MeshShapeRequest() = default;
    // Frees the mesh interface and the arrays; the shape and the mesh are released after them.
    ~MeshShapeRequest();

    MeshShapeRequest(const MeshShapeRequest&) = delete;
    MeshShapeRequest& operator=(const MeshShapeRequest&) = delete;

    Vector3<float> m_size;
    uint8_t m_recentre = 0;
    uint8_t m_contactResponse = 0;
    int32_t m_meshMode = 0;
    // Keeps the geometry alive for the job and makes the pointer a safe identity.
    Ref<graphics::PolygonMeshContainer> m_mesh;
    Ref<BulletCollisionShape> m_shape;
    btTriangleIndexVertexArray* m_meshInterface = nullptr;
    uint32_t* m_indices = nullptr;  // 3 per triangle
    float* m_positions = nullptr;   // x, y, z, 0 per vertex
    float* m_normals = nullptr;     // x, y, z, 0 per vertex
    int32_t m_vertexCount = 0;
    int32_t m_triangleCount = 0;
    // Set last by the job (after the semaphore): nothing touches the request afterwards.
    std::atomic<bool> m_jobDone{false};
};

// Turns a mesh container into the collision shape of one mesh request: gathers every mesh's
// triangles into one indexed list scaled by the request's size, optionally centred on the
// vertices' mean, and builds a triangle mesh, a convex decomposition or a convex hull. Deletes
// itself when it completes.
class ShapeGenerator : public thread::Job {
public:
    // Vertices and triangles the arrays hold at most; the remainder is dropped.
    static constexpr int32_t kMaxVertices = 65535;
    static constexpr int32_t kMaxTriangles = 65535;
    // Hulls with more points are reduced first; decompositions need more points than this.
    static constexpr int32_t kMaxHullPoints = 42;
    static constexpr int32_t kMaxHullOnlyPoints = 12;
    static constexpr float kMargin = 0.05f;

    // Gives the request a pending shape without a library shape.
    ShapeGenerator(graphics::PolygonMeshContainer* mesh, const Vector3<float>& size, int32_t meshMode,
                   bool recentre, MeshShapeRequest* request, thread::Semaphore* semaphore);
    ~ShapeGenerator() override;

    int32_t run() override;
    void onDone() override;

private:
    // Fills the request's arrays; the mode the build then uses.
    int32_t gatherGeometry();
    // Null when the library could not build the shape.
    btCollisionShape* buildShape(int32_t meshMode);

    graphics::PolygonMeshContainer* m_mesh; // view: the request holds it
    Vector3<float> m_size;
    int32_t m_meshMode;
    bool m_recentre;
    thread::Semaphore* m_semaphore;
    MeshShapeRequest* m_request;
};

} // namespace kz
