/*
 * Switches one flag bit on a list of targets and can put each bit back on restart. An impulse goes
 * through the manager's change records, whereas a restart builds its own record and gives it
 * straight to the track. captureInitialState has to run before restart, because only targets with
 * a captured bit are restored.
 */
#include "Source/gameplay/logic/Events/tEventBitSwitch.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"

namespace TriggerSystem {

EventBitSwitch::EventBitSwitch(int32_t kind, kz::BaseObject* object, int32_t defaultType, uint16_t bit,
                               uint32_t recordFlags)
    : EventFlagSwitch(kind, object, defaultType), m_bit(bit), m_recordFlags(recordFlags)
{
}

uint8_t EventBitSwitch::onImpulse()
{
    if (!beginImpulse())
        return 1;
    if (TriggerSystemManager* manager = TriggerSystemManager::current()) {
        // Copied into locals so that the lambda holds values and no pointer to this event.
        const int32_t type = getType();
        const uint16_t bit = m_bit;
        const uint32_t recordFlags = m_recordFlags;
        for (kz::BaseObject* target : getTargets())
            manager->modifyObject(target, [type, bit, recordFlags](ObjectModification& record) {
                record.setObjectFlags(switchBit(record.getObjectFlags(), bit, type));
                record.addFlags(recordFlags);
            });
    }
    endImpulse();
    return 1;
}

void EventBitSwitch::captureInitialState()
{
    // A new capture replaces the old one completely.
    m_startBits.clear();
    for (kz::BaseObject* target : getTargets()) {
        const TrackObjectData* data = TrackObjectData::of(target);
        // A target without track object data counts as having the bit off.
        m_startBits.insert(target, data != nullptr && (data->flags & m_bit) != 0 ? 1 : 0);
    }
}

void EventBitSwitch::restart(bool fromCheckpoint)
{
    Track* track = TriggerSystemManager::currentTrack();
    if (track != nullptr && beginRestore(fromCheckpoint)) {
        for (kz::BaseObject* target : getTargets()) {
            const uint8_t* start = m_startBits.find(target);
            // A target added after the capture has no start bit and is left as it is.
            if (start == nullptr)
                continue;
            prepareRestore(target);
            ObjectModification record(target);
            // The captured bit is turned into a plain on or off, never a toggle, so the outcome
            // does not depend on how many impulses came before.
            record.setObjectFlags(switchBit(record.getObjectFlags(), m_bit, *start != 0 ? kTypeOn : kTypeOff));
            record.addFlags(m_recordFlags);
            track->modifyObject(target, &record, false, true);
        }
    }
    // Runs even when nothing was restored.
    resetForRestart();
}

void EventBitSwitch::removeTarget(kz::BaseObject* object)
{
    EventFlagSwitch::removeTarget(object);
    m_startBits.erase(object);
}

} // namespace TriggerSystem
