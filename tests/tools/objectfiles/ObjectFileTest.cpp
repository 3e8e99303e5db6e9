// Object files written from meshes made in code, read back by the engine's object loader as the
// game reads them: the layers land where their names say with their materials, and every vertex
// packed into the material shader's layout lies on the solid with its normal and every triangle
// faces the way the targets take front faces.

#include "tools/objectfiles/ObjectFile.h"

#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectLoader.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/GraphicsDoubles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using objectfiles::Vec;

// The G-buffer programs' vertex: position, normal, texture coordinates as floats.
constexpr size_t kStride = 32;

// What the checks need of a packed vertex: its first 24 bytes. The texture coordinates in the last
// 8 are not read back.
struct PackedVertex {
    Vec position;
    Vec normal;
};

// Copies 12 bytes out with memcpy, as a byte buffer may not be read through a float pointer. The
// caller keeps offset + 12 within the buffer.
Vec floatsAt(const std::vector<uint8_t>& bytes, size_t offset)
{
    float v[3];
    std::memcpy(v, bytes.data() + offset, sizeof v);
    return Vec(v[0], v[1], v[2]);
}

// The square root of the vector's dot product with itself.
float lengthOf(const Vec& v)
{
    return std::sqrt(v.dotProduct(v));
}

// Materials "2010" (a surface) and "2030" (the shadow caster) over the recording back end, sharing
// a shader of the G-buffer programs' layout.
class WrittenObjectFiles : public testing::Test {
protected:
    // The manager is registered and filled before a test reads a file, so that the materials named
    // in it can be found. The element sizes, 12 + 12 + 8, add up to kStride; verticesOf depends on
    // that sum and on the order position, normal, texture coordinates.
    void SetUp() override
    {
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        m_shader->addVertexElement({kz::HashKey("POSITION"), 0, kz::graphics::VertexElementFloat3, 0, 0}, 12);
        m_shader->addVertexElement({kz::HashKey("NORMAL"), 0, kz::graphics::VertexElementFloat3, 0, 0}, 12);
        m_shader->addVertexElement({kz::HashKey("TEXCOORDS"), 0, kz::graphics::VertexElementFloat2, 0, 0}, 8);
        for (const char* name : {"2010", "2030"}) {
            kz::graphics::Material* material = m_materials.getMaterial(kz::HashKey(name, true));
            material->setShader(m_shader);
            m_held.push_back(material);
        }
    }
    // Undoes SetUp backwards: the materials are let go before the shader they were given, and the
    // manager stays registered until both are done.
    void TearDown() override
    {
        for (kz::graphics::Material* material : m_held)
            material->release();
        m_shader->release();
        kz::unregisterService(kz::ServiceMaterialManager);
    }

    // The bytes read as the loader reads a file from memory; null when the magic is refused.
    static PolygonMeshContainer* read(const std::string& bytes)
    {
        auto* copy = new unsigned char[bytes.size()];
        std::memcpy(copy, bytes.data(), bytes.size());
        kz::MemoryStream stream(copy, static_cast<int>(bytes.size()), 0);
        return kz::graphics::engine::ObjectLoader::readObjectFile(stream, kz::String(""), kz::String("collision"));
    }

    // The cast is unchecked and relies on the fixture's recording back end having made the buffer.
    // The loop takes whole vertices of 32 bytes and drops a shorter tail, so callers compare the
    // count with the source mesh. The normal starts at byte 12, right after the position.
    static std::vector<PackedVertex> verticesOf(PolygonMesh* mesh)
    {
        const std::vector<uint8_t>& bytes =
            static_cast<zvtest::RecordingVertexBuffer*>(mesh->getVertexBuffer())->m_bytes;
        std::vector<PackedVertex> vertices;
        for (size_t at = 0; at + kStride <= bytes.size(); at += kStride)
            vertices.push_back({floatsAt(bytes, at), floatsAt(bytes, at + 12)});
        return vertices;
    }

    // The indices are copied out before unlock, since the locked pointer must not be used
    // afterwards. A lock that gives null yields an empty vector, which the caller's size check
    // then reports.
    static std::vector<uint16_t> indicesOf(PolygonMesh* mesh)
    {
        kz::graphics::IndexBuffer* buffer = mesh->getIndexBuffer();
        const uint16_t* indices = buffer->lock(kz::graphics::IndexBuffer::LockRead);
        std::vector<uint16_t> copy;
        if (indices != nullptr)
            copy.assign(indices, indices + buffer->getIndexCount());
        buffer->unlock();
        return copy;
    }

    kz::ServiceRegistry m_services;
    // Declared before m_materials, which takes its address on construction; being destroyed later,
    // it also outlives the manager.
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_materials{0, &m_backEnd};
    kz::graphics::Shader* m_shader = new kz::graphics::Shader(kz::String("shaders/geometryDeferred.sd"));
    std::vector<kz::graphics::Material*> m_held;
};

TEST_F(WrittenObjectFiles, SolidsReadBackIntoTheirLayersFacingOutOrIn)
{
    const objectfiles::Mesh box = objectfiles::boxMesh(Vec(1.0f, 0.25f, 3.0f), 2.0f);
    const objectfiles::Mesh ball = objectfiles::sphereMesh(0.5f, 6, 12, false);
    const objectfiles::Mesh dome = objectfiles::sphereMesh(100.0f, 8, 16, true);
    // One solid and what to expect of it: half is its half size on each axis, sphere picks the
    // position check, and inward says that the normals point at the centre, as inside a dome.
    const struct Case {
        const char* name;
        const objectfiles::Mesh* mesh;
        Vec half;
        bool sphere;
        bool inward;
    } cases[] = {
        {"box", &box, Vec(1.0f, 0.25f, 3.0f), false, false},
        {"ball", &ball, Vec(0.5f, 0.5f, 0.5f), true, false},
        {"dome", &dome, Vec(100.0f, 100.0f, 100.0f), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same mesh goes in twice, once for each layer, with a different material id. The
        // bounds are passed in beside it, as the corners -half and +half.
        const std::string bytes = objectfiles::objectFile(
            {{"visible", c.mesh, 2010, c.half * -1.0f, c.half}, {"shadow", c.mesh, 2030, c.half * -1.0f, c.half}});
        ASSERT_FALSE(bytes.empty());
        // The container is given back through release(), not delete. The holder does this even
        // when an ASSERT below leaves the test early, and it does not call the function for null.
        std::unique_ptr<PolygonMeshContainer, void (*)(PolygonMeshContainer*)> container(
            read(bytes), [](PolygonMeshContainer* held) { held->release(); });
        ASSERT_NE(container, nullptr);
        EXPECT_EQ(container->getMinimum(), c.half * -1.0f);
        EXPECT_EQ(container->getMaximum(), c.half);
        const struct {
            int32_t layer;
            const char* material;
        } layers[] = {{PolygonMeshContainer::LayerVisible, "2010"}, {PolygonMeshContainer::LayerShadow, "2030"}};
        for (const auto& layer : layers) {
            ASSERT_EQ(container->getSlotCount(layer.layer), 1) << layer.layer;
            PolygonMesh* mesh = container->getMesh(layer.layer, 0);
            ASSERT_NE(mesh->getMaterial(), nullptr);
            EXPECT_EQ(mesh->getMaterial()->getName().getHash(), kz::hashString(layer.material));
            EXPECT_EQ(container->getRange(layer.layer, 0).m_near, 0.0f);
        }
        // The drawn layer's vertices, packed into the shader's layout, and its triangles.
        PolygonMesh* drawn = container->getMesh(PolygonMeshContainer::LayerVisible, 0);
        const std::vector<PackedVertex> vertices = verticesOf(drawn);
        const std::vector<uint16_t> indices = indicesOf(drawn);
        // Equal counts show that no vertex or index was lost or added on the way through the file,
        // and the primitive count that the indices form separate triangles of three.
        ASSERT_EQ(vertices.size(), c.mesh->vertices.size());
        ASSERT_EQ(indices.size(), c.mesh->indices.size());
        ASSERT_EQ(drawn->getIndexBuffer()->getPrimitiveCount() * 3, static_cast<int32_t>(indices.size()));
        // On the dome a normal points against its position, so their dot product is negative;
        // multiplying by -1 lets one check serve both facings.
        const float outward = c.inward ? -1.0f : 1.0f;
        for (const PackedVertex& v : vertices) {
            EXPECT_NEAR(lengthOf(v.normal), 1.0f, 1e-5f);
            if (c.sphere) {
                // The tolerance grows with the radius, because float steps do: 0.000005 for the
                // ball, 0.001 for the dome. A fixed 1e-5 would be about one float step at 100.
                EXPECT_NEAR(lengthOf(v.position), c.half.x, c.half.x * 1e-5f);
                EXPECT_GT(v.normal.dotProduct(v.position) * outward, 0.0f);
            } else {
                // On the face its normal names.
                EXPECT_NEAR(std::fabs(v.position.dotProduct(v.normal)), std::fabs(c.half.dotProduct(v.normal)), 1e-5f);
                EXPECT_GT(v.normal.dotProduct(v.position), 0.0f);
            }
        }
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            // at() throws on an index past the last vertex, so a bad index fails the test instead
            // of reading stray memory.
            const PackedVertex& a = vertices.at(indices[t]);
            const PackedVertex& b = vertices.at(indices[t + 1]);
            const PackedVertex& d = vertices.at(indices[t + 2]);
            // The cross product of two edges is perpendicular to the triangle, and its sign
            // follows the order of the corners; swapping two corners flips it. Its length is twice
            // the area, so zero means a collapsed triangle, as could arise where a sphere's rings
            // shrink to a pole.
            const Vec facing = (b.position - a.position).crossProduct(d.position - a.position);
            EXPECT_GT(lengthOf(facing), 0.0f) << "triangle " << t / 3 << " has no area";
            // The three normals are summed because on a sphere they differ from corner to corner.
            // For the dome they point inward, so its triangles must face inward too.
            EXPECT_GT(facing.dotProduct(a.normal + b.normal + d.normal), 0.0f) << "triangle " << t / 3;
        }
    }
}

TEST_F(WrittenObjectFiles, BoxTexturesRepeatAboutOncePerRepeatLength)
{
    // Half extents 0.5 (an edge of 1: once), 3 (6: three times), 60 (120: sixty times).
    const objectfiles::Mesh box = objectfiles::boxMesh(Vec(0.5f, 3.0f, 60.0f), 2.0f);
    // The largest texture coordinate seen along each box axis, x, y, z.
    float most[3] = {0.0f, 0.0f, 0.0f};
    for (const objectfiles::Vertex& v : box.vertices) {
        // The face's u runs along the axis after its normal's, v along the one after that.
        const int normalAxis = v.normal.x != 0.0f ? 0 : v.normal.y != 0.0f ? 1 : 2;
        // For a face with its normal on y (axis 1), u goes to axis 2, z, and v to axis 0, x. Each
        // axis is thus measured by u on one pair of faces and by v on another.
        most[(normalAxis + 1) % 3] = std::max(most[(normalAxis + 1) % 3], v.uv[0]);
        most[(normalAxis + 2) % 3] = std::max(most[(normalAxis + 2) % 3], v.uv[1]);
    }
    // With a repeat length of 2, an edge of 1 would give half a repeat but must still show one
    // whole picture. The longer edges divide evenly: 6 / 2 = 3 and 120 / 2 = 60.
    EXPECT_EQ(most[0], 1.0f);
    EXPECT_EQ(most[1], 3.0f);
    EXPECT_EQ(most[2], 60.0f);
}

TEST_F(WrittenObjectFiles, AMeshTooLargeForTheFileWritesNothing)
{
    objectfiles::Mesh huge;
    // 65536 is one more than the largest 16-bit number, and the index buffers read above hold
    // 16-bit indices. The refusal shows as an empty string, which callers must check for before
    // they use the bytes.
    huge.vertices.resize(65536, objectfiles::Vertex{Vec(), Vec(0.0f, 1.0f, 0.0f), {0.0f, 0.0f}});
    EXPECT_TRUE(objectfiles::objectFile({{"visible", &huge, 2010, Vec(), Vec()}}).empty());
}

TEST_F(WrittenObjectFiles, AMeshObjectWritesTheFileNameItShows)
{
    kz::BaseObject* object =
        objectfiles::makeMeshObject("crate_body_mesh", "objects/meshes/crate_body.mdl", Vec(-1, -1, -1), Vec(1, 1, 1));
    auto* mesh = dynamic_cast<kz::graphics::engine::MeshObject*>(object);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->getName().getHash(), kz::hashString("crate_body_mesh"));
    ASSERT_NE(mesh->getMesh(), nullptr);
    EXPECT_STREQ(mesh->getMesh()->getName().getName().getData(), "objects/meshes/crate_body.mdl");
    // The radius reaches from the centre to a corner of the bounds: sqrt(1 + 1 + 1), about 1.732.
    EXPECT_NEAR(mesh->getRadius(), std::sqrt(3.0f), 1e-5f);
    // mesh is the same object under another type, so one release is enough.
    object->release();
}

} // namespace
