/*
 * Builds small collision meshes, and a container to hold them, for tests. The box and sphere
 * builders compute points and indices and pass them to makeMesh, which fills the mesh. Meshes are
 * reference counted: a builder's result belongs to the caller until makeContainer takes it over.
 * Indices are 16 bits wide, which caps a mesh at 65536 addressable points.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzCollisionMesh.h"

namespace zvtest {

// A collision mesh of the given points and triangles (three indices each), holding the caller's
// reference.
inline kz::physics::CollisionMesh* makeMesh(const std::vector<kz::Vector3<float>>& points,
                                            const std::vector<uint16_t>& indices)
{
    // Counts are set before the arrays behind them are written, and finishLoading comes last, when
    // the data is complete. The division drops indices beyond a multiple of three.
    auto* mesh = new kz::physics::CollisionMesh();
    mesh->setVertexCount(static_cast<int32_t>(points.size()));
    std::copy(points.begin(), points.end(), mesh->getVertices());
    mesh->setTriangleCount(static_cast<int32_t>(indices.size() / 3));
    for (int32_t t = 0; t < mesh->getTriangleCount(); ++t)
        for (int c = 0; c < 3; ++c)
            mesh->getTriangles()[t].m_index[c] = indices[static_cast<size_t>(t) * 3 + static_cast<size_t>(c)];
    mesh->finishLoading();
    return mesh;
}

// The 8 corners of a box centred on centre, and its 12 triangles.
inline kz::physics::CollisionMesh* makeBoxMesh(const kz::Vector3<float>& centre, float half)
{
    std::vector<kz::Vector3<float>> points;
    // Bits 0, 1 and 2 of i pick the positive side on x, y and z: corner 5 (binary 101) is at +x,
    // -y, +z. The index table relies on this numbering and winds its triangles with outward
    // right-hand normals.
    for (int i = 0; i < 8; ++i) {
        points.emplace_back(centre.x + ((i & 1) ? half : -half), centre.y + ((i & 2) ? half : -half),
                            centre.z + ((i & 4) ? half : -half));
    }
    const std::vector<uint16_t> indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                           2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return makeMesh(points, indices);
}

// A latitude-longitude sphere: rings × segments points plus both poles.
inline kz::physics::CollisionMesh* makeSphereMesh(float radius, int rings, int segments)
{
    std::vector<kz::Vector3<float>> points;
    std::vector<uint16_t> indices;
    points.emplace_back(0.0f, radius, 0.0f);
    for (int r = 1; r <= rings; ++r) {
        // Dividing by rings + 1 keeps the rings off the poles; a single ring falls on the equator.
        const float theta = 3.14159265f * static_cast<float>(r) / static_cast<float>(rings + 1);
        for (int s = 0; s < segments; ++s) {
            const float phi = 6.2831853f * static_cast<float>(s) / static_cast<float>(segments);
            points.emplace_back(radius * std::sin(theta) * std::cos(phi), radius * std::cos(theta),
                                radius * std::sin(theta) * std::sin(phi));
        }
    }
    points.emplace_back(0.0f, -radius, 0.0f);
    // Rings count from 1 because point 0 is the top pole, and s wraps to close the seam: with 8
    // segments, at(1, 8) is 1 again.
    const auto at = [segments](int ring, int s) { return static_cast<uint16_t>(1 + (ring - 1) * segments + s % segments); };
    // Gives 2 x rings x segments triangles, so 3 rings of 8 make 48. The bottom pole must be the
    // last point.
    for (int s = 0; s < segments; ++s) {
        indices.insert(indices.end(), {0, at(1, s + 1), at(1, s)});
        indices.insert(indices.end(), {static_cast<uint16_t>(points.size() - 1), at(rings, s), at(rings, s + 1)});
        for (int r = 1; r < rings; ++r) {
            indices.insert(indices.end(), {at(r, s), at(r, s + 1), at(r + 1, s)});
            indices.insert(indices.end(), {at(r, s + 1), at(r + 1, s + 1), at(r + 1, s)});
        }
    }
    return makeMesh(points, indices);
}

// A container holding the meshes (each taken over: the container's reference is the only one).
inline kz::graphics::PolygonMeshContainer* makeContainer(const char* name,
                                                         std::initializer_list<kz::physics::CollisionMesh*> meshes)
{
    auto* container = new kz::graphics::PolygonMeshContainer();
    container->setName(kz::HashKey(name, true));
    for (kz::physics::CollisionMesh* mesh : meshes) {
        container->addCollisionMesh(mesh);
        // Afterwards the caller's pointer is good only as long as the container keeps the mesh.
        mesh->release();
    }
    return container;
}

} // namespace zvtest
