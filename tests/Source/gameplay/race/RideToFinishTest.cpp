// The sample track ridden to the finish by the autopilot, recorded, and replayed from a fresh load.

#include "tests/Source/gameplay/ReplayRunHelpers.h"

#include "tests/support/LogCapture.h"

#include <algorithm>
#include <cmath>

namespace ride_to_finish_test {

using namespace replay_runs;

class RideToFinish : public ReplayRuns {};

TEST_F(RideToFinish, TheAutopilotsRunReplayedFromAFreshLoadReachesTheFinish)
{
    const RaceRun& recorded = autopilotRide();
    std::printf("The autopilot's ride: the finish at race tick %u, split %u ms, %u faults, %d respawns, a record of "
                "%d ticks in %zu bytes\n",
                recorded.finishReachedTick, recorded.finishSplit, recorded.faults, recorded.respawns,
                recorded.recordLength, recorded.record.size());
    ASSERT_TRUE(recorded.finished) << "the autopilot did not finish";
    EXPECT_GE(recorded.record.size(), 1u);
    EXPECT_LE(recorded.record.size(), 8192u);

    zvtest::LogCapture log;
    const RaceRun replayed = replayRun(recorded.record);
    const std::string text = log.finish();
    EXPECT_TRUE(replayed.finished);
    // The local finish, then the delayed operation's finish of the bike, then the race's.
    zvtest::expectInOrder(text, {"Setting state StateStarted --> StateLocallyFinished",
                                 "Local player 0 finished (finished=0)!\n", "Race finished!"});
    EXPECT_NE(replayed.bikeFlags & Bike::FlagFinishReached, 0u);
    EXPECT_EQ(zvtest::countInLog(text, "Local player 0 finished (finished=0)!\n"), 1);
    // The split: the race time of the step that reached the finish, less the part of the tick
    // the head needed past the gate, plus 16 ms.
    const int64_t reachedMs = static_cast<int64_t>(replayed.finishReachedTick) * 1000 / 60;
    EXPECT_GT(replayed.finishSplit, 0u);
    EXPECT_LE(replayed.finishSplit, reachedMs + 16);
    EXPECT_GE(replayed.finishSplit, reachedMs + 16 - 17);
    EXPECT_EQ(replayed.words, recorded.words) << "the record decodes to the recorded words";
    expectSameRun(recorded, replayed);

    // The ghost of the run in its 240 bytes, unpacked within the quantisation of the path: a
    // byte of the interval's way (1/256) and a step of its height coding (a range of at least 50 m
    // over 127.5 steps).
    ASSERT_TRUE(recorded.ghostUnpacked);
    ASSERT_EQ(recorded.ghost.m_intervals.size(), recorded.ghostRecord.m_intervals.size());
    for (size_t i = 0; i < recorded.ghost.m_intervals.size(); ++i) {
        const BikeMovementRecord::Interval& ghost = recorded.ghost.m_intervals[i];
        const BikeMovementRecord::Interval& path = recorded.ghostRecord.m_intervals[i];
        EXPECT_EQ(ghost.m_endTime, path.m_endTime) << i;
        ASSERT_EQ(ghost.m_points.size(), path.m_points.size()) << i;
        const float ghostLength = ghost.m_endDistance - ghost.m_startDistance;
        const float pathLength = path.m_endDistance - path.m_startDistance;
        ASSERT_GT(pathLength, 1.0f) << i;
        const float heightStep =
            std::max(std::fabs(path.m_startLineHeight - path.m_endLineHeight) + 25.0f, 50.0f) / 127.5f;
        for (size_t k = 0; k < path.m_points.size(); ++k) {
            const float ghostShare = (ghost.m_points[k].distance - ghost.m_startDistance) / ghostLength;
            const float pathShare = (path.m_points[k].distance - path.m_startDistance) / pathLength;
            EXPECT_NEAR(ghostShare, pathShare, 1.0f / 256.0f + 1e-4f) << "interval " << i << " point " << k;
            EXPECT_NEAR(ghost.m_points[k].height, path.m_points[k].height, heightStep) << "interval " << i << " point " << k;
        }
    }
}

// After the finish the bike takes no more riding input: the race ridden on with the throttle and a
// lean held goes exactly as the one with the hands off, and the bike stays by the finish.
TEST_F(RideToFinish, RidingInputAfterTheFinishIsIgnored)
{
    constexpr int32_t kStepsRiddenOn = 240;
    const auto rideOn = [](bool riding, float& distanceAtFinish) {
        std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld();
        fixture->resetToStart(Track::ResetStartRecording);
        RaceRun run;
        ride(*fixture, run, true, StepHook());
        EXPECT_TRUE(run.finished);
        Bike* bike = fixture->track().getLocalBike(0);
        distanceAtFinish = bike->getLineDistance();
        racefixture::ScriptedPads::Controls controls;
        if (riding) {
            controls.throttle = 255;
            controls.leanX = 127;
        }
        racefixture::BodyTrace trace;
        for (int32_t i = 0; i < kStepsRiddenOn; ++i) {
            fixture->pads().set(0, controls);
            fixture->step();
            trace.record(fixture->track());
        }
        return trace;
    };
    float handsOffAt = 0.0f;
    float ridingAt = 0.0f;
    const racefixture::BodyTrace handsOff = rideOn(false, handsOffAt);
    const racefixture::BodyTrace riding = rideOn(true, ridingAt);
    EXPECT_EQ(handsOffAt, ridingAt);
    EXPECT_EQ(racefixture::BodyTrace::firstDifference(handsOff, riding), "");
}

} // namespace ride_to_finish_test
