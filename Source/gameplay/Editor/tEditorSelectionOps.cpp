/*
 * Changes which objects are selected in the editor and acts on them as a set: toggling, placing
 * the pivot, restoring, deleting, cancelling a move and editing the area selection. A glue group
 * is selected through its body, so toggling and area removal swap between a body and the group's
 * members. Loops that may change the group they read walk a copy of its members. Work that can
 * wait is raised as pending flags, which applyPendingFlags carries out later.
 */
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cmath>

namespace editor_selection {

constexpr uint32_t kDeletedCheckpointKind = 0x400;
constexpr uint32_t kDeletedEffectKind = 0x2000;
// The least checkpoints a track keeps when a selection is deleted.
constexpr int32_t kKeptCheckpoints = 2;
// Mode 1 starts its search this far away.
constexpr float kPivotSearchStart = 1000000.0f;

GlueGroupManager* selectionGlue(Track* track)
{
    // Without a track there is no manager; the callers then treat the objects as belonging to no
    // glue group.
    return track != nullptr ? track->getGlueGroupManager() : nullptr;
}

using object_group::definitionFlagsOf;
using object_group::memberPosition;

bool selectionHasKind(const ObjectGroup& group, uint32_t kind)
{
    // One shared bit is enough, so a mask of several kinds asks for any of them.
    for (kz::BaseObject* member : group.getMembers())
        if ((definitionFlagsOf(member) & kind) != 0)
            return true;
    return false;
}

bool selectionHasType(const ObjectGroup& group, uint32_t type)
{
    for (kz::BaseObject* member : group.getMembers())
        if (GameUtils::definitionTypeOf(member) == type)
            return true;
    return false;
}

// The members as they are now: the walks below change the groups they read.
kz::DynamicArray<kz::BaseObject*> membersNow(const ObjectGroup& group)
{
    kz::DynamicArray<kz::BaseObject*> members(group.getCount() > 0 ? group.getCount() : 1);
    for (kz::BaseObject* member : group.getMembers())
        members.pushBack(member);
    return members;
}

} // namespace editor_selection

void Editor::toggleSelection(const ObjectGroup& group)
{
    using namespace editor_selection;
    m_pivotEditing = false;
    m_grabFrame = 0;
    GlueGroupManager* glue = selectionGlue(track());
    // Additions wait until the walk is over, so the contains() tests see the removals made so far
    // but nothing that this call adds.
    kz::DynamicArray<kz::BaseObject*> additions(4);
    for (kz::BaseObject* member : membersNow(group)) {
        if (m_selection.contains(member)) {
            m_selection.removeMember(member);
            continue;
        }
        if (GlueGroup* container = glue != nullptr ? glue->findGroup(member) : nullptr) {
            // The body stands for the whole group, so members selected on their own leave before
            // it joins.
            for (int32_t i = 0; i < container->getMemberCount(); ++i)
                m_selection.removeMember(container->getMember(i));
            additions.pushBack(member);
            continue;
        }
        GlueGroup* parentGroup = glue != nullptr ? glue->findGroupOfParent(member) : nullptr;
        // The member is selected only through its group's body, so the body is swapped for the
        // other members. With a group of A, B and C, toggling B leaves A and C selected.
        if (parentGroup != nullptr && m_selection.contains(parentGroup->getBody())) {
            m_selection.removeMember(parentGroup->getBody());
            for (int32_t i = 0; i < parentGroup->getMemberCount(); ++i)
                if (parentGroup->getMember(i) != member)
                    additions.pushBack(parentGroup->getMember(i));
            continue;
        }
        additions.pushBack(member);
    }
    for (kz::BaseObject* object : additions)
        m_selection.addObject(object);
    // The pivot is worked out from the members, so this has to follow the additions.
    applyPivotMode();
    updateGizmoMode();
    refreshToolbar();
}

void Editor::setPivotMode(int32_t mode)
{
    // Choosing the current mode again changes nothing and leaves pivot editing as it is.
    if (mode == m_pivotMode)
        return;
    m_pivotMode = mode;
    m_pivotEditing = false;
    if (m_simulationEnabled)
        updateGizmoMode();
    applyPivotMode();
    refreshToolbar();
}

void Editor::applyPivotMode()
{
    using namespace editor_selection;
    switch (m_pivotMode) {
    case ObjectGroupSelection::PivotAverage:
    case ObjectGroupSelection::PivotSolo:
        m_selection.updateDerivedData();
        m_selection.resetGizmoToGroup();
        // Solo differs from Average in the orientation alone, which comes from the first member;
        // an empty selection has none to give.
        if (m_pivotMode == ObjectGroupSelection::PivotSolo && m_selection.getCount() > 0)
            m_selection.setGizmoOrientation(m_selection.getFirstMember()->getRotation());
        break;
    case ObjectGroupSelection::PivotObject: {
        // The search measures from where the gizmo stands now, so the result depends on its
        // earlier place. Members 5 and then 3 away make the second one the pivot; on a tie the
        // earlier member stays.
        const kz::Vector3<float> gizmo = m_selection.getGizmoPosition();
        kz::BaseObject* nearest = nullptr;
        float best = kPivotSearchStart;
        for (kz::BaseObject* member : m_selection.getMembers()) {
            const float distance = (memberPosition(member) - gizmo).getLength();
            if (distance < best) {
                best = distance;
                nearest = member;
            }
        }
        // Reached when no member is nearer than the starting distance. If there is no first member
        // either, the gizmo is left alone.
        if (nearest == nullptr)
            nearest = m_selection.getFirstMember();
        if (nearest != nullptr) {
            m_selection.setGizmoPosition(memberPosition(nearest));
            m_selection.setGizmoOrientation(nearest->getRotation());
        }
        break;
    }
    case ObjectGroupSelection::PivotUser:
        m_selection.clampGizmoToRadius();
        break;
    default:
        break;
    }
}

void Editor::restoreSavedSelection()
{
    // The saved order is only read here, so the same selection can be restored again.
    m_selection.clear();
    // In the order they were saved, never the map's slot order.
    for (kz::BaseObject* object : m_savedOrder)
        m_selection.addObject(object);
}

void Editor::deleteSelection()
{
    using namespace editor_selection;
    // Stopping still switches physics on objects recorded at the start, selected ones among them,
    // so it comes before any removal.
    setSimulation(false, false, false);
    m_placementPending = false;
    Track* world = track();
    // Asked before the loop, while the members are still there to be looked at.
    const bool effects = selectionHasKind(m_selection, kDeletedEffectKind);
    for (kz::BaseObject* member : membersNow(m_selection)) {
        if (world == nullptr)
            break;
        if (GameUtils::definitionTypeOf(member) == librarytypes::kDrivingLinePoint) {
            // A point that the driving line does not give up stays in the track as well.
            if (!world->getDrivingLines().removeControlPoint(member))
                continue;
            addPendingFlags(PendingDrivingLine);
        } else if ((definitionFlagsOf(member) & kDeletedCheckpointKind) != 0 &&
                   world->getCheckpoints().getCount() <= kKeptCheckpoints) {
            // The count is read again for each member: with four checkpoints, three of them
            // selected, two go and the third is kept.
            continue;
        }
        detachGlueGroup(member);
        world->removeObject(member, true, false);
    }
    // Members that were kept are deselected too.
    m_selection.clear();
    addPendingFlags(PendingComplexity);
    if (effects && world != nullptr)
        world->clearParticles();
    refreshToolbar();
}

void Editor::cancelMove()
{
    using namespace editor_selection;
    if (m_placementPending) {
        // The type test and the cursor move both need the members, so they come before the
        // deletion empties the selection.
        const bool linePoints = selectionHasType(m_selection, librarytypes::kDrivingLinePoint);
        moveCursorToSelection();
        deleteSelection();
        m_placementPending = false;
        if (linePoints)
            addPendingFlags(PendingCheckpointPlacement);
    } else {
        // Reverted first, so that the cursor goes to the pivot's old place and not to the
        // cancelled one.
        m_selection.revertTransform();
        moveCursorToSelection();
    }
    m_selection.clear();
    // The selection-move variant: the objects frozen for the move stay as they are.
    setSimulation(false, true, false);
}

void Editor::addToAreaSelection(const ObjectGroup& group)
{
    // No copy of the members is needed: objects join m_areaSelection only, and if that group
    // itself is passed, its members are already in it.
    for (kz::BaseObject* member : group.getMembers())
        if (!m_areaSelection.contains(member))
            m_areaSelection.addObject(member);
}

void Editor::removeFromAreaSelection(const ObjectGroup& group)
{
    GlueGroupManager* glue = editor_selection::selectionGlue(track());
    for (kz::BaseObject* member : editor_selection::membersNow(group)) {
        if (m_areaSelection.contains(member)) {
            m_areaSelection.removeMember(member);
            continue;
        }
        // The other members join at once here, unlike in toggleSelection, so a later member of the
        // same group is found and removed. With the body of A, B and C selected, removing A and B
        // leaves C.
        GlueGroup* parentGroup = glue != nullptr ? glue->findGroupOfParent(member) : nullptr;
        if (parentGroup == nullptr || !m_areaSelection.contains(parentGroup->getBody()))
            continue;
        m_areaSelection.removeMember(parentGroup->getBody());
        for (int32_t i = 0; i < parentGroup->getMemberCount(); ++i)
            if (parentGroup->getMember(i) != member)
                m_areaSelection.addObject(parentGroup->getMember(i));
    }
}

bool Editor::isHoverWithinSelection() const
{
    // Without this test an empty hover group would pass the loop and count as being within the
    // selection.
    if (m_hoverGroup.getCount() == 0)
        return false;
    for (kz::BaseObject* member : m_hoverGroup.getMembers())
        if (!m_selection.contains(member))
            return false;
    return true;
}

// The cursor to the screen position of the selection's pivot.
void Editor::moveCursorToSelection()
{
    const kz::Vector2<float> at = m_selection.getScreenPosition();
    m_cursor.x = at.x;
    m_cursor.y = at.y;
}
