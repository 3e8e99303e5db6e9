// The bike's continuous sounds (engine, wheels, wind), the rider's situational voices (big air,
// idle, free fall) and the per-tick cooldowns of the collision sounds.
#include "Source/gameplay/bike/tBike.h"

#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

#include <LinearMath/btVector3.h>
#include <algorithm>

using kz::BaseObject;
using kz::BulletObject;
using kz::soundsystem::Source;

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_sounds {

// Event names that playHeadVoice is asked to play from the checks below.
const char* const kBigAirVoice = "ZorvanKVQ/Voice-over/Rider-1_BigAir";
const char* const kIdleVoice = "ZorvanKVQ/Voice-over/Rider-1_Idle";
const char* const kFreeFallVoice = "ZorvanKVQ/Voice-over/Rider-1_Freefall";

// A wheel that has not touched for this many ticks is silent.
constexpr int32_t kWheelSilentTicks = 10;
// Ticks in which one wheel contact counts as being on the ground for the big-air tracker.
constexpr int32_t kBigAirGroundTicks = 5;
// Serves twice: as the last argument of the big-air voice, and as the ticks updateBigAir waits
// before it may ask for that voice again.
constexpr int32_t kBigAirCooldown = 120;
constexpr float kBigAirDistance = 20.0f;

uint32_t hashOf(const char* name)
{
    return kz::hashString(name);
}

// Stops at zero, so an expired timer stays at 0 instead of running into negative values.
void countDown(int32_t& ticks)
{
    ticks = std::max(ticks - 1, 0);
}

// Gravity of the physics world; the library's default without one.
float worldGravityY()
{
    auto* world = kz::getService<kz::BulletWorld>();
    return world != nullptr ? world->getGravity().y() : -10.0f;
}

} // namespace bike_sounds

void Bike::countDownSoundTimers()
{
    using namespace bike_sounds;
    // Walks three separate arrays through pointers to their first entries; the inner loop relies
    // on each of them having at least two.
    for (int32_t* timers : {m_soundCooldowns, m_handContactTimers, m_footContactTimers})
        for (int32_t i = 0; i < 2; ++i)
            countDown(timers[i]);
}

void Bike::updateEngineSounds()
{
    using namespace bike_sounds;
    // The engine is muted through its volume and keeps playing, so the volume of 1 set further
    // down is what brings it back.
    if (m_bikeFreezed || !m_bikeSounds) {
        if (m_engineSound != nullptr)
            m_engineSound->setVolume(0.0f);
        return;
    }
    const kz::Vector3<float> position = getBikeBodyPosition();
    const kz::Vector3<float> velocity = getVelocity();
    if (m_engineSound != nullptr) {
        static const uint32_t rpm = hashOf("rpm");
        m_engineSound->setVolume(1.0f);
        m_engineSound->setParameter(rpm, m_rpm);
        m_engineSound->setParameterSeekSpeed(rpm, m_rpmSeekSpeed);
        m_engineSound->setParameter(hashOf("load"), m_engineLoad);
        m_engineSound->setParameter(hashOf("traction"), m_traction);
        m_engineSound->setParameter(hashOf("underwater"), m_underwater);
        m_engineSound->setPosition(position);
        m_engineSound->setVelocity(velocity);
    }
    // Scaled so that a speed of 20 gives the full parameter value: 10 gives 0.5, and 30 is capped
    // at 1.
    const float speed = std::min(1.0f, velocity.getLength() * 0.05f);
    // The order must match m_contacts, where entry 0 is paired with the back wheel and entry 1
    // with the front.
    Source* const wheels[2] = {m_backWheelSound, m_frontWheelSound};
    for (int32_t slot = 0; slot < 2; ++slot) {
        Source* wheel = wheels[slot];
        if (wheel == nullptr)
            continue;
        // A wheel last in contact 9 ticks ago still sounds; at 10 it stops. A destroyed bike
        // silences both, whatever they touch.
        if (m_contacts[slot].ticksSinceContact >= kWheelSilentTicks || hasFlag(FlagDestroyed)) {
            wheel->stop();
            continue;
        }
        wheel->play();
        wheel->setParameter(hashOf("speed"), speed);
        wheel->setPosition(position);
        wheel->setVelocity(velocity);
    }
    // Engine and wheels are already done here; a bike that is not simulated gets no throttle
    // release sound and no wind update.
    if (!m_simulated)
        return;
    // Catches the tick on which the throttle closes: going from 0.6 to 0 passes, staying at 0 does
    // not, since the previous amount must lie above the threshold. No release sound is played when
    // the engine is at or over its maximum rpm.
    if (m_throttleAmountPrevious > 0.01f && m_throttleAmount <= 0.01f && m_bike.rpmMax > m_rpm) {
        // The release event is named after the bike's engine sound, so each engine sound has its
        // own counterpart with this ending.
        kz::String release(m_bike.engineSound);
        release += "_Rel";
        if (BaseObject* body = findPart(kPartBikeBody)) {
            const kz::HashKey event(release.getData(), true);
            Source* sound = m_track->playObjectSound(nullptr, event, body, 50.0f, 1.0f, 0);
            if (sound != nullptr)
                sound->setParameter(hashOf("rpm"), m_rpm);
        }
    }
    if (m_windSound != nullptr) {
        // Taken from the rider's head, not the bike, and not capped as the wheel speed is: a head
        // speed of 30 gives 1.5.
        m_windSound->setParameter(hashOf("speed"), getHeadVelocity().getLength() * 0.05f);
        m_windSound->setPosition(position);
        m_windSound->setVelocity(velocity);
    }
}

// Sets both continuous collision values of each physics body in the model to zero; in Bullet a
// motion threshold of zero turns the swept test off for a body.
void Bike::clearContinuousCollision()
{
    if (m_model == nullptr)
        return;
    kz::ObjectList bodies;
    m_model->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        auto* body = static_cast<BulletObject*>(bodies[i]);
        body->setCcdSweptSphereRadius(0.0f);
        body->setCcdMotionThreshold(0.0f);
    }
}

// Predicts the landing of a jump while the bike is still in the air. State 0 records the take-off,
// state 1 advances the predicted path by one step per call until it hits something, and state 2
// holds the finished distance.
void Bike::updateBigAir()
{
    using namespace bike_sounds;
    if (hasFlag(FlagCrashProcessed))
        return;
    // One wheel with recent contact is enough to drop the prediction. The cooldown is left as it
    // is, so it only runs down while the bike is airborne.
    if (m_contacts[0].ticksSinceContact < kBigAirGroundTicks || m_contacts[1].ticksSinceContact < kBigAirGroundTicks) {
        m_bigAirDistance = 0.0f;
        m_bigAirState = 0;
        clearContinuousCollision();
        return;
    }
    if (m_bigAirCooldown > 0) {
        --m_bigAirCooldown;
        clearContinuousCollision();
        return;
    }
    if (m_bigAirState == 0) {
        m_bigAirState = 1;
        BaseObject* body = findPart(kPartBikeBody);
        m_bigAirPosition = getBikeBodyPosition();
        // Without a physics body the prediction starts at rest and falls straight down.
        m_bigAirVelocity = BulletObject::isBulletObject(body) ? static_cast<BulletObject*>(body)->getLinearVelocity()
                                                               : kz::Vector3<float>();
        m_bigAirDistance = 0.0f;
    } else if (m_bigAirState == 1) {
        // One velocity step per tick along the path predicted from the take-off.
        const float halfGravity = worldGravityY() * 0.5f;
        // Half of gravity goes in before the move and half after it, which keeps the points on the
        // true parabola. With gravity -10 and take-off velocity (15, 5, 0), the first step ends at
        // (15, 0, 0) and the second at (30, -10, 0).
        m_bigAirVelocity.y += halfGravity;
        const kz::Vector3<float> end = m_bigAirPosition + m_bigAirVelocity;
        kz::Vector3<float> hitPoint = m_bigAirPosition;
        kz::Vector3<float> hitNormal;
        BaseObject* hitPart = nullptr;
        // The hit point starts out equal to the ray's start, so a changed point counts as a hit
        // even when no object is returned.
        const bool hit = m_track->rayTest(m_bigAirPosition, end, hitPoint, hitNormal, hitPart, true, false, false,
                                          false, false) != nullptr ||
                         hitPoint != m_bigAirPosition;
        if (hit) {
            m_bigAirDistance += (hitPoint - m_bigAirPosition).getLength();
            m_bigAirPosition = hitPoint;
            m_bigAirState = 2;
        } else {
            m_bigAirPosition = end;
            m_bigAirDistance += m_bigAirVelocity.getLength();
            m_bigAirVelocity.y += halfGravity;
        }
    }
    // Tested only once the landing is known, and in the same call that finds it. The state stays
    // 2, so a bike still airborne after the cooldown asks for the voice again.
    if (m_bigAirState == 2 && m_bigAirDistance > kBigAirDistance) {
        if (m_riderSounds)
            playHeadVoice(kBigAirVoice, 1.0f, 1, kBigAirCooldown);
        m_bigAirCooldown = kBigAirCooldown;
    }
}

void Bike::playIdleVoice()
{
    using namespace bike_sounds;
    // First at 600 idle ticks, then every 300 after that: 900, 1200 and so on.
    if (m_idleTicks > 599 && m_idleTicks % 300 == 0 && m_riderSounds)
        playHeadVoice(kIdleVoice, 2.0f, 0, 60);
}

void Bike::checkFreeFallVoice()
{
    using namespace bike_sounds;
    // Must be lifted again at the end; a return added in between would leave collisions
    // suppressed.
    setCollisionsSuppressed(true);
    // The rider must have let go with both hands and be crashed but conscious. The test against 0
    // is needed because 0 % 120 is also 0; the voice is then due at 120, 240, 360 ticks.
    if (m_grabSprings[0] == nullptr && m_grabSprings[1] == nullptr && hasFlag(FlagCrashProcessed) &&
        !hasFlag(FlagUnconscious) && m_freeFallTicks != 0 && m_freeFallTicks % 120 == 0 && m_riderSounds) {
        BaseObject* head = findPart(kPartHead);
        if (head != nullptr && !m_track->hasAttachedSound(head))
            playHeadVoice(kFreeFallVoice, 2.0f, 0, 60);
    }
    setCollisionsSuppressed(false);
}
