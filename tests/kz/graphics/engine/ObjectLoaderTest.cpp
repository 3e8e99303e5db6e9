#include "kz/base/kzHashKey.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/base/kzString.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzBakedMeshObject.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzObjectLoader.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/kzBillboardMesh.h"
#include "kz/graphics/kzBillboardMeshContainer.h"
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzCollisionMesh.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMeshCached.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzVertexStreamSet.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SceneTestHelpers.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::String;
using kz::graphics::Material;
using kz::graphics::MaterialManager;
using kz::graphics::PolygonMesh;
using kz::graphics::PolygonMeshContainer;
using kz::graphics::engine::ObjectLoader;
using kz::graphics::engine::ObjectManager;

int countOf(const std::string& text, const std::string& line)
{
    int count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++count;
    return count;
}

std::vector<float> floatsAt(const std::vector<uint8_t>& bytes, size_t offset, int count)
{
    std::vector<float> values(static_cast<size_t>(count));
    std::memcpy(values.data(), bytes.data() + offset, sizeof(float) * values.size());
    return values;
}

// The object files written by object_files.py into a scratch folder, read through the process's
// file manager, with materials "shaded" (a shader whose vertices are three floats of position and
// two halves of texture coordinates, 16 bytes) and "plain" (no shader) shared by the material
// manager (service 15) over the recording back end. The working directory is the folder, so that
// log_objecterrors.txt lands there.
class ObjectFiles : public testing::Test {
protected:
    void SetUp() override
    {
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        kz::registerService(&m_manager, kz::ServiceMaterialManager);
        m_shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("POSITION"), 0, 2, 0, 0}, 12);
        m_shader->addVertexElement(kz::graphics::VertexElement{kz::HashKey("TEXCOORDS"), 0, 16, 0, 0}, 4);
        m_shaded = m_manager.getMaterial(kz::HashKey("shaded", true));
        m_shaded->setShader(m_shader);
        m_plain = m_manager.getMaterial(kz::HashKey("plain", true));
        ASSERT_TRUE(s_written) << "object_files.py did not run";
        for (const auto& entry : std::filesystem::directory_iterator(s_files->root()))
            std::filesystem::copy_file(entry.path(), m_folder.root() / entry.path().filename());
        m_previousDirectory = std::filesystem::current_path();
        std::filesystem::current_path(m_folder.root());
    }
    // The files are written once and copied into each test's folder.
    static void SetUpTestSuite()
    {
        s_files = new zvtest::ScratchFolder("object-files");
        const std::string script = (std::filesystem::path(__FILE__).parent_path() / "object_files.py").string();
        const std::string command = "python3 '" + script + "' '" + s_files->path() +
                                    "' shaded=" + std::to_string(kz::HashKey("shaded").getHash()) +
                                    " plain=" + std::to_string(kz::HashKey("plain").getHash());
        s_written = std::system(command.c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previousDirectory);
        m_plain->release();
        m_shaded->release();
        m_shader->release();
        kz::unregisterService(kz::ServiceCurrentContext);
        kz::unregisterService(kz::ServiceMaterialManager);
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    String path(const char* name) const { return String((m_folder / name).c_str()); }
    std::vector<uint8_t> bytesOf(const char* name) const
    {
        std::ifstream in(m_folder / name, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Loads through the manager, the log captured into m_log.
    PolygonMeshContainer* load(const char* name)
    {
        zvtest::LogCapture capture;
        PolygonMeshContainer* container = m_objects.createObject(path(name), String("collision"));
        m_log = capture.finish();
        return container;
    }
    void keepGeometry()
    {
        m_context.m_flags = 1;
        kz::registerService(&m_context, kz::ServiceCurrentContext);
    }
    static const std::vector<uint8_t>& deviceBytes(PolygonMesh* mesh)
    {
        return static_cast<zvtest::RecordingVertexBuffer*>(mesh->getVertexBuffer())->m_bytes;
    }

    kz::ServiceRegistry m_services;
    zvtest::RecordingBackEnd m_backEnd;
    MaterialManager m_manager{0, &m_backEnd};
    kz::graphics::Shader* m_shader = new kz::graphics::Shader(String("shaders/rock.sd"));
    Material* m_shaded = nullptr;
    Material* m_plain = nullptr;
    kz::CurrentContext m_context;
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    zvtest::ScratchFolder m_folder{"objects"};
    std::filesystem::path m_previousDirectory;
    ObjectManager m_objects;
    std::string m_log;
    static inline zvtest::ScratchFolder* s_files = nullptr;
    static inline bool s_written = false;
};

TEST_F(ObjectFiles, LayerChunksFillReservedSlotsReferencesAndBillboards)
{
    PolygonMeshContainer* container = load("layers.obj");
    ASSERT_NE(container, nullptr);
    // Three entries of which the second has no material: two slots; the second chunk appends three.
    ASSERT_EQ(container->getSlotCount(PolygonMeshContainer::LayerVisible), 5);
    for (int32_t slot = 0; slot < 5; ++slot)
        EXPECT_NE(container->getMesh(PolygonMeshContainer::LayerVisible, slot), nullptr) << slot;
    // A far value of 0 is 655350, which the container rounds down to a power of two.
    EXPECT_EQ(container->getRange(PolygonMeshContainer::LayerVisible, 0).m_far, 524288.0f);
    EXPECT_EQ(container->getRange(PolygonMeshContainer::LayerVisible, 4).m_far, 128.0f);

    // The reference to mesh 1 places it in the shadow layer with the material override; the one to
    // mesh 5 of five is logged to the error file and fails.
    ASSERT_EQ(container->getSlotCount(PolygonMeshContainer::LayerShadow), 1);
    EXPECT_EQ(container->getMesh(PolygonMeshContainer::LayerShadow, 0),
              container->getMesh(PolygonMeshContainer::LayerVisible, 1));
    EXPECT_EQ(container->getMaterialOverride(PolygonMeshContainer::LayerShadow, 0), m_plain);
    std::ifstream errors(m_folder / "log_objecterrors.txt");
    const std::string errorText((std::istreambuf_iterator<char>(errors)), {});
    EXPECT_EQ(errorText, "ERROR LOADING LAYER REFERENCE, FILE " + m_folder / "layers.obj" + "\n");

    // The bad reference, the version 0 and the first layer version fail; the rest is read in step.
    EXPECT_EQ(countOf(m_log, "ObjectLoader: Failed to read chunk 'LRR01'"), 1) << m_log;
    EXPECT_EQ(countOf(m_log, "ObjectLoader: Failed to read chunk 'VER01'"), 1) << m_log;
    EXPECT_EQ(countOf(m_log, "ObjectLoader: Failed to read chunk 'LR001'"), 1) << m_log;
    EXPECT_EQ(countOf(m_log, "Failed to read chunk"), 3) << m_log;

    // The billboard chunk with a material hash of 0 adds nothing; the other one level of two records.
    const kz::graphics::BillboardMeshContainer* trees = container->getBillboards();
    ASSERT_NE(trees, nullptr);
    ASSERT_EQ(trees->getLevelCount(), 1);
    EXPECT_EQ(trees->getLevel(0).m_material.get(), m_plain);
    EXPECT_EQ(trees->getLevel(0).m_far, 40.0f);
    ASSERT_EQ(trees->getLevel(0).m_mesh->getCount(), 2);
    EXPECT_EQ(trees->getLevel(0).m_mesh->getRecord(1)[12], 25.0f);
    container->release();
}

TEST_F(ObjectFiles, FileBackedMeshesLoadTheirBlocksBackThroughTheBudgetCache)
{
    PolygonMeshContainer* container = load("layers.obj");
    ASSERT_NE(container, nullptr);
    kz::graphics::BudgetCache* cache = m_manager.getMeshCache();
    EXPECT_EQ(cache->getRegisteredCount(), 5);
    const struct {
        int32_t slot;
        float firstX;
    } cases[] = {{0, 0.0f}, {1, 1.0f}, {4, 2.0f}};
    for (const auto& c : cases) {
        auto* mesh = static_cast<kz::graphics::PolygonMeshCached*>(container->getMesh(0, c.slot));
        EXPECT_EQ(mesh->getVertexBuffer(), nullptr) << "no buffers before the cache loads the mesh";
        ASSERT_TRUE(cache->acquire(mesh));
        ASSERT_NE(mesh->getVertexBuffer(), nullptr);
        const std::vector<uint8_t>& bytes = deviceBytes(mesh);
        ASSERT_EQ(bytes.size(), 48u) << c.slot;
        EXPECT_EQ(floatsAt(bytes, 16, 3), (std::vector<float>{c.firstX + 1.0f, 0.0f, 0.0f})) << c.slot;
        EXPECT_EQ(bytes[12] | bytes[13] << 8, 0x3400) << "half 0.25";
        EXPECT_EQ(mesh->getIndexBuffer()->getPrimitiveCount(), 1);
        EXPECT_EQ(mesh->getFormatWord(), 7u);
        EXPECT_EQ(mesh->getMaterial(), m_shaded);
    }
    container->release();
    EXPECT_EQ(cache->getRegisteredCount(), 0);
}

TEST_F(ObjectFiles, KeptGeometryHoldsPositionsAndShiftedTextureCoordinates)
{
    keepGeometry();
    PolygonMeshContainer* container = load("layers.obj");
    ASSERT_NE(container, nullptr);
    const kz::graphics::VertexStreamSet* set = container->getMesh(0, 0)->getVertexStreamSet();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(set->getVertexCount(), 3);
    const kz::graphics::VertexStream* uv = set->findStream(kz::HashKey("TEXCOORDS").getHash());
    const kz::graphics::VertexStream* position = set->findStream(kz::HashKey("POSITION").getHash());
    ASSERT_NE(uv, nullptr);
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(uv->data[0], 0.25f);
    EXPECT_EQ(uv->data[1], 0.5f);
    EXPECT_EQ(position->data[3], 1.0f);
    container->release();
}

TEST_F(ObjectFiles, CollisionLayersFollowTheCaseSensitiveMarker)
{
    PolygonMeshContainer* container = load("collision.obj");
    ASSERT_NE(container, nullptr);
    // "my collision layer": two collision meshes, positions only where the material has a shader.
    ASSERT_EQ(container->getCollisionMeshCount(), 2);
    const kz::physics::CollisionMesh* shaded = container->getCollisionMesh(0);
    const kz::physics::CollisionMesh* plain = container->getCollisionMesh(1);
    ASSERT_EQ(shaded->getVertexCount(), 3);
    EXPECT_EQ(shaded->getVertices()[1].x, 1.0f);
    EXPECT_EQ(shaded->getVertices()[2].y, 1.0f);
    EXPECT_EQ(shaded->getMaterial(), m_shaded);
    ASSERT_EQ(plain->getVertexCount(), 3);
    EXPECT_EQ(plain->getVertices()[1].x, 0.0f);
    ASSERT_EQ(plain->getTriangleCount(), 1);
    EXPECT_EQ(plain->getTriangles()[0].m_index[2], 2);
    // "Collision" is render geometry (layer 2); data shorter than its vertices fails the chunk,
    // and the next chunk is still read.
    EXPECT_EQ(container->getSlotCount(PolygonMeshContainer::LayerMisc), 1);
    EXPECT_EQ(countOf(m_log, "Failed to read chunk 'LR004'"), 1) << m_log;
    EXPECT_EQ(countOf(m_log, "Failed to read chunk"), 1) << m_log;
    container->release();
}

TEST_F(ObjectFiles, LegacyLayersPackSkinAndCentreTheirMeshes)
{
    keepGeometry();
    PolygonMeshContainer* container = load("legacy.obj");
    ASSERT_NE(container, nullptr);
    EXPECT_EQ(countOf(m_log, "Failed to read chunk"), 0) << m_log;
    ASSERT_EQ(container->getSlotCount(PolygonMeshContainer::LayerVisible), 3);

    // Static, shaded: packed into the shader's 16-byte layout.
    PolygonMesh* statik = container->getMesh(0, 0);
    ASSERT_EQ(deviceBytes(statik).size(), 48u);
    EXPECT_EQ(floatsAt(deviceBytes(statik), 16, 3), (std::vector<float>{1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(deviceBytes(statik)[28] | deviceBytes(statik)[29] << 8, 0x3C00) << "u of vertex 1 as half 1.0";
    EXPECT_EQ(container->getRange(0, 0).m_far, 524288.0f);

    // Skinned: bones, CPU indices, and the six weights reduced to the four whose bones it has.
    PolygonMesh* skinned = container->getMesh(0, 1);
    EXPECT_EQ(skinned->getBoneCount(), 3);
    EXPECT_EQ(skinned->getBone(2), 30);
    EXPECT_TRUE(skinned->getIndexBuffer()->keepsCpu());
    const kz::graphics::VertexStreamSet* set = skinned->getVertexStreamSet();
    ASSERT_NE(set, nullptr);
    const auto* slots = set->findStream(kz::HashKey("INDEX").getHash());
    const auto* weights = set->findStream(kz::HashKey("WEIGHTS").getHash());
    ASSERT_TRUE(slots != nullptr && weights != nullptr);
    EXPECT_EQ(std::vector<float>(slots->data.begin(), slots->data.begin() + 4), (std::vector<float>{0, 1, 2, 0}));
    EXPECT_EQ(std::vector<float>(weights->data.begin(), weights->data.begin() + 4),
              (std::vector<float>{0.2f, 0.3f, 0.5f, 0.6f}));

    // A material without a shader: no device vertex data.
    EXPECT_TRUE(deviceBytes(container->getMesh(0, 2)).empty());

    // The collision layer after the morphs (one of 40000 entries) is read in step, scaled by 2.
    ASSERT_EQ(container->getCollisionMeshCount(), 1);
    const kz::physics::CollisionMesh* square = container->getCollisionMesh(0);
    EXPECT_EQ(square->getVertices()[2].x, 4.0f);
    EXPECT_EQ(square->getCentre().x, 2.0f);
    EXPECT_EQ(square->getCentre().y, 2.0f);
    EXPECT_NEAR(square->getRadius(), std::sqrt(8.0f), 1e-5f);
    container->release();
}

// A static mesh of an older layer keeps no bytes of its own once its buffers are made, yet a
// baked object over it merges it: its records are read back from the file and packed again, as
// the device got them. A file cut short after loading bakes nothing and says so.
TEST_F(ObjectFiles, LegacyStaticMeshesAreBakedFromTheirRecordsReadBack)
{
    kz::graphics::engine::registerSceneObjectKinds();
    // Each case its own copy: the bake keeps the files it read in the file manager's memory.
    const struct {
        const char* name;
        bool cutShort;
    } cases[] = {{"intact.obj", false}, {"cut.obj", true}};
    for (const auto& c : cases) {
        std::filesystem::copy_file(m_folder / "legacy.obj", m_folder / c.name);
        PolygonMeshContainer* container = load(c.name);
        ASSERT_NE(container, nullptr) << c.name;
        PolygonMesh* statik = container->getMesh(0, 0);
        EXPECT_EQ(statik->getVertexStreamSet(), nullptr) << "no CPU copy without the keep-geometry flag";
        const auto* placed = dynamic_cast<const kz::graphics::PolygonMeshCached*>(statik);
        ASSERT_NE(placed, nullptr) << c.name;
        EXPECT_TRUE(placed->hasRecordSpan());
        EXPECT_EQ(dynamic_cast<const kz::graphics::PolygonMeshCached*>(container->getMesh(0, 1)), nullptr)
            << "a skinned mesh is not baked and keeps the plain form";
        const std::vector<uint8_t> loaded = deviceBytes(statik);
        ASSERT_EQ(loaded.size(), 48u);
        if (c.cutShort)
            std::filesystem::resize_file(m_folder / c.name, placed->getRecordSpan().offset + 20);

        // The mesh object 5 units along x, in a holder the baked object at the origin bakes.
        auto* source = new kz::graphics::engine::MeshObject();
        source->setMesh(container);
        container->release();
        source->setPosition(kz::Vector3<float>(5.0f, 0.0f, 0.0f));
        auto* holder = new kz::graphics::engine::DummyObject();
        holder->addChild(source);
        source->release();
        holder->updateTransformMatrix();
        auto* baked = new kz::graphics::engine::BakedMeshObject();
        baked->updateTransformMatrix();
        baked->addSourceObject(holder);
        holder->release();
        zvtest::LogCapture capture;
        baked->bake(false, 120.0f);
        const std::string log = capture.finish();

        PolygonMeshContainer* merged = baked->getMesh();
        ASSERT_NE(merged, nullptr) << c.name;
        if (c.cutShort) {
            EXPECT_EQ(merged->getSlotCount(0), 0) << c.name;
            EXPECT_NE(log.find("cut.obj"), std::string::npos) << log;
        } else {
            // The shaded mesh only: the one without a shader has no layout to pack into.
            ASSERT_EQ(merged->getSlotCount(0), 1) << log;
            const std::vector<uint8_t>& bytes = deviceBytes(merged->getMesh(0, 0));
            ASSERT_EQ(bytes.size(), loaded.size());
            for (int v = 0; v < 3; ++v) {
                const std::vector<float> at = floatsAt(loaded, size_t(v) * 16, 3);
                EXPECT_EQ(floatsAt(bytes, size_t(v) * 16, 3), (std::vector<float>{at[0] + 5.0f, at[1], at[2]})) << v;
            }
            EXPECT_EQ(merged->getMesh(0, 0)->getIndexBuffer()->getPrimitiveCount(), 1);
        }
        baked->release();
    }
}

TEST_F(ObjectFiles, BadFilesFailTheirChunksAndKeepWhatWasBuilt)
{
    // A render body failing after its slots were reserved keeps the slot it filled.
    PolygonMeshContainer* resized = load("resize.obj");
    ASSERT_NE(resized, nullptr);
    EXPECT_EQ(resized->getSlotCount(PolygonMeshContainer::LayerPost), 1);
    EXPECT_NE(resized->getMesh(PolygonMeshContainer::LayerPost, 0), nullptr);
    EXPECT_GE(countOf(m_log, "Failed to read chunk 'LR004'"), 1) << m_log;
    resized->release();

    const struct {
        const char* file;
    } cases[] = {{"longname.obj"}, {"negname.obj"}, {"lying.obj"}};
    for (const auto& c : cases) {
        PolygonMeshContainer* container = load(c.file);
        ASSERT_NE(container, nullptr) << c.file;
        EXPECT_EQ(countOf(m_log, "Failed to read chunk 'LR004'"), 1) << c.file << m_log;
        EXPECT_EQ(container->getSlotCount(PolygonMeshContainer::LayerVisible), 0) << c.file;
        container->release();
    }
}

TEST_F(ObjectFiles, EveryTruncationOfAFileReadsCleanly)
{
    for (const char* name : {"layers.obj", "collision.obj", "resize.obj", "legacy.obj"}) {
        const std::vector<uint8_t> bytes = bytesOf(name);
        // The big morph of the legacy file is cut in steps.
        const size_t step = bytes.size() > 4096 ? 997 : 1;
        for (size_t size = 0; size <= bytes.size(); size += size < 2048 ? 1 : step) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(size));
            kz::MemoryStream in(cut.data(), static_cast<int>(cut.size()),
                                kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
            zvtest::LogCapture quiet;
            PolygonMeshContainer* container = ObjectLoader::readObjectFile(in, String(""), String("collision"));
            quiet.finish();
            EXPECT_EQ(container == nullptr, size < 3) << name << " " << size;
            if (container != nullptr)
                container->release();
        }
    }
}

TEST_F(ObjectFiles, ChunkCountsAreReadInStepAfterFailures)
{
    const std::vector<uint8_t> bytes = bytesOf("layers.obj");
    kz::MemoryStream in(const_cast<uint8_t*>(bytes.data()) + 3, static_cast<int>(bytes.size()) - 3,
                        kz::BaseStream::FLAG_BINARY | kz::BaseStream::FLAG_NOT_OWNER);
    ObjectLoader loader{String("")};
    loader.setCollisionMarker(String("collision"));
    zvtest::LogCapture quiet;
    PolygonMeshContainer* container = loader.loadObject(in, ObjectLoader::FlagRender | ObjectLoader::FlagCollision);
    quiet.finish();
    EXPECT_EQ(loader.getLayerCount(), 9);
    // Built in memory: the device buffers exist at once.
    EXPECT_EQ(deviceBytes(container->getMesh(0, 0)).size(), 48u);
    container->release();
}

TEST_F(ObjectFiles, NamesShareOneContainerAndMissesAreRetried)
{
    PolygonMeshContainer* first = load("layers.obj");
    ASSERT_NE(first, nullptr);
    // Upper case and Windows separators name the same file.
    std::string other = m_folder / "layers.obj";
    std::string lower = other;
    for (char& c : other)
        c = c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The file is not opened again: with it gone, the cached container still comes back.
    std::filesystem::remove(m_folder / "layers.obj");
    PolygonMeshContainer* second = m_objects.createObject(String(other.c_str()), String("collision"));
    EXPECT_EQ(second, first);
    EXPECT_STREQ(first->getName().getName().getData(), lower.c_str());
    second->release();
    first->release();
    EXPECT_EQ(m_objects.getCachedObjectCount(), 0);

    PolygonMeshContainer* missing = load("layers.obj");
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(countOf(m_log, "CANNOT OPEN: " + m_folder / "layers.obj"), 1) << m_log;
    EXPECT_EQ(load("notobj.obj"), nullptr);
    EXPECT_EQ(m_log, "");
    PolygonMeshContainer* empty = load("empty.obj");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(m_objects.getCachedObjectCount(), 1);
    EXPECT_EQ(empty->getOwner(), &m_objects);
    empty->release();
}

TEST_F(ObjectFiles, ThreadsReleasingAndHittingOneContainer)
{
    std::vector<std::thread> threads;
    std::atomic<int> misses{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                PolygonMeshContainer* container = m_objects.createObject(path("empty.obj"), String("collision"));
                if (container == nullptr)
                    ++misses;
                else
                    container->release();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(m_objects.getCachedObjectCount(), 0);
}

TEST_F(ObjectFiles, HooksReachTheManagerOfServiceSixteen)
{
    kz::registerService(&m_objects, kz::ServiceObjectManager);
    ObjectManager::installHooks(&m_objects);
    kz::graphics::engine::ObjectFactory::clear();
    kz::graphics::engine::registerSceneObjectKinds();

    // A shape record's mesh name, with Windows separators.
    std::string name = m_folder / "empty.obj";
    PolygonMeshContainer* viaHook = kz::graphics::loadMeshContainer(name.c_str(), "collision");
    PolygonMeshContainer* direct = m_objects.createObject(path("empty.obj"), String("collision"));
    EXPECT_NE(viaHook, nullptr);
    EXPECT_EQ(viaHook, direct);
    viaHook->release();
    direct->release();

    // A managed tree leaves the cache when its last holder releases it.
    kz::BaseObject* tree = zvtest::namedObject("root");
    kz::BaseObject* leaf = zvtest::namedObject("leaf");
    tree->addChild(leaf);
    leaf->release();
    {
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        kz::graphics::engine::ObjectSerializer serializer;
        ASSERT_TRUE(serializer.write(out, tree));
        std::ofstream(m_folder / "tree.obj", std::ios::binary)
            .write(reinterpret_cast<const char*>(out.getData()), out.getSize());
    }
    tree->release();
    kz::BaseObject* loaded = m_objects.loadSceneObject(path("tree.obj"));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->getFlags() & kz::OBJECT_FLAG_MANAGED, 0);
    EXPECT_EQ(m_objects.loadSceneObject(path("tree.obj")), loaded);
    EXPECT_EQ(m_objects.getCachedSceneObjectCount(), 1);
    loaded->release();
    loaded->release();
    EXPECT_EQ(m_objects.getCachedSceneObjectCount(), 0);

    // A missing scene-object file is remembered: creating it later changes nothing.
    EXPECT_EQ(m_objects.loadSceneObject(path("later.obj")), nullptr);
    std::filesystem::copy_file(m_folder / "tree.obj", m_folder / "later.obj");
    EXPECT_EQ(m_objects.loadSceneObject(path("later.obj")), nullptr);

    ObjectManager::removeHooks();
    kz::unregisterService(kz::ServiceObjectManager);
    kz::graphics::engine::ObjectFactory::clear();
}

} // namespace
