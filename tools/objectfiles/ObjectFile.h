#pragma once

// The engine's object files written from meshes made in code: "OBJ", the stored version, the layer
// count and one render layer per mesh in the stored form of versions 2 and 3 ("LR003"), which the
// object loader reads back, packing each vertex into the layout of its material's shader. A layer
// names its material by the material's name (a library material's id in decimal) and its place
// by the layer's name ("visible" is drawn into the G-buffer, "shadow" into the shadow maps, "post"
// after the lighting; the loader's layer table).

#include "kz/base/kzVector3.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kz {
class BaseObject;
}

namespace objectfiles {

using Vec = kz::Vector3<float>;

struct Vertex {
    Vec position;
    Vec normal;
    float uv[2];
};

// Triangles over vertices, each turned to face along its vertices' normals.
struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<uint16_t> indices;

    // The triangle of the three vertices, its corners ordered so that the cross product of its
    // first two edges points along the vertices' normals (front faces as the targets take them).
    void addTriangle(uint16_t a, uint16_t b, uint16_t c);
};

// A box of the half extents around the origin with outward normals; the texture repeats about every
// `repeat` units along each face, at least once.
Mesh boxMesh(const Vec& halfExtents, float repeat);
// A sphere of the radius around the origin in rings and segments; with `inward` its normals and
// faces point to the centre (a dome seen from inside). The texture coordinates run once around
// (u) and from the top to the bottom (v).
Mesh sphereMesh(float radius, int rings, int segments, bool inward);

// One render layer of one mesh.
struct Layer {
    std::string name;
    const Mesh* mesh;
    uint32_t materialId;
    Vec minimum;
    Vec maximum;
};

// The object file of the layers; empty when a mesh has more vertices than the file can count.
std::string objectFile(const std::vector<Layer>& layers);

// A mesh object named `name` showing the object file `fileName` (below the data folder) inside the
// bounds; the file is not read here, so the object is only fit for writing. One reference for the
// caller.
kz::BaseObject* makeMeshObject(const char* name, const std::string& fileName, const Vec& minimum, const Vec& maximum);

} // namespace objectfiles
