#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBikeControls.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/gameplay/BikeTrackFixture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>

// Named: unity builds put this file beside others with helpers of their own.
namespace bike_checkpoint_test {

using zvtest::LogCapture;

// The fixture's bike stands with its head body at (0, 2.5, 0); the tests move its head along the
// line by setting the line positions of this and the previous update.
class BikeCheckpoints : public BikeTrackFixture {
protected:
    void SetUp() override
    {
        BikeTrackFixture::SetUp();
        start = addCheckpoint(-10.0f, 0.0f);
        middle = addCheckpoint(1.5f, 20.0f);
        finish = addCheckpoint(60.0f, 200.0f);
        bike = &makeBike(3);
        bike->setCheckpoint(node(0));
        TrackTestAccess::setRaceTicks(*m_track, 600); // 10000 ms
    }
    void cross(float previous, float current)
    {
        BikeTestAccess::setHeadLine(*bike, previous, current);
        LogCapture quiet;
        bike->checkCheckpoints();
    }
    void headVelocity(const kz::Vector3<float>& velocity) { body(*bike, "Head")->setLinearVelocity(velocity); }

    Checkpoint* start = nullptr;
    Checkpoint* middle = nullptr;
    Checkpoint* finish = nullptr;
    Bike* bike = nullptr;
};

// The stretch between the two head positions counts both ways with its ends; the heights are
// strict bounds.
TEST_F(BikeCheckpoints, CrossingCountsBothWaysInsideTheBoundsAndStrictlyBetweenTheHeights)
{
    struct Case {
        const char* name;
        float previous;
        float current;
        float floor;
        float ceiling;
        bool passes;
    } cases[] = {
        {"forward", 10, 30, 2, 3, true},
        {"backward", 30, 10, 2, 3, true},
        {"ends at the checkpoint", 10, 20, 2, 3, true},
        {"starts at the checkpoint", 20, 30, 2, 3, true},
        {"short of it", 10, 19.99f, 2, 3, false},
        {"head on the floor height", 10, 30, 2.5f, 3, false},
        {"head on the upper limit", 10, 30, 2, 2.5f, false},
    };
    for (const Case& c : cases) {
        bike->setCheckpoint(node(0));
        middle->m_splitTime[0] = 0;
        middle->m_floorHeight[0] = c.floor;
        middle->m_ceilingHeight[0] = c.ceiling;
        cross(c.previous, c.current);
        EXPECT_EQ(bike->getCheckpoint() == node(1), c.passes) << c.name;
        EXPECT_EQ(middle->m_splitTime[0] != 0, c.passes) << c.name;
    }
}

// Each checkpoint of one tick gets its own sub-tick offset: L / S - 1/60, within 0 .. 1/60.
TEST_F(BikeCheckpoints, TwoCheckpointsInOneTickAreRecordedInOrderEachWithItsOffset)
{
    Checkpoint* near = middle;                      // 1.5 ahead of the head: 25 ms away at 60 m/s
    Checkpoint* nearer = addCheckpoint(0.6f, 25.0f); // 10 ms away: no offset
    finish->m_linePosition[0] = 500.0f;
    m_track->sortCheckpoints();
    bike->setCheckpoint(node(0));
    headVelocity(kz::Vector3<float>(60, 0, 0));
    LogCapture log;
    BikeTestAccess::setHeadLine(*bike, 10, 30);
    bike->checkCheckpoints();
    const std::string text = log.finish();
    EXPECT_EQ(near->m_splitTime[0], 10000u - 8u + 16u);
    EXPECT_EQ(nearer->m_splitTime[0], 10000u + 16u);
    EXPECT_EQ(bike->getCheckpoint(), node(2));
    EXPECT_LT(text.find("Time offset 8.33"), text.find("Time offset 0.000"));
}

// No speed gives no offset; a far head gives at most one tick, so a split is never more than 16 ms
// above the tick time.
TEST_F(BikeCheckpoints, OffsetIsZeroWithoutSpeedAndAtMostOneTick)
{
    cross(10, 30);
    EXPECT_EQ(middle->m_splitTime[0], 10016u);
    middle->m_splitTime[0] = 0;
    bike->setCheckpoint(node(0));
    headVelocity(kz::Vector3<float>(0.5f, 0, 0.1f));
    cross(10, 30);
    EXPECT_EQ(middle->m_splitTime[0], 10000u);
}

// A split is written once; every pass marks the gate and decides the finish flag afresh.
TEST_F(BikeCheckpoints, SplitIsWrittenOnceAndTheLastCheckpointSetsTheFinishFlag)
{
    cross(10, 30);
    EXPECT_EQ(middle->m_splitTime[0], 10016u);
    EXPECT_NE(TrackObjectData::of(middle->m_object)->flags & 0x10, 0);
    EXPECT_NE(TrackObjectData::of(middle->m_object)->animationFlags & 0x10, 0);
    EXPECT_FALSE(bike->hasFlag(Bike::FlagFinishReached));
    TrackTestAccess::setRaceTicks(*m_track, 1200);
    bike->setCheckpoint(node(0));
    cross(10, 30);
    EXPECT_EQ(middle->m_splitTime[0], 10016u);
    cross(30, 210);
    EXPECT_EQ(bike->getCheckpoint(), node(2));
    EXPECT_EQ(finish->m_splitTime[0], 20016u);
    EXPECT_TRUE(bike->hasFlag(Bike::FlagFinishReached));
    EXPECT_EQ(bike->getCheckpointTime(), 20016u);
}

// A bike put back at the finish finishes at once; a faulted bike passes nothing until its reset.
TEST_F(BikeCheckpoints, BikeAtTheFinishPassesItAtOnceAndAFaultedBikePassesNothing)
{
    bike->setCheckpoint(node(2));
    cross(0, 0);
    EXPECT_TRUE(bike->hasFlag(Bike::FlagFinishReached));
    bike->clearFlags(Bike::FlagFinishReached);
    bike->setCheckpoint(node(0));
    bike->m_physicsFault = true;
    cross(10, 30);
    EXPECT_EQ(bike->getCheckpoint(), node(0));
    EXPECT_EQ(middle->m_splitTime[0], 0u);
}

// ---- Finish ----

TEST_F(BikeCheckpoints, FinishQueuesTheTrackFinishedOperationForTheBike)
{
    bike->addFlags(Bike::FlagFinishReached | Bike::FlagOutOfRace);
    LogCapture log;
    bike->finishRace();
    EXPECT_NE(log.finish().find("Calling finish for bike 3\n"), std::string::npos);
    ASSERT_EQ(queue().getCount(0), 1u);
    const auto* finished = dynamic_cast<const DOTrackFinished*>(queue().getOperation(0, 0));
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->m_finishKind, 0);
    EXPECT_EQ(finished->m_value, 0);
    EXPECT_EQ(finished->m_pBike, bike);
    EXPECT_TRUE(bike->hasFlag(Bike::FlagFinishQueued));
    EXPECT_FALSE(bike->hasFlag(Bike::FlagOutOfRace));
    // Without the finish flag the bike gives up (3), unless the time limit decides (1).
    bike->clearFlags(Bike::FlagFinishReached);
    TrackTestAccess::setRaceTicks(*m_track, 108000);
    LogCapture quiet;
    bike->finishRace();
    EXPECT_EQ(static_cast<const DOTrackFinished*>(queue().getOperation(0, 1))->m_value, 1);
}

// ---- Reset ----

TEST_F(BikeCheckpoints, ResetToTheStartZeroesTheTickCountAndToALaterCheckpointNot)
{
    LogCapture quiet;
    bike->m_tickCount = 50;
    bike->addFlags(Bike::FlagRaceOver | Bike::FlagResetPending);
    bike->m_physicsFault = true;
    bike->resetToCheckpoint(false);
    EXPECT_EQ(bike->m_tickCount, 0);
    EXPECT_EQ(bike->getFlags(), 0u);
    EXPECT_FALSE(bike->hasPhysicsFault());
    const kz::Vector3<float> standing = start->getLinePosition(0, true);
    EXPECT_NEAR(bike->getModel()->getPosition().x, standing.x, 1e-3f);
    EXPECT_NEAR(bike->getModel()->getPosition().y, standing.y, 1e-3f);
    bike->m_tickCount = 50;
    bike->setCheckpoint(node(1));
    bike->resetToCheckpoint(false);
    EXPECT_EQ(bike->m_tickCount, 50);
    EXPECT_EQ(bike->getCheckpoint(), node(1));
}

// A second request waits for the first reset; a forced one queues another. 0x100 runs it in the
// next pass, an online respawn 35 frames later with its own flags.
TEST_F(BikeCheckpoints, StartResetQueuesOneDelayedResetUnlessForced)
{
    LogCapture quiet;
    bike->requestReset(false, 0x8, false);
    bike->requestReset(false, 0x8, false);
    ASSERT_EQ(queue().getCount(3), 1u);
    bike->requestReset(false, 0x108, true);
    // An online respawn's flags keep the bike at its own checkpoint.
    bike->setCheckpoint(node(1));
    bike->startReset(true, 0x8, node(0), true);
    ASSERT_EQ(queue().getCount(3), 3u);
    struct Expected {
        uint32_t flags;
        int32_t frames;
        kz::List<Checkpoint*>::Node* checkpoint;
    } expected[] = {{0x8, 1, node(0)}, {0x108, 0, node(0)}, {0x18, 35, node(1)}};
    for (uint32_t i = 0; i < 3; ++i) {
        const auto* reset = dynamic_cast<const DODelayedTrackReset*>(queue().getOperation(3, i));
        ASSERT_NE(reset, nullptr);
        EXPECT_EQ(reset->m_resetFlags, expected[i].flags) << i;
        EXPECT_EQ(reset->m_framesToWait, expected[i].frames) << i;
        EXPECT_EQ(reset->m_pCheckpoint, expected[i].checkpoint) << i;
    }
    // Flag 0x10 restarts at the bike's own checkpoint.
    bike->requestReset(false, 0x10, true);
    EXPECT_EQ(static_cast<const DOTrackReset*>(queue().getOperation(3, 3))->m_pCheckpoint, node(1));
}

// The game's track and event catalogue read from small files: the bike asks it whether the
// restart checkpoint may be stepped and whether the track's event counts for the fault
// achievement.
//
// Tracks: 10 a career track of event 1 (hard), 11 of event 2 (a licence test, infernal), 12 of
// event 3 (medium), 13 of event 4 (type 2, hard), 20 a tutorial of event 1, 30 in no event.
class BikeTrackCatalogue : public BikeCheckpoints {
protected:
    void SetUp() override
    {
        BikeCheckpoints::SetUp();
        m_scratch.write("tracks.xml", R"(<Tracks>
<Track id="10" mode="zorvan" difficulty="4"/>
<Track id="11" mode="zorvan" difficulty="5"/>
<Track id="12" mode="zorvan" difficulty="3"/>
<Track id="13" mode="zorvan" difficulty="4"/>
<Track id="20" mode="zorvan" tutorial_id="1"/>
<Track id="30" mode="zorvan" difficulty="4"/>
</Tracks>)");
        m_scratch.write("events.xml", R"(<events>
<event id="1" difficulty="4"><Track id="10"/><Track id="20"/></event>
<event id="2" licenseEvent="true" difficulty="5"><Track id="11"/></event>
<event id="3" difficulty="3"><Track id="12"/></event>
<event id="4" type="2" difficulty="4"><Track id="13"/></event>
</events>)");
        m_savedFiles = kz::file::g_fileManager;
        m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager = m_files.get();
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        TrackInfoManager& catalogue = *m_game->game->m_pTrackInfoManager;
        LogCapture quiet;
        ASSERT_TRUE(catalogue.addTrackPack(0, "tracks.xml"));
        ASSERT_TRUE(catalogue.addEventPack(0, "events.xml"));
    }
    void TearDown() override
    {
        kz::file::g_fileManager = m_savedFiles;
        m_files.reset();
        BikeCheckpoints::TearDown();
    }

    zvtest::ScratchFolder m_scratch{"bike-catalogue"};
    kz::file::FileManager* m_savedFiles = nullptr;
    std::unique_ptr<kz::file::FileManager> m_files;
};

// The shoulder buttons step the restart checkpoint only on a track whose catalogue entry allows
// it (the tutorials), never on a track the catalogue does not know, nor in a replay.
TEST_F(BikeTrackCatalogue, TheRestartCheckpointStepsOnlyOnTheCataloguesTutorialTracks)
{
    TrackTestAccess::setGameType(*m_track, Track::GameTypeSinglePlayer);
    m_track->setState(Track::StateStarted);
    Bike& rider = localBike(0, 0);
    rider.setCheckpoint(node(0));
    struct Case {
        uint16_t track;
        bool playback;
        bool steps;
    } cases[] = {{10, false, false}, {30, false, false}, {99, false, false}, {20, true, false}, {20, false, true}};
    for (const Case& c : cases) {
        TrackTestAccess::setTrackIdentity(*m_track, c.track, false);
        TrackTestAccess::setPlaybackActive(*m_track, c.playback);
        const uint32_t before = queue().getCount(3);
        {
            LogCapture quiet;
            BikeTestAccess::handleRaceButtons(rider, BikeControls::ButtonCheckpointForward);
        }
        if (!c.steps) {
            EXPECT_EQ(queue().getCount(3), before) << c.track << " playback " << c.playback;
            continue;
        }
        ASSERT_EQ(queue().getCount(3), before + 1) << c.track;
        const auto* reset = dynamic_cast<const DOTrackReset*>(queue().getOperation(3, before));
        ASSERT_NE(reset, nullptr);
        EXPECT_EQ(reset->m_pCheckpoint, node(1));
    }
}

// The fault achievement counts on a track whose event is an ordinary event or a licence test of
// hard difficulty or above.
TEST_F(BikeTrackCatalogue, TheFaultAchievementCountsOnHardOrdinaryEventsAndLicenceTestsOnly)
{
    const std::pair<uint16_t, bool> cases[] = {{10, true}, {11, true}, {12, false}, {13, false}, {30, false}, {99, false}};
    for (const auto& [track, allowed] : cases) {
        TrackTestAccess::setTrackIdentity(*m_track, track, false);
        EXPECT_EQ(BikeTestAccess::eventAllowsFaultAchievement(*bike), allowed) << track;
    }
}

// The test track's race: start, two checkpoints and the finish; the local bike is put at the start
// by the track's reset, rides over both checkpoints and the finish, and the tick's finish checks
// queue its finish.
class TestTrackRace : public BikeTrackFixture {};

TEST_F(TestTrackRace, ResetPlacesTheBikeAndARideOverTheCheckpointsFinishesIt)
{
    // The bike stands on the start's floor: its head is well above the gates' floors.
    Checkpoint* start = addCheckpoint(-10.0f, 10.0f, 0.0f, 10.0f);
    Checkpoint* first = addCheckpoint(0.5f, 60.0f, 0.0f, 10.0f);
    Checkpoint* second = addCheckpoint(1.0f, 110.0f, 0.0f, 10.0f);
    Checkpoint* finish = addCheckpoint(2.0f, 160.0f, 0.0f, 10.0f);
    LogCapture log;
    Bike& bike = localBike(0, 0);
    m_track->setState(Track::StateStarted);
    m_track->resetToStart(Track::ResetSkipCountdown);
    EXPECT_EQ(bike.getCheckpoint(), node(0));
    const kz::Vector3<float> standing = start->getLinePosition(0, true);
    EXPECT_NEAR(bike.getModel()->getPosition().x, standing.x, 1e-3f);
    EXPECT_NEAR(bike.getModel()->getPosition().z, standing.z, 1e-3f);

    // What the activation pass of the first tick does for the bike's bodies.
    switchBodiesOn(bike);
    m_track->setState(Track::StateStarted);
    TrackTestAccess::setRaceTicks(*m_track, 120);
    BikeTestAccess::setHeadLine(bike, 10, 120);
    m_track->checkFinishConditions();
    EXPECT_EQ(first->m_splitTime[0], 2016u);
    EXPECT_EQ(second->m_splitTime[0], 2016u);
    EXPECT_FALSE(bike.hasFlag(Bike::FlagFinishReached));
    BikeTestAccess::setHeadLine(bike, 120, 170);
    m_track->checkFinishConditions();
    EXPECT_NE(finish->m_splitTime[0], 0u);
    EXPECT_TRUE(bike.hasFlag(Bike::FlagFinishReached));
    EXPECT_TRUE(bike.hasFlag(Bike::FlagFinishQueued));
    const std::string text = log.finish();
    EXPECT_NE(text.find("Calling finish for bike 0\n"), std::string::npos);
    bool queued = false;
    for (uint32_t i = 0; i < queue().getCount(0); ++i) {
        const auto* finished = dynamic_cast<const DOTrackFinished*>(queue().getOperation(0, i));
        queued = queued || (finished != nullptr && finished->m_finishKind == 0 && finished->m_pBike == &bike);
    }
    EXPECT_TRUE(queued);
    // The finish runs between frames: the bike's race is over.
    LogCapture quiet;
    queue().processAll();
    EXPECT_TRUE(bike.hasFlag(Bike::FlagRaceOver));
}

} // namespace bike_checkpoint_test
