#pragma once

// The sample track ridden by the autopilot from a fresh load and recorded, and a record replayed
// in a fresh world, each traced tick by tick: the runs the replay tests compare.

#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteWriter.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/PackedSampleData.h"
#include "tools/racefixture/AutoPilot.h"
#include "tools/racefixture/BodyTrace.h"
#include "tools/racefixture/RaceFixture.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace replay_runs {

constexpr const char* kTrack = "tracks/track1.trk";
// Race steps a run may take before it counts as not finished (a minute and a half).
constexpr int32_t kStepLimit = 5400;
// Steps ridden on after the local finish, so that the finish's delayed work has run.
constexpr int32_t kStepsAfterFinish = 30;

// What a run gives: the trace, the bike's faults and finish, the tick words and the record.
struct RaceRun {
    racefixture::BodyTrace trace;
    bool finished = false;      // the state went to StateLocallyFinished (or on)
    uint32_t finishTick = 0;    // the race tick of that step
    uint32_t finishSplit = 0;   // the finish checkpoint's split on the bike's line
    uint32_t faults = 0;
    uint32_t bikeFlags = 0;
    int32_t respawns = 0;
    int32_t recordLength = 0;
    std::vector<uint32_t> words;
    std::vector<uint8_t> record; // the compressed record, as it is stored
    // Per ghost sample (while recording): the bike's line distance the sample was taken of.
    std::vector<float> sampledDistances;
    // The race tick of the step in which the bike first reached the finish.
    uint32_t finishReachedTick = 0;
    // Channel 0's ghost record, its 240 bytes, and the record unpacked from them (recorded runs).
    BikeMovementRecord ghostRecord;
    std::vector<uint8_t> ghostBytes;
    BikeMovementRecord ghost;
    bool ghostUnpacked = false;
};

// Called before every step of a run with the fixture and the step's index since the countdown.
using StepHook = std::function<void(racefixture::RaceFixture&, int32_t)>;

// Worlds on the packed sample data, under a registry of the test's own.
class ReplayRuns : public testing::Test {
protected:
    // A fresh world with the sample data mounted anew, the track (track1 unless named) loaded and
    // the sample bike on it.
    static std::unique_ptr<racefixture::RaceFixture> freshWorld(const char* track = kTrack)
    {
        // A mount serves once: each world mounts the pack anew.
        auto data = std::make_shared<std::unique_ptr<zvtest::PackedSampleData>>();
        racefixture::RaceFixture::DataSource source{[data] {
                                                        *data = std::make_unique<zvtest::PackedSampleData>();
                                                        return static_cast<bool>((*data)->open(ZV_DATA_PAK));
                                                    },
                                                    [data] { data->reset(); }};
        auto fixture = std::make_unique<racefixture::RaceFixture>(source);
        EXPECT_TRUE(fixture->isMounted());
        EXPECT_TRUE(fixture->readBikes("pack0/bikes.xml"));
        EXPECT_TRUE(fixture->load(track));
        EXPECT_NE(fixture->initSinglePlayer(racefixture::RaceFixture::kSampleBikeId), nullptr);
        return fixture;
    }

    // Steps from the reset to the finish (and kStepsAfterFinish beyond) or the step limit; the
    // autopilot rides unless the run replays.
    static void ride(racefixture::RaceFixture& fixture, RaceRun& run, bool autopilot, const StepHook& hook,
                     int32_t stepLimit = kStepLimit,
                     const racefixture::AutoPilot::Tuning& tuning = racefixture::AutoPilot::Tuning())
    {
        Bike* bike = fixture.track().getLocalBike(0);
        racefixture::AutoPilot pilot(fixture.pads(), 0, tuning);
        BikeMovementRecorder& ghosts = fixture.ghostRecorder();
        int32_t after = -1;
        for (int32_t i = 0; i < stepLimit && after < kStepsAfterFinish; ++i) {
            if (hook)
                hook(fixture, i);
            if (autopilot)
                pilot.drive(fixture.track(), *bike);
            const float before = bike->getLineDistance();
            const int32_t samples = ghosts.getChannelCount() > 0 ? ghosts.getChannel(0).m_sampleCount : 0;
            fixture.step();
            if (ghosts.getChannelCount() > 0 && ghosts.getChannel(0).m_sampleCount > samples)
                run.sampledDistances.resize(static_cast<size_t>(ghosts.getChannel(0).m_sampleCount), before);
            run.trace.record(fixture.track());
            if (run.finishReachedTick == 0 && bike->hasFlag(Bike::FlagFinishReached))
                run.finishReachedTick = fixture.track().getRaceTicks();
            if (after >= 0)
                ++after;
            else if (fixture.track().getState() >= Track::StateLocallyFinished) {
                run.finished = true;
                run.finishTick = fixture.track().getRaceTicks();
                after = 0;
            }
        }
        run.faults = bike->getFaults();
        run.bikeFlags = bike->getFlags();
        run.respawns = pilot.getRespawns();
        const Checkpoint* finish = fixture.track().getCheckpoints().getTail()->m_value;
        run.finishSplit = finish->m_splitTime[bike->getDrivingLine()];
    }

    static void keepRecord(UserInputRecorder& recorder, RaceRun& run)
    {
        run.recordLength = recorder.getRecordLength();
        for (int32_t t = 0; t < recorder.getRecordLength(); ++t)
            run.words.push_back(recorder.getTickWord(t));
        run.record.assign(recorder.getCompressed(), recorder.getCompressed() + recorder.getCompressedSize());
    }

    // Channel 0's ghost as a leaderboard carries it: packed into its 240 bytes and unpacked.
    static void keepGhost(racefixture::RaceFixture& fixture, RaceRun& run)
    {
        const Track& track = fixture.track();
        BikeMovementDataPacker::createRecord(run.ghostRecord, fixture.ghostRecorder(), 0, track.getCheckpoints());
        run.ghostBytes.assign(BikeMovementDataPacker::kBufferSize, 0);
        if (run.ghostRecord.m_intervals.empty())
            return;
        // The leaderboard's checkpoint-time words: the end of every interval but the last.
        const int32_t checkpoints = track.getCheckpoints().getCount();
        kz::ByteWriter times(run.ghostBytes.data() + BikeMovementDataPacker::kBlobOffset,
                             BikeMovementDataPacker::headerSize(checkpoints));
        for (size_t i = 0; i + 1 < run.ghostRecord.m_intervals.size(); ++i)
            times.u32(static_cast<uint32_t>(run.ghostRecord.m_intervals[i].m_endTime));
        BikeMovementDataPacker::packRecordToLB(run.ghostBytes.data(), checkpoints, run.ghostRecord);
        const int32_t finishMs = run.ghostRecord.m_intervals.back().m_endTime;
        run.ghostUnpacked = BikeMovementDataPacker::unpackRecordFromLB(
            run.ghost, finishMs, run.ghostBytes.data() + BikeMovementDataPacker::kBlobOffset,
            BikeMovementDataPacker::kBlobSize, track.getCheckpoints(), *track.getDrivingLines().getLine(0), 0);
    }

    // The autopilot's run in the fixture's world, recorded from a reset to the start; the record
    // finished after the finish.
    static RaceRun recordIn(racefixture::RaceFixture& fixture, const StepHook& hook = StepHook())
    {
        RaceRun run;
        fixture.resetToStart(Track::ResetStartRecording);
        ride(fixture, run, true, hook);
        // The local finish ends the recording; a run that did not finish is ended here.
        if (fixture.inputRecorder().isRecording())
            fixture.inputRecorder().finishRecording();
        keepRecord(fixture.inputRecorder(), run);
        keepGhost(fixture, run);
        return run;
    }

    // The autopilot's run from a fresh load, recorded.
    static RaceRun recordRun(const StepHook& hook = StepHook(), const char* track = kTrack)
    {
        std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(track);
        return recordIn(*fixture, hook);
    }

    // Puts the stored record into the recorder and readies it for playback; `prepare` runs on the
    // recorder before the record is put in.
    static void putRecord(UserInputRecorder& recorder, const std::vector<uint8_t>& record,
                          const std::function<void(UserInputRecorder&)>& prepare = {})
    {
        if (prepare)
            prepare(recorder);
        std::copy(record.begin(), record.end(), recorder.getCompressed());
        recorder.setCompressedSize(static_cast<int32_t>(record.size()));
        EXPECT_TRUE(recorder.decompressRecord());
        EXPECT_TRUE(recorder.setupReplayVariables());
    }

    // The recorder's record replayed in the fixture's world from a reset to the start, for at most
    // `stepLimit` steps.
    static RaceRun replayIn(racefixture::RaceFixture& fixture, const StepHook& hook = StepHook(),
                            int32_t stepLimit = kStepLimit)
    {
        RaceRun run;
        keepRecord(fixture.inputRecorder(), run);
        fixture.resetToStart(Track::ResetReplay);
        ride(fixture, run, false, hook, stepLimit);
        return run;
    }

    // The record replayed from a fresh load.
    static RaceRun replayRun(const std::vector<uint8_t>& record, const StepHook& hook = StepHook(),
                             const std::function<void(UserInputRecorder&)>& prepare = {},
                             const char* track = kTrack)
    {
        std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(track);
        putRecord(fixture->inputRecorder(), record, prepare);
        return replayIn(*fixture, hook);
    }

    // The autopilot's recorded run of track1, ridden once for every test of the program that asks.
    static const RaceRun& autopilotRide()
    {
        static const RaceRun run = recordRun();
        return run;
    }

    static void expectSameRun(const RaceRun& recorded, const RaceRun& replayed)
    {
        EXPECT_EQ(racefixture::BodyTrace::firstDifference(recorded.trace, replayed.trace), "");
        EXPECT_EQ(replayed.finished, recorded.finished);
        EXPECT_EQ(replayed.finishTick, recorded.finishTick);
        EXPECT_EQ(replayed.finishSplit, recorded.finishSplit);
        EXPECT_EQ(replayed.faults, recorded.faults);
    }

    kz::ServiceRegistry m_services;
};

} // namespace replay_runs
