/*
 * Holds a group of track objects for the editor, with a pivot, orientation and radius derived from
 * them and queries about their kinds. Members sit in an ordered array, and an index maps each
 * object to its position there, so the two must change together. Edits are staged as one record
 * per member; a commit hands the records to the track at once or to the delayed operation queue.
 * Clearing and refreshing commit first, while destruction drops what is staged. Adding or removing
 * members leaves the derived values as they were until the next update.
 */
#include "Source/gameplay/Editor/tObjectGroup.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/content/tUserObjectGroupInfo.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace object_group {

Track* currentTrack()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

const TrackObjectData::Entry* entryOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr ? data->entry : nullptr;
}

// Gives 0 for an object without a library entry, so such objects share one type in comparisons.
uint32_t typeOf(const kz::BaseObject* object)
{
    const TrackObjectData::Entry* entry = entryOf(object);
    return entry != nullptr ? entry->m_id : 0;
}

// Gives 0 without an entry, so every flag test on such an object fails.
uint32_t definitionFlagsOf(const kz::BaseObject* object)
{
    const TrackObjectData::Entry* entry = entryOf(object);
    return entry != nullptr ? entry->gameGroupFlags : 0;
}

bool isCheckpoint(const kz::BaseObject* object)
{
    return (definitionFlagsOf(object) & Track::kCheckpointGroup) != 0;
}

// A member under a parent counts with its world position, a root member with its own.
kz::Vector3<float> memberPosition(const kz::BaseObject* member)
{
    return member->getParent() != nullptr ? member->getTransformedPosition() : member->getPosition();
}

// The camera the frame is drawn with (the track renderer's main camera) and the size the frame is
// drawn at. Without a renderer with graphics there is no camera, and a pivot shows at the centre of
// the default screen.
const kz::graphics::engine::Camera* renderCamera(kz::Vector2<float>& viewport)
{
    // Set before the early return, so the caller has a usable size even when no camera comes back.
    viewport = kz::Vector2<float>(1280.0f, 720.0f);
    const Track* track = currentTrack();
    const TrackRenderer* renderer = track != nullptr ? track->getRenderer() : nullptr;
    const kz::graphics::engine::SceneRendererDeferredX* frame =
        renderer != nullptr ? renderer->getDeferredRenderer() : nullptr;
    if (frame == nullptr)
        return nullptr;
    viewport = kz::Vector2<float>(float(frame->getScreenWidth()), float(frame->getScreenHeight()));
    return renderer->getMainCamera();
}

// Members are lit for the current frame only.
void highlightObject(Editor& editor, kz::BaseObject* object, int32_t highlightIndex)
{
    editor.highlightObject(object, highlightIndex, 0);
}

// The ancestor named "RiderDummy" stands for every part of the rider placeholder.
kz::BaseObject* highlightedObjectOf(kz::BaseObject* member)
{
    if (GameUtils::classifyObjectChain(member) != GameUtils::ChainRider)
        return member;
    static const kz::HashKey riderDummy("RiderDummy");
    // The walk starts at the member itself, so the placeholder's own root is found too. If no
    // object in the chain has the name, the member stands for itself.
    for (kz::BaseObject* at = member; at != nullptr; at = at->getParent())
        if (at->getName() == riderDummy)
            return at;
    return member;
}

// Takes ownership of the operation: without a queue to pass it to, it is deleted here and its work
// is not done.
void queueOnMainRow(DelayedOperation* operation)
{
    GameBase* game = GameBase::getInstance();
    DelayedOperationQueue* queue = game != nullptr ? game->m_pDelayedOperationQueue : nullptr;
    if (queue == nullptr) {
        delete operation;
        return;
    }
    queue->queueOperation(operation, 0, 0);
}

// Whether a member is one of the kinds.
template <uint32_t... Types>
bool isOfKind(const kz::BaseObject* member)
{
    const uint32_t type = typeOf(member);
    return ((type == Types) || ...);
}

// Whether a member's definition flags have one of the bits.
template <uint32_t Bits>
bool hasDefinitionBits(const kz::BaseObject* member)
{
    return (definitionFlagsOf(member) & Bits) != 0;
}

} // namespace object_group
using namespace object_group;

ObjectGroup::ObjectGroup() = default;

// Staged records are deleted without being applied, unlike in clear, which commits them first.
ObjectGroup::~ObjectGroup()
{
    deleteWidgets();
    dropPending();
}

// The commit has to come first for two reasons: it sends out the staged changes before the members
// are forgotten, and it may set m_modified, which the last line resets for the emptied group.
void ObjectGroup::clear()
{
    commitMemberTransforms(false);
    m_pivot = kz::Vector3<float>();
    m_orientation = kz::Quaternion<float>();
    m_radius = kMinimumRadius;
    deleteWidgets();
    m_widgets = WidgetList();
    m_members.clear();
    m_index.reset();
    m_modified = false;
}

// Order matters: staged changes go out first, then a running simulation supplies the members'
// state, and only then are pivot, orientation and radius computed, so that they reflect both.
void ObjectGroup::refresh()
{
    commitMemberTransforms(false);
    const Editor* editor = Editor::current();
    if (editor != nullptr && editor->isSimulationEnabled())
        syncMembersFromPhysics();
    updateDerivedData();
}

// Returns false for null, for an object already in the group and for a full group; only the full
// group raises a warning flag in the editor.
bool ObjectGroup::addObject(kz::BaseObject* object)
{
    if (object == nullptr || m_index.contains(object))
        return false;
    if (m_members.getCount() >= kMaxMembers) {
        if (Editor* editor = Editor::current())
            editor->addPendingFlags(kWarningGroupFull);
        return false;
    }
    // The count before the append is the position the object is about to get, so the index entry
    // must be written before pushBack.
    m_index.insert(object, m_members.getCount());
    m_members.pushBack(object);
    return true;
}

void ObjectGroup::removeMember(kz::BaseObject* object)
{
    const int32_t* found = m_index.find(object);
    if (found == nullptr)
        return;
    // Copied out because found points into the index, which the next line changes.
    const int at = *found;
    m_index.erase(object);
    const int count = m_members.getCount();
    // Closes the gap while keeping the members' order, and rewrites the index entry of each one
    // that moves. Removing B from A, B, C, D puts C at 1 and D at 2, and the array is then cut to
    // three.
    for (int i = at + 1; i < count; ++i) {
        m_members[i - 1] = m_members[i];
        m_index.insert(m_members[i - 1], i - 1);
    }
    m_members.truncate(count - 1);
}

// A lone member that differs from the object is replaced in place at position 0. In other cases an
// object not yet in the group is appended, so a group of several members grows by one. The result
// is true on every path.
bool ObjectGroup::setSingleMember(kz::BaseObject* object)
{
    if (m_members.getCount() == 1 && m_members[0] != object) {
        m_index.erase(m_members[0]);
        m_members[0] = object;
        m_index.insert(object, 0);
    } else if (object != nullptr && !m_index.contains(object)) {
        m_index.insert(object, m_members.getCount());
        m_members.pushBack(object);
    }
    return true;
}

// With throughGlue, an object also counts when it belongs to the glue group of some member, even
// if it was not selected itself. Without a track or a glue manager only direct membership is
// tested.
bool ObjectGroup::contains(kz::BaseObject* object, bool throughGlue) const
{
    const Track* track = throughGlue ? currentTrack() : nullptr;
    const GlueGroupManager* glue = track != nullptr ? track->getGlueGroupManager() : nullptr;
    if (glue != nullptr) {
        for (kz::BaseObject* member : m_members) {
            const GlueGroup* group = glue->findGroup(member);
            for (int32_t i = 0; group != nullptr && i < group->getMemberCount(); ++i)
                if (group->getMember(i) == object)
                    return true;
        }
    }
    return m_index.contains(object);
}

// ---- Staged changes ----

ObjectModification* ObjectGroup::stageModification(kz::BaseObject* member)
{
    if (!m_index.contains(member))
        return nullptr;
    // Asking again for the same member returns the same record, so several edits before a commit
    // gather in one modification. The group owns the record until then.
    if (ObjectModification* const* staged = m_pending.find(member))
        return *staged;
    auto* record = new ObjectModification(member);
    m_pending.insert(member, record);
    return record;
}

// Sends out the staged records and leaves nothing staged. Moved driving line points and
// checkpoints need extra work on the track, done in the loop; afterwards all records go on
// together, checkpoints first. Deferred commits queue the records as one operation and leave
// follow-up work to the editor's pending flags, while immediate ones call the track directly.
void ObjectGroup::commitMemberTransforms(bool deferred)
{
    Track* track = currentTrack();
    Editor* editor = Editor::current();
    bool movedLinePoint = false;
    bool movedCheckpoint = false;
    kz::DynamicArray<ObjectModification*> checkpoints;
    kz::DynamicArray<ObjectModification*> others;
    for (ObjectModification* record : m_pending) {
        kz::BaseObject* target = record->getTarget();
        const bool checkpoint = isCheckpoint(target);
        (checkpoint ? checkpoints : others).pushBack(record);
        // Records that change neither position nor rotation skip the line and checkpoint work, but
        // were already sorted into a list above and still go out.
        if ((record->getFlags() & (ObjectModification::Position | ObjectModification::Rotation)) == 0 ||
            track == nullptr)
            continue;
        const kz::Vector3<float>& position = record->getPosition();
        if (typeOf(target) == librarytypes::kDrivingLinePoint) {
            DrivingLineSet& lines = track->getDrivingLines();
            // The driving line lies in the ground plane, so x and z are passed on and the height
            // is left out.
            lines.setControlPointPosition(target, kz::Vector2<float>(position.x, position.z));
            if (!deferred) {
                lines.update();
                movedLinePoint = true;
            } else if (editor != nullptr) {
                // The line is not recomputed here in a deferred commit; the flag leaves that to
                // the editor.
                editor->addPendingFlags(Editor::PendingDrivingLine);
            }
        } else if (checkpoint && (editor == nullptr || !editor->getPlacementGroup().contains(target))) {
            // Reached only for checkpoints outside the editor's placement group. One inside it is
            // not placed on the track here, yet its record is still committed with the others.
            track->placeCheckpointAt(target, position, Track::kPlaceHeights, deferred);
            if (editor != nullptr)
                editor->addPendingFlags(Editor::PendingCheckpointOrder);
            movedCheckpoint = true;
        }
    }
    // The records now live in the two local lists, so emptying the map deletes nothing and keeps a
    // later commit from sending them twice.
    m_pending.clear();
    // Appending the others after the checkpoints gives one list in which every checkpoint record
    // comes first.
    for (ObjectModification* record : others)
        checkpoints.pushBack(record);
    kz::DynamicArray<ObjectModification*>& records = checkpoints;

    if (!deferred && (movedLinePoint || movedCheckpoint) && editor != nullptr)
        editor->moveBikeToCheckpoint(false);
    // Leaving here keeps m_modified unchanged, so a commit with nothing staged does not mark the
    // group as changed.
    if (records.isEmpty())
        return;
    m_modified = true;
    if (deferred) {
        queueOnMainRow(new DOObjectModify(std::move(records)));
    } else if (track != nullptr) {
        track->modifyObjects(records, true);
    } else {
        // Without a track nobody takes the records over, so they are deleted here.
        for (ObjectModification* record : records)
            delete record;
    }
}

void ObjectGroup::dropPending()
{
    for (ObjectModification* record : m_pending)
        delete record;
    m_pending.clear();
}

void ObjectGroup::deleteWidgets()
{
    for (ObjectProperty* widget : m_widgets)
        delete widget;
    m_widgets.clear();
}

// ---- Derived data ----

void ObjectGroup::updateDerivedData()
{
    // The centre must come first, because the radius is measured from the new pivot.
    updateCentre();
    updateOrientation();
    updateRadius();
}

void ObjectGroup::updateCentre()
{
    kz::Vector3<float> sum;
    for (const kz::BaseObject* member : m_members)
        sum = sum + memberPosition(member);
    const int count = m_members.getCount();
    // An empty group gets scale 0, which avoids a division by zero and puts the pivot at the
    // origin. Two members at x = 2 and x = 6 give a sum of 8, a scale of 0.5 and a pivot at x = 4.
    const float scale = count > 0 ? 1.0f / static_cast<float>(count) : 0.0f;
    m_pivot = kz::Vector3<float>(sum.x * scale, sum.y * scale, sum.z * scale);
}

// Only a single member sets the orientation. A group of several, or an empty one, keeps the
// orientation it had, and that is merely normalized again.
void ObjectGroup::updateOrientation()
{
    if (m_members.getCount() == 1) {
        kz::BaseObject* member = m_members[0];
        // The physics body found for the member, if there is one, gives the rotation; otherwise
        // the member itself does.
        kz::BaseObject* body = nullptr;
        if (member->collectObjectsOfKind(&body, 1, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, true,
                                         kz::OBJECT_VARIATION_ALL) == 0)
            body = member;
        m_orientation = body->getTransformedRotation();
    }
    m_orientation.normalize();
}

// Adds the distance of the farthest member to the largest member radius, though the two may come
// from different members, so the result can be larger than strictly needed. With members at x = 0
// and x = 10 the pivot is at 5; if their radii are 1 and 3 and the minimum is no larger than 3,
// the result is 5 + 3 = 8.
void ObjectGroup::updateRadius()
{
    float farthest = 0.0f;
    float largest = kMinimumRadius;
    for (kz::BaseObject* member : m_members) {
        const kz::Vector3<float> offset = memberPosition(member) - m_pivot;
        // Squared distances are enough to find the farthest member, so one square root at the end
        // does for the whole group.
        farthest = std::max(farthest, offset.x * offset.x + offset.y * offset.y + offset.z * offset.z);
        largest = std::max(largest, GameUtils::getObjectRadius(member));
    }
    m_radius = m_members.isEmpty() ? kMinimumRadius : std::sqrt(farthest) + largest;
}

// ---- Queries ----

template <class Test>
bool ObjectGroup::anyOrEvery(bool every, Test&& test) const
{
    // An empty group answers false even for every, so callers need no separate check for an empty
    // selection.
    if (m_members.isEmpty())
        return false;
    // The first member that settles the question ends the walk: a failing one when every is set, a
    // passing one when it is not. With one checkpoint among three members, asking for any gives
    // true and asking for every gives false. The test must return a bool, as its result is
    // compared with every.
    for (const kz::BaseObject* member : m_members)
        if (test(member) != every)
            return !every;
    return every;
}

bool ObjectGroup::hasDrivingLinePoints(bool every) const
{
    return anyOrEvery(every,
                      [](const kz::BaseObject* member) { return typeOf(member) == librarytypes::kDrivingLinePoint; });
}

bool ObjectGroup::hasCheckpoints(bool every) const
{
    return anyOrEvery(every, isCheckpoint);
}

bool ObjectGroup::hasCheckpointMarkers(bool every) const
{
    return anyOrEvery(every,
                      [](const kz::BaseObject* member) { return typeOf(member) == librarytypes::kCheckpointMarker; });
}

bool ObjectGroup::hasAreaClearObjects(bool every) const
{
    return anyOrEvery(every, isOfKind<librarytypes::kAreaClear>);
}

bool ObjectGroup::hasObjectsInBuildingSeeds(bool every) const
{
    Track* track = currentTrack();
    // Looked up once for the whole walk. Without a track or a seed manager no member passes, so
    // both forms of the question give false.
    const BuildingSeedManager* seeds = track != nullptr ? track->getBuildingSeedManager() : nullptr;
    return anyOrEvery(every, [seeds](const kz::BaseObject* member) {
        return seeds != nullptr && seeds->isObjectInAnySeed(const_cast<kz::BaseObject*>(member));
    });
}

bool ObjectGroup::hasTerrainModifications(bool every) const
{
    return anyOrEvery(every, hasDefinitionBits<ObjectGroup::kDefinitionTerrainDecal | ObjectGroup::kDefinitionTerrainHeight>);
}

bool ObjectGroup::hasAreaSelectors(bool every) const
{
    return anyOrEvery(every, isOfKind<librarytypes::kAreaSelector>);
}

bool ObjectGroup::hasCameras(bool every) const
{
    return anyOrEvery(every, isOfKind<librarytypes::kPlacedCamera, librarytypes::kDefaultCamera>);
}

bool ObjectGroup::hasSoundObjects(bool every) const
{
    return anyOrEvery(every, isOfKind<librarytypes::kOneShotSound, librarytypes::kLoopingSound>);
}

bool ObjectGroup::hasEffectObjects(bool every) const
{
    return anyOrEvery(every, hasDefinitionBits<ObjectGroup::kDefinitionParticleEffect>);
}

bool ObjectGroup::hasBaseWorldObjects(bool every) const
{
    // The root walk only reads the chain.
    return anyOrEvery(every, [](const kz::BaseObject* member) {
        return ObjectProperty::isBaseWorldObject(const_cast<kz::BaseObject*>(member));
    });
}

// Projects the pivot as last computed, not the members' present positions. An empty group or a
// missing camera gives the centre of the viewport.
kz::Vector2<float> ObjectGroup::getScreenPosition() const
{
    kz::Vector2<float> viewport;
    const kz::graphics::engine::Camera* camera = renderCamera(viewport);
    if (m_members.isEmpty() || camera == nullptr)
        return kz::Vector2<float>(viewport.x * 0.5f, viewport.y * 0.5f);
    const kz::Vector3<float> projected = camera->getViewProjection().transformProjectVector(m_pivot);
    // Maps projected coordinates from -1..1 to pixels and flips y, since screen rows count
    // downwards. At 1280 by 720, a projected (0.5, 0.5) becomes (960, 180). The result is not
    // clamped, so a pivot out of view can land outside the screen.
    return kz::Vector2<float>((projected.x + 1.0f) * 0.5f * viewport.x, (1.0f - projected.y) * 0.5f * viewport.y);
}

void ObjectGroup::highlightMembers(int32_t highlightIndex) const
{
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return;
    for (kz::BaseObject* member : m_members)
        highlightObject(*editor, highlightedObjectOf(member), highlightIndex);
}

// Walks this group and looks each member up in the other's index, so the cost grows with this
// group's size only.
bool ObjectGroup::sharesMemberWith(const ObjectGroup& other) const
{
    for (kz::BaseObject* member : m_members)
        if (other.m_index.contains(member))
            return true;
    return false;
}

// Adds to the set without emptying it. Members flagged as supercross only are left out in other
// game modes, and also when there is no track.
void ObjectGroup::collectMembers(ObjectSet& set) const
{
    const Track* track = currentTrack();
    const bool supercross = track != nullptr && track->getGameMode() == Track::kGameModeSupercross;
    for (kz::BaseObject* member : m_members)
        if (supercross || (definitionFlagsOf(member) & kDefinitionSupercrossOnly) == 0)
            set.insert(member, member);
}

void ObjectGroup::removeAreaSelectors()
{
    Track* track = currentTrack();
    if (track == nullptr)
        return;
    // The removal may reach this group through the track's notices: walk a copy.
    const kz::DynamicArray<kz::BaseObject*> members(m_members);
    // Members leave through the track, and the group's own array is not edited here.
    for (kz::BaseObject* member : members)
        if (typeOf(member) == librarytypes::kAreaSelector)
            track->removeObject(member, true, false);
}

// Writes only counts[id], so id must be a valid position in the caller's array. Members of types
// A, B, A give 2, and an empty group writes 0.
void ObjectGroup::countMembersOfFirstKind(int32_t* counts, int32_t id) const
{
    const uint32_t type = m_members.isEmpty() ? 0 : typeOf(m_members[0]);
    int32_t count = 0;
    for (const kz::BaseObject* member : m_members)
        if (typeOf(member) == type)
            ++count;
    counts[id] = count;
}

// ---- Operations whose bodies come with the sheet and the favourites ----

void ObjectGroup::save(const kz::String& name)
{
    // At most this many favourites in a category; the blob's size bound is the loader's buffer.
    constexpr size_t kFavouritesPerCategory = 20;
    constexpr uint32_t kFirstFavouriteCategory = 11000;
    // Result codes shown to the player: too large, no room, device removed, failed.
    constexpr int32_t kSaveTooLarge = 1;
    constexpr int32_t kSaveNoRoom = 2;
    constexpr int32_t kSaveDeviceRemoved = 4;
    constexpr int32_t kSaveFailed = 6;
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    TrackLoader* loader = game != nullptr ? game->m_pTrackLoader : nullptr;
    UserTrackManager* store = game != nullptr ? game->m_pUserTrackManager : nullptr;
    if (track == nullptr || loader == nullptr || store == nullptr) {
        FlashCallBacks::showFavouriteSaveResult(kSaveFailed);
        return;
    }
    std::vector<UserObjectGroupInfo> stored;
    // Stored groups are looked up by a category number offset from the group's own: category 3 is
    // searched as 11003.
    track->collectFavouriteGroups(kFirstFavouriteCategory + m_category, stored);
    // A category with 19 stored groups still takes one more; at 20 the save stops with a message
    // box text instead of a result code.
    if (stored.size() >= kFavouritesPerCategory) {
        FlashCallBacks::addMessage(GameModeRace::localize("FAVORITE_SAVE_FAILED_TITLE").getData(),
                                   GameModeRace::localize("FAVORITE_SAVE_FAILED_GROUP_FULL_DESC").getData(), true);
        return;
    }
    // The loader writes its selection: this group for the time of the write.
    ObjectGroup* selection = loader->getSelection();
    loader->setSelection(this);
    const bool tooLarge = loader->saveObjectGroupToBuffer();
    // Restored before the result is looked at, so the loader gets its own selection back on the
    // failing path too.
    loader->setSelection(selection);
    if (tooLarge) {
        FlashCallBacks::showFavouriteSaveResult(kSaveTooLarge);
        return;
    }
    kz::system::System* system = kz::system::System::getInstance();
    kz::system::StorageDeviceManager* devices = system != nullptr ? system->m_storageDeviceManager : nullptr;
    if (devices == nullptr) {
        FlashCallBacks::showFavouriteSaveResult(kSaveDeviceRemoved);
        return;
    }
    const uint64_t payload = TrackLoader::kObjectGroupBufferSize;
    // Uses the full buffer size rather than the size of this group, so the space check is made for
    // the largest possible blob.
    const uint64_t estimate = devices->getRequiredSpace(payload, 1);
    const bool room = devices->hasFreeSpace(estimate);
    // The estimate is limited to INT32_MAX before the cast, so a larger 64-bit value cannot turn
    // into a misleading number in the log.
    KZ_LOG_INFO("Save sizes %d estimated %d\n", static_cast<int>(payload),
                static_cast<int>(std::min<uint64_t>(estimate, INT32_MAX)));
    if (!room) {
        FlashCallBacks::showFavouriteSaveResult(kSaveNoRoom);
        return;
    }
    // A refused start (another job runs) is never silent.
    if (!store->startSaveNewObjectGroup(m_category, kz::String(name)))
        FlashCallBacks::showFavouriteSaveResult(kSaveFailed);
}

// Each property setter does nothing until the family that owns its property gives it a body.
#define ZV_OBJECT_GROUP_DEFINE_SETTER(name, Value)       \
    void ObjectGroup::name(int32_t propertyId, Value value) \
    {                                                     \
        (void)propertyId;                                 \
        (void)value;                                      \
    }
ZV_OBJECT_GROUP_SETTER_SLOTS(ZV_OBJECT_GROUP_DEFINE_SETTER)
#undef ZV_OBJECT_GROUP_DEFINE_SETTER
