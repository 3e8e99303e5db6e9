/*
 * Sets, clears or flips one hidden bit in the track data of an event's targets and puts the
 * captured state back on restart. An impulse turns each target into either the members of its glue
 * group or the object itself, changes the flags through the trigger system manager, then rebuilds
 * each affected group once. The capture stores the bits by target in m_startHidden, and restart
 * reads them back, so a target without a captured entry is left as it is. Restart writes to the
 * track directly instead of going through the manager's change path.
 */
#include "Source/gameplay/logic/Events/tEventVisibility.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/Editor/tObjectPropertySupport.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

namespace TriggerSystem {

namespace {

// The bit means hidden, so the switch reads the other way round from visibility: kTypeOn sets it
// and hides the object, kTypeOff clears it and shows the object.
constexpr uint16_t kHiddenBit = TrackObjectData::FlagGhosted;

// An object without track data counts as shown.
bool hasHiddenBit(kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && (data->flags & kHiddenBit) != 0;
}

// The group's body recomputes once its members changed: at once on the reset tick, else behind
// the members' queued changes.
void rebuildGroup(GlueGroup& group, bool applyImmediately, Track& track)
{
    ObjectModification record(group.getBody());
    record.addFlags(ObjectModification::RebuildGlue);
    GameBase* game = GameBase::getInstance();
    if (applyImmediately || game == nullptr || game->m_pDelayedOperationQueue == nullptr) {
        // The last argument is true here and false in restoreHidden, where the caller refreshes
        // the groups itself after all members are done.
        track.modifyObject(group.getBody(), &record, false, true);
        return;
    }
    game->m_pDelayedOperationQueue->queueOperation(new DOObjectModify(record), Event::kObjectChangeRow, 0);
}

// The member's hidden bit as stored, applied at once without refreshing its group.
void restoreHidden(Track& track, kz::BaseObject* object, uint8_t hidden)
{
    ObjectModification record(object);
    // Only the hidden bit is switched in the object's present flags, so the other flags keep the
    // values they have at restart.
    record.setObjectFlags(EventFlagSwitch::switchBit(record.getObjectFlags(), kHiddenBit,
                                                     hidden != 0 ? EventFlagSwitch::kTypeOn : EventFlagSwitch::kTypeOff));
    track.modifyObject(object, &record, false, false);
}

} // namespace

// Starting from kTypeOff, a new event shows its targets until another type is set or loaded.
EventVisibility::EventVisibility(kz::BaseObject* object) : EventFlagSwitch(EventKindVisibility, object, kTypeOff) {}

// The stored types are "hidden" (0, 1 = shown in the oldest records), the three types with an
// out-of-range value meaning shown (22), and the three types as they are.
int32_t EventVisibility::typeOfStoredByte(uint8_t stored, int32_t version) const
{
    // A 1 stored by version 21 gives kTypeOff and shows the targets, while a 0 gives kTypeOn and
    // hides them.
    if (version <= 21)
        return stored == 1 ? kTypeOff : kTypeOn;
    if (version == 22)
        return stored <= kTypeToggle ? stored : kTypeOff;
    return stored;
}

// The labels name the result for the player's eye, not the state of the bit, so kTypeOff is the
// visible one. An unknown type has no label and gives null.
const char* EventVisibility::labelOf(int32_t type) const
{
    switch (type) {
    case kTypeOff:
        return "EP_VISIBLE";
    case kTypeOn:
        return "EP_HIDDEN";
    case kTypeToggle:
        return "EP_TOGGLE";
    default:
        return nullptr;
    }
}

GlueGroup* EventVisibility::groupOfTarget(TriggerSystemManager& manager, kz::BaseObject* target)
{
    GlueGroupManager* groups = manager.getTrack().getGlueGroupManager();
    if (groups == nullptr)
        return nullptr;
    // The glue object is looked up first and the handle second; a target that is neither gives
    // null and is then treated as a single object.
    if (GlueGroup* group = groups->findGroup(target))
        return group;
    return groups->findGroupByHandle(target);
}

// The member offers the visibility property in the object property table, read against the
// event's own track and trigger system: a member whose definition switches visibility off, or
// has no switch, keeps its state.
bool EventVisibility::supportsVisibility(TriggerSystemManager& manager, kz::BaseObject* member)
{
    return ObjectPropertySupport::getPropertySupport(member, OBJECT_PROPERTY_ID_VISIBILITY, &manager.getTrack(),
                                                     &manager) == ObjectPropertySupport::Supported;
}

// Null is accepted and dropped, so callers can pass the result of a group lookup straight in. The
// linear search keeps each group in the list once.
void EventVisibility::collectOnce(GroupList& groups, GlueGroup* group)
{
    if (group == nullptr)
        return;
    for (GlueGroup* known : groups)
        if (known == group)
            return;
    groups.pushBack(group);
}

uint8_t EventVisibility::onImpulse()
{
    // A refused impulse returns before endImpulse, which is only reached after beginImpulse has
    // agreed.
    if (!beginImpulse())
        return 1;
    TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager != nullptr) {
        const int32_t type = getType();
        const auto change = [manager, type](kz::BaseObject* object) {
            manager->modifyObject(
                object,
                [type](ObjectModification& record) {
                    // The new flags come from the record's own flags, so a toggle works object by
                    // object: a shown and a hidden member become hidden and shown.
                    record.setObjectFlags(switchBit(record.getObjectFlags(), kHiddenBit, type));
                },
                false);
        };
        GlueGroupManager* glue = manager->getTrack().getGlueGroupManager();
        // Groups are gathered while the flags change and rebuilt after the loop, so two targets
        // under one grouped parent cause one rebuild, which comes after both changes.
        GroupList groups;
        for (kz::BaseObject* target : getTargets()) {
            if (GlueGroup* group = groupOfTarget(*manager, target)) {
                for (int32_t i = 0; i < group->getMemberCount(); ++i)
                    if (supportsVisibility(*manager, group->getMember(i)))
                        change(group->getMember(i));
                collectOnce(groups, group);
                continue;
            }
            change(target);
            // A target that stands for no group may still sit below an object that belongs to one,
            // and that group has to be recomputed as well.
            if (glue != nullptr && target->getParent() != nullptr)
                collectOnce(groups, glue->findGroupOfObjectOrParent(target->getParent()));
        }
        for (GlueGroup* group : groups)
            rebuildGroup(*group, manager->isApplyImmediately(), manager->getTrack());
    }
    endImpulse();
    return 1;
}

// Replaces the whole earlier capture. It has to run before the restart that relies on it, and
// while the targets still have their starting flags.
void EventVisibility::captureInitialState()
{
    m_startHidden.clear();
    TriggerSystemManager* manager = TriggerSystemManager::current();
    for (kz::BaseObject* target : getTargets()) {
        StartHidden start;
        // Without a manager no group can be looked up, so the target's own bit is stored instead.
        if (GlueGroup* group = manager != nullptr ? groupOfTarget(*manager, target) : nullptr) {
            for (int32_t i = 0; i < group->getMemberCount(); ++i) {
                kz::BaseObject* member = group->getMember(i);
                // Members that do not support visibility are left out here, which is why restart
                // can skip that test: they have no entry to restore.
                if (supportsVisibility(*manager, member))
                    start.members.pushBack(MemberHidden{member, static_cast<uint8_t>(hasHiddenBit(member) ? 1 : 0)});
            }
        } else {
            start.hidden = hasHiddenBit(target) ? 1 : 0;
        }
        m_startHidden.insert(target, std::move(start));
    }
}

void EventVisibility::restart(bool fromCheckpoint)
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    // A checkpoint respawn restores only when the event is set to reset on respawn, and the flag
    // set below keeps a second call in the same reset from restoring again.
    if ((!fromCheckpoint || getResetOnRespawn()) && !isRestoredThisReset() && manager != nullptr) {
        setRestoredThisReset(true);
        Track& track = manager->getTrack();
        GlueGroupManager* glue = track.getGlueGroupManager();
        GroupList groups;
        for (kz::BaseObject* target : getTargets()) {
            const StartHidden* start = m_startHidden.find(target);
            if (start == nullptr)
                continue;
            if (GlueGroup* group = groupOfTarget(*manager, target)) {
                // Members are matched by object: one that joined after the capture has no state.
                for (int32_t i = 0; i < group->getMemberCount(); ++i) {
                    kz::BaseObject* member = group->getMember(i);
                    for (const MemberHidden& stored : start->members)
                        if (stored.member == member)
                            restoreHidden(track, member, stored.hidden);
                }
                collectOnce(groups, group);
                continue;
            }
            // Without a group the single stored bit is used; for group targets it stays at its
            // default of 0 and is not read.
            restoreHidden(track, target, start->hidden);
            if (glue != nullptr && target->getParent() != nullptr)
                collectOnce(groups, glue->findGroupOfObjectOrParent(target->getParent()));
        }
        // restoreHidden leaves the groups alone, so each centre of mass is recomputed here once,
        // after the last member has its bit back.
        for (GlueGroup* group : groups)
            group->recomputeCentreOfMass(nullptr, false);
    }
    // Runs even when nothing was restored, such as on a respawn that keeps the event's changes.
    resetForRestart();
}

void EventVisibility::removeTarget(kz::BaseObject* object)
{
    EventFlagSwitch::removeTarget(object);
    m_startHidden.erase(object);
}

} // namespace TriggerSystem
