#include "Source/gameplay/race/tAutoPilotRule.h"

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/physics/kzBulletObject.h"

namespace {

constexpr float kHeadway = 0.5f;

} // namespace

int32_t AutoPilotRule::leanFor(float pitch, const Tuning& tuning)
{
    // The recorder reduces the stick to levels of 32: 96 is level 3, 32 level 1. A negative lean
    // pulls the nose up, a positive one pushes it down.
    if (pitch < tuning.noseDownFull)
        return -96;
    if (pitch < tuning.noseDown)
        return -32;
    if (pitch > tuning.noseUpFull)
        return 96;
    if (pitch > tuning.noseUp)
        return 32;
    return 0;
}

const std::vector<AutoPilotRule::Tuning>& AutoPilotRule::tunings()
{
    static const std::vector<Tuning> list = {
        {0.0f, 0.2f, 0.5f, 0.3f},   {0.0f, 0.1f, 0.5f, 0.3f},   {0.1f, 0.15f, 0.45f, 0.3f},
        {0.25f, 0.35f, 0.6f, 0.45f}, {0.1f, 0.15f, 0.6f, 0.45f}, {-0.1f, 0.1f, 0.6f, 0.3f},
        {0.2f, 0.3f, 0.7f, 0.5f},   {0.15f, 0.25f, 0.8f, 0.6f}, {0.3f, 0.4f, 0.8f, 0.6f},
    };
    return list;
}

AutoPilotRule AutoPilotRule::tryingEachTuning()
{
    AutoPilotRule rule(tunings().front());
    rule.m_nextTuningOnRespawn = true;
    return rule;
}

AutoPilotRule::Controls AutoPilotRule::decide(const Track& track, Bike& bike)
{
    Controls controls;
    if (track.getState() != Track::StateStarted || bike.hasFlag(Bike::FlagFinishReached)) {
        // Counting down again after a respawn, or done: hands off until the race runs.
        m_best = -1.0e9f;
        m_stuck = 0;
        m_crashed = 0;
        m_racing = false;
        return controls;
    }
    controls.throttle = kFullThrottle;
    auto* body = dynamic_cast<kz::BulletObject*>(bike.findPart(Bike::kPartBikeBody));
    if (body != nullptr)
        controls.leanX = leanFor(body->getRotation().transformVector(kz::Vector3<float>(1.0f, 0.0f, 0.0f)).y, m_tuning);
    // The bike's line position is the one it had before the reset until its first race tick has
    // projected it anew: headway counts from the second tick on.
    const float at = m_racing ? bike.getLinePosition() : m_best;
    m_racing = true;
    if (at > m_best + kHeadway) {
        m_best = at;
        m_stuck = 0;
    } else {
        ++m_stuck;
    }
    m_crashed = bike.hasFlag(Bike::FlagCrashProcessed) ? m_crashed + 1 : 0;
    if (m_stuck > kStuckTicks || m_crashed > kCrashTicks) {
        controls = Controls();
        controls.respawn = true;
        m_stuck = 0;
        m_crashed = 0;
        m_best = -1.0e9f;
        ++m_respawns;
        if (m_nextTuningOnRespawn)
            m_tuning = tunings()[static_cast<size_t>(m_respawns) % tunings().size()];
    }
    return controls;
}
