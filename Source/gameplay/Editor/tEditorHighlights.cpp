/*
 * Colours the meshes of objects to show their state in the editor and gives them their own colours
 * back afterwards. A request creates or renews one record per mesh; the update pass then blends
 * each mesh towards its record's target, turns expired records back to the base colours and
 * deletes them once they have arrived. Colour changes go out as object modifications, either
 * queued or applied at once. Saving and cloning put the base colours on the meshes for the moment
 * of the copy. The map from mesh to record owns the records through raw pointers, so whoever takes
 * an entry out must also delete it.
 */
#include "Source/gameplay/Editor/tEditor.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzOctree.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

#include <cmath>
#include <utility>

// One highlighted mesh: the colours it has of its own, the colours it moves towards, the colours
// the editor last gave it and until which frame its highlight lasts.
struct EditorHighlight {
    // Also the key of this record in the map, so it must not change while the record is in there.
    kz::BaseObject* mesh = nullptr;
    // Last frame in which the highlight still counts: a request with duration 0 holds for its own
    // frame and has expired in the next.
    uint32_t expiry = 0;
    // HighlightNone marks a record that is on its way back to the base colours and is deleted on
    // arrival.
    int32_t kind = Editor::HighlightNone;
    // Read from the mesh once, when the record is made. Reading it again later would take
    // highlight colours for the mesh's own.
    ObjectColorSet base;
    ObjectColorSet target;
    ObjectColorSet shown;
};

namespace editor_highlights {

constexpr int32_t kHighlightRow = 0;
// Entries closer than this (squared, red, green and blue) have arrived.
constexpr float kArrivedDistanceSq = 0.01f;
// Nearby dynamic objects: within this reach of the camera, lit for this many frames.
constexpr float kNearbyRadius = 90.0f;
// With a stride of 16, an item that keeps its place in the query result comes up again 16 frames
// later, so its highlight is renewed long before 32 frames have passed.
constexpr uint32_t kNearbyFrames = 32;
// The nearby scan visits one in this many octree items a frame.
constexpr uint32_t kNearbyStride = 16;
// Octree items of these owner bits are never scanned.
constexpr uint32_t kSkippedItemFlags = 0x2 | 0x100;
// Beyond this many root sizes plus the radius from the origin the point is outside the octree.
constexpr float kOctreeReach = 2.1213202f;
// Definition kinds of the world itself: water planes, static world objects, helpers.
constexpr uint32_t kNearbyWorldKinds = 0x38000;

kz::Color highlightColorOf(const ColorSlot& slot)
{
    return kz::Color(slot.r, slot.g, slot.b, slot.a);
}

void setHighlightColor(ColorSlot& slot, const kz::Color& color)
{
    slot.r = color.r;
    slot.g = color.g;
    slot.b = color.b;
    slot.a = color.a;
}

void collectHighlightMeshes(kz::BaseObject* object, kz::ObjectList& meshes)
{
    // The scratch list still holds the previous caller's meshes.
    meshes.m_count = 0;
    object->collectObjectsOfKind(meshes, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false,
                                 kz::OBJECT_VARIATION_ALL);
}

// Every entry's red, green and blue within reach of the target's.
bool hasArrived(const ObjectColorSet& now, const ObjectColorSet& target)
{
    // Entries are paired by slot index, not by position, and alpha is not compared. An empty
    // target counts as arrived.
    for (uint32_t i = 0; i < target.count && i < 2; ++i) {
        const ColorSlot* shown = nullptr;
        for (uint32_t j = 0; j < now.count && j < 2; ++j)
            if (now.slots[j].slotIndex == target.slots[i].slotIndex)
                shown = &now.slots[j];
        if (shown == nullptr)
            return false;
        const float dr = shown->r - target.slots[i].r;
        const float dg = shown->g - target.slots[i].g;
        const float db = shown->b - target.slots[i].b;
        // Off by 0.1 in each channel gives 0.03 and has not arrived; off by 0.05 gives 0.0075 and
        // has. Written as a negated "less than", so a NaN also counts as not arrived.
        if (!(dr * dr + dg * dg + db * db < kArrivedDistanceSq))
            return false;
    }
    return true;
}

using object_group::currentTrack;
using object_group::definitionFlagsOf;

// Queued on the main thread's first row, or applied at once through the track.
void sendHighlight(ObjectModification&& modification, bool queued)
{
    GameBase* game = GameBase::getInstance();
    if (queued && game != nullptr && game->m_pDelayedOperationQueue != nullptr) {
        game->m_pDelayedOperationQueue->queueOperation(new DOObjectModify(modification), kHighlightRow, 0);
        return;
    }
    // Without a track a colour change still reaches the mesh directly, while a modification that
    // lacks the ColourSet flag is dropped.
    Track* track = currentTrack();
    if (track != nullptr)
        track->modifyObject(modification.getTarget(), &modification, false, true);
    else if (modification.getFlags() & ObjectModification::ColourSet)
        GameUtils::applyMeshColorSet(modification.getTarget(), modification.getColourSet(), modification.getFactor());
}

// What a blend of the shown colours towards the target leaves on the mesh, as the track blends.
void blendShown(ObjectColorSet& shown, const ObjectColorSet& target, float blend)
{
    const float keep = 1.0f - blend;
    for (uint32_t i = 0; i < target.count && i < 2; ++i) {
        for (uint32_t j = 0; j < shown.count && j < 2; ++j) {
            ColorSlot& at = shown.slots[j];
            const ColorSlot& to = target.slots[i];
            if (at.slotIndex != to.slotIndex)
                continue;
            // With a blend of 0.25, a red of 1.0 moving towards 0.6 becomes 0.75 + 0.15 = 0.9. A
            // blend of 1 leaves exactly the target.
            at.r = at.r * keep + to.r * blend;
            at.g = at.g * keep + to.g * blend;
            at.b = at.b * keep + to.b * blend;
            at.a = at.a * keep + to.a * blend;
        }
    }
}

void sendHighlightColors(kz::BaseObject* mesh, const ObjectColorSet& colors, float blend, bool queued)
{
    sendHighlight(ObjectModification(mesh, colors, blend), queued);
}

// Carries a flag and no colours. Callers send it after the base colours and by the same route, so
// the end of a highlight follows its last colour change.
void sendHighlightEnded(kz::BaseObject* mesh, bool queued)
{
    ObjectModification ended(mesh);
    ended.setFlags(Editor::kHighlightEndedFlag);
    sendHighlight(std::move(ended), queued);
}

} // namespace editor_highlights

// The meshes of one object, gathered again by every call that walks them; a list is too large for
// the stack.
kz::ObjectList* Editor::meshScratch() const
{
    // All callers share this one list, so a nested call that gathers meshes overwrites what an
    // outer loop is still walking. That is why highlightObject recurses after its mesh loop and
    // not inside it.
    if (m_meshScratch == nullptr)
        m_meshScratch = std::make_unique<kz::ObjectList>();
    return m_meshScratch.get();
}

float Editor::highlightPulse() const
{
    // Swings between 0.8 and 1.0 and repeats about every 63 frames: frame 0 gives 1.0, frame 31
    // about 0.8.
    return std::sin(0.1f * static_cast<float>(m_frameCounter) + 1.5707964f) * 0.1f + 0.9f;
}

// Starts or renews the highlight on the object's meshes and passes it on to its glue group's
// marker and its icon. No colour changes here: the records are just aimed, and updateHighlights
// does the blending.
void Editor::highlightObject(kz::BaseObject* object, int32_t kind, uint32_t duration)
{
    using namespace editor_highlights;
    if (object == nullptr || kind < 0 || kind >= kHighlightKinds)
        return;
    const kz::Color& color = m_highlightColors[kind];
    const float factor = kind == HighlightHovered ? highlightPulse() : 1.0f;
    // These two kinds tint the mesh's own colour, the others replace it. A highlight red of 0.8 on
    // a base red of 0.5 gives 0.4 when selected, but 0.72 when hovered with the pulse at 0.9.
    const bool scalesBase = kind == HighlightSelected || kind == HighlightSimulated;
    const auto aim = [&](EditorHighlight& record) {
        // Copying the base first keeps its count and slot indices, so target and shown entries can
        // be paired later.
        record.target = record.base;
        for (uint32_t i = 0; i < record.target.count && i < 2; ++i) {
            const kz::Color base = highlightColorOf(record.base.slots[i]);
            setHighlightColor(record.target.slots[i], scalesBase ? kz::Color(color.r * base.r, color.g * base.g,
                                                                    color.b * base.b, color.a * base.a)
                                                        : kz::Color(color.r * factor, color.g * factor,
                                                                    color.b * factor, color.a * factor));
        }
    };
    kz::ObjectList* meshes = meshScratch();
    collectHighlightMeshes(object, *meshes);
    for (int32_t i = 0; i < meshes->getCount(); ++i) {
        kz::BaseObject* mesh = (*meshes)[i];
        // A known mesh keeps its base and shown colours and gets just a new target, so a change of
        // kind blends on from the present colour without a jump.
        if (EditorHighlight* const* found = m_highlightMap.find(mesh)) {
            EditorHighlight& record = **found;
            record.expiry = m_frameCounter + duration;
            record.kind = kind;
            aim(record);
            continue;
        }
        ObjectColorSet colors;
        if (!GameUtils::getMeshColorSet(mesh, colors))
            continue;
        // Shown starts equal to base, as the mesh has no highlight colour yet. The record belongs
        // to the map from the insert below on.
        auto* record = new EditorHighlight{mesh, m_frameCounter + duration, kind, colors, colors, colors};
        aim(*record);
        m_highlightMap.insert(mesh, record);
    }
    Track* track = currentTrack();
    GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    if (GlueGroup* group = glue != nullptr ? glue->findGroup(object) : nullptr) {
        kz::BaseObject* marker = group->getHandle();
        // The marker can be the object itself; without this test the call would recurse without
        // end.
        if (marker != nullptr && marker != object)
            highlightObject(marker, kind, duration);
    }
    if (kz::BaseObject* icon = findIconOf(object))
        highlightObject(icon, kind, duration);
}

// With refresh set, first requests highlights for what is nearby, selected, picked or hovered;
// then moves all records one step. A blend of 1 jumps straight to the targets.
void Editor::updateHighlights(float blend, bool queued, bool refresh)
{
    using namespace editor_highlights;
    // Order matters here: a later request for the same mesh replaces the kind and target of an
    // earlier one, so selection wins over the simulated colour and picking wins over selection.
    if (refresh) {
        Track* track = currentTrack();
        const bool supercross = track != nullptr && track->getGameMode() == Track::kGameModeSupercross;
        kz::DynamicArray<kz::BaseObject*> nearby(16);
        if (m_camera != nullptr)
            collectNearbyObjects(m_camera->getPosition(), kNearbyRadius, nearby);
        for (kz::BaseObject* object : nearby) {
            const TrackObjectData* data = TrackObjectData::of(object);
            if (data == nullptr)
                continue;
            // A supercross track shows the not-allowed highlight in place of the simulated one, so
            // a nearby object gets at most one of the two.
            if (m_mode != ModeColourPicker && !supercross &&
                ((data->flags & TrackObjectData::FlagDynamic) != 0 || m_frozenObjects.contains(object)))
                highlightObject(object, HighlightSimulated, kNearbyFrames);
            if (supercross && !isAllowedInSupercross(object) && !m_hoverGroup.contains(object))
                highlightObject(object, HighlightNotAllowed, kNearbyFrames);
        }
        // Duration 0 makes these highlights live by being asked for again each frame. A member
        // that leaves the selection needs no removal call: its record expires by itself.
        if (m_mode != ModeColourPicker)
            for (kz::BaseObject* member : m_selection.getMembers())
                if (!m_hoverGroup.contains(member))
                    highlightObject(member, HighlightSelected, 0);
        for (kz::BaseObject* target : m_pickerGroup.getMembers())
            if (!m_hoverGroup.contains(target))
                highlightObject(target, HighlightPicked, 0);
        m_hoverGroup.highlightMembers(HighlightHovered);
        m_areaSelection.highlightMembers(HighlightSelected);
    }
    // Gathered here and erased after the loop, since erasing would change the map under the
    // running iterator.
    kz::DynamicArray<EditorHighlight*> finished(4);
    for (auto it = m_highlightMap.begin(); it.isValid(); it.next()) {
        EditorHighlight& record = *it.getValue();
        // Expiry just turns the record round towards its base colours; the kind test makes this
        // happen once per highlight.
        if (record.expiry < m_frameCounter && record.kind != HighlightNone) {
            record.target = record.base;
            record.kind = HighlightNone;
            record.expiry = m_frameCounter;
        }
        // The colours the editor gave the mesh, not the ones it shows now: with queued changes
        // those are a frame behind.
        const bool arrived = blend == 1.0f || hasArrived(record.shown, record.target);
        const bool done = arrived && record.kind == HighlightNone;
        if (done)
            finished.pushBack(&record);
        // A record that is done gets one more send at full step, so the mesh ends exactly on its
        // base colours and not merely within the tolerance. With a blend of 0.5, a red that is 0.3
        // off goes to 0.15 and then 0.075; the next pass finds it arrived and sends the rest.
        if (!arrived || done) {
            const float step = done ? 1.0f : blend;
            sendHighlightColors(record.mesh, record.target, step, queued);
            blendShown(record.shown, record.target, step);
        }
    }
    for (EditorHighlight* record : finished) {
        m_highlightMap.erase(record->mesh);
        sendHighlightEnded(record->mesh, queued);
        delete record;
    }
}

// Puts the base colours back in one step, without a fade. The glue marker and icon that
// highlightObject lit along with the object keep their records.
void Editor::removeHighlight(kz::BaseObject* object, bool queued)
{
    using namespace editor_highlights;
    if (object == nullptr || m_highlightMap.getCount() == 0)
        return;
    kz::ObjectList* meshes = meshScratch();
    collectHighlightMeshes(object, *meshes);
    for (int32_t i = 0; i < meshes->getCount(); ++i) {
        kz::BaseObject* mesh = (*meshes)[i];
        EditorHighlight* record = m_highlightMap.findValue(mesh);
        if (record == nullptr)
            continue;
        m_highlightMap.erase(mesh);
        sendHighlightColors(mesh, record->base, 1.0f, queued);
        sendHighlightEnded(mesh, queued);
        // Deleted last, because the base colours are sent from the record.
        delete record;
    }
}

void Editor::clearHighlights(bool queued)
{
    using namespace editor_highlights;
    for (auto it = m_highlightMap.begin(); it.isValid(); it.next()) {
        EditorHighlight* record = it.getValue();
        sendHighlightColors(record->mesh, record->base, 1.0f, queued);
        sendHighlightEnded(record->mesh, queued);
        delete record;
    }
    // The entries point to deleted records by now, so the map must be emptied before anything
    // looks into it.
    m_highlightMap.reset();
}

// Lifts the highlight off an object and keeps its kind for restoreTakenHighlight. There is room
// for one kind, so take and restore must be paired, one object at a time. On false the kind still
// stems from an earlier take.
bool Editor::takeHighlight(kz::BaseObject* object)
{
    ObjectColorSet base;
    ObjectColorSet target;
    if (!getHighlightColors(object, base, target, m_takenHighlightKind))
        return false;
    // Not queued, so the base colours do not wait for the operation queue.
    removeHighlight(object, false);
    return true;
}

void Editor::restoreTakenHighlight(kz::BaseObject* object)
{
    // Duration 0 lights it for the current frame; whatever caused the highlight has to ask for it
    // again after that.
    highlightObject(object, m_takenHighlightKind, 0);
}

// Frees the records without touching a mesh. Colours stay as they are, and the base colours are
// lost with the records.
void Editor::dropHighlightRecords()
{
    for (auto it = m_highlightMap.begin(); it.isValid(); it.next())
        delete it.getValue();
    m_highlightMap.reset();
}

void Editor::resetHighlights()
{
    // Starts the fade back for every mesh; updateHighlights does the blending and deletes the
    // records. A new request before that simply aims the record again.
    for (auto it = m_highlightMap.begin(); it.isValid(); it.next()) {
        it.getValue()->target = it.getValue()->base;
        it.getValue()->kind = HighlightNone;
    }
}

// The first mesh that has a record with colours answers for the whole object. The three outputs
// stay untouched when the result is false.
bool Editor::getHighlightColors(kz::BaseObject* object, ObjectColorSet& base, ObjectColorSet& target,
                                int32_t& kind) const
{
    if (object == nullptr || m_highlightMap.getCount() == 0)
        return false;
    kz::ObjectList* meshes = meshScratch();
    editor_highlights::collectHighlightMeshes(object, *meshes);
    bool found = false;
    for (int32_t i = 0; i < meshes->getCount() && !found; ++i) {
        const EditorHighlight* record = m_highlightMap.findValue((*meshes)[i]);
        if (record == nullptr || record->base.count == 0)
            continue;
        base = record->base;
        target = record->target;
        kind = record->kind;
        found = true;
    }
    return found;
}

// The arrays run in parallel: colours[i] belongs to meshes[i]. The records are left alone, so
// blending later goes on as if nothing had happened.
void Editor::restoreBaseColors(kz::DynamicArray<kz::BaseObject*>& meshes, kz::DynamicArray<ObjectColorSet>& colors)
{
    for (auto it = m_highlightMap.begin(); it.isValid(); it.next()) {
        const EditorHighlight& record = *it.getValue();
        ObjectColorSet shown;
        // Taken from the mesh and not from the record, whose shown colours can be ahead of the
        // mesh while changes are queued.
        GameUtils::getMeshColorSet(record.mesh, shown);
        meshes.pushBack(record.mesh);
        colors.pushBack(shown);
        GameUtils::applyMeshColorSet(record.mesh, record.base, 1.0f);
    }
}

void Editor::restoreBaseColorsOnly()
{
    m_restoreMeshes.clear();
    m_restoreColors.clear();
    restoreBaseColors(m_restoreMeshes, m_restoreColors);
}

void Editor::reapplyColors()
{
    // The saved meshes must still exist at this point; they are used without a look at the
    // highlight map.
    for (int32_t i = 0; i < m_restoreMeshes.getCount(); ++i)
        GameUtils::applyMeshColorSet(m_restoreMeshes[i], m_restoreColors[i], 1.0f);
}

void Editor::hideHighlightColors()
{
    // Only the outermost call saves colours. A second save would find the base colours on the
    // meshes and store them as the ones to bring back, losing the highlight.
    if (m_highlightsHidden++ == 0)
        restoreBaseColorsOnly();
}

void Editor::showHighlightColors()
{
    // Hide, hide, show, show counts 1, 2, 1, 0, and the colours return at the last step. A show
    // without a hide does nothing.
    if (m_highlightsHidden == 0 || --m_highlightsHidden > 0)
        return;
    reapplyColors();
    m_restoreMeshes.clear();
    m_restoreColors.clear();
}

int32_t Editor::writeUndoSnapshot(kz::OutputStream& stream)
{
    Track* track = object_group::currentTrack();
    TrackLoader* loader = track != nullptr ? track->getTrackLoader() : nullptr;
    if (loader == nullptr)
        return TrackLoader::kSaveFailed;
    // Comes after the early return, so each hide in here meets its show and the count stays
    // balanced.
    hideHighlightColors();
    const int32_t result = loader->saveTrack(stream, false);
    showHighlightColors();
    addPendingFlags(PendingSnapshot | PendingComplexity);
    return result;
}

kz::BaseObject* Editor::cloneObject(kz::BaseObject* object)
{
    Track* track = object_group::currentTrack();
    if (object == nullptr || track == nullptr)
        return nullptr;
    // Only the object's own meshes show their base colours while it is copied.
    kz::DynamicArray<kz::BaseObject*> meshes(4);
    // Local copies, since the scratch list may be filled again before the colours are put back.
    kz::DynamicArray<ObjectColorSet> shown(4);
    kz::ObjectList* list = meshScratch();
    editor_highlights::collectHighlightMeshes(object, *list);
    for (int32_t i = 0; i < list->getCount(); ++i) {
        const EditorHighlight* record = m_highlightMap.findValue((*list)[i]);
        if (record == nullptr)
            continue;
        ObjectColorSet colors;
        GameUtils::getMeshColorSet(record->mesh, colors);
        meshes.pushBack(record->mesh);
        shown.pushBack(colors);
        GameUtils::applyMeshColorSet(record->mesh, record->base, 1.0f);
    }
    // Has to stand between the two loops: the clone then starts with base colours, and the
    // original gets its highlight back.
    kz::BaseObject* clone = track->duplicateObject(object);
    for (int32_t i = 0; i < meshes.getCount(); ++i)
        GameUtils::applyMeshColorSet(meshes[i], shown[i], 1.0f);
    return clone;
}

kz::BaseObject* Editor::cloneTrackObject(Track& track, kz::BaseObject* object)
{
    // Without an editor there are no highlights to hide, so the track copies the object directly.
    Editor* editor = current();
    return editor != nullptr ? editor->cloneObject(object) : track.duplicateObject(object);
}

// Appends this frame's share of the objects near the point. False can mean that this share was
// empty, not that nothing is near.
bool Editor::collectNearbyObjects(const kz::Vector3<float>& point, float radius,
                                  kz::DynamicArray<kz::BaseObject*>& out) const
{
    using namespace editor_highlights;
    Track* track = currentTrack();
    kz::Octree<kz::OctreeItem>* octree = track != nullptr ? track->getSceneObjectTable() : nullptr;
    if (octree == nullptr)
        return false;
    // A root half size of 1000 and a radius of 90 give a limit of about 2211 from the origin.
    if (point.getLength() > kOctreeReach * octree->getRootHalfSize() + radius)
        return false;
    kz::DynamicArray<kz::OctreeItem*> items(16);
    octree->querySphere(point, radius, [&items](kz::OctreeItem* item) { items.pushBack(item); });
    const PhysicsActivationObject* activation = track->getPhysicsActivation();
    const kz::BaseObject* volume = activation != nullptr ? activation->getVolumeObject() : nullptr;
    const BuildingSeedManager* seeds = track->getBuildingSeedManager();
    const int32_t before = out.getCount();
    // The Logic row measures objects the Culler walks now: it leaves their flags as they stand.
    const kz::BoundsCacheHold measuring;
    // Frame 35 starts at 35 % 16 = 3 and visits items 3, 19, 35 and so on. With 10 items, a frame
    // whose remainder is 12 visits none.
    for (int32_t index = static_cast<int32_t>(m_frameCounter % kNearbyStride); index < items.getCount();
         index += kNearbyStride) {
        const kz::OctreeItem* item = items[index];
        if ((item->getFlags() & kSkippedItemFlags) != 0)
            continue;
        for (kz::BaseObject* object : item->getAttachedObjects()) {
            // Tests the object's own sphere: with a radius of 5 it still counts at a distance of
            // 94, as 94 is within 90 + 5.
            const float reach = object->getBoundingRadius(false) + radius;
            if ((GameUtils::getObjectPosition(object, false) - point).getLength() > reach)
                continue;
            if (TrackObjectData::of(object) == nullptr)
                continue;
            const uint32_t type = GameUtils::definitionTypeOf(object);
            if (type == librarytypes::kAreaSelector || type == librarytypes::kWorldBounds ||
                type == librarytypes::kGlueHandle)
                continue;
            // Icons are left out here because highlightObject lights them together with their
            // object.
            if ((definitionFlagsOf(object) & kNearbyWorldKinds) != 0 || findObjectOfIcon(object) != nullptr)
                continue;
            if (object == volume || (seeds != nullptr && seeds->findSeedOfObject(object) != nullptr))
                continue;
            out.pushBack(object);
        }
    }
    return out.getCount() > before;
}
