/*
 * Each target is wrapped in a short-lived SwitchableTarget, which hides what kind of object is
 * being switched. Impulses set or flip its state, captureInitialState records the state by target,
 * and restart sets it back from that record.
 */
#include "Source/gameplay/logic/Events/tEventState.h"

#include "Source/gameplay/logic/Events/tSwitchableTarget.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"

namespace TriggerSystem {

EventState::EventState(kz::BaseObject* object) : EventFlagSwitch(EventKindState, object, kTypeOff) {}

uint8_t EventState::onImpulse()
{
    if (!beginImpulse())
        return 1;
    if (TriggerSystemManager* manager = TriggerSystemManager::current()) {
        for (kz::BaseObject* target : getTargets()) {
            const SwitchableTarget switchable(*manager, target);
            switch (getType()) {
            case kTypeOff:
            case kTypeOn:
                switchable.setOn(getType() == kTypeOn);
                break;
            case kTypeToggle:
                switchable.toggle();
                break;
            // Any other type leaves the targets alone, yet the impulse is still completed below.
            default:
                break;
            }
        }
    }
    endImpulse();
    return 1;
}

void EventState::captureInitialState()
{
    // Emptied first, so that a repeated capture drops states of the earlier one, even when there
    // is no manager.
    m_startStates.clear();
    TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr)
        return;
    for (kz::BaseObject* target : getTargets()) {
        const SwitchableTarget switchable(*manager, target);
        // Targets without a state get no entry, which makes restart pass over them.
        if (switchable.hasState())
            m_startStates.insert(target, switchable.isOn() ? 1 : 0);
    }
}

void EventState::restart(bool fromCheckpoint)
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    // The manager is tested first, so beginRestore is not called when nothing could be restored.
    if (manager != nullptr && beginRestore(fromCheckpoint)) {
        for (kz::BaseObject* target : getTargets())
            if (const uint8_t* start = m_startStates.find(target))
                SwitchableTarget(*manager, target).setOn(*start != 0);
    }
    resetForRestart();
}

void EventState::removeTarget(kz::BaseObject* object)
{
    EventFlagSwitch::removeTarget(object);
    m_startStates.erase(object);
}

} // namespace TriggerSystem
