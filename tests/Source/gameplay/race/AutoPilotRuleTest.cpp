// The automatic rider's respawns in a race that runs on through them, as a network race does (it
// does not count down again): the bike keeps its line position from before the respawn until the
// reset has been carried out.

#include "Source/gameplay/race/tAutoPilotRule.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

// Named: unity builds put this file beside others with helpers of their own.
namespace autopilot_rule_test {

class AutoPilotRuleRespawns : public BikeTrackFixture {};

TEST_F(AutoPilotRuleRespawns, ABikePutBackBehindItsCrashIsNotPutBackAgainWhileItMakesHeadway)
{
    zvtest::LogCapture quiet;
    Bike& bike = localBike(0, 0);
    m_track->setState(Track::StateStarted);
    AutoPilotRule rule;
    // The ride to 60 m, where the bike stops: the rule asks for a respawn once it has stood still
    // for its stuck ticks.
    int32_t tick = 0;
    bool respawn = false;
    for (float at = 0.0f; at < 60.0f; at += 1.0f, ++tick) {
        BikeTestAccess::setLinePosition(bike, at);
        ASSERT_FALSE(rule.decide(*m_track, bike).respawn) << "tick " << tick;
    }
    for (int32_t still = 0; still <= AutoPilotRule::kStuckTicks + 1 && !respawn; ++still)
        respawn = rule.decide(*m_track, bike).respawn;
    ASSERT_TRUE(respawn);
    EXPECT_EQ(rule.getRespawns(), 1);
    // The reset comes some ticks later; the bike is put back at the checkpoint 43 m behind and
    // rides on slowly (0.02 m a tick, half a metre every 25 ticks), far longer than the stuck ticks
    // before it is back where it crashed.
    for (int32_t waiting = 0; waiting < 12; ++waiting)
        EXPECT_FALSE(rule.decide(*m_track, bike).respawn) << "waiting tick " << waiting;
    float at = 17.0f;
    for (int32_t ride = 0; ride < 3 * AutoPilotRule::kStuckTicks; ++ride, at += 0.02f) {
        BikeTestAccess::setLinePosition(bike, at);
        ASSERT_FALSE(rule.decide(*m_track, bike).respawn) << "put back for ever: ride tick " << ride << " at " << at;
    }
    EXPECT_EQ(rule.getRespawns(), 1);
    // Standing still again after the reset is still a reason to be put back.
    respawn = false;
    for (int32_t still = 0; still <= AutoPilotRule::kStuckTicks + 1 && !respawn; ++still)
        respawn = rule.decide(*m_track, bike).respawn;
    EXPECT_TRUE(respawn);
}

} // namespace autopilot_rule_test
