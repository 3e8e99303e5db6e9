/*
 * Tests the play state's life inside a small game: creation from reset flags, the track load it
 * queues, its reaction to the load's result, its ticks, and its removal. Tests hand a state to the
 * delayed operation queue, where the switch runs in row 0 and init queues the load in a later row
 * of the same pass. A recording subclass writes its outgoing calls into the fixture's list, so
 * their order can be compared. Where a test must look at the queued load before it runs, it calls
 * init itself or processes row 0 alone.
 */
#include "Source/GameStates/tGameStatePlay.h"

#include "Source/DelayedOperation/tDOSwitchGameState.h"
#include "Source/DelayedOperation/tDOTrackLoad.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameStateMenus.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/race/tTrackResult.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzDigitalControlEvent.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/Source/SavedTrackGame.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/FakeClock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PhysicsServicesFixture.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/SoundDoubles.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace game_state_play_test {

using kz::controls::GameControlMapper;
using kz::event::DeviceInfo;

// The race processor with its track tick counted.
class CountingProcessor : public GameProcessor {
public:
    using GameProcessor::GameProcessor;
    // Stays at 0 while the play state holds back its logic tick, which is how the tests see a
    // blocked tick.
    int m_trackTicks = 0;

protected:
    void runTrackTick() override
    {
        ++m_trackTicks;
        // The real tick still runs after the count, so the race logic behaves as it does without
        // the counter.
        GameProcessor::runTrackTick();
    }
};

// A play state whose neighbours write what they are asked into the test's list.
class RecordingPlay : public GameStatePlay {
public:
    // The list is kept by reference and must outlive the state. The fixture owns it and removes
    // the current state in TearDown, before its members are destroyed.
    RecordingPlay(uint32_t packed, int32_t gameType, uint32_t flags, std::vector<std::string>& calls)
        : GameStatePlay(packed, gameType, flags), m_calls(calls)
    {
    }

protected:
    // None of these overrides calls its base: the list entry replaces the statistics, replay,
    // messaging or lobby work.
    void enterInGameStatistics() override { m_calls.push_back("enterInGame"); }
    void setupReplayVariables() override { m_calls.push_back("setupReplayVariables"); }
    void sendTrackLoadResult(bool success) override
    {
        m_calls.push_back(success ? "loadResult ok" : "loadResult failed");
    }
    void returnToLobby() override { m_calls.push_back("returnToLobby"); }
    void sendTrackStop() override { m_calls.push_back("TRACK_STOP"); }

private:
    std::vector<std::string>& m_calls;
};

// The track id goes in the upper 16 bits and the user-track mark in bit 0: packed(12) is
// 0x000C0000 and packed(12, true) is 0x000C0001.
uint32_t packed(uint16_t trackId, bool user = false)
{
    return (static_cast<uint32_t>(trackId) << 16) | (user ? 1u : 0u);
}

// The saved-track game given its race processor, track result and input recorder, and the
// control mapper with a keyboard of player 0.
class GameStatePlayTest : public zvtest::SavedTrackGameTest {
protected:
    void SetUp() override
    {
        // The keyboard, the mapper and both services are in place before the base set-up runs; the
        // mapper listens to all event types so that posted keys reach it.
        m_events.addDevice(&m_keyboard);
        m_events.addListener(&m_mapper, kz::event::Event::kAllTypes);
        m_mapper.setEventOperator(&m_events);
        kz::registerService(&m_mapper, kz::ServiceGameControlMapper);
        kz::registerService(&m_events, kz::ServiceEventManager);
        GameUtils::setActivePlayerSource([] { return 0u; });
        SavedTrackGameTest::SetUp();
        // A fatal assertion in the base set-up leaves only that function, so it must be checked
        // here before game() is used.
        if (HasFatalFailure())
            return;
        game().m_pGameProcessor = &m_processor;
        game().m_pTrackResult = new TrackResult();
        game().m_pUserInputRecorder = &m_recorder;
    }
    void TearDown() override
    {
        // The state leaves first, while the services, the processor and the recorder it may use
        // are still there.
        leaveState();
        // The processor and the recorder are fixture members, so the game must let go of them
        // before the base takes it down. TearDown also runs after a failed set-up, when there may
        // be no game.
        if (m_game) {
            game().m_pGameProcessor = nullptr;
            game().m_pUserInputRecorder = nullptr;
        }
        SavedTrackGameTest::TearDown();
        GameUtils::setActivePlayerSource(nullptr);
        m_events.removeListener(&m_mapper);
        kz::unregisterService(kz::ServiceGameControlMapper);
        kz::unregisterService(kz::ServiceEventManager);
    }

    RecordingPlay* makePlay(uint16_t trackId, int32_t gameType, uint32_t flags)
    {
        return new RecordingPlay(packed(trackId), gameType, flags, m_calls);
    }
    // The state handed over as the menus hand it: a switch on row 0, then every row of the pass.
    std::string switchTo(GameState* state)
    {
        // Captures what is logged during the whole pass, the leaving of the old state and the load
        // included, and returns it to the test.
        zvtest::LogCapture log;
        queue().queueOperation(new DOSwitchGameState(state), 0, 0);
        queue().processAll();
        return log.finish();
    }
    bool called(const std::string& call) const { return std::count(m_calls.begin(), m_calls.end(), call) > 0; }
    int countOf(const std::string& call) const
    {
        return static_cast<int>(std::count(m_calls.begin(), m_calls.end(), call));
    }
    bool keyboardBound(uint32_t control, uint32_t key) const
    {
        const auto& bindings = m_mapper.getBindings(control);
        // A binding is stored as one value made from the device id and the key, so the search
        // needs the same combination for this keyboard.
        const uint32_t wanted = GameControlMapper::bindingKey(m_keyboard.getId(), key);
        return std::find(bindings.begin(), bindings.end(), wanted) != bindings.end();
    }
    void key(uint32_t control, bool down)
    {
        m_events.postEvent(kz::event::DigitalControlEvent(&m_keyboard, control, down ? 1 : 0, 0, 255, 0));
    }
    // Matches by prefix, so a reset counts whatever value follows the parameter's name.
    int musicIndexResets() { return m_sound.log().countPrefix("setMusicParameter MusicIndex"); }

    kz::event::EventManager m_events;
    GameControlMapper m_mapper;
    DeviceInfo m_keyboard{DeviceInfo::ClassKeyboard, 0, 0};
    // Initialised before SetUp runs, so m_track must already be set by the base class, which is
    // constructed earlier.
    CountingProcessor m_processor{*m_track};
    UserInputRecorder m_recorder{0};
    std::vector<std::string> m_calls;
};

TEST_F(GameStatePlayTest, ResetFlagsDecideTheTypeAndTheSetUp)
{
    // Bit 4 asks for the replay set-up, and bit 2 makes the type Play even beside it. Statistics
    // need bit 2 without bit 4, so 6 gives a riding state with replay variables but no
    // enterInGame.
    const struct {
        uint32_t m_flags;
        uint32_t m_type;
        bool m_replayKeys;
        bool m_statistics;
        bool m_replaySetUp;
    } cases[] = {
        {4, GameState::TypeReplay, true, false, true},
        {2, GameState::TypePlay, false, true, false},
        {6, GameState::TypePlay, false, false, true},
        {0, GameState::TypePlay, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_flags);
        // Emptied for each row, since called() looks through the whole list and would find entries
        // of the row before.
        m_calls.clear();
        std::string created;
        RecordingPlay* play = nullptr;
        {
            zvtest::LogCapture log;
            play = makePlay(12, GameStatePlay::kSinglePlayer, c.m_flags);
            created = log.finish();
        }
        EXPECT_EQ(play->getTypeId(), c.m_type) << "from construction";
        // The decimal digits match the hexadecimal log text because the flags here are all below
        // 10.
        EXPECT_NE(created.find("Game state PLAY created with reset flags 0x" + std::to_string(c.m_flags) + "\n"),
                  std::string::npos);
        // Installed by hand instead of through switchTo, which would run the queued load in the
        // same pass before it could be counted.
        game().m_pGameState = play;
        std::string initLog;
        {
            zvtest::LogCapture log;
            ASSERT_TRUE(play->init());
            initLog = log.finish();
        }
        EXPECT_NE(initLog.find("Loading track '12', user=0\n"), std::string::npos);
        EXPECT_EQ(keyboardBound(10, 3), c.m_replayKeys) << "replay control 10 on key 3";
        EXPECT_EQ(keyboardBound(11, 4), c.m_replayKeys) << "replay control 11 on key 4";
        EXPECT_EQ(called("enterInGame"), c.m_statistics);
        EXPECT_EQ(called("setupReplayVariables"), c.m_replaySetUp);
        EXPECT_EQ(m_track->getTrackId(), 12);
        EXPECT_FALSE(m_track->isUserTrack());
        EXPECT_EQ(m_track->getGameType(), Track::GameTypeSinglePlayer);
        EXPECT_EQ(queue().getCount(GameStatePlay::kTrackLoadRow), 1u);
        play->uninit();
        delete play;
        game().m_pGameState = nullptr;
        // Runs the load that init queued, now without a play state. Left in its row, it would make
        // the count 2 in the next case.
        queue().processAll();
    }
}

TEST_F(GameStatePlayTest, GameTypesChooseTheTrackInitialiser)
{
    // The order of the rows matters: type 7 is expected to leave GameTypeSinglePlayer, which the
    // row before it has set.
    const struct {
        int32_t m_gameType;
        Track::GameType m_trackType;
    } cases[] = {
        {GameStatePlay::kLocalMultiplayer, Track::GameTypeLocalMultiplayer},
        {GameStatePlay::kGlobalMultiplayer, Track::GameTypeGlobalMultiplayer},
        {GameStatePlay::kSinglePlayer, Track::GameTypeSinglePlayer},
        // Another game type sets nothing up: the track keeps the type it had.
        {7, Track::GameTypeSinglePlayer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m_gameType);
        m_calls.clear();
        RecordingPlay* play = makePlay(12, c.m_gameType, 2);
        game().m_pGameState = play;
        {
            zvtest::LogCapture quiet;
            play->init();
        }
        EXPECT_EQ(m_track->getGameType(), c.m_trackType);
        // With flags 2 in each row, the game type alone decides here: the multiplayer types and
        // type 7 enter no statistics.
        EXPECT_EQ(called("enterInGame"), c.m_gameType == GameStatePlay::kSinglePlayer);
        EXPECT_EQ(queue().getCount(GameStatePlay::kTrackLoadRow), 1u) << "the load is queued whatever the type";
        play->uninit();
        delete play;
        game().m_pGameState = nullptr;
        zvtest::LogCapture quiet;
        queue().processAll();
    }
}

TEST_F(GameStatePlayTest, InitQueuesTheLoadThatRunsInTheSamePassAsTheSwitch)
{
    zvtest::LogCapture quiet;
    queue().queueOperation(new DOSwitchGameState(makePlay(12, GameStatePlay::kSinglePlayer, 2)), 0, 0);
    // Row 0 holds just the switch. Processing it alone leaves the load waiting in its own row,
    // where its fields can be read.
    queue().processRow(0);
    ASSERT_EQ(queue().getCount(GameStatePlay::kTrackLoadRow), 1u);
    const auto* load = dynamic_cast<const DOTrackLoad*>(queue().getOperation(GameStatePlay::kTrackLoadRow, 0));
    // A null here would mean that another kind of operation sits in the load row, and the reads
    // below need a DOTrackLoad.
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(load->m_trackId, 12);
    EXPECT_EQ(load->m_userTrack, 0);
    EXPECT_EQ(load->m_loadOption, 0);
    EXPECT_EQ(load->m_framesToWait, 0);
    EXPECT_EQ(load->m_pStream, nullptr);
    queue().processAll();
    EXPECT_EQ(queue().getCount(GameStatePlay::kTrackLoadRow), 0u);

    // Through the whole pass at once: switched and loaded between the same two frames.
    m_calls.clear();
    // This capture is closed before switchTo opens one of its own.
    quiet.finish();
    const std::string log = switchTo(makePlay(12, GameStatePlay::kSinglePlayer, 2));
    EXPECT_EQ(queue().getCount(GameStatePlay::kTrackLoadRow), 0u);
    // The state before it left first.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"TRACK_STOP", "enterInGame", "loadResult ok"}));
    EXPECT_NE(log.find("Resetting track from game state play GameStatePlay::notifyPostTrackLoad:"), std::string::npos);

    // The empty track's id reads its own file.
    m_folder.write("tracks/track_empty.trk", m_folder.read("tracks/track12.trk"));
    m_calls.clear();
    // Flags 0 ask for neither statistics nor replay variables, so between the old state's stop and
    // the load result nothing is recorded.
    switchTo(makePlay(DOTrackLoad::kEmptyTrackId, GameStatePlay::kSinglePlayer, 0));
    EXPECT_EQ(m_calls, (std::vector<std::string>{"TRACK_STOP", "loadResult ok"}));
    EXPECT_EQ(m_track->getTrackId(), DOTrackLoad::kEmptyTrackId);
}

TEST_F(GameStatePlayTest, AFailedLoadStopsEveryTickButTheMusicIndex)
{
    // Track 13 cannot be found by the loader, which gives kMissing; track 12 is the one that
    // loads.
    switchTo(makePlay(13, GameStatePlay::kSinglePlayer, 2));
    auto* play = static_cast<GameStatePlay*>(game().m_pGameState);
    EXPECT_EQ(play->getLoadError(), TrackLoader::kMissing);
    EXPECT_FALSE(play->isResetDone());
    EXPECT_EQ(countOf("loadResult failed"), 1);
    EXPECT_FALSE(called("returnToLobby")) << "a single-player load has no lobby";

    // Compared as a difference, because the sound log also holds whatever the switch above caused.
    const int before = musicIndexResets();
    for (int i = 0; i < 3; ++i) {
        play->tickLogic();
        play->tickParticles();
        play->tickCuller();
        play->tickRender();
    }
    // Three rounds of all four ticks give three resets, one for each round, while the race
    // processor is not reached at all.
    EXPECT_EQ(musicIndexResets(), before + 3);
    EXPECT_EQ(m_processor.m_trackTicks, 0);

    // A successful load afterwards opens the ticks again.
    {
        zvtest::LogCapture quiet;
        // Queued directly, with no new state: the existing play state has to hear of this load,
        // clear its error and tick again.
        queue().queueOperation(new DOTrackLoad(packed(12), 0), GameStatePlay::kTrackLoadRow, 0);
        queue().processAll();
    }
    EXPECT_EQ(play->getLoadError(), 0);
    play->tickLogic();
    EXPECT_EQ(m_processor.m_trackTicks, 1);
}

TEST_F(GameStatePlayTest, AFailedMultiplayerLoadReturnsToTheLobby)
{
    switchTo(makePlay(13, GameStatePlay::kLocalMultiplayer, 2));
    // The lobby comes after the failure report. No TRACK_STOP precedes them, as no play state was
    // there to leave.
    EXPECT_EQ(m_calls, (std::vector<std::string>{"loadResult failed", "returnToLobby"}));
}

TEST_F(GameStatePlayTest, OnlyTheFirstGoodLoadResetsTheTrack)
{
    // Values that a reset must change (to -1, 0 and -1), so that the checks below cannot pass by
    // accident.
    game().m_pTrackResult->m_index0 = 5;
    game().m_pTrackResult->m_flag1 = 1;
    m_processor.setLastCountdownSecond(3);
    const std::string first = switchTo(makePlay(12, GameStatePlay::kSinglePlayer, 2));
    auto* play = static_cast<GameStatePlay*>(game().m_pGameState);
    EXPECT_TRUE(play->isResetDone());
    EXPECT_EQ(game().m_pTrackResult->m_index0, -1);
    EXPECT_EQ(game().m_pTrackResult->m_flag1, 0);
    EXPECT_EQ(m_processor.getLastCountdownSecond(), -1);
    EXPECT_NE(first.find("Resetting track from game state play"), std::string::npos);

    // Set again to a value other than -1: if the second load reset the track too, the 2 would be
    // lost.
    m_processor.setLastCountdownSecond(2);
    zvtest::LogCapture log;
    queue().queueOperation(new DOTrackLoad(packed(12), 0), GameStatePlay::kTrackLoadRow, 0);
    queue().processAll();
    EXPECT_EQ(log.finish().find("Resetting track from game state play"), std::string::npos);
    EXPECT_EQ(m_processor.getLastCountdownSecond(), 2) << "the countdown restarts only with the reset";
    EXPECT_EQ(countOf("loadResult ok"), 2);

    // The stream form reads the track from the stream; a player's own track waits for the
    // user-track manager and loads nothing here.
    const std::string bytes = m_folder.read("tracks/track12.trk");
    // The stream reads the bytes of the local string without owning them, so both must live until
    // processAll has run the operation.
    kz::MemoryStream stream(reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.data())),
                            static_cast<int>(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    queue().queueOperation(new DOTrackLoad(&stream), GameStatePlay::kTrackLoadRow, 0);
    queue().queueOperation(new DOTrackLoad(packed(12, true), 0), GameStatePlay::kTrackLoadRow, 0);
    queue().processAll();
    // Two loads by id and one from the stream make 3; the user-track operation reports neither
    // success nor failure.
    EXPECT_EQ(countOf("loadResult ok"), 3);
    EXPECT_EQ(countOf("loadResult failed"), 0);
}

TEST_F(GameStatePlayTest, ReplaySpeedFollowsTheReplayControlsDuringPlayback)
{
    switchTo(makePlay(12, GameStatePlay::kSinglePlayer, 4));
    auto* play = static_cast<GameStatePlay*>(game().m_pGameState);
    ASSERT_TRUE(m_track->isPlaybackActive()) << "the post-load reset with flags 4 starts the playback";
    // Slower gives -1 and faster gives 1; held together they cancel out to 0, the same as no key.
    const struct {
        bool m_slower;
        bool m_faster;
        int32_t m_step;
    } cases[] = {{true, false, -1}, {false, true, 1}, {true, true, 0}, {false, false, 0}};
    for (const auto& c : cases) {
        // Both keys are posted in each case, because a key held in the case before stays down
        // until it is released. Keys 3 and 4 drive replay controls 10 and 11.
        key(3, c.m_slower);
        key(4, c.m_faster);
        // A 9 left over would show that prepareTick did not write the step, which matters most
        // where 0 is expected.
        game().setSpeedRequest(9);
        play->prepareTick(false);
        EXPECT_EQ(game().getSpeedRequest(), c.m_step) << c.m_slower << c.m_faster;
    }

    // Back to riding: the type and the mapped set follow, and outside playback the step is 0.
    play->setReplayMode(false);
    EXPECT_EQ(play->getTypeId(), static_cast<uint32_t>(GameState::TypePlay));
    EXPECT_FALSE(play->isReplay());
    EXPECT_FALSE(keyboardBound(10, 3));
    // Switching back must bind the replay keys again, not merely change the type.
    play->setReplayMode(true);
    EXPECT_EQ(play->getTypeId(), static_cast<uint32_t>(GameState::TypeReplay));
    EXPECT_TRUE(keyboardBound(10, 3));
}

TEST_F(GameStatePlayTest, OutsidePlaybackTheStepIsZeroWhateverIsHeld)
{
    switchTo(makePlay(12, GameStatePlay::kSinglePlayer, 2));
    ASSERT_FALSE(m_track->isPlaybackActive());
    auto* play = static_cast<GameStatePlay*>(game().m_pGameState);
    // Hold every key the keyboard could bind to the two controls.
    for (uint32_t k = 0; k < 8; ++k)
        key(k, true);
    // Not 0 beforehand, so the 0 below must have been written by prepareTick although keys 3 and 4
    // are among those held.
    game().setSpeedRequest(5);
    play->prepareTick(false);
    EXPECT_EQ(game().getSpeedRequest(), 0);
}

TEST_F(GameStatePlayTest, ATrackResetSwitchesThePlayStateBetweenRidingAndReplay)
{
    switchTo(makePlay(12, GameStatePlay::kSinglePlayer, 2));
    auto* play = static_cast<GameStatePlay*>(game().m_pGameState);
    {
        zvtest::LogCapture quiet;
        // The play state is not called here. It learns of the reset from the track, and the flags
        // mean what they mean at creation: 4 for replay, 2 for riding.
        m_track->resetToStart(4);
    }
    EXPECT_EQ(play->getTypeId(), static_cast<uint32_t>(GameState::TypeReplay));
    EXPECT_TRUE(keyboardBound(11, 4));
    {
        zvtest::LogCapture quiet;
        m_track->resetToStart(2);
    }
    EXPECT_EQ(play->getTypeId(), static_cast<uint32_t>(GameState::TypePlay));
}

TEST_F(GameStatePlayTest, MenusPlayMenusLeavesNoListenerBehind)
{
    switchTo(new GameStateMenus());
    // The replay of a run, with the game's own recorder choosing its bike.
    switchTo(new GameStatePlay(packed(12), GameStatePlay::kSinglePlayer, 4));
    ASSERT_EQ(game().m_pGameState->getTypeId(), static_cast<uint32_t>(GameState::TypeReplay));
    const std::string left = switchTo(new GameStateMenus());
    EXPECT_NE(left.find("Uninitializing...\n"), std::string::npos);
    EXPECT_EQ(game().m_pGameState->getTypeId(), static_cast<uint32_t>(GameState::TypeMenus));
    // The play state is gone: a later load must not reach it (the sanitizer would see it).
    const size_t calls = m_calls.size();
    zvtest::LogCapture quiet;
    // One load that succeeds and one that fails, so that a listener left in the track would be
    // called for both outcomes.
    m_track->loadFile(kz::String("tracks/track12.trk"), false);
    m_track->loadFile(kz::String("tracks/track13.trk"), false);
    EXPECT_EQ(m_calls.size(), calls);
}

TEST(DOTrackLoad, BuiltInTrackPaths)
{
    // 65535 is the one id here with a named file; its neighbour 65534 and 0 are ordinary numbers
    // in the path.
    EXPECT_STREQ(DOTrackLoad::builtInTrackPath(65535).getData(), "tracks/track_empty.trk");
    EXPECT_STREQ(DOTrackLoad::builtInTrackPath(12).getData(), "tracks/track12.trk");
    EXPECT_STREQ(DOTrackLoad::builtInTrackPath(0).getData(), "tracks/track0.trk");
    EXPECT_STREQ(DOTrackLoad::builtInTrackPath(65534).getData(), "tracks/track65534.trk");
    // 0x00070001 splits into track 7 from the upper half and the user mark from bit 0.
    const DOTrackLoad user(0x00070001u, 1);
    EXPECT_EQ(user.m_userTrack, 1);
    EXPECT_EQ(user.m_trackId, 7);
    EXPECT_EQ(user.m_loadOption, 1);
    // The stream form carries no id of its own, so it takes the empty track's id and is not a user
    // track.
    const DOTrackLoad fromStream(nullptr);
    EXPECT_EQ(fromStream.m_trackId, DOTrackLoad::kEmptyTrackId);
    EXPECT_EQ(fromStream.m_userTrack, 0);
}

} // namespace game_state_play_test
