/*
 * Exercises the editor's property rows for glue objects, area clears, buildings and variation
 * events on a headless track. The tests put objects into an ObjectGroup, change them through the
 * setters found in ObjectPropertyRegistry, then compare the widgets built for that group with the
 * state held by the track's managers and events. The fixture prepares a small object library
 * first, because the towers and the library area clear are created from its entries. Several tests
 * also write the state out and read it back, to show that a changed value is kept. Rebuild,
 * recolour and snapshot counters check how often an edit does its work, as well as its result.
 */
#include "Source/gameplay/Editor/Properties/tPropertyProtocol.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/Events/tEventVariation.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tBuildingSeed.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "tests/Source/gameplay/Editor/BuildingTrackSeeds.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace world_object_properties_test {

using kz::BaseObject;
using Objects = std::vector<BaseObject*>;
using Vec3 = kz::Vector3<float>;

// The group text lands in the entry's gameGroupID attribute, which is what tells whole blocks,
// broken pieces and the seed helper apart here. The scene file is the same for every block, so
// tests tell pieces apart by type id and not by their shape.
std::string blockEntry(const char* name, uint32_t id, const char* group)
{
    return zvtest::libraryEntry(name, id, "scenes/plain.scn", std::string("<object gameGroupID=\"") + group + "\"/>");
}

// The tower's blocks, broken pieces and seed object, so that the track's buildings make real
// blocks.
std::string worldLibrary()
{
    // The ids must be the ones the building tests use, since the tower refers to its blocks by
    // them. The clearing has keys for groups 0 and 1 alone, so an area clear made from this entry
    // starts with filter bits 0x3, unlike the ones from areaClear(), which also have a group 2.
    const std::string objects = blockEntry("Block A", buildingtest::kWholeA, "seed") +
                                blockEntry("Block B", buildingtest::kWholeB, "seed") +
                                blockEntry("Broken A", buildingtest::kBrokenA, "seedbroken") +
                                blockEntry("Broken B", buildingtest::kBrokenB, "seedbroken") +
                                blockEntry("Tower seed", buildingtest::kSeedObject, "helper") +
                                zvtest::libraryEntry("Clearing", librarytypes::kAreaClear, "scenes/plain.scn",
                                                     "<object group0=\"0x10,0x11\" group1=\"0x20,0x30\"/>");
    return "<collection><categories><category name=\"Root\"><category name=\"Blocks\"><objects>" + objects +
           "</objects></category></category></categories></collection>";
}

// A headless track with glue objects, area clears whose definition lists filter groups 0 to 2
// (groups 1 and 2 share the type 0x30; group 3 has no key) and two towers of the building tests.
class WorldObjectProperties : public zvtest::PropertyKindsTrack {
protected:
    // The order matters: kinds are registered before any object is made, the library is opened
    // before the track loads its categories, and the property rows come last, when everything they
    // act on exists.
    void SetUp() override
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        // The services look for files under the scratch folder, so the scene written below is
        // found by its relative path.
        m_libraryServices.start(m_folder.root());
        // The scene needs just one object. It is released as soon as its bytes are written,
        // because the library works from the file and not from this instance.
        BaseObject* plain = zvtest::nameObject(new kz::graphics::engine::DummyObject(), "Plain");
        m_folder.write("scenes/plain.scn", zvtest::sceneBytes(plain));
        plain->release();
        // Every entry names scenes/plain.scn, so the file has to be on disk by now.
        m_libraryServices.openLibrary(worldLibrary());
        PropertyKindsTrack::SetUp();
        m_track->loadObjectsFromObjectCollectionCategory(
            kz::getService<kz::graphics::engine::ObjectCollection>()->getRootCategory());
        // The registry is shared by the whole process. Clearing it first keeps rows left by
        // another test from mixing with the ones registered here.
        ObjectPropertyRegistry::clear();
        ObjectPropertyRegistry::registerAll();
    }
    // Undoes SetUp from the outside in: property rows, the base fixture, the track, and the
    // library services at the end.
    void TearDown() override
    {
        ObjectPropertyRegistry::clear();
        PropertyKindsTrack::TearDown();
        // The track goes while the library services still run, as its objects were made from
        // library entries.
        m_track.reset();
        m_libraryServices.stop();
    }

    // ---- Glue ----
    GlueGroupManager& glue() { return *m_track->getGlueGroupManager(); }
    // A glue object holding the objects.
    BaseObject* glued(std::initializer_list<BaseObject*> members)
    {
        // Starts from an empty glue object and adds the members in the order given. That order is
        // the one childrenOf() and the target picker report, so tests can compare whole lists.
        BaseObject* body = glueBox();
        for (BaseObject* member : members)
            EXPECT_TRUE(glue().findGroup(body)->addMember(member));
        return body;
    }
    // Reads the members from the glue manager and not from the widget, which gives the tests a
    // second source to check the setter against. A body without a glue group gives an empty list.
    Objects childrenOf(BaseObject* body)
    {
        Objects out;
        const GlueGroup* group = glue().findGroup(body);
        for (int32_t i = 0; group != nullptr && i < group->getMemberCount(); ++i)
            out.push_back(group->getMember(i));
        return out;
    }
    // Goes through the registered setter, as an edit in the property sheet would, and acts on
    // m_group, so select() must have run before. A failed assertion ends this helper but not the
    // calling test.
    void setTargets(const Objects& targets)
    {
        ObjectGroup::TargetList list;
        for (BaseObject* target : targets)
            list.pushBack(target);
        const auto setter = ObjectPropertyRegistry::findObjectListSetter(OBJECT_PROPERTY_ID_GLUE_TARGETS);
        ASSERT_NE(setter, nullptr);
        setter(m_group, OBJECT_PROPERTY_ID_GLUE_TARGETS, list);
    }
    // When no picker can be built the result is empty and status is left untouched. Callers preset
    // it to -1 so that a missing widget does not pass for a real status.
    Objects shownTargets(int32_t* status = nullptr)
    {
        auto picker = buildWidget<ObjectPropertyObjectPicker>(m_group, OBJECT_PROPERTY_ID_GLUE_TARGETS);
        if (picker == nullptr)
            return {};
        if (status != nullptr)
            *status = picker->status;
        return picker->objects;
    }

    // ---- Area clears ----
    BaseObject* areaClear()
    {
        // Groups 1 and 2 overlap on type 0x30 on purpose: switching one of them off has to show in
        // the other. Group 3 is left without a key to test a filter that has nothing to act on.
        BaseObject* made = kind(librarytypes::kAreaClear,
                                {{"group0", "0x10,0x11"}, {"group1", "0x20,0x30"}, {"group2", "0x30,0x40"}});
        return made;
    }
    // Looks the record up on each call and dereferences it unchecked, so the object must be an
    // area clear the manager knows.
    AreaClearRecord& clearOf(BaseObject* made) { return *m_track->getAreaClearManager()->findRecord(made); }
    // An area clear of the library, as a track load makes it again.
    BaseObject* libraryAreaClear()
    {
        // Unlike areaClear(), this takes its filter groups from the library entry, so the object
        // can be created again by type id when a saved track is loaded. Callers check for null.
        BaseObject* made = m_track->createObject(librarytypes::kAreaClear, 2, false);
        EXPECT_NE(made, nullptr);
        if (made != nullptr)
            EXPECT_TRUE(m_track->addObject(made, nullptr, nullptr, true, false, true));
        return made;
    }
    // The track's objects of the library type.
    Objects objectsOfType(uint32_t type)
    {
        // Finds objects by type id, which still works after a reload, when pointers taken before
        // clearTrack() can no longer be used.
        Objects out;
        for (BaseObject* each : m_track->getObjects())
            if (TrackLoader::typeIdOf(each) == type)
                out.push_back(each);
        return out;
    }

    // ---- Buildings ----
    BuildingSeedManager& seeds() { return *m_track->getBuildingSeedManager(); }
    // A tower whose user-defined face on (0, 4, 0) holds a block of the library.
    BuildingSeed* tower()
    {
        // The user block has to be a track object before the tower is read, since the tower refers
        // to it for its user-defined face. A null result means the block could not be created, so
        // callers assert on it first.
        BaseObject* user = m_track->createObject(buildingtest::kWholeA, 2, false);
        EXPECT_NE(user, nullptr);
        if (user == nullptr)
            return nullptr;
        EXPECT_TRUE(m_track->addObject(user, nullptr, nullptr, true, false, true));
        return buildingtest::readTowerWithUserBlock(seeds(), user);
    }
    // The generated blocks of the tower, in cell and face order.
    static Objects blocksOf(const BuildingSeed& seed, size_t count)
    {
        // User-defined faces are skipped, so the tower's library block is not returned. Fewer than
        // count blocks may come back, which is why callers check the size before indexing.
        Objects out;
        for (const BuildingCell* cell : seed.getCells())
            for (const BuildingCell::Face& face : cell->faces)
                if (face.block != nullptr && out.size() < count && seed.getWallType(face.block) != WallType::UserDefined)
                    out.push_back(face.block);
        return out;
    }
    // Names a face by its cell and side instead of by its block object. That lets a test compare
    // faces across a rebuild, or between a building and its copy, where the block pointers may
    // differ.
    struct Place {
        int32_t x, y, z, side;
        bool operator==(const Place& other) const
        {
            return x == other.x && y == other.y && z == other.z && side == other.side;
        }
    };
    // A block that is not on this building gives -1 in all four fields, which cannot equal the
    // place of a real face because no side is -1.
    static Place placeOf(const BuildingSeed& seed, BaseObject* block)
    {
        int32_t side = -1;
        const BuildingCell* cell = seed.findCellOf(block, side);
        return cell != nullptr ? Place{cell->x, cell->y, cell->z, side} : Place{-1, -1, -1, -1};
    }

    // ---- Widgets and setters ----
    int32_t shown(int32_t id, int32_t* status = nullptr)
    {
        // Builds the widget for m_group and reduces it to one number, so sliders, toggles and tabs
        // can be checked in the same way. The status tells whether the members agree.
        const auto builder = ObjectPropertyRegistry::findBuilder(id);
        EXPECT_NE(builder, nullptr) << id;
        // The failure is already recorded above; returning here only keeps the null builder from
        // being called.
        if (builder == nullptr)
            return 0;
        // The builder hands over a new widget, which the unique_ptr frees on each return path
        // below.
        std::unique_ptr<ObjectProperty> made(builder(m_group, id));
        if (status != nullptr)
            *status = made->status;
        if (auto* slider = dynamic_cast<ObjectPropertySlider<int32_t>*>(made.get()))
            return slider->value;
        if (auto* toggle = dynamic_cast<ObjectPropertyToggle*>(made.get()))
            return toggle->value ? 1 : 0;
        // A tab's value is the index of the chosen item and not its id: in the variation test the
        // item with id 4 is third in the list and shows 2.
        if (auto* tab = dynamic_cast<ObjectPropertyTab*>(made.get()))
            return tab->value;
        // Without this a row of another widget type would return 0 and could match an expected 0
        // by accident.
        ADD_FAILURE() << "no number widget for " << id;
        return 0;
    }
    // The tab's items as (id, label).
    std::vector<std::pair<int32_t, std::string>> itemsOf(int32_t id)
    {
        std::vector<std::pair<int32_t, std::string>> out;
        auto tab = buildWidget<ObjectPropertyTab>(m_group, id);
        // The conditional makes a temporary list that lives as long as the loop, so a missing tab
        // simply gives no items. Labels are copied into strings because the widget dies with this
        // function, and a null label becomes an empty text.
        for (const PropertyTabItem& item : tab != nullptr ? tab->items : std::vector<PropertyTabItem>{})
            out.emplace_back(item.id, item.label != nullptr ? item.label->getData() : "");
        return out;
    }
    // For tests that care which choices are offered and in what order, but not how they are
    // labelled.
    std::vector<int32_t> itemIdsOf(int32_t id)
    {
        std::vector<int32_t> out;
        for (const auto& [itemId, label] : itemsOf(id))
            out.push_back(itemId);
        return out;
    }
    // Toggles are set through the float setter too, with 1.0f for on and 0.0f for off. The raw
    // value is passed on, so clamping and NaN handling are left to the setter under test.
    void setFloat(int32_t id, float value)
    {
        const auto setter = ObjectPropertyRegistry::findFloatSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }
    // For tabs the value passed is the item's id, while shown() gives back an index; the two must
    // not be compared directly.
    void setInt(int32_t id, int32_t value)
    {
        const auto setter = ObjectPropertyRegistry::findIntSetter(id);
        ASSERT_NE(setter, nullptr) << id;
        setter(m_group, id, value);
    }
    // Builds the smallest list a colour setter takes: one record whose count covers the single
    // slot filled here.
    static ObjectColorList colorList(const kz::Color& colour)
    {
        ObjectColorList list;
        ObjectColorRecord record;
        record.count = 1;
        record.slots[0] = {0, colour.r, colour.g, colour.b, colour.a};
        list.pushBack(record);
        return list;
    }

    // Declared first so that it is destroyed last: members go in reverse order, and the library
    // services read from this folder.
    zvtest::ScratchFolder m_folder{"world-object-properties"};
    zvtest::LibraryServices m_libraryServices;
    // The selection the helpers above act on. It is separate from the editor's own selection, so
    // tests of editor commands such as copySelection() must fill that one instead.
    ObjectGroup m_group;
};

} // namespace world_object_properties_test

using namespace world_object_properties_test;

// ---- Glue targets ----

TEST_F(WorldObjectProperties, GlueTargetsReplaceTheGluedObjects)
{
    // Kept so that the position can be compared after the crate has been glued and freed again.
    const Vec3 aAt(3, 1, 2);
    BaseObject* a = crate(aAt);
    BaseObject* b = crate(Vec3(4, 0, 0));
    BaseObject* c = crate(Vec3(5, 0, 0));
    BaseObject* body = glued({a, b});
    select(m_group, {body});
    EXPECT_EQ(shownTargets(), (Objects{a, b}));

    // Gives the editor a picked object and a hovered one, so that the checks below show the setter
    // clearing them instead of finding them empty from the start.
    m_editor->getPickerGroup().addObject(c);
    m_editor->setHovered(a, a);
    setTargets({b, c});
    // B was glued before and stays, C is new, and A is missing from the list and so is let go. The
    // list replaces the members; it does not add to them.
    EXPECT_EQ(childrenOf(body), (Objects{b, c}));
    EXPECT_EQ(m_track->glueGroupOfMember(a), nullptr) << "A is free again";
    // Being freed must not move the crate: its world position has to equal the one it was created
    // at, within a small rounding error.
    const Vec3 aNow = a->getTransformedPosition();
    EXPECT_NEAR(aNow.x, aAt.x, 1e-4f);
    EXPECT_NEAR(aNow.y, aAt.y, 1e-4f);
    EXPECT_NEAR(aNow.z, aAt.z, 1e-4f);
    EXPECT_EQ(m_editor->getPickerGroup().getCount(), 0) << "the picked objects are dropped";
    EXPECT_EQ(m_editor->getHoveredObject(), nullptr);
    EXPECT_EQ(m_editor->getHoveredPart(), nullptr);

    // Another glue object among the targets brings its glued objects and leaves the track.
    BaseObject* d = crate(Vec3(6, 0, 0));
    BaseObject* e = crate(Vec3(7, 0, 0));
    BaseObject* other = glued({d, e});
    // The setter removes this glue object from the track, so an extra reference keeps the pointer
    // valid for the checks that follow. It is given back after them.
    other->addRef();
    setTargets({other, c});
    // The absorbed members take the place their glue object had in the list, so D and E come
    // before C. B was not listed and is freed.
    EXPECT_EQ(childrenOf(body), (Objects{d, e, c}));
    EXPECT_EQ(glue().findGroup(other), nullptr);
    EXPECT_FALSE(m_track->getObjects().contains(other)) << "X is gone from the track";
    other->release();

    // The member's own glue object among the targets is skipped, not absorbed.
    setTargets({body, a});
    EXPECT_NE(glue().findGroup(body), nullptr);
    // D, E and C are freed because they are not in the list, and A is glued again, so one member
    // is left although two targets were given.
    EXPECT_EQ(childrenOf(body), (Objects{a}));

    // An empty list ungroups every glued object.
    setTargets({});
    EXPECT_TRUE(childrenOf(body).empty());
    EXPECT_EQ(m_track->glueGroupOfMember(a), nullptr);
}

TEST_F(WorldObjectProperties, GlueTargetsStopAtAFullGroupAndCompareMembers)
{
    // 600 crates are 100 more than a group takes. They lie in a grid of 30 columns and 20 rows:
    // number 31 has column 1 and row 1.
    Objects many;
    for (int i = 0; i < 600; ++i)
        many.push_back(crate(Vec3(float(i % 30), 0, float(i / 30))));
    BaseObject* body = glued({});
    select(m_group, {body});
    setTargets(many);
    // Targets are taken in list order until the group is full, so indexes 0 to 499 are glued and
    // many[500] is the first one left out.
    EXPECT_EQ(childrenOf(body).size(), 500u);
    EXPECT_EQ(m_track->glueGroupOfMember(many[500]), nullptr);

    // Two groups with the same children are uniform; different children mixed, showing the first.
    BaseObject* p = crate();
    BaseObject* q = crate();
    BaseObject* first = glued({p});
    BaseObject* second = glued({q});
    select(m_group, {first, second});
    // Reset to a value of the test's own, so that the status checks below depend on the widget
    // having been built.
    int32_t status = -1;
    EXPECT_EQ(shownTargets(&status), (Objects{p}));
    EXPECT_EQ(status, ObjectProperty::kStatusMixed);
    select(m_group, {first});
    EXPECT_EQ(shownTargets(&status), (Objects{p}));
    EXPECT_EQ(status, ObjectProperty::kStatusCommon);
}

// ---- Area clears ----

TEST_F(WorldObjectProperties, AreaClearFiltersFollowTheirGroupsTypes)
{
    BaseObject* first = areaClear();
    BaseObject* second = areaClear();
    select(m_group, {first, second});
    // One step of a running sequence: each case starts from the filters the one before it left
    // behind, so the order of the rows is part of the test.
    struct Case {
        const char* what;
        int32_t id;
        float in;
        uint16_t bits; // the filters stored, as the record reports them
        int32_t shows;
    };
    // A filter reads on when every type of its group is stored. Filter 1 stores 0x20 and 0x30, but
    // group 2 also needs 0x40, so the bits are 0x3 and not 0x7. Switching filter 2 off takes out
    // 0x30 and 0x40; group 1 then lacks 0x30 and reads off, which leaves 0x1.
    const Case cases[] = {
        {"filter 0 on", OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER0, 1.0f, 0x1, 1},
        {"filter 3 has no key: stays off", OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER3, 1.0f, 0x1, 0},
        {"filter 1 on", OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER1, 1.0f, 0x3, 1},
        {"filter 2 on (NaN counts as on)", OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER2, std::nanf(""), 0x7, 1},
        {"filter 2 off takes the shared type: 1 reads off", OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER2, 0.0f, 0x1, 0},
        {"filter 0 off", OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER0, 0.0f, 0x0, 0},
    };
    // Both records are selected and get the same edits, so their bits must stay equal and the
    // widget must report a common status after each step.
    for (const Case& c : cases) {
        setFloat(c.id, c.in);
        int32_t status = -1;
        EXPECT_EQ(shown(c.id, &status), c.shows) << c.what;
        EXPECT_EQ(status, ObjectProperty::kStatusCommon) << c.what;
        EXPECT_EQ(clearOf(first).getFilterBits(), c.bits) << c.what;
        EXPECT_EQ(clearOf(second).getFilterBits(), c.bits) << c.what;
    }
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER1), 0) << "the shared type went with group 2";
    // Pins the ids as numbers, so that renumbering the enumeration fails here even though all
    // other checks use the names.
    EXPECT_EQ(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER0, 226);
    EXPECT_EQ(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS, 235);

    // The base-world switch; two records that differ show mixed.
    select(m_group, {first});
    // Only the first area clear is selected now, so the second keeps its switch off and the two
    // records differ for the mixed check.
    setFloat(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS, 1.0f);
    EXPECT_TRUE(clearOf(first).getBaseWorldObjects());
    EXPECT_FALSE(clearOf(second).getBaseWorldObjects());
    select(m_group, {first, second});
    int32_t status = -1;
    // With mixed values the widget shows the first member's, here 1 from the record that was
    // switched on.
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS, &status), 1);
    EXPECT_EQ(status, ObjectProperty::kStatusMixed);

    // The show-always switch of the shared row reaches the area-clear records too.
    setFloat(OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS, 1.0f);
    EXPECT_TRUE(clearOf(first).getShowVisualizationAlways());
    EXPECT_TRUE(clearOf(second).getShowVisualizationAlways());
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_SHOW_VISUALIZATION_ALWAYS), 1);
}

// Checks the record's own write and read without a whole track around them, so a failure here
// points at the record format and not at the loader.
TEST_F(WorldObjectProperties, AreaClearSwitchesSurviveTheChunkRecord)
{
    BaseObject* saved = areaClear();
    select(m_group, {saved});
    setFloat(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER1, 1.0f);
    setFloat(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS, 1.0f);
    // The buffer is larger than the record needs and is cut to the written length below, so the
    // reader cannot run on into unused bytes.
    std::vector<uint8_t> bytes(64);
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    clearOf(saved).write(out);
    bytes.resize(static_cast<size_t>(out.position()));

    // A second area clear with the same groups receives the data, so the bits can be compared
    // directly. It has not been edited, so a switch found on must come from the bytes.
    BaseObject* loaded = areaClear();
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()));
    clearOf(loaded).read(in, AreaClearManager::kChunkVersion);
    EXPECT_EQ(clearOf(loaded).getFilterBits(), clearOf(saved).getFilterBits());
    // The equality above would also hold if both were zero. The fixed value proves that filter 1,
    // bit 1, was stored and read.
    EXPECT_EQ(clearOf(loaded).getFilterBits(), 0x2);
    EXPECT_TRUE(clearOf(loaded).getBaseWorldObjects());
    select(m_group, {loaded});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER1), 1);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS), 1);
}

// ---- Buildings ----

TEST_F(WorldObjectProperties, WallTypeItemsFollowTheBlocksAndTheEditorKind)
{
    BuildingSeed* seed = tower();
    ASSERT_NE(seed, nullptr);
    const Objects blocks = blocksOf(*seed, 3);
    ASSERT_EQ(blocks.size(), 3u);
    select(m_group, {blocks[0]});
    m_editor->setEditorKind(0, true);
    // Whether a broken piece exists depends on the block, so the expected list asks the building
    // instead of assuming that the item is there.
    const bool canBreak = seed->hasBrokenChoice(blocks[0]);
    std::vector<int32_t> basic = {WallType::Auto, WallType::Solid};
    if (canBreak)
        basic.push_back(WallType::Broken);
    basic.push_back(WallType::Empty);
    EXPECT_EQ(itemIdsOf(OBJECT_PROPERTY_ID_WALL_TYPE), basic) << "the basic editor offers no user-defined wall";
    m_editor->setEditorKind(1, true);
    // The advanced editor adds its item at the end, so the indexes of the items before it are the
    // same in both editors.
    std::vector<int32_t> advanced = basic;
    advanced.push_back(WallType::UserDefined);
    EXPECT_EQ(itemIdsOf(OBJECT_PROPERTY_ID_WALL_TYPE), advanced);

    // Three blocks of one building take the type; out-of-range types leave the wall as it is.
    m_editor->setState(editorStates[EditorState::TypeObjectProperties]);
    select(m_group, {blocks[0], blocks[1], blocks[2]});
    // Both counters are read before the edit, so the checks measure this one call: three selected
    // blocks of one building must cause a single resend and a single rebuild.
    const int32_t resends = PropertyProtocol::getSheetResendCount();
    const int32_t generations = seed->getGenerationCount();
    setInt(OBJECT_PROPERTY_ID_WALL_TYPE, WallType::Empty);
    EXPECT_EQ(PropertyProtocol::getSheetResendCount(), resends + 1);
    EXPECT_EQ(seed->getGenerationCount(), generations + 1) << "the building is rebuilt once";
    struct Case {
        int32_t in;
        int32_t stored;
    };
    // Again a running sequence: Solid is stored, then 7 and -1 are refused and leave Solid
    // standing, and finally Auto replaces it.
    for (const Case c : {Case{WallType::Solid, WallType::Solid}, Case{7, WallType::Solid}, Case{-1, WallType::Solid},
                         Case{WallType::Auto, WallType::Auto}}) {
        // The blocks are read again in each pass, because setting a type rebuilds the building and
        // an older list may not match its faces any more.
        const Objects now = blocksOf(*seed, 3);
        select(m_group, {now[0]});
        setInt(OBJECT_PROPERTY_ID_WALL_TYPE, c.in);
        // Asks about the group's member and not about now[0], since the group is what has to point
        // at the right block after the rebuild.
        EXPECT_EQ(seed->getWallType(m_group.getFirstMember()), c.stored) << c.in;
    }

    // In the basic editor a user-defined wall shows the first item.
    m_editor->setEditorKind(0, true);
    const Objects now = blocksOf(*seed, 1);
    select(m_group, {now[0]});
    setInt(OBJECT_PROPERTY_ID_WALL_TYPE, WallType::UserDefined);
    EXPECT_EQ(seed->getWallType(now[0]), WallType::UserDefined);
    // The basic editor's list has no user-defined item, so there is no index for the stored type
    // and the first item is shown. The wall itself stays user defined.
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_WALL_TYPE), 0) << "EP_AUTO chosen";
}

// The broken switch swaps the block for its broken or whole piece and rebuilds the building once.
// The rebuild draws every face that is not user defined from its wall type again, so on an
// automatic wall the switch changes nothing that lasts; a user-defined wall keeps the piece chosen.
TEST_F(WorldObjectProperties, TheBrokenSwitchLastsOnAUserDefinedWallOnly)
{
    BuildingSeed* seed = tower();
    ASSERT_NE(seed, nullptr);
    // With probability 0 an automatic wall is redrawn whole each time. Otherwise the cases below
    // would depend on the random seed.
    seed->setBrokenProbability(0.0f);
    const Objects blocks = blocksOf(*seed, 8);
    const auto breakable =
        std::find_if(blocks.begin(), blocks.end(), [seed](BaseObject* block) { return seed->hasBrokenChoice(block); });
    // Not each face has a broken piece to swap to, so the first block that has one is used. The
    // test stops here if none of the blocks does.
    ASSERT_NE(breakable, blocks.end());
    BaseObject* block = *breakable;
    ASSERT_EQ(seed->getWallType(block), WallType::Auto);
    select(m_group, {block});
    // The type id of the whole piece, taken before any switch. Comparing with it later shows
    // whether the block itself was swapped, apart from what the widget says.
    const uint32_t wholeType = TrackLoader::typeIdOf(block);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_BROKEN_WALL), 0);

    // wallType is the type the wall must have before the switch is thrown. A negative input means
    // that the switch is left alone and only the change of wall type is tested.
    struct Case {
        const char* what;
        int32_t wallType;
        float in;
        int32_t shows;
    };
    const Case cases[] = {
        {"automatic wall switched on: drawn whole again", WallType::Auto, 1.0f, 0},
        {"user-defined wall switched on", WallType::UserDefined, 1.0f, 1},
        {"user-defined wall switched off", WallType::UserDefined, 0.0f, 0},
        {"user-defined wall switched on again", WallType::UserDefined, 1.0f, 1},
        {"back to automatic: the wall type draws it whole", WallType::Auto, -1.0f, 0},
    };
    for (const Case& c : cases) {
        // The type is set only when it differs, so the three user-defined rows in a row act on the
        // same wall and do not start afresh.
        if (seed->getWallType(block) != c.wallType)
            setInt(OBJECT_PROPERTY_ID_WALL_TYPE, c.wallType);
        if (c.in >= 0.0f) {
            // Read after the change of wall type, whose own rebuild must not count towards the one
            // expected from the switch.
            const int32_t generations = seed->getGenerationCount();
            setFloat(OBJECT_PROPERTY_ID_BROKEN_WALL, c.in);
            EXPECT_EQ(seed->getGenerationCount(), generations + 1) << c.what;
        }
        // The checks after this use the block pointer taken at the start, so the test has to stop
        // if the rebuild put another object on the face.
        ASSERT_EQ(m_group.getFirstMember(), block) << "the face keeps its block object: " << c.what;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_BROKEN_WALL), c.shows) << c.what;
        EXPECT_EQ(TrackLoader::typeIdOf(block) == wholeType, c.shows == 0) << c.what;
    }
}

// A block picked as a target becomes a track object of its own: its face user defined, the
// building regenerated once around it.
TEST_F(WorldObjectProperties, APickedBlockBecomesATrackObjectOfItsOwn)
{
    BuildingSeed* seed = tower();
    ASSERT_NE(seed, nullptr);
    const Objects blocks = blocksOf(*seed, 1);
    ASSERT_EQ(blocks.size(), 1u);
    BaseObject* block = blocks[0];
    ASSERT_FALSE(m_track->getObjects().contains(block)) << "a generated block is the building's alone";
    const int32_t generations = seed->getGenerationCount();
    // A group of its own passes the block in, so the check on the picker group's content shows
    // that the editor took the block over from it.
    ObjectGroup picked;
    picked.addObject(block);
    m_editor->togglePickedTargets(picked);
    // The wall must become user defined, because a rebuild draws the other faces again from their
    // wall type and would not keep the picked block as it is.
    EXPECT_EQ(seed->getWallType(block), WallType::UserDefined);
    EXPECT_TRUE(m_track->getObjects().contains(block));
    EXPECT_EQ(seed->getGenerationCount(), generations + 1);
    EXPECT_TRUE(seed->holdsBlock(block)) << "the face keeps the block";
    ASSERT_EQ(m_editor->getPickerGroup().getCount(), 1);
    EXPECT_EQ(m_editor->getPickerGroup().getFirstMember(), block);
}

TEST_F(WorldObjectProperties, RerandomizingKeepsTheSelectedCellsAndFaces)
{
    BuildingSeed* first = tower();
    BuildingSeed* second = tower();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, second);
    const Objects a = blocksOf(*first, 2);
    const Objects b = blocksOf(*second, 1);
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 1u);
    // The selection mixes the two buildings on purpose: first, second, first. That way a result
    // grouped by building differs from the order of selection.
    select(m_group, {a[1], b[0], a[0]});
    // Faces are recorded instead of blocks, since the rebuild may put other objects there.
    const std::vector<Place> before = {placeOf(*first, a[1]), placeOf(*second, b[0]), placeOf(*first, a[0])};
    const uint32_t seedsBefore[] = {first->getRandomSeed(), second->getRandomSeed()};
    const int32_t generationsBefore[] = {first->getGenerationCount(), second->getGenerationCount()};
    setInt(OBJECT_PROPERTY_ID_RERANDOMIZE_BUILDING, 0);
    EXPECT_EQ(first->getGenerationCount(), generationsBefore[0] + 1) << "two selected blocks, one rebuild";
    EXPECT_EQ(second->getGenerationCount(), generationsBefore[1] + 1);
    ASSERT_EQ(m_group.getCount(), 3);
    // Building by building, each in the order its blocks were selected.
    const std::vector<Place> after = {placeOf(*first, m_group.getMember(0)), placeOf(*first, m_group.getMember(1)),
                                      placeOf(*second, m_group.getMember(2))};
    // Selected as a[1], b[0], a[0], the group comes back as a[1], a[0], b[0]. So after[1] matches
    // before[2], and after[2] matches before[1].
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[2]);
    EXPECT_EQ(after[2], before[1]);
    // One changed seed is enough here, so a random draw that happens to repeat the old value for
    // one building does not fail the test.
    EXPECT_TRUE(first->getRandomSeed() != seedsBefore[0] || second->getRandomSeed() != seedsBefore[1])
        << "a new random seed";
}

TEST_F(WorldObjectProperties, TheBuildingMoverSwapsBlocksAndMarkers)
{
    BuildingSeed* seed = tower();
    ASSERT_NE(seed, nullptr);
    const Objects blocks = blocksOf(*seed, 2);
    // A crate that belongs to no building, placed between the two blocks to show that it is
    // filtered out wherever it stands in the selection.
    BaseObject* loose = crate();
    select(m_group, {blocks[0], loose, blocks[1]});
    m_group.setBuildingSeedMoveMode(true);
    EXPECT_TRUE(m_group.isModified());
    ASSERT_EQ(m_group.getCount(), 2) << "one marker per block; the loose crate left out";
    for (int32_t i = 0; i < m_group.getCount(); ++i)
        EXPECT_TRUE(seed->isMoveMarker(m_group.getMember(i)));
    EXPECT_TRUE(seed->isMoving());

    m_group.setBuildingSeedMoveMode(false);
    EXPECT_FALSE(m_group.isModified());
    EXPECT_FALSE(seed->isMoving());
    // The markers are swapped back for the two blocks. The crate does not return, because entering
    // the move mode dropped it from the group.
    ASSERT_EQ(m_group.getCount(), 2);
    for (int32_t i = 0; i < m_group.getCount(); ++i)
        EXPECT_TRUE(seed->holdsBlock(m_group.getMember(i)));
}

// The editor's copy of selected building blocks goes through the seed manager: a second building
// like the first after one undo snapshot, its blocks on the sources' faces selected as a fresh
// copy; the track saved and read again holds both buildings.
TEST_F(WorldObjectProperties, TheEditorCopiesSelectedBuildingBlocksThroughTheSeedManager)
{
    TrackLoader loader(*m_track);
    m_track->setTrackLoader(&loader);
    // Takes the loader off the track on every way out, including an early return from a failed
    // assertion. It is declared after the loader, so it is destroyed first and the track is not
    // left with a pointer to a dead object.
    struct TrackLoaderOff {
        Track& track;
        ~TrackLoaderOff() { track.setTrackLoader(nullptr); }
    } loaderOff{*m_track};
    BuildingSeed* seed = tower();
    ASSERT_NE(seed, nullptr);
    BaseObject* user = seed->findCell(0, 4, 0)->faces[BuildingSide::XNeg].block;
    const Objects generated = blocksOf(*seed, 1);
    ASSERT_TRUE(user != nullptr && generated.size() == 1u);
    // One user-defined and one generated face, because the copy treats them differently: the user
    // block's copy becomes a track object, the generated one stays with the building.
    const std::vector<Place> sourcePlaces = {placeOf(*seed, user), placeOf(*seed, generated[0])};
    const auto cellCount = seed->getCells().getCount();
    ObjectGroupSelection& selection = m_editor->getSelection();
    // copySelection() works on the editor's own selection, so m_group is not used in this test.
    select(selection, {user, generated[0]});
    selection.updateDerivedData();
    const int32_t snapshots = m_editor->getSnapshotCount();
    const size_t objectsBefore = m_track->getObjects().getCount();
    // The editor's frame clock stands still: a slow machine never finds the editor too slow to add.
    m_editor->setFrameClock([] { return 0u; });
    m_editor->setPerformanceSample(0);

    ASSERT_TRUE(m_editor->copySelection());
    ASSERT_EQ(seeds().getSeeds().getCount(), 2);
    // The new building is added at the end of the manager's list, so the tail is the copy. The
    // assertion below guards that.
    BuildingSeed* copy = seeds().getSeeds().getValues().getTail()->m_value;
    ASSERT_NE(copy, seed);
    EXPECT_EQ(m_editor->getSnapshotCount(), snapshots + 1) << "the track before the copy can be had back";
    EXPECT_TRUE(m_editor->isFreshCopy());
    EXPECT_EQ(copy->getCells().getCount(), seed->getCells().getCount());
    ASSERT_EQ(selection.getCount(), 2);
    for (BaseObject* member : selection.getMembers()) {
        // The selection must have moved on to the copies: neither source block may still be in it.
        EXPECT_TRUE(member != user && member != generated[0]);
        EXPECT_EQ(seeds().findSeedOfObject(member), copy);
        const Place place = placeOf(*copy, member);
        // The copy uses the same cell coordinates as its source, so the places can be compared
        // directly. The search leaves the order of the selection open.
        EXPECT_NE(std::find(sourcePlaces.begin(), sourcePlaces.end(), place), sourcePlaces.end())
            << "on a face the sources stand on: " << place.x << " " << place.y << " " << place.z << " " << place.side;
    }
    BaseObject* userCopy = copy->findCell(0, 4, 0)->faces[BuildingSide::XNeg].block;
    ASSERT_NE(userCopy, nullptr);
    EXPECT_EQ(copy->getWallType(userCopy), WallType::UserDefined);
    EXPECT_TRUE(m_track->getObjects().contains(userCopy)) << "the user block's copy is a track object";
    // The track grows by exactly one object, the user block's copy. Generated blocks belong to
    // their building and do not appear in this list.
    EXPECT_EQ(size_t(m_track->getObjects().getCount()), objectsBefore + 1);
    EXPECT_EQ(seeds().findSeedOfObject(user), seed) << "the source keeps its block";
    EXPECT_FALSE(m_editor->copySelection()) << "a fresh copy is not copied again";
    EXPECT_EQ(seeds().getSeeds().getCount(), 2);

    // The selection must let go of its blocks before clearTrack() takes them away.
    selection.clear();
    // saveTrackToMemory() gives false on success, which is why the assertion looks reversed.
    ASSERT_FALSE(loader.saveTrackToMemory());
    m_track->clearTrack();
    ASSERT_EQ(seeds().getSeeds().getCount(), 0);
    ASSERT_EQ(loader.loadTrackFromBuffer(false), TrackLoader::kOk);
    ASSERT_EQ(seeds().getSeeds().getCount(), 2);
    // Both buildings must read back alike, so the loop does not need to know which one was the
    // copy.
    for (const BuildingSeed* reread : seeds().getSeeds()) {
        EXPECT_EQ(reread->getCells().getCount(), cellCount);
        const BuildingCell* cell = reread->findCell(0, 4, 0);
        ASSERT_NE(cell, nullptr);
        BaseObject* block = cell->faces[BuildingSide::XNeg].block;
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reread->getWallType(block), WallType::UserDefined);
        EXPECT_EQ(TrackLoader::typeIdOf(block), buildingtest::kWholeA);
        EXPECT_TRUE(m_track->getObjects().contains(block));
    }
}

TEST_F(WorldObjectProperties, BuildingSettingsReachTheSeedAndSurviveItsChunk)
{
    BuildingSeed* first = tower();
    BuildingSeed* second = tower();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const Objects a = blocksOf(*first, 2);
    const Objects b = blocksOf(*second, 1);

    // Broken probability: shown ×100 rounded, set clamped to 0..100.
    struct Case {
        const char* what;
        float in;
        float stored;
        int32_t shows;
    };
    select(m_group, {a[0], a[1]});
    // 0.333 times 100 is 33.3, which the widget shows as 33.
    first->setBrokenProbability(0.333f);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_BUILDING_BROKEN_PROBABILITY), 33);
    // Input is in percent and stored as a fraction: 50 becomes 0.5, 150 is clamped to 100 and
    // stored as 1.0, and -5 becomes 0. NaN ends at the upper bound, 1.0 and 100.
    for (const Case& c : {Case{"50", 50.0f, 0.5f, 50}, Case{"150", 150.0f, 1.0f, 100}, Case{"-5", -5.0f, 0.0f, 0},
                          Case{"NaN", std::nanf(""), 1.0f, 100}}) {
        setFloat(OBJECT_PROPERTY_ID_BUILDING_BROKEN_PROBABILITY, c.in);
        EXPECT_FLOAT_EQ(first->getBrokenProbability(), c.stored) << c.what;
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_BUILDING_BROKEN_PROBABILITY), c.shows) << c.what;
    }
    // Two blocks of one building: the probability is set (and the building generated) once per
    // member, the colour once per building.
    const int32_t generations = first->getGenerationCount();
    setFloat(OBJECT_PROPERTY_ID_BUILDING_BROKEN_PROBABILITY, 25.0f);
    EXPECT_EQ(first->getGenerationCount(), generations + 2);

    // Colour: once per seed; seeds of different colours show mixed with the first seed's.
    const kz::Color red(0.8f, 0.1f, 0.1f, 1.0f);
    const auto setColour = ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_COLORIZE_BUILDING);
    ASSERT_NE(setColour, nullptr);
    // The recolour counter is separate from the generation counter, so the test can tell a
    // recolouring from a rebuild.
    const int32_t recolours = first->getRecolourCount();
    setColour(m_group, OBJECT_PROPERTY_ID_COLORIZE_BUILDING, colorList(red));
    EXPECT_EQ(first->getRecolourCount(), recolours + 1);
    EXPECT_EQ(first->getGenerationCount(), generations + 2) << "a colour recolours the blocks, it does not rebuild";
    EXPECT_FLOAT_EQ(first->getColour1().r, 0.8f);
    EXPECT_FLOAT_EQ(first->getColour1().g, 0.1f);
    // The second building was not recoloured, so one block of each gives two different colours and
    // a mixed status.
    select(m_group, {a[0], b[0]});
    auto colour = buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_COLORIZE_BUILDING);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->status, ObjectProperty::kStatusMixed);
    ASSERT_FALSE(colour->colorSets.empty());
    ASSERT_FALSE(colour->colorSets[0].partColors.empty());
    EXPECT_FLOAT_EQ(colour->colorSets[0].partColors[0].r, 0.8f) << "the first seed's colour";
    EXPECT_EQ(colour->groupId, 1);

    // The seed chunk keeps the probability and the colour.
    std::vector<uint8_t> bytes(1 << 16);
    // The buffer is 65536 bytes, far more than two towers should need, and is trimmed to the
    // written length afterwards.
    kz::ByteWriter out(bytes.data(), static_cast<int>(bytes.size()));
    seeds().writeSeeds(out, {});
    bytes.resize(static_cast<size_t>(out.position()));
    const int32_t count = seeds().getSeeds().getCount();
    kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()));
    // Reading adds to the seeds already there and returns 0 on success. The originals stay, so the
    // count doubles from 2 to 4.
    ASSERT_EQ(seeds().readSeeds(in, nullptr, 0, BuildingSeedManager::kWrittenVersion, false), 0);
    ASSERT_EQ(seeds().getSeeds().getCount(), 2 * count);
    const BuildingSeed* reread = nullptr;
    int32_t index = 0;
    // The seeds read come after the originals. With a count of 2 the loop picks index 2, which is
    // the first tower as read from the chunk.
    for (const BuildingSeed* each : seeds().getSeeds())
        if (index++ == count)
            reread = each;
    ASSERT_NE(reread, nullptr);
    // 0.25 comes from the last value set above, 25 percent.
    EXPECT_FLOAT_EQ(reread->getBrokenProbability(), 0.25f);
    // The chunk keeps a colour in bytes.
    EXPECT_NEAR(reread->getColour1().r, 0.8f, 1.0f / 255.0f);
    // One byte step is 1/255. The value 0.1 falls between bytes 25 and 26, at 25.5, so it comes
    // back slightly off but within one step.
    EXPECT_NEAR(reread->getColour1().b, 0.1f, 1.0f / 255.0f);
}

// ---- Variation event ----

TEST_F(WorldObjectProperties, VariationEventItemsComeFromTheFirstTarget)
{
    BaseObject* target = kind(kTypeCrate);
    addVariations(target, {{"variation", "1"}, {"variation", "2"}, {"variation", "4"}});
    BaseObject* one = kind(librarytypes::kEventVariation, {}, kFlagEvent);
    BaseObject* two = kind(librarytypes::kEventVariation, {}, kFlagEvent);
    auto& first = eventOf<TriggerSystem::EventVariation>(one);
    auto& second = eventOf<TriggerSystem::EventVariation>(two);
    // Only the first event gets a target. The second stays without one, for the mixed check and
    // for the empty list at the end.
    first.addTarget(target);
    select(m_group, {one});
    using Items = std::vector<std::pair<int32_t, std::string>>;
    // The id is the variation's bit value and the label its position counted from 1, so the third
    // variation has id 4 and label 3.
    EXPECT_EQ(itemsOf(OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION), (Items{{1, "1"}, {2, "2"}, {4, "3"}}));
    struct Case {
        uint32_t variation;
        int32_t shows;
    };
    // The lowest matching bit decides what is shown: 6 is 2 and 4 together and shows index 1, the
    // item for 2. The value 8 matches no item and falls back to index 0.
    for (const Case c : {Case{6, 1}, Case{4, 2}, Case{1, 0}, Case{8, 0}}) {
        first.setVariation(c.variation);
        EXPECT_EQ(shown(OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION), c.shows) << c.variation;
    }

    first.setVariation(4);
    second.setVariation(1);
    select(m_group, {one, two});
    int32_t status = -1;
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION, &status), 2);
    EXPECT_EQ(status, ObjectProperty::kStatusMixed);
    // The setter takes the item's id, so 4 is stored as variation 4 in both events, even in the
    // one that has no target.
    setInt(OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION, 4);
    EXPECT_EQ(first.getVariation(), 4u);
    EXPECT_EQ(second.getVariation(), 4u);

    // An event without a target has no items; every member shows index 0.
    select(m_group, {two});
    EXPECT_TRUE(itemsOf(OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION).empty());
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_VARIATION_EVENT_VARIATION), 0);
}

// ---- Save and reload ----

TEST_F(WorldObjectProperties, ChangedAreaClearAndBuildingValuesSurviveATrackSaveAndReload)
{
    BuildingSeed* seed = tower();
    ASSERT_NE(seed, nullptr);
    BaseObject* clear = libraryAreaClear();
    ASSERT_NE(clear, nullptr);
    select(m_group, {clear});
    // The library entry has keys for groups 0 and 1, which are bits 0 and 1, together 0x3.
    ASSERT_EQ(clearOf(clear).getFilterBits(), 0x3) << "a new area clear filters every group it has a key for";
    setFloat(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER0, 0.0f);
    setFloat(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS, 1.0f);
    select(m_group, {blocksOf(*seed, 1)[0]});
    setFloat(OBJECT_PROPERTY_ID_BUILDING_BROKEN_PROBABILITY, 40.0f);
    const auto setColour = ObjectPropertyRegistry::findColorSetter(OBJECT_PROPERTY_ID_COLORIZE_BUILDING);
    ASSERT_NE(setColour, nullptr);
    setColour(m_group, OBJECT_PROPERTY_ID_COLORIZE_BUILDING, colorList(kz::Color(0.2f, 0.6f, 0.4f, 1.0f)));
    setInt(OBJECT_PROPERTY_ID_RERANDOMIZE_BUILDING, 0);
    // Read after the rerandomizing, so that the reload is checked against the new seed and not the
    // one the tower was read with.
    const uint32_t randomSeed = seed->getRandomSeed();
    // The group must not hold on to objects that clearTrack() is about to remove.
    m_group.clear();

    TrackLoader loader(*m_track);
    ASSERT_FALSE(loader.saveTrackToMemory());
    m_track->clearTrack();
    // Makes sure the area clear is really gone, so that the one found later can only come from the
    // saved data.
    ASSERT_TRUE(objectsOfType(librarytypes::kAreaClear).empty());
    ASSERT_EQ(loader.loadTrackFromBuffer(false), TrackLoader::kOk);

    const Objects clears = objectsOfType(librarytypes::kAreaClear);
    ASSERT_EQ(clears.size(), 1u);
    // Switching filter 0 off clears bit 0 of 0x3 and leaves 0x2. Groups 0 and 1 of the library
    // entry share no type, so filter 1 is not affected.
    EXPECT_EQ(clearOf(clears[0]).getFilterBits(), 0x2);
    EXPECT_TRUE(clearOf(clears[0]).getBaseWorldObjects());
    select(m_group, {clears[0]});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER1), 1);
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_AREA_CLEAR_FILTER_BASE_WORLD_OBJECTS), 1);

    ASSERT_EQ(seeds().getSeeds().getCount(), 1);
    // The old seed pointer is dead after clearTrack(), so the building is fetched from the manager
    // again, and its blocks after it.
    const BuildingSeed* reread = *seeds().getSeeds().begin();
    EXPECT_EQ(reread->getRandomSeed(), randomSeed);
    const Objects blocks = blocksOf(*reread, 1);
    ASSERT_EQ(blocks.size(), 1u);
    select(m_group, {blocks[0]});
    EXPECT_EQ(shown(OBJECT_PROPERTY_ID_BUILDING_BROKEN_PROBABILITY), 40);
    auto colour = buildWidget<ObjectPropertyColor>(m_group, OBJECT_PROPERTY_ID_COLORIZE_BUILDING);
    ASSERT_NE(colour, nullptr);
    ASSERT_FALSE(colour->colorSets.empty());
    ASSERT_FALSE(colour->colorSets[0].partColors.empty());
    EXPECT_NEAR(colour->colorSets[0].partColors[0].g, 0.6f, 1.0f / 255.0f) << "the chunk keeps a colour in bytes";
}

// A variation change brings the new variation's bodies; the reset gives the target back the mass
// and restitution it had at the start.
TEST_F(WorldObjectProperties, AVariationResetKeepsTheTargetsMassAndRestitution)
{
    // The target's body and the prototype's body are made from the same shape and the same
    // numbers, so the target starts out at the prototype's mass. The 0.3f is the restitution the
    // reset must bring back.
    kz::BulletObject::ShapeDesc desc;
    desc.reset();
    auto* body = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 2.0f, 0.5f, 0.3f, 0.0f, 0.0f);
    body->updateTransformMatrix();
    BaseObject* target = kind(kTypeCrate, {}, 0, body);
    // The mass rows scale the bodies by the library prototype's; the entry holds its one reference.
    auto* prototype = new BaseObject(kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_DUMMY);
    auto* prototypeBody = new kz::BulletObject(nullptr, nullptr, desc, true, 1, -1, 2.0f, 0.5f, 0.3f, 0.0f, 0.0f);
    prototype->addChild(prototypeBody);
    // The prototype holds its child from here on, so the reference from the creation is given up.
    prototypeBody->release();
    m_entries.back()->m_prototype = kz::Ref<kz::ReferenceCounted>::adopt(prototype);
    BaseObject* made = kind(librarytypes::kEventVariation, {}, kFlagEvent);
    auto& event = eventOf<TriggerSystem::EventVariation>(made);
    event.addTarget(target);
    const float mass = ObjectProperty::getObjectMass(target);
    // A mass of 0 would still be 0 after the multiplication by 4, and the test could not see any
    // change.
    ASSERT_GT(mass, 0.0f);
    // Must come before the edits below, because this is the state that restart() goes back to.
    event.captureInitialState();

    // What the other variation's bodies bring.
    select(m_group, {target});
    setFloat(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_MASS, mass * 4.0f);
    // The row takes percent: 90 is stored on the body as 0.9.
    setFloat(OBJECT_PROPERTY_ID_ADVANCED_PHYSICS_RESTITUTION, 90.0f);
    // These two checks prove that the edits took hold. Otherwise the comparison after the restart
    // would pass without anything having been restored.
    ASSERT_NE(ObjectProperty::getObjectMass(target), mass);
    ASSERT_FLOAT_EQ(body->getRestitution(), 0.9f);

    event.restart(false);
    EXPECT_FLOAT_EQ(ObjectProperty::getObjectMass(target), mass);
    EXPECT_FLOAT_EQ(body->getRestitution(), 0.3f);
}
