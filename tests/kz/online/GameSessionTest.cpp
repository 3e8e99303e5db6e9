/*
 * Tests the game session as a state machine without a network: joining, leaving, running a game,
 * timing out, reporting errors and notifying listeners. The fixture loads the real multiplayer
 * configuration, builds a session that records its action calls, and moves a fake clock in steps
 * of ten milliseconds, polling timers and session at each step. A request is therefore followed by
 * a run of the clock before the state is checked. Results are read from the current state, the
 * recorded actions, the captured log and the events stored by a listener that the sessions of one
 * test share.
 */
#include "kz/online/kzGameSession.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/system/kzTimerManager.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kz::String;
using kz::StateMachine;
using kz::Transition;
using kz::TransitionRequest;
using kz::mp::MultiplayerSubSystem;
using kz::online::GameSession;
using S = kz::online::GameSessionSettings;
using Member = kz::network::MessagingGroup::Member;

// Milliseconds of fake time shared by the timer manager, which reads it through sessionClock, and
// the session's polls. The fixture sets it back to 1000 and run moves it on.
uint32_t g_now = 1000;
uint32_t sessionClock() { return g_now; }

// The multiplayer subsystem configured from the real engine configuration.
class RealConfiguration {
public:
    RealConfiguration()
    {
        EXPECT_TRUE(GameSession::registerStateNames());
        // The file manager is a global, so one is created, and owned here, just when none exists
        // yet. An existing one is reused, and its working directory stays changed afterwards.
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(String(ZV_SOURCE_DIR "/data/config"));
        zvtest::LogCapture log;
        EXPECT_TRUE(m_loader.load(String("conf_kz.xml")));
        m_subsystem.configure(String("multiplayer"), m_loader);
        m_log = log.finish();
        MultiplayerSubSystem::setInstance(&m_subsystem);
    }
    ~RealConfiguration() { MultiplayerSubSystem::setInstance(nullptr); }

    // Declared first, so it outlives the loader and the subsystem that were filled through it.
    // Empty when another file manager was already there.
    std::unique_ptr<kz::file::FileManager> m_files;
    kz::XMLConfigLoader m_loader;
    MultiplayerSubSystem m_subsystem;
    std::string m_log;
};

// A session that records its actions and the events it raises.
class RecordingSession : public GameSession {
public:
    using GameSession::GameSession;
    using GameSession::doInit;
    using GameSession::onRequestFailed;

    // Names of the action calls in the order made, noted before the base action runs, so an action
    // that fails is listed too.
    std::vector<std::string> m_actions;
    // The reset's work runs but its step waits, so that the reset stays requested.
    bool m_holdReset = false;
    int m_kicks = 0;

    bool doReset(TransitionRequest* r) override
    {
        m_actions.push_back("doReset");
        return m_holdReset ? true : GameSession::doReset(r);
    }
    // Counts in place of removing anyone, so the unready member stays and the hung transition can
    // go on to its failure limit.
    void kickUnreadyMembers(Transition*, int32_t) override { ++m_kicks; }

// Builds an override that notes its own name, through the # operator, and then forwards the
// request to the base class. Actions that need something more, such as doInit with its waiting
// client, are written out instead.
#define KZ_RECORD(name)                                                                                               \
    bool name(TransitionRequest* r) override                                                                          \
    {                                                                                                                 \
        m_actions.push_back(#name);                                                                                   \
        return GameSession::name(r);                                                                                  \
    }
    bool doInit(TransitionRequest* r) override
    {
        m_actions.push_back("doInit");
        // A client without a network: its step waits as it would for the host connection.
        return m_waitForHost ? true : GameSession::doInit(r);
    }
    bool m_waitForHost = false;
    KZ_RECORD(doJoin)
    KZ_RECORD(doLeave)
    using GameSession::popState;
    KZ_RECORD(doStartGame)
    KZ_RECORD(doEndGame)
    KZ_RECORD(doEndRound)
#undef KZ_RECORD
    bool doUpdateStats(TransitionRequest* r) override
    {
        m_actions.push_back("doUpdateStats");
        m_statisticTypes = r->getParameter();
        return GameSession::doUpdateStats(r);
    }
    int32_t m_statisticTypes = -1;
};

// Stores game session events in order and answers true to state machine events. Tests clear
// m_events after set-up so that counts cover just the step under test.
class Listener : public GameSession::EventListener {
public:
    bool onStateMachineEvent(kz::StateMachine&, kz::TransitionEvent&) override { return true; }
    void onGameSessionEvent(GameSession&, const GameSession::Event& event) override { m_events.push_back(event); }
    std::vector<GameSession::Event> m_events;
    std::vector<GameSession::Event> errors() const
    {
        std::vector<GameSession::Event> out;
        for (const auto& e : m_events)
            if (e.m_type == GameSession::MessageTypeError)
                out.push_back(e);
        return out;
    }
};

class GameSessionTest : public testing::Test {
protected:
    GameSessionTest() { m_timers.setClock(&sessionClock); g_now = 1000; }

    // Replaces any earlier session, so references from a previous call are no longer valid, while
    // events of that session stay in m_listener until cleared. The flags given replace the
    // default, so passing 0 makes a client. Both player limits are 1, so a single player meets the
    // minimum and also fills the session; tests wanting more raise them afterwards.
    RecordingSession& make(int type, uint32_t flags = S::flagBit(S::FlagIsHost))
    {
        S settings;
        settings.m_type.set(static_cast<uint8_t>(type));
        settings.m_flags = flags;
        settings.setOption(S::OptionMaxNumPlayers, 1);
        settings.setOption(S::OptionMinNumPlayers, 1);
        m_session = std::make_unique<RecordingSession>(settings, &m_timers);
        m_session->addEventListener(&m_listener);
        EXPECT_TRUE(m_session->init());
        return *m_session;
    }
    // A joined member: this machine's player (local), or another machine's (remote).
    void addJoinedMember(int32_t index, uint32_t flags, const kz::online::User* user)
    {
        // The slot's state is written again after addMember, so the member counts as joined
        // whatever state it was given on entry. The assertion also demands that the index asked
        // for is the one given out.
        Member record;
        record.m_index = index;
        record.m_state = GameSession::kMemberJoined;
        record.m_flags = flags;
        record.m_user = user;
        ASSERT_EQ(m_session->addMember(record), index);
        m_session->getSlot(index).m_state = GameSession::kMemberJoined;
    }
    void addLocalMember(int32_t index = 0, bool host = true)
    {
        m_session->addLocalUser(&m_player);
        addJoinedMember(index, host ? Member::FlagHost : 0, &m_player);
    }
    void addRemoteMember(int32_t index) { addJoinedMember(index, Member::FlagRemote, nullptr); }
    // The host's player inited and joined.
    void joinHost()
    {
        // An assertion here ends just this helper, not the calling test; gtest marks the test as
        // failed and the caller goes on.
        addLocalMember();
        ASSERT_TRUE(m_session->requestInit());
        run(30);
        ASSERT_TRUE(m_session->requestJoin());
        run(30);
        ASSERT_EQ(current(), GameSession::StateJoined);
    }
    // A client of a local session in Inited whose join waits for the host (joining
    // readies it): a request stays active.
    RecordingSession& waitingClient()
    {
        // Flags of 0 make this a client. Its doInit waits, so readyState has to complete the
        // Inited step by hand, after which the join has no host to answer it and stays active.
        // Tests queue further requests behind it.
        RecordingSession& s = make(GameSession::TypeLocal, 0);
        s.m_waitForHost = true;
        addLocalMember(0, false);
        EXPECT_TRUE(s.requestInit());
        run(30);
        EXPECT_TRUE(s.readyState(GameSession::StateInited));
        run(30);
        EXPECT_EQ(current(), GameSession::StateInited);
        EXPECT_TRUE(s.requestJoin());
        run(30);
        EXPECT_NE(s.findRequest(GameSession::StateJoined), nullptr);
        return s;
    }
    void run(uint32_t ms)
    {
        // Time moves before anything is polled, and timers come before the session. A span is
        // rounded up to whole steps: 30 gives three polls, 25 also gives three, 0 gives none.
        for (uint32_t t = 0; t < ms; t += 10) {
            g_now += 10;
            m_timers.poll(g_now);
            m_session->poll(g_now);
        }
    }
    int current() const { return m_session->getCurrentState()->getIndex(); }

    // The order matters for destruction: the session is declared last and goes first, while the
    // listener, the player, the timers and the configuration it uses still exist.
    RealConfiguration m_config;
    kz::system::TimerManager m_timers;
    kz::online::User m_player{7, 0, String("rider"), nullptr};
    Listener m_listener;
    std::unique_ptr<RecordingSession> m_session;
};

TEST_F(GameSessionTest, TheRealConfigurationsParseCleanlyAndStartInNone)
{
    EXPECT_EQ(zvtest::countInLog(m_config.m_log, "Invalid setting"), 0) << m_config.m_log;
    EXPECT_EQ(zvtest::countInLog(m_config.m_log, "Could not create"), 0) << m_config.m_log;
    for (const char* name : {"PublicSession", "PrivateSession", "LocalSession"}) {
        const kz::StateMachineSettings* states = m_config.m_subsystem.getSessionStates(name);
        ASSERT_NE(states, nullptr) << name;
        // A public game elects a new host in a step of its own beside the current state, from
        // any state; the other sessions end with the statistics.
        const bool migrates = std::string(name) == "PublicSession";
        // States are indexed from zero, so the count is the highest configured index plus one: the
        // public list reaches up to StateHostMigrated, the others end at StateStatsUpdated.
        EXPECT_EQ(states->m_states.getCount(),
                  (migrates ? GameSession::StateHostMigrated : GameSession::StateStatsUpdated) + 1)
            << name;
        // Searches the transitions held by the machine itself, not those of a single state, which
        // is where a step open from any state is configured.
        int migrations = 0;
        for (const kz::TransitionSettings& t : states->m_transitions)
            if (t.m_options[kz::TransitionSettings::OptionState].value == GameSession::StateHostMigrated) {
                ++migrations;
                EXPECT_EQ(t.m_activationSync.value, kz::TransitionSettings::SyncSynchronized);
                EXPECT_GT(t.m_options[kz::TransitionSettings::OptionTimeout].value, 0);
            }
        EXPECT_EQ(migrations, migrates ? 1 : 0) << name;
        if (migrates) {
            EXPECT_EQ(kz::Settings::optionAt(const_cast<kz::StateSettings&>(states->m_states[GameSession::StateHostMigrated])
                                                 .m_options,
                                             kz::StateSettings::OptionVirtual)
                          .value,
                      1);
        }
        EXPECT_EQ(kz::Settings::optionAt(const_cast<kz::StateMachineSettings*>(states)->m_options,
                                          kz::StateMachineSettings::OptionInitState).value,
                  0)
            << name;
        // The join window's step, first (the next state), has the time-out that update starts and
        // stops. A party's or a same-screen lobby also leads to the next game's settings, so that
        // the race flow's way back after a game (Joined, then SettingsConfigured) is open.
        const kz::StateSettings& joined = states->m_states[GameSession::StateJoined];
        // Asserted, since the entries are read by index below: one transition out of Joined for
        // the public session, two for the others.
        ASSERT_EQ(joined.m_transitions.getCount(), migrates ? 1 : 2) << name;
        EXPECT_EQ(joined.m_transitions[0].m_options[kz::TransitionSettings::OptionState].value,
                  GameSession::StateClosingJoinWindow);
        EXPECT_GT(joined.m_transitions[0].m_options[kz::TransitionSettings::OptionTimeout].value, 0);
        if (!migrates)
            EXPECT_EQ(joined.m_transitions[1].m_options[kz::TransitionSettings::OptionState].value,
                      GameSession::StateSettingsConfigured)
                << name;
        // The track vote and the bike selection have time-outs; the round states are reachable.
        std::vector<int> timed, reachable;
        // Collects the targets of each state's transitions, and separately those that carry a
        // time-out. The option list may be shorter than the time-out's index, so its count is
        // tested before the element is read.
        for (const kz::StateSettings& state : states->m_states)
            for (const kz::TransitionSettings& t : state.m_transitions) {
                const int target = t.m_options[kz::TransitionSettings::OptionState].value;
                reachable.push_back(target);
                if (t.m_options.getCount() > kz::TransitionSettings::OptionTimeout &&
                    t.m_options[kz::TransitionSettings::OptionTimeout].value > 0)
                    timed.push_back(target);
            }
        for (int state : {GameSession::StateSettingsConfigured, GameSession::StateSettingsConfigured2})
            EXPECT_NE(std::count(timed.begin(), timed.end(), state), 0) << name << " " << state;
        // No session here is arbitrated; one screen has no clocks to synchronise.
        const bool local = std::string(name) == "LocalSession";
        // Checks that some transition leads to each state from Inited to StatsUpdated, apart from
        // the exceptions named above. It does not check that a whole path from None exists.
        for (int state = GameSession::StateInited; state <= GameSession::StateStatsUpdated; ++state) {
            if (state != GameSession::StateArbitrationConfigured && !(local && state == GameSession::StateTimeSynced)) {
                EXPECT_NE(std::count(reachable.begin(), reachable.end(), state), 0) << name << " " << state;
            }
        }
    }
    for (int type : {GameSession::TypeGlobal, GameSession::TypePrivate, GameSession::TypeLocal}) {
        zvtest::LogCapture log;
        RecordingSession& session = make(type);
        EXPECT_EQ(current(), GameSession::StateNone) << type;
        EXPECT_EQ(session.getNextState()->getIndex(), GameSession::StateInited) << type;
        EXPECT_EQ(zvtest::countInLog(log.finish(), "Unidentified"), 0);
    }
}

TEST_F(GameSessionTest, StateNamesParseInTheirSpellings)
{
    struct Case {
        const char* text;
        int32_t state;
    };
    // The parser takes a leading state or state_, and a trailing s, but is case sensitive: Inited
    // with a capital gives StateNone, the same answer as for unknown text.
    const Case cases[] = {{"inited", GameSession::StateInited},         {"stateinited", GameSession::StateInited},
                          {"state_inited", GameSession::StateInited},   {"initeds", GameSession::StateInited},
                          {"closing_join_window", GameSession::StateClosingJoinWindow},
                          {"settingsconfigured2", GameSession::StateSettingsConfigured2},
                          {"Inited", GameSession::StateNone},           {"bogus", GameSession::StateNone}};
    for (const Case& c : cases)
        EXPECT_EQ(GameSession::parseStateName(c.text), c.state) << c.text;
    // State 21 is the last valid number, so 22 is the first to be named invalid.
    EXPECT_STREQ(GameSession::getStateName(21), "StateSessionMigrated");
    EXPECT_STREQ(GameSession::getStateName(22), "<invalid>");
    EXPECT_STREQ(GameSession::getErrorName(24), "ErrorInternal");
    EXPECT_STREQ(GameSession::getReasonName(23), "ReasonTimeout");
}

TEST_F(GameSessionTest, ALocalSessionRunsAWholeGameAndResetsEachActionOnceInOrder)
{
    // Plays the same game without and with the statistics flag. The flag adds doUpdateStats
    // between the round's end and the game's end, and nothing else changes in the action list.
    for (bool stats : {false, true}) {
        zvtest::LogCapture log;
        const uint32_t flags = S::flagBit(S::FlagIsHost) | (stats ? S::flagBit(S::FlagStats) : 0);
        RecordingSession& s = make(GameSession::TypeLocal, flags);
        std::vector<int> reached;
        auto step = [&](int state) {
            run(30);
            EXPECT_EQ(current(), state) << "stats=" << stats << "\n" << log.finish();
            reached.push_back(current());
        };
        addLocalMember();
        // A game of one track of one round.
        s.getSessionSettings().m_game.m_tracks.append().m_numRounds.set(1);
        // The count is set beside the appended track. With one track of one round, the end of the
        // first round leads on to the end of the game.
        s.getSessionSettings().m_game.m_numTracks.set(1);
        ASSERT_TRUE(s.requestInit());
        step(GameSession::StateInited);
        ASSERT_TRUE(s.requestJoin());
        step(GameSession::StateJoined);
        // The game room: its settings, once readied, begin the game by themselves, and the game
        // asks for the bike selection.
        ASSERT_TRUE(s.requestSettingsConfigured());
        run(30);
        EXPECT_TRUE(s.readySettingsConfigured());
        step(GameSession::StateGameStarted);
        // The settings state stays set beneath the current one, unlike StateRoundEnded further
        // down, which is passed through and dropped.
        EXPECT_TRUE(s.isStateSet(GameSession::StateSettingsConfigured));
        // The bike: the pre-race step follows by itself and asks for the loading.
        EXPECT_TRUE(s.readyState(GameSession::StateSettingsConfigured2));
        step(GameSession::StatePreRound);
        EXPECT_TRUE(s.endGameLoading());
        step(GameSession::StateGameLoaded);
        // The round starts when asked; one screen has nobody else to wait for.
        ASSERT_TRUE(s.startRound());
        step(GameSession::StateRoundStarted);
        // As a player's endRound does: requested and ready for both steps.
        ASSERT_TRUE(s.requestTransition({GameSession::StateRoundEnded, -1, kz::TransitionRequest::TypeRequestReady}));
        run(30);
        EXPECT_FALSE(s.isStateSet(GameSession::StateRoundEnded)) << "passed through, not kept";
        // Without a track to ride on, the end of the round is the end of the game.
        EXPECT_FALSE(s.endGame()) << "already requested by the round's end";
        run(60);
        EXPECT_EQ(current(), GameSession::StateGameEnded);
        EXPECT_FALSE(s.isStateSet(GameSession::StateGameStarted));
        ASSERT_TRUE(s.reset(true));
        step(GameSession::StateNone);

        std::vector<std::string> expected = {"doInit", "doJoin", "doStartGame", "doEndRound"};
        if (stats)
            expected.push_back("doUpdateStats");
        expected.push_back("doEndGame");
        expected.push_back("doReset");
        EXPECT_EQ(s.m_actions, expected) << "stats=" << stats;
        EXPECT_EQ(s.getSessionSettings().getOption(S::OptionStatisticTypes), 2) << "applied at doInit";
        // The statistics request carries the same 2 that doInit stored in the settings; without
        // the flag the recorder keeps its initial -1.
        EXPECT_EQ(s.m_statisticTypes, stats ? 2 : -1);
        EXPECT_EQ(s.getSessionNumber(), GameSession::kSessionNumberReset);
        // 0x2700 covers bits 8, 9, 10 and 13 of the flags. The reset has to leave each of them
        // clear, whatever the game set.
        EXPECT_EQ(s.getSessionSettings().m_flags & 0x2700u, 0u);
        EXPECT_EQ(s.getMemberCount(), 0u);
    }
}

TEST_F(GameSessionTest, ALocalJoinWindowWithItsOnePlayerClosesAtOnce)
{
    zvtest::LogCapture log;
    RecordingSession& s = make(GameSession::TypeLocal, S::flagBit(S::FlagIsHost));
    addLocalMember();
    ASSERT_TRUE(s.requestInit());
    run(30);
    ASSERT_TRUE(s.requestJoin());
    run(30);
    ASSERT_EQ(current(), GameSession::StateJoined) << log.finish();
    // One player of at most one: the window closes at once, and everyone has joined.
    ASSERT_TRUE(s.requestTransition({GameSession::StateClosingJoinWindow}));
    run(30);
    EXPECT_EQ(current(), GameSession::StateClosingJoinWindow);
    EXPECT_FALSE(s.getSessionSettings().hasFlag(S::FlagEnabled));
    ASSERT_TRUE(s.requestTransition({GameSession::StateSessionClosed}));
    run(30);
    EXPECT_EQ(current(), GameSession::StateSessionClosed) << log.finish();
}

TEST_F(GameSessionTest, FailedRequestsMapToErrorsWithTheirReason)
{
    struct Case {
        int32_t target;
        int32_t error;
        // Set for a failed Inited or Joined, after which the session drops its local user together
        // with its active and queued requests.
        bool emptiesRequests;
    };
    const Case cases[] = {
        {GameSession::StateInited, GameSession::ErrorCreateFailed, true},
        {GameSession::StateJoined, GameSession::ErrorJoinFailed, true},
        {GameSession::StateGameStarted, GameSession::ErrorStartFailed, false},
        {GameSession::StateGameEnded, GameSession::ErrorEndFailed, false},
        {GameSession::StateArbitrationConfigured, GameSession::ErrorArbitration, false},
        {GameSession::StateStatsUpdated, GameSession::ErrorStatisticsWriting, false},
        {GameSession::StateHostMigrated, GameSession::ErrorHostMigration, false},
        {GameSession::StateCoSessionJoined, GameSession::ErrorNone, false},
        {GameSession::StateSessionMigrated, GameSession::ErrorNone, false},
        {GameSession::StateSettingsConfigured, GameSession::ErrorInternal, false},
        {GameSession::StatePreRound, GameSession::ErrorInternal, false},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        RecordingSession& s = waitingClient();
        // Requests active and queued, which a failed Inited or Joined takes away.
        ASSERT_TRUE(s.requestSettingsConfigured());
        // The join is still waiting, so the settings request is held in the queue. That gives the
        // failure both an active and a queued request to leave alone or remove.
        ASSERT_EQ(s.getQueuedCount(), 1);
        m_listener.m_events.clear();
        // Built on the stack and handed straight to the handler: the session never asked for it,
        // so the target alone picks the error that is expected.
        TransitionRequest request(static_cast<uint8_t>(c.target), 0);
        request.fail(GameSession::ReasonNetwork);
        s.onRequestFailed(&request);
        const auto errors = m_listener.errors();
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, "Request '" + std::to_string(c.target) + "' failed!"), 1);
        if (c.error == GameSession::ErrorNone) {
            EXPECT_TRUE(errors.empty()) << c.target;
        } else {
            ASSERT_EQ(errors.size(), 1u) << c.target;
            EXPECT_EQ(errors[0].m_error, c.error) << c.target;
            EXPECT_EQ(errors[0].m_reason, GameSession::ReasonNetwork) << c.target;
            EXPECT_EQ(s.getLastError(), c.error);
        }
        EXPECT_EQ(s.getLocalUserCount(), c.emptiesRequests ? 0 : 1) << c.target;
        run(20);
        EXPECT_EQ(s.getActiveCount() + s.getQueuedCount() == 0, c.emptiesRequests) << c.target;
    }
}

TEST_F(GameSessionTest, AGlobalGameWithOnePlayerDoesNotStart)
{
    for (int type : {GameSession::TypeGlobal, GameSession::TypePrivate, GameSession::TypeLocal}) {
        zvtest::LogCapture log;
        RecordingSession& s = make(type);
        joinHost();
        m_listener.m_events.clear();
        // Straight from Joined, past the join window, as a default step would.
        s.getState(GameSession::StateJoined)->addTransition(new Transition(&s, GameSession::StateGameStarted));
        // The transition was added after the session had been initialised, so it has to be
        // initialised here by itself before it is used.
        s.getState(GameSession::StateJoined)->findTransitionTo(GameSession::StateGameStarted)->init();
        ASSERT_TRUE(s.startGame());
        run(60);
        const auto errors = m_listener.errors();
        // The configured minimum is 1 for each type, so it is the global type itself that asks for
        // more players. The start is accepted as a request and fails while the clock runs, leaving
        // the session in Joined.
        if (type == GameSession::TypeGlobal) {
            EXPECT_EQ(current(), GameSession::StateJoined);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].m_error, GameSession::ErrorStartFailed);
            EXPECT_EQ(errors[0].m_reason, GameSession::ReasonTooFewPlayers);
        } else {
            EXPECT_EQ(current(), GameSession::StateGameStarted) << type;
            EXPECT_TRUE(errors.empty()) << type;
        }
    }
}

TEST_F(GameSessionTest, ErrorsAreQuietWhileAResetIsRequested)
{
    struct Case {
        int32_t error;
        bool resetActive;
        bool raised;
    };
    // While the reset is just queued, none of the listed errors reaches a listener. Once it is
    // active, the two operation errors get through and the others stay quiet.
    const Case cases[] = {
        {GameSession::ErrorStartFailed, false, false},
        {GameSession::ErrorOperationUnresponsive, false, false},
        {GameSession::ErrorOperationRecovered, false, false},
        {GameSession::ErrorStartFailed, true, false},
        {GameSession::ErrorUserUnresponsive, true, false},
        {GameSession::ErrorOperationUnresponsive, true, true},
        {GameSession::ErrorOperationRecovered, true, true},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        RecordingSession& s = waitingClient();
        s.m_holdReset = true;
        if (c.resetActive) {
            // Passing true makes the reset active ahead of the waiting join, and m_holdReset then
            // keeps it from completing. Passing false puts it in the queue, where findRequest does
            // not see it but isResetPending does.
            ASSERT_TRUE(s.reset(true));
            run(20);
            ASSERT_NE(s.findRequest(GameSession::StateNone), nullptr);
        } else {
            // The reset queues behind the join, which waits.
            ASSERT_TRUE(s.reset(false));
            ASSERT_EQ(s.findRequest(GameSession::StateNone), nullptr);
        }
        ASSERT_TRUE(s.isResetPending());
        m_listener.m_events.clear();
        s.setError(c.error, GameSession::ReasonTimeout);
        EXPECT_EQ(m_listener.errors().size(), c.raised ? 1u : 0u) << c.error << " active=" << c.resetActive;
        // Being quiet concerns the listeners alone: the last error is stored and the log line
        // written in each case.
        EXPECT_EQ(s.getLastError(), c.error);
        const std::string text = log.finish();
        EXPECT_EQ(zvtest::countInLog(text, std::string("Error '") + GameSession::getErrorName(c.error) +
                                                "' occured: ReasonTimeout"),
                  1);
        EXPECT_EQ(zvtest::countInLog(text, "Not raising error since reset already requested"), c.raised ? 0 : 1);
    }
    // Without a reset every error is raised.
    RecordingSession& s = make(GameSession::TypeLocal);
    m_listener.m_events.clear();
    s.setError(GameSession::ErrorHostDisconnect, GameSession::ReasonNetwork);
    ASSERT_EQ(m_listener.errors().size(), 1u);
    EXPECT_EQ(m_listener.errors()[0].m_reason, GameSession::ReasonNetwork);
}

// A public session whose join step waits for every member (with a time-out of one second) while
// the remote member never becomes ready.
class HungTransitionTest : public GameSessionTest {
protected:
    HungTransitionTest()
    {
        // Has to run before make, because the session takes its states from this configuration
        // when it is initialised. The loaded public machine is swapped for an empty one so that
        // just the two links below exist.
        kz::StateMachineSettings& machine = m_config.m_subsystem.getMultiplayerSettings().m_publicSession;
        machine = kz::StateMachineSettings();
        auto link = [&](int from, int to, int type, int timeout) {
            kz::TransitionSettings& t = machine.m_states.at(from).m_transitions.append();
            t.m_type.set(type);
            t.m_options.at(kz::TransitionSettings::OptionState).set(to);
            if (timeout != 0)
                t.m_options.at(kz::TransitionSettings::OptionTimeout).set(timeout);
        };
        link(GameSession::StateNone, GameSession::StateInited, kz::TransitionSettings::TypeLocal, 0);
        link(GameSession::StateInited, GameSession::StateJoined, kz::TransitionSettings::TypeCollective, 1000);
        // The list was emptied above, so this call is made for its effect of adding the Joined
        // entry, which has no transitions of its own.
        machine.m_states.at(GameSession::StateJoined);
    }
    // The step to Inited is local and completes, while the collective join also waits for member
    // 1, which nobody readies. The deadline is read from that waiting transition, and events from
    // the set-up are dropped.
    RecordingSession& hang()
    {
        RecordingSession& s = make(GameSession::TypeGlobal);
        addLocalMember();
        addRemoteMember(1);
        EXPECT_TRUE(s.requestInit());
        run(30);
        EXPECT_EQ(current(), GameSession::StateInited);
        EXPECT_TRUE(s.requestJoin());
        run(30);
        m_deadline = s.getMainActiveRequest()->m_transition->getDeadline();
        m_listener.m_events.clear();
        return s;
    }
    // Time moves to the deadline plus ms.
    void runTo(uint32_t ms) { run(m_deadline + ms - g_now); }
    // Clock value at which the join step times out, as read in hang. The distance run by runTo is
    // unsigned, so the times asked for have to go forwards; an earlier one would wrap round to a
    // huge span.
    uint32_t m_deadline = 0;
};

TEST_F(HungTransitionTest, TheHostWarnsThenKicksThenTheTransitionFails)
{
    zvtest::LogCapture log;
    RecordingSession& s = hang();
    // The limits are exclusive: exactly at kHungWarnMs past the deadline nothing is raised, and
    // two polls later the warning is there. The same holds for the kick and fail limits below.
    runTo(kz::online::GameSession::kHungWarnMs);
    EXPECT_TRUE(m_listener.errors().empty()) << "nothing up to 5 s past the deadline";
    runTo(GameSession::kHungWarnMs + 20);
    ASSERT_EQ(m_listener.errors().size(), 1u);
    EXPECT_EQ(m_listener.errors()[0].m_error, GameSession::ErrorUserUnresponsive);
    EXPECT_EQ(m_listener.errors()[0].m_reason, GameSession::ReasonNone);
    runTo(GameSession::kHungKickMs);
    EXPECT_EQ(s.m_kicks, 0);
    EXPECT_EQ(m_listener.errors().size(), 1u) << "raised once";
    // One hundred milliseconds are ten polls. At least nine kicks are asked for, and the log must
    // show as many lines as kicks were counted.
    runTo(GameSession::kHungKickMs + 100);
    EXPECT_GE(s.m_kicks, 9) << "every poll kicks";
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Transition detected hung -- kicking non-ready players"), s.m_kicks);

    zvtest::LogCapture late;
    runTo(GameSession::kHungFailMs);
    EXPECT_EQ(current(), GameSession::StateInited);
    EXPECT_EQ(m_listener.errors().size(), 1u);
    runTo(GameSession::kHungFailMs + 30);
    const std::string text = late.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Session detected hung -- ending current transition"), 1) << text;
    // The second error comes from the failed request itself: its target was Joined, so it maps to
    // ErrorJoinFailed, now with a time-out as reason.
    ASSERT_EQ(m_listener.errors().size(), 2u);
    EXPECT_EQ(m_listener.errors()[1].m_error, GameSession::ErrorJoinFailed);
    EXPECT_EQ(m_listener.errors()[1].m_reason, GameSession::ReasonTimeout);
    EXPECT_EQ(current(), GameSession::StateInited);
    EXPECT_EQ(s.getActiveCount(), 0);
}

TEST_F(HungTransitionTest, AUnresponsiveUserIsForgottenWhenTheNextTransitionCompletes)
{
    zvtest::LogCapture log;
    RecordingSession& s = hang();
    runTo(GameSession::kHungWarnMs + 20);
    ASSERT_EQ(s.getLastError(), GameSession::ErrorUserUnresponsive);
    // The member catches up.
    Transition* t = s.getMainActiveRequest()->m_transition;
    // Readies member 1 for each status from Requested to Executed inclusive, which is what the
    // collective join has been waiting for.
    for (int status = Transition::StatusRequested; status <= Transition::StatusExecuted; ++status)
        t->setReadyForStatus(1, status);
    run(50);
    EXPECT_EQ(current(), GameSession::StateJoined) << log.finish();
    // The user error is forgotten on completion of a transition, so it has to be read before this
    // point, as the assertion above does.
    EXPECT_EQ(s.getLastError(), GameSession::ErrorNone);
}


TEST_F(GameSessionTest, ASessionOfNoTypeInitialisesWithoutStates)
{
    zvtest::LogCapture log;
    // A type of none gets a log line in place of a configuration: the machine still has StateNone,
    // but no transition leads out of it.
    RecordingSession& s = make(GameSession::TypeNone);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Unidentified session type -- not initializing state settings!"), 1) << text;
    EXPECT_EQ(current(), GameSession::StateNone);
    EXPECT_EQ(s.getState(GameSession::StateNone)->getTransitionCount(), 0);
}

TEST_F(GameSessionTest, InitialisingFillsTheStatisticTypesLeftUnset)
{
    struct Case {
        int type;
        int32_t preset; // 0: unset
        int32_t expected;
    };
    // An unset value becomes 2 for the global, private and local types and 1 for the other three.
    // A value already there is kept, as 3 and 5 show.
    const Case cases[] = {
        {GameSession::TypeNone, 0, 1},   {GameSession::TypeSingle, 0, 1},  {GameSession::TypeGlobal, 0, 2},
        {GameSession::TypePrivate, 0, 2}, {GameSession::TypeLocal, 0, 2},  {GameSession::TypeStats, 0, 1},
        {GameSession::TypeGlobal, 3, 3},  {GameSession::TypeStats, 5, 5},
    };
    for (const Case& c : cases) {
        zvtest::LogCapture log;
        RecordingSession& s = make(c.type);
        if (c.preset != 0)
            s.getSessionSettings().setOption(S::OptionStatisticTypes, c.preset);
        // The action is called directly with a request of its own, so its effects show without the
        // machine having to run or change state.
        TransitionRequest request(GameSession::StateInited, 0);
        EXPECT_TRUE(s.doInit(&request));
        EXPECT_EQ(s.getSessionSettings().getOption(S::OptionStatisticTypes), c.expected) << c.type;
        EXPECT_TRUE(s.getSessionSettings().hasFlag(S::FlagIsHostAssigned));
        EXPECT_TRUE(s.isHost());
    }
}

TEST_F(GameSessionTest, StatusTextAndDescription)
{
    zvtest::LogCapture log;
    RecordingSession& s = make(GameSession::TypeLocal);
    // No user has been added yet, hence the unknown name, and the role reads client although the
    // host flag was passed, since the host is assigned during doInit.
    EXPECT_STREQ(s.toString(), "unknown:TypeLocal:client:0:0x0");
    // The free count is the maximum less the members: 1 - 0 here, and 1 - 1 after the join.
    EXPECT_STREQ(s.getStatusText(), "state=StateNone; status=closed; nmembers=0; free=1");
    joinHost();
    EXPECT_STREQ(s.toString(), "rider:TypeLocal:host:0:0x0");
    EXPECT_TRUE(s.isOpen());
    EXPECT_STREQ(s.getStatusText(), "state=StateJoined; status=open; nmembers=1; free=0");
    s.disable();
    EXPECT_STREQ(s.getStatusText(), "state=StateJoined; status=closed; nmembers=1; free=0");
    ASSERT_TRUE(s.reset(true));
    run(30);
    EXPECT_STREQ(s.toString(), "rider:TypeLocal:client:0:0xffffffff");
    EXPECT_STREQ(s.getStatusText(), "state=StateNone; status=closed; nmembers=0; free=1");
}

// Adds a second listener while the first event is being told.
class AddingListener : public Listener {
public:
    void onGameSessionEvent(GameSession& session, const GameSession::Event& event) override
    {
        Listener::onGameSessionEvent(session, event);
        // The exchange empties m_toAdd, so the second listener is added during the first event and
        // not again at later ones. This listener's own event is stored beforehand.
        if (m_toAdd != nullptr)
            session.addEventListener(std::exchange(m_toAdd, nullptr));
    }
    Listener* m_toAdd = nullptr;
};

TEST_F(GameSessionTest, AListenerAddedDuringANotificationHearsFromTheNextOne)
{
    RecordingSession& s = make(GameSession::TypeLocal);
    AddingListener adding;
    Listener added;
    Listener last;
    adding.m_toAdd = &added;
    s.addEventListener(&adding);
    s.addEventListener(&last);
    s.addEventListener(&last);
    m_listener.m_events.clear();
    zvtest::LogCapture log;
    s.setError(GameSession::ErrorHostDisconnect, GameSession::ReasonNetwork);
    EXPECT_EQ(m_listener.m_events.size(), 1u);
    EXPECT_EQ(adding.m_events.size(), 1u);
    EXPECT_EQ(last.m_events.size(), 1u) << "told once, however often added";
    EXPECT_TRUE(added.m_events.empty());
    s.setError(GameSession::ErrorHostCancelled, GameSession::ReasonNone);
    ASSERT_EQ(added.m_events.size(), 1u);
    EXPECT_EQ(added.m_events[0].m_error, GameSession::ErrorHostCancelled);
    EXPECT_EQ(last.m_events.size(), 2u);
}


TEST_F(GameSessionTest, TheJoinWindowRunsWhileEnoughPlayersHaveJoinedAndClosesWhenFull)
{
    auto minJoinedEvents = [&] {
        int count = 0;
        for (const auto& e : m_listener.m_events)
            count += e.m_type == GameSession::MessageTypeMinNumPlayersJoined ? 1 : 0;
        return count;
    };
    // The first pass lets the window run out by time, the second fills the session's three places
    // to close it early.
    for (bool fill : {false, true}) {
        zvtest::LogCapture log;
        RecordingSession& s = make(GameSession::TypeLocal);
        // Raised after make, which had set both limits to 1, and before the join, so that the host
        // alone is below the minimum of two.
        s.getSessionSettings().setOption(S::OptionMaxNumPlayers, 3);
        s.getSessionSettings().setOption(S::OptionMinNumPlayers, 2);
        joinHost();
        m_listener.m_events.clear();
        ASSERT_TRUE(s.requestTransition({GameSession::StateClosingJoinWindow}));
        run(100);
        Transition* window = s.findRequest(GameSession::StateClosingJoinWindow)->m_transition;
        EXPECT_EQ(window->getFlags() & Transition::FlagTimeoutRunning, 0u) << "one player of two";
        EXPECT_EQ(minJoinedEvents(), 0);
        addRemoteMember(1);
        run(20);
        if (fill) {
            addRemoteMember(2);
            run(20);
            EXPECT_EQ(current(), GameSession::StateClosingJoinWindow) << "full: closed at once";
            EXPECT_FALSE(s.getSessionSettings().hasFlag(S::FlagEnabled));
            continue;
        }
        EXPECT_NE(window->getFlags() & Transition::FlagTimeoutRunning, 0u);
        EXPECT_EQ(minJoinedEvents(), 1);
        const uint32_t deadline = window->getDeadline();
        // The time-out starts in the first of the two polls above, so one step of 10 ms has
        // already been used up.
        EXPECT_EQ(deadline - g_now, 30000u - 10u);
        // A player drops back below the minimum for ten seconds: the time-out waits.
        s.getSlot(1).m_state = GameSession::kMemberConnected;
        run(10000);
        EXPECT_EQ(window->getFlags() & Transition::FlagTimeoutRunning, 0u);
        s.getSlot(1).m_state = GameSession::kMemberJoined;
        run(20);
        // The event comes each time the minimum is reached anew, not just the first time.
        EXPECT_EQ(minJoinedEvents(), 2);
        EXPECT_EQ(window->getDeadline() - deadline, 10000u) << "the ten seconds below the minimum do not count";
        // At this point 29970 ms remain, since the pause moved the deadline on by as much as it
        // lasted. Running 29000 leaves 970, which the final 1000 uses up.
        run(29000);
        EXPECT_EQ(current(), GameSession::StateJoined);
        EXPECT_TRUE(s.isOpen());
        run(1000);
        EXPECT_EQ(current(), GameSession::StateClosingJoinWindow) << "closed by its time-out";
        EXPECT_FALSE(s.isOpen());
    }
}


TEST_F(GameSessionTest, InvitesToggleTheFlagAndTellTheNewSettingsOnlyOnAChange)
{
    RecordingSession& s = make(GameSession::TypePrivate);
    auto settingsEvents = [&] {
        int count = 0;
        for (const auto& e : m_listener.m_events)
            count += e.m_type == GameSession::MessageTypeSessionSettingsSet ? 1 : 0;
        return count;
    };
    zvtest::LogCapture log;
    s.enableInvites();
    EXPECT_EQ(settingsEvents(), 0) << "already enabled";
    s.disableInvites();
    EXPECT_TRUE(s.getSessionSettings().hasFlag(S::FlagInvitesDisabled));
    s.disableInvites();
    EXPECT_EQ(settingsEvents(), 1);
    s.enableInvites();
    EXPECT_FALSE(s.getSessionSettings().hasFlag(S::FlagInvitesDisabled));
    EXPECT_EQ(settingsEvents(), 2);
    // New settings take their type's state configuration again.
    S local = s.getSessionSettings();
    local.m_type.set(GameSession::TypeLocal);
    // setSettings tells the listeners and sets up the states for the new type, which is why the
    // local type's log line appears once.
    s.setSettings(local);
    EXPECT_EQ(settingsEvents(), 3);
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Initing state settings for session type 'TypeLocal'"), 1);
    EXPECT_EQ(s.getSessionSettings().m_type.value, GameSession::TypeLocal);
}

TEST_F(GameSessionTest, ProbingReportsTellTheListenersThatUsersChanged)
{
    RecordingSession& s = make(GameSession::TypeLocal);
    // Large: not on the stack.
    const auto owned = std::make_unique<kz::network::Connection>(kz::network::ConnectionSettings(), nullptr);
    kz::network::Connection& connection = *owned;
    kz::network::Connection::QoSEvent probed;
    probed.m_kind = kz::network::QoSInfo::EventProbingFinished;
    m_listener.m_events.clear();
    // The event is handed to the session directly; no probing takes place on this connection.
    s.onQoSEvent(connection, probed);
    ASSERT_EQ(m_listener.m_events.size(), 1u);
    EXPECT_EQ(m_listener.m_events[0].m_type, GameSession::MessageTypeUsersUpdated);
    kz::network::Connection::QoSEvent other;
    other.m_kind = kz::network::QoSInfo::EventCongestion;
    s.onQoSEvent(connection, other);
    EXPECT_EQ(m_listener.m_events.size(), 1u);
    EXPECT_FALSE(s.getSessionSettings().hasFlag(S::FlagTimeSynced));
}


TEST_F(GameSessionTest, LeavingGoesBackToInitedOnlyFromAJoinedSession)
{
    for (bool joined : {true, false}) {
        zvtest::LogCapture log;
        RecordingSession& s = make(GameSession::TypeLocal);
        joinHost();
        // Takes Joined off by hand, without the leave action, so that the following request for
        // Inited comes from a session that is no longer joined.
        if (!joined)
            s.popState(GameSession::StateJoined);
        m_listener.m_events.clear();
        StateMachine::Description leave;
        leave.m_target = GameSession::StateInited;
        leave.m_parameter = 0;
        // The request is accepted in both cases; a refusal shows later, as an error from the
        // action.
        ASSERT_TRUE(s.requestTransition(leave));
        run(30);
        const std::string text = log.finish();
        // The target is Inited, the same as when a session is first set up, yet doLeave handles it
        // here and not doInit.
        EXPECT_EQ(s.m_actions.back(), "doLeave");
        EXPECT_EQ(zvtest::countInLog(text, "Do Leave Session"), 1);
        const auto errors = m_listener.errors();
        if (joined) {
            EXPECT_EQ(current(), GameSession::StateInited);
            EXPECT_TRUE(errors.empty());
        } else {
            EXPECT_EQ(zvtest::countInLog(text, "Trying to leave when not joined to session"), 1);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_EQ(errors[0].m_error, GameSession::ErrorLeaveFailed);
            EXPECT_EQ(errors[0].m_reason, GameSession::ReasonInvalidState);
            EXPECT_EQ(s.getLocalUserCount(), 1) << "a failed leave keeps the players";
        }
    }
}

} // namespace
