/*
 * Exercises a track's handling of objects: creating them from library entries, copying them,
 * changing their type, filing the library into categories, visibility, memory cost and the tables
 * objects are registered in. The first fixture writes small scene files to a scratch folder, reads
 * a collection that names them, and lets each test ask the track for objects by id and compare
 * them with the library entries. Its services, files and library must be in place before an object
 * is made, and they are taken down only after the objects and the track are gone. The second
 * fixture needs no library: it builds bare object trees by kind and checks which of the track's
 * tables hold them after registering and unregistering.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/track/objects/tObjectColourPalettes.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzAnimationValueLink.h"
#include "kz/graphics/engine/kzDecalPolygonData.h"
#include "kz/graphics/engine/kzDecalPolygonObject.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzObjectSerializer.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MeshContainerKit.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_objects_test {

using kz::BaseObject;
using kz::BulletObject;
using kz::HashKey;
using kz::graphics::engine::AnimationValueLink;
using kz::graphics::engine::DummyObject;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::ObjectCollection;
using kz::graphics::engine::ObjectManager;
using kz::graphics::engine::ObjectSerializer;
using kz::graphics::engine::SerializedObject;

// Ids of the small library below, and the four water kinds, each checked.
constexpr uint32_t kWaterKinds[] = {librarytypes::kWaterA, librarytypes::kWaterC, librarytypes::kWaterB,
                                    librarytypes::kWaterD};
// Ids appear in hexadecimal here but in decimal in the log lines the tests look for: 0x109 is 265,
// 0x122 is 290 and 0x128 is 296. Changing an id means changing the expected log text with it.
constexpr uint32_t kPlain = 0x100;
constexpr uint32_t kCrate = 0x101;     // a painted dummy with a dynamic body and a lamp
constexpr uint32_t kStill = 0x102;     // its first body has physics off (object flag 0x200)
constexpr uint32_t kLooping = 0x103;   // an effect with "looping"
constexpr uint32_t kSilent = 0x104;    // an effect without it, hidden in every mode
constexpr uint32_t kBroken = 0x105;    // two placed parts; "broken_childs" 0, "subselectable" 1
constexpr uint32_t kSelectable = 0x106; // the same parts, "subselectable" 1
constexpr uint32_t kModeTwo = 0x107;   // "gameVisibilityFlag" 2
constexpr uint32_t kTool = 0x108;
constexpr uint32_t kMaterial = 0x109;  // a material entry: no object to make
constexpr uint32_t kEngineTop = 0x110;
constexpr uint32_t kEngineSub = 0x111;
constexpr uint32_t kPropFirst = 0x120;
constexpr uint32_t kPropSecond = 0x121;
constexpr uint32_t kNoGameProperties = 0x122;
constexpr uint32_t kNoCategory = 0x123;
constexpr uint32_t kUnknownCategory = 0x124;
constexpr uint32_t kNoSubcategory = 0x125;
constexpr uint32_t kUnknownSubcategory = 0x126;
constexpr uint32_t kTurned = 0x127;
constexpr uint32_t kHugeCategory = 0x128;
constexpr uint32_t kCrateTwo = 0x129;  // the crate's colour sets, its body and a second lamp
constexpr uint32_t kLamps = 0x12A;     // painted; one lamp in variation 1, a second in variation 2

using zvtest::hexId;

// One object element: the definition's "object" node carries the attributes given.
std::string entry(const char* name, uint32_t id, const char* file, const std::string& attributes)
{
    return zvtest::libraryEntry(name, id, file, "<object " + attributes + "/>");
}

// Gives back the child, not the parent, so a freshly made child can be created, named, attached
// and kept in one expression.
BaseObject* adopt(BaseObject* parent, BaseObject* child)
{
    return zvtest::adoptChild(parent, child);
}

BaseObject* named(BaseObject* object, const char* name)
{
    return zvtest::nameObject(object, name);
}

// The body sits one unit above its parent's origin. The world position test relies on that offset
// to tell the object's own place from that of its body.
BulletObject* box(bool dynamic)
{
    return physicstest::makeBox(kz::Vector3<float>(0, 1, 0), dynamic);
}

// Copies the first count floats of a named property out of the object. It gives false, and leaves
// values untouched, when the property is missing, has no data or holds fewer values than asked
// for, so callers assert the result before using the numbers.
bool read(BaseObject* object, const char* name, int32_t count, float* values)
{
    AnimationValueLink link;
    link.prepare();
    if (!object->findProperty(kz::hashString(name), link, 0) || link.m_data == nullptr || link.m_valueCount < count)
        return false;
    std::copy_n(static_cast<const float*>(link.m_data), count, values);
    return true;
}

void write(BaseObject* object, const char* name, int32_t count, const float* values)
{
    AnimationValueLink link;
    link.prepare();
    // A failed assertion here returns from this helper only; the calling test goes on with the
    // property unwritten and fails later on the value it reads back.
    ASSERT_TRUE(object->findProperty(kz::hashString(name), link, 0));
    // The size is in bytes, four for each float: a colour of four components passes 16, a single
    // value such as substancePow passes 4.
    object->setPropertyData(link, values, count * 4);
}

// A track beside an object library read from a file written by the test, whose prototypes are
// scene files written by the object serializer; painted meshes come from the mesh kit by name.
class TrackObjects : public testing::Test {
protected:
    void SetUp() override
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        GameUtils::initObjectKeys();
        ObjectColourPalettes::build();
        // An existing global file manager is used as it is and m_files stays null. Only when there
        // is none does the fixture make its own, which TearDown deletes before putting the saved
        // pointer back.
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
        kz::registerService(&m_materials, kz::ServiceMaterialManager);
        kz::registerService(&m_objectManager, kz::ServiceObjectManager);
        // The object manager forgets its cached scene objects as they go; the kit then serves the
        // painted meshes to the records by name.
        ObjectManager::installHooks(&m_objectManager);
        m_kit = std::make_unique<zvtest::MeshContainerKit>();
        // The numbers are component counts. The tests read and write these parameters by name
        // through the painted mesh, so a name or count dropped here makes read() fail for it.
        m_shader = m_kit->shader("painted", {{"color", 4}, {"color2", 4}, {"substanceColor", 4}, {"basecolor", 4},
                                             {"substancePow", 1}, {"substanceMul", 1}});
        m_previousDirectory = std::filesystem::current_path();
        // Scene and mesh names in the library are relative, such as scenes/plain.scn, so the
        // working directory has to be the scratch folder whenever an object is made. TearDown
        // restores the old one.
        std::filesystem::current_path(m_folder.root());
        m_painted = m_kit->named("objects/painted.mdl", m_kit->container({m_kit->mesh(m_shader)}));

        // The scene files are written before a collection is registered. The parts scene therefore
        // refers to the plain entry by id at a time when that entry does not exist yet.
        writeScenes();
        m_library = std::make_unique<ObjectCollection>();
        kz::registerService(m_library.get(), kz::ServiceObjectCollection);
        const std::string xml = libraryText();
        auto* data = new unsigned char[xml.size() + 1];
        std::copy(xml.begin(), xml.end(), data);
        kz::MemoryStream stream(data, static_cast<int>(xml.size()), 0);
        m_library->readCollection(stream, 0);
        // The track's categories are set up for every test, but the library's entries are not
        // filed into them here. Tests that need game group flags or filed entries call
        // fileLibrary() themselves.
        fileCategories();
    }
    void TearDown() override
    {
        // Game data points at library entries through its entry member, so the made objects, and
        // the track after them, are dealt with while the library still exists. Each object on the
        // list gives up exactly one reference here.
        for (BaseObject* object : m_made) {
            freeGameDataRecursive(object);
            object->release();
        }
        // Harmless when a test has already reset the track itself, as the glue group test does:
        // resetting an empty unique_ptr does nothing.
        m_track.reset();
        kz::unregisterService(kz::ServiceObjectCollection);
        m_library.reset();
        // The old working directory comes back before the scratch folder member is destroyed,
        // which happens after TearDown; some platforms refuse to remove a directory that is still
        // current.
        std::filesystem::current_path(m_previousDirectory);
        ObjectManager::removeHooks();
        m_kit.reset();
        kz::unregisterService(kz::ServiceObjectManager);
        kz::unregisterService(kz::ServiceMaterialManager);
        // Null when a file manager existed before the test, and deleting null does nothing.
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    // A painted dummy; with a dynamic body and a lamp; with a body whose physics is off; two
    // placed parts.
    void writeScenes()
    {
        BaseObject* plain = named(new DummyObject(), "plain");
        paint(plain);
        writeScene("scenes/plain.scn", plain);

        BaseObject* crate = named(new DummyObject(), "crate");
        paint(crate);
        adopt(crate, named(box(true), "body"));
        auto* lamp = static_cast<LightObject*>(adopt(crate, named(new LightObject(), "lamp")));
        // The library's value for this lamp. Tests that set 7 on an object can so tell a carried
        // value from one read afresh from the scene.
        lamp->m_intensity = 2.0f;
        writeScene("scenes/crate.scn", crate);

        BaseObject* crateTwo = named(new DummyObject(), "crate2");
        paint(crateTwo);
        adopt(crateTwo, named(box(true), "body"));
        adopt(crateTwo, named(new LightObject(), "lamp"));
        // The second lamp's name is found in this scene and not in the crate's, which is how the
        // type change test recognises the new content.
        static_cast<LightObject*>(adopt(crateTwo, named(new LightObject(), "lamp2")))->m_intensity = 9.0f;
        writeScene("scenes/crate2.scn", crateTwo);

        BaseObject* lamps = named(new DummyObject(), "lamps");
        paint(lamps);
        // A variation here is a set of bits. 0x3 shares a bit with both variation 1 and variation
        // 2, so this lamp is in both; 0x2 for the second lamp shares none with 1, so that lamp
        // appears only in variation 2.
        adopt(lamps, named(new LightObject(), "lamp"))->setVariation(0x3);
        auto* second = static_cast<LightObject*>(adopt(lamps, named(new LightObject(), "lamp2")));
        second->setVariation(0x2);
        // A colour unlike the one the tests give the first lamp, so a light added by a variation
        // change can be seen to keep its library colour.
        second->setColor(0, kz::Color(0.9f, 0.8f, 0.7f, 1.0f));
        writeScene("scenes/lamps.scn", lamps);

        BaseObject* still = named(new DummyObject(), "still");
        // The flag is set on the body, not on the dummy above it. The object made from this scene
        // is still expected to carry the physics-off bit in its own game flags.
        adopt(still, named(box(false), "body"))->addFlag(kz::OBJECT_FLAG_NO_CONTACT_RESPONSE);
        writeScene("scenes/still.scn", still);

        BaseObject* parts = named(new DummyObject(), "parts");
        for (const char* name : {"left", "right"}) {
            auto* part = new SerializedObject();
            // Each part is a reference to the plain library entry rather than a copy of its
            // content. That is what gives a selectable part an entry of its own to point at.
            part->setObjectById(kPlain, 0, false);
            // The first letter decides the side: left goes to x = -1 and right to x = 1.
            part->setPosition(kz::Vector3<float>(name[0] == 'l' ? -1.0f : 1.0f, 0, 0));
            adopt(parts, named(part, name));
        }
        writeScene("scenes/parts.scn", parts);

        BaseObject* turned = named(new DummyObject(), "turned");
        // A quarter turn about the y axis, since 0.7071 is both the sine and the cosine of 45
        // degrees, half the angle. Filing the library reports a scene whose root is turned like
        // this.
        turned->setRotation(kz::Quaternion<float>(0, 0.7071068f, 0, 0.7071068f));
        writeScene("scenes/turned.scn", turned);
    }
    void paint(BaseObject* parent)
    {
        // The child is always called paint. The colour strings in the library, the property tests
        // and hidden() find the mesh by that name, so renaming it here breaks all of them.
        static_cast<MeshObject*>(adopt(parent, named(new MeshObject(), "paint")))->setMesh(m_painted);
    }
    // Takes over the caller's reference to root: the tree is released once it has been serialized,
    // and the pointer must not be used afterwards.
    void writeScene(const char* name, BaseObject* root)
    {
        // The scenes are assembled by setting positions and rotations directly, so the matrices
        // are brought up to date before the tree is written.
        root->updateTransformMatrix();
        kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
        ObjectSerializer serializer;
        ASSERT_TRUE(serializer.write(out, root));
        root->release();
        int size = 0;
        const unsigned char* bytes = out.getReadWindow(size);
        // The string is built with an explicit size because the binary data may contain zero
        // bytes, which would end a string built from the pointer alone.
        m_folder.write(name, std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size)));
    }

    static std::string libraryText()
    {
        // Ties colour sets to a child by the hash of its name, paint. The last pair names the
        // palettes: color is expected from palette 3 and color2 from palette 4. The crates and the
        // lamps share this text, so a change between the two crates meets the same colour sets.
        const std::string colours = "color0=\"" + std::to_string(kz::hashString("paint")) + ";0,1;3,4\"";
        std::string objects =
            entry("Glue", librarytypes::kGlueObject, "scenes/plain.scn", "") +
            entry("GlueHandle", librarytypes::kGlueHandle, "scenes/plain.scn", "") +
            entry("EditorOnly", librarytypes::kEditorOnly, "scenes/plain.scn", "") +
            entry("Big", librarytypes::kAreaSelector, "scenes/plain.scn", "") +
            entry("Plain", kPlain, "scenes/plain.scn", "") +
            entry("Crate", kCrate, "scenes/crate.scn",
                  "hitpoints=\"40\" buoyancy=\"0.5\" costphys=\"3\" costgfx=\"4\" " + colours) +
            entry("CrateTwo", kCrateTwo, "scenes/crate2.scn", colours) +
            entry("Lamps", kLamps, "scenes/lamps.scn", colours) + entry("Still", kStill, "scenes/still.scn", "") +
            entry("Looping", kLooping, "scenes/plain.scn", "gameGroupID=\"effect\" looping=\"1\"") +
            entry("Silent", kSilent, "scenes/plain.scn", "gameGroupID=\"effect\" gameVisibilityFlag=\"0\"") +
            entry("Broken", kBroken, "scenes/parts.scn", "broken_childs=\"0\" subselectable=\"1\"") +
            entry("Selectable", kSelectable, "scenes/parts.scn", "subselectable=\"1\"") +
            entry("ModeTwo", kModeTwo, "scenes/plain.scn", "gameVisibilityFlag=\"2\"") +
            entry("Tool", kTool, "scenes/plain.scn", "gameGroupID=\"tool\"") +
            "<object name=\"Stone\" type=\"1\" ID=\"" + hexId(kMaterial) + "\"/>";
        // The water kinds use the same plain scene as the other entries, so the only thing that
        // sets their copies apart from a plain object's is the type id.
        for (const uint32_t type : kWaterKinds)
            objects += entry(("Water" + std::to_string(type)).c_str(), type, "scenes/plain.scn", "");
        // Category 7 with subcategory 3 leads to the subcategory filed under key 7003. Entries
        // carrying this text are the candidates for the filing test; the remaining ones each lack
        // or misstate a part of it.
        const std::string filed = "category=\"7\" subcategory=\"3\" ";
        // The tree under Root is Objects, Engine with a child Sub, and Props with a child More.
        // The nesting and the order matter: the filing test expects entries in the order a walk
        // meets them and treats the entries directly in Engine differently from those in Sub.
        return "<collection><categories><category name=\"Root\">"
               "<category name=\"Objects\"><objects>" +
               objects +
               "</objects></category>"
               "<category name=\"Engine\"><objects>" +
               entry("EngineTop", kEngineTop, "scenes/plain.scn", filed + "name=\"ENGINE_TOP\"") +
               "</objects><category name=\"Sub\"><objects>" + entry("EngineSub", kEngineSub, "scenes/plain.scn", filed) +
               "</objects></category></category>"
               "<category name=\"Props\"><objects>" +
               entry("PropFirst", kPropFirst, "scenes/plain.scn", filed + "gameGroupID=\"object\"") +
               "<object name=\"Bare\" filename=\"scenes/plain.scn\" ID=\"" + hexId(kNoGameProperties) + "\"/>" +
               entry("NoCategory", kNoCategory, "scenes/plain.scn", "subcategory=\"3\"") +
               entry("UnknownCategory", kUnknownCategory, "scenes/plain.scn", "category=\"9\" subcategory=\"3\"") +
               entry("NoSubcategory", kNoSubcategory, "scenes/plain.scn", "category=\"7\"") +
               entry("HugeCategory", kHugeCategory, "scenes/plain.scn", "category=\"3000000\" subcategory=\"7\"") +
               entry("UnknownSubcategory", kUnknownSubcategory, "scenes/plain.scn", "category=\"7\" subcategory=\"5\"") +
               entry("Turned", kTurned, "scenes/turned.scn", "") +
               "</objects><category name=\"More\"><objects>" +
               entry("PropSecond", kPropSecond, "scenes/plain.scn", filed) +
               "</objects></category></category>"
               "</category></categories></collection>";
    }

    // The track's categories: 7 with its subcategory 7003.
    void fileCategories()
    {
        auto* category = new TrackObjectCategory();
        // Keys are the category number times 1000, plus the subcategory number for the inner map:
        // 7 becomes 7000, and 7 with 3 becomes 7003. No other key exists, so category 9 and
        // subcategory 5 in the library are bound to miss.
        category->key = 7000;
        auto* subcategory = new TrackObjectCategory();
        subcategory->key = 7003;
        subcategory->parent = category;
        category->m_subcategories.insert(7003, subcategory);
        // Goes in after its subcategory is complete with key, parent pointer and map entry. From
        // here on both are reached through the track, and the fixture keeps no pointer to them.
        m_track->getObjectCategories().insert(7000, category);
    }

    // Files the library as a base-world load does; its report lines are not this test's subject.
    void fileLibrary()
    {
        // Captures the log for the length of the walk, because the library deliberately holds
        // entries that are reported. The test of the report lines makes the same call with a
        // capture of its own.
        zvtest::LogCapture quiet;
        m_track->loadObjectsFromObjectCollectionCategory(m_library->getRootCategory());
        quiet.finish();
    }

    // Puts the object on the list that TearDown releases, so a test must not release the result
    // itself. A null result is passed on and not listed, which lets callers assert on it.
    BaseObject* make(uint32_t id, uint32_t variation = 1, bool colours = false)
    {
        BaseObject* object = m_track->createObject(id, variation, colours);
        if (object != nullptr)
            m_made.push_back(object);
        return object;
    }
    // For objects that did not come from make(), such as copies and hand-made dummies: hands their
    // reference to TearDown. Listing one object twice would release it twice.
    BaseObject* keep(BaseObject* object)
    {
        if (object != nullptr)
            m_made.push_back(object);
        return object;
    }
    // Gives the library's own entry, so tests compare addresses with an object's entry pointer,
    // and a change made through the result is seen by objects that already point at it.
    ObjectCollection::ObjectInfo* libraryEntry(uint32_t id) { return m_library->findEntry(id, false); }

    // Members are destroyed in reverse order, so the service registry declared first outlives
    // everything below it. The library and the mesh kit are pointers because they can be made only
    // once SetUp has registered services and kinds, and must go at a chosen moment in TearDown.
    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    kz::graphics::MaterialManager m_materials{0, nullptr};
    ObjectManager m_objectManager;
    kz::file::FileManager* m_savedFiles = nullptr;
    kz::file::FileManager* m_files = nullptr;
    zvtest::ScratchFolder m_folder{"trackobjects"};
    std::filesystem::path m_previousDirectory;
    std::unique_ptr<zvtest::MeshContainerKit> m_kit;
    kz::graphics::Shader* m_shader = nullptr;
    kz::graphics::PolygonMeshContainer* m_painted = nullptr;
    std::unique_ptr<ObjectCollection> m_library;
    // Made while the fixture is constructed, after the physics services and before SetUp registers
    // the library. It is therefore already there when SetUp adds categories to it.
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    std::vector<BaseObject*> m_made;
};

TEST_F(TrackObjects, NewObjectsCarryTheirGameFlagsAndDefinitionValues)
{
    // Entries know that they are effects once the base world has filed the library.
    fileLibrary();
    struct Case {
        uint32_t id;
        uint16_t flags;
    };
    // Read the flags against the plain object's 0x1030. Physics off adds 0x40, giving 0x1070;
    // editor-only adds 0x08 on top, giving 0x1078; looping adds 0x02, giving 0x1032. The silent
    // effect lacks the two bits of 0x30 and is left with 0x1000.
    const Case cases[] = {
        {kPlain, 0x1030},
        {librarytypes::kEditorOnly, 0x1078}, // editor-only and physics off, with the plain object's bits
        {kStill, 0x1070},                    // its first body has physics off
        {kLooping, 0x1032},                  // an effect: looping and switched on
        {kSilent, 0x1000},                   // an effect without looping stays off
        {librarytypes::kGlueObject, 0x1030},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hexId(c.id));
        BaseObject* object = make(c.id);
        ASSERT_NE(object, nullptr);
        const TrackObjectData* data = TrackObjectData::of(object);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->flags, c.flags);
        // The same entry by address, not merely an equal one.
        EXPECT_EQ(data->entry, libraryEntry(c.id));
        EXPECT_EQ(data->sceneGroup, nullptr);
        EXPECT_EQ(data->objectFactor, 1.0f);
        EXPECT_EQ(data->runtimeValue, 0.0f);
    }

    // The values come from the attributes of the crate's object node. One hitpoints attribute
    // fills both the default and the current value, and an entry without buoyancy gets 1 rather
    // than 0.
    const TrackObjectData* crate = TrackObjectData::of(make(kCrate));
    ASSERT_NE(crate, nullptr);
    EXPECT_EQ(crate->defaultHitpoints, 40.0f);
    EXPECT_EQ(crate->hitpoints, 40.0f);
    EXPECT_EQ(crate->buoyancy, 0.5f);
    EXPECT_EQ(crate->costPhys, 3);
    EXPECT_EQ(crate->costGfx, 4);
    EXPECT_EQ(TrackObjectData::of(make(kPlain))->buoyancy, 1.0f) << "buoyancy without a value";

    // The glue object is a body of its own, not a library model, and not dynamic.
    BaseObject* glue = make(librarytypes::kGlueObject);
    ASSERT_TRUE(BulletObject::isBulletObject(glue));
    EXPECT_EQ(static_cast<BulletObject*>(glue)->getPhysicsFlags() & BulletObject::Dynamic, 0);
    EXPECT_EQ(static_cast<BulletObject*>(glue)->getFriction(), 0.9f);
}

TEST_F(TrackObjects, GlueGroupsAndTheirHandlesGoTogether)
{
    const auto addGlue = [&]() {
        BaseObject* glue = make(librarytypes::kGlueObject);
        // The list of made objects holds one reference and this adds one for the track. The
        // pointer can so still be compared and looked up after the track has removed the object.
        glue->addRef();
        EXPECT_TRUE(m_track->addObject(glue, nullptr, nullptr, true, false, true));
        return glue;
    };
    GlueGroupManager& groups = *m_track->getGlueGroupManager();
    BaseObject* first = addGlue();
    // Adding a glue object to the track is enough to create its group, and the group brings a
    // handle made from the library entry kGlueHandle. The group can be found from either of the
    // two.
    GlueGroup* group = groups.findGroup(first);
    ASSERT_NE(group, nullptr);
    BaseObject* handle = group->getHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(TrackObjectData::of(handle)->entry->m_id, librarytypes::kGlueHandle);
    EXPECT_EQ(groups.findGroupByHandle(handle), group);
    EXPECT_EQ(groups.findGroupOfObjectOrParent(handle), group);

    // Moving the handle places the body's origin by hand.
    m_track->setObjectTransformAndNotify(handle, kz::Vector3<float>(2, 3, 4), handle->getRotation(),
                                         handle->getScale());
    // A move of the handle alone switches the group to fixed mode and carries the glue body to the
    // same place.
    EXPECT_EQ(group->getMode(), GlueGroup::ModeFixed);
    EXPECT_EQ(first->getPosition(), kz::Vector3<float>(2, 3, 4));

    m_track->removeObject(handle, true, true);
    EXPECT_EQ(groups.findGroup(first), nullptr) << "the handle takes its glue object and group along";
    EXPECT_FALSE(m_track->getObjects().contains(first));

    BaseObject* second = addGlue();
    BaseObject* secondHandle = groups.findGroup(second)->getHandle();
    ASSERT_NE(secondHandle, nullptr);
    // Removing the glue object also removes the handle, so an extra reference keeps the handle
    // readable for the next checks. It is given back as soon as they are done.
    secondHandle->addRef();
    m_track->removeObject(second, true, true);
    EXPECT_EQ(groups.findGroupByHandle(secondHandle), nullptr) << "the glue object takes its handle along";
    EXPECT_EQ(TrackObjectData::of(secondHandle), nullptr) << "the handle left the track";
    secondHandle->release();
    EXPECT_TRUE(groups.getGroups().isEmpty());
    // Destroys the track while the made objects are still alive, the reverse of the usual order in
    // TearDown, with no groups left in the manager.
    m_track.reset();
}

TEST_F(TrackObjects, UnknownIdsAndVariationsAreLoggedAndGiveNull)
{
    zvtest::LogCapture log;
    // Two different failures: 0xDEAD, 57005 in decimal, has no entry at all, while 265 is found in
    // the library but offers nothing to build for variation 4. The log line tells them apart.
    EXPECT_EQ(m_track->createObject(0xDEAD, 1, false), nullptr);
    EXPECT_EQ(m_track->createObject(kMaterial, 4, false), nullptr);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Object 57005 not found from object collection.\n"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Object 265 's variation 4 not found from object collection.\n"), 1) << text;
}

TEST_F(TrackObjects, BrokenChildsDecidesWhetherPartsBecomeObjectsOfTheirOwn)
{
    // "broken_childs" 0 wins over "subselectable" 1: the parts are flattened into the object.
    BaseObject* broken = make(kBroken);
    ASSERT_NE(broken, nullptr);
    // Collects whatever placed parts are still under the object. An empty list passes as well,
    // since the rule checked is only that no part other than the object itself carries game data.
    kz::ObjectList parts;
    broken->collectObjectsOfKind(parts, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SERIALIZED, false,
                                 kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < parts.getCount(); ++i) {
        if (parts[i] != broken) {
            EXPECT_EQ(parts[i]->getGameData(), nullptr);
        }
    }

    // "subselectable" alone: each placed part gets game data of its own entry, without costs.
    BaseObject* selectable = make(kSelectable);
    ASSERT_NE(selectable, nullptr);
    for (const char* name : {"left", "right"}) {
        SCOPED_TRACE(name);
        // The parts point at the plain entry, not at the entry of the object they sit in. Their
        // flags are 0, where a plain object made on its own would have 0x1030.
        BaseObject* part = selectable->findObject(HashKey(name));
        ASSERT_NE(part, nullptr);
        const TrackObjectData* data = TrackObjectData::of(part);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->entry, libraryEntry(kPlain));
        EXPECT_EQ(data->flags, 0);
        EXPECT_EQ(data->costPhys, 0);
        EXPECT_EQ(data->costGfx, 0);
    }
}

TEST_F(TrackObjects, TheBigTypeIsPlacedAtEightTimesItsScale)
{
    // The entry uses the same scene as the plain object, whose scale stays 1, so the factor of
    // eight comes from the type and not from the file.
    BaseObject* big = make(librarytypes::kAreaSelector);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->getScale(), kz::Vector3<float>(8, 8, 8));
    EXPECT_EQ(make(kPlain)->getScale(), kz::Vector3<float>(1, 1, 1));
}

TEST_F(TrackObjects, DefaultColoursComeFromColourZeroOfTheNamedPalettes)
{
    // The third argument asks for the default colours; without it the palettes are not part of
    // what the test requests.
    BaseObject* crate = make(kCrate, 1, true);
    ASSERT_NE(crate, nullptr);
    BaseObject* paint = crate->findObject(HashKey("paint"));
    ASSERT_NE(paint, nullptr);
    float first[4] = {};
    float second[4] = {};
    ASSERT_TRUE(read(paint, "color", 4, first));
    ASSERT_TRUE(read(paint, "color2", 4, second));
    // The second argument is the colour within the palette, so both expected values are the first
    // colour of their palette. The null checks come first because the comparison dereferences both
    // pointers.
    const kz::Color* three = ObjectColourPalettes::getColour(3, 0);
    const kz::Color* four = ObjectColourPalettes::getColour(4, 0);
    ASSERT_NE(three, nullptr);
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(kz::Color(first[0], first[1], first[2], first[3]), *three);
    EXPECT_EQ(kz::Color(second[0], second[1], second[2], second[3]), *four);
}

TEST_F(TrackObjects, CopiesCarryPlaceGameValuesColoursBodiesAndLights)
{
    // An object without game data has no library entry to be rebuilt from, so asking for a copy
    // gives null instead of a partial one.
    BaseObject* bare = keep(new DummyObject());
    EXPECT_EQ(m_track->duplicateObject(bare), nullptr) << "no game data";

    BaseObject* source = make(kCrate, 1, true);
    ASSERT_NE(source, nullptr);
    source->setPosition(kz::Vector3<float>(3, 4, 5));
    // Already of unit length, as 0.36 and 0.64 add up to 1. The copy is still compared with a
    // small tolerance, while the position and scale are expected to be exact.
    source->setRotation(kz::Quaternion<float>(0, 0.6f, 0, 0.8f));
    source->setScale(kz::Vector3<float>(2, 2, 2));
    source->setName(HashKey("original", true));
    source->updateTransformMatrix();
    TrackObjectData* data = TrackObjectData::of(source);
    data->flags = static_cast<uint16_t>(data->flags | TrackObjectData::FlagKeepVelocities | TrackObjectData::FlagFollowLine);
    // Each value differs from the library's: 0.25 against 0.5 for buoyancy, 12 against 40 for
    // hitpoints, and 7 against 2 for the lamp below. A copy that was only built anew from the
    // entry would fail.
    data->buoyancy = 0.25f;
    data->defaultHitpoints = 12.0f;
    data->objectFactor = 3.5f;
    const float blue[4] = {0, 0, 1, 1};
    write(source->findObject(HashKey("paint")), "color", 4, blue);
    auto* body = static_cast<BulletObject*>(source->findObject(HashKey("body")));
    ASSERT_NE(body, nullptr);
    body->setFriction(0.3f);
    body->setRestitution(0.7f);
    body->setDensity(5.0f);
    // The fields below are written straight into the body's data, so the body first gets data of
    // its own. Otherwise the change could reach others using the same block.
    body->makeDataUnique();
    body->getBulletData()->m_density = 5.0f;
    body->getBulletData()->m_linearDamping = 0.2f;
    // Custom gravity has two parts, a flag that says it applies and the vector itself. The copy is
    // checked for both, since either alone would not reproduce the source.
    body->addPhysicsFlags(BulletObject::CustomGravity);
    body->setGravity(kz::Vector3<float>(0, -3, 0));
    auto* lamp = static_cast<LightObject*>(source->findObject(HashKey("lamp")));
    ASSERT_NE(lamp, nullptr);
    lamp->m_intensity = 7.0f;
    lamp->setRange(11.0f);
    lamp->m_dynamicShadow = 0;
    lamp->setOn(false);
    lamp->m_mode = 3;
    lamp->setColor(0, kz::Color(0.1f, 0.2f, 0.3f, 1.0f));

    BaseObject* copy = keep(m_track->duplicateObject(source));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getPosition(), kz::Vector3<float>(3, 4, 5));
    const kz::Quaternion<float> rotation = copy->getRotation();
    EXPECT_NEAR(rotation.y, 0.6f, 1e-6f);
    EXPECT_NEAR(rotation.w, 0.8f, 1e-6f);
    EXPECT_EQ(copy->getScale(), kz::Vector3<float>(2, 2, 2));
    EXPECT_EQ(copy->getName().getHash(), HashKey("original").getHash());
    const TrackObjectData* copied = TrackObjectData::of(copy);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->flags, data->flags);
    EXPECT_EQ(copied->buoyancy, 0.25f);
    EXPECT_EQ(copied->defaultHitpoints, 12.0f);
    EXPECT_EQ(copied->objectFactor, 3.5f);
    float shown[4] = {};
    ASSERT_TRUE(read(copy->findObject(HashKey("paint")), "color", 4, shown));
    EXPECT_EQ(kz::Color(shown[0], shown[1], shown[2], shown[3]), kz::Color(0, 0, 1, 1));

    auto* copyBody = static_cast<BulletObject*>(copy->findObject(HashKey("body")));
    ASSERT_NE(copyBody, nullptr);
    EXPECT_EQ(copyBody->getFriction(), 0.3f);
    EXPECT_EQ(copyBody->getRestitution(), 0.7f);
    EXPECT_EQ(copyBody->getDensity(), 5.0f);
    EXPECT_EQ(copyBody->getBulletData()->m_linearDamping, 0.2f);
    // Equal values are not enough: the copy must have its own data block, or a later edit of one
    // body would change the other.
    EXPECT_NE(copyBody->getBulletData(), body->getBulletData());
    EXPECT_NE(copyBody->getPhysicsFlags() & BulletObject::CustomGravity, 0);
    EXPECT_EQ(copyBody->getGravity(), kz::Vector3<float>(0, -3, 0));

    auto* copyLamp = static_cast<LightObject*>(copy->findObject(HashKey("lamp")));
    ASSERT_NE(copyLamp, nullptr);
    EXPECT_EQ(copyLamp->m_intensity, 7.0f);
    EXPECT_EQ(copyLamp->getRange(), 11.0f);
    EXPECT_EQ(copyLamp->m_dynamicShadow, 0);
    EXPECT_FALSE(copyLamp->isOn());
    EXPECT_EQ(copyLamp->m_mode, 3);
    EXPECT_EQ(copyLamp->getColor(0), kz::Color(0.1f, 0.2f, 0.3f, 1.0f));
}

TEST_F(TrackObjects, CopiesOfWaterTypesTakeTheSubstanceValues)
{
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const float power[1] = {6.0f};
    for (const uint32_t type : kWaterKinds) {
        SCOPED_TRACE(hexId(type));
        BaseObject* source = make(type);
        ASSERT_NE(source, nullptr);
        // The painted child is where the values live, both on the source and on the copy; each is
        // looked up by name in its own tree.
        BaseObject* paint = source->findObject(HashKey("paint"));
        write(paint, "substanceColor", 4, colour);
        write(paint, "substancePow", 1, power);
        BaseObject* copy = keep(m_track->duplicateObject(source));
        ASSERT_NE(copy, nullptr);
        float values[4] = {};
        ASSERT_TRUE(read(copy->findObject(HashKey("paint")), "substanceColor", 4, values));
        // Index 2 is the third component of the colour written above, 0.3.
        EXPECT_EQ(values[2], 0.3f);
        ASSERT_TRUE(read(copy->findObject(HashKey("paint")), "substancePow", 1, values));
        EXPECT_EQ(values[0], 6.0f);
    }
    // Other types keep their own values.
    BaseObject* plain = make(kPlain);
    write(plain->findObject(HashKey("paint")), "substancePow", 1, power);
    BaseObject* copy = keep(m_track->duplicateObject(plain));
    float value[1] = {};
    ASSERT_TRUE(read(copy->findObject(HashKey("paint")), "substancePow", 1, value));
    // The same write as for water, but on a plain type the copy shows the value it was built with.
    // The substance values are carried over for the four water types and not for this one.
    EXPECT_NE(value[0], 6.0f);
}

TEST_F(TrackObjects, ChangingTheTypeKeepsWhatTheUserSetAndTakesTheRestFromTheLibrary)
{
    BaseObject* object = make(kCrate, 1, true);
    ASSERT_NE(object, nullptr);
    TrackObjectData* data = TrackObjectData::of(object);
    // An extra flag set by hand, so the later comparison shows the flags were kept and not worked
    // out again from the new entry.
    data->flags = static_cast<uint16_t>(data->flags | TrackObjectData::FlagFollowLine);
    const uint16_t flags = data->flags;
    const float blue[4] = {0, 0, 1, 1};
    write(object->findObject(HashKey("paint")), "color", 4, blue);
    auto* lamp = static_cast<LightObject*>(object->findObject(HashKey("lamp")));
    ASSERT_NE(lamp, nullptr);
    lamp->setColor(0, kz::Color(0.1f, 0.2f, 0.3f, 1.0f));
    lamp->m_intensity = 7.0f;
    // Not among what a change keeps: it tells the rebuilt lamp from the old one.
    lamp->m_dynamicShadow = 0;
    auto* body = static_cast<BulletObject*>(object->findObject(HashKey("body")));
    ASSERT_NE(body, nullptr);
    body->setFriction(0.3f);
    body->makeDataUnique();
    body->getBulletData()->m_linearDamping = 0.2f;
    // The object is changed in place: the object and its game data stay, but the children under it
    // are replaced. The lamp and body pointers fetched above belong to the old content and must
    // not be used after this call, which is why both are looked up again by name.
    const TrackObjectData::Entry* entry = m_track->changeObjectType(object, kCrateTwo, 1, false);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->m_id, kCrateTwo);
    EXPECT_EQ(data, TrackObjectData::of(object)) << "the game data stays";
    EXPECT_EQ(data->entry, entry);
    EXPECT_EQ(data->flags, flags);
    EXPECT_EQ(object->getName().getHash(), HashKey("CrateTwo").getHash()) << "named as the new entry";
    ASSERT_NE(object->findObject(HashKey("lamp2")), nullptr) << "the content is the new type's";

    float shown[4] = {};
    ASSERT_TRUE(read(object->findObject(HashKey("paint")), "color", 4, shown));
    EXPECT_EQ(kz::Color(shown[0], shown[1], shown[2], shown[3]), kz::Color(0, 0, 1, 1)) << "same colour sets";
    auto* newLamp = static_cast<LightObject*>(object->findObject(HashKey("lamp")));
    ASSERT_NE(newLamp, nullptr);
    EXPECT_EQ(newLamp->m_dynamicShadow, 1) << "the lamp is the new type's, with the user's values put back";
    EXPECT_EQ(newLamp->getColor(0), kz::Color(0.1f, 0.2f, 0.3f, 1.0f));
    EXPECT_EQ(newLamp->m_intensity, 7.0f);
    // Values go back to lights by matching old and new content, not to every light. The second
    // lamp had no counterpart in the crate, so the user's colour must not turn up on it.
    EXPECT_NE(static_cast<LightObject*>(object->findObject(HashKey("lamp2")))->getColor(0),
              kz::Color(0.1f, 0.2f, 0.3f, 1.0f))
        << "a light the old content lacked keeps its library values";
    auto* newBody = static_cast<BulletObject*>(object->findObject(HashKey("body")));
    ASSERT_NE(newBody, nullptr);
    EXPECT_EQ(newBody->getFriction(), 0.3f);
    EXPECT_EQ(newBody->getBulletData()->m_linearDamping, 0.2f);

    // Nothing changes: the same entry back and the same content.
    BaseObject* kept = object->findObject(HashKey("lamp2"));
    EXPECT_EQ(m_track->changeObjectType(object, kCrateTwo, object->getVariation(), true), entry);
    EXPECT_EQ(object->findObject(HashKey("lamp2")), kept);
}

TEST_F(TrackObjects, ChangingOnlyTheVariationKeepsColoursAndTheUsersLightAndAddsTheNewLight)
{
    BaseObject* object = make(kLamps, 1, true);
    ASSERT_NE(object, nullptr);
    // The precondition of the test: the second lamp must be absent now, or finding it later would
    // prove nothing.
    ASSERT_EQ(object->findObject(HashKey("lamp2")), nullptr) << "variation 1 has one lamp";
    const TrackObjectData::Entry* entry = TrackObjectData::of(object)->entry;
    const float blue[4] = {0, 0, 1, 1};
    write(object->findObject(HashKey("paint")), "color", 4, blue);
    auto* lamp = static_cast<LightObject*>(object->findObject(HashKey("lamp")));
    ASSERT_NE(lamp, nullptr);
    lamp->setColor(0, kz::Color(0.1f, 0.2f, 0.3f, 1.0f));

    // Same id, other variation: the returned entry is the one the object had, yet the content is
    // rebuilt. Bit 0x2 now selects both lamps, so the first keeps the user's colour while the
    // second arrives with its own.
    EXPECT_EQ(m_track->changeObjectType(object, kLamps, 2, false), entry);
    EXPECT_EQ(object->getVariation(), 2u);
    float shown[4] = {};
    ASSERT_TRUE(read(object->findObject(HashKey("paint")), "color", 4, shown));
    EXPECT_EQ(kz::Color(shown[0], shown[1], shown[2], shown[3]), kz::Color(0, 0, 1, 1));
    auto* kept = static_cast<LightObject*>(object->findObject(HashKey("lamp")));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->getColor(0), kz::Color(0.1f, 0.2f, 0.3f, 1.0f));
    auto* added = static_cast<LightObject*>(object->findObject(HashKey("lamp2")));
    ASSERT_NE(added, nullptr) << "variation 2 brings the second lamp";
    EXPECT_EQ(added->getColor(0), kz::Color(0.9f, 0.8f, 0.7f, 1.0f)) << "with its library colour";
}

TEST_F(TrackObjects, ChangingTheTypeWithKeepMotionKeepsATumblingObjectTumbling)
{
    // The same change is made with and without keeping motion, on a fresh crate each time. The
    // body is a new one after the change, so without the argument it starts at rest.
    for (const bool keepMotion : {true, false}) {
        SCOPED_TRACE(keepMotion);
        BaseObject* object = make(kCrate);
        ASSERT_NE(object, nullptr);
        auto* body = static_cast<BulletObject*>(object->findObject(HashKey("body")));
        ASSERT_NE(body, nullptr);
        body->setLinearVelocity(kz::Vector3<float>(1, 2, 3));
        body->setAngularVelocity(kz::Vector3<float>(0, 4, 0));

        m_track->changeObjectType(object, kCrateTwo, 1, keepMotion);
        auto* newBody = static_cast<BulletObject*>(object->findObject(HashKey("body")));
        ASSERT_NE(newBody, nullptr);
        if (keepMotion) {
            EXPECT_EQ(newBody->getLinearVelocity(), kz::Vector3<float>(1, 2, 3));
            EXPECT_EQ(newBody->getAngularVelocity(), kz::Vector3<float>(0, 4, 0));
        } else {
            EXPECT_EQ(newBody->getLinearVelocity(), kz::Vector3<float>(0, 0, 0));
        }
    }
}

TEST_F(TrackObjects, ChangingToAnUnknownTypeLeavesNoContentAndGivesNull)
{
    BaseObject* object = make(kCrate);
    ASSERT_NE(object, nullptr);
    object->setName(HashKey("mine", true));
    zvtest::LogCapture quiet;
    // The old content is dropped although no new content can be made. The object and its game data
    // survive with a null entry, so code that follows the entry has to expect null after a failed
    // change.
    EXPECT_EQ(m_track->changeObjectType(object, 0xDEAD, 1, true), nullptr);
    quiet.finish();
    EXPECT_EQ(TrackObjectData::of(object)->entry, nullptr);
    EXPECT_EQ(object->getName().getHash(), HashKey("mine").getHash()) << "no entry, no new name";
    EXPECT_EQ(object->findObject(HashKey("lamp")), nullptr);
}

TEST_F(TrackObjects, GameGroupWordsGiveTheirBitsAndOthersNone)
{
    struct Case {
        const char* text;
        uint32_t flags;
    };
    const Case cases[] = {{"light", 0x1}, {"checkpoint", 0x400}, {"effect", 0x2000}, {"world_water_planes", 0x8000},
                          {"tool", 0x40000}, {"cannon", 0}, {"", 0}};
    // Words without a bit, and the empty word, give 0 and do not fail.
    for (const Case& c : cases)
        EXPECT_EQ(Track::gameGroupFlagOf(c.text), c.flags) << c.text;

    fileLibrary();
    // These flags are filled in by the filing walk from the gameGroupID attribute. The plain entry
    // has no such attribute and ends with 0.
    EXPECT_EQ(libraryEntry(kLooping)->gameGroupFlags, 0x2000u);
    EXPECT_EQ(libraryEntry(kTool)->gameGroupFlags, 0x40000u);
    EXPECT_EQ(libraryEntry(kPropFirst)->gameGroupFlags, 0x1000u);
    EXPECT_EQ(libraryEntry(kPlain)->gameGroupFlags, 0u);
}

TEST_F(TrackObjects, CategoriesFileEntriesInWalkOrderAndReportWhatCannotBeFiled)
{
    zvtest::LogCapture log;
    m_track->loadObjectsFromObjectCollectionCategory(m_library->getRootCategory());
    const std::string text = log.finish();

    // "Engine" under "Root": flags and name, not filed; its subcategory's entries are.
    EXPECT_EQ(libraryEntry(kEngineTop)->displayName, kz::String("ENGINE_TOP"));
    // Follows the walk through Engine and then Props. The entry directly in Engine is left out
    // although it carries category 7 and subcategory 3, the one in Sub comes first, then the one
    // in Props, and last the one in its child More.
    const Track::LibraryEntryArray* filed = m_track->getObjectsInCategory(7003);
    ASSERT_NE(filed, nullptr);
    ASSERT_EQ(filed->getCount(), 3);
    EXPECT_EQ((*filed)[0], libraryEntry(kEngineSub));
    EXPECT_EQ((*filed)[1], libraryEntry(kPropFirst));
    EXPECT_EQ((*filed)[2], libraryEntry(kPropSecond)) << "entries before child categories";
    EXPECT_EQ(m_track->getObjectSubcategory(libraryEntry(kPropFirst)),
              m_track->getObjectCategories().findValue(7000)->m_subcategories.findValue(7003));
    EXPECT_EQ(m_track->getObjectSubcategory(libraryEntry(kEngineTop)), nullptr);

    // Each faulty entry in the library has its own expected line, and counting exactly one also
    // catches a walk that visits an entry twice.
    EXPECT_EQ(zvtest::countInLog(text, "No game properties set for object Bare (ID: 290).\n"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "(ID: 291)"), 0) << "no category: skipped without a line";
    EXPECT_EQ(zvtest::countInLog(text, "Category 9 not found! (object UnknownCategory, (ID: 292))\n"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "No subcategory set for object NoSubcategory (ID: 293).\n"), 1) << text;
    // The two counts belong together: the text occurs once, and never directly followed by a line
    // feed, so whatever is logged next continues on the same line.
    EXPECT_EQ(zvtest::countInLog(text, "Subcategory 5 not found!"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Subcategory 5 not found!\n"), 0) << "the line has no line feed";
    // This entry has no category attribute either, so the rotation is reported whether or not the
    // entry can be filed.
    EXPECT_EQ(zvtest::countInLog(text, "FAIL!!! Object rotation not zero! 295, scenes/turned.scn\n"), 1) << text;
    // Times 1000 this category would be 3,000,000,000, more than a signed 32-bit integer can hold,
    // whose limit is 2,147,483,647. It must be reported as missing and not wrap round to some
    // other key.
    EXPECT_EQ(zvtest::countInLog(text, "Category 3000000 not found! (object HugeCategory, (ID: 296))\n"), 1) << text;

    // A second capture, because the first has already been finished. The category asked for has no
    // entries, which gives null and one log line instead of an empty list.
    zvtest::LogCapture empty;
    EXPECT_EQ(m_track->getObjectsInCategory(7004), nullptr);
    EXPECT_EQ(zvtest::countInLog(empty.finish(), "No objects in category 7004!\n"), 1);
}

TEST_F(TrackObjects, LogicObjectsStandAtTheirOwnPlaceOthersWhereTheirBodiesAre)
{
    BaseObject* crate = make(kCrate);
    ASSERT_NE(crate, nullptr);
    // With the body one unit above the object's origin, the result is (10, 1, 0) when the body is
    // followed and (10, 0, 0) when the object's own place is used.
    crate->setPosition(kz::Vector3<float>(10, 0, 0));
    crate->updateTransformMatrix();
    EXPECT_EQ(getObjectWorldPosition(crate, false), kz::Vector3<float>(10, 1, 0)) << "the body sits 1 above";
    libraryEntry(kCrate)->gameGroupFlags = 0x4; // an event
    EXPECT_EQ(getObjectWorldPosition(crate, false), kz::Vector3<float>(10, 0, 0));
}

// Looks at the painted child and not at the object passed in, since that is where hiding shows. An
// object without such a child counts as not hidden.
bool hidden(BaseObject* object)
{
    BaseObject* paint = object->findObject(HashKey("paint"));
    return paint != nullptr && (paint->getFlags() & kz::OBJECT_FLAG_HIDE) != 0;
}

TEST_F(TrackObjects, VisibilityFollowsTheModeMask)
{
    // Needed before the objects are made: whether the silent entry counts as an effect is known
    // only after filing, and its case with mask 1 depends on that.
    fileLibrary();
    struct Case {
        uint32_t id;
        int32_t mask;
        bool hidden;
    };
    // The property works as a mask: 2 and 2 share a bit, so the object shows, while 2 and 1 share
    // none, so it is hidden.
    const Case cases[] = {
        {kPlain, 1, false},
        {kPlain, 0, false},  // no property: always visible
        {kSilent, 1, false}, // an effect's property 0 still shows in mask 1
        {kSilent, 2, true},
        {kModeTwo, 2, false},
        {kModeTwo, 1, true},
        {librarytypes::kEditorOnly, 2, false},
        {librarytypes::kEditorOnly, 1, true}, // visible, but shown only in editor views
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hexId(c.id) + " mask " + std::to_string(c.mask));
        BaseObject* object = make(c.id);
        ASSERT_NE(object, nullptr);
        m_track->applyObjectVisibility(object, c.mask);
        EXPECT_EQ(hidden(object), c.hidden);
    }

    // A glue box hands the mask to its members.
    BaseObject* glue = make(librarytypes::kGlueObject);
    BaseObject* member = make(kModeTwo);
    glue->addChild(member);
    // The mask is applied to the glue object only; the member's change shows that it was passed
    // down.
    m_track->applyObjectVisibility(glue, 1);
    EXPECT_TRUE(hidden(member));
    m_track->applyObjectVisibility(glue, 2);
    EXPECT_FALSE(hidden(member));
    // Both objects are on the made list and TearDown walks each tree for game data, so the member
    // is taken out again to leave two separate trees.
    glue->removeChild(member);
}

TEST_F(TrackObjects, MemoryCostOfTreesAndTypes)
{
    BaseObject* crate = make(kCrate);
    ASSERT_NE(crate, nullptr);
    int32_t parts = 0;
    kz::ObjectList all;
    crate->collectObjects(all);
    for (int32_t i = 0; i < all.getCount(); ++i) {
        // A lower bound for every object: a fixed 64 plus the size of the base class. The tree's
        // cost must then equal the sum over its objects, with nothing counted twice or left out.
        EXPECT_GE(objectMemoryCost(all[i]), 64 + static_cast<int32_t>(sizeof(BaseObject)));
        parts += objectMemoryCost(all[i]);
    }
    EXPECT_EQ(m_track->getObjectTreeMemoryCost(crate), parts);

    // A top-level object pays for the track's records, and for its game data.
    BaseObject* top = keep(new DummyObject());
    BaseObject* child = adopt(top, new DummyObject());
    const int32_t underParent = objectMemoryCost(child);
    const int32_t withoutData = objectMemoryCost(top);
    TrackObjectData topData;
    // The data lives on the stack and is attached only for this measurement. It must be detached
    // again before the test ends, because TearDown frees the game data of every object on its
    // list.
    top->setGameData(&topData);
    EXPECT_EQ(objectMemoryCost(top) - withoutData, 36);
    top->setGameData(nullptr);
    // Leaving the parent drops the parent's reference, so the child needs one more to be measured
    // alone. As a top-level object it then costs 52 more than it did under its parent.
    child->addRef();
    top->removeChild(child);
    EXPECT_EQ(objectMemoryCost(child) - underParent, 52);
    child->release();

    // A decal polygon object adds its record's estimate.
    auto* record = new kz::graphics::engine::DecalPolygonData();
    // One polygon of three points, so the record's estimate is not that of an empty record.
    record->addPolygon().m_points.resize(3);
    BaseObject* decal = keep(new kz::graphics::engine::DecalPolygonObject(record));
    BaseObject* bare = keep(new kz::graphics::engine::DecalPolygonObject());
    bare->setName(kz::HashKey(7u));
    EXPECT_EQ(objectMemoryCost(decal) - objectMemoryCost(bare), record->memorySize());

    // Adds three times the tree's cost to the track's complexity, and the second call takes the
    // same amount off. Coming back to exactly 0 also shows that making an object does not count by
    // itself.
    m_track->accountObjectMemory(crate, true, 3);
    EXPECT_EQ(m_track->getComplexity(), 3 * m_track->getObjectTreeMemoryCost(crate));
    m_track->accountObjectMemory(crate, false, 3);
    EXPECT_EQ(m_track->getComplexity(), 0);

    // The crate's content has a body and a lamp beyond the plain scene, so its type must cost
    // more. A missing entry costs 0.
    EXPECT_GT(Track::getObjectTypeMemoryCost(libraryEntry(kCrate), 1),
              Track::getObjectTypeMemoryCost(libraryEntry(kPlain), 1));
    EXPECT_EQ(Track::getObjectTypeMemoryCost(nullptr, 1), 0);
}

// ---- Registration ----

template <typename Map>
bool holds(const Map& table, BaseObject* object)
{
    // A template because the track's tables are passed in whatever type they have; the only need
    // is a contains() that takes an object pointer.
    return table.contains(object);
}

class TrackRegistration : public testing::Test {
protected:
    // Runs before the members are destroyed, so the object trees are released while the track and
    // the physics services still exist. Only roots are listed; children go with the parent that
    // holds them.
    ~TrackRegistration() override
    {
        for (BaseObject* root : m_roots)
            root->release();
    }
    // The kind pair given here is what registration sorts by, so a bare object can stand for a
    // terrain or a sound without real content.
    BaseObject* root(uint8_t type = kz::OBJECT_TYPE_GRAPHICS, uint8_t subType = kz::OBJECT_TYPE_DUMMY)
    {
        auto* object = new BaseObject(type, subType);
        m_roots.push_back(object);
        return object;
    }

    kz::ServiceRegistry m_services;
    physicstest::PhysicsServices m_physics;
    Track m_track;
    std::vector<BaseObject*> m_roots;
};

TEST_F(TrackRegistration, ACrateFilesItsBodyButNotItselfAsRoot)
{
    for (const bool dynamic : {true, false}) {
        SCOPED_TRACE(dynamic);
        BaseObject* crate = root();
        auto* body = static_cast<BulletObject*>(adopt(crate, box(dynamic)));
        // Set before registering, because registration records this place as the body's start
        // position, which is checked below.
        body->setPosition(kz::Vector3<float>(2, 3, 4));
        // The result says whether a dynamic body was found, not whether registration worked: a
        // static body is filed under physics too, yet the call gives false.
        EXPECT_EQ(m_track.registerObject(crate, false, true), dynamic);
        EXPECT_TRUE(holds(m_track.getPhysicsObjects(), body));
        EXPECT_EQ(holds(m_track.getDynamicObjects(), body), dynamic);
        EXPECT_FALSE(holds(m_track.getRootObjects(), crate)) << "it holds a rigid body";
        EXPECT_EQ(body->getCollisionCallback(), &m_track);
        EXPECT_EQ(body->getStartPosition(), kz::Vector3<float>(2, 3, 4));
    }
    BaseObject* plain = root();
    adopt(plain, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY));
    EXPECT_FALSE(m_track.registerObject(plain, false, false));
    EXPECT_TRUE(holds(m_track.getRootObjects(), plain));
    EXPECT_FALSE(holds(m_track.getRootObjects(), plain->getChild(0))) << "children are not roots";

    // Skipping physics leaves the bodies out.
    BaseObject* skipped = root();
    // The body is dynamic, so the false result below comes from skipping physics and not from the
    // kind of body.
    BaseObject* skippedBody = adopt(skipped, box(true));
    EXPECT_FALSE(m_track.registerObject(skipped, true, false));
    EXPECT_FALSE(holds(m_track.getPhysicsObjects(), skippedBody));
}

TEST_F(TrackRegistration, TwiceLeavesOneEntryAndTheFirstTerrainStays)
{
    BaseObject* world = root();
    BaseObject* terrain = adopt(world, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_TERRAIN));
    BaseObject* sound = adopt(world, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SOUND));
    BaseObject* body = adopt(world, box(true));
    for (int round = 0; round < 2; ++round)
        m_track.registerObject(world, false, true);
    EXPECT_EQ(m_track.getWorldObjects().getCount(), 1);
    EXPECT_EQ(m_track.getSoundObjects().getCount(), 1);
    EXPECT_EQ(m_track.getPhysicsObjects().getCount(), 1);
    EXPECT_EQ(m_track.getDynamicObjects().getCount(), 1);
    EXPECT_TRUE(holds(m_track.getPhysicsObjects(), body));
    (void)sound;

    // A second terrain is added to the table of world objects, which grows to 2, but the track's
    // current terrain remains the one registered first.
    BaseObject* later = root(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_TERRAIN);
    m_track.registerObject(later, false, false);
    EXPECT_EQ(m_track.getTerrain(), terrain);
    EXPECT_EQ(m_track.getWorldObjects().getCount(), 2);
}

TEST_F(TrackRegistration, AfterUnregisteringNoTableHoldsTheTree)
{
    BaseObject* top = root();
    BaseObject* middle = adopt(top, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY));
    // One object for each of six tables, followed by the two dummies above them. All eight are
    // checked against every table after unregistering.
    std::vector<BaseObject*> tree = {
        adopt(middle, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SOUND)),
        adopt(middle, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_PARTICLE_EFFECTOR)),
        adopt(middle, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SCRIPT)),
        adopt(middle, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_TERRAIN)),
        adopt(middle, new BaseObject(kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_FORCE)),
        adopt(middle, box(true)),
        middle,
        top,
    };
    BaseObject* other = root();
    m_track.registerObject(top, false, true);
    m_track.registerObject(other, false, true);
    // The dynamic table is left out of the sum because the body is in it as well as in the physics
    // table and would count twice. The root table is left out too, since the other object is filed
    // there.
    EXPECT_EQ(m_track.getSoundObjects().getCount() + m_track.getEffectorObjects().getCount() +
                  m_track.getScriptObjects().getCount() + m_track.getWorldObjects().getCount() +
                  m_track.getForceObjects().getCount() + m_track.getPhysicsObjects().getCount(),
              6);

    EXPECT_TRUE(m_track.unregisterObject(top)) << "a dynamic body was among them";
    // The tables are searched by pointer only, and the tree is still alive because the fixture
    // holds its root.
    for (BaseObject* object : tree) {
        EXPECT_FALSE(holds(m_track.getRootObjects(), object));
        EXPECT_FALSE(holds(m_track.getSoundObjects(), object));
        EXPECT_FALSE(holds(m_track.getEffectorObjects(), object));
        EXPECT_FALSE(holds(m_track.getScriptObjects(), object));
        EXPECT_FALSE(holds(m_track.getWorldObjects(), object));
        EXPECT_FALSE(holds(m_track.getForceObjects(), object));
        EXPECT_FALSE(holds(m_track.getPhysicsObjects(), object));
        EXPECT_FALSE(holds(m_track.getDynamicObjects(), object));
    }
    EXPECT_TRUE(holds(m_track.getRootObjects(), other)) << "others stay";
}

TEST_F(TrackRegistration, KindAndPhysicsUnregistrationKeepTheRest)
{
    BaseObject* top = root();
    BaseObject* sound = adopt(top, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_SOUND));
    BaseObject* terrain = adopt(top, new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_TERRAIN));
    BaseObject* body = adopt(top, box(true));
    m_track.registerObject(top, false, true);

    // Takes out only the physics side of the tree. The sound stays filed, and registering physics
    // again restores the body without touching the rest.
    m_track.unregisterPhysicsObject(top);
    EXPECT_FALSE(holds(m_track.getPhysicsObjects(), body));
    EXPECT_FALSE(holds(m_track.getDynamicObjects(), body));
    EXPECT_TRUE(holds(m_track.getSoundObjects(), sound));
    m_track.registerPhysicsObject(top);
    EXPECT_TRUE(holds(m_track.getDynamicObjects(), body));

    // Clears sounds and bodies but leaves the terrain. The second call below gives false because
    // nothing it reports on is left.
    EXPECT_TRUE(m_track.unregisterObjectKinds(top));
    EXPECT_FALSE(holds(m_track.getSoundObjects(), sound));
    EXPECT_FALSE(holds(m_track.getPhysicsObjects(), body));
    EXPECT_TRUE(holds(m_track.getWorldObjects(), terrain)) << "the terrain table is not a kind table";
    EXPECT_FALSE(m_track.unregisterObjectKinds(top));
}

TEST_F(TrackRegistration, PhysicsStateFollowsWhatEachBodyAllowsAndFilesTheScene)
{
    BaseObject* crate = root();
    auto* body = static_cast<BulletObject*>(adopt(crate, box(true)));
    auto* fixed = static_cast<BulletObject*>(adopt(crate, box(false)));
    // Both bodies start out static with a live physics body, so a body that is dynamic later was
    // switched by the track. Only the one built as dynamic may be.
    for (BulletObject* each : {body, fixed}) {
        each->setDynamic(false);
        ASSERT_TRUE(each->createBody());
    }
    kz::OctreeItem group;
    TrackObjectData data;
    data.sceneGroup = &group;
    // The scene group is reached through the game data of the body itself, not of the crate above
    // it. Without it the track would have no group to put among the active roots.
    body->setGameData(&data);

    m_track.updateObjectPhysicsState(crate, true, false, false);
    EXPECT_NE(body->getPhysicsFlags() & BulletObject::Dynamic, 0);
    EXPECT_EQ(fixed->getPhysicsFlags() & BulletObject::Dynamic, 0) << "authored static";
    EXPECT_TRUE(holds(m_track.getDynamicObjects(), body));
    EXPECT_FALSE(holds(m_track.getDynamicObjects(), fixed));
    EXPECT_TRUE(m_track.getActiveRoots().contains(&group));

    // The way back has to undo all three effects: the flag on the body, its place in the dynamic
    // table and the group among the active roots.
    m_track.updateObjectPhysicsState(crate, false, false, false);
    EXPECT_EQ(body->getPhysicsFlags() & BulletObject::Dynamic, 0);
    EXPECT_FALSE(holds(m_track.getDynamicObjects(), body));
    EXPECT_FALSE(m_track.getActiveRoots().contains(&group));

    // Supercross keeps everything static outside the editor.
    m_track.setGameMode(2);
    // Asks for dynamic bodies exactly as the first call did, so the different outcome is due to
    // the game mode alone.
    m_track.updateObjectPhysicsState(crate, true, false, false);
    EXPECT_EQ(body->getPhysicsFlags() & BulletObject::Dynamic, 0);
    EXPECT_TRUE(m_track.getDynamicObjects().isEmpty());
    // The data and the group are local to the test while the body lives until the fixture's
    // destructor, so the pointer is cleared before they go out of scope.
    body->setGameData(nullptr);
}

TEST_F(TrackRegistration, TransformsAreSetAndTheSceneGroupFollows)
{
    BaseObject* object = root();
    kz::OctreeItem group;
    // An extra reference for the time the object is attached to the group, given back at the end.
    // The fixture's own reference is not touched.
    object->addRef();
    group.attachObject(object);
    TrackObjectData data;
    data.sceneGroup = &group;
    object->setGameData(&data);

    // One call sets position, rotation and scale, updates the object's transformed position and
    // moves the scene group, so the checks need no separate matrix update.
    m_track.applyObjectTransform(object, kz::Vector3<float>(4, 5, 6), kz::Quaternion<float>(0, 0, 0, 1),
                                 kz::Vector3<float>(2, 2, 2));
    EXPECT_EQ(object->getTransformedPosition(), kz::Vector3<float>(4, 5, 6));
    EXPECT_EQ(object->getScale(), kz::Vector3<float>(2, 2, 2));
    EXPECT_EQ(group.getPosition(), kz::Vector3<float>(4, 5, 6)) << "the group's centre moved along";

    // Here the position is set on the object directly, past the track. The refresh that follows is
    // what has to bring the group to the new place.
    object->setPosition(kz::Vector3<float>(-1, 0, 0));
    m_track.refreshObjectPhysics(object);
    EXPECT_EQ(group.getPosition(), kz::Vector3<float>(-1, 0, 0));
    // Undone in this order because both the data and the group are locals: the object must point
    // at neither when the fixture releases it.
    object->setGameData(nullptr);
    group.detachObject(object);
    object->release();
}

} // namespace track_objects_test
