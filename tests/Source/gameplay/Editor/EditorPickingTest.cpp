/*
 * Checks how the editor turns a hit on a track object into a set of hovered objects. The tests
 * build small scenes, set the editor's mode, selection and picker property, then hand pickObject()
 * a root, a part and a flag for widening to groups. The returned code and the hover group are
 * compared together, since a refusal must also leave the group empty. The hover group keeps its
 * contents between picks, so it is cleared before a new case. The last tests cover the neighbours
 * of picking: toggling picked targets, hovering what an area selector touches, and the Supercross
 * permission.
 */
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tDataSource.h"
#include "Source/gameplay/logic/tImpulseSender.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "kz/physics/kzBulletObject.h"
#include "tests/Source/gameplay/Editor/BuildingTrackSeeds.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/Source/gameplay/PivotMarkerLibrary.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_picking_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

// Given as the flags of an object to make it world static. The wall carrying it is otherwise an
// ordinary crate, so its refusal comes from this flag and not from its type.
constexpr uint32_t kWorldStaticKind = 0x10000;

// Adds to the property-kinds track the helpers these tests share: data sources that feed one
// another, glued pairs, objects with bodies in the physics world, and a copy of the hover group to
// compare against.
class Picking : public zvtest::PropertyKindsTrack {
protected:
    void TearDown() override
    {
        // The flags are reached through a static call, so they outlive the fixture. A dry run left
        // set by one test would carry over into the next one.
        TriggerSystem::DataSource::flags() = TriggerSystem::DataSourceEvaluationFlags{};
        PropertyKindsTrack::TearDown();
    }
    BaseObject* variable() { return kind(librarytypes::kDataSourceVariable, {}, kFlagDataSource); }
    // The lookup result is dereferenced at once, so pass an object that has a data source node,
    // such as one made by variable().
    TriggerSystem::DataSource& sourceNode(BaseObject* made) { return *m_triggers->findDataSource(made); }
    // The object's value is fed by the source.
    void feed(BaseObject* source, BaseObject* fed)
    {
        // The binding is stored at the source's node and names the fed object and its value
        // property. After feed(a, b), a's node has the binding and b is the one whose value is
        // driven.
        sourceNode(source).addBinding(fed, OBJECT_PROPERTY_ID_VARIABLE_VALUE, false);
    }
    // Returns the members in the group's own order, so a plain comparison also checks the order.
    // Tests that have no order to promise sort both sides first.
    std::vector<BaseObject*> hovered() const
    {
        const auto& list = m_editor->getHoverGroup().getMembers();
        return std::vector<BaseObject*>(list.begin(), list.end());
    }
    // A glue object with the two children glued to it.
    BaseObject* gluedPair(BaseObject*& first, BaseObject*& second)
    {
        BaseObject* glue = glueBox();
        first = crate(Vec3(1, 0, 0));
        second = crate(Vec3(2, 0, 0));
        // The glue object has to exist before this lookup, because its group is found through it;
        // the children are added to that group afterwards.
        GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
        EXPECT_TRUE(group->addMember(first));
        EXPECT_TRUE(group->addMember(second));
        return glue;
    }
    // A track object with a box body at the point, in the physics world.
    BaseObject* solid(uint32_t type, const Vec3& at, uint32_t flags = 0)
    {
        // The steps build on each other: the body is attached to the object, the object's matrix
        // is brought up to date for the new position, and then the body is created and put in the
        // world. Adding it earlier would let it enter with a stale matrix.
        kz::BulletObject* body = physicstest::makeBox(Vec3(), false);
        BaseObject* made = object(type, at, nullptr, body, flags);
        made->updateTransformMatrix();
        EXPECT_TRUE(body->createBody());
        body->addToWorld();
        return made;
    }
};

TEST_F(Picking, HitsStandForTheirGroups)
{
    BaseObject* first = nullptr;
    BaseObject* second = nullptr;
    BaseObject* glue = gluedPair(first, second);
    BaseObject* partner = crate(Vec3(5, 0, 0));
    ObjectGroupTable::MemberList grouped;
    // The group holds the glue object and not its children, so a hit on a child has to go through
    // the glue object to reach partner.
    grouped.pushBack(glue);
    grouped.pushBack(partner);
    ASSERT_NE(m_track->getObjectGroupTable()->createGroup(grouped), nullptr);
    BaseObject* lone = crate(Vec3(9, 0, 0));
    BaseObject* wall = object(kTypeCrate, Vec3(), nullptr, nullptr, kWorldStaticKind);
    BaseObject* bounds = object(librarytypes::kWorldBounds, Vec3());
    // A three-level tree in which the hit names the top as root and the wheel as part. The
    // expected hover is the node between them, so neither argument can simply be echoed back.
    BaseObject* scene = named("SceneObject");
    BaseObject* bikeDummy = named("BikeDummy");
    BaseObject* wheel = named("Wheel");
    scene->addChild(bikeDummy);
    bikeDummy->addChild(wheel);

    // Root and part are the same object except for the bike, where the hit lies deeper in a tree.
    // An empty hover list goes with a refusal.
    struct Case {
        const char* name;
        BaseObject* root;
        BaseObject* part;
        bool expand;
        int32_t answer;
        std::vector<BaseObject*> hover;
    };
    const std::vector<Case> cases = {
        {"a world static object", wall, wall, true, Editor::PickRefused, {}},
        {"the world bounds", bounds, bounds, false, Editor::PickRefused, {}},
        {"a glued child alone", first, first, false, Editor::PickHovered, {first}},
        {"a glued child with its group", first, first, true, Editor::PickHovered, {glue, partner}},
        {"a plain crate", lone, lone, true, Editor::PickHovered, {lone}},
        {"a bike part stands for its dummy", scene, wheel, false, Editor::PickHovered, {bikeDummy}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this a refused case would still show the objects hovered by the case before it.
        m_editor->clearHoverGroup();
        EXPECT_EQ(m_editor->pickObject(c.root, c.part, c.expand), c.answer);
        EXPECT_EQ(hovered(), c.hover);
    }
    // Takes the tree apart again, so that the three objects reach the teardown as separate as
    // named() made them.
    scene->removeChild(bikeDummy);
    bikeDummy->removeChild(wheel);
}

// In object picker mode the property being edited decides what may be hit. The same plain crate is
// offered to several properties and refused for different reasons: already selected, not a lamp,
// not a bike part, not a listener, not a data source, not a camera.
TEST_F(Picking, ThePickerAppliesThePropertysRule)
{
    BaseObject* first = nullptr;
    BaseObject* second = nullptr;
    BaseObject* glue = gluedPair(first, second);
    BaseObject* plain = crate(Vec3(4, 0, 0));
    BaseObject* lamp = kind(librarytypes::kFixedLamp, {}, 0, light(1));
    BaseObject* target = object(librarytypes::kDefaultCameraTarget, Vec3());
    BaseObject* camera = object(librarytypes::kPlacedCamera, Vec3(0, 3, 0));
    // The camera event case rests on the camera manager knowing this object, so the setup stops
    // here if it does not.
    ASSERT_NE(m_track->getCameraObjectManager()->findCamera(camera), nullptr);
    BaseObject* splitter = kind(librarytypes::kFilterImpulseSplitter, {}, kFlagFilter);
    std::vector<BaseObject*> events;
    // Nine listeners for a splitter that is filled with eight: events 0 to 7 become its outputs
    // and event 8 stays outside, to be refused as one too many.
    for (int i = 0; i < 9; ++i)
        events.push_back(kind(librarytypes::kEventVisibility, {}, kFlagEvent));
    TriggerSystem::ImpulseSender* sender = m_triggers->findSender(splitter);
    ASSERT_NE(sender, nullptr);
    kz::DynamicArray<BaseObject*> outputs(8);
    for (int i = 0; i < 8; ++i)
        outputs.pushBack(events[i]);
    sender->setOutputs(outputs);
    // Confirms that the splitter is full. With a free output left, the ninth listener would no
    // longer test the limit.
    ASSERT_EQ(sender->countLinkedOutputs(), 8u);
    BaseObject* scene = named("SceneObject");
    BaseObject* bikeDummy = named("BikeDummy");
    BaseObject* wheel = named("Wheel");
    scene->addChild(bikeDummy);
    bikeDummy->addChild(wheel);
    m_editor->setMode(Editor::ModeObjectPicker);

    // Expansion stays off in this test, so a hit hovers at most one object and a single pointer is
    // enough; null stands for an empty hover group.
    struct Case {
        const char* name;
        int32_t property;
        std::vector<BaseObject*> selected;
        BaseObject* root;
        BaseObject* part;
        int32_t answer;
        BaseObject* hover;
    };
    // The two splitter cases belong together. Event 3 is already an output, so picking it asks for
    // no new place and is accepted even though the splitter is full, while event 8 would need a
    // ninth place.
    const std::vector<Case> cases = {
        {"game event: the glued child hit", OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, {}, first, first,
         Editor::PickHovered, first},
        {"game event: no camera target", OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, {}, target, target,
         Editor::PickRefused, nullptr},
        {"game event: nothing selected is picked", OBJECT_PROPERTY_ID_GAME_EVENT_TARGETS, {plain}, plain, plain,
         Editor::PickRefused, nullptr},
        {"light event: a lamp", OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS, {}, lamp, lamp, Editor::PickHovered, lamp},
        {"light event: no crate", OBJECT_PROPERTY_ID_LIGHT_EVENT_TARGETS, {}, plain, plain, Editor::PickRefused,
         nullptr},
        {"detach bike part: the part under the bike dummy", OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS, {},
         scene, wheel, Editor::PickHovered, wheel},
        {"detach bike part: not a crate", OBJECT_PROPERTY_ID_DETACH_BIKE_PART_EVENT_TARGETS, {}, plain, plain,
         Editor::PickRefused, nullptr},
        {"impulse: a listener the full splitter holds", OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, {splitter},
         events[3], events[3], Editor::PickHovered, events[3]},
        {"impulse: a ninth listener", OBJECT_PROPERTY_ID_IMPULSE_SPLITTER_TARGETS, {splitter}, events[8],
         events[8], Editor::PickRefused, nullptr},
        {"impulse: no listener", OBJECT_PROPERTY_ID_IMPULSE_TARGET, {}, plain, plain, Editor::PickRefused, nullptr},
        {"linking a data source: not a crate", OBJECT_PROPERTY_ID_VISIBILITY, {}, plain, plain, Editor::PickRefused,
         nullptr},
        {"relative object: the glued child", OBJECT_PROPERTY_ID_CAMERA_OBJECT_RELATIVE_OBJECT, {}, second, second,
         Editor::PickHovered, second},
        {"camera event: a camera the camera manager holds", OBJECT_PROPERTY_ID_CAMERA_EVENT_TARGETS, {}, camera,
         camera, Editor::PickHovered, camera},
        {"camera event: not a crate", OBJECT_PROPERTY_ID_CAMERA_EVENT_TARGETS, {}, plain, plain, Editor::PickRefused,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer depends on the selection: the splitter must be selected for its outputs to
        // count, and a selected crate is refused as its own target. Leftovers from an earlier case
        // would change the result.
        m_editor->getSelection().clear();
        for (BaseObject* object : c.selected)
            ASSERT_TRUE(m_editor->getSelection().addObject(object));
        m_editor->setPickerPropertyId(c.property);
        m_editor->clearHoverGroup();
        EXPECT_EQ(m_editor->pickObject(c.root, c.part, false), c.answer);
        // Turns the single expected pointer into a list, so that null compares equal to an empty
        // hover group.
        EXPECT_EQ(hovered(), c.hover != nullptr ? std::vector<BaseObject*>{c.hover} : std::vector<BaseObject*>{});
    }
    (void)glue;
    scene->removeChild(bikeDummy);
    bikeDummy->removeChild(wheel);
}

// Linking a data source to the selected object's value: a source the selection already feeds
// would close a loop, a source at the end of a chain as long as the evaluation allows would
// make it too deep; the binding check leaves every binding as it was.
TEST_F(Picking, LinkingADataSourceReportsCyclesAndDeepChains)
{
    BaseObject* selected = variable();
    BaseObject* fedBySelected = variable();
    // Picking a source means that it would feed the selected object. With selected already feeding
    // fedBySelected, picking the latter would lead from selected to fedBySelected and back.
    feed(selected, fedBySelected);
    BaseObject* free = variable();
    // Binding a source to the head of a chain as long as the evaluation allows makes the source's
    // chain one node too long; a chain one node shorter still fits.
    const auto chainOf = [this](int32_t nodes) {
        // Links the nodes front to back and returns the front, which nothing feeds. For three
        // nodes the bindings are 0 to 1 and 1 to 2, and node 0 is returned. The count must be at
        // least one, since the front of an empty list is taken.
        std::vector<BaseObject*> chain;
        for (int32_t i = 0; i < nodes; ++i)
            chain.push_back(variable());
        // Written as i + 1 < size so that the unsigned size is not reduced below zero; a chain of
        // one node gets no binding.
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            feed(chain[i], chain[i + 1]);
        return chain.front();
    };
    BaseObject* deepHead = chainOf(TriggerSystem::DataSource::kMaxChainDepth);
    // With free placed above it this chain has exactly kMaxChainDepth nodes, while the one above
    // deepHead has one more. The two heads pin the limit from both sides.
    BaseObject* fittingHead = chainOf(TriggerSystem::DataSource::kMaxChainDepth - 1);
    m_editor->setMode(Editor::ModeObjectPicker);
    // The same property that feed() binds, so the cycle and depth checks run along the chains
    // built above.
    m_editor->setPickerPropertyId(OBJECT_PROPERTY_ID_VARIABLE_VALUE);

    struct Case {
        const char* name;
        BaseObject* selected;
        BaseObject* picked;
        int32_t answer;
    };
    const std::vector<Case> cases = {
        {"a free source", selected, free, Editor::PickHovered},
        {"a source the selection feeds closes a cycle", selected, fedBySelected, Editor::PickCycle},
        {"the selection itself", selected, selected, Editor::PickRefused},
        {"a source above a chain as long as allowed", deepHead, free, Editor::PickTooDeep},
        {"a source above a chain one shorter", fittingHead, free, Editor::PickHovered},
        {"not a data source", selected, crate(Vec3(3, 0, 0)), Editor::PickRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->getSelection().clear();
        ASSERT_TRUE(m_editor->getSelection().addObject(c.selected));
        m_editor->clearHoverGroup();
        EXPECT_EQ(m_editor->pickObject(c.picked, c.picked, false), c.answer);
        // A cycle and a chain that is too deep have codes of their own, but they leave the hover
        // group as empty as a plain refusal does.
        EXPECT_EQ(hovered(), c.answer == Editor::PickHovered ? std::vector<BaseObject*>{c.picked}
                                                             : std::vector<BaseObject*>{});
        // None of the objects selected in these cases is fed by anything at the start, so a
        // binding found here could only have been left behind by the pick.
        EXPECT_EQ(m_triggers->findBinding(c.selected, OBJECT_PROPERTY_ID_VARIABLE_VALUE), nullptr)
            << "the check binds nothing";
        // The flag is shared by the whole data source system; if a pick left it set, later
        // evaluations would still run as a dry run.
        EXPECT_FALSE(TriggerSystem::DataSource::flags().dryRun);
    }
    // The other half of the promise: the binding made before the picks is still there after them.
    EXPECT_TRUE(sourceNode(selected).hasBinding(fedBySelected, OBJECT_PROPERTY_ID_VARIABLE_VALUE));
}

// A connection's target properties refuse the body the other side holds; picking the
// connection's owner outside the picker hovers the owner while it has no pivot markers.
TEST_F(Picking, ConnectionTargetsRefuseTheOtherSidesBody)
{
    // Connection targets are bodies, so these crates are made with one and put in the physics
    // world.
    BaseObject* first = solid(kTypeCrate, Vec3(0, 2, 0));
    BaseObject* second = solid(kTypeCrate, Vec3(2, 2, 0));
    BaseObject* free = solid(kTypeCrate, Vec3(4, 2, 0));
    BaseObject* owner = object(librarytypes::kPhysicsConnection, Vec3());
    PhysicsConnection* connection = m_track->getPhysicsConnectionManager()->findConnection(owner);
    ASSERT_NE(connection, nullptr);
    // The connection counts its sides from 0 while the property names count from 1: side 0 goes
    // with TARGET1 and side 1 with TARGET2. So first is refused for TARGET2 and second for
    // TARGET1.
    connection->setTarget(0, first, false);
    connection->setTarget(1, second, false);
    // Matters for the end of the test: with markers present, hovering the owner would give the
    // markers and not the owner itself.
    ASSERT_EQ(connection->getPivotObject(0), nullptr) << "no marker kinds in this library";
    m_editor->setMode(Editor::ModeObjectPicker);

    struct Case {
        const char* name;
        int32_t property;
        BaseObject* picked;
        int32_t answer;
    };
    const std::vector<Case> cases = {
        {"first side: its own body again", OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1, first, Editor::PickHovered},
        {"first side: the second side's body", OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1, second,
         Editor::PickRefused},
        {"second side: the first side's body", OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET2, first,
         Editor::PickRefused},
        {"second side: a free body", OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET2, free, Editor::PickHovered},
        {"no connection owner as a target", OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET2, owner,
         Editor::PickRefused},
    };
    // Selected once for the whole table, because the target properties are judged against the
    // connection that is selected; the cases change the property and the hit.
    ASSERT_TRUE(m_editor->getSelection().addObject(owner));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_editor->setPickerPropertyId(c.property);
        m_editor->clearHoverGroup();
        EXPECT_EQ(m_editor->pickObject(c.picked, c.picked, false), c.answer);
        EXPECT_EQ(hovered(), c.answer == Editor::PickHovered ? std::vector<BaseObject*>{c.picked}
                                                             : std::vector<BaseObject*>{});
    }
    m_editor->getSelection().clear();
    // Outside the picker no target rule applies, so the owner that was just refused as a target
    // can be hovered.
    m_editor->setMode(Editor::ModeGrab);
    m_editor->clearHoverGroup();
    EXPECT_EQ(m_editor->pickObject(owner, owner, false), Editor::PickHovered);
    EXPECT_EQ(hovered(), std::vector<BaseObject*>{owner});
}

// With a library that makes the pivot markers, hovering a connection hovers its two markers
// together; a marker alone is hovered by itself.
class PickingWithPivotMarkers : public Picking {
protected:
    // The body of this destructor runs before m_markers is destroyed, and the base class members
    // go later still. Dropping the track here means that it does not outlive the marker library.
    ~PickingWithPivotMarkers() override { m_track.reset(); }

    // A member, so it is in place before SetUp() runs for the test.
    zvtest::PivotMarkerLibrary m_markers;
};

TEST_F(PickingWithPivotMarkers, AConnectionHoversItsTwoMarkersTogether)
{
    BaseObject* first = solid(kTypeCrate, Vec3(0, 2, 0));
    BaseObject* second = solid(kTypeCrate, Vec3(2, 2, 0));
    BaseObject* owner = object(librarytypes::kPhysicsConnection, Vec3());
    PhysicsConnection* connection = m_track->getPhysicsConnectionManager()->findConnection(owner);
    ASSERT_NE(connection, nullptr);
    // A second connection that gets one target, to show that a connection without markers still
    // hovers as itself.
    BaseObject* half = object(librarytypes::kPhysicsConnection, Vec3(5, 0, 0));
    PhysicsConnection* halfJoined = m_track->getPhysicsConnectionManager()->findConnection(half);
    ASSERT_NE(halfJoined, nullptr);
    halfJoined->setTarget(0, first, true);
    connection->setTarget(0, first, true);
    connection->setTarget(1, second, true);
    // Read after both targets are set, since the markers appear once the connection has its two
    // sides.
    BaseObject* pivot0 = connection->getPivotObject(0);
    BaseObject* pivot1 = connection->getPivotObject(1);
    ASSERT_NE(pivot0, nullptr);
    ASSERT_NE(pivot1, nullptr);
    ASSERT_EQ(halfJoined->getPivotObject(0), nullptr) << "one target makes no markers";

    struct Case {
        const char* name;
        BaseObject* picked;
        std::vector<BaseObject*> hover;
    };
    const std::vector<Case> cases = {
        {"the connection: both markers", owner, {pivot0, pivot1}},
        {"one marker: itself", pivot1, {pivot1}},
        {"a connection with one target: itself", half, {half}},
    };
    // Neither answer may depend on group expansion, so the whole table runs with it off and on.
    for (const bool expand : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (expand ? ", with groups" : ""));
            m_editor->clearHoverGroup();
            EXPECT_EQ(m_editor->pickObject(c.picked, c.picked, expand), Editor::PickHovered);
            // Compared without sorting, so the marker of side 0 is expected before the marker of
            // side 1.
            EXPECT_EQ(hovered(), c.hover);
        }
    }
}

// A block of a building: grabbing with the group takes the whole building, without it the block;
// the picker does not move or break a building's block.
TEST_F(Picking, ABuildingBlockStandsForItsBuildingWhenGrabbed)
{
    constexpr uint32_t kBlockFlag = 0x40;
    BaseObject* block = kind(buildingtest::kWholeA, {{"color0", "1;0"}}, kBlockFlag);
    // Made exactly like block, so that the one difference between them is membership in the
    // building. The picker's differing answers below can then come from nothing else.
    BaseObject* loose = kind(buildingtest::kWholeA, {{"color0", "1;0"}}, kBlockFlag);
    BuildingSeed* seed = buildingtest::readTowerWithUserBlock(*m_track->getBuildingSeedManager(), block);
    ASSERT_NE(seed, nullptr);
    // A sorted copy of the building's objects: binary_search needs the order, and the hovered
    // objects are sorted the same way so that the comparison ignores the order in which they were
    // hovered.
    std::vector<BaseObject*> building(seed->getObjects().begin(), seed->getObjects().end());
    std::sort(building.begin(), building.end());
    // Guards against a seed that does not contain the block; the expansion check would then prove
    // nothing.
    ASSERT_TRUE(std::binary_search(building.begin(), building.end(), block));

    m_editor->setMode(Editor::ModeGrab);
    m_editor->clearHoverGroup();
    EXPECT_EQ(m_editor->pickObject(block, block, true), Editor::PickHovered);
    std::vector<BaseObject*> got = hovered();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, building);
    m_editor->clearHoverGroup();
    EXPECT_EQ(m_editor->pickObject(block, block, false), Editor::PickHovered);
    EXPECT_EQ(hovered(), std::vector<BaseObject*>{block});

    m_editor->setMode(Editor::ModeObjectPicker);
    for (const int32_t property :
         {OBJECT_PROPERTY_ID_OBJECT_TRANSFORM_EVENT_TARGETS, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1}) {
        SCOPED_TRACE(property);
        m_editor->setPickerPropertyId(property);
        m_editor->clearHoverGroup();
        // The hover group is not cleared between the two picks, so the comparison after them also
        // shows that the refused block added nothing.
        EXPECT_EQ(m_editor->pickObject(block, block, false), Editor::PickRefused);
        EXPECT_EQ(m_editor->pickObject(loose, loose, false), Editor::PickHovered);
        EXPECT_EQ(hovered(), std::vector<BaseObject*>{loose});
    }
}

TEST_F(Picking, SingleTargetPropertiesKeepOneTarget)
{
    BaseObject* a = crate(Vec3(1, 0, 0));
    BaseObject* b = crate(Vec3(2, 0, 0));
    // Starts from an empty picker group and toggles a and then b, one group at a time as two
    // separate picks would. It returns what the property let stay.
    const auto pickTwo = [&](int32_t property) {
        m_editor->clearPickerGroup();
        m_editor->setPickerPropertyId(property);
        for (BaseObject* object : {a, b}) {
            ObjectGroup hover;
            hover.addObject(object);
            m_editor->togglePickedTargets(hover);
        }
        const auto& list = m_editor->getPickerGroup().getMembers();
        return std::vector<BaseObject*>(list.begin(), list.end());
    };
    // The second pick replaces the first here, leaving b, while the colour event below keeps both.
    EXPECT_EQ(pickTwo(OBJECT_PROPERTY_ID_CAMERA_OBJECT_TARGET_OBJECT), std::vector<BaseObject*>{b});
    EXPECT_EQ(pickTwo(OBJECT_PROPERTY_ID_COLOR_EVENT_TARGETS), (std::vector<BaseObject*>{a, b}));
    // Toggling a target again takes it out.
    ObjectGroup again;
    // Builds on the last pickTwo() call, which left a and b in the picker group; toggling a again
    // leaves one member.
    again.addObject(a);
    m_editor->togglePickedTargets(again);
    EXPECT_EQ(m_editor->getPickerGroup().getCount(), 1);
}

TEST_F(Picking, AnAreaSelectorHoversWhatTouchesIt)
{
    // The selector needs a body in the world like the crates, because its contents are found by
    // touch.
    BaseObject* selector = solid(librarytypes::kAreaSelector, Vec3(0, 0, 0));
    BaseObject* inside = solid(kTypeCrate, Vec3(0.5f, 0, 0));
    BaseObject* touching = solid(kTypeCrate, Vec3(0, 0.8f, 0));
    BaseObject* away = solid(kTypeCrate, Vec3(10, 0, 0));
    // As far from the selector's centre as inside is, only along another axis, so its absence from
    // the result is due to its kind and not to its distance.
    BaseObject* cameraTarget = solid(librarytypes::kDefaultCameraTarget, Vec3(0, 0, 0.5f));
    // The call below takes no argument and works on the selected area selector.
    ASSERT_TRUE(m_editor->getSelection().addObject(selector));
    m_editor->hoverAreaSelectorContents();
    std::vector<BaseObject*> got = hovered();
    // The order in which touching bodies are found is not part of the expectation, so both lists
    // are sorted.
    std::sort(got.begin(), got.end());
    std::vector<BaseObject*> expected = {inside, touching};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(got, expected) << "never itself, nothing away, no camera target";
    (void)away;
    (void)cameraTarget;
}

// An object marked gameProEditor is refused unless allowInSupercross is set as well; an object
// with neither key is allowed.
TEST_F(Picking, SupercrossPermission)
{
    BaseObject* plain = kind(kTypeCrate, {});
    BaseObject* proOnly = kind(librarytypes::kFixedLamp, {{"gameProEditor", "1"}});
    BaseObject* proAllowed = kind(kTypeSpotLamp, {{"gameProEditor", "1"}, {"allowInSupercross", "1"}});
    EXPECT_TRUE(m_editor->isAllowedInSupercross(plain));
    EXPECT_FALSE(m_editor->isAllowedInSupercross(proOnly));
    EXPECT_TRUE(m_editor->isAllowedInSupercross(proAllowed));
    EXPECT_TRUE(m_editor->isAllowedInSupercross(named("loose")));
    // Asks about the whole track. proOnly is the object that makes it true, and once it is removed
    // the answer turns false although proAllowed, also marked gameProEditor, is still there.
    EXPECT_TRUE(m_editor->hasObjectsNotAllowedInSupercross());
    remove(proOnly);
    EXPECT_FALSE(m_editor->hasObjectsNotAllowedInSupercross());
}

} // namespace editor_picking_test
