#include "Source/gameplay/Editor/TriggerSystem/Events/tEventPhysics.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/gameplay/Editor/TriggerSystem/tTriggerSystemManager.h"
#include "Source/gameplay/tTrack.h"
#include "Source/gameplay/tTrackObjectData.h"

namespace TriggerSystem {

namespace {

constexpr uint16_t kPhysicsBit = TrackObjectData::FlagDynamic;

} // namespace

EventPhysics::EventPhysics(kz::BaseObject* object) : EventFlagSwitch(EventKindPhysics, object, kTypeOn) {}

const char* EventPhysics::labelOf(int32_t type) const
{
    switch (type) {
    case kTypeOff:
        return "EP_OFF";
    case kTypeOn:
        return "EP_ON";
    case kTypeToggle:
        return "EP_TOGGLE";
    default:
        return nullptr;
    }
}

uint8_t EventPhysics::onImpulse()
{
    if (!beginImpulse())
        return 1;
    if (TriggerSystemManager* manager = TriggerSystemManager::current()) {
        const int32_t type = getType();
        for (kz::BaseObject* target : getTargets())
            manager->modifyObject(target, [type](ObjectModification& record) {
                record.setObjectFlags(switchBit(record.getObjectFlags(), kPhysicsBit, type));
            });
    }
    endImpulse();
    return 1;
}

void EventPhysics::captureInitialState()
{
    m_startPhysics.clear();
    for (kz::BaseObject* target : getTargets()) {
        const TrackObjectData* data = TrackObjectData::of(target);
        m_startPhysics.insert(target, data != nullptr && (data->flags & kPhysicsBit) != 0 ? 1 : 0);
    }
}

void EventPhysics::restart(bool fromCheckpoint)
{
    Track* track = TriggerSystemManager::currentTrack();
    if ((!fromCheckpoint || getResetOnRespawn()) && !isRestoredThisReset() && track != nullptr) {
        setRestoredThisReset(true);
        for (kz::BaseObject* target : getTargets()) {
            const uint8_t* start = m_startPhysics.find(target);
            if (start == nullptr)
                continue;
            ObjectModification record(target);
            record.setObjectFlags(switchBit(record.getObjectFlags(), kPhysicsBit, *start != 0 ? kTypeOn : kTypeOff));
            track->modifyObject(target, &record, false, true);
        }
    }
    resetForRestart();
}

void EventPhysics::removeTarget(kz::BaseObject* object)
{
    EventFlagSwitch::removeTarget(object);
    m_startPhysics.erase(object);
}

} // namespace TriggerSystem
