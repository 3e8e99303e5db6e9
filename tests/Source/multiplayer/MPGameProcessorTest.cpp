/*
 * Tests the game processor on one machine, against a real session that runs on the game's own
 * state configuration. The fixture owns a hand-moved clock, the timers, the session and the queue
 * of delayed operations, and lends them by pointer to the game object and the processor. A test
 * either walks the session through its states, so that the processor hears real events, or hands
 * it an event built by hand. The outcome is then read from the captured log, the session's
 * settings or the operation queue. Whatever is lent has to be taken back before its owner is
 * destroyed, which sets the order of the teardown code.
 */
#include "Source/multiplayer/tMPGameProcessor.h"

#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/DelayedOperation/tDOTrackReset.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/multiplayer/tMPSessionUtils.h"
#include "Source/stats/tTMSHandler.h"
#include "kz/online/kzQoSClient.h"
#include "kz/online/kzVoiceChat.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/session/kzState.h"
#include "kz/mp/session/kzTransition.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/metagame/ProfileFixture.h"
#include "platform/velby/velbyTestSeam.h"
#include "tests/support/DocumentsOverride.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"
#include "platform/sound/soundOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace mpgameprocessor {
namespace {

using kz::String;
using kz::online::GameSession;
using S = kz::online::GameSessionSettings;
using Member = kz::network::MessagingGroup::Member;

// Test time in milliseconds. It is a global because the timers take their clock as a plain
// function, and the fixture's constructor sets it back to 1000 so that no test starts at the time
// another one reached.
uint32_t g_mpNow = 1000;
uint32_t mpClock() { return g_mpNow; }

// The multiplayer subsystem configured from the game's own engine configuration.
class ShippedStates {
public:
    // Loads the configuration and makes this subsystem the current one. A file manager that
    // already exists is reused and m_files then stays empty; otherwise the new one is owned here.
    // The working directory is set on the shared manager and stays set after this object is gone.
    ShippedStates()
    {
        EXPECT_TRUE(GameSession::registerStateNames());
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data/config"));
        zvtest::LogCapture log;
        EXPECT_TRUE(m_loader.load(String("conf_kz.xml")));
        m_subsystem.configure(String("multiplayer"), m_loader);
        kz::mp::MultiplayerSubSystem::setInstance(&m_subsystem);
    }
    ~ShippedStates() { kz::mp::MultiplayerSubSystem::setInstance(nullptr); }

    // Declared first, so it is destroyed after the loader and the subsystem. It is empty when a
    // file manager existed before this object.
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::XMLConfigLoader m_loader;
    kz::mp::MultiplayerSubSystem m_subsystem;
};

// A processor whose matchmaking state, track information and user tracks the test sets.
class TestProcessor : public MPGameProcessor {
public:
    using MPGameProcessor::MPGameProcessor;
    // The value -1 stands for no matchmaking and is sorted out before the real range check, which
    // accepts 5 to 11. A test therefore picks the answer by setting a state number, for example 5
    // for true and 4 for false.
    bool isMatchmaking() const override { return m_matchmakingState >= 0 && isMatchmakingState(m_matchmakingState); }
    std::vector<MPTrackCandidate> getTrackCandidates() const override { return m_candidates; }
    bool readUserTrack(uint16_t, std::vector<uint8_t>& bytes) override
    {
        // The bytes are handed over even when the read is reported as failed, so a caller that
        // looked at the buffer instead of the return value would be caught by the case of the
        // unreadable track.
        bytes = m_userTrack;
        return m_userTrackReadable;
    }
    // A fixed number in place of a random one, so that a test decides which way a draw goes: with
    // 0.3 the second pick of a mode 2 room is a hard track, with 0.9 a normal one.
    float drawUniform() override { return m_uniform; }
    kz::online::User* getActiveUser() const override { return m_user; }
    // Every status shown, with the test clock's time.
    void onMessage(const kz::MessageQueue::Message& message) override
    {
        // Recorded before the base class handles the message, as text and time in one string such
        // as "MP_CONNECTING@1800". The test of the status bursts splits it again at the time.
        m_shown.push_back(std::string(message.m_text.getData()) + "@" + std::to_string(g_mpNow));
        MPGameProcessor::onMessage(message);
    }
    std::vector<std::string> m_shown;

    int32_t m_matchmakingState = -1;
    std::vector<MPTrackCandidate> m_candidates;
    std::vector<uint8_t> m_userTrack;
    bool m_userTrackReadable = true;
    float m_uniform = 0.9f;
    kz::online::User* m_user = nullptr;
};

// A same-screen session on the shipped states, its host player joined, followed by a processor,
// with the game object's delayed operations.
class MPGameProcessorTest : public testing::Test {
protected:
    // The game object is a singleton made anew for each test. It gets the address of the fixture's
    // own operation queue, so the queue must outlive that pointer; the destructor clears it before
    // the game goes.
    MPGameProcessorTest()
    {
        g_mpNow = 1000;
        m_timers.setClock(&mpClock);
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pDelayedOperationQueue = &m_operations;
        m_processor.m_user = &m_player;
    }
    ~MPGameProcessorTest() override
    {
        // The processor lets go of the session before the session is freed, since it holds only a
        // plain pointer. The game loses its queue pointer next and is destroyed last.
        m_processor.setSession(nullptr);
        m_session.reset();
        m_game->m_pDelayedOperationQueue = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // Builds a session with the fixture's player as its joined host and lets the processor follow
    // it. The new session replaces the old one in m_session, which frees the old one, so a test
    // that calls this more than once first detaches the processor with setSession(nullptr).
    GameSession& make(int type = GameSession::TypeLocal)
    {
        S settings;
        settings.m_type.set(static_cast<uint8_t>(type));
        settings.setFlag(S::FlagIsHost, true);
        settings.setOption(S::OptionMaxNumPlayers, 1);
        // Both limits are 1, which the lone player meets. Tests still add a second member through
        // addMember and get index 1 back, so that call is not held to the maximum.
        settings.setOption(S::OptionMinNumPlayers, 1);
        m_session = std::make_unique<GameSession>(settings, &m_timers);
        EXPECT_TRUE(m_session->init());
        m_session->setHost(true);
        m_session->addLocalUser(&m_player);
        Member record;
        record.m_index = 0;
        record.m_state = GameSession::kMemberJoined;
        record.m_flags = Member::FlagHost;
        record.m_user = &m_player;
        EXPECT_EQ(m_session->addMember(record), 0);
        // The state is written to the slot once more after the add, so the member counts as joined
        // whatever state addMember left there.
        m_session->getSlot(0).m_state = GameSession::kMemberJoined;
        // The processor is attached last, so the set-up above runs before it follows the session
        // and leaves it with a session that is already complete.
        m_processor.setSession(m_session.get());
        return *m_session;
    }
    // Heats of the given game modes; mode 2 races two rounds.
    void addHeats(const std::vector<int>& modes)
    {
        kz::online::GameSettings& game = m_session->getSessionSettings().m_game;
        // Heat i gets the track id 10 + i, so {2, 0} gives track 10 with two rounds and track 11
        // with one. Heats are appended to what is there while the count is set to this call's
        // number, so call it once for each session.
        for (size_t i = 0; i < modes.size(); ++i) {
            kz::online::TrackSettings& t = game.m_tracks.append();
            t.m_id.set(static_cast<int32_t>(10 + i));
            t.m_type.set(static_cast<uint8_t>(modes[i]));
            t.m_numRounds.set(modes[i] == 2 ? 2 : 1);
        }
        game.m_numTracks.set(static_cast<int32_t>(modes.size()));
    }
    void run(uint32_t ms)
    {
        // Time moves in steps of 10 ms, and a length that is no multiple of 10 is rounded up: 15
        // runs for 20 ms. At each step the timers fire before the session is polled. A session
        // must exist, since it is used without a check.
        for (uint32_t t = 0; t < ms; t += 10) {
            g_mpNow += 10;
            m_timers.poll(g_mpNow);
            m_session->poll(g_mpNow);
        }
    }
    int current() const { return m_session->getCurrentState()->getIndex(); }
    // Requests the state, ready at once, and lets the machine get there.
    bool drive(int32_t state)
    {
        // Gets the machine into the state from wherever it stands. Nothing is requested when it is
        // there already. Otherwise the state is asked for, and only when that is refused is a
        // pending request readied; if both fail the answer is false at once.
        kz::StateMachine::Description d;
        d.m_target = state;
        d.m_type = kz::TransitionRequest::TypeRequestReady;
        // A step the session itself asked for only waits for this machine.
        if (current() != state && !m_session->requestTransition(d) && !m_session->readyState(state))
            return false;
        // At most 100 turns of 20 ms, so a state that needs more than 2 s of test time counts as
        // not reached.
        for (int i = 0; i < 100 && current() != state; ++i)
            run(20);
        return current() == state;
    }
    // A step the menus or the track take in a same-screen game (asked for, or readied when the
    // session asked for it itself), then the session's own steps up to where it waits next.
    bool step(int32_t state, int32_t waitsAt)
    {
        // Unlike drive, this readies a request the session has already made before it asks for one
        // of its own, and it does not check that the state itself was entered. Only the place
        // where the session comes to rest counts: a step to StateIntermissionEnded can end in
        // StatePreRound.
        kz::StateMachine::Description d;
        d.m_target = state;
        d.m_type = kz::TransitionRequest::TypeRequestReady;
        if (!m_session->readyState(state) && !m_session->requestTransition(d))
            return false;
        return settle(waitsAt);
    }
    // Lets the session run until it stands in the state.
    bool settle(int32_t state)
    {
        // The first check comes before any time passes, so a session that already stands in the
        // state succeeds without being polled. Otherwise the state is noticed up to 20 ms after it
        // was entered, and the search ends after 2 s.
        for (int i = 0; i < 100 && current() != state; ++i)
            run(20);
        return current() == state;
    }
    uint32_t trackResets(const char* = nullptr) const { return m_operations.getCount(3); }

    // The order of these members matters. The configuration comes first, so it is in place before
    // a session is made and goes after everything else; the processor comes last because it takes
    // the address of the timers.
    ShippedStates m_config;
    kz::system::TimerManager m_timers;
    DelayedOperationQueue m_operations;
    GameBase* m_game = nullptr;
    // The user id 7 and the name are what the ghost name and sign-out tests look for. The last
    // argument, the profile, is null, so this player is a guest who has nothing saved.
    kz::online::User m_player{7, 0, String("rider"), nullptr};
    std::unique_ptr<GameSession> m_session;
    TestProcessor m_processor{&m_timers};
};

size_t mpFind(const std::string& text, const std::string& what, size_t from = 0) { return text.find(what, from); }

// Walks one session through two heats, first by checking the state after each step, then by
// reading the order of the processor's log lines. The log is captured from before the session is
// made, so that its first screen changes are in it too.
TEST_F(MPGameProcessorTest, ALocalSessionRunsFromTheLobbyThroughTwoHeatsToTheResults)
{
    zvtest::LogCapture log;
    GameSession& s = make();
    // A supercross heat of two rounds, then a heat of one round.
    addHeats({2, 0});
    ASSERT_TRUE(drive(GameSession::StateInited));
    ASSERT_TRUE(drive(GameSession::StateJoined));
    // The game room's start begins the game; the bike selection waits for the player.
    ASSERT_TRUE(step(GameSession::StateSettingsConfigured, GameSession::StateGameStarted));
    // The bike: the pre-race screen, which asks for the track's loading at once.
    ASSERT_TRUE(step(GameSession::StateSettingsConfigured2, GameSession::StatePreRound));
    ASSERT_TRUE(step(GameSession::StateGameLoaded, GameSession::StateGameLoaded)) << "the track has loaded";
    // Track resets wait in row 3 of the queue, and nothing in this test works the queue off. The
    // number before the first round is kept so that the later checks count only what was added
    // since.
    const uint32_t resetsBefore = m_operations.getCount(3);
    // Round one of the first heat; its end starts the intermission at once.
    ASSERT_TRUE(s.startRound());
    ASSERT_TRUE(settle(GameSession::StateRoundStarted));
    s.endRound(false, 0);
    ASSERT_TRUE(settle(GameSession::StateIntermissionStarted));
    // The menus go on: the same track again from the start, back through its pre-race screen.
    ASSERT_TRUE(step(GameSession::StateIntermissionEnded, GameSession::StatePreRound));
    EXPECT_EQ(m_operations.getCount(3), resetsBefore + 1) << "the same track again, from the start";
    // Round two of the first heat, then the intermission starts the next heat.
    ASSERT_TRUE(step(GameSession::StateGameLoaded, GameSession::StateGameLoaded));
    ASSERT_TRUE(s.startRound());
    ASSERT_TRUE(settle(GameSession::StateRoundStarted));
    s.endRound(false, 0);
    ASSERT_TRUE(settle(GameSession::StateIntermissionStarted));
    ASSERT_TRUE(step(GameSession::StateIntermissionEnded, GameSession::StateGameStarted));
    EXPECT_EQ(m_operations.getCount(3), resetsBefore + 1) << "a new heat needs no reset of the old track";
    EXPECT_TRUE(s.isStateRequested(GameSession::StateSettingsConfigured2)) << "the next heat's bike selection";
    ASSERT_TRUE(step(GameSession::StateSettingsConfigured2, GameSession::StatePreRound));
    ASSERT_TRUE(step(GameSession::StateGameLoaded, GameSession::StateGameLoaded));
    // The second heat has index 1 and so the id 10 + 1 = 11. The first heat's two rounds must both
    // be over before the session moves on to it.
    ASSERT_NE(s.getCurrentTrack(), nullptr);
    EXPECT_EQ(s.getCurrentTrack()->m_id.value, 11);
    ASSERT_TRUE(s.startRound());
    ASSERT_TRUE(settle(GameSession::StateRoundStarted));
    s.endRound(false, 0);
    // The last round ends the game; its results stay up for their time-out, then a local game
    // goes back to the lobby.
    ASSERT_TRUE(settle(GameSession::StateGameEnded));
    // The results stay for 15000 ms. The state was noticed at most 20 ms after its start, so after
    // 14000 ms it must still stand, and after 1200 ms more, at 15200 ms, it must be gone. The
    // margins leave room for the polling step.
    run(14000);
    EXPECT_EQ(current(), GameSession::StateGameEnded) << "the game's results are up";
    run(1200);
    EXPECT_EQ(current(), GameSession::StateJoined);
    // Back in the lobby the next game's room is open, and the host starts it from there.
    EXPECT_TRUE(s.isStateRequested(GameSession::StateSettingsConfigured)) << "the game room of the next game";
    ASSERT_TRUE(step(GameSession::StateSettingsConfigured, GameSession::StateGameStarted));
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Invalid transition"), 0) << text;
    // The lines must appear in this order, with anything allowed between them. Each search starts
    // one character past the last find, so a line that is listed twice, such as the loading of
    // track 10, needs two separate places in the log.
    size_t at = 0;
    for (const char* line : {
             "Moving to game room (timeout=0msecs, 2 tracks)",
             "Moving to pre-race for track 10 with timeout 30000",
             "Moving to pre-race for track 10 with timeout 60000",
             "Started race loading [track=10;user=0;mode=2]",
             "Setting round-end timeout to 10000ms",
             "Moving to result screen (timeout=0msec, last=0, results=0)",
             "--- Intermission ended -- starting next heat! ---",
             "Queueing track reset 0x2 (intermissionended)",
             "Started race loading [track=10;user=0;mode=2]",
             "Moving to result screen (timeout=0msec, last=0, results=0)",
             "Moving to pre-race for track 11 with timeout 30000",
             "Started race loading [track=11;user=0;mode=0]",
             "Setting round-end timeout to 20000ms",
             "Setting ghost name rider",
             "Game ended for session <rider:TypeLocal:host:0:0x0> -- 1 tracks remaining",
             "Moving to result screen (timeout=15000msec, last=1, results=0)",
             "Moving to game room (timeout=0msecs, 0 tracks)",
         }) {
        const size_t found = mpFind(text, line, at);
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found + 1;
    }
    // The ordered search cannot see surplus lines, so the ones that may appear only once are
    // counted as well.
    EXPECT_EQ(zvtest::countInLog(text, "Queueing track reset"), 1) << "only between the rounds of one heat";
    EXPECT_EQ(zvtest::countInLog(text, "Intermission ended -- starting next heat"), 1);
}

// The sound service over the loopback output with a mix "Race", registered for the game while
// the test runs; the running track is one of the test's own.
class MPGameProcessorSoundTest : public MPGameProcessorTest {
protected:
    // The base constructor has already made the game object, which gets the track and the loading
    // handler here. A service registry is made only when none exists. The loopback output is
    // chosen before the sound system is made, so the test needs no sound device.
    MPGameProcessorSoundTest()
    {
        if (kz::g_serviceRegistry == nullptr)
            m_registry = std::make_unique<kz::ServiceRegistry>();
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback);
        m_sound = std::make_unique<kz::soundsystem::SoundSystemFMOD>();
        EXPECT_TRUE(m_sound->init(""));
        EXPECT_TRUE(m_sound->defineMix("Race", {{"sfx", 0.5f}}));
        kz::registerService(static_cast<kz::soundsystem::SoundSystem*>(m_sound.get()), kz::ServiceSoundSystem);
        m_game->m_pTrack = &m_track;
        m_game->m_pLoadingStateHandler = &m_loading;
    }
    ~MPGameProcessorSoundTest() override
    {
        // The processor is detached while the sound service and the track are still there. The
        // game's two pointers must be cleared here and not in the base class: m_track and
        // m_loading are destroyed before the base destructor runs, and the game lives until then.
        m_processor.setSession(nullptr);
        m_game->m_pTrack = nullptr;
        m_game->m_pLoadingStateHandler = nullptr;
        kz::unregisterService(kz::ServiceSoundSystem);
        // The sound system goes after it has been unregistered, so the registry does not keep a
        // pointer to a dead service, and before the output is switched back to the devices.
        m_sound.reset();
        platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    }
    // Moves the mix away from "Default" during a round, so that finding "Default" later proves a
    // change. A failed assertion here returns only from this helper; the test itself runs on,
    // marked as failed.
    void raceMix() { ASSERT_TRUE(m_sound->setMix("Race")); }

    std::unique_ptr<kz::ServiceRegistry> m_registry;
    std::unique_ptr<kz::soundsystem::SoundSystemFMOD> m_sound;
    Track m_track;
    LoadingStateHandler m_loading;
};

// A heat of two rounds on a same-screen session: the intermission after the first round and the
// game's end after the second put the race's sound mix back to "Default". The loading-state
// handler reports friend-list failures from init to uninit.
TEST_F(MPGameProcessorSoundTest, TheIntermissionAndTheGamesEndPutTheSoundMixBackToDefault)
{
    zvtest::LogCapture log;
    EXPECT_FALSE(m_loading.isReportingFriendListFailure());
    // The processor is set up before a session exists. The reporting flag is checked on both sides
    // of this call and again after uninit, so it is shown to follow these two calls and not the
    // session.
    m_processor.init();
    EXPECT_TRUE(m_loading.isReportingFriendListFailure());
    GameSession& s = make();
    addHeats({2});
    ASSERT_TRUE(drive(GameSession::StateInited));
    ASSERT_TRUE(drive(GameSession::StateJoined));
    ASSERT_TRUE(step(GameSession::StateSettingsConfigured, GameSession::StateGameStarted));
    ASSERT_TRUE(step(GameSession::StateSettingsConfigured2, GameSession::StatePreRound));
    ASSERT_TRUE(step(GameSession::StateGameLoaded, GameSession::StateGameLoaded));
    ASSERT_TRUE(s.startRound());
    ASSERT_TRUE(settle(GameSession::StateRoundStarted));
    raceMix();
    // On one screen the round's end starts the intermission at once.
    s.endRound(false, 0);
    ASSERT_TRUE(settle(GameSession::StateIntermissionStarted));
    EXPECT_STREQ(m_sound->getMix(), "Default");
    ASSERT_TRUE(step(GameSession::StateIntermissionEnded, GameSession::StatePreRound));
    ASSERT_TRUE(step(GameSession::StateGameLoaded, GameSession::StateGameLoaded));
    ASSERT_TRUE(s.startRound());
    ASSERT_TRUE(settle(GameSession::StateRoundStarted));
    raceMix();
    s.endRound(false, 0);
    ASSERT_TRUE(settle(GameSession::StateGameEnded));
    // Past the 15000 ms for which the results are shown, so the session is back in the lobby and
    // the mix is checked after the whole end of the game.
    run(15200);
    EXPECT_EQ(current(), GameSession::StateJoined);
    EXPECT_STREQ(m_sound->getMix(), "Default") << "the game's end";
    m_processor.uninit();
    EXPECT_FALSE(m_loading.isReportingFriendListFailure());
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Game ended for session"), 1) << text;
}

// Each case runs the reset against a saved profile, closes that profile, and opens the same folder
// a second time to see what was really written. Both cases sign in to the profile; they differ
// only in whether the rider is tied to it.
TEST_F(MPGameProcessorTest, TheRaceStateResetLeavesThePreferencesAndTheExperienceInTheProfile)
{
    using MS = kz::online::MatchmakingSettings;
    struct Case {
        const char* name;
        bool signedIn;
    };
    for (const Case& c : {Case{"a signed-in player", true}, Case{"a guest", false}}) {
        SCOPED_TRACE(c.name);
        // A folder of its own for each case. With a shared one the guest case would read what the
        // signed-in player had saved.
        zvtest::ScratchFolder folder("mp-race-reset");
        {
            profiletest::ProfileWorld world(folder);
            world.signIn();
            m_game->m_pProfile = &world.profile;
            kz::online::User rider{7, 0, String("rider"), c.signedIn ? world.current() : nullptr};
            // Loaded as the processor's init loads it, then earned in the race.
            rider.loadMultiplayerXP();
            // The flag is set by hand for the guest too, so the experience counts as loaded in
            // both cases and only the missing profile can keep it from being saved.
            rider.m_statsFlags |= kz::online::User::kFlagTotalXPLoaded;
            rider.m_rating.m_totalXP = kz::online::XPValue(1234.5);
            kz::online::MatchmakingClient matchmaking;
            matchmaking.getMatchmakingSettings().setOption(MS::OptionSociality, 3);
            matchmaking.getMatchmakingSettings().setOption(MS::OptionConnectionQuality, 70);
            // The processor now points to objects of this inner block. All three pointers, the
            // user, the matchmaking client and the game's profile, are put back before the block
            // ends.
            m_processor.m_user = &rider;
            m_processor.setServices(nullptr, &matchmaking);
            {
                zvtest::LogCapture quiet;
                m_processor.resetRaceState();
            }
            EXPECT_EQ(world.profile.m_shown, c.signedIn ? 1 : 0) << "the profile is committed for a player only";
            m_processor.setServices(nullptr, nullptr);
            m_processor.m_user = &m_player;
            m_game->m_pProfile = nullptr;
        }
        // The next start reads the save slot.
        profiletest::ProfileWorld again(folder);
        again.signIn();
        // For the guest these are the values of a profile in which nothing was stored: 0 for the
        // sociality and 50 for the connection quality. The 3 and the 70 set above must not show up
        // there.
        EXPECT_EQ(again.readInt("OptionSociality"), c.signedIn ? 3u : 0u);
        EXPECT_EQ(again.readInt("OptionConnectionQuality"), c.signedIn ? 70u : 50u);
        kz::online::User back{7, 0, String("rider"), again.current()};
        back.loadMultiplayerXP();
        EXPECT_DOUBLE_EQ(back.m_rating.m_totalXP.m_value, c.signedIn ? 1234.5 : 0.0);
    }
}

// Needs no session: the queue of invitations belongs to the processor alone. Sending empties the
// queue even though each send fails here.
TEST_F(MPGameProcessorTest, AFifthQueuedInvitationOverwritesTheOldest)
{
    zvtest::LogCapture log;
    for (uint64_t id = 1; id <= 5; ++id)
        m_processor.queueInvite(id);
    // Five ids went in and 2 to 5 come out below, so the ring holds four. The fifth id takes the
    // place of the first, and the count stays at four instead of growing.
    EXPECT_EQ(m_processor.getQueuedInviteCount(), MPGameProcessor::kInviteRingSize);
    m_processor.sendQueuedInvites();
    const std::string text = log.finish();
    EXPECT_EQ(m_processor.getQueuedInviteCount(), 0);
    // Oldest first, and the first one is gone.
    EXPECT_EQ(mpFind(text, "invite to 1\n"), std::string::npos) << text;
    size_t at = 0;
    // The line break belongs to the text searched for, so that an id matches as a whole: without
    // it "invite to 1" would also be found in "invite to 12".
    for (const char* id : {"invite to 2\n", "invite to 3\n", "invite to 4\n", "invite to 5\n"}) {
        at = mpFind(text, id, at);
        ASSERT_NE(at, std::string::npos) << id << "\n" << text;
    }
    // Without the messaging client every send fails: the menus hear it once.
    EXPECT_EQ(zvtest::countInLog(text, "Invite send failed"), 1);
}

// Hands each error to the processor directly, on one session that is kept for all cases, and tells
// from the log whether the menus heard of it. The line that names the error is written in every
// case, shown or not.
TEST_F(MPGameProcessorTest, SessionErrorsResetAndReachTheMenusOnlyWhileNotMatchmaking)
{
    struct Case {
        int32_t error;
        int32_t matchmakingState;
        bool shown;
    };
    // The state 5 and the state 11 are the ends of the matchmaking range and hide the error; 4 and
    // 12 lie just outside it and show it. The last two errors stay hidden although no matchmaking
    // runs, so for them the kind of error decides.
    const Case cases[] = {
        {GameSession::ErrorCreateFailed, -1, true},     {GameSession::ErrorJoinFailed, -1, true},
        {GameSession::ErrorStartFailed, -1, true},      {GameSession::ErrorEndFailed, -1, true},
        {GameSession::ErrorHostDisconnect, -1, true},   {GameSession::ErrorArbitration, -1, true},
        {GameSession::ErrorHostMigration, -1, true},    {GameSession::ErrorStatisticsWriting, -1, true},
        {GameSession::ErrorInternal, -1, true},         {GameSession::ErrorHostDisconnect, 5, false},
        {GameSession::ErrorHostDisconnect, 11, false},  {GameSession::ErrorHostDisconnect, 4, true},
        {GameSession::ErrorHostDisconnect, 12, true},   {GameSession::ErrorLeaveFailed, -1, false},
        {GameSession::ErrorHostCancelled, -1, false},
    };
    GameSession& s = make();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(GameSession::getErrorName(c.error)) + " mm=" + std::to_string(c.matchmakingState));
        m_processor.m_matchmakingState = c.matchmakingState;
        zvtest::LogCapture log;
        GameSession::Event e;
        e.m_type = GameSession::MessageTypeError;
        e.m_error = c.error;
        e.m_reason = GameSession::ReasonNetwork;
        m_processor.onGameSessionEvent(s, e);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, std::string("Game session error '") + GameSession::getErrorName(c.error) +
                                               "' occured"),
                  1);
        EXPECT_EQ(zvtest::countInLog(text, "--------- Session error "), c.shown ? 1 : 0) << text;
        EXPECT_EQ(zvtest::countInLog(text, "MpGame Reset Service"), 0) << "the race state only, not the services";
        EXPECT_EQ(zvtest::countInLog(text, "Closing live operation message"), c.shown ? 1 : 0);
    }
    // Unresponsive operations wait with a message in the lobby of public and private sessions only.
    m_processor.m_matchmakingState = -1;
    // Both events fall into one capture. Together they close the live message once, and no waiting
    // text appears, because the session made above is of the local type.
    zvtest::LogCapture log;
    GameSession::Event e;
    e.m_type = GameSession::MessageTypeError;
    e.m_error = GameSession::ErrorOperationUnresponsive;
    m_processor.onGameSessionEvent(s, e);
    e.m_error = GameSession::ErrorOperationRecovered;
    m_processor.onGameSessionEvent(s, e);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "MP_WAITING_LIVE"), 0) << "a local session shows no live message";
    EXPECT_EQ(zvtest::countInLog(text, "Closing live operation message"), 1);
}

// Queues four texts at the same moment and records when each one is shown. The wait is decided by
// the text before, so the times have to be compared pair by pair.
TEST_F(MPGameProcessorTest, StatusBurstsAreShownOneAfterAnotherForTheirDurations)
{
    m_processor.init();
    zvtest::LogCapture log;
    // The first text of an idle queue shows at once; each later one waits for the display time
    // the queue gives the one before it (its own delay, at least the minimum of 500 ms).
    m_processor.showStatus("MP_FOUND_MATCHING", MPGameProcessor::StatusMatchmaking);
    m_processor.showStatus("MP_CONNECTING", MPGameProcessor::StatusMatchmaking, 400, 0);
    m_processor.queueStatus("MP_QUERYING_STATS", MPGameProcessor::StatusMatchmaking);
    m_processor.showStatus("INGAME_PLAYER_LEFT_THE_GAME", MPGameProcessor::StatusInfoBar, 0, 2);
    // The clock is moved here by hand, as there is no session in this test and run would poll one.
    // The 3000 ms are more than the 800 + 400 + 500 = 1700 ms that the four texts need.
    for (int i = 0; i < 300; ++i) {
        g_mpNow += 10;
        m_timers.poll(g_mpNow);
    }
    const std::string text = log.finish();
    ASSERT_EQ(m_processor.m_shown.size(), 4u) << text;
    // Each text stays for its duration before the next one: 800 ms, 400 ms, then the minimum.
    const char* order[] = {"MP_FOUND_MATCHING@", "MP_CONNECTING@", "MP_QUERYING_STATS@", "INGAME_PLAYER_LEFT_THE_GAME@"};
    const int shownFor[] = {800, 400, 500};
    std::vector<int> at;
    for (size_t i = 0; i < 4; ++i) {
        const std::string& shown = m_processor.m_shown[i];
        // Searching backwards from position 0 can match only at the start, so this is a test for a
        // prefix. The prefix ends with the "@", and what follows it is the time alone.
        ASSERT_EQ(shown.rfind(order[i], 0), 0u) << shown;
        at.push_back(std::stoi(shown.substr(std::string(order[i]).size())));
    }
    EXPECT_EQ(at[0], 1000) << "the first text of an idle queue shows at once";
    // With the first text at 1000, the others are due at about 1800, 2200 and 2700. Each gap may
    // be up to 20 ms longer, which is two steps of the loop above.
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_GE(at[i] - at[i - 1], shownFor[i - 1]) << m_processor.m_shown[i];
        EXPECT_LE(at[i] - at[i - 1], shownFor[i - 1] + 20) << m_processor.m_shown[i];
    }
    EXPECT_EQ(zvtest::countInLog(text, "Matchmaking status 'MP_CONNECTING'"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Info bar 'INGAME_PLAYER_LEFT_THE_GAME' (1500 ms)"), 1);
    m_processor.uninit();
}

// Runs the draw with three random seeds for each case and checks each pick against the ids it may
// be. The session is the same throughout, so the exact number of picks also shows that a new draw
// does not add to the list of the last one.
TEST_F(MPGameProcessorTest, APublicRoomDrawsItsHeatsWithoutRepeatsAndSkipsAnEmptyList)
{
    // The track table: ids, exclusion, game mode, difficulty.
    const std::vector<MPTrackCandidate> table = {
        {1, false, 0, 1}, {2, false, 1, 2}, {3, false, 0, 3},  {4, false, 1, 4}, {5, true, 0, 4},
        {6, false, 2, 1}, {7, false, 2, 4}, {8, false, 2, 0},  {1001, false, 0, 4}, {9, false, 1, 0},
    };
    struct Case {
        const char* name;
        int32_t mode;
        std::vector<MPTrackCandidate> tracks;
        float uniform;
        int32_t numTracks;
        // Its length is also the number of picks that must come out: one entry for the case with a
        // single hard track, none when there is nothing to draw.
        std::vector<std::vector<int>> allowed; // per pick, the ids it may draw
    };
    // In the table, difficulties 3 and 4 count as hard and 0 to 2 as normal. Mode 0 can draw 3 or
    // 4: track 5 is hard too but excluded, and 1001 must not come up either. The number of tracks
    // is a value of its own and not the count of picks: it is 3 in mode 1, where two are picked,
    // and 2 with an empty table.
    const std::vector<Case> cases = {
        {"mode 0 draws two hard racing tracks", 0, table, 0.9f, 2, {{3, 4}, {3, 4}}},
        {"mode 1 draws two normal racing tracks", 1, table, 0.9f, 3, {{1, 2, 9}, {1, 2, 9}}},
        {"mode 2: a normal, then a hard track", 2, table, 0.3f, 2, {{6, 8}, {7}}},
        {"mode 2: two normal tracks", 2, table, 0.9f, 2, {{6, 8}, {6, 8}}},
        {"one hard track: the second pick is skipped", 0, {{3, false, 0, 3}, {1, false, 0, 1}}, 0.9f, 2, {{3}}},
        {"nothing to draw", 2, {}, 0.3f, 2, {}},
    };
    GameSession& s = make(GameSession::TypeGlobal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (unsigned seed : {1u, 2u, 3u}) {
            // The generator of the C library is shared by the whole process, so it is seeded
            // before each draw; otherwise the result would depend on what ran before.
            std::srand(seed);
            m_processor.m_candidates = c.tracks;
            m_processor.m_uniform = c.uniform;
            s.getSessionSettings().setOption(S::OptionMode, c.mode);
            zvtest::LogCapture log;
            m_processor.assignTracks();
            log.finish();
            const kz::online::GameSettings& game = s.getSessionSettings().m_game;
            EXPECT_EQ(game.m_numTracks.value, c.numTracks);
            ASSERT_EQ(game.m_tracks.getCount(), static_cast<int>(c.allowed.size()));
            for (int i = 0; i < game.m_tracks.getCount(); ++i) {
                const int id = game.m_tracks[i].m_id.value;
                const std::vector<int>& ok = c.allowed[static_cast<size_t>(i)];
                EXPECT_NE(std::find(ok.begin(), ok.end(), id), ok.end()) << "pick " << i << " drew " << id;
                EXPECT_EQ(game.m_tracks[i].m_numRounds.value, game.m_tracks[i].m_type.value == 2 ? 2 : 1);
            }
            if (game.m_tracks.getCount() == 2) {
                EXPECT_NE(game.m_tracks[0].m_id.value, game.m_tracks[1].m_id.value) << "no repeat";
            }
        }
    }
    // The name key of a track carries its id in two digits.
    std::vector<MPTrackCandidate> one = {{7, false, 2, 4}};
    kz::online::GameSettings game;
    zvtest::LogCapture log;
    // Called directly, with one candidate and index 0, so that chance plays no part. The list is
    // passed by reference and loses its chosen entry, so a pick made from the same list afterwards
    // cannot repeat it.
    MPGameProcessor::chooseTrack(0, one, game);
    const std::string text = log.finish();
    ASSERT_EQ(game.m_tracks.getCount(), 1);
    EXPECT_STREQ(game.m_tracks[0].m_name.text.getData(), "TRACK_NAME_XLAST_07");
    EXPECT_TRUE(one.empty()) << "the chosen candidate leaves its list";
    EXPECT_EQ(zvtest::countInLog(text, "\tchose 0 (id=7)"), 1) << text;
}

// Checks the drawn lines by repeating the draw: with the random state set to the same number, the
// track must give the same lane as the one found in the session's settings. This holds only while
// assignDrivingLines takes no random number of its own before the track does.
TEST_F(MPGameProcessorTest, TheHostSharesTheDrivingLinesItDrewAndNamesTheGhosts)
{
    auto track = std::make_unique<Track>();
    m_game->m_pTrack = track.get();
    GameSession& s = make(GameSession::TypeLocal);
    addHeats({0, 2});
    kz::g_randomState = 1234;
    zvtest::LogCapture log;
    m_processor.assignDrivingLines();
    // The same draw again, straight from the track.
    kz::g_randomState = 1234;
    // The only member has the id 0, so this one entry has to match what the processor passes for
    // the session's members.
    const uint32_t ids[1] = {0};
    Track::LaneAssignment lanes[1];
    ASSERT_EQ(track->randomizeDrivingLines(s.getMemberCount(), ids, 1, lanes), 1);
    const kz::online::GameSettings& game = s.getSessionSettings().m_game;
    ASSERT_EQ(game.m_data.getUnreadCount(), MPGameProcessor::kDrivingLineBlockBytes);
    uint8_t block[kMPPairBlockBytes];
    std::copy(game.m_data.getUnread(), game.m_data.getUnread() + kMPPairBlockBytes, block);
    EXPECT_EQ(lookupPairValue(block, lanes[0].playerId), lanes[0].lane);
    // A pair takes 8 bytes, a key and a value of 4 each. With one player, bytes 0 to 7 are used
    // and the rest of the block must be zero.
    for (int i = 8; i < kMPPairBlockBytes; ++i)
        EXPECT_EQ(block[i], 0) << "unused pairs stay zero, byte " << i;
    EXPECT_NE(game.m_dataFlags & kz::kSettingModified, 0u) << "the settings go out with the next sync";
    // The track belongs to this test and is freed when it returns, before the fixture destroys the
    // game, so the game must not keep the pointer.
    m_game->m_pTrack = nullptr;
    // Ghost names: every joined member in a heat of game mode 0 or 1, nobody in other heats.
    s.buildTrackList();
    m_processor.setupGhostNames();
    // The same heat becomes a mode 2 heat for the second call. Both calls are in one capture, so a
    // count of one in the checks below means that the second call named nobody.
    s.getSessionSettings().m_game.m_tracks[0].m_type.set(2);
    m_processor.setupGhostNames();
    const std::string text = log.finish();
    // Two draws were made, the processor's and the test's own. Two heats were set up, so the lines
    // are drawn once for the session and not once for each heat.
    EXPECT_EQ(zvtest::countInLog(text, "Randomizing for 1 players"), 2) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Setting ghost name rider"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Setting 1 ghost names"), 1) << text;
}

TEST_F(MPGameProcessorTest, EachGhostNameCarriesTheTitleStoragesDeveloperValue)
{
    // The title storage's developer list names the local rider (user 7) with type 3.
    std::string devs = "<devs><dev uid=\"7\" type=\"3\"/><dev uid=\"99\" type=\"1\"/></devs>";
    // The list is offered to the loader as a file in memory. Only the address of the text is
    // handed over with its length, so the text and the registration are both kept until
    // loadDevelopers has returned.
    const kz::String devsPath = kz::file::registerMemoryBlock(devs.data(), static_cast<int>(devs.size()));
    auto titleStorage = std::make_unique<TMSHandler>();
    titleStorage->loadDevelopers(devsPath.getData());
    kz::file::unregisterMemoryBlock(devsPath);
    GameSession& s = make(GameSession::TypeLocal);
    // A second joined member the list does not name, with a name longer than a record holds.
    kz::online::User guest{42, 1, String("a-guest-whose-name-runs-past-thirty-two-characters"), nullptr};
    Member record;
    record.m_index = 1;
    record.m_state = GameSession::kMemberJoined;
    record.m_user = &guest;
    ASSERT_EQ(s.addMember(record), 1);
    s.getSlot(1).m_state = GameSession::kMemberJoined;
    addHeats({0});
    s.buildTrackList();

    struct Case {
        const char* what;
        TMSHandler* storage;
        int32_t riderValue;
    };
    for (const Case& c :
         {Case{"without title storage", nullptr, 0}, Case{"with title storage", titleStorage.get(), 3}}) {
        m_game->m_pTMSHandler = c.storage;
        m_processor.setupGhostNames();
        const std::vector<MPGameProcessor::GhostName>& ghosts = m_processor.getGhostNames();
        ASSERT_EQ(ghosts.size(), 2u) << c.what;
        EXPECT_STREQ(ghosts[0].m_name, "rider") << c.what;
        EXPECT_EQ(ghosts[0].m_userId, 7u) << c.what;
        EXPECT_EQ(ghosts[0].m_kind, 2) << c.what;
        EXPECT_EQ(ghosts[0].m_developer, c.riderValue) << c.what;
        EXPECT_EQ(std::string(ghosts[1].m_name), std::string(guest.m_name.getData()).substr(0, 32)) << c.what;
        EXPECT_EQ(ghosts[1].m_userId, 42u) << c.what;
        EXPECT_EQ(ghosts[1].m_developer, 0) << c.what;
    }
    // The handler is owned by this test and freed at its end, while the game object lives on until
    // the fixture's destructor.
    m_game->m_pTMSHandler = nullptr;
}

TEST_F(MPGameProcessorTest, TheConnectivityShownIsTheGradeOfTheMeasuredConnection)
{
    make(GameSession::TypeGlobal);
    // The event goes in through the interface by which a matchmaking client reports its states, so
    // no client has to run.
    kz::online::MatchmakingClient::EventListener& listener = m_processor;
    kz::online::QoSClient qos;
    // Measured: 20 ms, no loss, plenty of bandwidth; without a back-end log-in the NAT kind is
    // unknown, which caps the grade at ok (3).
    qos.getServerRecord().m_packetLoss = 0.0f;
    qos.getServerRecord().m_bandwidth = 100000;
    qos.getServerRecord().m_medianRoundTrip = 20;
    qos.getServerRecord().m_flags = kz::network::QoSInfo::kFlagProbed | kz::network::QoSInfo::kFlagComplete;
    struct Case {
        const char* what;
        kz::online::QoSClient* client;
        const char* line;
    };
    for (const Case& c :
         {Case{"no QoS client", nullptr, "(quality=0, nat=0)"}, Case{"measured", &qos, "(quality=3, nat=0)"}}) {
        // The processor looks up the current client when the event comes, so exchanging it between
        // two events is enough. Without a client the quality shown is 0.
        kz::online::QoSClient::setInstance(c.client);
        zvtest::LogCapture log;
        listener.onMatchmakingStateChanged(kz::online::MatchmakingClient::StateMeasuringQoS,
                                           kz::online::MatchmakingClient::StateQoSAvailable);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, c.line), 1) << c.what << "\n" << text;
    }
    kz::online::QoSClient::setInstance(nullptr);
}

// The two talkers are added before init and must still be there after it, so the empty list at the
// end is the work of uninit. The users are local objects, and the voice chat has let go of them
// before they are destroyed.
TEST_F(MPGameProcessorTest, UninitRemovesEveryTalkerFromTheVoiceChat)
{
    kz::online::VoiceChat voice;
    kz::online::VoiceChat::setInstance(&voice);
    kz::online::User first{21, 0, String("first"), nullptr};
    kz::online::User second{22, 1, String("second"), nullptr};
    ASSERT_TRUE(voice.addUser(&first));
    ASSERT_TRUE(voice.addUser(&second));
    make(GameSession::TypePrivate);
    m_processor.init();
    EXPECT_EQ(voice.getUserCount(), 2u);
    zvtest::LogCapture quiet;
    m_processor.uninit();
    EXPECT_EQ(voice.getUserCount(), 0u);
    kz::online::VoiceChat::setInstance(nullptr);
}

TEST_F(MPGameProcessorTest, AHeatsUserTrackTravelsWithTheSettingsWithinItsLimit)
{
    GameSession& s = make(GameSession::TypeLocal);
    addHeats({0, 1});
    kz::online::GameSettings& game = s.getSessionSettings().m_game;
    // The constant is the number of a bit, not a mask, so it has to be shifted before it is set.
    game.m_tracks[0].m_flags |= 1u << kz::online::TrackSettings::FlagIsUserCreated;
    s.buildTrackList();
    struct Case {
        const char* name;
        size_t bytes;
        bool readable;
        bool loaded;
    };
    // The limit itself is accepted and one byte more is refused. An empty track counts as a
    // failure even though the read succeeds.
    const Case cases[] = {
        {"a track of a few bytes", 100, true, true},
        {"a track at the limit", MPGameProcessor::kMaxUserTrackBytes, true, true},
        {"a track over the limit", MPGameProcessor::kMaxUserTrackBytes + 1, true, false},
        {"a track that cannot be read", 100, false, false},
        {"an empty track", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases load into the same heat. Without this reset, the data and the modified flag of
        // a case that succeeded would still be there when a failing case is checked.
        game.m_tracks[0].m_data.clear();
        game.m_tracks[0].m_dataFlags = 0;
        m_processor.m_userTrack.assign(c.bytes, 0x5A);
        m_processor.m_userTrackReadable = c.readable;
        zvtest::LogCapture log;
        EXPECT_EQ(m_processor.loadUserTrack(), c.loaded);
        const std::string text = log.finish();
        EXPECT_EQ(game.m_tracks[0].m_data.getUnreadCount(), c.loaded ? static_cast<int>(c.bytes) : 0);
        EXPECT_EQ((game.m_tracks[0].m_dataFlags & kz::kSettingModified) != 0, c.loaded);
        EXPECT_EQ(zvtest::countInLog(text, "Failed to load user track 10"), c.loaded ? 0 : 1) << text;
    }
    // A built-in heat loads nothing and succeeds.
    game.m_tracks[0].m_flags = 0;
    // The reader is made to fail, so the success below can come only from the heat's cleared flags
    // and not from a read that happened to work.
    m_processor.m_userTrackReadable = false;
    EXPECT_TRUE(m_processor.loadUserTrack());
}

TEST_F(MPGameProcessorTest, TheRoundEndTimeOutFollowsTheHeatsGameMode)
{
    GameSession& s = make();
    const struct {
        int mode;
        uint32_t timeout;
    } cases[] = {{0, 20000}, {1, 15000}, {2, 10000}, {3, 0}, {7, 0}};
    addHeats({0});
    s.buildTrackList();
    // The event is raised on one transition and its effect is read on another: when the step from
    // the loaded game to the round is requested, the processor sets the time-out of the step that
    // will later end this round.
    kz::Transition* toRound = s.getState(GameSession::StateGameLoaded)->findTransitionTo(GameSession::StateRoundStarted);
    kz::Transition* roundEnd = s.getState(GameSession::StateRoundStarted)->findTransitionTo(GameSession::StateRoundEnded);
    ASSERT_NE(toRound, nullptr);
    ASSERT_NE(roundEnd, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        s.getSessionSettings().m_game.m_tracks[0].m_type.set(static_cast<uint8_t>(c.mode));
        // A value that no mode produces. Modes 3 and 7 must give 0, and this shows that the 0 was
        // written for them and is not left from an earlier case.
        roundEnd->setTimeout(12345);
        zvtest::LogCapture log;
        kz::EventTransitionRequested requested(toRound);
        EXPECT_TRUE(m_processor.onStateMachineEvent(s, requested));
        const std::string text = log.finish();
        EXPECT_EQ(roundEnd->getTimeout(), c.timeout);
        EXPECT_EQ(zvtest::countInLog(text, "Setting round-end timeout to " + std::to_string(c.timeout) + "ms"), 1);
    }
    // An event type the processor does not know is logged and still handled.
    zvtest::LogCapture log;
    kz::TransitionEvent odd(42, toRound);
    EXPECT_TRUE(m_processor.onStateMachineEvent(s, odd));
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Could not identify state machine event"), 1);
}

// The last round's end of a user track earns the host the platform achievement 17, when others
// raced it too; a guest, a built-in track, a lone host or a round still to come earn nothing.
TEST_F(MPGameProcessorTest, TheHostOfAUserTrackRacedWithOthersEarnsItsAchievement)
{
    zvtest::DocumentsOverride documents("mphostachievement");
    documents.write("Halvorn/Zorvan Quellion Brimmel Edition/Platform/account.json",
                    R"({"userName": "rider7", "accountId": "acc-7"})");
    const struct {
        const char* name;
        bool host;
        bool userTrack;
        int members;
        int rounds;
        bool earned;
    } cases[] = {
        {"the host of a user track with a guest", true, true, 2, 1, true},
        {"a guest", false, true, 2, 1, false},
        {"a built-in track", true, false, 2, 1, false},
        {"the host alone", true, true, 1, 1, false},
        {"a round still to come", true, true, 2, 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recording starts before the platform wrapper does, and it is reset after each case, so
        // an achievement queued in one case cannot be taken for one of the next.
        platform::velby::TestSeam::startRecording();
        VelbyWrapper platform;
        platform.start(false);
        VelbyWrapper::setInstance(&platform);
        GameSession& s = make();
        addHeats({0});
        kz::online::TrackSettings& heat = s.getSessionSettings().m_game.m_tracks[0];
        // With two rounds in the heat, the round started below is not the last one, so its end
        // must earn nothing.
        heat.m_numRounds.set(c.rounds);
        if (c.userTrack)
            heat.m_flags |= 1u << kz::online::TrackSettings::FlagIsUserCreated;
        s.buildTrackList();
        s.startRound();
        if (c.members > 1) {
            Member guest;
            guest.m_index = 1;
            guest.m_state = GameSession::kMemberJoined;
            EXPECT_EQ(s.addMember(guest), 1);
        }
        // The fixture makes each session as a host, so the guest's case takes that role away again
        // just before the event.
        s.setHost(c.host);
        // The event is filled in by hand and passed straight to the processor. The session itself
        // does not go through its states here; startRound above was called outside them.
        kz::EventTransition roundEnded;
        roundEnded.m_transition =
            s.getState(GameSession::StateRoundStarted)->findTransitionTo(GameSession::StateRoundEnded);
        ASSERT_NE(roundEnded.m_transition, nullptr);
        EXPECT_TRUE(m_processor.onStateMachineEvent(s, roundEnded));
        // Queued already, an unlock is refused.
        EXPECT_EQ(platform.unlockAchievement(17), !c.earned);
        // The wrapper is a local of the loop body, so it stops being the current one before it
        // goes. The processor is then detached before its session is freed, which also prepares
        // the next call of make.
        VelbyWrapper::setInstance(nullptr);
        m_processor.setSession(nullptr);
        m_session.reset();
        // The local variable called platform does not get in the way, because a name in front of
        // "::" is looked up among namespaces and types only.
        platform::velby::TestSeam::reset();
    }
}

TEST_F(MPGameProcessorTest, AHostCancellingTheRaceReturnsToTheLobbyAndKeepsTheSession)
{
    GameSession& s = make(GameSession::TypePrivate);
    // The queued invitation is there to make the reset of the services visible: the queue must be
    // empty once the host has cancelled.
    m_processor.queueInvite(5);
    zvtest::LogCapture log;
    GameSession::Event e;
    e.m_type = GameSession::MessageTypeLeaveMatchmaking;
    m_processor.onGameSessionEvent(s, e);
    e.m_type = GameSession::MessageTypeEnterMatchmaking;
    m_processor.onGameSessionEvent(s, e);
    const std::string text = log.finish();
    EXPECT_TRUE(m_processor.isReturnToLobbyPending());
    EXPECT_EQ(m_processor.getSession(), &s);
    EXPECT_EQ(m_processor.getQueuedInviteCount(), 0) << "the services were reset";
    // Both events are in one capture, so the order is checked across them: the lobby and the reset
    // belong to the leaving, and the waiting screen comes only after the second event.
    size_t at = 0;
    for (const char* line : {"Game session event 'MessageTypeLeaveMatchmaking' occured", "Moving to Live Lobby",
                             "MpGame Reset Service", "Game session event 'MessageTypeEnterMatchmaking' occured",
                             "Moving to waiting for players screen"}) {
        at = mpFind(text, line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
}

// The host that cancelled hears its own LeaveMatchmaking and is told nothing; a member the host
// left gets one notice, however often the message comes before the lobby is reached.
TEST_F(MPGameProcessorTest, AHostsCancelIsNoticedOnceByEachMemberAndNotByTheHost)
{
    struct Case {
        bool host;
        int messages;
        size_t notices;
    } cases[] = {{true, 1, 0}, {true, 2, 0}, {false, 1, 1}, {false, 2, 1}};
    for (const Case& c : cases) {
        GameSession& s = make(GameSession::TypePrivate);
        s.setHost(c.host);
        // The processor and the queue are shared by the four cases. The pending mark is taken back
        // and the row is worked off first, so that neither a mark nor a notice from the case
        // before changes the count.
        m_processor.clearReturnToLobbyPending();
        m_operations.processRow(FlashCallBacks::kMainRow);
        zvtest::LogCapture quiet;
        GameSession::Event e;
        e.m_type = GameSession::MessageTypeLeaveMatchmaking;
        for (int i = 0; i < c.messages; ++i)
            m_processor.onGameSessionEvent(s, e);
        std::vector<std::string> notices;
        // Looks at the waiting menu calls without running them. A notice is a call with this path,
        // and its text is the second argument; other operations in the same row are passed over.
        m_operations.forEachOperation(FlashCallBacks::kMainRow, [&notices](const DelayedOperation* operation) {
            const auto* call = dynamic_cast<const DOFlashCallBack*>(operation);
            if (call != nullptr && std::string(call->m_path.getData()) == "MenuManager.AddMessageA")
                notices.push_back(call->m_arguments.at(1).to_string().c_str());
        });
        m_operations.processRow(FlashCallBacks::kMainRow);
        EXPECT_EQ(notices.size(), c.notices) << "host " << c.host << ", messages " << c.messages;
        for (const std::string& notice : notices)
            EXPECT_EQ(notice, "MP_MATCHMAKING_PARTY_HOST_CANCELLED_RACE");
        EXPECT_TRUE(m_processor.isReturnToLobbyPending());
        // The next turn frees this session by making a new one, so the processor has to let go of
        // it now.
        m_processor.setSession(nullptr);
    }
}

TEST_F(MPGameProcessorTest, ThePartyHostsTrackListAndALoggedOutPlayerReachTheSession)
{
    // A sign-out without a followed session makes no menu call.
    kz::online::User stranger{99, 1, String("gone"), nullptr};
    {
        zvtest::LogCapture log;
        m_processor.onUserLoggedOut(m_player);
        EXPECT_EQ(zvtest::countInLog(log.finish(), "logged out"), 0);
    }
    GameSession& s = make(GameSession::TypePrivate);
    kz::SettingArray<kz::online::TrackSettings> list;
    for (int id : {21, 22, 23}) {
        kz::online::TrackSettings& t = list.append();
        t.m_id.set(id);
        t.m_numRounds.set(1);
    }
    // The list replaces the session's tracks because the session is still the host's. The second
    // call, made after the host role is gone and with a fourth track in the list, must leave the
    // three in place.
    m_processor.setPrivateRaceTracks(list);
    const kz::online::GameSettings& game = s.getSessionSettings().m_game;
    EXPECT_EQ(game.m_numTracks.value, 3);
    ASSERT_EQ(game.m_tracks.getCount(), 3);
    EXPECT_EQ(game.m_tracks[2].m_id.value, 23);
    // A party client's list stays the host's.
    s.setHost(false);
    list.append().m_id.set(24);
    m_processor.setPrivateRaceTracks(list);
    EXPECT_EQ(game.m_tracks.getCount(), 3);

    zvtest::LogCapture log;
    // The same call that did nothing without a session is now passed on with the member's index,
    // 0. The stranger is known to no slot, so both calls together leave a single line.
    m_processor.onUserLoggedOut(m_player);
    m_processor.onUserLoggedOut(stranger);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Player 0 logged out"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "logged out"), 1) << "a user who is no member is not passed on";
}

// Two sign-outs are made and only one may be passed on. At the first, the processor that had been
// set up is already destroyed, and the fixture's own follows the session but has not been set up,
// so nobody hears it.
TEST_F(MPGameProcessorTest, TheOnlineSubsystemsSignOutsReachTheCurrentProcessorOnly)
{
    kz::online::ClientOnlineSubSystem online;
    kz::online::OnlineSubSystem::setInstance(&online);
    GameSession& s = make(GameSession::TypePrivate);
    zvtest::LogCapture log;
    kz::online::User* guest = online.guestLogin(1);
    ASSERT_NE(guest, nullptr);
    Member record;
    record.m_index = 1;
    record.m_state = GameSession::kMemberJoined;
    record.m_user = guest;
    ASSERT_EQ(s.addMember(record), 1);
    {
        // A processor that goes while it is current stops listening with it.
        TestProcessor gone{&m_timers};
        gone.init();
    }
    online.guestLogout(1);
    guest = online.guestLogin(1);
    // The second log-in returns a user again, so the slot is pointed at that one; the processor
    // finds a member through its user.
    s.getSlot(1).m_user = guest;
    m_processor.init();
    online.guestLogout(1);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "logged out"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Player 1 logged out"), 1) << text;
    // The subsystem is a local of this test, so it must not stay the current one after the test
    // has returned.
    kz::online::OnlineSubSystem::setInstance(nullptr);
}

TEST_F(MPGameProcessorTest, AHostWhoseHeatTrackCannotBeReadFailsTheGameStart)
{
    GameSession& s = make(GameSession::TypeLocal);
    addHeats({0});
    kz::online::GameSettings& game = s.getSessionSettings().m_game;
    game.m_tracks[0].m_flags |= 1u << kz::online::TrackSettings::FlagIsUserCreated;
    for (int32_t state : {GameSession::StateInited, GameSession::StateJoined, GameSession::StateClosingJoinWindow,
                          GameSession::StateSessionClosed})
        ASSERT_TRUE(drive(state)) << GameSession::getStateName(state);
    s.buildTrackList();
    kz::StateMachine::Description d;
    d.m_target = GameSession::StateGameStarted;
    // A plain request, not one that is ready at once as in drive. It stays pending, which keeps
    // the session short of StateGameStarted until the processor has answered the event below.
    d.m_type = kz::TransitionRequest::TypeRequest;
    ASSERT_TRUE(s.requestTransition(d));
    run(40);
    ASSERT_NE(s.findRequest(GameSession::StateGameStarted), nullptr);
    kz::Transition* start = s.getState(GameSession::StateSessionClosed)->findTransitionTo(GameSession::StateGameStarted);
    ASSERT_NE(start, nullptr);
    // One byte over the limit, so the load fails on the size although the read itself works. The
    // processor must then withdraw the pending request, and the session stays out of the started
    // game.
    m_processor.m_userTrack.assign(MPGameProcessor::kMaxUserTrackBytes + 1, 1);
    zvtest::LogCapture log;
    // The event is handed over directly. The 100 ms that follow give the session ten polls in
    // which to drop the request or, wrongly, to go on to the start.
    kz::EventTransitionReady ready(start, 1);
    m_processor.onStateMachineEvent(s, ready);
    run(100);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Failed to load user track 10"), 1) << text;
    EXPECT_EQ(s.findRequest(GameSession::StateGameStarted), nullptr) << text;
    EXPECT_NE(current(), GameSession::StateGameStarted);
}

TEST(MPSessionUtilities, MembersMatchmakingStatesAndDrivingLinePairs)
{
    // isMatchmaking: the states from searching to waiting for players.
    const struct {
        int32_t state;
        bool matchmaking;
    } states[] = {{0, false}, {3, false}, {4, false}, {5, true}, {7, true}, {11, true}, {12, false}, {1, false}};
    for (const auto& c : states)
        EXPECT_EQ(isMatchmakingState(c.state), c.matchmaking) << c.state;

    // The driving-line block: the first pair of a key wins; a missing key reads 0.
    uint8_t block[kMPPairBlockBytes] = {};
    kz::ByteWriter writer(block, kMPPairBlockBytes);
    // Eight words make the four pairs 3=1, 5=2, 3=9 and 0=0. Key 3 gives 1 because the search
    // stops at its first pair. Key 0 finds a stored zero and key 8 finds nothing, and both read 0,
    // so a caller cannot tell these two apart.
    for (uint32_t word : {3u, 1u, 5u, 2u, 3u, 9u, 0u, 0u})
        writer.u32(word);
    const struct {
        uint32_t key;
        uint32_t value;
    } pairs[] = {{3, 1}, {5, 2}, {0, 0}, {8, 0}};
    for (const auto& c : pairs)
        EXPECT_EQ(lookupPairValue(block, c.key), c.value) << c.key;

    // Members: the text of a member without a connection, the table by member id, and the global id
    // look-up with its fall-back to the head of the remote members.
    kz::network::MessagingGroup group;
    group.setHost(true);
    kz::online::User local{42, 0, String("near"), nullptr};
    kz::online::User remote{77, 1, String("far"), nullptr};
    Member a;
    a.m_index = 0;
    a.m_state = GameSession::kMemberJoined;
    a.m_flags = Member::FlagHost;
    a.m_user = &local;
    Member b;
    b.m_index = 1;
    b.m_state = GameSession::kMemberJoined;
    b.m_flags = Member::FlagRemote;
    b.m_user = &remote;
    ASSERT_EQ(group.addMember(a), 0);
    ASSERT_EQ(group.addMember(b), 1);
    EXPECT_STREQ(group.getSlot(0).toString(), "near:0:local:host:disc") << "no connection: disc whatever the state";
    EXPECT_STREQ(group.getSlot(1).toString(), "far:1:remote:client:disc");
    MPMemberTable table;
    getMemberTable(group, table);
    EXPECT_EQ(table.m_count, 2u);
    // The table is filled by the order number each slot was given, not by its index, so the place
    // to look is read from the slot itself.
    EXPECT_EQ(table.m_members[group.getSlot(0).m_order], &group.getSlot(0));
    EXPECT_EQ(table.m_members[group.getSlot(1).m_order], &group.getSlot(1));
    zvtest::LogCapture log;
    EXPECT_EQ(getMemberByGlobalId(group, 77), &group.getSlot(1));
    EXPECT_EQ(getMemberByGlobalId(group, 42), &group.getSlot(0));
    // No member has this id, so the answer comes from the fall-back and must not be null. The id
    // is 2 to the power of 32 plus 5, and the log names it as 5: the message shows only the lower
    // 32 bits.
    Member* fallback = getMemberByGlobalId(group, 0x100000005ull);
    const std::string text = log.finish();
    EXPECT_NE(fallback, nullptr);
    EXPECT_EQ(zvtest::countInLog(text, "User under global id 5 not found"), 1) << text;
}

} // namespace
} // namespace mpgameprocessor
