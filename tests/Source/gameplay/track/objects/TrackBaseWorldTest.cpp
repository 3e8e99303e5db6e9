/*
 * Loads worlds from small files written to the fixture's folder and checks what the track holds
 * afterwards. A world is a descriptor with a size and a block size, plus block files named by
 * their two indices; the track works out the blocks per side and files their objects by id. The
 * helpers build these files byte by byte, which lets a test change the magic or cut a record
 * short. Derived tests cover atlas packing per package and world setup on a worker thread, and the
 * last ones read categories and object groups from XML.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "kz/base/kzRandom.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/event/kzEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureAtlas.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "tests/support/GraphicsDoubles.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/TextureServices.h"

#include <atomic>
#include <btBulletCollisionCommon.h>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_base_world_test {

using kz::BaseObject;
using kz::HashKey;

// A dummy object whose identifier is the id and whose name says where it came from.
BaseObject* worldObject(uint32_t id, const std::string& name)
{
    // The caller owns the object; blockBytes takes over that reference when it writes the object
    // out.
    BaseObject* object = new kz::graphics::engine::DummyObject();
    object->setIdentifier(HashKey(id));
    object->setName(HashKey(name.c_str()));
    return object;
}

// A block file: the magic, then each object behind a continuation byte, then 0.
std::string blockBytes(const std::vector<BaseObject*>& objects, const char* magic = "GFX2")
{
    // Exactly four bytes are copied, without the terminating zero of the literal.
    std::string bytes(magic, 4);
    for (BaseObject* object : objects) {
        bytes += '\1';
        bytes += zvtest::sceneBytes(object);
        // The objects are used up here, so callers can pass new ones inline and must not touch
        // them afterwards.
        object->release();
    }
    // A std::string counts its length, so this zero byte really becomes part of the file.
    bytes += '\0';
    return bytes;
}

uint32_t hashOf(const std::string& name)
{
    // Built the same way as the name in worldObject, so the two hashes can be compared directly.
    return HashKey(name.c_str()).getHash();
}

std::string blockName(const char* path, int a, int b)
{
    // The path "world/main" with 1 and 0 gives "world/main1x0.gfx". With an empty path the result,
    // "1x0.gfx", serves as an object name.
    return std::string(path) + std::to_string(a) + "x" + std::to_string(b) + ".gfx";
}

class TrackBaseWorld : public zvtest::ObjectLibraryFixture {
protected:
    void SetUp() override
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        ObjectLibraryFixture::SetUp();
        m_track = std::make_unique<Track>();
    }
    void TearDown() override
    {
        // The track goes before the library fixture is taken down.
        m_track.reset();
        ObjectLibraryFixture::TearDown();
    }

    void writeDescriptor(const char* path, const std::string& attributes)
    {
        // The attributes are pasted in as they are, so a case can leave out the size or the block
        // size. Writing the same path again replaces the descriptor.
        m_folder.write(std::string(path) + ".world", "<root><world " + attributes + "/></root>");
    }
    // One object per block, named after the block, all with the same id.
    void writeGrid(const char* path, int side, uint32_t id)
    {
        for (int b = 0; b < side; ++b)
            for (int a = 0; a < side; ++a)
                m_folder.write(blockName(path, a, b), blockBytes({worldObject(id, blockName("", a, b))}));
    }
    // The name hash of the object filed under the id, 0 for none.
    uint32_t nameOf(uint32_t id) const
    {
        // An id that is not filed gives 0, so a failed lookup shows up as a mismatch in the
        // caller's comparison and not as a crash.
        BaseObject* object = m_track->getWorldObjectsById().findValue(id);
        return object != nullptr ? object->getName().getHash() : 0u;
    }

    std::unique_ptr<Track> m_track;
};

TEST_F(TrackBaseWorld, BlocksLoadRowByRowAndDuplicateIdsAreRedrawnFromTheirSeed)
{
    writeDescriptor("world/main", "size=\"2048\" blocksize=\"512\"");
    // Five blocks a side are written although 2048 / 512 asks for four, so a loader running one
    // too far would file more than 16 objects.
    writeGrid("world/main", 5, 77);
    m_track->loadBaseWorld("world/main", 0);

    EXPECT_EQ(m_track->getWorldObjectsById().getCount(), 16);
    // The first block keeps the id; each later one draws from a generator seeded with the id it
    // met, so following the draws gives the order of loading: a inner, b outer.
    std::vector<uint32_t> order;
    // A later block starts at 77 too and follows the same chain of draws until it meets a free id.
    // The first lies at 77, the second at the draw seeded with 77, the third at the draw seeded
    // with that id, and so on.
    uint32_t id = 77;
    for (int i = 0; i < 16; ++i) {
        order.push_back(nameOf(id));
        kz::Random random(id);
        // Steps along the chain until the id holds a different object. If the chain breaks off at
        // a free id, nameOf gives 0 there and the comparison at the end fails.
        while (m_track->getWorldObjectsById().contains(id) && nameOf(id) == order.back()) {
            random.seed(id);
            id = random.nextInt(4294967295u);
        }
    }
    std::vector<uint32_t> expected;
    for (int b = 0; b < 4; ++b)
        for (int a = 0; a < 4; ++a)
            expected.push_back(hashOf(blockName("", a, b)));
    // The expected order is 0x0, 1x0, 2x0, 3x0, 0x1 and so on, with the first index running
    // fastest.
    EXPECT_EQ(order, expected);
}

TEST_F(TrackBaseWorld, DescriptorsDecideHowManyBlocksLoad)
{
    // The side is the size over the block size, rounded up: 4.5 / 1 gives 5 and so 25 blocks, 4 /
    // 1 gives 16. A size of zero or less, or a missing attribute, loads nothing.
    struct Case {
        const char* attributes;
        int expected;
    };
    const Case cases[] = {
        {"size=\"4.5\" blocksize=\"1\"", 25}, // ceil: blocks 0..4
        {"size=\"4\" blocksize=\"1\"", 16},
        {"size=\"0\" blocksize=\"512\"", 0},
        {"size=\"-2048\" blocksize=\"512\"", 0},
        {"blocksize=\"512\"", 0},
        {"size=\"2048\"", 0},
    };
    // Six a side is more than the largest case needs, so loading too many would show. The ids
    // differ from block to block, so the object count equals the number of blocks loaded.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            m_folder.write(blockName("world/grid", i, j),
                           blockBytes({worldObject(static_cast<uint32_t>(1000 + i * 10 + j), "o")}));
    for (const Case& c : cases) {
        writeDescriptor("world/grid", c.attributes);
        // Each load replaces the objects of the one before; otherwise the counts would add up from
        // case to case.
        m_track->loadBaseWorld("world/grid", 0);
        EXPECT_EQ(m_track->getWorldObjectsById().getCount(), c.expected) << c.attributes;
    }
}

TEST_F(TrackBaseWorld, ForeignMagicMissingBlocksAndHostileSizes)
{
    writeDescriptor("world/main", "size=\"2\" blocksize=\"1\"");
    m_folder.write(blockName("world/main", 0, 0), blockBytes({worldObject(1, "good")}));
    // The file is well formed apart from its magic, so the magic alone decides that its object is
    // left out.
    m_folder.write(blockName("world/main", 1, 0), blockBytes({worldObject(2, "foreign")}, "GFX3"));
    // 0x1 is missing; 1x1 is cut short in its second record.
    std::string cut = blockBytes({worldObject(3, "whole"), worldObject(4, "cut")});
    // The six bytes removed are the closing 0 and the last five bytes of the second record. The
    // first record is still whole and has to load.
    m_folder.write(blockName("world/main", 1, 1), cut.substr(0, cut.size() - 6));
    m_track->loadBaseWorld("world/main", 0);
    EXPECT_EQ(nameOf(1), hashOf("good"));
    EXPECT_EQ(nameOf(2), 0u);
    EXPECT_EQ(nameOf(3), hashOf("whole"));
    // Ids 1 and 3 are left: neither the missing block nor the cut one stops the rest from loading.
    EXPECT_EQ(m_track->getWorldObjectsById().getCount(), 2);

    // A side of a billion blocks is cut to 256: the last block in range loads, the next does not.
    writeDescriptor("world/huge", "size=\"1e9\" blocksize=\"1\"");
    m_folder.write(blockName("world/huge", 255, 255), blockBytes({worldObject(5, "last")}));
    m_folder.write(blockName("world/huge", 256, 0), blockBytes({worldObject(6, "beyond")}));
    // The indices run from 0 to 255 on both axes. Of the 65536 blocks in range one exists, and the
    // others are passed over as missing files.
    m_track->loadBaseWorld("world/huge", 0);
    EXPECT_EQ(nameOf(5), hashOf("last"));
    EXPECT_EQ(nameOf(6), 0u);
}

TEST_F(TrackBaseWorld, ASecondWorldReplacesTheFirstAndBoundsStayOpenWithoutMarker)
{
    writeDescriptor("world/main", "size=\"1\" blocksize=\"1\"");
    m_folder.write(blockName("world/main", 0, 0), blockBytes({worldObject(1, "a"), worldObject(2, "b")}));
    // The package number is part of the folder name: loadDlcWorld(3) reads "world-dlc3/main".
    writeDescriptor("world-dlc3/main", "size=\"1\" blocksize=\"1\"");
    m_folder.write(blockName("world-dlc3/main", 0, 0), blockBytes({worldObject(3, "c")}));

    m_track->loadBaseWorld("world/main", 0);
    EXPECT_EQ(m_track->getWorldObjectsById().getCount(), 2);
    EXPECT_TRUE(m_track->loadDlcWorld(3));
    EXPECT_EQ(m_track->getWorldPackage(), 3);
    // One object and not three, as the two of the first world are gone.
    EXPECT_EQ(m_track->getWorldObjectsById().getCount(), 1);
    EXPECT_EQ(nameOf(3), hashOf("c"));
    for (int axis = 0; axis < 3; ++axis) {
        // A minimum above the maximum is the state before anything has set the bounds, and nothing
        // in this world does.
        EXPECT_EQ(m_track->getWorldBoundsMin()[axis], 10000.0f);
        EXPECT_EQ(m_track->getWorldBoundsMax()[axis], -10000.0f);
    }
}

// A library whose materials pack their one texture input into atlas 0, read as the game reads it
// (atlas textures held back until the library is whole), with the texture services they load
// through: the shared material 20 and material 21 of package 3 alone.
class TrackWorldAtlases : public TrackBaseWorld {
protected:
    void SetUp() override
    {
        TrackBaseWorld::SetUp();
        // Gives each shader one texture input fed from the channel "base". That name has to match
        // the source element written by material() below.
        m_backEnd.m_makeShader = [](const kz::String& name) {
            auto* shader = new kz::graphics::Shader(name);
            kz::graphics::TextureInput input;
            input.m_name = "a";
            input.m_type = 1;
            input.m_channels.push_back({kz::String("base"), kz::String("rgb")});
            input.m_atlasIndex = 0;
            input.m_atlasSize = 64;
            input.m_pixelFormat = 2;
            shader->getTextureInputs().push_back(input);
            return shader;
        };
        // The texture services come with a registry of their own: the library's services join it.
        m_textures = std::make_unique<zvtest::TextureServices>(true);
        kz::registerService(&m_objects, kz::ServiceObjectManager);
        kz::registerService(&m_shaded, kz::ServiceMaterialManager);
        kz::registerService(m_library.get(), kz::ServiceObjectCollection);
        m_manager = std::make_unique<kz::graphics::TextureManagerImpl>(0);
        kz::registerService(m_manager.get(), kz::ServiceTextureManager);
        // Held back because the texture files do not exist yet. Their names come from the library
        // entries, so the library has to be read first and the files written after it.
        m_library->setBuildAtlasTextures(false);
        readLibrary("<collection><categories><category name=\"Objects\"><objects>" + material("Shared", 20, 0) +
                    material("Own3", 21, 3) + "</objects></category></categories></collection>");
        for (uint32_t id : {20u, 21u}) {
            const kz::graphics::engine::ObjectCollection::ObjectInfo* entry = m_library->findEntry(id, false);
            // A failed assertion returns from SetUp, which keeps the lines below from following a
            // null entry.
            ASSERT_NE(entry, nullptr) << id;
            const auto& input = entry->getMaterial()->getShader()->getTextureInputs()[0];
            // The library is asked for the name, so the file lies exactly where it will look for
            // it later.
            const kz::String file = m_library->makeTextureFileName(*entry, input);
            // The texture is written to the texture services' own folder first, then its bytes are
            // copied into the library's folder under the name it expects.
            std::ifstream in(m_textures->writeTex("source.tex", 8, 8), std::ios::binary);
            m_folder.write(file.getData(), std::string(std::istreambuf_iterator<char>(in), {}));
        }
        m_library->setBuildAtlasTextures(true);
        // No block files are written for either world: loading one files no objects but still
        // switches the package and packs the atlases.
        writeDescriptor("world/main", "size=\"1\" blocksize=\"1\"");
        writeDescriptor("world-dlc3/main", "size=\"1\" blocksize=\"1\"");
    }
    void TearDown() override
    {
        // Track and library go while the texture manager is still registered, and the manager is
        // unregistered before it is destroyed. The base TearDown then finds the track pointer
        // empty.
        m_track.reset();
        m_library.reset();
        kz::unregisterService(kz::ServiceTextureManager);
        m_manager.reset();
        m_textures.reset();
        TrackBaseWorld::TearDown();
    }
    static std::string material(const char* name, uint32_t id, int package)
    {
        // A material with a package number is marked exclusive as well. Id 21 gets package 3 and
        // exclusive 1, the shared id 20 gets 0 for both.
        return std::string("<object name=\"") + name + "\" ID=\"" + std::to_string(id) + "\" type=\"1\" packageID=\"" +
               std::to_string(package) + "\" exclusive=\"" + (package != 0 ? "1" : "0") +
               "\"><definition><shader filename=\"atlased\"/><material tiledAtlas=\"0\"/><object><sources>"
               "<source name=\"base\" filename=\"p.png\"/></sources></object></definition></object>";
    }
    kz::graphics::Texture* textureOf(uint32_t id) const
    {
        // The entry is not checked, so the id must be one of the two read in SetUp. Null means
        // that the material has no texture in its first slot.
        return m_library->findEntry(id, false)->getMaterial()->getTexture(0);
    }

    // Declared ahead of m_shaded, which is handed its address, so the back end is built earlier
    // and destroyed later.
    zvtest::RecordingBackEnd m_backEnd;
    kz::graphics::MaterialManager m_shaded{0, &m_backEnd};
    std::unique_ptr<zvtest::TextureServices> m_textures;
    std::unique_ptr<kz::graphics::TextureManagerImpl> m_manager;
};

// Switching to a package's world packs that package's own materials into the library's atlases,
// so that its objects show their textures; the game's world packs the shared ones only.
TEST_F(TrackWorldAtlases, APackagesWorldPacksItsOwnMaterialsIntoTheAtlases)
{
    ASSERT_TRUE(m_library->getAtlases().getCount() > 0);
    // World 0 comes first, to show that merely having material 21 in the library does not get it
    // packed.
    m_track->loadDlcWorld(0);
    kz::graphics::TextureAtlas* atlas = m_library->getAtlases()[0];
    ASSERT_NE(atlas, nullptr);
    EXPECT_NE(textureOf(20), nullptr);
    EXPECT_EQ(textureOf(21), nullptr) << "another package's material stays out";
    EXPECT_EQ(atlas->getRegionTotal(), 1);

    EXPECT_TRUE(m_track->loadDlcWorld(3));
    EXPECT_EQ(m_track->getWorldPackage(), 3);
    ASSERT_NE(textureOf(21), nullptr);
    EXPECT_NE(textureOf(20), nullptr);
    // The shared material counts once although two worlds have been loaded, and the package's own
    // one makes the second region.
    EXPECT_EQ(atlas->getRegionTotal(), 2);
}

TEST_F(TrackBaseWorld, InitWorldOnAWorkerWhileTheMainThreadUpdatesEvents)
{
    writeDescriptor("world/main", "size=\"1\" blocksize=\"1\"");
    m_folder.write(blockName("world/main", 0, 0), blockBytes({worldObject(9, "base")}));
    kz::event::EventManager events;
    kz::registerService(&events, kz::ServiceEventManager);
    // Atomic because the worker writes it while the main thread reads it in the loop.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        m_track->initWorld(nullptr);
        done = true;
    });
    // Events are served for as long as the worker runs. Joining straight away would block this
    // thread, and a setup step waiting for an event to be handled would then wait for good.
    while (!done.load())
        events.update();
    worker.join();
    // Handles what was posted between the last pass of the loop and the end of the worker.
    events.update();

    EXPECT_EQ(m_track->getState(), Track::StateInited);
    EXPECT_EQ(nameOf(9), hashOf("base"));
    ASSERT_NE(m_track->getSceneObjectTable(), nullptr);
    ASSERT_NE(m_track->getProbeObject(), nullptr);
    EXPECT_EQ(m_track->getProbeObject()->getUserPointer(), nullptr);
    EXPECT_FLOAT_EQ(m_track->getProbeObject()->getCollisionShape()->getMargin(), 0.05f);
    EXPECT_TRUE(events.getListeners(4).contains(m_track.get()));
    // The track is destroyed here and not in TearDown because the event manager is a local that
    // ends with this test body.
    m_track.reset();
    events.update();
    // After the track has gone and one more update has run, its place in the listener list must
    // not remain as a null entry.
    EXPECT_FALSE(events.getListeners(4).contains(nullptr));
    kz::unregisterService(kz::ServiceEventManager);
}

// ---- Categories and object groups ----

const char* const kBaseCategories = R"(<categories>
  <c name="Ramps" id="7" icon="ramp" hidden="1" proEditor="true" allowInSupercross="yes">
    <list>
      <s name="Small" id="3"/>
      <s name="" id="4"/>
      <s name="Twice" id="5" icon="first"/>
      <s name="Twice" id="5" icon="second"/>
    </list>
    <list><s name="Ignored" id="9"/></list>
  </c>
  <c id="1"/>
  <c name="0" id="2"/>
  <c name="false" id="3"/>
  <c name="False" id="4"/>
  <c name="Any" id="5" package="-1"/>
  <c name="Second" id="6" package="2"/>
  <c name="Fifth" id="8" package="5"/>
</categories>)";

// Repeats id 7 with another name and icon, so reading it on top of the base file changes that
// category; its list adds one subcategory.
const char* const kPackCategories = R"(<categories>
  <c name="Ramps again" id="7" icon="pack"><list><s name="More" id="6"/></list></c>
</categories>)";

// One element for each rule: a group in a subcategory, one directly in the category, one bound to
// package 2, and one under a different tag that is not read as a group.
const char* const kGroups = R"(<groups>
  <objectgroup id="1" name="pair" category="7" subcategory="3"/>
  <objectgroup id="2" name="main" category="7"/>
  <objectgroup id="3" name="trio" category="7" subcategory="3" package="2"/>
  <other id="4" category="7" subcategory="3"/>
</groups>)";

TEST_F(TrackBaseWorld, CategoriesFollowEveryReadingRule)
{
    m_folder.write("objectcategory.xml", kBaseCategories);
    m_folder.write("objectcategory3.xml", kPackCategories);
    // World 2: package 0's file is read by the world load; the pack's file then on top.
    m_track->loadBaseWorld("world/none", 2);
    // This file repeats category 7, so the load has to merge with what is already there.
    m_track->loadObjectCategories(3);

    std::vector<uint32_t> keys;
    for (TrackObjectCategory* category : m_track->getObjectCategories())
        keys.push_back(static_cast<uint32_t>(category->key));
    // A category's key is its id times 1000. Ids 1 to 4 drop out for a missing name or one that
    // reads as "0" or false, and id 8 because its package 5 is not the world's. Package -1 fits
    // any world, and 7000 keeps its first place although it was read again.
    EXPECT_EQ(keys, (std::vector<uint32_t>{7000, 5000, 6000}));

    TrackObjectCategory* ramps = m_track->getObjectCategories().findValue(7000);
    ASSERT_NE(ramps, nullptr);
    EXPECT_STREQ(ramps->name.getData(), "Ramps again");
    EXPECT_STREQ(ramps->icon.getData(), "pack");
    EXPECT_EQ(ramps->package, 3);
    // The base file set these flags and the pack's file does not mention them, so the second
    // reading has put them back to false.
    EXPECT_FALSE(ramps->hidden);
    EXPECT_FALSE(ramps->allowInSupercross);
    // A subcategory's key is the category's key plus its own id. The base file's 7003 and 7005
    // survive the pack's reading, which adds 7006. Id 9 is absent because it stands in a second
    // list, and the repeated id 5 appears once.
    std::vector<int32_t> subKeys;
    for (TrackObjectCategory* subcategory : ramps->m_subcategories) {
        subKeys.push_back(subcategory->key);
        EXPECT_EQ(subcategory->parent, ramps);
    }
    // The data loader stores no empty attribute (and the binary form reads an empty text back as
    // the number 0), so an element with an empty name has none and is skipped.
    EXPECT_EQ(subKeys, (std::vector<int32_t>{7003, 7005, 7006}));
    TrackObjectCategory* twice = ramps->m_subcategories.findValue(7005);
    ASSERT_NE(twice, nullptr);
    // Of two elements with the same id, the later one sets the values.
    EXPECT_STREQ(twice->icon.getData(), "second");
    TrackObjectCategory* small = ramps->m_subcategories.findValue(7003);
    // A missing icon attribute reads as the text "0", not as an empty string.
    EXPECT_STREQ(small->icon.getData(), "0");
    // The subcategory keeps the package of the file it came from, although its parent now says 3.
    EXPECT_EQ(small->package, 0);

    // Read with world 0 instead: the category for world 2 is left out.
    m_track->loadBaseWorld("world/none", 0);
    EXPECT_EQ(m_track->getObjectCategories().findValue(6000), nullptr);
    TrackObjectCategory* first = m_track->getObjectCategories().findValue(7000);
    ASSERT_NE(first, nullptr);
    // The pack's changes are gone after the new world load. The three flags also show that "1",
    // "true" and "yes" each count as true.
    EXPECT_TRUE(first->hidden);
    EXPECT_TRUE(first->proEditor);
    EXPECT_TRUE(first->allowInSupercross);
}

TEST_F(TrackBaseWorld, ObjectGroupsAreFiledByKeyAndFilteredByTheirFilesPackage)
{
    m_folder.write("pack0/objectgroups.xml", kGroups);
    m_folder.write("pack5/objectgroups.xml", kGroups);
    m_folder.write("pack2/objectgroups.xml", kGroups);
    // The world load reads the groups of package 0 itself; the two calls after it add those of
    // packages 5 and 2.
    m_track->loadBaseWorld("world/none", 0);
    m_track->loadObjectGroups(5);
    m_track->loadObjectGroups(2);

    Track::ObjectGroupArray out;
    // The key is category 7 times 1000 plus subcategory 3.
    m_track->getObjectGroupsInCategory(7003, out);
    std::vector<std::string> names;
    std::vector<int32_t> packages;
    for (const ObjectGroupEntry& entry : out) {
        names.push_back(entry.name.getData());
        packages.push_back(entry.package);
    }
    // Package 0, 5 and 2 each add "pair"; only package 2's file takes "trio".
    EXPECT_EQ(names, (std::vector<std::string>{"pair", "pair", "pair", "trio"}));
    // The number comes from the group's own package attribute, 0 where there is none, and not from
    // the file's package: the pairs read from packs 5 and 2 also say 0.
    EXPECT_EQ(packages, (std::vector<int32_t>{0, 0, 0, 2}));
    // The array has room for exactly the four matches.
    EXPECT_EQ(out.getCapacity(), 4);

    Track::ObjectGroupArray main;
    m_track->getObjectGroupsInCategory(7000, main);
    // A group without a subcategory is filed under the bare category key, once for each of the
    // three files.
    ASSERT_EQ(main.getCount(), 3);
    EXPECT_EQ(main[0].id, 2);

    Track::ObjectGroupArray untouched(8);
    untouched.pushBack(ObjectGroupEntry{42, kz::String("kept"), 1});
    // No group has this key, so the array passed in must come back with its content in place and
    // not emptied.
    m_track->getObjectGroupsInCategory(9999, untouched);
    ASSERT_EQ(untouched.getCount(), 1);
    EXPECT_EQ(untouched[0].id, 42);
}

} // namespace track_base_world_test
