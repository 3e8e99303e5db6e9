#include "Source/DelayedOperation/tDOStartGame.h"
#include "Source/DelayedOperation/tDOTrackPause.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameStatePlay.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/race/tTrackResult.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackReference.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "tests/Source/SavedTrackGame.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace race_flow_test {

// The statistics handler with its session resets counted: entering a built-in track's run resets
// the session once (as it inits it), leaving a run once.
class CountingStats : public StatsHandler {
public:
    int m_sessionResets = 0;

protected:
    void sessionReset() override { ++m_sessionResets; }
};

// The saved-track game given its race processor, a track result, a statistics handler and a
// program for the pacing.
class RaceFlowTest : public zvtest::SavedTrackGameTest {
protected:
    void SetUp() override
    {
        SavedTrackGameTest::SetUp();
        if (HasFatalFailure())
            return;
        game().m_pGameProcessor = &m_processor;
        game().m_pTrackResult = new TrackResult();
        game().m_pProgram = &m_program;
        // The game deletes it.
        m_stats = new CountingStats();
        game().m_pStatsHandler = m_stats;
    }
    void TearDown() override
    {
        leaveState();
        if (m_game) {
            game().m_pGameProcessor = nullptr;
            game().m_pProgram = nullptr;
        }
        SavedTrackGameTest::TearDown();
    }

    // The operation queued as its producer queues it, then one pass over rows 0 to 5; returns the
    // pass's log.
    std::string runPass(DelayedOperation* operation, int32_t row)
    {
        zvtest::LogCapture log;
        queue().queueOperation(operation, row, 0);
        queue().processAll();
        return log.finish();
    }
    const GameStatePlay* playState() { return dynamic_cast<const GameStatePlay*>(game().m_pGameState); }

    GameProcessor m_processor{*m_track};
    Program m_program;
    CountingStats* m_stats = nullptr;
};

TEST_F(RaceFlowTest, TheStartStoresEachControllersBikeAndCopiesAtMostFourBytes)
{
    const struct {
        int32_t m_count;
        int32_t m_expected[Track::kMaxBikes];
    } cases[] = {
        // One controller: its byte serves all four.
        {1, {201, 201, 201, 201}},
        {4, {201, 202, 203, 204}},
        // A count beyond the four slots copies the four and reads no further.
        {9, {201, 202, 203, 204}},
        // Two: each its own, the slots not given stay 0.
        {2, {201, 202, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_count);
        // Exactly four bytes on the heap: a read past them is a fault the sanitizer reports.
        auto controllers = std::make_unique<uint8_t[]>(4);
        for (int i = 0; i < 4; ++i)
            controllers[i] = static_cast<uint8_t>(201 + i);
        auto* start = new DOStartGame(TrackReference{0, kSavedTrackId}, GameStatePlay::kSinglePlayer, controllers.get(),
                                      c.m_count, GameStatePlay::kNormalRun);
        EXPECT_EQ(start->m_framesToWait, 0);
        runPass(start, 0);
        for (int i = 0; i < Track::kMaxBikes; ++i)
            EXPECT_EQ(m_track->getControllerBikeId(i), c.m_expected[i]) << "controller " << i;
    }
}

TEST_F(RaceFlowTest, TheStateSwitchAndTheTrackLoadRunInTheStartsPass)
{
    const struct {
        uint32_t m_flags;
        uint32_t m_type;
        int m_statisticsEntries;
    } cases[] = {
        {GameStatePlay::kNormalRun, GameState::TypePlay, 1},
        {GameStatePlay::kReplayRun, GameState::TypeReplay, 0},
        // Made a ride, turned into the replay by the load's reset with the replay bit.
        {6, GameState::TypeReplay, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_flags);
        m_stats->m_sessionResets = 0;
        const uint8_t controller = 3;
        const TrackReference track{0, kSavedTrackId};
        const std::string log =
            runPass(new DOStartGame(track, GameStatePlay::kSinglePlayer, &controller, 1, c.m_flags), 0);
        const GameStatePlay* play = playState();
        ASSERT_NE(play, nullptr);
        EXPECT_EQ(play->getTypeId(), c.m_type);
        EXPECT_EQ(play->getResetFlags(), c.m_flags);
        EXPECT_EQ(play->getGameType(), GameStatePlay::kSinglePlayer);
        // Row 0 made the state, whose init queued the load on row 4, which ran in this pass.
        for (int32_t row = 0; row < DelayedOperationQueue::kMainThreadRowCount; ++row)
            EXPECT_EQ(queue().getCount(row), 0u) << row;
        EXPECT_EQ(play->getLoadError(), 0);
        EXPECT_TRUE(play->isResetDone()) << "the loaded track was reset for the run";
        EXPECT_EQ(m_track->getTrackId(), kSavedTrackId);
        // Only a normal single-player run enters the statistics: no player is signed in here.
        EXPECT_EQ(m_stats->m_sessionResets, c.m_statisticsEntries);
        EXPECT_EQ(zvtest::countInLog(log, "init session failed, no active profile\n"), c.m_statisticsEntries);
        zvtest::expectInOrder(log, {"Game state PLAY created with reset flags 0x", "Loading track '12', user=0\n",
                                    "Resetting track from game state play"});
    }
}

TEST_F(RaceFlowTest, ThePlayStateGetsThePackedTrackReference)
{
    const uint8_t controllers[4] = {1, 2, 3, 4};
    const TrackReference userTrack{1, 7};
    EXPECT_EQ(userTrack.pack(), 0x00070001u);
    EXPECT_EQ((TrackReference{0, 0xFFFF}.pack()), 0xFFFF0000u);
    // A player's own track waits for the user-track manager: the switch happens, no file is read.
    runPass(new DOStartGame(userTrack, GameStatePlay::kSinglePlayer, controllers, 4, GameStatePlay::kNormalRun), 0);
    const GameStatePlay* play = playState();
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->getPackedTrack(), 0x00070001u);
    EXPECT_TRUE(play->isUserTrack());
    EXPECT_EQ(play->getTrackId(), 7);
    EXPECT_TRUE(m_track->isUserTrack());
    EXPECT_EQ(m_track->getTrackId(), 7);
}

TEST_F(RaceFlowTest, APauseOperationPausesResumesOrOnlyDropsTheRequests)
{
    // Clear: both request flags go, the pause mode is not touched.
    TrackTestAccess::setPaused(*m_track, true);
    TrackTestAccess::setPauseRequested(*m_track, true);
    TrackTestAccess::setMenuRequestSent(*m_track, true);
    std::string log = runPass(new DOTrackPause(m_track.get(), true, true), 0);
    EXPECT_EQ(log.find("Pause mode set"), std::string::npos) << log;
    EXPECT_TRUE(m_track->isPaused());
    EXPECT_FALSE(m_track->isPauseRequested());
    EXPECT_FALSE(m_track->isMenuRequestSent());

    // Pause 1 on row 5, as the menus pause a single-player race.
    TrackTestAccess::setPaused(*m_track, false);
    log = runPass(new DOTrackPause(m_track.get(), true, false), 5);
    EXPECT_NE(log.find("Pause mode set 1\n"), std::string::npos) << log;
    EXPECT_TRUE(m_track->isPaused());

    // Pause 0 on row 0: the race runs on.
    log = runPass(new DOTrackPause(m_track.get(), false, false), 0);
    EXPECT_NE(log.find("Pause mode set 0\n"), std::string::npos) << log;
    EXPECT_FALSE(m_track->isPaused());
}

TEST_F(RaceFlowTest, LeavingTheGameDropsThePauseRequestsAndStopsTheRace)
{
    const struct {
        Track::GameType m_type;
        bool m_warning;
        int m_statisticsExits;
    } cases[] = {
        {Track::GameTypeSinglePlayer, false, 1},
        {Track::GameTypeLocalMultiplayer, true, 0},
        {Track::GameTypeGlobalMultiplayer, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_type);
        m_stats->m_sessionResets = 0;
        TrackTestAccess::setGameType(*m_track, c.m_type);
        m_track->setState(Track::StateStarted);
        m_program.setPacingMode(MainLoop::PacingRiding);
        TrackTestAccess::setPauseRequested(*m_track, true);
        zvtest::LogCapture log;
        game().exitInGame();
        const std::string text = log.finish();
        EXPECT_NE(text.find("Exiting in-game!\n"), std::string::npos);
        EXPECT_EQ(m_program.getPacingMode(), static_cast<uint32_t>(MainLoop::PacingFree));
        EXPECT_EQ(m_track->getState(), Track::StateInited);
        EXPECT_EQ(text.find("No session defined when exit in-game called!\n") != std::string::npos, c.m_warning);
        EXPECT_EQ(m_stats->m_sessionResets, c.m_statisticsExits);
        ASSERT_EQ(queue().getCount(0), 1u);
        const auto* pause = dynamic_cast<const DOTrackPause*>(queue().getOperation(0, 0));
        ASSERT_NE(pause, nullptr);
        EXPECT_EQ(pause->m_pTrack, m_track.get());
        EXPECT_EQ(pause->m_clear, 1);
        EXPECT_EQ(pause->m_pause, 0);
        EXPECT_EQ(pause->m_framesToWait, 0);
        // The requests go between frames.
        EXPECT_TRUE(m_track->isPauseRequested());
        {
            zvtest::LogCapture quiet;
            queue().processAll();
        }
        EXPECT_FALSE(m_track->isPauseRequested());
    }
}

} // namespace race_flow_test
