/*
 * Brings objects into the track as the current selection and takes them out again: inserting a
 * placement, copying, cutting, pasting, dropping and cancelling an area selector. insertPlacement
 * and copySelection both end with the new objects selected and m_placementPending set, which
 * dropSelection later reads to decide whether an undo step is recorded. Copying also sets
 * m_freshCopy: while it is set, copying and pasting are refused and dropping the selection deletes
 * it.
 */
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tEditorRotations.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"

#include <cmath>

namespace editor_insertion {

constexpr uint32_t kCheckpointKind = 0x400;
constexpr uint32_t kEffectKind = 0x2000;
// More checkpoints than this refuse another checkpoint object.
constexpr int32_t kMaxCheckpoints = 22;
// An insertion lands this far beyond the group's radius ahead of the camera.
constexpr float kInsertDistance = 4.0f;

kz::Quaternion<float> yawRotation(float yaw)
{
    return editor_rotation::axisAngleQuaternion(kz::Vector3<float>(0.0f, 1.0f, 0.0f), yaw);
}

// An effect inserted on its own plays at once when its definition loops, else it waits.
void startInsertedEffect(kz::BaseObject* object)
{
    static const kz::HashKey looping("looping");
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    // A missing node, a missing value and a stored 0 all count as not looping, so the effect is
    // then set inactive. An object without track data was left untouched above.
    const kz::DBNode* node = ObjectProperty::findObjectNode(ObjectProperty::definitionOf(data->entry));
    const kz::DBValue* value = node != nullptr ? node->getValue(looping) : nullptr;
    const bool loops = value != nullptr && value->getIntegerValue() != 0;
    if (loops)
        data->flags |= TrackObjectData::FlagLooping;
    GameUtils::setObjectActive(object, loops);
}

kz::DynamicArray<kz::BaseObject*> membersOf(const ObjectGroup& group)
{
    // The argument is a capacity, kept at 1 or more for an empty group. Callers loop over this
    // copy, so changing a group meanwhile does not disturb them.
    kz::DynamicArray<kz::BaseObject*> members(group.getCount() > 0 ? group.getCount() : 1);
    for (kz::BaseObject* member : group.getMembers())
        members.pushBack(member);
    return members;
}

} // namespace editor_insertion

// Makes the placement group the selection, puts it ahead of the camera and turns it to the nearest
// driving line. False means refused, with the placement ended and its group empty. The area
// selector is exempt from the canAddObject limit.
bool Editor::insertPlacement(uint32_t kind)
{
    using namespace editor_insertion;
    Track* world = track();
    // 1.
    if (world == nullptr || (!canAddObject(kind) && kind != librarytypes::kAreaSelector)) {
        // On a refusal endPlacement runs while the group still holds its members; on success, in
        // step 3, the group is emptied first so that they stay.
        endPlacement();
        m_placementGroup.clear();
        return false;
    }
    // 2.
    m_selection.clear();
    const kz::DynamicArray<kz::BaseObject*> placed = membersOf(m_placementGroup);
    for (kz::BaseObject* member : placed) {
        // The test is strict: a count of 22 passes, 23 refuses. One checkpoint member is enough to
        // refuse the whole placement, so the members already added to the selection are taken out
        // of it again.
        if (world->getCheckpoints().getCount() > kMaxCheckpoints &&
            (object_group::definitionFlagsOf(member) & kCheckpointKind) != 0) {
            m_selection.clear();
            endPlacement();
            m_placementGroup.clear();
            return false;
        }
        m_selection.addObject(member);
    }
    // 3. The members stay in the track: only the preview's light and view go.
    m_placementGroup.clear();
    endPlacement();
    // 4.
    if (!m_placementFromGroup)
        for (kz::BaseObject* member : m_selection.getMembers())
            if ((object_group::definitionFlagsOf(member) & kEffectKind) != 0)
                startInsertedEffect(member);
    // 5-6.
    m_selection.updateDerivedData();
    const float radius = m_selection.getRadius();
    kz::Quaternion<float> camera = m_camera->getRotation();
    // The camera looks along its local +Z axis. With a radius of 6 the centre lands 10 ahead,
    // which leaves 4 between the camera and the group's near side.
    kz::Vector3<float> target = m_camera->getPosition() + camera.rotate(kz::Vector3<float>(0.0f, 0.0f, radius + kInsertDistance));
    world->clampToWorldLimits(target, false, 0.0f, radius);
    m_selection.moveTo(target);
    m_selection.commitMemberTransforms(false);
    m_selection.updateDerivedData();
    // 7.
    kz::Vector2<float> point;
    // This direction stands when the track has no driving line. Otherwise the projection replaces
    // it, and of its results only the direction is read afterwards.
    kz::Vector2<float> direction(1.0f, 0.0f);
    if (world->getDrivingLines().getLineCount() > 0) {
        int32_t hint = 0;
        world->projectOnNearestDrivingLine(point, hint, target, direction);
    }
    m_selection.setOrientation(yawRotation(startObjectYaw(direction.x, direction.y)));
    m_selection.commitMemberTransforms(false);
    m_selection.updateDerivedData();
    // 8-9.
    updateGizmoMode();
    m_decalMode = 0;
    setMode(ModeSelection);
    m_areaSelectorMode = false;
    // The area selector leaves the object table and does not set m_placementPending. For other
    // kinds that flag makes dropSelection record an undo step even if the insertion was never
    // moved.
    if (kind == librarytypes::kAreaSelector) {
        if (kz::BaseObject* selector = m_selection.getFirstMember())
            world->releaseFromObjectTable(selector);
    } else {
        m_placementPending = true;
    }
    // 10.
    setMode(ModeSelection);
    addPendingFlags(PendingAreaClear | PendingDecals | PendingComplexity);
    return true;
}

bool Editor::copySeedBlocks()
{
    Track* world = track();
    BuildingSeedManager* seeds = world != nullptr ? world->getBuildingSeedManager() : nullptr;
    if (seeds == nullptr || !canAddObjects())
        return false;
    // The snapshot is taken before the buildings change. copySelection leaves its own out when
    // seed blocks are selected, so that this is the only one.
    createUndo();
    BuildingSeedManager::Objects selected;
    for (kz::BaseObject* member : m_selection.getMembers())
        selected.push_back(member);
    BuildingSeedManager::Objects blocks;
    BuildingSeedManager::Objects sources;
    seeds->copyBuildings(selected, blocks, sources, false);
    m_selection.clear();
    for (kz::BaseObject* block : blocks)
        m_selection.addObject(block);
    showHelpPage(m_helpPage);
    m_freshCopy = true;
    return true;
}

bool Editor::copySelection()
{
    // 1.
    if (m_freshCopy)
        return false;
    const bool seedBlocks = m_selection.hasObjectsInBuildingSeeds(true);
    // 2.
    if (m_selection.isModified()) {
        // An unfinished move of the originals is completed first and gets its own undo step, apart
        // from the copy.
        m_selection.finishTransform();
        if (!seedBlocks)
            createUndo();
    }
    // 3.
    setSimulation(false, false, true);
    // 4.
    if (seedBlocks)
        return copySeedBlocks();
    // 5.
    Track* world = track();
    if (world == nullptr)
        return false;
    m_copyLimitHit = false;
    kz::DynamicArray<kz::BaseObject*> copies(2);
    kz::DynamicArray<kz::BaseObject*> sources(2);
    for (kz::BaseObject* member : editor_insertion::membersOf(m_selection)) {
        // Asked again before each clone, because each added copy counts. If the limit is reached
        // after three of five members, the three copies are removed and the originals stay
        // selected.
        if (!canAddObjects()) {
            abortCopy(copies);
            return false;
        }
        kz::BaseObject* copy = cloneObject(member);
        if (copy == nullptr)
            continue;
        if (!world->addAndActivateObject(copy, nullptr, member, true, false)) {
            copy->release(); // the creator's, which a refused copy gives back
            continue;
        }
        // The two lists run in parallel: sources[i] is the original of copies[i]. A member whose
        // clone failed or was refused appears in neither, and the relinking below relies on that.
        copies.pushBack(copy);
        sources.pushBack(member);
    }
    if (m_copyLimitHit) {
        abortCopy(copies);
        return false;
    }
    // 6.
    if (ObjectGroupTable* groups = world->getObjectGroupTable())
        groups->formCopiedGroups();
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->relinkPastedObjects(copies, sources);
    if (PhysicsConnectionManager* connections = world->getPhysicsConnectionManager())
        connections->retargetCopies(copies, sources);
    addPendingFlags(PendingComplexity);
    // If no member could be copied, the originals stay selected and the result is still true.
    if (copies.getCount() > 0) {
        m_selection.clear();
        for (kz::BaseObject* copy : copies)
            m_selection.addObject(copy);
        m_placementPending = true;
        m_freshCopy = true;
    }
    return true;
}

// 7: nothing of the copy stays; the selection and the track are as they were.
void Editor::abortCopy(const kz::DynamicArray<kz::BaseObject*>& copies)
{
    m_copyLimitHit = false;
    Track* world = track();
    for (kz::BaseObject* copy : copies) {
        // The glue tie is cut first, so that the group does not keep a copy that leaves the track.
        detachGlueGroup(copy);
        if (world != nullptr && world->getObjects().contains(copy))
            world->removeObject(copy, true, false);
    }
}

void Editor::dropSelection()
{
    // 1.
    if (m_freshCopy) {
        deleteSelection();
        return;
    }
    // Read before finishTransform, which ends the modification that isModified reports.
    const bool record = m_selection.isModified() || m_placementPending;
    if (record)
        m_selection.finishTransform();
    // 2-3.
    const kz::Vector2<float> screen = m_selection.getScreenPosition();
    setCursorPosition(screen);
    m_selection.clear();
    setSimulation(false, false, true);
    if (record)
        createUndo();
}

void Editor::cancelAreaSelector()
{
    Track* world = track();
    kz::BaseObject* selector = m_selection.getFirstMember();
    // The selector is held in a local pointer, so the selection can let go of it before the track
    // removes it. The stashed selection then returns.
    m_selection.clear();
    if (world != nullptr && selector != nullptr)
        world->removeObject(selector, true, false);
    for (kz::BaseObject* member : m_stashedSelection.getMembers())
        m_selection.addObject(member);
    m_stashedSelection.clear();
    setMode(m_selection.getCount() > 0 ? ModeSelection : ModeFree);
}

void Editor::cutSelectionToClipboard()
{
    // The clipboard must be filled before the deletion empties the selection.
    copyToClipboard();
    deleteSelection();
    createUndo();
    setMode(ModeFree);
}

bool Editor::pasteClipboard()
{
    if (m_freshCopy)
        return false;
    beginPlacement(PlacementLibraryObject, 0, 0, true);
    // An empty clipboard leaves nothing to insert: the selection stays as it was.
    if (m_placementGroup.getCount() > 0)
        insertPlacement(0);
    return false;
}

void Editor::extendSeeds()
{
    m_selection.extendSeeds();
    createUndo();
}

void Editor::deleteSeeds()
{
    m_selection.deleteSeeds();
    createUndo();
    if (m_selection.getCount() == 0)
        setMode(ModeFree);
}

void Editor::setDecalMode(int32_t mode)
{
    m_decalMode = mode;
    setMode(ModeSelection);
}

void Editor::cycleDecalMode()
{
    // Steps 0, 1, 2 and back to 0.
    m_decalMode = (m_decalMode + 1) % 3;
    setMode(ModeSelection);
}

void Editor::toggleAreaSelectorMode()
{
    m_areaSelectorMode = !m_areaSelectorMode;
    setMode(ModeSelection);
}

void Editor::clickGroup(const ObjectGroup& group)
{
    m_pivotEditing = false;
    if (group.getCount() == 0) {
        if (m_selection.getCount() > 0)
            dropSelection();
        setMode(ModeFree);
        return;
    }
    // A group counts as selected only if every member is. A click on such a group keeps the
    // selection; a partly selected group replaces it.
    bool allSelected = true;
    for (kz::BaseObject* member : group.getMembers())
        if (!m_selection.contains(member)) {
            allSelected = false;
            break;
        }
    if (!allSelected) {
        if (m_selection.getCount() > 0)
            dropSelection();
        // For a fresh copy dropSelection hands over to deleteSelection instead of clearing. This
        // clear leaves the selection empty on either path, so the toggle below can only add
        // members.
        m_selection.clear();
        toggleSelection(group);
    }
    setMode(ModeSelection);
    updateGizmoMode();
    refreshToolbar();
}
