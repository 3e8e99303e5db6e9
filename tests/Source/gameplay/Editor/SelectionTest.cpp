/*
 * Tests the editor's selection on a small track: editing world objects through clones, staging,
 * committing and cancelling moves, the gizmo and its overlay, the button states and the
 * select-related actions. The fixture first writes a tiny object library to a scratch folder and
 * opens it, then lets the base fixture start the track and the editor. An edit is staged in a
 * record for each member and reaches the object on commit, or is dropped on a cancel. Frames and
 * turns are also worked out by a python model that reads the same cases as text, and the two
 * results are compared.
 */
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tSelectRelatedRows.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzMaterialManager.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"
#include "tests/Source/gameplay/Editor/PythonModel.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ObjectLibraryFixture.h"
#include "tests/support/ScratchFolder.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace selection_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// Slack for results of float arithmetic. Checks that pass 0.0f instead want a value that was
// carried over without any change.
constexpr float kTolerance = 1e-5f;
constexpr float kHalfPi = 1.5707963f;
// A base-world kind of the small library.
constexpr uint32_t kTypeRock = 0x0C8A7E77u;
// Given to object() as its last argument, this makes a crate that the selection treats as a
// terrain stamp.
constexpr uint32_t kTerrainDecalFlag = 0x100;

using zvtest::expectNear;
using zvtest::expectSameTurn;
using zvtest::turnAbout;

// The editor's track with an object library of its own: the six gizmo templates, the two box
// gizmos, the default camera, the glue marker and a rock of the base world, all plain dummies.
class Selection : public zvtest::PropertyKindsTrack {
protected:
    // The order matters: the object kinds are registered before scenes are used, the library is
    // open before the base set-up runs, and the gizmo space comes last because the editor exists
    // only after the base set-up.
    void SetUp() override
    {
        kz::graphics::engine::registerSceneObjectKinds();
        kz::registerPhysicsObjectKinds();
        m_libraryServices.start(m_folder.root());
        // One dummy scene serves all the library entries, so the kinds differ by id and entry name
        // but not by shape. Once its bytes are in the file the object itself is no longer needed
        // and its reference is given back.
        BaseObject* plain = zvtest::nameObject(new kz::graphics::engine::DummyObject(), "Plain");
        m_folder.write("scenes/plain.scn", zvtest::sceneBytes(plain));
        plain->release();
        std::string entries;
        for (uint32_t id : ObjectGroupSelection::kTemplateIds)
            entries += zvtest::libraryEntry("Gizmo", id, "scenes/plain.scn", "<object/>");
        for (uint32_t id : {librarytypes::kScaleGizmoBox, librarytypes::kHeightGizmoBox, kTypeRock,
                            librarytypes::kDefaultCamera, librarytypes::kGlueHandle})
            entries += zvtest::libraryEntry("Thing", id, "scenes/plain.scn", "<object/>");
        const std::string xml = "<collection><categories><category name=\"Root\"><objects>" + entries +
                                "</objects></category></categories></collection>";
        m_libraryServices.openLibrary(xml);
        PropertyKindsTrack::SetUp();
        m_editor->assignGizmoSpace(ObjectGroupSelection::FrameGlobal);
    }
    // Undoes SetUp backwards. The track is reset here by hand because it belongs to the base class
    // and would otherwise live on until after the library services have stopped, while it still
    // holds objects made from that library.
    void TearDown() override
    {
        PropertyKindsTrack::TearDown();
        m_track.reset();
        m_libraryServices.stop();
    }

    ObjectGroupSelection& selection() { return m_editor->getSelection(); }

    // A rock of the base world: registered under its identifier, its scene group filed.
    BaseObject* rock(const char* name, const Vec3& at)
    {
        // The name matters: its hash is the key under which the rock is filed, so it has to be set
        // before fileWorldObject, and two rocks in one test need different names. Position and
        // matrix are also settled before the object is activated.
        BaseObject* made = m_track->createObject(kTypeRock, 1, false);
        EXPECT_NE(made, nullptr);
        made->setIdentifier(kz::HashKey(name, true));
        made->setPosition(at);
        made->updateTransformMatrix();
        m_track->fileWorldObject(made->getIdentifier().getHash(), made, 0);
        m_track->activateObject(made, Track::KindBaseWorld, false, true);
        return made;
    }
    // Being hidden is a flag on the object's scene group. An object without a group counts as not
    // hidden, so a false here doesn't prove that the object is in the scene.
    bool hidden(BaseObject* object) const
    {
        const kz::OctreeItem* group = m_track->sceneGroupOf(object);
        return group != nullptr && (group->getFlags() & kz::OCTREE_ITEM_FLAG_HIDDEN) != 0;
    }
    // The record that carries a member's edit until it is committed. After moveSelection or
    // rotateSelection the tests read the new position and rotation from here.
    ObjectModification* staged(BaseObject* member) { return selection().getStagedModification(member); }

    // Declared before the services, so the folder is removed only after the services that read
    // from it are gone.
    zvtest::ScratchFolder m_folder{"selection"};
    zvtest::LibraryServices m_libraryServices;
};

// ---- Clones, start transforms and the object mover ----

TEST_F(Selection, MakesItsTemplatesAndRegistersTheProperties)
{
    // The templates stand in the same order as kTemplateIds. The gizmo tests further down rely on
    // that when they expect kTemplateIds[1] or kTemplateIds[5].
    for (int i = 0; i < ObjectGroupSelection::kTemplateCount; ++i) {
        ASSERT_NE(selection().getTemplate(i), nullptr) << i;
        EXPECT_EQ(GameUtils::definitionTypeOf(selection().getTemplate(i)), ObjectGroupSelection::kTemplateIds[i]);
    }
    // Setters are looked up by property id; a null would mean that the select action of that
    // property has nothing to call.
    EXPECT_NE(ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_GLUE_GROUP_SELECT_PIVOT), nullptr);
    EXPECT_NE(ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SELECT_PIVOT), nullptr);
    EXPECT_NE(ObjectPropertyRegistry::findIntSetter(OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT), nullptr);
}

// Selecting a rock of the base world puts a clone into the selection and hides the rock itself. A
// cancel deletes the clone and shows the rock again; a commit keeps the clone and leaves the rock
// hidden and listed as removed. Two rocks are used so that each path begins with an untouched one.
TEST_F(Selection, ARegisteredObjectIsEditedThroughItsClone)
{
    BaseObject* kept = rock("kept", Vec3(4, 0, 0));
    BaseObject* dropped = rock("dropped", Vec3(-4, 0, 0));

    // Cancelling the mover: the rock comes back where it was, its clone goes.
    ASSERT_TRUE(selection().addObject(dropped));
    BaseObject* clone = selection().getFirstMember();
    ASSERT_NE(clone, dropped);
    EXPECT_EQ(selection().findReplacedObject(clone), dropped);
    EXPECT_TRUE(hidden(dropped));
    EXPECT_FALSE(m_track->isObjectRegistered(clone));
    expectNear(*selection().findStartPosition(clone), Vec3(-4, 0, 0), 0.0f, "start");
    selection().moveSelection(Vec3(0, 0, 3));
    // Writes the staged move into the clone without ending the edit: the start position stays
    // known, so the revert that follows can still undo the move. The clone goes from (-4, 0, 0) by
    // (0, 0, 3) to (-4, 0, 3).
    selection().commitMemberTransforms(false);
    expectNear(clone->getPosition(), Vec3(-4, 0, 3), kTolerance, "the clone moved");
    selection().revertTransform();
    EXPECT_FALSE(hidden(dropped));
    // Showing the rock again is not enough; its entry, keyed by the identifier's hash, must be
    // gone from the removed objects too.
    EXPECT_EQ(m_track->getRemovedWorldObjects().findValue(dropped->getIdentifier().getHash()), nullptr);
    EXPECT_EQ(selection().getCount(), 0) << "the deleted clone left the selection";
    EXPECT_EQ(selection().getCloneCount(), 0);
    expectNear(dropped->getPosition(), Vec3(-4, 0, 0), 0.0f, "the rock never moved");

    // Committing: the clone stays where it was moved, the rock stays away.
    ASSERT_TRUE(selection().addObject(kept));
    // The pointer from the first half refers to a deleted clone, so it has to be fetched again.
    clone = selection().getFirstMember();
    selection().moveSelection(Vec3(0, 0, 3));
    selection().finishTransform();
    EXPECT_EQ(selection().getFirstMember(), clone);
    // The clone is still selected, but after the commit it is an ordinary member with no replaced
    // object to go back to, so it no longer counts as a clone.
    EXPECT_EQ(selection().getCloneCount(), 0);
    EXPECT_TRUE(hidden(kept));
    EXPECT_EQ(m_track->getRemovedWorldObjects().findValue(kept->getIdentifier().getHash()), kept);
    expectNear(clone->getPosition(), Vec3(4, 0, 3), kTolerance, "moved clone");
    expectNear(*selection().findStartPosition(clone), Vec3(4, 0, 3), kTolerance, "the commit is the next start");
    expectNear(kept->getPosition(), Vec3(4, 0, 0), 0.0f, "the rock never moved");
}

// A crate of the track is selected as itself, without a clone, so a cancel must restore it in
// place and keep it selected. Position and scale are both staged to show that the whole record is
// dropped and not just the move.
TEST_F(Selection, CancellingPutsMembersBackAndDropsWhatWasStaged)
{
    BaseObject* crateA = crate(Vec3(1, 0, 0));
    ASSERT_TRUE(selection().addObject(crateA));
    ObjectModification* record = selection().stageModification(crateA);
    record->setPosition(Vec3(9, 9, 9));
    record->setScale(Vec3(2, 2, 2));
    selection().revertTransform();
    expectNear(crateA->getPosition(), Vec3(1, 0, 0), 0.0f, "start position");
    expectNear(crateA->getScale(), Vec3(1, 1, 1), 0.0f, "the staged scale was dropped");
    EXPECT_EQ(selection().getCount(), 1) << "an object of the track stays selected";
}

// Adding the first glued crate makes its group store the transforms of its members. With a second
// member of the same group selected this must not happen, so the stored state is cleared in
// between and checked again after the second add. storeMemberTransform answers with the member's
// group, or null for a crate that isn't glued.
TEST_F(Selection, OnlyALoneMemberOfItsGlueGroupSnapshotsIt)
{
    BaseObject* glue = glueBox();
    BaseObject* first = crate(Vec3(1, 0, 0));
    BaseObject* second = crate(Vec3(2, 0, 0));
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->addMember(first));
    ASSERT_TRUE(group->addMember(second));
    BaseObject* loose = crate(Vec3(5, 0, 0));

    EXPECT_EQ(selection().storeMemberTransform(loose), nullptr);
    ASSERT_TRUE(selection().addObject(first));
    EXPECT_TRUE(group->hasStoredTransforms()) << "one member: the group snapshots itself";
    // Restoring also discards the stored transforms, which gives the second half of the test a
    // clean start.
    group->restoreTransforms();
    ASSERT_FALSE(group->hasStoredTransforms());
    ASSERT_TRUE(selection().addObject(second));
    EXPECT_FALSE(group->hasStoredTransforms()) << "two members of one group: no snapshot";
    EXPECT_EQ(selection().storeMemberTransform(second), group);
}

TEST_F(Selection, TheFiveHundredAndFirstMemberIsRefused)
{
    // The crates are laid out in rows of twenty by whole-number division, so no two share a place:
    // number 21, for example, lands at (1, 0, 1).
    for (int i = 0; i < 499; ++i)
        ASSERT_TRUE(selection().addObject(crate(Vec3(float(i % 20), 0, float(i / 20)))));
    // Cleared first, so that a warning seen below can only come from the two adds that follow. The
    // 500th member goes in without one; the 501st is refused, raises the flag and leaves the count
    // at 500.
    m_editor->clearPendingFlags();
    EXPECT_TRUE(selection().addObject(crate())) << "499 + 1";
    EXPECT_EQ(m_editor->getPendingFlags() & ObjectGroup::kWarningGroupFull, 0u);
    EXPECT_FALSE(selection().addObject(crate()));
    EXPECT_NE(m_editor->getPendingFlags() & ObjectGroup::kWarningGroupFull, 0u);
    EXPECT_EQ(selection().getCount(), 500);
}

// ---- Queries ----

TEST_F(Selection, GizmoKindFollowsTheSharedCapabilities)
{
    m_track->getCameraObjectManager()->createDefaultCameras();
    BaseObject* global = m_track->getCameraObjectManager()->getDefaultCamera(0)->getSceneObject();
    BaseObject* second = m_track->getCameraObjectManager()->getDefaultCamera(1)->getSceneObject();
    ASSERT_NE(global, nullptr);
    ASSERT_NE(second, nullptr);
    struct Case {
        const char* name;
        std::vector<BaseObject*> members;
        int32_t kind;
    };
    BaseObject* stamp = object(kTypeCrate, Vec3(), nullptr, nullptr, kTerrainDecalFlag);
    // Both the number and the kind of members count: one default camera gets a single axis, but
    // two of them get all axes like a crate does.
    const std::vector<Case> cases = {
        {"one default camera", {global}, ObjectGroupSelection::GizmoSingleAxis},
        {"both default cameras", {global, second}, ObjectGroupSelection::GizmoAxes},
        {"a crate", {crate()}, ObjectGroupSelection::GizmoAxes},
        {"a terrain stamp", {stamp}, ObjectGroupSelection::GizmoSingleAxis},
        {"a driving-line point", {linePoint(Vec3())}, ObjectGroupSelection::GizmoLinePoint},
        {"nothing", {}, ObjectGroupSelection::GizmoNone},
    };
    for (const Case& c : cases) {
        selection().clear();
        for (BaseObject* member : c.members)
            ASSERT_TRUE(selection().addObject(member)) << c.name;
        EXPECT_EQ(selection().getGizmoKind(), c.kind) << c.name;
    }
    m_editor->startCameraViewCheck(true);
    EXPECT_EQ(selection().getGizmoKind(), ObjectGroupSelection::GizmoNone) << "camera-view check";

    // The editor turns a lone default camera about its view axis, in its own space.
    m_editor->startCameraViewCheck(false);
    selection().clear();
    ASSERT_TRUE(selection().addObject(global));
    EXPECT_TRUE(selection().isOneDefaultCamera());
    // Axis 0 is set on purpose, and SetUp chose the global space, so both the change to axis 2 and
    // the change to the local space must come from updateGizmoMode.
    m_editor->setActiveAxis(0);
    m_editor->updateGizmoMode();
    EXPECT_EQ(m_editor->getActiveAxis(), 2);
    EXPECT_EQ(m_editor->getGizmoSpace(), ObjectGroupSelection::FrameLocal);
}

TEST_F(Selection, GroupButtonStateOfTheFiveCases)
{
    BaseObject* a = crate();
    BaseObject* b = crate();
    BaseObject* c = crate();
    BaseObject* loneGrouped = crate();
    kz::DynamicArray<BaseObject*> pair(2);
    pair.pushBack(a);
    pair.pushBack(b);
    m_track->getObjectGroupTable()->createGroup(pair);
    kz::DynamicArray<BaseObject*> other(2);
    // The partner added next is never selected, so loneGrouped always stands for just a part of
    // its group.
    other.pushBack(loneGrouped);
    other.pushBack(crate());
    m_track->getObjectGroupTable()->createGroup(other);
    struct Case {
        const char* name;
        std::vector<BaseObject*> members;
        int32_t state;
    };
    // State 2 needs the selection to be exactly one whole group: a and b give 2, but adding c
    // drops it to 1. An area selector gives 3 even though the whole group is selected beside it.
    const std::vector<Case> cases = {
        {"one ungrouped object", {c}, 0},
        {"one grouped object", {loneGrouped}, 3},
        {"two ungrouped objects", {c, crate()}, 1},
        {"exactly a whole group", {a, b}, 2},
        {"a whole group and one more", {a, b, c}, 1},
        {"an area selector among them", {a, b, areaSelector()}, 3},
    };
    for (const Case& k : cases) {
        selection().clear();
        for (BaseObject* member : k.members)
            ASSERT_TRUE(selection().addObject(member)) << k.name;
        EXPECT_EQ(selection().getGroupButtonState(), k.state) << k.name;
    }
}

// The button state counts only objects that can be glued. Two crates give 1 and a single crate
// gives 0, so each excluded kind is paired with one crate: a 0 shows that the second object was
// left out of the count.
TEST_F(Selection, GlueButtonStateLeavesOutTheExcludedKinds)
{
    BaseObject* glue = glueBox();
    BaseObject* glued = crate();
    // Gives the glue object a child, which the case with state 2 needs, and makes the crate a
    // glued one for the case with state 3.
    ASSERT_TRUE(m_track->getGlueGroupManager()->findGroup(glue)->addMember(glued));
    struct Case {
        std::string name;
        std::vector<BaseObject*> members;
        int32_t state;
    };
    std::vector<Case> cases = {
        {"two crates", {crate(), crate()}, 1},
        {"one crate", {crate()}, 0},
        {"a glue object with children", {glue}, 2},
        {"a glued crate and a checkpoint", {glued, checkpoint()}, 3},
        {"a glue marker", {crate(), object(librarytypes::kGlueHandle, Vec3())}, 0},
        {"a driving-line point", {crate(), linePoint(Vec3())}, 0},
        {"a definition flag", {crate(), object(kTypeCrate, Vec3(), nullptr, nullptr, 0x2)}, 0},
    };
    // Every kind that can never be glued, named here rather than read from the catalogue's group.
    for (uint32_t type :
         {librarytypes::kWaterA, librarytypes::kVibration, librarytypes::kPhysicsConnection,
          librarytypes::kAreaSelector, librarytypes::kConnectionTarget0, librarytypes::kConnectionTarget1,
          librarytypes::kAreaClear, librarytypes::kWaterC, librarytypes::kWaterB, librarytypes::kPhysicsActivation,
          librarytypes::kTriggerSphere, librarytypes::kDefaultCamera, librarytypes::kTriggerPlate,
          librarytypes::kWaterD, librarytypes::kTriggerBox})
        cases.push_back({"excluded type " + std::to_string(type), {crate(), object(type, Vec3())}, 0});
    for (const Case& c : cases) {
        selection().clear();
        for (BaseObject* member : c.members)
            ASSERT_TRUE(selection().addObject(member)) << c.name;
        EXPECT_EQ(selection().getGlueButtonState(), c.state) << c.name;
    }
}

TEST_F(Selection, DrivingLinePointsStepWithinTheLineAndCurvesStayAboveOne)
{
    // The line has to exist before its points are made, and update() runs once all four are in
    // place, 20 units apart along x.
    m_track->getDrivingLines().setLineCount(1);
    std::vector<BaseObject*> points;
    for (int i = 0; i < 4; ++i)
        points.push_back(linePoint(Vec3(float(i) * 20.0f, 0, 0)));
    m_track->getDrivingLines().update();
    struct Case {
        const char* name;
        BaseObject* from;
        int32_t direction;
        BaseObject* to;
    };
    // Stepping stops at the ends and doesn't wrap round: points[0] going back and points[3] going
    // forward stay where they are. Direction 0 leaves the selection alone as well.
    const Case cases[] = {
        {"forward", points[1], 1, points[2]},
        {"back", points[2], -1, points[1]},
        {"forward from the second-to-last point", points[3], 1, points[3]},
        {"back from the first point", points[0], -1, points[0]},
        {"neither way", points[2], 0, points[2]},
    };
    for (const Case& c : cases) {
        selection().clear();
        ASSERT_TRUE(selection().addObject(c.from));
        selection().stepDrivingLinePoints(c.direction);
        ASSERT_EQ(selection().getCount(), 1) << c.name;
        EXPECT_EQ(selection().getFirstMember(), c.to) << c.name;
    }

    selection().clear();
    ASSERT_TRUE(selection().addObject(points[1]));
    m_editor->clearPendingFlags();
    // Far more than the curve can lose, so the length stops at the least value of 1. The next call
    // adds 2.5 and gets 3.5, which shows that the limited value was stored and not the sum far
    // below zero.
    selection().adjustCurve(-1000.0f);
    EXPECT_EQ(m_track->getDrivingLines().findControlPoint(points[1])->m_value.tangentLength, 1.0f);
    EXPECT_NE(m_editor->getPendingFlags() & ObjectGroupSelection::kWarningCurveChanged, 0u);
    selection().adjustCurve(2.5f);
    EXPECT_EQ(m_track->getDrivingLines().findControlPoint(points[1])->m_value.tangentLength, 3.5f);
}

// ---- The gizmo ----

TEST_F(Selection, GizmoVariationsFollowTheGroupRadius)
{
    // The larger gizmo takes over just above a radius of 5: a half span of 3.5 gives 3.5 + 1.5 =
    // 5.0 and variation 2, while 3.51 gives 5.01 and variation 8.
    struct Case {
        float halfSpan;
        uint32_t variation;
        uint32_t childVariation;
    };
    // The radius is the farthest member's distance plus the least radius 1.5.
    for (const Case& c : {Case{3.5f, 2, 1}, Case{3.51f, 8, 4}}) {
        selection().clear();
        ASSERT_TRUE(selection().addObject(crate(Vec3(-c.halfSpan, 0, 0))));
        ASSERT_TRUE(selection().addObject(crate(Vec3(c.halfSpan, 0, 0))));
        EXPECT_NEAR(selection().getRadius(), c.halfSpan + 1.5f, 1e-6f);
        selection().setGizmoAxis(1);
        BaseObject* gizmo = selection().getGizmoObject();
        ASSERT_NE(gizmo, nullptr);
        EXPECT_EQ(GameUtils::definitionTypeOf(gizmo), ObjectGroupSelection::kTemplateIds[1]);
        EXPECT_EQ(gizmo->getVariation(), c.variation);
        const int32_t count = gizmo->getChildrenCount();
        ASSERT_GE(count, 2);
        // Only the last two children are checked; the assertion on the count above keeps the first
        // index from going below zero.
        for (int32_t i = count - 2; i < count; ++i)
            EXPECT_EQ(gizmo->getChild(i)->getVariation(), c.childVariation);
    }
    // A free-move gizmo in overlay mode with the move tool.
    m_editor->assignGizmoHandles(true);
    // With the handles and the mouse tools both switched on, axis 2 leads to the template at index
    // 5.
    m_editor->assignMouseTools(true);
    selection().setGizmoAxis(2);
    ASSERT_NE(selection().getGizmoObject(), nullptr);
    EXPECT_EQ(GameUtils::definitionTypeOf(selection().getGizmoObject()), ObjectGroupSelection::kTemplateIds[5]);
    selection().clear();
    EXPECT_EQ(selection().getGizmoObject(), nullptr);
}

TEST_F(Selection, GizmoOverlayOffShowsTheObjectAndOnHidesIt)
{
    ASSERT_TRUE(selection().addObject(crate(Vec3(2, 0, 0))));
    selection().resetGizmoToGroup();
    selection().setGizmoAxis(0);
    BaseObject* gizmo = selection().getGizmoObject();
    ASSERT_NE(gizmo, nullptr);
    // Held by reference, so the checks below see what each later updateGizmo() writes. The gizmo
    // pointer is different: it has to be fetched again whenever the object is made anew.
    const ObjectGroupSelection::GizmoOverlay& overlay = selection().getGizmoOverlay();
    EXPECT_EQ(overlay.style, -1);
    expectNear(overlay.scale, Vec3(), 0.0f, "off");
    EXPECT_EQ(gizmo->getFlags() & ObjectGroupSelection::kHiddenFlag, 0);

    m_editor->assignGizmoHandles(true);
    m_editor->forceActiveAxis(2);
    // The forced axis makes the gizmo object anew for that axis.
    gizmo = selection().getGizmoObject();
    ASSERT_NE(gizmo, nullptr);
    selection().updateGizmo();
    EXPECT_EQ(overlay.style, 0);
    EXPECT_EQ(overlay.mask, 7);
    EXPECT_EQ(overlay.hoveredAxis, 2);
    EXPECT_EQ(overlay.state, 0);
    expectNear(overlay.position, Vec3(2, 0, 0), 0.0f, "at the pivot");
    EXPECT_NE(gizmo->getFlags() & ObjectGroupSelection::kHiddenFlag, 0) << "the overlay draws it";
    EXPECT_TRUE(overlay.memberPositions.isEmpty());

    // The user pivot being edited shows the object again; solo pivots send one gizmo per member.
    m_editor->assignPivotMode(ObjectGroupSelection::PivotUser);
    m_editor->setPivotEditing(true);
    m_editor->setPivotHandleHovered(true);
    selection().updateGizmo();
    EXPECT_EQ(overlay.state, 4);
    EXPECT_EQ(gizmo->getFlags() & ObjectGroupSelection::kHiddenFlag, 0);
    m_editor->assignPivotMode(ObjectGroupSelection::PivotSolo);
    selection().updateGizmo();
    ASSERT_EQ(overlay.memberPositions.getCount(), 1);
    expectNear(overlay.memberPositions[0], Vec3(2, 0, 0), 0.0f, "member gizmo");
}

// What the selection sends reaches the frame that draws it: the gizmo and the solo pivots.
TEST_F(Selection, TheGizmoAndTheSoloPivotsReachTheFrame)
{
    // The renderer lives on this test's stack and is only lent to the track, so the last line of
    // the test takes it away again before it is destroyed.
    TrackRenderer renderer(*m_track);
    TrackTestAccess::setRenderer(*m_track, &renderer);
    renderer.initGraphics();
    const kz::graphics::engine::SceneRendererDeferredX& frame = *renderer.getDeferredRenderer();
    ASSERT_TRUE(selection().addObject(crate(Vec3(2, 0, 0))));
    ASSERT_TRUE(selection().addObject(crate(Vec3(-2, 0, 4))));
    selection().resetGizmoToGroup();
    m_editor->assignGizmoHandles(true);
    m_editor->forceActiveAxis(1);
    m_editor->assignPivotMode(ObjectGroupSelection::PivotSolo);
    selection().updateGizmo();
    const ObjectGroupSelection::GizmoOverlay& overlay = selection().getGizmoOverlay();
    // A copy of the state at this moment, unlike the frame itself, which is a reference. That is
    // why it is read again further down after the handles are switched off.
    kz::graphics::engine::TransformHandleState drawn = frame.getTransformHandles();
    EXPECT_EQ(drawn.m_mode, overlay.style);
    // Compared with the number as well as with the overlay, since two equal values of -1 would
    // mean that both are off.
    EXPECT_EQ(drawn.m_mode, 0);
    EXPECT_EQ(drawn.m_highlightedAxis, 1);
    EXPECT_EQ(drawn.m_mask, overlay.mask);
    EXPECT_EQ(drawn.m_pivotKind, overlay.state);
    EXPECT_EQ(drawn.m_position, overlay.position);
    EXPECT_EQ(drawn.m_scale, overlay.scale);
    // One pivot for each member, in the order in which the members were selected.
    ASSERT_EQ(drawn.m_pivotPositions.size(), 2u);
    ASSERT_EQ(drawn.m_pivotOrientations.size(), 2u);
    EXPECT_EQ(drawn.m_pivotPositions[0], Vec3(2, 0, 0));
    EXPECT_EQ(drawn.m_pivotPositions[1], Vec3(-2, 0, 4));

    // Another pivot mode sends no pivots; handles off hide the gizmo.
    m_editor->assignPivotMode(ObjectGroupSelection::PivotAverage);
    selection().updateGizmo();
    EXPECT_TRUE(frame.getTransformHandles().m_pivotPositions.empty());
    m_editor->assignGizmoHandles(false);
    selection().updateGizmo();
    drawn = frame.getTransformHandles();
    EXPECT_EQ(drawn.m_mode, -1);
    TrackTestAccess::setRenderer(*m_track, nullptr);
}

TEST_F(Selection, TheGizmoStaysWithinTheGroupRadius)
{
    // Each crate is 2 away from the middle, and the least radius of 1.5 is added, so the gizmo may
    // go 3.5 from the pivot. A push of 100 along x must therefore end at x 3.5.
    ASSERT_TRUE(selection().addObject(crate(Vec3(-2, 0, 0))));
    ASSERT_TRUE(selection().addObject(crate(Vec3(2, 0, 0))));
    selection().resetGizmoToGroup();
    selection().moveGizmo(Vec3(100, 0, 0));
    std::ostringstream in;
    in << "case clamp\nop clampgizmo 100 0 0 " << selection().getRadius() << "\npivot 0 0 0\nend\n";
    const zvtest::ModelAnswers model = zvtest::askPythonModel(ZV_NUMPY_PYTHON, "selection_gizmo_model.py", in.str());
    const std::vector<double>& gizmo = model.at("clamp gizmo");
    expectNear(selection().getGizmoPosition(), Vec3(float(gizmo[0]), float(gizmo[1]), float(gizmo[2])), kTolerance,
               "clamped");
    EXPECT_NEAR(selection().getGizmoPosition().x, 3.5f, kTolerance);
    // From (3.5, 0, 0) this leads to (2.5, 1, 0), about 2.7 from the pivot and so inside the
    // radius; the gizmo takes the position without being pulled back.
    selection().moveGizmo(Vec3(-1, 1, 0));
    expectNear(selection().getGizmoPosition(), Vec3(2.5f, 1, 0), kTolerance, "inside: as moved");
}

// Frames, gizmo turns, local member moves and member turns against the python model.
TEST_F(Selection, FramesAndTurnsMatchTheModel)
{
    const Quat tilted = turnAbout(Vec3(1, 2, 3), 0.5f);
    // One member as both sides see it: it is built as a crate for the selection and written as a
    // "member" line for the model.
    struct Member {
        Vec3 position;
        Quat rotation;
        bool stamp;
    };
    // The op text does double duty. It goes to the model as it stands and is taken apart again
    // below to choose the selection call, so both sides run the same operation with the same
    // numbers. frame, axis and pivotMode are likewise handed to the editor as they are.
    struct Case {
        std::string name;
        std::string op;
        int32_t axis;
        int32_t frame;
        float yaw;
        int32_t pivotMode;
        Quat orientation;
        std::vector<Member> members;
        bool limited;
    };
    const std::vector<Member> pair = {{Vec3(2, 1, 0), turnAbout(Vec3(0, 1, 0), 0.3f), false},
                                      {Vec3(-1, 0, 3), turnAbout(Vec3(1, 0, 1), -0.7f), false}};
    const std::vector<Member> withStamp = {{Vec3(4, 0, -2), turnAbout(Vec3(0, 1, 0), 0.3f), true},
                                           {Vec3(2, 1, 0), Quat(), false}};
    // With the limit at 10, a move of 3 would take the first member from x 9 to 12 while the
    // second would only reach 8. The model decides where both end up.
    const std::vector<Member> atEdge = {{Vec3(9, 0, 0), Quat(), false}, {Vec3(5, 0, 0), Quat(), false}};
    // A quarter turn about Y takes the corner's 11 along z onto x: half a unit past the limit.
    const std::vector<Member> atCorner = {{Vec3(5, 0, 0), Quat(), false}, {Vec3(9, 0, -9.5f), Quat(), false}};
    const std::vector<Case> cases = {
        {"screenAtYaw90", "frame 1 0 0", 0, 2, kHalfPi, 0, Quat(), {}, false},
        {"screenAtYaw30", "frame 0.5 2 -1", 0, 2, 0.5235988f, 0, Quat(), {}, false},
        {"localFrame", "frame 0.5 2 -1", 0, 1, 0, 0, tilted, {}, false},
        {"globalFrame", "frame 0.5 2 -1", 1, 0, 0, 0, tilted, {}, false},
        {"gizmoAxisXGlobal", "gizmoturn 0.6", 1, 0, 0, 0, Quat(), {}, false},
        {"gizmoAxisZGlobal", "gizmoturn 0.6", 2, 0, 0, 0, Quat(), {}, false},
        {"gizmoAxisYLocal", "gizmoturn -0.4", 0, 1, 0, 0, tilted, {}, false},
        {"gizmoAxisXScreen", "gizmoturn 0.9", 1, 2, 0.7f, 0, tilted, {}, false},
        {"soloLocalMove", "localmove 1 0.5 -2", 0, 1, 0, 3, Quat(), pair, false},
        {"soloLocalMoveAtEdge", "localmove 3 0 0", 0, 1, 0, 3, Quat(), atEdge, true},
        {"turnAboutYGlobal", "turnmembers 0.7", 0, 0, 0, 0, Quat(), pair, false},
        {"turnAboutXLocal", "turnmembers -0.4", 1, 1, 0, 0, tilted, pair, false},
        {"turnAboutZScreen", "turnmembers 1.1", 2, 2, 0.4f, 0, tilted, pair, false},
        {"soloLocalTurn", "turnmembers 0.8", 1, 1, 0, 3, tilted, pair, false},
        {"stampTurn", "turnmembers 0.5", 1, 0, 0, 0, Quat(), withStamp, false},
        {"refusedTurn", "turnmembers 1.5707963", 0, 0, 0, 0, Quat(), atCorner, true},
    };
    // Away from the origin on all three axes, so a turn about the origin instead of the pivot
    // would give different positions.
    const Vec3 pivot(0.5f, 0.5f, 1.5f);

    std::ostringstream in;
    // Nine significant digits are enough to bring a float back exactly, so the model works with
    // the same numbers as the selection.
    in.precision(9);
    // The members made for each case, under the same index as the case. All cases are written
    // first and the model is run once for the whole lot.
    std::vector<std::vector<BaseObject*>> made(cases.size());
    for (size_t at = 0; at < cases.size(); ++at) {
        const Case& c = cases[at];
        in << "case " << c.name << "\nop " << c.op << "\naxis " << c.axis << "\nframe " << c.frame << "\nyaw " << c.yaw
           << "\npivotmode " << c.pivotMode << "\npivot " << pivot.x << ' ' << pivot.y << ' ' << pivot.z
           << "\norientation " << c.orientation.x << ' ' << c.orientation.y << ' ' << c.orientation.z << ' '
           << c.orientation.w << '\n';
        if (c.limited)
            in << "limits -10 -10 -10 10 10 10\n";
        // The model can't look at the objects, so each line also carries the stamp mark and the
        // radius that the game measures for the crate. The order of the lines gives the member
        // index used to read the answers.
        for (const Member& m : c.members) {
            BaseObject* member = object(kTypeCrate, m.position, nullptr, nullptr, m.stamp ? kTerrainDecalFlag : 0);
            member->setRotation(m.rotation);
            member->updateTransformMatrix();
            made[at].push_back(member);
            in << "member " << m.position.x << ' ' << m.position.y << ' ' << m.position.z << ' ' << m.rotation.x << ' '
               << m.rotation.y << ' ' << m.rotation.z << ' ' << m.rotation.w << ' ' << (m.stamp ? 1 : 0) << ' '
               << GameUtils::getObjectRadius(member) << " 0\n";
        }
        in << "end\n";
    }
    const zvtest::ModelAnswers model = zvtest::askPythonModel(ZV_NUMPY_PYTHON, "selection_gizmo_model.py", in.str());

    for (size_t at = 0; at < cases.size(); ++at) {
        const Case& c = cases[at];
        SCOPED_TRACE(c.name);
        // A limited case uses the same 10 that was written on its "limits" line. The others get a
        // box so wide that none of these moves reaches it, just as the model was given no limits
        // for them.
        const float limit = c.limited ? 10.0f : 1e5f;
        // Two boxes in a row, each as its lower corner and then its upper corner; both are the
        // same here.
        const float limits[12] = {-limit, -limit, -limit, limit, limit, limit, -limit, -limit, -limit, limit, limit, limit};
        m_track->setWorldLimits(limits);
        selection().clear();
        for (BaseObject* member : made[at])
            ASSERT_TRUE(selection().addObject(member));
        // Set after the members have been added, so that the axis, pivot and orientation told to
        // the model are the ones in force when the op runs.
        m_editor->setActiveAxis(c.axis);
        m_editor->assignGizmoSpace(c.frame);
        m_editor->assignPivotMode(c.pivotMode);
        selection().setCameraYaw(c.yaw);
        selection().setPivotPosition(pivot);
        selection().setGizmoPosition(pivot);
        selection().setGizmoOrientation(c.orientation);
        selection().assignOrientation(c.orientation);
        std::istringstream words(c.op);
        std::string op;
        // Ops such as gizmoturn carry a single number; y and z then keep the 0 they start with,
        // because reading past the end of the text leaves them alone.
        float x = 0, y = 0, z = 0;
        words >> op >> x >> y >> z;

        if (op == "frame") {
            const std::vector<double>& v = model.at(c.name + " vector");
            expectNear(selection().frameVector(Vec3(x, y, z)), Vec3(float(v[0]), float(v[1]), float(v[2])), kTolerance,
                       "vector");
            continue;
        }
        if (op == "gizmoturn") {
            selection().rotateGizmo(x);
            const std::vector<double>& o = model.at(c.name + " orientation");
            expectSameTurn(selection().getGizmoOrientation(), Quat(float(o[0]), float(o[1]), float(o[2]), float(o[3])),
                           kTolerance, "gizmo");
            expectNear(selection().getGizmoPosition(), pivot, 0.0f, "the gizmo turns in place");
            EXPECT_EQ(selection().getPendingCount(), 0) << "members do not move";
            continue;
        }
        // Kept for the refused turn, which must leave the gizmo exactly as it was.
        const Quat gizmoBefore = selection().getGizmoOrientation();
        if (op == "localmove") {
            selection().moveSelection(Vec3(x, y, z));
            const std::vector<double>& p = model.at(c.name + " pivot");
            expectNear(selection().getPivotPosition(), Vec3(float(p[0]), float(p[1]), float(p[2])), kTolerance, "pivot");
        } else {
            selection().rotateSelection(x);
            const bool refused = model.at(c.name + " refused")[0] != 0.0;
            // The model's own verdict is pinned too: the quarter turn at the corner is the one
            // case that may be refused.
            EXPECT_EQ(refused, c.name == "refusedTurn");
            const std::vector<double>& o = model.at(c.name + " orientation");
            expectSameTurn(selection().getGizmoOrientation(), Quat(float(o[0]), float(o[1]), float(o[2]), float(o[3])),
                           kTolerance, "gizmo orientation");
            expectNear(selection().getGizmoPosition(), pivot, 0.0f, "the gizmo stays");
            // A turn is all or nothing: if one member would leave the limits, no member gets a
            // record. There is nothing to compare after that, so the case ends here.
            if (refused) {
                EXPECT_EQ(selection().getPendingCount(), 0) << "nothing staged";
                expectSameTurn(selection().getGizmoOrientation(), gizmoBefore, 0.0f, "unchanged");
                continue;
            }
        }
        for (size_t i = 0; i < made[at].size(); ++i) {
            const std::vector<double>& m = model.at(c.name + " member " + std::to_string(i));
            // Three numbers for the position, then four for the rotation as x, y, z, w.
            ASSERT_EQ(m.size(), 7u);
            const ObjectModification* record = staged(made[at][i]);
            ASSERT_NE(record, nullptr);
            expectNear(record->getPosition(), Vec3(float(m[0]), float(m[1]), float(m[2])), kTolerance, "position");
            expectSameTurn(record->getRotation(), Quat(float(m[3]), float(m[4]), float(m[5]), float(m[6])), kTolerance,
                           "rotation");
        }
    }
}

// A member's own rotation steers its move only when solo pivots are combined with the local frame.
// Here the screen frame is used, so the 0.9 turn of the first crate must have no effect. With the
// camera at 90 degrees, a move of 1 along x becomes 1 along z for both crates and for the gizmo
// between them.
TEST_F(Selection, OutsideTheSoloLocalFrameEveryMemberMovesAlike)
{
    BaseObject* a = object(kTypeCrate, Vec3(1, 0, 0));
    a->setRotation(turnAbout(Vec3(0, 1, 0), 0.9f));
    BaseObject* b = crate(Vec3(-1, 0, 0));
    ASSERT_TRUE(selection().addObject(a));
    ASSERT_TRUE(selection().addObject(b));
    m_editor->assignGizmoSpace(ObjectGroupSelection::FrameScreen);
    m_editor->assignPivotMode(ObjectGroupSelection::PivotSolo);
    selection().setCameraYaw(kHalfPi);
    selection().resetGizmoToGroup();
    selection().moveSelection(Vec3(1, 0, 0));
    expectNear(staged(a)->getPosition(), Vec3(1, 0, 1), kTolerance, "a");
    expectNear(staged(b)->getPosition(), Vec3(-1, 0, 1), kTolerance, "b");
    expectNear(selection().getGizmoPosition(), Vec3(0, 0, 1), kTolerance, "the gizmo follows the pivot");
}

// ---- Select-related actions ----

TEST_F(Selection, GlueMarkersAreSelectedOnce)
{
    // All three crates belong to one group and so share one marker. Looking the marker up for each
    // crate finds it three times, yet the selection must end up with it once and without the
    // crates.
    BaseObject* glue = glueBox();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    std::vector<BaseObject*> glued;
    for (int i = 0; i < 3; ++i) {
        glued.push_back(crate(Vec3(float(i), 0, 0)));
        ASSERT_TRUE(group->addMember(glued.back()));
    }
    ASSERT_NE(group->getHandle(), nullptr);
    for (BaseObject* member : glued)
        ASSERT_TRUE(selection().addObject(member));
    SelectRelatedRows::selectGlueMarkers(selection(), OBJECT_PROPERTY_ID_GLUE_GROUP_SELECT_PIVOT, 0);
    ASSERT_EQ(selection().getCount(), 1);
    EXPECT_EQ(selection().getFirstMember(), group->getHandle());
}

TEST_F(Selection, CustomSpawnMarkersOfTheLinesInUse)
{
    m_track->getDrivingLines().setLineCount(3);
    BaseObject* gate = checkpoint(Vec3(5, 0, 0));
    BaseObject* bare = checkpoint(Vec3(9, 0, 0));
    Checkpoint* record = m_track->findCheckpoint(gate);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(m_track->findCheckpoint(bare), nullptr);
    BaseObject* markers[Checkpoint::kLines] = {crate(), nullptr, crate(), crate()};
    for (int line = 0; line < Checkpoint::kLines; ++line)
        record->m_lineMarker[line] = markers[line];

    ASSERT_TRUE(selection().addObject(gate));
    SelectRelatedRows::selectCustomSpawnMarkers(selection(), OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT, 0);
    ASSERT_EQ(selection().getCount(), 2);
    EXPECT_EQ(selection().getMember(0), markers[0]);
    EXPECT_EQ(selection().getMember(1), markers[2]) << "line 3 is not in use";

    // Checkpoints without markers: the editor goes back to free mode, which empties the selection.
    selection().clear();
    ASSERT_TRUE(selection().addObject(bare));
    // Put into selection mode first, so that the return to free mode can be seen as a change.
    m_editor->setMode(Editor::ModeSelection);
    SelectRelatedRows::selectCustomSpawnMarkers(selection(), OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT, 0);
    EXPECT_EQ(m_editor->getMode(), Editor::ModeFree);
    EXPECT_EQ(selection().getCount(), 0);
    // The markers were written into the checkpoint by hand, so they are taken out again before the
    // track is torn down.
    for (BaseObject*& marker : record->m_lineMarker)
        marker = nullptr;

    // A group other than the editor's selection keeps its members.
    ObjectGroup group;
    // The same checkpoint without markers as above, so the only difference is that this group
    // isn't the editor's own selection.
    group.addObject(bare);
    SelectRelatedRows::selectCustomSpawnMarkers(group, OBJECT_PROPERTY_ID_CHECKPOINT_CUSTOM_SPAWN_SELECT, 0);
    EXPECT_EQ(group.getCount(), 1);
    EXPECT_EQ(group.getFirstMember(), bare);
}

} // namespace selection_test
