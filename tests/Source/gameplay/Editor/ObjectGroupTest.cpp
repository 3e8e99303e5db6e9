/*
 * Checks that ObjectGroup keeps its members in order, moves them and answers questions about them,
 * against a headless track with a live editor and delayed-operation queue. A typical test creates
 * objects on the track, adds them to a local group, stages moves with stageMove() and then commits
 * or clears. The outcome is read back from object positions, the queue and the editor's pending
 * flags. Those flags are shared by everything in a test, so they are cleared immediately before
 * the call being measured. Pivot and radius are stored results, so a test updates them before
 * relying on them.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzDummyObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "tests/Source/gameplay/Editor/ObjectGroupTrack.h"
#include "tests/Source/gameplay/TrackTestAccess.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <vector>

namespace object_group_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

class ObjectGroups : public zvtest::ObjectGroupTrack {
protected:
    // Plain objects the test owns.
    std::vector<BaseObject*> plain(int count)
    {
        std::vector<BaseObject*> made;
        for (int i = 0; i < count; ++i) {
            m_plain.push_back(std::make_unique<kz::graphics::engine::DummyObject>());
            made.push_back(m_plain.back().get());
        }
        return made;
    }
    // Copies the members out in group order, so comparing two results checks the order as well as
    // the content.
    static std::vector<BaseObject*> members(const ObjectGroup& group)
    {
        return std::vector<BaseObject*>(group.getMembers().begin(), group.getMembers().end());
    }
    // Distance from the first to the last sample of the master line. The driving lines must have
    // been updated first, because the last index is the sample count minus one.
    float masterLength() const
    {
        const DrivingLine& line = m_track->getDrivingLines().getMasterLine();
        return line.getDistanceBetween(0, line.getSampleCount() - 1);
    }

    // Owns what plain() hands out. When the vector grows only the smart pointers move, so raw
    // pointers from earlier calls stay valid until the fixture is destroyed, which is after the
    // groups local to a test body are gone.
    std::vector<std::unique_ptr<kz::graphics::engine::DummyObject>> m_plain;
};

TEST_F(ObjectGroups, AddingStopsAtTheLimitAndOnlyAFullGroupWarns)
{
    struct Case {
        const char* name;
        int filled;
        bool duplicate;
        bool accepted;
        uint32_t pending;
    };
    // The limit is 500 members: with 499 in place one more fits, with 500 the next is refused and
    // the editor gets the warning flag. A duplicate is refused as well, but silently, so a false
    // result alone does not mean the group is full.
    const Case cases[] = {
        {"the 500th member", 499, false, true, 0},
        {"the 501st member", 500, false, false, ObjectGroup::kWarningGroupFull},
        {"a member again", 3, true, false, 0},
    };
    for (const Case& c : cases) {
        ObjectGroup group;
        // One object more than gets added, so objects.back() is never a member before the call
        // under test.
        const std::vector<BaseObject*> objects = plain(c.filled + 1);
        for (int i = 0; i < c.filled; ++i)
            ASSERT_TRUE(group.addObject(objects[static_cast<size_t>(i)]));
        m_editor->clearPendingFlags();
        BaseObject* next = c.duplicate ? objects[0] : objects.back();
        EXPECT_EQ(group.addObject(next), c.accepted) << c.name;
        EXPECT_EQ(m_editor->getPendingFlags(), c.pending) << c.name;
        EXPECT_EQ(group.getCount(), c.filled + (c.accepted ? 1 : 0)) << c.name;
        // A refused duplicate is still a member through its first addition, while an object
        // refused by the limit is not.
        EXPECT_EQ(group.contains(next), c.accepted || c.duplicate) << c.name;
    }
}

TEST_F(ObjectGroups, RemovingEveryOtherMemberKeepsTheOrderOfTheRest)
{
    ObjectGroup group;
    const std::vector<BaseObject*> objects = plain(40);
    for (BaseObject* object : objects)
        group.addObject(object);
    std::vector<BaseObject*> kept;
    for (size_t i = 0; i < objects.size(); ++i) {
        if (i % 2 == 0)
            group.removeMember(objects[i]);
        else
            kept.push_back(objects[i]);
    }
    group.removeMember(plain(1)[0]); // not a member: nothing happens
    EXPECT_EQ(members(group), kept);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(group.contains(objects[i]), i % 2 == 1) << i;
    // Indices follow the moves: removing and adding again still finds every member.
    group.removeMember(kept.front());
    // The object removed from the front comes back at the end: order is order of addition, not of
    // creation.
    EXPECT_TRUE(group.addObject(kept.front()));
    EXPECT_EQ(group.getMembers()[group.getCount() - 1], kept.front());
    // kept[1] started at index 3 and is now first, yet it must still be recognised as a duplicate.
    EXPECT_FALSE(group.addObject(kept[1]));
}

TEST_F(ObjectGroups, ClearAppliesStagedMovesFirstAndResetsTheFrame)
{
    ObjectGroup group;
    BaseObject* box = crate(Vec3(1, 0, 0));
    group.addObject(box);
    group.setCategory(3);
    stageMove(group, box, Vec3(10, 2, 0));
    group.clear();
    // Clearing applies the staged move to the object instead of dropping it.
    EXPECT_EQ(box->getPosition(), Vec3(10, 2, 0));
    EXPECT_EQ(group.getCount(), 0);
    EXPECT_EQ(group.getPendingCount(), 0);
    // The radius goes back to 1.5, the value computed for an empty group, and not to the 0 of a
    // group that was never computed.
    EXPECT_EQ(group.getRadius(), 1.5f);
    EXPECT_EQ(group.getPivotPosition(), Vec3());
    EXPECT_FALSE(group.isModified());
    EXPECT_EQ(group.getCategory(), 3) << "the favourites category stays";
}

TEST_F(ObjectGroups, ACommitAppliesCheckpointsFirstAtOnceOrThroughOneQueuedOperation)
{
    // Both passes stage the same two moves. They differ in when the objects move: during the call,
    // or when the queue runs.
    for (const bool deferred : {false, true}) {
        ObjectGroup group;
        BaseObject* box = crate(Vec3(0, 0, 0));
        BaseObject* gate = checkpoint(Vec3(5, 0, 0));
        group.addObject(box);
        group.addObject(gate);
        // The crate is staged before the checkpoint on purpose, so the record order checked below
        // can only come from the commit putting checkpoints first.
        stageMove(group, box, Vec3(1, 0, 0));
        stageMove(group, gate, Vec3(6, 0, 0));
        m_editor->clearPendingFlags();
        group.commitMemberTransforms(deferred);

        EXPECT_TRUE(group.isModified()) << deferred;
        // Nothing stays staged in the group even when deferred, since the records have gone into
        // the queued operation.
        EXPECT_EQ(group.getPendingCount(), 0) << deferred;
        EXPECT_EQ(m_editor->getPendingFlags(), uint32_t(Editor::PendingCheckpointOrder)) << deferred;
        if (!deferred) {
            EXPECT_EQ(queue().getCount(0), 0u);
            EXPECT_EQ(box->getPosition(), Vec3(1, 0, 0));
            EXPECT_EQ(gate->getPosition(), Vec3(6, 0, 0));
            continue;
        }
        // queuedModify() returns null unless row 0 holds exactly one operation and it is an object
        // modification.
        const DOObjectModify* queued = queuedModify();
        ASSERT_NE(queued, nullptr) << "exactly one operation on row 0";
        EXPECT_EQ(queue().getOperation(0, 0)->m_framesToWait, 0);
        ASSERT_EQ(queued->getRecordCount(), 2);
        EXPECT_EQ(queued->getRecord(0)->getTarget(), gate) << "staged last, applied first";
        EXPECT_EQ(queued->getRecord(1)->getTarget(), box);
        EXPECT_EQ(box->getPosition(), Vec3(0, 0, 0)) << "nothing moves before the row runs";
        queue().processAll();
        EXPECT_EQ(box->getPosition(), Vec3(1, 0, 0));
        EXPECT_EQ(gate->getPosition(), Vec3(6, 0, 0));
    }
}

TEST_F(ObjectGroups, ACheckpointOfThePlacementGroupIsNotMovedThroughTheTrack)
{
    BaseObject* gate = checkpoint(Vec3(5, 0, 0));
    // The gate is a member of both groups. Being in the placement group is what keeps the
    // checkpoint order flag from being raised, although the commit runs on the other group.
    m_editor->getPlacementGroup().addObject(gate);
    ObjectGroup group;
    group.addObject(gate);
    stageMove(group, gate, Vec3(8, 0, 0));
    m_editor->clearPendingFlags();
    group.commitMemberTransforms(false);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);
    EXPECT_EQ(gate->getPosition(), Vec3(8, 0, 0)) << "its record still applies";
}

TEST_F(ObjectGroups, ADeferredDrivingLinePointRaisesTheLineFlagAndLeavesTheLinesAlone)
{
    m_track->getDrivingLines().setLineCount(1);
    linePoint(Vec3(0, 0, 0));
    BaseObject* end = linePoint(Vec3(100, 0, 0));
    m_track->getDrivingLines().update();
    const float before = masterLength();
    // Guards the later comparisons: the two points are 100 apart, so a much shorter line would
    // mean it was not built from them.
    ASSERT_GT(before, 90.0f);

    ObjectGroup group;
    group.addObject(end);
    stageMove(group, end, Vec3(200, 0, 0));
    m_editor->clearPendingFlags();
    group.commitMemberTransforms(true);
    EXPECT_EQ(m_editor->getPendingFlags(), uint32_t(Editor::PendingDrivingLine));
    EXPECT_FLOAT_EQ(masterLength(), before);

    // The queue has not run, so the move to 200 is still waiting. The bound of 250 lies above that
    // distance, so it takes the new point at 300 to pass.
    stageMove(group, end, Vec3(300, 0, 0));
    m_editor->clearPendingFlags();
    group.commitMemberTransforms(false);
    EXPECT_EQ(m_editor->getPendingFlags(), 0u);
    EXPECT_GT(masterLength(), 250.0f) << "at once the lines are rebuilt";
}

TEST_F(ObjectGroups, KindPredicatesAnswerForAnyAndEveryMember)
{
    BaseObject* point = linePoint(Vec3(0, 0, 0));
    BaseObject* gate = checkpoint();
    BaseObject* marker = object(librarytypes::kCheckpointMarker, Vec3());
    BaseObject* box = crate();
    struct Case {
        const char* name;
        std::vector<BaseObject*> members;
        // {any, every} for line points, checkpoints and markers.
        bool lines[2];
        bool checkpoints[2];
        bool markers[2];
    };
    // The empty group answers false even to the "every" question, so callers need no separate
    // check for emptiness. In the last row each kind is present once among three members, giving
    // true for any and false for every.
    const Case cases[] = {
        {"empty", {}, {false, false}, {false, false}, {false, false}},
        {"a line point", {point}, {true, true}, {false, false}, {false, false}},
        {"a checkpoint", {gate}, {false, false}, {true, true}, {false, false}},
        {"a marker", {marker}, {false, false}, {false, false}, {true, true}},
        {"a checkpoint and a crate", {box, gate}, {false, false}, {true, false}, {false, false}},
        {"two checkpoints' worth", {gate, marker, point}, {true, false}, {true, false}, {true, false}},
    };
    for (const Case& c : cases) {
        ObjectGroup group;
        for (BaseObject* member : c.members)
            group.addObject(member);
        // The value doubles as the array index: 0 reads the "any" answer, 1 the "every" answer.
        for (const int every : {0, 1}) {
            EXPECT_EQ(group.hasDrivingLinePoints(every == 1), c.lines[every]) << c.name << every;
            EXPECT_EQ(group.hasCheckpoints(every == 1), c.checkpoints[every]) << c.name << every;
            EXPECT_EQ(group.hasCheckpointMarkers(every == 1), c.markers[every]) << c.name << every;
        }
    }
}

// The pivot is projected through the track renderer's main camera onto the size the frame is drawn
// at; without a renderer with graphics a group shows at the centre of the default screen.
TEST_F(ObjectGroups, TheScreenPositionProjectsThePivotThroughTheRenderersCamera)
{
    ObjectGroup ahead;
    ahead.addObject(crate(Vec3(10.0f, 0.0f, 0.0f)));
    ahead.updateDerivedData();
    ObjectGroup aside;
    aside.addObject(crate(Vec3(10.0f, 2.0f, 3.0f)));
    aside.updateDerivedData();
    // No renderer is set yet, so the result is half of 1280 by 720, although this pivot lies off
    // the axis.
    const kz::Vector2<float> centre = aside.getScreenPosition();
    EXPECT_EQ(centre.x, 640.0f);
    EXPECT_EQ(centre.y, 360.0f);

    TrackRenderer renderer(*m_track);
    TrackTestAccess::setRenderer(*m_track, &renderer);
    renderer.initGraphics();
    kz::graphics::engine::Camera& camera = *renderer.getMainCamera();
    const kz::graphics::engine::SceneRendererDeferredX& frame = *renderer.getDeferredRenderer();
    const float width = float(frame.getScreenWidth());
    const float height = float(frame.getScreenHeight());
    // The matrices are refreshed after aiming, in this order, because the projection below reads
    // the camera's stored view-projection.
    camera.lookAt(Vec3(10.0f, 0.0f, 0.0f));
    camera.updateTransformMatrix();
    camera.updateMatrices();
    const kz::Vector2<float> straight = ahead.getScreenPosition();
    EXPECT_NEAR(straight.x, width * 0.5f, 0.01f);
    EXPECT_NEAR(straight.y, height * 0.5f, 0.01f);
    const Vec3 projected = camera.getViewProjection().transformProjectVector(Vec3(10.0f, 2.0f, 3.0f));
    const kz::Vector2<float> off = aside.getScreenPosition();
    // Maps projected coordinates from -1..1 to pixels: x = 0 gives half the width. The y axis is
    // flipped, so y = 1 lands on row 0 at the top.
    EXPECT_NEAR(off.x, (projected.x + 1.0f) * 0.5f * width, 0.01f);
    EXPECT_NEAR(off.y, (1.0f - projected.y) * 0.5f * height, 0.01f);
    EXPECT_LT(off.y, height * 0.5f) << "a pivot above the camera shows above the centre";
    // The renderer is local to this test, so the track must let go of the pointer before it is
    // destroyed.
    TrackTestAccess::setRenderer(*m_track, nullptr);
}

TEST_F(ObjectGroups, DerivedDataOfEmptyAndFilledGroups)
{
    ObjectGroup group;
    const kz::Vector2<float> centre = group.getScreenPosition();
    EXPECT_EQ(centre.x, 640.0f);
    EXPECT_EQ(centre.y, 360.0f);
    EXPECT_EQ(group.getRadius(), 0.0f) << "before the first computation";
    group.updateDerivedData();
    EXPECT_EQ(group.getRadius(), 1.5f);
    EXPECT_EQ(group.getPivotPosition(), Vec3());

    BaseObject* left = crate(Vec3(-4, 0, 0));
    BaseObject* right = crate(Vec3(4, 0, 6));
    group.addObject(left);
    group.addObject(right);
    group.updateDerivedData();
    // The pivot is the midpoint of the two positions. Each crate is then sqrt(4*4 + 3*3) = 5 away
    // from it, and the radius adds the object's own radius, counted as at least 1.5.
    EXPECT_EQ(group.getPivotPosition(), Vec3(0, 0, 3));
    EXPECT_FLOAT_EQ(group.getRadius(), 5.0f + std::max(1.5f, GameUtils::getObjectRadius(left)));
    // A member under a parent counts with its world position.
    auto* child = new kz::graphics::engine::DummyObject();
    child->setPosition(Vec3(0, 10, 0));
    right->addChild(child);
    // Gives up the reference from creation. The child is used further down, so it lives on through
    // its parent.
    child->release();
    // The parent's matrix has to be current before the child's world position is read: (4, 0, 6)
    // plus the local (0, 10, 0) gives (4, 10, 6).
    right->updateTransformMatrix();
    ObjectGroup single;
    single.addObject(child);
    single.updateCentre();
    EXPECT_EQ(single.getPivotPosition(), Vec3(4, 10, 6));
}

TEST_F(ObjectGroups, CollectMembersTakesSupercrossObjectsOnlyInThatMode)
{
    BaseObject* box = crate();
    BaseObject* flagged = supercrossOnly();
    ObjectGroup group;
    group.addObject(box);
    group.addObject(flagged);
    for (const int32_t mode : {0, 2}) {
        m_track->setGameMode(mode);
        // A fresh set for each mode, so nothing collected in one pass can show up in the next.
        ObjectGroup::ObjectSet set;
        group.collectMembers(set);
        EXPECT_TRUE(set.contains(box)) << mode;
        EXPECT_EQ(set.contains(flagged), mode == 2) << mode;
    }
}

TEST_F(ObjectGroups, SetSingleMemberAimsAScratchGroupWithoutTheLimit)
{
    const std::vector<BaseObject*> objects = plain(3);
    ObjectGroup scratch;
    EXPECT_TRUE(scratch.setSingleMember(objects[0]));
    EXPECT_TRUE(scratch.setSingleMember(objects[1]));
    // The second call replaces the first member instead of adding to it.
    EXPECT_EQ(members(scratch), std::vector<BaseObject*>{objects[1]});
    EXPECT_FALSE(scratch.contains(objects[0]));
    ObjectGroup other;
    other.addObject(objects[2]);
    EXPECT_TRUE(scratch.sharesMemberWith(scratch));
    EXPECT_FALSE(scratch.sharesMemberWith(other));
    // An empty group shares nothing, even with a filled one.
    EXPECT_FALSE(ObjectGroup().sharesMemberWith(other));
}

TEST_F(ObjectGroups, AreaSelectorsLeaveTheTrackButStayMembers)
{
    BaseObject* selector = areaSelector();
    BaseObject* box = crate();
    ObjectGroup group;
    group.addObject(selector);
    group.addObject(box);
    int32_t counts[4] = {};
    group.countMembersOfFirstKind(counts, 2);
    EXPECT_EQ(counts[2], 1);
    // Takes the selector out of the track's object list only. Code that walks the group afterwards
    // still meets it, so membership does not prove that an object is on the track.
    group.removeAreaSelectors();
    EXPECT_EQ(group.getCount(), 2);
    EXPECT_FALSE(m_track->getObjects().contains(selector));
    EXPECT_TRUE(m_track->getObjects().contains(box));
}

} // namespace object_group_test
