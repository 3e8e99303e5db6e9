/*
 * Holds the editor's selection: the base group stages and commits transforms, and this code adds
 * clones, start poses, gizmo updates and selection commands. A registered track object that joins
 * is swapped for a clone, with the pair kept in m_cloneMap and the starting pose in
 * m_startPositions and m_startRotations. While a move is open the base stages records;
 * finishTransform then commits them and takes new starts, while revertTransform stages the old
 * starts and gives up the clones. The capability queries choose the gizmo and the button states
 * from the members. The commands at the end step along the driving line, reshape buildings,
 * preview cameras and reset connection pivots.
 */
#include "Source/gameplay/Editor/tObjectGroupSelection.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectEditCapabilities.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectPropertyRegistry.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsConnection.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>

namespace object_group_selection {

using object_group::currentTrack;
using object_group::definitionFlagsOf;
using object_group::typeOf;
using Vec3 = ObjectGroupSelection::Vec3;
using Quat = ObjectGroupSelection::Quat;

// Kinds the selection singles out.
constexpr uint32_t kSelectionCheckpointFlag = 0x400;
// Capabilities that may be offered when only some members have them.
constexpr int32_t kPartialCapabilities[] = {2, 3, 4, 5, 6, 12};
// Members whose chain ends in the world's scene root hold back the partial capabilities.
const kz::HashKey& sceneRootName()
{
    // A function-local static is built on the first call, so the key is hashed once and not at
    // program load.
    static const kz::HashKey name("SceneObject");
    return name;
}
// A member with any one of these definition bits cannot be glued. The mask includes both terrain
// stamp bits (0x300) and the checkpoint bit (0x400), but not the supercross-only bit (0x1) or the
// particle effect bit (0x2000).
constexpr uint32_t kUngluableFlags = 0x473E;
// A light recomputes over this many rendered frames.
constexpr uint8_t kLightRefreshFrames = 5;

Editor* selectionEditor()
{
    return Editor::current();
}

// Falls back to axis 0 without an editor, so adding and removing members still has an axis to hand
// to setGizmoAxis.
int32_t editorAxis()
{
    const Editor* current = selectionEditor();
    return current != nullptr ? current->getActiveAxis() : 0;
}

// Without an editor the answer is false, which sends refresh and finishTransform down their
// ordinary paths.
bool selectionSimulating()
{
    const Editor* current = selectionEditor();
    return current != nullptr && current->isSimulationEnabled();
}

// The flags go to the editor's pending word; without an editor the warning is dropped.
void warnEditor(uint32_t flags)
{
    if (Editor* current = selectionEditor())
        current->addPendingFlags(flags);
}

GlueGroupManager* selectionGlue()
{
    const Track* track = currentTrack();
    return track != nullptr ? track->getGlueGroupManager() : nullptr;
}

// The lookup also goes through the parent, so a member that is a glued part finds the group its
// parent belongs to. Null stands for no track, no manager or no group alike.
GlueGroup* selectionGlueGroupOf(kz::BaseObject* object)
{
    GlueGroupManager* glue = selectionGlue();
    return glue != nullptr ? glue->findGroupOfObjectOrParent(object) : nullptr;
}

BuildingSeedManager* selectionSeeds()
{
    const Track* track = currentTrack();
    return track != nullptr ? track->getBuildingSeedManager() : nullptr;
}

// Either bit of the stamp mask is enough: a terrain decal (0x100) and a height modification
// (0x200) both count.
bool isSelectedStamp(const kz::BaseObject* object)
{
    return (definitionFlagsOf(object) & object_group::kDefinitionTerrainStamp) != 0;
}

// The editor's content limits: its current undo snapshot, the track's complexity and the time
// spent; without an editor nothing limits the group.
bool withinContentLimits()
{
    const Editor* editor = Editor::current();
    return editor == nullptr || editor->canAddObjects();
}

// A moved area clear clears what its sphere now covers.
void reapplyAreaClear(kz::BaseObject* object)
{
    Track* track = currentTrack();
    if (AreaClearManager* clears = track != nullptr ? track->getAreaClearManager() : nullptr)
        clears->onObjectChanged(object);
}

// The stamp paints itself into the terrain again after it moved.
void repaintTerrainStamp(kz::BaseObject* object)
{
    Track* track = currentTrack();
    if (TerrainModificationManager* stamps = track != nullptr ? track->getTerrainModificationManager() : nullptr)
        stamps->refreshObject(object);
}

// The members that building operations take, in the set's order.
BuildingSeedManager::Objects seedOperands(const ObjectGroup::ObjectSet& members)
{
    // The building manager takes its own list type, so the set's keys are copied over. The set may
    // then change without touching the operands.
    BuildingSeedManager::Objects objects;
    objects.reserve(static_cast<size_t>(members.getCount()));
    for (auto entry = members.begin(); entry.isValid(); entry.next())
        objects.push_back(entry.getKey());
    return objects;
}

// The buildings refer to the clones of the replaced members (blocks and move markers).
void replaceSeedObjects(const ObjectGroup::ObjectSet& members, const kz::DynamicArray<kz::BaseObject*>& clones,
                        const kz::DynamicArray<kz::BaseObject*>& replaced)
{
    (void)members;
    BuildingSeedManager* seeds = selectionSeeds();
    if (seeds == nullptr || clones.getCount() == 0)
        return;
    // The two lists run in parallel: the clone at one index stands in for the replaced object at
    // the same index, so both must have been filled in step.
    seeds->replaceSeedObjects(BuildingSeedManager::Objects(clones.begin(), clones.end()),
                              BuildingSeedManager::Objects(replaced.begin(), replaced.end()));
}

// A seed source put down grows into a one-cell building where it stands.
void createSeed(BuildingSeedManager& seeds, kz::BaseObject* object)
{
    seeds.createSeedFromObject(object);
}

// The building operations' resulting blocks, in the order they make them.
void extendSeedsOf(const ObjectGroup::ObjectSet& members, kz::DynamicArray<kz::BaseObject*>& result)
{
    BuildingSeedManager* seeds = selectionSeeds();
    if (seeds == nullptr)
        return;
    BuildingSeedManager::ObjectSet out;
    seeds->extendBuildings(seedOperands(members), out);
    for (kz::BaseObject* object : out)
        result.pushBack(object);
}

// Counterpart of extendSeedsOf for shrinking. Without a seed manager the result stays as it was
// passed in, and reselectFromSeeds then ends with an empty selection.
void deleteSeedsOf(const ObjectGroup::ObjectSet& members, kz::DynamicArray<kz::BaseObject*>& result)
{
    BuildingSeedManager* seeds = selectionSeeds();
    if (seeds == nullptr)
        return;
    BuildingSeedManager::ObjectSet out;
    seeds->shrinkBuildings(seedOperands(members), out);
    for (kz::BaseObject* object : out)
        result.pushBack(object);
}

// The game's track renderer takes the preview record's post-effect material, colour tint and
// depth-of-field switch, and its main camera the focus; nothing without the game's camera
// controller.
void sendCameraPreview(const ObjectGroupSelection::CameraPreview& preview)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pCameraController != nullptr)
        game->m_pCameraController->setRendererValues(preview.postEffect, preview.tint, preview.depthOfField,
                                                     preview.focusDistance, preview.nearBlur, preview.farBlur,
                                                     preview.focusScale);
}

// The place of the checkpoint record in the track's race order; -1 when it is not listed.
int32_t checkpointIndex(const Track& track, const Checkpoint* checkpoint)
{
    // The index counts the nodes passed on the way, so a record in the third node gives 2.
    int32_t index = 0;
    for (const auto* node = track.getCheckpoints().getHead(); node != nullptr; node = node->m_next, ++index)
        if (node->m_value == checkpoint)
            return index;
    return -1;
}

// Collects the lights found for the member and restarts their countdown, so they recompute after
// an edit. The cast to LightObject relies on the collection call having filtered for the light
// type.
void refreshMemberLights(kz::BaseObject* member)
{
    kz::ObjectList lights;
    member->collectObjectsOfKind(lights, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT, false, kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < lights.getCount(); ++i)
        static_cast<kz::graphics::engine::LightObject*>(lights[i])->setRefreshCountdown(kLightRefreshFrames);
}

// Compares the object with the scene objects of the two default camera slots by pointer; the
// object's library type plays no part.
bool isDefaultCameraObject(const kz::BaseObject* object)
{
    const Track* track = currentTrack();
    const CameraObjectManager* cameras = track != nullptr ? track->getCameraObjectManager() : nullptr;
    if (cameras == nullptr || object == nullptr)
        return false;
    for (int32_t index = 0; index < 2; ++index) {
        const CameraObjectDefault* camera = cameras->getDefaultCamera(index);
        if (camera != nullptr && camera->getSceneObject() == object)
            return true;
    }
    return false;
}

// The definition is checked first because typeOf and definitionFlagsOf both return 0 without one,
// and a flag word of 0 would pass the mask test at the end. After that the type and then the flags
// can rule the member out.
bool mayBeGlued(const kz::BaseObject* member)
{
    if (TrackObjectData::of(member) == nullptr || TrackObjectData::of(member)->entry == nullptr)
        return false;
    const uint32_t type = typeOf(member);
    const uint32_t flags = definitionFlagsOf(member);
    if (type == librarytypes::kGlueHandle || type == librarytypes::kDrivingLinePoint ||
        (flags & kSelectionCheckpointFlag) != 0)
        return false;
    if (librarytypes::isOneOf(type, librarytypes::kUngluableTypes))
        return false;
    return (flags & kUngluableFlags) == 0;
}

} // namespace object_group_selection
using namespace object_group_selection;

ObjectGroupSelection::ObjectGroupSelection()
{
    // Without a track or an object library (tools, tests of other parts) there are no templates.
    Track* track = currentTrack();
    // When either service is absent the template references stay empty, which is why the
    // destructor tests each one before freeing it.
    if (track != nullptr && kz::getService<kz::graphics::engine::ObjectCollection>() != nullptr)
        for (int i = 0; i < kTemplateCount; ++i)
            m_templates[i] = kz::Ref<kz::BaseObject>::adopt(track->createObject(kTemplateIds[i], 1, false));
    ObjectPropertyRegistry::registerAll();
}

ObjectGroupSelection::~ObjectGroupSelection()
{
    // Taking the gizmo object away needs the track, which may already be gone when the selection
    // is destroyed.
    if (currentTrack() != nullptr)
        removeGizmoObject();
    // The templates never joined the track: they go with the selection.
    for (kz::Ref<kz::BaseObject>& made : m_templates) {
        if (!made)
            continue;
        // The game data hangs on the object, so it has to be freed while the reference still keeps
        // the object alive; after the reset the pointer may no longer be valid.
        freeGameDataRecursive(made.get());
        made.reset();
    }
}

// ---- Membership ----

void ObjectGroupSelection::clear()
{
    // The base goes first because it applies what is still staged before it forgets the members.
    // With the start poses and clone pairs dropped afterwards, there is nothing left for
    // revertTransform to go back to.
    ObjectGroup::clear();
    removeGizmoObject();
    m_startPositions.reset();
    m_startRotations.reset();
    m_cloneMap.reset();
}

void ObjectGroupSelection::refresh()
{
    // Both old values are copies: the getters return references into the group, and the base
    // refresh recomputes those fields.
    const Vec3 oldPivot = getPivotPosition();
    Quat oldOrientation = getOrientation();
    ObjectGroup::refresh();
    const bool simulating = selectionSimulating();
    if (simulating) {
        // The guard avoids dividing by a length near zero; conjugating gives the inverse rotation
        // for a unit quaternion.
        if (oldOrientation.getLength() > 1e-6f)
            oldOrientation.normalize();
        oldOrientation.conjugate();
        // The old inverse times the new orientation is the turn since the last refresh, so the
        // gizmo follows the group without losing its own offset. If the group has not turned, the
        // product is the identity and the gizmo keeps its orientation.
        m_gizmoOrientation = m_gizmoOrientation * oldOrientation * getOrientation();
        // The gizmo moves by the pivot's change and is not set onto the pivot. With the gizmo at
        // (1,0,0) and a pivot going from (0,0,0) to (0,2,0), it lands on (1,2,0).
        m_gizmoPosition = m_gizmoPosition + (getPivotPosition() - oldPivot);
    }
    placeGizmoObject();
    updateGizmo();
    Editor* current = selectionEditor();
    Track* track = currentTrack();
    if (simulating || current == nullptr || track == nullptr)
        return;
    // The first checkpoint or marker in member order is the one considered. The flag is set even
    // when its record is not found, so a later checkpoint does not take its place.
    bool checkpointSeen = false;
    for (kz::BaseObject* member : getMembers()) {
        const bool marker = typeOf(member) == librarytypes::kCheckpointMarker;
        if (!checkpointSeen && (marker || object_group::isCheckpoint(member))) {
            checkpointSeen = true;
            const Checkpoint* checkpoint = marker ? track->findCheckpointOfMarker(member) : track->findCheckpoint(member);
            const int32_t index = checkpoint != nullptr ? checkpointIndex(*track, checkpoint) : -1;
            // The test-drive start follows a checkpoint in selection mode alone, and an index of
            // -1, for an unlisted record, must not reach the editor.
            if (current->getMode() == Editor::ModeSelection && index >= 0) {
                current->setTestDriveCheckpoint(index);
                current->moveBikeToCheckpoint(false);
            }
        }
        refreshMemberLights(member);
    }
}

bool ObjectGroupSelection::addObject(kz::BaseObject* object)
{
    if (object == nullptr || contains(object))
        return false;
    // The limit is tested before the track is asked for a clone, so an object refused for lack of
    // room is not replaced on the track.
    if (getCount() >= kMaxMembers) {
        warnEditor(kWarningGroupFull);
        return false;
    }
    Track* track = currentTrack();
    if (track != nullptr && track->isObjectRegistered(object)) {
        // A registered object is never edited: without a clone it cannot join.
        kz::BaseObject* clone = track->replaceObject(object);
        if (clone == nullptr)
            return false;
        // Keyed by the clone, since that is the object the selection holds from here on; the value
        // is the original that revertTransform hands back to the track.
        m_cloneMap.insert(clone, object);
        object = clone;
    }
    if (!ObjectGroup::addObject(object))
        return false;
    // Runs after the base has accepted the object, because the count of members sharing a glue
    // group has to include the new one.
    storeMemberTransform(object);
    updateDerivedData();
    setGizmoAxis(editorAxis());
    return true;
}

// The clone pair goes with the member, so a later revert no longer touches that clone or its
// original. The start pose stays in its maps until clear or finishTransform resets them.
void ObjectGroupSelection::removeMember(kz::BaseObject* object)
{
    ObjectGroup::removeMember(object);
    m_cloneMap.erase(object);
    updateDerivedData();
    setGizmoAxis(editorAxis());
}

// Records where the member stands as the point a revert returns to. The glue group is returned
// whether or not it was snapshot; null means the object is null or belongs to no group.
GlueGroup* ObjectGroupSelection::storeMemberTransform(kz::BaseObject* object)
{
    if (object == nullptr)
        return nullptr;
    m_startPositions.insert(object, object->getPosition());
    m_startRotations.insert(object, object->getRotation());
    GlueGroup* group = selectionGlueGroupOf(object);
    if (group == nullptr)
        return nullptr;
    // The object counts itself when it is already a member. Alone it gives 1 and the group is
    // snapshot; when a second member of the same group joins, the count is 2 and the first
    // snapshot stands.
    int sharing = 0;
    for (kz::BaseObject* member : getMembers())
        if (selectionGlueGroupOf(member) == group)
            ++sharing;
    // Only a member alone in its glue group snapshots the group; several would overwrite it.
    if (sharing <= 1)
        group->storeTransforms();
    return group;
}

// Swaps members that are registered with the track for fresh clones, so that the edit lands on the
// clones while the originals are staged back to their start poses. finishTransform and the
// building commands call it before they go on.
void ObjectGroupSelection::replaceMembersByClones()
{
    Track* track = currentTrack();
    if (track == nullptr)
        return;
    kz::DynamicArray<kz::BaseObject*> clones(2);
    kz::DynamicArray<kz::BaseObject*> replaced(2);
    // Works on a copy of the list, since the members themselves are exchanged further down.
    const kz::DynamicArray<kz::BaseObject*> members(getMembers());
    for (kz::BaseObject* member : members) {
        if (!track->isObjectRegistered(member))
            continue;
        // The replaced object goes back to where the move started.
        ObjectModification* record = stageModification(member);
        // The maps may hold no start for a member; its present pose then serves as the start.
        const Vec3* start = m_startPositions.find(member);
        const Quat* rotation = m_startRotations.find(member);
        record->setPosition(start != nullptr ? *start : member->getPosition());
        record->setRotation(rotation != nullptr ? *rotation : member->getRotation());
        kz::BaseObject* clone = track->replaceObject(member);
        // When the track gives no clone the original stays selected, with its start pose staged.
        if (clone == nullptr)
            continue;
        clones.pushBack(clone);
        replaced.pushBack(member);
    }
    ObjectSet memberSet;
    collectMembers(memberSet);
    // The buildings are pointed at the clones before the selection lets go of the originals, so a
    // block is known to its building by the object that will be edited.
    replaceSeedObjects(memberSet, clones, replaced);
    for (kz::BaseObject* member : replaced)
        removeMember(member);
    for (kz::BaseObject* clone : clones)
        addObject(clone);
}

// Brings terrain, area clears and buildings up to date with the members' new places. A member
// takes the first branch that fits: area clear, then terrain stamp, then seed source, the last
// only when createSeeds is set and the content limits leave room.
void ObjectGroupSelection::reapplyMemberEffects(bool createSeeds)
{
    BuildingSeedManager* seeds = createSeeds ? selectionSeeds() : nullptr;
    for (kz::BaseObject* member : getMembers()) {
        if (typeOf(member) == librarytypes::kAreaClear)
            reapplyAreaClear(member);
        else if (isSelectedStamp(member))
            repaintTerrainStamp(member);
        else if (seeds != nullptr && seeds->isSeedSource(member) && withinContentLimits())
            createSeed(*seeds, member);
        // After a finished transform the new pose becomes the start of the next one. A revert
        // passes false, so it neither grows buildings nor records new starts.
        if (createSeeds) {
            m_startPositions.insert(member, member->getPosition());
            m_startRotations.insert(member, member->getRotation());
        }
    }
}

// Makes the open transform final. The order matters: clones are exchanged while the old starts can
// still be read, the commit applies the staged records, and only then are the effects and new
// starts taken from the final poses.
void ObjectGroupSelection::finishTransform()
{
    replaceMembersByClones();
    commitMemberTransforms(false);
    if (selectionSimulating())
        applySimulatedPoses();
    // Emptying the maps also drops the entries of objects that have left the selection;
    // reapplyMemberEffects then fills them again for the current members.
    m_startPositions.reset();
    m_startRotations.reset();
    reapplyMemberEffects(true);
    if (hasDrivingLinePoints(false))
        warnEditor(kWarningLinePointsMoved);
    // Without the pairs a later revertTransform can no longer bring the originals back, so this
    // step makes the exchange permanent.
    m_cloneMap.reset();
}

// Cancels the open transform: members go back to their start poses, then clones made on joining
// leave the selection and the track. The originals do not rejoin the selection here, so it may end
// up smaller or empty.
void ObjectGroupSelection::revertTransform()
{
    for (kz::BaseObject* member : getMembers()) {
        // A glued member is put back through its group's snapshot, so no record is staged for it.
        if (GlueGroup* group = selectionGlueGroupOf(member)) {
            group->restoreTransforms();
            continue;
        }
        const Vec3* start = m_startPositions.find(member);
        const Quat* rotation = m_startRotations.find(member);
        if (TrackObjectData::of(member) == nullptr || start == nullptr || rotation == nullptr)
            continue;
        // The start transform replaces whatever was staged for the member.
        ObjectModification* record = stageModification(member);
        record->setFlags(0);
        record->setPosition(*start);
        record->setRotation(*rotation);
    }
    commitMemberTransforms(false);
    reapplyMemberEffects(false);
    if (hasDrivingLinePoints(false))
        warnEditor(kWarningLinePointsMoved);

    Track* track = currentTrack();
    kz::DynamicArray<kz::BaseObject*> clones(2);
    kz::DynamicArray<kz::BaseObject*> replaced(2);
    // The pairs are copied out and the map emptied first, so the loop below works on lists of its
    // own while members are being removed.
    for (auto entry = m_cloneMap.begin(); entry.isValid(); entry.next()) {
        clones.pushBack(entry.getKey());
        replaced.pushBack(entry.getValue());
    }
    m_cloneMap.reset();
    for (int i = 0; i < clones.getCount(); ++i) {
        // The clone leaves the selection before the track deletes it.
        ObjectGroup::removeMember(clones[i]);
        if (track == nullptr)
            continue;
        track->setWorldObjectRemoved(replaced[i], true, true);
        track->removeObject(clones[i], true, false);
    }
    // The loop uses the base removal, which skips the selection's own recomputation; the derived
    // data and gizmo are brought up to date once here for all removed clones.
    if (!clones.isEmpty()) {
        updateDerivedData();
        setGizmoAxis(editorAxis());
    }
}

// ---- Queries ----

void ObjectGroupSelection::getSharedCapabilities(kz::DynamicArray<int32_t>& capabilities) const
{
    // Each slot counts the members that have that capability, and the tests below compare it with
    // the member count.
    int32_t counters[ObjectEditCapabilities::kCount] = {};
    for (kz::BaseObject* member : getMembers())
        countEditCapabilities(member, counters);
    const int32_t count = getCount();
    // Whether a partial capability may still be offered: no member in a building, none under
    // the world's scene root.
    bool partialAllowed = true;
    const BuildingSeedManager* seeds = selectionSeeds();
    // A single member in a building or under the scene root is enough to hold back the partial
    // capabilities for the whole selection.
    for (kz::BaseObject* member : getMembers()) {
        const kz::BaseObject* root = GameUtils::getRootObject(member);
        if ((seeds != nullptr && seeds->isObjectInAnySeed(member)) || (root != nullptr && root->getName() == sceneRootName()))
            partialAllowed = false;
    }
    for (int32_t index = 0; index < ObjectEditCapabilities::kCount; ++index) {
        // Needed for the empty selection too: there a count of 0 would equal the member count of 0
        // and offer every capability.
        if (counters[index] <= 0)
            continue;
        const bool partial = std::find(std::begin(kPartialCapabilities), std::end(kPartialCapabilities), index) !=
                             std::end(kPartialCapabilities);
        // With three members, capability 3 held by two of them is offered if partial ones are
        // allowed, while capability 9 held by two is not; held by all three, either is offered.
        if (counters[index] == count || (partial && partialAllowed))
            capabilities.pushBack(index);
    }
}

namespace object_group_selection {

// One match between the two lists is enough; an empty capability list gives false.
bool holdsAny(const kz::DynamicArray<int32_t>& capabilities, std::initializer_list<int32_t> wanted)
{
    for (int32_t capability : capabilities)
        for (int32_t one : wanted)
            if (capability == one)
                return true;
    return false;
}

} // namespace object_group_selection

// Picks one gizmo by priority, so the order of the tests decides when the members share several
// capabilities: free move comes before the axes, then the scale box, the height box and the line
// point. While the editor checks a camera view there is no gizmo.
int32_t ObjectGroupSelection::getGizmoKind() const
{
    const Editor* current = selectionEditor();
    if (current != nullptr && current->isCameraViewCheck())
        return GizmoNone;
    kz::DynamicArray<int32_t> shared(2);
    getSharedCapabilities(shared);
    const bool freeMove = current != nullptr && current->hasMouseTools() && current->hasGizmoHandles() && holdsAny(shared, {2});
    // A lone area selector of variation 1 gets the free-move gizmo or none; the later tests are
    // not reached for it.
    if (getCount() == 1 && typeOf(getFirstMember()) == librarytypes::kAreaSelector &&
        getFirstMember()->getVariation() == 1)
        return freeMove ? GizmoFreeMove : GizmoNone;
    if (freeMove)
        return GizmoFreeMove;
    if (holdsAny(shared, {3, 7, 8})) {
        // One terrain stamp among the members already limits the whole selection to the
        // single-axis gizmo.
        if (hasTerrainModifications(false))
            return GizmoSingleAxis;
        // Only a default camera selected alone is limited to one axis; in a selection of two it
        // gets the full axes.
        if (getCount() != 1 || !isDefaultCameraObject(getFirstMember()))
            return GizmoAxes;
        return GizmoSingleAxis;
    }
    if (holdsAny(shared, {9, 10}))
        return GizmoScaleBox;
    if (holdsAny(shared, {11}))
        return GizmoHeightBox;
    if (holdsAny(shared, {17}))
        return GizmoLinePoint;
    return GizmoNone;
}

bool ObjectGroupSelection::isOneDefaultCamera() const
{
    return getCount() == 1 && isDefaultCameraObject(getFirstMember());
}

// Returns 2 for a lone glue object with children that itself passes mayBeGlued, 1 when two or more
// members can all be glued, 3 when that fails but some member is already glued, and 0 otherwise.
int32_t ObjectGroupSelection::getGlueButtonState() const
{
    const GlueGroupManager* glue = selectionGlue();
    int32_t gluable = 0;
    int32_t glued = 0;
    for (kz::BaseObject* member : getMembers()) {
        if (mayBeGlued(member))
            ++gluable;
        if (glue != nullptr && member->getParent() != nullptr && glue->findGroup(member->getParent()) != nullptr)
            ++glued;
    }
    kz::BaseObject* first = getFirstMember();
    const bool loneGlueObject =
        getCount() == 1 && typeOf(first) == librarytypes::kGlueObject && first->getChildrenCount() > 0;
    // The -1 can never equal the member count. Without it an empty selection would compare 0 with
    // 0 and return 1, and one gluable object would do the same with nothing to be glued to.
    if (getCount() < 2 && !loneGlueObject)
        gluable = -1;
    if (gluable == getCount())
        return loneGlueObject ? 2 : 1;
    return glued > 0 ? 3 : 0;
}

// Same scheme as the glue button: 2 when the members are exactly what the table calls a whole
// group, 1 when they could form one, 3 when some are grouped, 0 otherwise.
int32_t ObjectGroupSelection::getGroupButtonState() const
{
    const Track* track = currentTrack();
    const ObjectGroupTable* table = track != nullptr ? track->getObjectGroupTable() : nullptr;
    int32_t groupable = 0;
    int32_t grouped = 0;
    for (kz::BaseObject* member : getMembers()) {
        const uint32_t type = typeOf(member);
        if (type != librarytypes::kAreaSelector && type != librarytypes::kDrivingLinePoint &&
            type != librarytypes::kDefaultCamera)
            ++groupable;
        if (table != nullptr && table->findGroup(member) != nullptr)
            ++grouped;
    }
    // All members must be groupable. Three members with one area selector count 2 against 3, so
    // the answer depends on whether any of them is already grouped.
    if (getCount() > 1 && getCount() == groupable)
        return table != nullptr && table->isWholeGroup(getMembers()) ? 2 : 1;
    return grouped > 0 ? 3 : 0;
}

// ---- Commands ----

void ObjectGroupSelection::stepDrivingLinePoints(int32_t direction)
{
    // Moves the selection to the next (1) or previous (-1) control points. It is all or nothing:
    // the targets are gathered first, and one member without a valid target leaves the selection
    // unchanged. On points P0 to P4, P1 and P2 step forward to P2 and P3, but P3 cannot step
    // because P4 is the tail.
    Track* track = currentTrack();
    if (track == nullptr || getCount() == 0)
        return;
    DrivingLineSet& lines = track->getDrivingLines();
    const DrivingLine::PointList& points = lines.getMasterPoints();
    kz::DynamicArray<kz::BaseObject*> targets(2);
    for (kz::BaseObject* member : getMembers()) {
        DrivingLine::PointNode* node = lines.findControlPoint(member);
        if (node != nullptr && direction == 1)
            node = node->m_next;
        else if (node != nullptr && direction == -1)
            node = node->m_prev;
        // Stepping onto an end point, or off the line, changes nothing.
        if (node == nullptr || (direction == 1 && node == points.getTail()) ||
            (direction == -1 && node == points.getHead()) || node->m_value.object == nullptr)
            return;
        targets.pushBack(const_cast<kz::BaseObject*>(node->m_value.object));
    }
    // Removal changes the member list, so the loop runs over a copy. The old points leave before
    // the targets join, since a target may itself be one of the old points and addObject would
    // refuse it as a duplicate.
    const kz::DynamicArray<kz::BaseObject*> members(getMembers());
    for (kz::BaseObject* member : members)
        removeMember(member);
    for (kz::BaseObject* target : targets)
        addObject(target);
}

// Adds the amount to the tangent length of the members that are control points and skips the
// others; a length of 4 with an amount of -1.5 is passed on as 2.5.
void ObjectGroupSelection::adjustCurve(float amount)
{
    Track* track = currentTrack();
    if (track == nullptr)
        return;
    DrivingLineSet& lines = track->getDrivingLines();
    for (kz::BaseObject* member : getMembers()) {
        const DrivingLine::PointNode* node = lines.findControlPoint(member);
        if (node == nullptr)
            continue;
        // The line keeps the value within 1..1e38.
        lines.setControlPointTangent(member, node->m_value.tangentLength + amount, false);
    }
    setModified(true);
    warnEditor(kWarningCurveChanged);
}

namespace object_group_selection {

using SeedOperation = void (*)(const ObjectGroup::ObjectSet&, kz::DynamicArray<kz::BaseObject*>&);

// The members become the objects the building operation gives, in the order it gives them.
void reselectFromSeeds(ObjectGroupSelection& selection, SeedOperation operation)
{
    // The exchange comes first so that the building operation receives objects its buildings
    // already refer to.
    selection.replaceMembersByClones();
    ObjectGroup::ObjectSet members;
    selection.collectMembers(members);
    kz::DynamicArray<kz::BaseObject*> result(2);
    operation(members, result);
    members.reset();
    // The result is held in a list of its own, so clearing cannot lose it. An operation that gives
    // nothing leaves the selection empty.
    selection.clear();
    for (kz::BaseObject* object : result)
        selection.addObject(object);
}

} // namespace object_group_selection

// Outside the content limits nothing happens at all: the members are not exchanged and the
// selection stays.
void ObjectGroupSelection::extendSeeds()
{
    if (withinContentLimits())
        reselectFromSeeds(*this, extendSeedsOf);
}

// Shrinking adds no content, so the limits are not asked.
void ObjectGroupSelection::deleteSeeds()
{
    reselectFromSeeds(*this, deleteSeedsOf);
}

// Shows the view of the first member's camera record; a member without a record leaves the camera
// alone. Without takePose the camera keeps its place and rotation, but field of view and renderer
// values are still applied.
void ObjectGroupSelection::previewCamera(kz::graphics::engine::Camera& camera, bool takePose)
{
    kz::BaseObject* scene = getFirstMember();
    const Track* track = currentTrack();
    const CameraObjectManager* cameras = track != nullptr ? track->getCameraObjectManager() : nullptr;
    const CameraObject* record = cameras != nullptr && scene != nullptr ? cameras->findCamera(scene) : nullptr;
    if (record == nullptr)
        return;
    if (takePose) {
        camera.setPosition(scene->getTransformedPosition());
        Quat rotation = scene->getTransformedRotation().getNormalized();
        rotation.conjugate();
        camera.setRotation(rotation);
    }
    camera.setFieldOfView(record->getFov());
    CameraPreview preview;
    preview.postEffect = CameraObject::getPostEffectMaterial(record->getPostEffect());
    const kz::Color& tint = record->getColorTint();
    const float exposure = record->getExposure();
    // Exposure has no field of its own in the preview, so it is multiplied into all four tint
    // channels: a channel of 0.5 at exposure 2 is sent as 1.0.
    preview.tint = kz::Color(tint.r * exposure, tint.g * exposure, tint.b * exposure, tint.a * exposure);
    // Depth of field is switched on only if the record enables it and at least one blur is above
    // zero, since with both at zero there is nothing to blur.
    preview.depthOfField = record->isDofEnabled() && (record->getDofNearBlur() > 0.0f || record->getDofFarBlur() > 0.0f);
    preview.focusDistance = record->getTargetDistance();
    preview.focusScale = 0.0f;
    preview.nearBlur = record->getDofNearBlur();
    preview.farBlur = record->getDofFarBlur();
    m_cameraViewCheck = preview;
    sendCameraPreview(m_cameraViewCheck);
}

// The reverse of previewCamera's pose: the members take the place and rotation of the given
// camera, using the variants that skip the world limits. An empty selection is left alone.
void ObjectGroupSelection::followCamera(const kz::graphics::engine::Camera& camera)
{
    if (getCount() == 0)
        return;
    // The camera's rotation turns the camera's frame into the world's; an object's the other way.
    Quat orientation = camera.getRotation().getNormalized();
    orientation.conjugate();
    setOrientationUnclamped(orientation);
    // The offset is the distance still missing: with the camera at (10,5,0) and the pivot at
    // (4,5,0), the members move by (6,0,0).
    translateRigid(camera.getPosition() - getPivotPosition());
    setGizmoPosition(getPivotPosition());
    setGizmoOrientation(getOrientation());
}

void ObjectGroupSelection::alignToObject(kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    Quat rotation = object->getTransformedRotation();
    // A rotation with a length near zero is left as it is, because normalising would divide by
    // that length.
    if (rotation.getLength() > 1e-6f)
        rotation.normalize();
    rotation.conjugate();
    // Unlike followCamera, this uses the forms that respect the world limits, so a turn may be
    // refused and the move may stop short of the target.
    setOrientation(rotation);
    moveTo(object->getPosition());
}

// Sets the pivot mode for the members' connections and then rebuilds them. The two passes are
// separate so that a connection with two selected pivots has both modes set before its constraints
// are rebuilt, and is rebuilt once.
void ObjectGroupSelection::resetConnectionPivots(int32_t mode)
{
    const Track* track = currentTrack();
    PhysicsConnectionManager* connections = track != nullptr ? track->getPhysicsConnectionManager() : nullptr;
    if (connections == nullptr)
        return;
    // Each connection once, in the order first met.
    kz::OrderedMap<PhysicsConnection*, PhysicsConnection*> met;
    for (kz::BaseObject* member : getMembers()) {
        // The member is looked up as a pivot first and as a connection's own object second; a
        // member that is neither is passed over.
        PhysicsConnection* connection = connections->findConnectionByPivot(member);
        if (connection == nullptr)
            connection = connections->findConnection(member);
        if (connection == nullptr)
            continue;
        connection->setPivotMode(member, mode);
        met.insert(connection, connection);
    }
    for (PhysicsConnection* connection : met) {
        connection->rebuildConstraints();
        connection->updateFrames(true, false, false);
    }
}
