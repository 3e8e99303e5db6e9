// Faults end to end: a damaged record is refused without touching the words it would replace,
// and a body that goes wrong in a run (and at the same tick of its replay) is reset without a
// fault, the run finishes, and the replay stays bit for bit.

#include "tests/Source/gameplay/ReplayRunHelpers.h"

#include "tests/support/LogCapture.h"

namespace replay_faults_test {

using namespace replay_runs;

class ReplayFaults : public ReplayRuns {};

TEST_F(ReplayFaults, AReplayCutInHalfIsRefusedAndTheIntactCopyStillReplays)
{
    const RaceRun& recorded = autopilotRide();
    ASSERT_TRUE(recorded.finished);
    ASSERT_GT(recorded.record.size(), 2u);
    std::string warnings;
    std::vector<uint32_t> before;
    std::vector<uint32_t> after;
    const RaceRun replayed = replayRun(recorded.record, StepHook(), [&](UserInputRecorder& recorder) {
        // The intact copy first, so that the words a refusal must keep are the recorded ones.
        std::copy(recorded.record.begin(), recorded.record.end(), recorder.getCompressed());
        recorder.setCompressedSize(static_cast<int32_t>(recorded.record.size()));
        ASSERT_TRUE(recorder.decompressRecord());
        for (size_t t = 0; t < recorded.words.size(); ++t)
            before.push_back(recorder.getTickWord(static_cast<int32_t>(t)));
        zvtest::LogCapture log;
        recorder.setCompressedSize(static_cast<int32_t>(recorded.record.size() / 2));
        EXPECT_FALSE(recorder.decompressRecord());
        warnings = log.finish();
        for (size_t t = 0; t < recorded.words.size(); ++t)
            after.push_back(recorder.getTickWord(static_cast<int32_t>(t)));
    });
    EXPECT_EQ(zvtest::countInLog(warnings, "Replay record refused"), 1) << warnings;
    EXPECT_EQ(before, recorded.words);
    EXPECT_EQ(after, before) << "no tick word changed";
    expectSameRun(recorded, replayed);
}

// What happens around a NaN put on "Spine1" on the first step after the bike passed the middle
// checkpoint.
struct FaultWatch {
    int32_t injectedAt = -1;
    uint32_t faultsBefore = 0;
    uint32_t faultsAfterReset = 0;
    bool resetDone = false;
    int32_t steps = 0;

    void operator()(racefixture::RaceFixture& fixture, int32_t step)
    {
        Bike& bike = *fixture.track().getLocalBike(0);
        steps = step;
        if (injectedAt < 0 && bike.getCheckpointIndex() >= 1) {
            injectedAt = step;
            faultsBefore = bike.getFaults();
            auto* spine = dynamic_cast<kz::BulletObject*>(bike.findPart("Spine1"));
            ASSERT_NE(spine, nullptr);
            spine->setLinearVelocity(kz::Vector3<float>(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f));
        } else if (injectedAt >= 0 && !resetDone && step > injectedAt + 1 && !bike.hasPhysicsFault() &&
                   !bike.hasFlag(Bike::FlagResetPending)) {
            resetDone = true;
            faultsAfterReset = bike.getFaults();
        }
    }
};

TEST_F(ReplayFaults, ANaNOnTheRiderAfterTheCheckpointIsResetWithoutAFaultInTheRunAndItsReplay)
{
    FaultWatch inRun;
    zvtest::LogCapture runLog;
    const RaceRun recorded = recordRun([&inRun](racefixture::RaceFixture& f, int32_t step) { inRun(f, step); });
    const std::string logged = runLog.finish();
    ASSERT_GE(inRun.injectedAt, 0) << "the bike never passed the middle checkpoint";
    EXPECT_EQ(zvtest::countInLog(logged, "physics fault in part"), 1);
    EXPECT_TRUE(inRun.resetDone);
    EXPECT_EQ(inRun.faultsAfterReset, inRun.faultsBefore) << "the reset adds no fault";
    EXPECT_TRUE(recorded.finished);

    FaultWatch inReplay;
    zvtest::LogCapture replayLog;
    const RaceRun replayed =
        replayRun(recorded.record, [&inReplay](racefixture::RaceFixture& f, int32_t step) { inReplay(f, step); });
    EXPECT_EQ(zvtest::countInLog(replayLog.finish(), "physics fault in part"), 1);
    EXPECT_EQ(inReplay.injectedAt, inRun.injectedAt);
    EXPECT_EQ(inReplay.faultsAfterReset, inReplay.faultsBefore);
    expectSameRun(recorded, replayed);
}

} // namespace replay_faults_test
