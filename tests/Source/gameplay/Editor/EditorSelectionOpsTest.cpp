/*
 * Drives the editor's selection operations on a track of crates, glue containers and checkpoints:
 * toggling, pivot modes, deletion, cancelling, hover, and the saved and area selections. A test
 * builds its objects through the fixture, fills the selection, calls an editor operation and reads
 * back the members, the gizmo, the pending bits or the track's object list. The editor owns the
 * selection, so steps that need a known start clear it first, and the order of selecting matters
 * because several results depend on it.
 */
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "tests/Source/gameplay/Editor/PropertyKindsTrack.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace editor_selection_ops_test {

using kz::BaseObject;
using Vec3 = kz::Vector3<float>;

class SelectionOps : public zvtest::PropertyKindsTrack {
protected:
    ObjectGroupSelection& selection() { return m_editor->getSelection(); }
    // Copies the list into a vector, so that a comparison checks the order as well as the
    // contents.
    std::vector<BaseObject*> members() const
    {
        const auto& list = m_editor->getSelection().getMembers();
        return std::vector<BaseObject*>(list.begin(), list.end());
    }
    // Replaces the selection, keeping the order given. A refused object ends only this helper,
    // because a fatal assertion returns from the function it stands in; the calling test runs on
    // with the failure recorded.
    void select(std::initializer_list<BaseObject*> objects)
    {
        selection().clear();
        for (BaseObject* object : objects)
            ASSERT_TRUE(selection().addObject(object));
    }
    void toggle(std::initializer_list<BaseObject*> objects)
    {
        ObjectGroup group;
        for (BaseObject* object : objects)
            group.addObject(object);
        m_editor->toggleSelection(group);
    }
    bool inTrack(BaseObject* object) const { return m_track->getObjects().contains(object); }
};

TEST_F(SelectionOps, TogglingFollowsTheGlueRules)
{
    BaseObject* a = crate(Vec3(1, 0, 0));
    BaseObject* b = crate(Vec3(2, 0, 0));
    BaseObject* glue = glueBox();
    BaseObject* first = crate(Vec3(3, 0, 0));
    BaseObject* second = crate(Vec3(4, 0, 0));
    BaseObject* third = crate(Vec3(5, 0, 0));
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_NE(group, nullptr);
    for (BaseObject* child : {first, second, third})
        ASSERT_TRUE(group->addMember(child));

    struct Case {
        const char* name;
        std::vector<BaseObject*> selected;
        std::vector<BaseObject*> toggled;
        std::vector<BaseObject*> expected;
    };
    // The expected lists are in selection order. Toggling second while glue is selected replaces
    // the container by its other children, first and third. Toggling glue while first is selected
    // drops first, which the container now stands for, and puts glue after a.
    const std::vector<Case> cases = {
        {"a group equal to the selection empties it", {a, b}, {a, b}, {}},
        {"new objects join after the kept ones", {a}, {b}, {a, b}},
        {"a selected member leaves, a new one joins", {a}, {a, b}, {b}},
        {"a glued child with its container selected", {glue}, {second}, {first, third}},
        {"a container whose children are selected", {first, a}, {glue}, {a, glue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the same objects, so whatever the last one left selected has to go
        // first.
        selection().clear();
        for (BaseObject* object : c.selected)
            ASSERT_TRUE(selection().addObject(object));
        ObjectGroup toggled;
        for (BaseObject* object : c.toggled)
            toggled.addObject(object);
        m_editor->toggleSelection(toggled);
        EXPECT_EQ(members(), c.expected);
    }
}

TEST_F(SelectionOps, PivotModesPlaceTheGizmo)
{
    // near and twin stand at the same point, so the gizmo's position can't tell which of them was
    // chosen; the rotation given to near does.
    BaseObject* near = crate(Vec3(1, 0, 0));
    BaseObject* twin = crate(Vec3(1, 0, 0));
    BaseObject* far = crate(Vec3(10, 0, 0));
    near->setRotation(kz::Quaternion<float>(0.0f, 0.70710677f, 0.0f, 0.70710677f));
    near->updateTransformMatrix();
    // The order serves two checks: near comes before its twin and so wins the tie, and far comes
    // first and so lends its orientation in mode 3.
    select({far, near, twin});

    // Mode 1: the nearest member to the gizmo point; of two equals the first.
    selection().setGizmoPosition(Vec3(0, 0, 0));
    m_editor->setPivotMode(ObjectGroupSelection::PivotObject);
    EXPECT_EQ(selection().getGizmoPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(selection().getGizmoOrientation().y, near->getRotation().y);

    // Mode 2: a gizmo point beyond the group radius is pulled back onto its sphere.
    selection().setGizmoPosition(Vec3(0, 100, 0));
    m_editor->setPivotMode(ObjectGroupSelection::PivotUser);
    // Brings the pivot, the radius and the gizmo up to date together before they are read; the
    // distance check below needs them to belong to the same state.
    selection().updateDerivedData();
    const Vec3 pivot = selection().getPivotPosition();
    const float radius = selection().getRadius();
    EXPECT_NEAR((selection().getGizmoPosition() - pivot).getLength(), radius, 1e-4f);
    // The distance alone would also accept the opposite side of the sphere; the gizmo must stay on
    // the side it was pulled back from.
    EXPECT_GT(selection().getGizmoPosition().y, pivot.y);

    // Mode 3: the group pivot with the first member's orientation; mode 0 the group's own.
    m_editor->setPivotMode(ObjectGroupSelection::PivotSolo);
    // The point pulled onto the sphere in mode 2 must not linger: the gizmo is exactly at the
    // pivot again.
    EXPECT_EQ(selection().getGizmoPosition(), pivot);
    EXPECT_EQ(selection().getGizmoOrientation().y, far->getRotation().y);
    m_editor->setPivotMode(ObjectGroupSelection::PivotAverage);
    EXPECT_EQ(selection().getGizmoPosition(), pivot);
    EXPECT_EQ(selection().getGizmoOrientation().y, selection().getOrientation().y);

    // Mode 1 with nothing selected leaves the gizmo where it was.
    selection().clear();
    selection().setGizmoPosition(Vec3(7, 7, 7));
    m_editor->setPivotMode(ObjectGroupSelection::PivotObject);
    EXPECT_EQ(selection().getGizmoPosition(), Vec3(7, 7, 7));
}

TEST_F(SelectionOps, DeletingKeepsTheLastTwoCheckpoints)
{
    BaseObject* gate = checkpoint(Vec3(0, 0, 0));
    BaseObject* other = checkpoint(Vec3(20, 0, 0));
    BaseObject* box = crate(Vec3(5, 0, 0));
    // The refusal depends on this count: with two checkpoints in the track, deleting one would
    // leave a single one.
    ASSERT_EQ(m_track->getCheckpoints().getCount(), 2);
    select({gate, box});
    // Building and selecting may have raised bits already, so they are cleared to make the
    // complexity bit below the work of the deletion.
    m_editor->clearPendingFlags();
    m_editor->deleteSelection();
    EXPECT_TRUE(inTrack(gate));
    EXPECT_TRUE(inTrack(other));
    EXPECT_FALSE(inTrack(box));
    // The selection is emptied even though gate was refused and is still in the track.
    EXPECT_EQ(selection().getCount(), 0);
    EXPECT_NE(m_editor->getPendingFlags() & Editor::PendingComplexity, 0u);
}

TEST_F(SelectionOps, CancellingAMoveOrAnInsertion)
{
    BaseObject* a = crate(Vec3(1, 0, 0));
    BaseObject* b = crate(Vec3(2, 0, 0));
    select({a, b});
    // A move: the members go back to where they were when selected.
    a->setPosition(Vec3(9, 9, 9));
    // The objects are moved directly, not through the editor, so the way back has to come from the
    // positions kept at selection.
    b->setPosition(Vec3(8, 8, 8));
    m_editor->cancelMove();
    EXPECT_EQ(a->getPosition(), Vec3(1, 0, 0));
    EXPECT_EQ(b->getPosition(), Vec3(2, 0, 0));
    EXPECT_TRUE(inTrack(a) && inTrack(b));
    EXPECT_EQ(selection().getCount(), 0);

    // A pending insertion: what was being inserted leaves the track.
    select({a});
    // This flag alone turns the same cancelMove call from putting members back into removing them
    // from the track; the call also resets it.
    m_editor->setPlacementPending(true);
    m_editor->cancelMove();
    EXPECT_FALSE(inTrack(a));
    EXPECT_TRUE(inTrack(b));
    EXPECT_FALSE(m_editor->isPlacementPending());
    EXPECT_EQ(selection().getCount(), 0);
}

TEST_F(SelectionOps, HoverSavedAndAreaSelection)
{
    BaseObject* a = crate(Vec3(1, 0, 0));
    BaseObject* b = crate(Vec3(2, 0, 0));
    EXPECT_FALSE(m_editor->isHoverWithinSelection()) << "nothing hovered";
    // Selected against the order of creation, so that a restore which sorted or rebuilt the list
    // would show.
    select({b, a});
    m_editor->getHoverGroup().addObject(a);
    EXPECT_TRUE(m_editor->isHoverWithinSelection());
    m_editor->saveSelection();
    selection().clear();
    // The hover group still holds a; it is the emptied selection that makes the answer false.
    EXPECT_FALSE(m_editor->isHoverWithinSelection());
    m_editor->restoreSavedSelection();
    EXPECT_EQ(members(), (std::vector<BaseObject*>{b, a})) << "in the order they were saved";

    // Removing a glued child from the area selection splits its selected container.
    BaseObject* glue = glueBox();
    BaseObject* first = crate();
    BaseObject* second = crate();
    GlueGroup* group = m_track->getGlueGroupManager()->findGroup(glue);
    ASSERT_TRUE(group->addMember(first));
    ASSERT_TRUE(group->addMember(second));
    ObjectGroup marked;
    marked.addObject(glue);
    marked.addObject(a);
    // Adding the same group twice must leave two members, not four.
    m_editor->addToAreaSelection(marked);
    m_editor->addToAreaSelection(marked);
    EXPECT_EQ(m_editor->getAreaSelection().getCount(), 2);
    ObjectGroup unmarked;
    unmarked.addObject(first);
    m_editor->removeFromAreaSelection(unmarked);
    const auto& area = m_editor->getAreaSelection().getMembers();
    // The area held glue, then a. Taking out first removes glue as a whole, and the remaining
    // child second joins behind a instead of taking the container's place.
    EXPECT_EQ(std::vector<BaseObject*>(area.begin(), area.end()), (std::vector<BaseObject*>{a, second}));
}

} // namespace editor_selection_ops_test
