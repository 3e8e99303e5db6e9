// The local bikes in the track's per-tick work: the trigger offsets cleared at the start of every
// tick, the controllers' input, the bikes' own bodies switched by the activation pass, and the
// bodies put back on their objects when the activation state is reset.
#include "Source/gameplay/track/tTrack.h"

#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeControls.h"
#include "Source/gameplay/logic/tTriggerGameControllerButton.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"

void Track::clearBikeTickFlags()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        Bike* bike = m_localBikes[i];
        bike->setThrottleOffset(0);
        bike->setBrakeOffset(0);
        bike->setLeanOffset(0);
    }
}

void Track::feedControllerInput(int32_t controller, const BikeControls& input)
{
    if (controller < 0 || controller >= kMaxBikes)
        return;
    BikeControls controls = input;
    controls.controller = controller;
    adjustInputByTriggers(controller, controls);
    const int32_t slot = m_controllerToLocalBike[controller];
    if (slot < 0 || static_cast<uint32_t>(slot) >= m_localBikeCount)
        return;
    if (m_paused != 0 || m_pauseRequested != 0 || m_firstTickAfterReset == 0)
        return;
    Bike* bike = m_localBikes[slot];
    bike->setControllerIndex(controller);
    bike->applyControls(controls);
}

// The trigger system sees the controller's values and its button triggers may change them;
// without it they pass unchanged.
void Track::adjustInputByTriggers(int32_t controller, BikeControls& controls)
{
    TriggerSystemManager* triggers = TriggerSystemManager::current();
    if (triggers == nullptr)
        return;
    TriggerSystem::ControllerInputRecord input;
    input.heldButtons = controls.held;
    input.pressedButtons = controls.pressed;
    input.analogA = controls.throttle;
    input.analogB = controls.brake;
    input.stick1[0] = controls.leanX;
    input.stick1[1] = controls.leanY;
    input.stick2[0] = controls.lookX;
    input.stick2[1] = controls.lookY;
    triggers->notifyControllerInput(controller, input);
    controls.held = input.heldButtons;
    controls.pressed = input.pressedButtons;
    controls.throttle = input.analogA;
    controls.brake = input.analogB;
    controls.leanX = input.stick1[0];
    controls.leanY = input.stick1[1];
    controls.lookX = input.stick2[0];
    controls.lookY = input.stick2[1];
}

// Each local bike's own bodies by their distance from the centre: with the rider separated from
// the bike (bike flag 0x01) the rider's bodies go by the head and the bike's by the bike body,
// otherwise both by the head. Off at `radius` or further; on when closer.
void Track::switchBikesByDistance(const kz::Vector3<float>& centre, float radius, bool on)
{
    const float reach = radius * radius;
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        Bike* bike = m_localBikes[i];
        const bool headNear = (bike->getHeadPosition() - centre).getLengthSQ() < reach;
        const bool bodyNear = bike->hasFlag(Bike::FlagCrashProcessed)
                                  ? (bike->getBikeBodyPosition() - centre).getLengthSQ() < reach
                                  : headNear;
        if (headNear == on)
            bike->applyRiderFreeze(!on);
        if (bodyNear == on)
            bike->applyBikeFreeze(!on);
    }
}

// Every body of the local bikes takes its object's pose again, with its stored motion.
void Track::resetLocalBikePhysics()
{
    for (uint32_t i = 0; i < m_localBikeCount; ++i) {
        objectkinds::forEachInTree(m_localBikes[i]->getModel(), [this](kz::BaseObject* object) {
            if (!kz::BulletObject::isBulletObject(object))
                return;
            auto* body = static_cast<kz::BulletObject*>(object);
            if (body->getBody() == nullptr)
                return;
            body->resetBodyTransform();
        });
    }
}
