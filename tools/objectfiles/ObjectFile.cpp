/*
 * Makes box and sphere meshes in code and serialises layers of them into an object file held in a
 * string. The mesh makers push vertices first and then add triangles through addTriangle, which
 * reads positions and normals to settle the winding, so a vertex must be complete before a
 * triangle names it. objectFile writes the header and hands each layer to writeLayer; nothing
 * inside a layer labels its fields, so their order and widths are the format. makeMeshObject
 * stands apart: it only refers to such a file by name.
 */
#include "tools/objectfiles/ObjectFile.h"

#include "kz/base/kzByteWriter.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace objectfiles {
namespace {

// The stored file version: its meshes end with a list of tagged blocks.
constexpr int32_t kFileVersion = 2;

Vec axis(int index, float value)
{
    // Only one component is set; the box corners are sums of such vectors and need the other two
    // to be zero.
    Vec v;
    (index == 0 ? v.x : index == 1 ? v.y : v.z) = value;
    return v;
}

float component(const Vec& v, int index)
{
    return index == 0 ? v.x : index == 1 ? v.y : v.z;
}

void writeChunkId(kz::ByteWriter& out, const char* id)
{
    // Five bytes are taken whatever the text's length, so an id must have at least five
    // characters; its terminator is not written.
    out.u8(1).bytes(id, 5);
}

// Scale, name, the head the loader skips, the bounds, the one entry (the material's key, a mesh of
// no bones, its vertices and triangles, no tagged blocks), no morphs.
void writeLayer(kz::ByteWriter& out, const Layer& layer)
{
    writeChunkId(out, "LR003");
    out.vector(Vec(1.0f, 1.0f, 1.0f)).string(kz::String(layer.name.c_str()), 4);
    for (int skipped = 0; skipped < 6; ++skipped)
        out.u32(0);
    out.vector(layer.minimum).vector(layer.maximum);
    out.i32(1);
    // The key is hashed from the decimal text: id 12 becomes the key of "12".
    kz::HashKey(std::to_string(layer.materialId).c_str(), true).save(out);
    const Mesh& mesh = *layer.mesh;
    // The cast loses nothing, because objectFile has already refused meshes whose count does not
    // fit 16 bits.
    out.u8(1).u8(0).u16(static_cast<uint16_t>(mesh.vertices.size()));
    for (const Vertex& vertex : mesh.vertices)
        out.vector(vertex.position).vector(vertex.normal).f32s(vertex.uv, 2).u16(0).u8(0);
    out.i32(static_cast<int32_t>(mesh.indices.size() / 3));
    // Adding to i instead of subtracting from the unsigned size keeps an empty mesh from wrapping
    // around. The loop runs size / 3 times, matching the count written above.
    for (size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        out.u16(mesh.indices[i]).u16(mesh.indices[i + 1]).u16(mesh.indices[i + 2]);
        for (int skipped = 0; skipped < 3; ++skipped)
            out.u32(0);
    }
    out.u8(0).i32(0);
}

} // namespace

void Mesh::addTriangle(uint16_t a, uint16_t b, uint16_t c)
{
    // The sum is not normalised, since only the sign of the dot product matters.
    const Vec along = vertices[a].normal + vertices[b].normal + vertices[c].normal;
    const Vec facing =
        (vertices[b].position - vertices[a].position).crossProduct(vertices[c].position - vertices[a].position);
    // Swapping two corners reverses the cross product. With corners (0,0,0), (1,0,0), (0,1,0) and
    // normals (0,0,-1), facing is (0,0,1) and the dot product -3, so b and c change places. A dot
    // product of zero keeps the given order.
    if (facing.dotProduct(along) < 0.0f)
        std::swap(b, c);
    indices.insert(indices.end(), {a, b, c});
}

Mesh boxMesh(const Vec& half, float repeat)
{
    Mesh mesh;
    for (int normalAxis = 0; normalAxis < 3; ++normalAxis) {
        // The two axes of the face follow the normal's in cyclic order: for y (1) they are z (2)
        // and x (0).
        const int uAxis = (normalAxis + 1) % 3;
        const int vAxis = (normalAxis + 2) % 3;
        // Whole repeats let the texture end cleanly at the edges. A half extent of 5 with repeat 4
        // gives 2.5, rounded to 3; a half extent of 1 with repeat 8 gives 0.25, raised to 1. The
        // repeat must be above zero.
        const float repeatsU = std::max(1.0f, std::round(2.0f * component(half, uAxis) / repeat));
        const float repeatsV = std::max(1.0f, std::round(2.0f * component(half, vAxis) / repeat));
        for (const float sign : {1.0f, -1.0f}) {
            const Vec normal = axis(normalAxis, sign);
            // Each face has four vertices of its own, as normals differ between faces: 24 vertices
            // and 36 indices in all.
            const auto base = static_cast<uint16_t>(mesh.vertices.size());
            for (int corner = 0; corner < 4; ++corner) {
                // Bit 0 of the corner picks the side along u and bit 1 the side along v, so
                // corners 1 and 2 are the ends of a diagonal.
                const float su = (corner & 1) != 0 ? 1.0f : -1.0f;
                const float sv = (corner & 2) != 0 ? 1.0f : -1.0f;
                const Vec position = normal * component(half, normalAxis) + axis(uAxis, su * component(half, uAxis)) +
                                     axis(vAxis, sv * component(half, vAxis));
                mesh.vertices.push_back(
                    {position, normal, {(su + 1.0f) * 0.5f * repeatsU, (sv + 1.0f) * 0.5f * repeatsV}});
            }
            // Both triangles share that diagonal. The same order serves both signs, because
            // addTriangle turns the triangles of one of them.
            mesh.addTriangle(base, uint16_t(base + 1), uint16_t(base + 2));
            mesh.addTriangle(uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2));
        }
    }
    return mesh;
}

Mesh sphereMesh(float radius, int rings, int segments, bool inward)
{
    constexpr float kPi = 3.14159265f;
    Mesh mesh;
    // The last column repeats the first one's positions with u = 1, so the texture does not run
    // backwards across the seam. Both counts must be at least 1, and (rings + 1) * (segments + 1)
    // must fit the 16-bit indices.
    for (int ring = 0; ring <= rings; ++ring) {
        const float latitude = kPi * float(ring) / float(rings);
        for (int segment = 0; segment <= segments; ++segment) {
            const float longitude = 2.0f * kPi * float(segment) / float(segments);
            const Vec out(std::sin(latitude) * std::cos(longitude), std::cos(latitude),
                          std::sin(latitude) * std::sin(longitude));
            mesh.vertices.push_back({out * radius, inward ? out * -1.0f : out,
                                     {float(segment) / float(segments), float(ring) / float(rings)}});
        }
    }
    const int row = segments + 1;
    for (int ring = 0; ring < rings; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            const auto a = uint16_t(ring * row + segment);
            // The vertex straight below a, one row further on.
            const auto c = uint16_t(a + row);
            // At the poles one half of each quad has no area: it is left out.
            if (ring != 0)
                mesh.addTriangle(a, uint16_t(a + 1), c);
            // With 2 rings and 4 segments, each ring keeps one triangle per segment: 15 vertices
            // and 8 triangles.
            if (ring != rings - 1)
                mesh.addTriangle(uint16_t(a + 1), uint16_t(c + 1), c);
        }
    }
    return mesh;
}

std::string objectFile(const std::vector<Layer>& layers)
{
    for (const Layer& layer : layers)
        if (layer.mesh->vertices.size() > std::numeric_limits<uint16_t>::max())
            return std::string();
    kz::MemoryStream stream(kz::BaseStream::FLAG_BINARY);
    {
        kz::ByteWriter out(stream);
        out.bytes("OBJ", 3);
        writeChunkId(out, "VER01");
        out.i32(kFileVersion);
        writeChunkId(out, "LRS01");
        out.i32(static_cast<int32_t>(layers.size()));
        for (const Layer& layer : layers)
            writeLayer(out, layer);
        out.u8(0);
        // Checked once after all writes, so a failure at any point drops the whole file.
        if (!out.ok())
            return std::string();
    }
    // The size is passed explicitly because the data contains zero bytes.
    return std::string(reinterpret_cast<const char*>(stream.getData()), static_cast<size_t>(stream.getSize()));
}

kz::BaseObject* makeMeshObject(const char* name, const std::string& fileName, const Vec& minimum, const Vec& maximum)
{
    auto* container = new kz::graphics::PolygonMeshContainer();
    container->setName(kz::HashKey(fileName.c_str(), true));
    container->setBounds(minimum, maximum);
    auto* mesh = new kz::graphics::engine::MeshObject();
    mesh->setName(kz::HashKey(name, true));
    mesh->setIdentifier(kz::HashKey(name, true));
    mesh->setMesh(container);
    // Dropped only after the mesh object has been given the container.
    container->release();
    return mesh;
}

} // namespace objectfiles
