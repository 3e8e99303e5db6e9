/*
 * Tests baking: merging the meshes of several source objects into a few groups, either straight
 * into a container or into a file that is loaded back later. A shared fixture gives each test a
 * scratch working directory, a recording back end and helpers that build file-backed meshes, mesh
 * objects and a baked object over them. Tests then call bake or loadMesh and compare file bytes,
 * container slots and recorded vertex bytes with values worked out by hand or by a separate Python
 * reader. Further tests check the value encodings, damaged files, property forwarding and loading
 * through the object library. Helper order matters: meshes come first, then the objects showing
 * them, then the baked object that takes over those objects.
 */
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzBakedMeshFile.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshBaker.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace baked_mesh_test {

using kz::BaseObject;
using kz::HashKey;
using kz::String;
using kz::Vector3;
using kz::graphics::Material;
using kz::graphics::MaterialManager;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshCached;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::Shader;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::BakedMeshFile;
using kz::graphics::engine::BakedMeshObject;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::MeshObject;

// "bake/full": position, texture coordinates, a DEC3N normal (24 bytes). "bake/pos": position only
// (12 bytes). "bake/normal": a three-float normal only. Each has a four-value colour parameter
// whose defaults are 0.25, 0.5, 0.75, 1.
Shader* makeShader(const String& name)
{
    // The semantic offsets are not given here; only each element's size is passed, so the order of
    // the calls sets the layout, which FullVertex has to match.
    auto* shader = new Shader(name);
    auto element = [&](const char* semantic, int32_t type, int32_t size) {
        shader->addVertexElement(kz::graphics::VertexElement{HashKey(semantic), 0, type, 0, 0}, size);
    };
    const std::string text = name.getData();
    if (text == "bake/full") {
        element("POSITION", kz::graphics::VertexElementFloat3, 12);
        element("TEXCOORDS", kz::graphics::VertexElementFloat2, 8);
        element("NORMAL", kz::graphics::VertexElementDec3N, 4);
    } else if (text == "bake/pos") {
        element("POSITION", kz::graphics::VertexElementFloat3, 12);
    } else {
        // A name other than the two above also ends up here, so a mistyped shader name gives the
        // normal-only layout and not an error.
        element("NORMAL", kz::graphics::VertexElementFloat3, 12);
    }
    const float defaults[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    shader->getParameterTemplate()->addParameter("m_colour", 4, defaults, 0.0f, 1.0f);
    return shader;
}

// One vertex of "bake/full" as raw bytes: 12 + 8 + 4 = 24. Members are four bytes wide each, so
// there is no padding and the array can be copied and compared byte for byte. A change here needs
// the same change in makeShader.
struct FullVertex {
    float m_position[3];
    float m_uv[2];
    uint32_t m_normal;
};

// Copies the items' memory as it stands, so T must be trivially copyable and free of padding for
// byte comparisons to hold. An empty vector may have a null data pointer, which memcpy must not be
// given, hence the check.
template <typename T>
std::vector<uint8_t> bytesOf(const std::vector<T>& items)
{
    std::vector<uint8_t> bytes(items.size() * sizeof(T));
    if (!bytes.empty())
        std::memcpy(bytes.data(), items.data(), bytes.size());
    return bytes;
}

// Two lower-case digits a byte, high half first, the same text Python's bytes.hex() prints; the
// file test compares the two as strings.
std::string hexOf(const std::vector<uint8_t>& bytes)
{
    static const char* const kDigits = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    // A file that can't be opened yields an empty vector, not an error, so callers notice it only
    // through their later checks on the contents.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Components are signed ten-bit fields at bits 0, 10 and 20, and 511 is the largest positive
// value, so this is a unit vector along z with the top two bits clear.
constexpr uint32_t kUpNormal = 511u << 20; // (0, 0, 511)

// Where one source mesh goes: its row and distance range.
struct Place {
    // Index of the container layer the mesh is added to.
    int32_t m_row;
    // Together with m_far the distances between which the mesh is shown; baking snaps them, for
    // example 30 to 32 and 1000 to 1024.
    float m_near;
    float m_far;
};

// Sources and baked objects over file-backed meshes, with the material manager (service 15) over
// the recording back end and the scratch folder as the working directory.
class BakedMeshTest : public testing::Test {
protected:
    BakedMeshTest()
    {
        // Set before any test asks the manager for a shader, since the names used here have their
        // vertex layouts only in makeShader.
        m_backEnd.m_makeShader = [](const String& name) { return makeShader(name); };
        // A file manager left by another test or by the program is used as it is. One is created
        // only when there is none, and m_files stays null otherwise, so the destructor deletes
        // nothing it did not create.
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        kz::registerService(&m_manager, kz::ServiceMaterialManager);
        // Source files and baked paths are relative, so the scratch folder has to be the working
        // directory while a test runs; the old one is kept for the destructor.
        m_previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.root());
        // The folder for set 0 has to exist before a bake writes into it.
        std::filesystem::create_directories(m_folder.root() / "bakedmeshes");
        kz::graphics::engine::registerSceneObjectKinds();
    }
    ~BakedMeshTest() override
    {
        // Objects and then meshes are released while the material manager is still registered and
        // the file manager still exists; both go only after that.
        for (BaseObject* object : m_objects)
            object->release();
        for (PolygonMesh* mesh : m_meshes)
            mesh->release();
        // Leaves the scratch folder before the m_folder member is destroyed.
        std::filesystem::current_path(m_previousDirectory);
        kz::unregisterService(kz::ServiceMaterialManager);
        // Deleting null does nothing, which covers the case of a file manager that was there
        // already. The global pointer is set back afterwards, so it does not keep the address of
        // the deleted one.
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    // A file-backed mesh whose vertices and indices lie in a file of their own, drawn with the
    // material "stone:" and the shader's name.
    PolygonMeshCached* sourceMesh(const char* shaderName, const std::vector<uint8_t>& vertices,
                                  const std::vector<uint16_t>& indices)
    {
        const std::string materialName = std::string("stone:") + shaderName;
        // Numbered by the meshes made so far (source0.bin, source1.bin), so each call in a test
        // writes a file of its own. This relies on the push_back at the end.
        const std::string file = "source" + std::to_string(m_meshes.size()) + ".bin";
        std::vector<uint8_t> bytes = vertices;
        const std::vector<uint8_t> indexBytes = bytesOf(indices);
        // Indices follow the vertices directly. Three 24-byte vertices and three indices give
        // vertices at 0 to 71 and indices from offset 72, 6 bytes long, which are the two ranges
        // set below.
        bytes.insert(bytes.end(), indexBytes.begin(), indexBytes.end());
        m_folder.write(file, std::string(bytes.begin(), bytes.end()));
        auto* mesh = new PolygonMeshCached(&m_manager);
        mesh->setPath(String(file.c_str()));
        mesh->setVertexRange(0, static_cast<uint32_t>(vertices.size()));
        mesh->setIndexRange(static_cast<uint32_t>(vertices.size()), static_cast<uint32_t>(indexBytes.size()));
        // The full unit rectangle, so the source's texture coordinates apply unscaled.
        mesh->setAtlasRect(0.0f, 0.0f, 1.0f, 1.0f);
        Material* material = m_manager.getMaterial(String(materialName.c_str()));
        Shader* shader = m_manager.getShader(String(shaderName));
        material->setShader(shader);
        // The get calls hand over a reference, given up once the shader is set on the material and
        // the material on the mesh.
        shader->release();
        mesh->setMaterial(material);
        material->release();
        // The fixture keeps the creating reference and drops it in its destructor. The returned
        // pointer is borrowed, so a test must not release it.
        m_meshes.push_back(mesh);
        return mesh;
    }
    // A mesh object at the position showing the meshes at their places.
    MeshObject* sourceObject(const std::vector<std::pair<PolygonMesh*, Place>>& meshes, Vector3<float> position)
    {
        // The container is filled and its draw list built before the object gets it; the object
        // then holds the container and the local reference is dropped.
        auto* container = new PolygonMeshContainer();
        for (const auto& [mesh, place] : meshes)
            container->addMesh(place.m_row, mesh, {0, 0, 0, 0}, place.m_near, place.m_far, false);
        container->buildDrawList();
        auto* object = new MeshObject();
        object->setMesh(container);
        container->release();
        object->setPosition(position);
        // The caller owns the one reference. Passing the object to bakedOver gives it away; an
        // object attached by hand has to be released by the test.
        return object;
    }
    // A baked object named `name` whose one source object holds the mesh objects as children.
    BakedMeshObject* bakedOver(const char* name, const std::vector<MeshObject*>& sources, DummyObject** holderOut = nullptr)
    {
        // Builds the tree the tests bake: the baked object refers to one holder, and the holder
        // has the mesh objects as children. The holder is a source object of the baked object, not
        // its child.
        auto* baked = new BakedMeshObject();
        baked->setName(HashKey(name, true));
        auto* holder = new DummyObject();
        for (MeshObject* source : sources) {
            holder->addChild(source);
            // The holder now keeps the source alive. Pointers to sources held by a test are good
            // only until they leave the tree, as loadMesh makes them do.
            source->release();
        }
        // Run after the children are attached and positioned, because baking places vertices by
        // the objects' transforms.
        holder->updateTransformMatrix();
        baked->updateTransformMatrix();
        baked->addSourceObject(holder);
        holder->release();
        if (holderOut != nullptr)
            *holderOut = holder;
        m_objects.push_back(baked);
        return baked;
    }
    // Joins the relative baked path to the scratch root, so the result does not depend on the
    // working directory.
    std::string bakedPath(const BakedMeshObject& baked) const { return m_folder / baked.getBakedFilePath().getData(); }

    // Declaration order counts in these members: they are destroyed in reverse, so the registry
    // declared first outlives the manager and the back end.
    kz::ServiceRegistry m_services;
    zvtest::RecordingBackEnd m_backEnd;
    // Takes the address of m_backEnd, which therefore has to be declared before it.
    MaterialManager m_manager{0, &m_backEnd};
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    zvtest::ScratchFolder m_folder{"baked"};
    std::filesystem::path m_previousDirectory;
    // One reference to each baked object, dropped in the destructor; sources and holders are kept
    // alive through these.
    std::vector<BaseObject*> m_objects;
    // One reference to each source mesh; its size also numbers the source files.
    std::vector<PolygonMesh*> m_meshes;
};

// ---- The object, its path and its record ----

TEST_F(BakedMeshTest, FilePathsNameTheSetAndTheUnsignedIdAndRecordsKeepTheLevels)
{
    struct Case {
        int32_t m_set;
        uint32_t m_name;
        bool m_parent;
        uint32_t m_parentName;
        const char* m_path;
    };
    // The file number is the object's own name hash plus its parent's, added in 32 unsigned bits:
    // 1000 + 234 gives 1234, and 0xFFFFFFFF + 2 wraps to 1. Set 0 adds nothing to the folder name,
    // while any other set is printed with its sign, as in "bakedmeshes-2".
    const Case cases[] = {
        {0, 1234u, false, 0, "bakedmeshes/1234.raw"},
        {3, 1000u, true, 234u, "bakedmeshes3/1234.raw"},
        {-2, 7u, false, 0, "bakedmeshes-2/7.raw"},
        {0, 0xFFFFFFF0u, true, 0xFu, "bakedmeshes/4294967295.raw"},
        {5, 0xFFFFFFFFu, true, 2u, "bakedmeshes5/1.raw"}, // the sum wraps
    };
    for (const Case& c : cases) {
        auto* baked = new BakedMeshObject();
        baked->setName(HashKey(c.m_name));
        baked->setSetNumber(c.m_set);
        DummyObject* parent = nullptr;
        if (c.m_parent) {
            parent = new DummyObject();
            parent->setName(HashKey(c.m_parentName));
            parent->addChild(baked);
        }
        // Read while the parent is still there, as its name is part of the sum.
        EXPECT_STREQ(baked->getBakedFilePath().getData(), c.m_path);
        if (parent != nullptr)
            parent->release();
        baked->release();
    }

    // Reported as a mesh object, stored with its own sub-type byte and its levels.
    auto* baked = new BakedMeshObject();
    EXPECT_EQ(baked->getSubType(), kz::OBJECT_TYPE_MESH);
    EXPECT_EQ(baked->getSubTypeByte(), kz::OBJECT_TYPE_BAKED_MESH);
    const float levels[4] = {8.0f, 64.0f, 300.0f, 4000.0f};
    baked->setDistanceLevels(levels);
    baked->setSetNumber(4);
    baked->setBakeRow(33, false); // bit 1
    // Row numbers wrap at 32, so row 33 clears bit 1 (33 - 32). 0x3FFFFFFD is the thirty low bits
    // set, less that one.
    EXPECT_EQ(baked->getRowMask(), 0x3FFFFFFDu);
    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    kz::graphics::engine::ObjectSerializer writer;
    ASSERT_TRUE(writer.write(out, baked));
    // Reads straight from the first stream's buffer. FLAG_NOT_OWNER keeps this stream from freeing
    // it, and `out` has to outlive `in`.
    kz::MemoryStream in(out.getData(), out.getSize(), kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::engine::ObjectSerializer reader;
    BaseObject* read = reader.read(in, nullptr);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->getSubTypeByte(), kz::OBJECT_TYPE_BAKED_MESH);
    // The cast rests on the sub-type byte asserted just before; without that check a plain mesh
    // object would be read as the wrong class.
    auto* copy = static_cast<BakedMeshObject*>(read);
    EXPECT_EQ(std::vector<float>(copy->getDistanceLevels(), copy->getDistanceLevels() + 4),
              std::vector<float>(levels, levels + 4));
    // Row mask and set number are not part of the record; a clone starts from the defaults too.
    EXPECT_EQ(copy->getRowMask(), BakedMeshObject::kDefaultRowMask);
    EXPECT_EQ(copy->getSetNumber(), 0);
    auto* clone = static_cast<BakedMeshObject*>(baked->clone(true, kz::OBJECT_VARIATION_ALL));
    EXPECT_EQ(clone->getSubTypeByte(), kz::OBJECT_TYPE_BAKED_MESH);
    // 16 is the first default level; had the clone copied the levels it would be the 8 set above.
    EXPECT_EQ(clone->getDistanceLevels()[0], 16.0f);
    clone->release();
    read->release();
    baked->release();
}

// ---- Value encodings ----

TEST(BakedMeshEncoding, HalvesSaturateAndRoundTiesToEven)
{
    struct Case {
        float m_value;
        uint16_t m_half;
    };
    // 65504 is the largest finite half and the next step would be 65536. 65519 lies below the
    // midpoint 65520 and rounds down; from 65520 on the result is 0x7FFF, with the sign bit added
    // for negative values. Just above 1 the step is 2^-10, so adding 2^-11 falls halfway between
    // 0x3C00 and 0x3C01.
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7FFF},
        {-1.0e6f, 0xFFFF},
        {std::ldexp(1.0f, -24), 0x0001}, // the smallest subnormal
        {std::ldexp(1.0f, -26), 0x0000}, // underflow
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},     // a tie goes to the even mantissa
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02}, // and here up to the even one
    };
    for (const Case& c : cases)
        EXPECT_EQ(kz::graphics::engine::bakedHalf(c.m_value), c.m_half) << c.m_value;
}

TEST(BakedMeshEncoding, Dec3NNormalsAreTurnedAndNormalised)
{
    kz::Matrix<float> quarterTurn; // about z: x goes to y (rows are the images of the axes)
    quarterTurn.setIdentity();
    quarterTurn.m[0][0] = 0.0f;
    quarterTurn.m[0][1] = 1.0f;
    quarterTurn.m[1][0] = -1.0f;
    quarterTurn.m[1][1] = 0.0f;
    kz::Matrix<float> identity;
    identity.setIdentity();
    // Masking keeps the low ten bits of the two's complement form, so -200 is stored as 824; the
    // two top bits are passed through separately.
    auto pack = [](int32_t x, int32_t y, int32_t z, uint32_t top) {
        return (static_cast<uint32_t>(x) & 0x3FF) | (static_cast<uint32_t>(y) & 0x3FF) << 10 |
               (static_cast<uint32_t>(z) & 0x3FF) << 20 | top << 30;
    };
    struct Case {
        uint32_t m_in;
        const kz::Matrix<float>* m_matrix;
        uint32_t m_out;
    };
    // Lengths are not kept: (100, 0, 0) becomes the unit vector along x, stored as 511. The zero
    // direction has no length to divide by and comes back unchanged.
    const Case cases[] = {
        {pack(511, 0, 0, 0), &quarterTurn, pack(0, 511, 0, 0)},
        {pack(100, 0, 0, 2), &identity, pack(511, 0, 0, 2)},          // lengthened to unit, top bits kept
        {pack(-200, 0, 0, 1), &quarterTurn, pack(0, -511, 0, 1)},     // negative values sign-extended
        {pack(0, 0, 0, 3), &quarterTurn, pack(0, 0, 0, 3)},           // zero direction untouched
    };
    for (const Case& c : cases) {
        const uint32_t turned = kz::graphics::engine::turnedDec3N(c.m_in, *c.m_matrix);
        // Truncation of a component computed in floats may land one below.
        for (int k = 0; k < 3; ++k) {
            // Undoes the packing of field k: values from 512 up stand for negatives, so 824 reads
            // as 824 - 1024 = -200.
            auto component = [k](uint32_t v) {
                const int32_t t = static_cast<int32_t>((v >> (10 * k)) & 0x3FF);
                return t >= 512 ? t - 1024 : t;
            };
            EXPECT_NEAR(component(turned), component(c.m_out), 1) << std::hex << c.m_in;
        }
        // The top two bits take no part in the turn, so they are compared exactly, without the
        // tolerance given to the components.
        EXPECT_EQ(turned >> 30, c.m_out >> 30);
    }
}

TEST(BakedMeshEncoding, ChecksumReadsEachGroupOfFourBackwards)
{
    // The definition, spelt out for whole groups: a = n, s += a * byte, a = low16(a) * 18000 + high16(a).
    auto reference = [](const std::vector<uint8_t>& order, uint32_t n) {
        // Everything wraps at 32 bits. With n = 8 and first byte 4, s becomes 32 and a becomes 8 *
        // 18000 = 144000; the next byte is then weighted by 144000.
        uint32_t a = n, s = 0;
        for (uint8_t b : order) {
            s += a * b;
            a = (a & 0xFFFF) * 18000 + (a >> 16);
        }
        return s;
    };
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8};
    // Within each four bytes the last comes first, so 1 2 3 4 is summed as 4 3 2 1.
    EXPECT_EQ(kz::graphics::engine::bakedChecksum(bytes.data(), 8), reference({4, 3, 2, 1, 8, 7, 6, 5}, 8));
    // A last group of two: its missing bytes 3 and 2 read as 0, then bytes 1 and 0 are not reached.
    const std::vector<uint8_t> six = {1, 2, 3, 4, 9, 9};
    // The two 9s of the short group therefore leave no trace in the sum; only its length and the
    // first four bytes count.
    EXPECT_EQ(kz::graphics::engine::bakedChecksum(six.data(), 6), reference({4, 3, 2, 1, 0, 0}, 6));
    // The length is the starting weight, so it changes the sum of even the bytes both calls share.
    EXPECT_NE(kz::graphics::engine::bakedChecksum(bytes.data(), 8), kz::graphics::engine::bakedChecksum(bytes.data(), 7));
}

// ---- Baking into a file and reading it back ----

TEST_F(BakedMeshTest, ABakeWrittenInflatesAsExpectedAndLoadsBackSharingDuplicates)
{
    // Two sources of one shader; both meshes also sit in row 1, so row 1 repeats row 0.
    const std::vector<FullVertex> near = {{{0, 0, 0}, {0, 0}, kUpNormal}, {{1, 0, 0}, {1, 0}, kUpNormal},
                                          {{0, 1, 0}, {0, 1}, kUpNormal}};
    const std::vector<FullVertex> far = {{{0, 0, 0}, {0, 0}, kUpNormal}, {{2, 0, 0}, {3, 0}, kUpNormal},
                                         {{0, 2, 0}, {0, 3}, kUpNormal}};
    PolygonMesh* first = sourceMesh("bake/full", bytesOf(near), {0, 1, 2});
    PolygonMesh* second = sourceMesh("bake/full", bytesOf(far), {0, 2, 1});
    // The x offset of 10 here and the y offset of 5 on the other object have to show up in the
    // baked positions, which proves that each source's own transform is applied.
    MeshObject* a = sourceObject({{first, {0, 0, 1024}}, {first, {1, 0, 1024}}}, {10, 0, 0});
    MeshObject* b = sourceObject({{second, {0, 0, 1024}}, {second, {1, 0, 1024}}}, {0, 5, 0});
    DummyObject* holder = nullptr;
    BakedMeshObject* baked = bakedOver("tower", {a, b}, &holder);

    // True writes the file and leaves the container alone; distance 0 takes every level.
    baked->bake(true, 0.0f);
    const std::string path = bakedPath(*baked);
    ASSERT_TRUE(std::filesystem::exists(path));

    // Texture coordinates span (0, 0) to (3, 3): each is stored divided by 3.
    std::vector<FullVertex> expected;
    for (FullVertex v : near)
        expected.push_back({{v.m_position[0] + 10, v.m_position[1], 0}, {v.m_uv[0] / 3, v.m_uv[1] / 3}, kUpNormal});
    for (FullVertex v : far)
        expected.push_back({{v.m_position[0], v.m_position[1] + 5, 0}, {v.m_uv[0] / 3, v.m_uv[1] / 3}, kUpNormal});
    // The second mesh's indices move up by the three vertices before it: {0, 2, 1} becomes {3, 5,
    // 4}, its winding kept.
    const std::vector<uint16_t> indices = {0, 1, 2, 3, 5, 4};

    // An independent reader: the layout, the zlib header of level 2 and the inflated blocks.
    const std::string program = R"(
import struct, zlib
d = open(')" + path + R"(', 'rb').read()
p = 16
print('tex', *['%g' % x for x in struct.unpack_from('<4f', d, 0)])
for row in range(5):
    n = d[p]; p += 1
    for i in range(n):
        h, m = struct.unpack_from('<IH', d, p); p += 6
        name = d[p:p + m].decode(); p += m
        lo, hi, dup = struct.unpack_from('<ffB', d, p); p += 9
        if dup:
            r, k = struct.unpack_from('<ii', d, p); p += 8
            print('dup', row, name, '%g' % lo, '%g' % hi, r, k)
            continue
        blocks = []
        for _ in range(2):
            s, = struct.unpack_from('<i', d, p); p += 4
            blocks.append(d[p:p + s]); p += s
        print('mesh', row, name, '%g' % lo, '%g' % hi, blocks[0][:2].hex(), blocks[1][:2].hex(),
              zlib.decompress(blocks[0]).hex(), zlib.decompress(blocks[1]).hex())
print('box', *['%g' % x for x in struct.unpack_from('<6f', d, p)])
print('left', len(d) - p - 24)
)";
    // After four floats (texture minimum and span) come five rows, each a count byte and its
    // groups; rows 2 to 4 are empty and print nothing. Row 1 holds only a reference to row 0, mesh
    // 0. The box joins both placed triangles: x reaches 10 + 1 = 11 and y reaches 5 + 2 = 7. "left
    // 0" shows that nothing follows the box.
    const std::string expectedText = "tex 0 0 3 3\n"
                                     "mesh 0 bake/full 0 1024 785e 785e " +
                                     hexOf(bytesOf(expected)) + " " + hexOf(bytesOf(indices)) +
                                     "\n"
                                     "dup 1 bake/full 0 1024 0 0\n"
                                     "box 0 0 0 11 7 0\n"
                                     "left 0\n";
    EXPECT_EQ(zvtest::runPython(program), expectedText);
    // Writing leaves the sources where they are.
    EXPECT_EQ(holder->getChildrenCount(), 2);

    // Read back: the sources leave the tree, row 1 shares row 0's mesh, the blocks inflate.
    baked->loadMesh();
    // Once the baked mesh stands in for them the sources are taken out, so `a` and `b` must not be
    // used from here on.
    EXPECT_EQ(holder->getChildrenCount(), 0);
    PolygonMeshContainer* container = baked->getMesh();
    ASSERT_NE(container, nullptr);
    // A container loaded from a file carries that file's path as its name.
    EXPECT_STREQ(container->getName().getName().getData(), baked->getBakedFilePath().getData());
    ASSERT_EQ(container->getSlotCount(0), 1);
    ASSERT_EQ(container->getSlotCount(1), 1);
    auto* mesh = dynamic_cast<PolygonMeshCached*>(container->getMesh(0, 0));
    ASSERT_NE(mesh, nullptr);
    // The same pointer, not an equal copy: the duplicate entry in the file costs no second mesh.
    EXPECT_EQ(container->getMesh(1, 0), mesh);
    EXPECT_TRUE(mesh->isCompressed());
    EXPECT_EQ(container->getRange(0, 0).m_far, 1024.0f);
    // The baked mesh has a material of its own, named by the source material's name with the
    // shader's name put straight after it.
    Material* material = m_manager.getMaterial(String("stone:bake/fullbake/full"));
    EXPECT_EQ(mesh->getMaterial(), material);
    EXPECT_EQ(container->getMaterialOverride(1, 0), material);
    // Texture minimum and span travel in the material's placement: stored coordinates were divided
    // by 3, and the span of 3 is what brings them back.
    EXPECT_EQ(std::vector<float>(material->getPlacement(), material->getPlacement() + 4),
              std::vector<float>({0.0f, 0.0f, 3.0f, 3.0f}));
    material->release();
    EXPECT_EQ(container->getMaximum().x, 11.0f);
    // Half the diagonal of the box, here sqrt(121 + 49) / 2, about 6.52.
    EXPECT_FLOAT_EQ(baked->getRadius(), std::sqrt(11.0f * 11.0f + 7.0f * 7.0f) / 2);
    // The blocks stay compressed until load is called; the vertex buffer is checked only after it.
    ASSERT_TRUE(mesh->load());
    ASSERT_NE(mesh->getVertexBuffer(), nullptr);
    // Compared as bytes, so the expected values have to be computed with the same float operations
    // as the bake, v / 3 and not v * (1 / 3).
    EXPECT_EQ(static_cast<zvtest::RecordingVertexBuffer*>(mesh->getVertexBuffer())->m_bytes, bytesOf(expected));
    // The own block is the shader's layout with its defaults.
    ASSERT_NE(baked->getOwnParameters(), nullptr);
    EXPECT_EQ(baked->getOwnParameters()->getValues()[0], 0.25f);
}

// No element widens the extents here, so they are written as they started: minimum (655360,
// 655356) and span as maximum minus minimum, the first being -655356 - 655360 = -1310716. The box
// does not keep starting values but becomes zero, even with the source at (3, 3, 3).
TEST_F(BakedMeshTest, WithoutTextureCoordinatesOrPositionsTheStartingExtentAndAZeroBoxAreWritten)
{
    const std::vector<float> normals = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    PolygonMesh* mesh = sourceMesh("bake/normal", bytesOf(normals), {0, 1, 2});
    BakedMeshObject* baked = bakedOver("bare", {sourceObject({{mesh, {0, 0, 1024}}}, {3, 3, 3})});
    baked->bake(true, 0.0f);
    const std::vector<uint8_t> bytes = readFile(bakedPath(*baked));
    BakedMeshFile file;
    String error;
    ASSERT_TRUE(file.parse(bytes.data(), static_cast<int32_t>(bytes.size()), error)) << error.getData();
    EXPECT_EQ(std::vector<float>(file.m_texCoords, file.m_texCoords + 4),
              std::vector<float>({655360.0f, 655356.0f, -655356.0f - 655360.0f, -655356.0f - 655356.0f}));
    EXPECT_EQ(file.m_minimum.x, 0.0f);
    EXPECT_EQ(file.m_maximum.z, 0.0f);
    // The group itself is still written; missing positions affect only the box.
    ASSERT_EQ(file.m_rows[0].size(), 1u);
}

// ---- Selection, passes and groups, baked into the container ----

TEST_F(BakedMeshTest, SelectionDistanceChoosesLevelsPassesAndTakenPairs)
{
    // One source: a near and a far level of one shader, and a third mesh of another shader.
    auto tri = [&](float x, const char* shader) {
        // Three vertices of three floats fit both shaders used here, 12 bytes a vertex; with
        // "bake/normal" the same numbers are normals.
        const std::vector<float> p = {x, 0, 0, x + 1, 0, 0, x, 1, 0};
        return sourceMesh(shader, bytesOf(p), {0, 1, 2});
    };
    PolygonMesh* nearLevel = tri(0, "bake/pos");
    PolygonMesh* farLevel = tri(10, "bake/pos");
    PolygonMesh* other = tri(20, "bake/normal");
    // One expected slot of row 0: shader, snapped range and merged vertex count. The order in the
    // list is the order of the slots.
    struct Expect {
        const char* m_shader;
        float m_near;
        float m_far;
        size_t m_vertices;
    };
    struct Case {
        float m_distance;
        std::vector<Expect> m_groups;
    };
    // At distance 0, 30 snaps to 32 and 1000 to 1024. The first pass collects the two shaders at 0
    // to 32, and the far level, whose range differs, is left for the second. With a chosen
    // distance the result replaces the levels, so its range runs from 0 to 65535.
    const Case cases[] = {
        // Every level, one group per shader and snapped range, found in two passes.
        {0.0f, {{"bake/pos", 0, 32, 3}, {"bake/normal", 0, 32, 3}, {"bake/pos", 32, 1024, 3}}},
        // The farthest level of the row only, whatever its shader.
        {65536.0f, {{"bake/pos", 0, 65535, 3}}},
        // The levels holding 20.
        {20.0f, {{"bake/pos", 0, 65535, 3}, {"bake/normal", 0, 65535, 3}}},
    };
    // Sources and baked object are built anew for each distance, so no case sees the container
    // left by the one before.
    for (const Case& c : cases) {
        // The near level sits twice in the row, both holding 20: it is merged once all the same.
        MeshObject* source = sourceObject({{nearLevel, {0, 0, 30}},
                                           {nearLevel, {0, 1, 25}},
                                           {farLevel, {0, 30, 1000}},
                                           {other, {0, 0, 30}}},
                                          {0, 0, 0});
        BakedMeshObject* baked = bakedOver("levels", {source});
        baked->bake(false, c.m_distance);
        PolygonMeshContainer* container = baked->getMesh();
        ASSERT_NE(container, nullptr);
        // A container baked in place has this fixed name, since there is no file to name it after.
        EXPECT_STREQ(container->getName().getName().getData(), "DYNAMIC");
        ASSERT_EQ(container->getSlotCount(0), static_cast<int32_t>(c.m_groups.size())) << c.m_distance;
        for (size_t i = 0; i < c.m_groups.size(); ++i) {
            const int32_t slot = static_cast<int32_t>(i);
            PolygonMesh* mesh = container->getMesh(0, slot);
            EXPECT_STREQ(mesh->getMaterial()->getShader()->getName().getName().getData(), c.m_groups[i].m_shader)
                << c.m_distance << " group " << i;
            EXPECT_EQ(container->getRange(0, slot).m_near, c.m_groups[i].m_near) << c.m_distance << " group " << i;
            const float far = c.m_groups[i].m_far == 65535.0f ? 65536.0f : c.m_groups[i].m_far; // stored as a power of two
            EXPECT_EQ(container->getRange(0, slot).m_far, far) << c.m_distance << " group " << i;
            const auto& bytes = static_cast<zvtest::RecordingVertexBuffer*>(mesh->getVertexBuffer())->m_bytes;
            // Three vertices make 36 bytes; merging the near level twice would give 72.
            EXPECT_EQ(bytes.size(), c.m_groups[i].m_vertices * 12) << c.m_distance << " group " << i;
        }
    }
}

// Two meshes of 40000 vertices would need indices up to 79999, past the 65535 a 16-bit index can
// hold, so the second one has to open a new group although shader and range are the same.
TEST_F(BakedMeshTest, AGroupThatWouldPassSixteenBitIndicesStartsAgain)
{
    std::vector<float> positions(40000 * 3, 1.0f);
    PolygonMesh* mesh = sourceMesh("bake/pos", bytesOf(positions), {0, 1, 39999});
    MeshObject* a = sourceObject({{mesh, {0, 0, 1024}}}, {0, 0, 0});
    MeshObject* b = sourceObject({{mesh, {0, 0, 1024}}}, {0, 0, 0});
    BakedMeshObject* baked = bakedOver("big", {a, b});
    baked->bake(false, 0.0f);
    PolygonMeshContainer* container = baked->getMesh();
    ASSERT_EQ(container->getSlotCount(0), 2);
    for (int32_t slot = 0; slot < 2; ++slot) {
        // Each group starts its indices from 0 again.
        kz::graphics::IndexBuffer* indices = container->getMesh(0, slot)->getIndexBuffer();
        const uint16_t* data = indices->lock(kz::graphics::IndexBuffer::LockRead);
        ASSERT_NE(data, nullptr);
        // The source's highest index, unshifted. Appended to the first group it would have been
        // 79999, which wraps to 14463.
        EXPECT_EQ(data[2], 39999);
        indices->unlock();
    }
}

// ---- Hostile files ----

TEST_F(BakedMeshTest, MalformedFilesAreRejectedWholeAndTheSourcesStay)
{
    // A valid file: row 0 one mesh, row 1 a duplicate of it.
    const std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    PolygonMesh* mesh = sourceMesh("bake/pos", bytesOf(p), {0, 1, 2});
    DummyObject* holder = nullptr;
    BakedMeshObject* writer = bakedOver("hostile", {sourceObject({{mesh, {0, 0, 1024}}, {mesh, {1, 0, 1024}}}, {})}, &holder);
    writer->bake(true, 0.0f);
    const std::vector<uint8_t> valid = readFile(bakedPath(*writer));
    // Header 16, row 0: count, hash, length 8, "bake/pos", near, far, flag, then the blocks.
    const size_t nameLength = 21;
    // Past the 2-byte length, the 8 characters and the two floats of the range: 21 + 2 + 8 + 8 =
    // 39. The vertex block's size follows at 40.
    const size_t firstFlag = nameLength + 2 + 8 + 8;
    const size_t vertexSize = firstFlag + 1;
    // Guards the offsets above: if the layout changes, the test stops here and does not patch the
    // wrong bytes.
    ASSERT_EQ(valid[nameLength], 8);
    int32_t blockSize = 0;
    std::memcpy(&blockSize, valid.data() + vertexSize, 4);
    // Counted from the end, as the compressed blocks before it vary in length: 24 bytes of box, 3
    // count bytes for the empty rows 2 to 4, and the 8 bytes of row and mesh index.
    const size_t dupRow = valid.size() - 24 - 3 - 8;

    // Overwrites in place and keeps the length, so `at` plus the new bytes must stay inside the
    // file.
    auto patched = [&](size_t at, std::vector<uint8_t> bytes) {
        std::vector<uint8_t> copy = valid;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + static_cast<std::ptrdiff_t>(at));
        return copy;
    };
    auto cut = [&](size_t length) { return std::vector<uint8_t>(valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(length)); };
    struct Case {
        const char* m_name;
        std::vector<uint8_t> m_bytes;
    };
    // Numbers are little-endian: the name length becomes 65535, the block sizes 2147483647 and -1.
    // A duplicate may point only to an earlier row, so row 1 pointing to 1 or 4 is refused, and so
    // is mesh 1 of row 0, where only mesh 0 exists.
    const Case cases[] = {
        {"empty", {}},
        {"inside the header", cut(10)},
        {"inside a name", cut(nameLength + 5)},
        {"inside a block", cut(vertexSize + 6)},
        {"inside the box", cut(valid.size() - 3)},
        {"name past the end", patched(nameLength, {0xFF, 0xFF})},
        {"block past the end", patched(vertexSize, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"negative block", patched(vertexSize, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"duplicate of its own row", patched(dupRow, {1, 0, 0, 0})},
        {"duplicate of a later row", patched(dupRow, {4, 0, 0, 0})},
        {"duplicate of a mesh not added", patched(dupRow + 4, {1, 0, 0, 0})},
    };
    for (const Case& c : cases) {
        MeshObject* source = sourceObject({{mesh, {0, 0, 1024}}}, {});
        DummyObject* kept = nullptr;
        // The same name each time gives the same path, so every case overwrites the file of the
        // one before.
        BakedMeshObject* reader = bakedOver("hostile", {source}, &kept);
        m_folder.write(reader->getBakedFilePath().getData(), std::string(c.m_bytes.begin(), c.m_bytes.end()));
        // Has to be in place before loadMesh, whose message it collects.
        zvtest::LogCapture capture;
        reader->loadMesh();
        const std::string log = capture.finish();
        EXPECT_NE(log.find("Failed to read"), std::string::npos) << c.m_name;
        EXPECT_EQ(kept->getChildrenCount(), 1) << c.m_name;
        ASSERT_NE(reader->getMesh(), nullptr) << c.m_name;
        // In the duplicate cases row 0 was readable before the fault in row 1 came up; it must not
        // be left behind in the container.
        for (int32_t row = 0; row < PolygonMeshContainer::kLayerCount; ++row)
            EXPECT_EQ(reader->getMesh()->getSlotCount(row), 0) << c.m_name;
    }
    (void)blockSize;
    (void)holder;
}

// Blocks here are given uncompressed: 12 bytes are one "bake/pos" vertex and 6 bytes three 16-bit
// indices. The group entries hold pointers to these locals, which therefore must outlive the
// assembling.
TEST_F(BakedMeshTest, EmptyBlocksAddNoMeshAndDuplicatesCountOnlyAddedOnes)
{
    const std::vector<uint8_t> vertices(12, 0);
    const std::vector<uint8_t> indices = {0, 0, 0, 0, 0, 0};
    const std::vector<uint8_t> none;
    const String shader("bake/pos");
    using Out = kz::graphics::engine::BakedMeshGroupOut;
    std::vector<Out> rows[5];
    // The pair -1, -1 marks a group with blocks of its own; a duplicate names its row and mesh
    // there instead and has null blocks.
    rows[0].push_back(Out{&shader, shader.hash(), 0, 1024, -1, -1, &none, &indices});     // dropped
    rows[0].push_back(Out{&shader, shader.hash(), 0, 1024, -1, -1, &vertices, &indices}); // mesh 0
    // Mesh 0 means the first mesh really added to row 0, the second entry above. Counting the
    // dropped one would point this at nothing.
    rows[2].push_back(Out{&shader, shader.hash(), 0, 1024, 0, 0, nullptr, nullptr});
    const float tex[4] = {0, 0, 1, 1};
    std::vector<uint8_t> bytes;
    String error;
    ASSERT_TRUE(kz::graphics::engine::assembleBakedMeshFile(tex, rows, {}, {1, 1, 1}, bytes, error));
    const std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    PolygonMesh* mesh = sourceMesh("bake/pos", bytesOf(p), {0, 1, 2});
    // A source mesh object under another: both leave the tree, the inner one after its parent.
    MeshObject* outer = sourceObject({{mesh, {0, 0, 1024}}}, {});
    MeshObject* inner = sourceObject({{mesh, {0, 0, 1024}}}, {});
    // Nesting makes the inner object a grandchild of the holder, so removal has to reach below the
    // direct children.
    outer->addChild(inner);
    inner->release();
    BakedMeshObject* baked = bakedOver("sparse", {outer});
    m_folder.write(baked->getBakedFilePath().getData(), std::string(bytes.begin(), bytes.end()));
    baked->loadMesh();
    EXPECT_EQ(baked->getSourceObject(0)->getChildrenCount(), 0);
    ASSERT_EQ(baked->getMesh()->getSlotCount(0), 1);
    ASSERT_EQ(baked->getMesh()->getSlotCount(2), 1);
    EXPECT_EQ(baked->getMesh()->getMesh(2, 0), baked->getMesh()->getMesh(0, 0));

    // A row of more than 255 groups is refused whole.
    std::vector<Out> crowded[5];
    // A row's group count is stored in one byte, so 255 is the most it can hold and 256 is the
    // first value to fail.
    crowded[3].assign(256, Out{&shader, shader.hash(), 0, 1024, -1, -1, &vertices, &indices});
    bytes.clear();
    EXPECT_FALSE(kz::graphics::engine::assembleBakedMeshFile(tex, crowded, {}, {}, bytes, error));
    // Nothing is written on failure, not even the header, so a caller can't pass on half a file.
    EXPECT_TRUE(bytes.empty());
}

// ---- Properties ----

TEST_F(BakedMeshTest, APropertySetOnTheBakedObjectReachesEverySourceThatKnowsIt)
{
    const std::vector<float> p = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    PolygonMesh* mesh = sourceMesh("bake/pos", bytesOf(p), {0, 1, 2});
    MeshObject* a = sourceObject({{mesh, {0, 0, 1024}}}, {});
    MeshObject* b = sourceObject({{mesh, {0, 0, 1024}}}, {});
    BakedMeshObject* baked = bakedOver("painted", {a, b});
    baked->bake(false, 0.0f);
    AnimationValueLink link;
    // Readies the link before findProperty fills it; setPropertyData then takes the same link to
    // know which property to write.
    link.prepare();
    ASSERT_TRUE(baked->findProperty(kz::hashString("m_colour"), link, 0));
    EXPECT_EQ(link.m_valueCount, 4);
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    baked->setPropertyData(link, colour, sizeof colour);
    // The sources are still in the tree, as nothing was loaded from a file, so both pointers
    // remain good. Each source must end up with a parameter block of its own holding the new
    // values.
    for (MeshObject* source : {a, b}) {
        ASSERT_NE(source->getOwnParameters(), nullptr);
        EXPECT_EQ(source->getOwnParameters()->getValues()[2], 0.3f);
    }
    EXPECT_EQ(baked->getOwnParameters()->getValues()[3], 0.4f);
    kz::List<String> names;
    baked->listProperties(names);
    ASSERT_EQ(names.getCount(), 3);
}

// ---- The object library ----

TEST_F(BakedMeshTest, ALibraryPackageLoadsTheMeshesOfItsOwnBakedObjectsOnly)
{
    // Declared before the library, and the hooks refer to it, so it has to stay alive until the
    // library is gone and the hooks are removed.
    kz::graphics::engine::ObjectManager objects;
    kz::registerService(&objects, kz::ServiceObjectManager);
    kz::graphics::engine::ObjectManager::installHooks(&objects);
    // A scene file: a root holding a baked object over one source mesh object.
    auto writeScene = [&](const char* name) {
        auto* root = new DummyObject();
        root->setName(HashKey("tower", true));
        auto* baked = new BakedMeshObject();
        baked->setName(HashKey("baked", true));
        auto* part = new MeshObject();
        part->setName(HashKey("part", true));
        baked->addChild(part);
        // The tree holds each part once it is attached, so releasing the root later frees all
        // three objects.
        part->release();
        root->addChild(baked);
        baked->release();
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        kz::graphics::engine::ObjectSerializer serializer;
        // A fatal assertion inside a lambda leaves only the lambda; the test itself would go on
        // without the scene file.
        ASSERT_TRUE(serializer.write(out, root));
        root->release();
        m_folder.write(name, std::string(out.getData(), out.getData() + out.getSize()));
    };
    // One file per package: the object manager shares a tree read from one file.
    writeScene("tower0.scn");
    writeScene("tower3.scn");
    // The baked file of an object named "baked" under the root "tower".
    const std::vector<uint8_t> vertices(12, 0);
    const std::vector<uint8_t> indices(6, 0);
    const String shader("bake/pos");
    std::vector<kz::graphics::engine::BakedMeshGroupOut> rows[5];
    rows[0].push_back({&shader, shader.hash(), 0, 1024, -1, -1, &vertices, &indices});
    const float tex[4] = {0, 0, 1, 1};
    std::vector<uint8_t> bytes;
    String error;
    ASSERT_TRUE(kz::graphics::engine::assembleBakedMeshFile(tex, rows, {}, {1, 1, 1}, bytes, error));
    // The same sum the path test checks, own name plus parent's name, since "tower" is the baked
    // object's parent here.
    const std::string id = std::to_string(HashKey("baked").getHash() + HashKey("tower").getHash());
    // Both sets get the same bytes, so only the folder in the container's name can tell which file
    // was read.
    for (const char* folder : {"bakedmeshes3/", "bakedmeshes/"})
        m_folder.write(folder + id + ".raw", std::string(bytes.begin(), bytes.end()));

    // Held by pointer so that it can be destroyed by hand before the hooks and the service it uses
    // go away.
    auto owned = std::make_unique<kz::graphics::engine::ObjectCollection>();
    kz::graphics::engine::ObjectCollection& library = *owned;
    auto read = [&](const char* name, int32_t package) {
        const std::string xml = std::string("<collection><categories><category name=\"Objects\"><objects>"
                                            "<object name=\"Tower\" filename=\"") + name + "\" ID=\"" +
                                std::to_string(10 + package) + "\" packageID=\"" + std::to_string(package) +
                                "\"/></objects></category></categories></collection>";
        // The stream is made without FLAG_NOT_OWNER and so takes the buffer over; that is why it
        // is allocated with new[] and not freed here.
        auto* data = new unsigned char[xml.size()];
        std::copy(xml.begin(), xml.end(), data);
        kz::MemoryStream stream(data, static_cast<int>(xml.size()), 0);
        library.readCollection(stream, package);
    };
    read("tower0.scn", 0);
    // Entry ids are 10 plus the package number, so 10 is the base package and 13 is package 3.
    // Child 0 of the prototype's root is the baked object written by writeScene.
    auto bakedOf = [&](uint32_t id) {
        BaseObject* prototype = library.findEntry(id, false)->getPrototypeObject();
        return static_cast<BakedMeshObject*>(prototype->getChild(0));
    };
    BakedMeshObject* base = bakedOf(10);
    ASSERT_EQ(base->getSubTypeByte(), kz::OBJECT_TYPE_BAKED_MESH);
    EXPECT_EQ(base->getSetNumber(), 0);
    ASSERT_NE(base->getMesh(), nullptr);
    EXPECT_EQ(base->getMesh()->getSlotCount(0), 1) << "the base package's own baked mesh";
    // The part object was removed by the load, as in the tests that call loadMesh directly.
    EXPECT_EQ(base->getChildrenCount(), 0);
    // Remembered to show that reading package 3 does not replace the mesh of package 0.
    PolygonMeshContainer* baseContainer = base->getMesh();

    read("tower3.scn", 3);
    BakedMeshObject* packed = bakedOf(13);
    // The set number is not in the scene file, so it can only come from the package the library
    // was reading.
    EXPECT_EQ(packed->getSetNumber(), 3);
    ASSERT_NE(packed->getMesh(), nullptr);
    EXPECT_EQ(packed->getMesh()->getSlotCount(0), 1);
    EXPECT_STREQ(packed->getMesh()->getName().getName().getData(), ("bakedmeshes3/" + id + ".raw").c_str());
    EXPECT_EQ(base->getMesh(), baseContainer) << "the base package's object is not loaded again";
    EXPECT_EQ(base->getMesh()->getSlotCount(0), 1);

    // The library goes first, then the hooks, then the service, the reverse of how they were set
    // up.
    owned.reset();
    kz::graphics::engine::ObjectManager::removeHooks();
    kz::unregisterService(kz::ServiceObjectManager);
}

} // namespace baked_mesh_test
