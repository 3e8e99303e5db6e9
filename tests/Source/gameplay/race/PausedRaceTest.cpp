// The player's pause over a race of the sample track: the bikes, their bodies and the race clock
// stand still behind it, and a reset asked while it lasts runs only when the race resumes.

#include "tests/Source/gameplay/ReplayRunHelpers.h"

#include "tests/support/LogCapture.h"

namespace paused_race_test {

using namespace replay_runs;

// Two seconds of race ticks.
constexpr int32_t kPauseSteps = 120;
// Ridden before the pause: the bike is under way.
constexpr int32_t kRideSteps = 150;
// Steps the countdown may take.
constexpr int32_t kStartLimit = 600;

class PausedRace : public ReplayRuns {
protected:
    // The sample track from a fresh load, ridden by the autopilot for kRideSteps race ticks.
    static std::unique_ptr<racefixture::RaceFixture> rideAWhile()
    {
        std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld();
        fixture->resetToStart(Track::ResetStartRecording);
        EXPECT_TRUE(fixture->stepUntilStarted(kStartLimit));
        RaceRun run;
        ride(*fixture, run, true, StepHook(), kRideSteps);
        return fixture;
    }

    // The track's bikes as they stand now.
    static racefixture::BodyTrace::Tick standing(const Track& track)
    {
        racefixture::BodyTrace trace;
        trace.record(track);
        return trace.ticks().front();
    }

    // Steps the paused race, each step's bikes and clock compared with `held`.
    static void expectHeldFor(racefixture::RaceFixture& fixture, const racefixture::BodyTrace::Tick& held,
                              int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i) {
            fixture.step();
            const racefixture::BodyTrace::Tick now = standing(fixture.track());
            ASSERT_EQ(now.raceTick, held.raceTick) << "step " << i;
            ASSERT_EQ(now.hash, held.hash) << "step " << i;
        }
    }
};

TEST_F(PausedRace, TheBikesAndTheClockStandStillAndResumeFromTheSameTick)
{
    std::unique_ptr<racefixture::RaceFixture> fixture = rideAWhile();
    Track& track = fixture->track();
    ASSERT_EQ(track.getState(), Track::StateStarted);
    ASSERT_GT(fixture->track().getLocalBike(0)->getLineDistance(), 1.0f);

    const racefixture::BodyTrace::Tick held = standing(track);
    track.setPauseMode(true);
    expectHeldFor(*fixture, held, kPauseSteps);
    track.setPauseMode(false);
    fixture->step();
    EXPECT_EQ(track.getRaceTicks(), held.raceTick + 1);
    EXPECT_NE(standing(track).hash, held.hash);
}

TEST_F(PausedRace, AResetAskedDuringThePauseRunsAtResume)
{
    std::unique_ptr<racefixture::RaceFixture> fixture = rideAWhile();
    Track& track = fixture->track();
    Bike* bike = track.getLocalBike(0);
    ASSERT_EQ(track.getState(), Track::StateStarted);

    const racefixture::BodyTrace::Tick held = standing(track);
    track.setPauseMode(true);
    zvtest::LogCapture log;
    // The player's respawn, queued as the bike queues it: the pause holds it.
    bike->requestReset(false, Track::ResetKeepCheckpoint, false);
    expectHeldFor(*fixture, held, kPauseSteps);
    EXPECT_TRUE(track.isResetHeldByPause());
    EXPECT_TRUE(track.isPaused());
    std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "held until the pause ends"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Resetting track with flags"), 0) << text;

    zvtest::LogCapture resumed;
    track.setPauseMode(false);
    text = resumed.finish();
    EXPECT_FALSE(track.isResetHeldByPause());
    EXPECT_FALSE(track.isPaused());
    EXPECT_EQ(zvtest::countInLog(text, "Resetting track with flags"), 1) << text;
    // The respawn restarts at the start (no checkpoint passed yet): the clock starts again.
    EXPECT_EQ(track.getRaceTicks(), 0u);
}

TEST_F(PausedRace, LeavingFromThePauseDropsTheHeldReset)
{
    std::unique_ptr<racefixture::RaceFixture> fixture = rideAWhile();
    Track& track = fixture->track();
    track.setPauseMode(true);
    track.getLocalBike(0)->requestReset(false, Track::ResetKeepCheckpoint, false);
    for (int32_t i = 0; i < 5 && !track.isResetHeldByPause(); ++i)
        fixture->step();
    ASSERT_TRUE(track.isResetHeldByPause());
    const uint32_t ticks = track.getRaceTicks();
    track.clearPauseRequests();
    EXPECT_FALSE(track.isResetHeldByPause());
    zvtest::LogCapture log;
    track.setPauseMode(false);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Resetting track with flags"), 0);
    EXPECT_EQ(track.getRaceTicks(), ticks);
}

} // namespace paused_race_test
