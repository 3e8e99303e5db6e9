// The logic sample track end to end on the packed sample data: the middle checkpoint's trigger, an
// impulse delay and an object transform event lift the gate in front of the finish, and an area
// trigger before the finish hides the banner through a visibility event. The autopilot
// rides it from a fresh load, again with the checkpoint's link cut, through a restart at the
// checkpoint and a full reset, and its record is replayed.

#include "Source/gameplay/logic/tContactTrigger.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/logic/tTrigger.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMemoryStream.h"
#include "tests/Source/gameplay/ReplayRunHelpers.h"
#include "tests/support/TrackChunkList.h"
#include "tests/support/TrackFileScript.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace logic_sample_track_test {

using replay_runs::RaceRun;
using replay_runs::ReplayRuns;

constexpr const char* kTrack = "tracks/track2.trk";
constexpr uint32_t kTypeMiddle = Track::kTypeCheckpointMiddle;
constexpr uint32_t kTypeGate = 1013;
constexpr uint32_t kTypeBanner = 1014;
// The delay between the checkpoint pass and the lift, in logic ticks.
constexpr int32_t kDelay = 30;
constexpr float kLift = 25.0f;
// Where the description places the gate.
constexpr float kGateGround = 0.0f;

uint32_t typeOf(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && data->entry != nullptr ? data->entry->m_id : 0;
}

// The loaded track's objects of the sample's logic.
struct Objects {
    kz::BaseObject* middle = nullptr;
    kz::BaseObject* gate = nullptr;
    kz::BaseObject* banner = nullptr;
    kz::BaseObject* area = nullptr;
};

bool hiddenNow(const kz::BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    return data != nullptr && (data->flags & TrackObjectData::FlagGhosted) != 0;
}

Objects objectsOf(racefixture::RaceFixture& fixture)
{
    Objects objects;
    for (kz::BaseObject* object : fixture.loader().getLoadedObjects()) {
        const uint32_t type = typeOf(object);
        if (type == kTypeMiddle)
            objects.middle = object;
        else if (type == kTypeGate)
            objects.gate = object;
        else if (type == kTypeBanner)
            objects.banner = object;
        else if (type == librarytypes::kTriggerBox)
            objects.area = object;

    }
    return objects;
}

TriggerSystemManager& triggersOf(racefixture::RaceFixture& fixture)
{
    return *fixture.game().m_pTriggerSystemManager;
}

// What a ride shows of the logic, by race step since the reset (-1: never).
struct LogicRide {
    RaceRun run;
    int32_t checkpointStep = -1; // the middle checkpoint's trigger sent its impulse
    int32_t gateStep = -1;       // the gate stood lifted after the step
    int32_t areaStep = -1;       // the area trigger's occupation began in the step
    int32_t bannerStep = -1;     // the banner was hidden after the step
    bool bannerShownAtStart = false;
    int32_t steps = 0;
    size_t tuning = 0;        // the autopilot's lean setting
    float gateAtStart = -1.0f; // the gate's height when the ride starts
};

// Watches the checkpoint's trigger and the gate before every step of a ride.
class Watcher {
public:
    Watcher(racefixture::RaceFixture& fixture, LogicRide& ride) : m_fixture(fixture), m_ride(ride)
    {
        m_objects = objectsOf(fixture);
        m_trigger = triggersOf(fixture).findTrigger(m_objects.middle);
        m_area = dynamic_cast<TriggerSystem::ContactTrigger*>(triggersOf(fixture).findTrigger(m_objects.area));
    }
    // Looks at the world as the previous step left it.
    void look(int32_t step)
    {
        if (step == 0) {
            m_lastSend = m_trigger->getLastSendTick(0);
            m_ride.gateAtStart = m_objects.gate->getPosition().y;
            m_ride.bannerShownAtStart = !hiddenNow(m_objects.banner);
            m_areaEnter = m_area->getEnterTick();
        }
        m_ride.steps = step;
        const int32_t done = step - 1;
        if (m_ride.checkpointStep < 0 && m_trigger->getLastSendTick(0) != m_lastSend)
            m_ride.checkpointStep = done;
        if (m_ride.gateStep < 0 && m_objects.gate->getPosition().y >= kGateGround + kLift - 0.01f)
            m_ride.gateStep = done;
        if (m_ride.areaStep < 0 && m_area->getEnterTick() != m_areaEnter)
            m_ride.areaStep = done;
        if (m_ride.bannerStep < 0 && hiddenNow(m_objects.banner))
            m_ride.bannerStep = done;
    }
private:
    racefixture::RaceFixture& m_fixture;
    LogicRide& m_ride;
    Objects m_objects;
    TriggerSystem::Trigger* m_trigger = nullptr;
    TriggerSystem::ContactTrigger* m_area = nullptr;
    int32_t m_lastSend = 0;
    int32_t m_areaEnter = 0;
};

class LogicSampleTrack : public ReplayRuns {
protected:
    static LogicRide rideIn(racefixture::RaceFixture& fixture, bool record, size_t tuning = 0,
                            int32_t stepLimit = replay_runs::kStepLimit)
    {
        LogicRide ride;
        ride.tuning = tuning;
        Watcher watcher(fixture, ride);
        const replay_runs::StepHook hook = [&watcher](racefixture::RaceFixture&, int32_t step) { watcher.look(step); };
        if (record) {
            fixture.resetToStart(Track::ResetStartRecording);
            ReplayRuns::ride(fixture, ride.run, true, hook, stepLimit, racefixture::AutoPilot::tunings()[tuning]);
            if (fixture.inputRecorder().isRecording())
                fixture.inputRecorder().finishRecording();
            keepRecord(fixture.inputRecorder(), ride.run);
        } else {
            ride.run = replayIn(fixture, hook, stepLimit);
        }
        return ride;
    }

    // The autopilot's recorded ride of the sample from a fresh load, with the first lean setting
    // that reaches the finish (as trackgen rides it), once for the program.
    static const LogicRide& firstRide()
    {
        static const LogicRide ride = [] {
            LogicRide last;
            for (size_t tuning = 0; tuning < racefixture::AutoPilot::tunings().size(); ++tuning) {
                std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(kTrack);
                last = rideIn(*fixture, true, tuning);
                if (last.run.finished)
                    break;
            }
            return last;
        }();
        return ride;
    }
};

// The file holds the trigger-system chunk, passes the dry run, and a save right after a load gives
// the file's chunks again.
TEST_F(LogicSampleTrack, TheFileHoldsTheGraphAndSavesBackAsItLoaded)
{
    std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(kTrack);
    kz::MemoryStream stream(4096, true, kz::BaseStream::FLAG_BINARY);
    ASSERT_EQ(fixture->loader().saveTrack(stream, true), TrackLoader::kOk);
    int size = 0;
    const unsigned char* bytes = stream.getReadWindow(size);
    const zvtest::TrackBytes saved(bytes, bytes + size);
    constexpr size_t kHeader = 4 + 1 + 4 + 28;
    bool whole = false;
    const std::vector<zvtest::TrackChunk> chunks =
        zvtest::listTrackChunks(zvtest::decodeTrackBody(saved, kHeader), whole);
    EXPECT_TRUE(whole);
    const std::vector<std::string> ids = zvtest::trackChunkIds(chunks);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "TRIg"), ids.end()) << testing::PrintToString(ids);

    // The graph as the description gave it.
    const Objects objects = objectsOf(*fixture);
    ASSERT_NE(objects.gate, nullptr);
    ASSERT_NE(objects.banner, nullptr);
    ASSERT_NE(triggersOf(*fixture).findTrigger(objects.area), nullptr);
    TriggerSystem::Trigger* trigger = triggersOf(*fixture).findTrigger(objects.middle);
    ASSERT_NE(trigger, nullptr);
    EXPECT_EQ(trigger->countLinkedOutputs(), 1u);
    // The loader's dry run of the packed file.
    EXPECT_EQ(fixture->loader().loadTrackFromFile(kz::String(kTrack), true), TrackLoader::kOk);
}

TEST_F(LogicSampleTrack, TheCheckpointLiftsTheGateThirtyTicksLaterAndTheBikeFinishes)
{
    const LogicRide& ride = firstRide();
    std::printf("logic sample: lean setting %zu, checkpoint step %d, gate step %d, area step %d, banner step %d, "
                "finish tick %u\n",
                ride.tuning, ride.checkpointStep, ride.gateStep, ride.areaStep, ride.bannerStep, ride.run.finishTick);
    ASSERT_GE(ride.checkpointStep, 0);
    EXPECT_EQ(ride.gateStep, ride.checkpointStep + kDelay) << "checkpoint at " << ride.checkpointStep;
    EXPECT_TRUE(ride.bannerShownAtStart);
    ASSERT_GT(ride.areaStep, ride.gateStep) << "the area lies after the gate";
    EXPECT_EQ(ride.bannerStep, ride.areaStep) << "hidden in the tick the bike enters the area";
    EXPECT_TRUE(ride.run.finished);
    EXPECT_NE(ride.run.bikeFlags & Bike::FlagFinishReached, 0u);
}

// With the checkpoint's output cut after the load the gate stays, and the bike does not get past it.
TEST_F(LogicSampleTrack, WithTheLinkCutTheGateStaysAndTheBikeDoesNotFinish)
{
    const LogicRide& first = firstRide();
    ASSERT_TRUE(first.run.finished);
    std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(kTrack);
    triggersOf(*fixture).findTrigger(objectsOf(*fixture).middle)->setOutput(0, nullptr);
    const LogicRide ride = rideIn(*fixture, true, first.tuning, static_cast<int32_t>(first.run.finishTick) + 1800);
    EXPECT_FALSE(ride.run.finished);
    EXPECT_LT(ride.gateStep, 0);
}

// A restart at the middle checkpoint after the gate rose puts the gate back, and the checkpoint's
// trigger (sending on a restart) lifts it again after the delay.
TEST_F(LogicSampleTrack, ARestartAtTheCheckpointPutsTheGateBackAndLiftsItAgain)
{
    const LogicRide& first = firstRide();
    ASSERT_GE(first.gateStep, 0);
    std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(kTrack);
    const Objects objects = objectsOf(*fixture);
    const float ground = kGateGround;
    fixture->resetToStart(Track::ResetStartRecording);
    racefixture::AutoPilot pilot(fixture->pads(), 0, racefixture::AutoPilot::tunings()[first.tuning]);
    Bike* bike = fixture->track().getLocalBike(0);
    const int32_t respawnStep = first.gateStep + 20;
    int32_t downStep = -1;
    int32_t againStep = -1;
    for (int32_t step = 0; step < respawnStep + 600 && againStep < 0; ++step) {
        pilot.drive(fixture->track(), *bike);
        if (step == respawnStep) {
            ASSERT_GE(objects.gate->getPosition().y, ground + kLift - 0.01f) << "lifted before the restart";
            racefixture::ScriptedPads::Controls respawn;
            respawn.respawn = true;
            fixture->pads().set(0, respawn);
        }
        fixture->step();
        const float y = objects.gate->getPosition().y;
        if (step >= respawnStep && downStep < 0 && y < ground + 0.01f)
            downStep = step;
        if (downStep >= 0 && againStep < 0 && y >= ground + kLift - 0.01f)
            againStep = step;
    }
    std::printf("logic sample: restart at step %d, gate down at %d, up again at %d\n", respawnStep, downStep, againStep);
    ASSERT_GE(downStep, 0) << "the restart puts the gate back";
    EXPECT_EQ(againStep - downStep, kDelay) << "down at " << downStep << ", up again at " << againStep;
}

// The recorded ride replayed from a fresh load, twice in one world, and a second autopilot ride
// after a full reset of the first world: the same checkpoint, gate and finish ticks, and the same
// bodies tick by tick.
TEST_F(LogicSampleTrack, ReplaysAndRidesAfterAFullResetRepeatTheRide)
{
    const LogicRide& first = firstRide();
    ASSERT_TRUE(first.run.finished);
    const auto expectSame = [&first](const LogicRide& again) {
        EXPECT_EQ(again.gateAtStart, kGateGround) << "the reset puts the gate down";
        EXPECT_EQ(again.checkpointStep, first.checkpointStep);
        EXPECT_EQ(again.gateStep, first.gateStep);
        EXPECT_TRUE(again.bannerShownAtStart) << "the reset shows the banner again";
        EXPECT_EQ(again.areaStep, first.areaStep);
        EXPECT_EQ(again.bannerStep, first.bannerStep);
        expectSameRun(first.run, again.run);
    };
    // One world at a time: the game object and the services are the process's.
    {
        std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld(kTrack);
        putRecord(fixture->inputRecorder(), first.run.record);
        for (int pass = 0; pass < 2; ++pass) {
            SCOPED_TRACE(pass == 0 ? "replayed from a fresh load" : "replayed again in the same world");
            expectSame(rideIn(*fixture, false));
        }
    }
    std::unique_ptr<racefixture::RaceFixture> world = freshWorld(kTrack);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "ridden from a fresh load" : "ridden again after a full reset");
        expectSame(rideIn(*world, true, first.tuning));
    }
}

} // namespace logic_sample_track_test
