// Restarts at the start leave nothing of the ride before them: a run recorded after a full restart
// of a used world is the run recorded after a fresh load (ride, record and world) and its record,
// replayed from a fresh load, rides as the fresh load's record does; one replay restarted again and
// again in one world rides the same every time. Beside the bikes' bodies, the world's collision
// objects and joints are compared in order, step for step from the reset on.

#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "tests/Source/gameplay/ReplayRunHelpers.h"
#include "tests/Source/gameplay/WorldLists.h"

#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

namespace replay_restart_test {

using namespace replay_runs;

// The world's lists before every step of a run: the first are the lists the reset left.
struct WorldRecord {
    std::vector<std::vector<uint64_t>> ticks;

    StepHook hook()
    {
        return [this](racefixture::RaceFixture& fixture, int32_t) {
            ticks.push_back(world_lists::worldLists(*fixture.physics().getWorld()->getDynamicsWorld()));
        };
    }
};

// "equal", or the first step and entry where the two records part.
std::string firstDifference(const WorldRecord& a, const WorldRecord& b)
{
    return world_lists::firstDifference(a.ticks, b.ticks, "world entry");
}

class ReplayRestart : public ReplayRuns {
protected:
    // A run that says something: the bike left the start.
    static void expectRealRun(const RaceRun& run)
    {
        ASSERT_GT(run.trace.size(), 1u);
        EXPECT_NE(run.trace.ticks().front().hash, run.trace.ticks().back().hash) << "the bike never moved";
    }
};

// How much of the world's first ride comes before the restart: part of the run, or all of it to
// the finish.
struct UsedWorld {
    const char* what;
    int32_t steps;
};

TEST_F(ReplayRestart, ARunRecordedAfterAFullRestartOfAUsedWorldIsTheFreshLoadsRunAndReplaysAsIt)
{
    WorldRecord freshLoadWorld;
    const RaceRun fresh = recordRun(freshLoadWorld.hook());
    expectRealRun(fresh);
    WorldRecord freshReplayWorld;
    const RaceRun freshReplay = replayRun(fresh.record, freshReplayWorld.hook());
    for (const UsedWorld& used : {UsedWorld{"part of a run", 600}, UsedWorld{"a run to the finish", kStepLimit}}) {
        SCOPED_TRACE(used.what);
        WorldRecord recordedWorld;
        RaceRun recorded;
        {
            std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld();
            RaceRun first;
            fixture->resetToStart(Track::ResetStartRecording);
            ride(*fixture, first, true, StepHook(), used.steps);
            ASSERT_GT(first.trace.size(), 1u);
            recorded = recordIn(*fixture, recordedWorld.hook());
        }
        expectRealRun(recorded);
        // The autopilot met the world a fresh load gives: the same ride, record and world.
        expectSameRun(fresh, recorded);
        EXPECT_EQ(recorded.words, fresh.words);
        EXPECT_EQ(recorded.record, fresh.record);
        EXPECT_EQ(firstDifference(freshLoadWorld, recordedWorld), "equal") << "the world's objects and joints";

        // Its record, replayed from a fresh load, rides as the fresh load's record does.
        WorldRecord replayedWorld;
        const RaceRun replayed = replayRun(recorded.record, replayedWorld.hook());
        expectSameRun(freshReplay, replayed);
        EXPECT_EQ(firstDifference(freshReplayWorld, replayedWorld), "equal") << "the world's objects and joints";
    }
}

TEST_F(ReplayRestart, OneReplayRestartedTwiceInOneWorldRidesTheSameEveryTime)
{
    const RaceRun& recorded = autopilotRide();
    expectRealRun(recorded);
    std::unique_ptr<racefixture::RaceFixture> fixture = freshWorld();
    putRecord(fixture->inputRecorder(), recorded.record);

    WorldRecord firstWorld;
    const RaceRun first = replayIn(*fixture, firstWorld.hook());
    expectRealRun(first);

    // Restarted after riding it to its end.
    WorldRecord secondWorld;
    const RaceRun second = replayIn(*fixture, secondWorld.hook());
    {
        SCOPED_TRACE("restarted after the whole replay");
        expectSameRun(first, second);
        EXPECT_EQ(firstDifference(firstWorld, secondWorld), "equal") << "the world's objects and joints";
    }

    // Restarted again after part of a replay.
    const RaceRun part = replayIn(*fixture, StepHook(), 500);
    ASSERT_GT(part.trace.size(), 1u);
    WorldRecord thirdWorld;
    const RaceRun third = replayIn(*fixture, thirdWorld.hook());
    {
        SCOPED_TRACE("restarted after part of a replay");
        expectSameRun(first, third);
        EXPECT_EQ(firstDifference(firstWorld, thirdWorld), "equal") << "the world's objects and joints";
    }
}

} // namespace replay_restart_test
