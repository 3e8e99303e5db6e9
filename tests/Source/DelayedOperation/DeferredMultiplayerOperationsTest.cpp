/*
 * Runs deferred requests for multiplayer, leaderboards, telemetry and local sign-in, and checks
 * which operation each one reaches and with what values. The multiplayer tests share a fixture
 * that registers a game object, a recording online processor and a subsystem as global instances.
 * A request is run directly or through the queue, and its effect is read back from the recorded
 * calls, the session's settings, the player's options and the captured log. Where a request
 * depends on a session, host() has to come first. The other tests build their own queue, sharing
 * client or online subsystem.
 */
#include "Source/DelayedOperation/tDOInitGetLeaderboard.h"
#include "Source/DelayedOperation/tDOJoinLocalRace.h"
#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/DelayedOperation/tDOTelemetry.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/mp/session/kzState.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace deferred_multiplayer_operations_test {

using kz::online::GameSession;
using MPS = kz::online::GameSessionSettings;
using zvtest::LogCapture;

// The clock is a plain function without arguments, so its time lives in a global. Nothing advances
// it here: timers see 1000 throughout a test.
uint32_t g_requestNow = 1000;
uint32_t requestClock() { return g_requestNow; }

// The online processor as the requests see it: every operation they may call is written down.
class StandInLive : public LiveGameProcessor {
public:
    explicit StandInLive(kz::system::TimerManager* timers) : LiveGameProcessor(timers) {}
    // Records the call without running the base class's init, so a request of kind 19 leaves the
    // processor's real state as it was.
    void init() override { m_calls.push_back("init"); }
    void uninit() override { m_calls.push_back("uninit"); }
    void resetToLobby() override { m_calls.push_back("resetToLobby"); }
    void cancelMatchmaking() override { m_calls.push_back("cancelMatchmaking"); }
    // The argument becomes part of the text, so one string comparison checks both the operation
    // and its value.
    void findRace(int32_t mode) override { m_calls.push_back("findRace(" + std::to_string(mode) + ")"); }
    void replay() override { m_calls.push_back("replay"); }
    void exitToPrivateLobby() override { m_calls.push_back("exitToPrivateLobby"); }
    void acceptInvite(uint32_t index) override { m_calls.push_back("acceptInvite(" + std::to_string(index) + ")"); }
    void inviteUser(uint64_t userId) override { m_calls.push_back("inviteUser(" + std::to_string(userId) + ")"); }
    void inviteUserByName(const kz::String& name) override
    {
        m_calls.push_back(std::string("inviteUserByName(") + name.getData() + ")");
    }
    void createPrivateRace() override { m_calls.push_back("createPrivateRace"); }
    void startPrivateRace() override { m_calls.push_back("startPrivateRace"); }
    void cancelPrivateRace() override { m_calls.push_back("cancelPrivateRace"); }
    // Answers with whatever user the fixture put in m_user.
    kz::online::User* getActiveUser() const override { return m_user; }

    // Current, as its init would make it, without the stand-in's own init.
    void makeCurrent() { MPGameProcessor::init(); }

    // Calls in the order they arrived. Tests that run several requests on one processor clear it
    // between them.
    std::vector<std::string> m_calls;
    // Borrowed, and null until the fixture points it at its player.
    kz::online::User* m_user = nullptr;
};

// The game object, a stand-in online processor made current, and the session it follows: a
// public one hosted here.
class DeferredMultiplayerRequests : public testing::Test {
protected:
    DeferredMultiplayerRequests()
    {
        g_requestNow = 1000;
        m_timers.setClock(&requestClock);
        // Entry 0 of the public session's state table gets one transition of local type with
        // StateInited as its state option. This is in place before host() can build a session.
        kz::TransitionSettings& init = m_multiplayer.getMultiplayerSettings().m_publicSession.m_states.at(0).m_transitions.append();
        init.m_type.set(kz::TransitionSettings::TypeLocal);
        init.m_options.at(kz::TransitionSettings::OptionState).set(GameSession::StateInited);
        kz::mp::MultiplayerSubSystem::setInstance(&m_multiplayer);
        m_game = kz::Singleton<GameBase>::createInstance();
        // The game object only borrows the fixture's queue, so the destructor clears this pointer
        // before the game object goes.
        m_game->m_pDelayedOperationQueue = &m_queue;
        m_live.m_user = &m_player;
        // Requests take no processor argument and look it up through this singleton. The object
        // stays a fixture member, so it must be unregistered before the fixture ends.
        kz::Singleton<LiveGameProcessor>::setInstance(&m_live);
    }
    // The order matters: the processor is unregistered and lets go of its session before the
    // session is destroyed, and the game object loses its queue pointer before it is destroyed
    // itself.
    ~DeferredMultiplayerRequests() override
    {
        // Keeps the log lines of the teardown out of the test output.
        LogCapture quiet;
        kz::Singleton<LiveGameProcessor>::setInstance(nullptr);
        m_live.setSession(nullptr);
        m_live.MPGameProcessor::uninit();
        m_session.reset();
        m_game->m_pDelayedOperationQueue = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
        kz::mp::MultiplayerSubSystem::setInstance(nullptr);
    }
    // Builds a hosted session of the given type with the fixture's player in it and attaches it to
    // the processor. It may be called repeatedly; each call replaces the session before it, so
    // older references become invalid.
    GameSession& host(int type)
    {
        // Assigning m_session below destroys the old session, so the processor has to drop its
        // pointer first.
        m_live.setSession(nullptr);
        MPS settings;
        settings.m_type.set(static_cast<uint8_t>(type));
        settings.setFlag(MPS::FlagIsHost, true);
        m_session = std::make_unique<GameSession>(settings, &m_timers);
        // A non-fatal check, because the ASSERT macros return without a value and cannot be used
        // in a function that returns one.
        EXPECT_TRUE(m_session->init());
        m_session->setHost(true);
        m_session->addLocalUser(&m_player);
        // Attached last, when the session is initialised, marked as host and already holds the
        // player.
        m_live.setSession(m_session.get());
        return *m_session;
    }
    // Captures only the log of this one request; a request that logs nothing gives an empty
    // string.
    std::string run(DOMPMenuRequest& request)
    {
        LogCapture log;
        request.run();
        return log.finish();
    }
    // What the request changed: the stand-in's calls, the session's heat count, the player's vote
    // and bike.
    std::string observed()
    {
        // Needs a session from host(), since the heat count is read from it. A findRace request
        // with mode 2 gives "findRace(2) tracks=- vote=- bike=-".
        std::string text;
        for (const std::string& call : m_live.m_calls)
            text += call + " ";
        const kz::online::GameSettings& game = m_session->getSessionSettings().m_game;
        // An unset number is written as "-", so a value left alone can be told from one set to 0.
        text += "tracks=" + (game.m_numTracks.isSet() ? std::to_string(game.m_numTracks.value) : std::string("-"));
        const auto& options = m_player.m_settings.m_options;
        for (int option : {kz::online::UserSettings::OptionTrackChoice, kz::online::UserSettings::OptionCharacterChoice}) {
            text += option == kz::online::UserSettings::OptionTrackChoice ? " vote=" : " bike=";
            // The option array may be shorter than the option's index, as it is after a test
            // empties it, so the count is checked before the element is read.
            text += option < options.getCount() && options[option].isSet() ? std::to_string(options[option].value) : "-";
        }
        return text;
    }

    // Declared ahead of the processor and the session, which both keep its address. Members are
    // destroyed in reverse order, so the timers outlive them.
    kz::system::TimerManager m_timers;
    kz::mp::MultiplayerSubSystem m_multiplayer;
    DelayedOperationQueue m_queue;
    GameBase* m_game = nullptr;
    kz::online::User m_player{0x42, 0, kz::String("rider"), nullptr};
    StandInLive m_live{&m_timers};
    // Null until host() is called.
    std::unique_ptr<GameSession> m_session;
};

// Each kind reaches its operation with its value; the same-screen start (kind 7) is the
// same-screen processor's, and a bike choice (kind 2) needs a step of the session waiting.
TEST_F(DeferredMultiplayerRequests, EachKindRunsItsOperationWithItsValue)
{
    host(GameSession::TypeGlobal);
    m_live.makeCurrent();
    struct Row {
        uint32_t kind;
        // Signed, because a race of any mode is asked for with -1.
        int32_t value;
        const char* observed;
        const char* logLine; // "" when the row logs nothing of its own
    };
    // The expected texts also pin down what is not passed on. Kind 13 is given 5 but accepts
    // invite 0, so the index does not come from the value. Kind 14 must show 9223372036854775809,
    // which is 0x8000000000000001 in full; cut to 32 bits it would read 1. The last kind,
    // 0xFFFFFFFF, is logged as the signed number -1.
    const Row rows[] = {
        {0, 0, "tracks=- vote=- bike=-", "Showing heat info"},
        {1, 0, "tracks=2 vote=- bike=-", ""},
        {3, 7, "tracks=- vote=7 bike=-", "Voting track 7"},
        {6, 0, "replay tracks=- vote=- bike=-", "Rematching global multiplayer"},
        {8, 0, "createPrivateRace tracks=- vote=- bike=-", ""},
        {9, 0, "startPrivateRace tracks=- vote=- bike=-", ""},
        {10, 0, "cancelPrivateRace tracks=- vote=- bike=-", ""},
        {11, 2, "findRace(2) tracks=- vote=- bike=-", ""},
        {11, -1, "findRace(-1) tracks=- vote=- bike=-", ""},
        {12, 0, "cancelMatchmaking tracks=- vote=- bike=-", ""},
        {13, 5, "acceptInvite(0) tracks=- vote=- bike=-", ""},
        {14, 0, "inviteUser(9223372036854775809) tracks=- vote=- bike=-", ""},
        {15, 0, "inviteUserByName(pal) tracks=- vote=- bike=-", ""},
        {16, 0, "resetToLobby tracks=- vote=- bike=-", ""},
        {17, 0, "exitToPrivateLobby tracks=- vote=- bike=-", ""},
        {18, 0, "tracks=- vote=- bike=-", "Exiting in-game!"},
        {19, 0, "init tracks=- vote=- bike=-", ""},
        {20, 0, "uninit tracks=- vote=- bike=-", ""},
        {21, 0, "tracks=- vote=- bike=-", "Tried to start round 1"},
        {22, 0, "tracks=- vote=- bike=-", "Unable to kick player 0"},
        {23, 1, "tracks=- vote=- bike=-", ""},
        {24, 0, "tracks=- vote=- bike=-", "Unhandled type 24"},
        {0xFFFFFFFFu, 0, "tracks=- vote=- bike=-", "Unhandled type -1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // Calls, player options and heat count are all reset, so a row cannot pass on what an
        // earlier row left behind.
        m_live.m_calls.clear();
        m_player.m_settings.m_options = kz::SettingArray<kz::SettingNumber>();
        m_session->getSessionSettings().m_game.m_numTracks = kz::SettingNumber();
        auto request = std::make_unique<DOMPMenuRequest>(row.kind, 0, row.value);
        // Every row gets the same id, text and heat list, whatever its kind. Only the kinds that
        // use them let them show in the result.
        request->m_id = 0x8000000000000001ull;
        {
            // The request keeps its own copies: the producer's text and heat list go first.
            auto text = std::make_unique<std::string>("pal");
            request->m_text = kz::String(text->c_str());
            kz::online::GameSettings heats;
            // Two heats are appended, which is where "tracks=2" in the row of kind 1 comes from.
            heats.m_tracks.append().m_id.set(100);
            heats.m_tracks.append().m_id.set(101);
            request->m_settings = heats;
        }
        const std::string text = run(*request);
        EXPECT_EQ(observed(), row.observed) << text;
        // Rows with an empty logLine skip the log check altogether, so whatever such a request
        // logs is not treated as a failure.
        if (row.logLine[0] != '\0') {
            EXPECT_EQ(zvtest::countInLog(text, row.logLine), 1) << text;
        }
    }
}

// Kinds 4 and 5 move the session on only from their states; a session in any other state stays.
TEST_F(DeferredMultiplayerRequests, ContinueToTheNextHeatOutsideTheIntermissionDoesNothing)
{
    host(GameSession::TypeGlobal);
    m_live.makeCurrent();
    for (uint32_t kind : {DOMPMenuRequest::KindContinueToNextHeat, DOMPMenuRequest::KindContinueToVote}) {
        DOMPMenuRequest request(kind, 0, 0);
        const std::string text = run(request);
        // The session is still in StateNone after host(), which is neither request's starting
        // point. Checking the pending count too rules out a transition that was asked for but not
        // yet carried out.
        EXPECT_EQ(m_session->getCurrentState()->getIndex(), GameSession::StateNone);
        EXPECT_EQ(m_session->getPendingCount(), 0) << kind;
        EXPECT_EQ(text, "") << kind;
    }
}

// A rematch needs a session outside a running game; without one the request only logs. Kinds
// whose processor is missing log too and do nothing.
TEST_F(DeferredMultiplayerRequests, ARematchWithoutASessionAndRequestsWithoutTheirProcessorOnlyLog)
{
    // host() is not called, so the processor is current but has no session.
    m_live.makeCurrent();
    DOMPMenuRequest rematch(DOMPMenuRequest::KindReplay, 0, 0);
    std::string text = run(rematch);
    EXPECT_EQ(zvtest::countInLog(text, "Replay multiplayer called when in invalid state or session not initialized"), 1)
        << text;
    EXPECT_TRUE(m_live.m_calls.empty());

    // Two separate lookups are emptied here: uninit ends the processor's time as the current one,
    // and the next line clears the online singleton. Finding a race reports the missing online
    // processor, choosing a bike the missing current one.
    m_live.MPGameProcessor::uninit();
    kz::Singleton<LiveGameProcessor>::setInstance(nullptr);
    DOMPMenuRequest find(DOMPMenuRequest::KindFindRace, 0, -1);
    DOMPMenuRequest bike(DOMPMenuRequest::KindSelectBike, 0, 3);
    // The two operands may be evaluated in either order. The checks below only count lines in the
    // joined text, so that does not matter.
    text = run(find) + run(bike);
    EXPECT_EQ(zvtest::countInLog(text, "No online game processor for request 11"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "No multiplayer game processor for request 2"), 1) << text;
    EXPECT_TRUE(m_live.m_calls.empty());

    // The same-screen start goes to the same-screen processor, which has no race to start here.
    LocalMPGameProcessor* previous = kz::Singleton<LocalMPGameProcessor>::getInstance();
    // Forces the missing-processor case whatever was registered before; the earlier pointer is put
    // back further down.
    kz::Singleton<LocalMPGameProcessor>::setInstance(nullptr);
    DOMPMenuRequest start(DOMPMenuRequest::KindStartLocalRace, 0, 0);
    text = run(start);
    EXPECT_EQ(zvtest::countInLog(text, "No same-screen game processor for request 7"), 1) << text;
    {
        LocalMPGameProcessor local(&m_timers);
        kz::Singleton<LocalMPGameProcessor>::setInstance(&local);
        // The same request object runs a second time. Only the registered processor has changed,
        // so the different log line comes from that alone.
        text = run(start);
        // Must happen inside the block, because local is destroyed at its end and the singleton
        // would be left pointing at it.
        kz::Singleton<LocalMPGameProcessor>::setInstance(previous);
    }
    EXPECT_EQ(zvtest::countInLog(text, "No local race to start"), 1) << text;
}

// The menus' quick game goes through row 0 of the queue to the online processor with mode -1.
TEST_F(DeferredMultiplayerRequests, AQuickGameRequestQueuedOnRowZeroFindsARaceOfAnyMode)
{
    m_queue.queueOperation(new DOMPMenuRequest(DOMPMenuRequest::KindFindRace, 0, LiveGameProcessor::kModeQuickGame),
                           DOMPMenuRequest::kRow, 0);
    // Queueing alone runs nothing; the call appears only once the row is processed.
    EXPECT_TRUE(m_live.m_calls.empty());
    m_queue.processRow(DOMPMenuRequest::kRow);
    EXPECT_EQ(m_live.m_calls, std::vector<std::string>{"findRace(-1)"});
    EXPECT_EQ(m_queue.getCount(DOMPMenuRequest::kRow), 0u);
}

// The menus' "exitInGame" goes through a request of kind 18; leaving a multiplayer race then
// goes by the session's kind: a public race and a same-screen one back to their lobby through the
// processor in charge, the party's private race through the online processor's way back.
TEST_F(DeferredMultiplayerRequests, LeavingARaceInGameGoesBackByTheSessionsKind)
{
    Track track;
    // The track is a local of this test and only borrowed by the game object, so the pointer is
    // cleared at the end.
    m_game->m_pTrack = &track;
    TrackTestAccess::setGameType(track, Track::GameTypeGlobalMultiplayer);
    m_live.makeCurrent();
    // The last case expects no call: for a TypeStats session the exit is logged but no way back is
    // taken.
    const struct {
        int type;
        const char* calls;
    } cases[] = {{GameSession::TypeGlobal, "resetToLobby"},
                 {GameSession::TypePrivate, "exitToPrivateLobby"},
                 {GameSession::TypeLocal, "resetToLobby"},
                 {GameSession::TypeStats, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        host(c.type);
        // Cleared after host(), so that only calls made by the exit request are compared.
        m_live.m_calls.clear();
        DOMPMenuRequest exit(DOMPMenuRequest::KindExitInGame, 0, 0);
        const std::string text = run(exit);
        EXPECT_EQ(zvtest::countInLog(text, "Exiting in-game!"), 1) << text;
        std::string calls;
        for (const std::string& call : m_live.m_calls)
            calls += call;
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(track.getState(), Track::StateInited);
    }
    // Only the processor's link is removed. The session of the last case still exists in
    // m_session, but the request no longer finds it.
    m_live.setSession(nullptr);
    const std::string text = [&] {
        DOMPMenuRequest exit(DOMPMenuRequest::KindExitInGame, 0, 0);
        return run(exit);
    }();
    EXPECT_EQ(zvtest::countInLog(text, "No session defined when exit in-game called!"), 1) << text;
    // Anything the exits left in the queue runs now, while m_pTrack still points at a live track.
    m_queue.processAll();
    m_game->m_pTrack = nullptr;
}

// A content-sharing client that writes down the operations it starts.
class RecordingSharing : public kz::online::ContentSharingClient {
public:
    // Holds copies, so a test can inspect an operation after the client has finished its update.
    std::vector<UGCOperation> m_started;

protected:
    bool initOperation(UGCOperation& operation) override
    {
        m_started.push_back(operation);
        return true;
    }
    // A started operation never completes here, so the tests look at the start alone.
    bool isOperationComplete(uint32_t) override { return false; }
};

// Exists for its address, which the test follows through the request to the started operation.
class NoListener : public kz::online::ContentSharingClient::UGCListener {
public:
    void ugcTaskCompleted(const kz::online::ContentSharingClient::UGCResult*) override {}
};

TEST(DeferredLeaderboardAndTelemetry, ALeaderboardRequestReachesTheClientOnRowEightWithItsIdsWhole)
{
    RecordingSharing sharing;
    kz::online::ContentSharingClient::setInstance(&sharing);
    DelayedOperationQueue queue;
    kz::online::UGCLeaderboardRequest request;
    kz::online::UGCLeaderboardRow friendRows[3];
    kz::online::UGCLeaderboardRow globalRows[5];
    NoListener listener;
    // The ids differ from each other in both halves, so swapped or shortened ids would show. The
    // row lists have different capacities, 3 and 5, for the same reason.
    queue.queueOperation(new DOInitGetLeaderboard(0x1122334455667788ull, 0x99AABBCCDDEEFF00ull, &request,
                                                  {friendRows, 3}, {globalRows, 5}, &listener),
                         DOInitGetLeaderboard::kRow, 0);
    {
        LogCapture quiet;
        queue.processRow(DOInitGetLeaderboard::kRow);
        sharing.update();
    }
    // Done before the checks: a failing ASSERT leaves the test at once, and the instance would
    // then point at a destroyed client.
    kz::online::ContentSharingClient::setInstance(nullptr);
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(sharing.m_started.size(), 1u);
    const kz::online::ContentSharingClient::UGCOperation& started = sharing.m_started[0];
    EXPECT_EQ(started.type, static_cast<uint32_t>(kz::online::ContentSharingClient::UGCTaskGetLeaderboard));
    EXPECT_EQ(started.ugcId, 0x1122334455667788ull);
    EXPECT_EQ(started.ugcId2, 0x99AABBCCDDEEFF00ull);
    EXPECT_EQ(started.leaderboardRequest, &request);
    EXPECT_EQ(started.friendRows.rows, friendRows);
    EXPECT_EQ(started.friendRows.capacity, 3);
    EXPECT_EQ(started.globalRows.rows, globalRows);
    EXPECT_EQ(started.globalRows.capacity, 5);
    EXPECT_EQ(started.listener, &listener);
}

// Telemetry of a finished track is taken on row 8 and sends nothing; a record of a fifth local
// user is dropped.
TEST(DeferredLeaderboardAndTelemetry, TelemetryRecordsRunOnRowEightToNoEffect)
{
    DelayedOperationQueue queue;
    const uint32_t values[DOTelemetry::kValueCount] = {12, 34000, 1, 0, 0, 0};
    auto* finished = new DOTelemetry(DOTelemetry::KindFinishTrack, 0, 7, values);
    // These fields are read before queueing, because the pass deletes the record after running it.
    EXPECT_EQ(finished->m_framesToWait, 0);
    EXPECT_TRUE(finished->m_deleteAfterRun);
    EXPECT_EQ(finished->m_values[1], 34000u);
    queue.queueOperation(finished, DOTelemetry::kRow, 0);
    // kMaxUsers used as an index is the first one past the last valid user.
    queue.queueOperation(new DOTelemetry(DOTelemetry::KindUsageCounter, DOTelemetry::kMaxUsers, 0, values),
                         DOTelemetry::kRow, 0);
    LogCapture log;
    queue.processRow(DOTelemetry::kRow);
    // Neither the accepted record nor the dropped one may log anything.
    EXPECT_EQ(log.finish(), "");
    EXPECT_EQ(queue.getCount(DOTelemetry::kRow), 0u);
}

// A local player signs in as the guest of its slot, named by the slot's text, and out again; a
// fifth slot does not exist.
TEST(DeferredLocalJoin, ALocalPlayerSignsInAsTheSlotsGuestAndOutAgain)
{
    // The operations are not handed this object, yet their effect is read from it, so they reach
    // it through global access.
    kz::online::ClientOnlineSubSystem online;
    LogCapture log;
    DOJoinLocalRace join(2, false, kz::String("pad name"));
    join.run();
    // Fatal, because entry 2 is read next and exists only if the count is at least 3.
    ASSERT_GT(online.getUserCount(), 2);
    const kz::online::ClientOnlineSubSystem::UserEntry& entry = online.getUserEntry(2);
    EXPECT_EQ(entry.m_loggedIn, 1);
    EXPECT_EQ(entry.m_guest, 1);
    EXPECT_STREQ(entry.m_user.m_name.getData(), "TMP_LOCAL_MP_NAME_2") << "the slot's text, not the pad's name";
    DOJoinLocalRace leave(2, true, kz::String());
    leave.run();
    EXPECT_EQ(online.getUserEntry(2).m_loggedIn, 0);
    // Slots count from 0, so kMaxUsers, which is 4 in the log line below, names the fifth.
    DOJoinLocalRace fifth(DOJoinLocalRace::kMaxUsers, false, kz::String());
    fifth.run();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Logging in user 2"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Logging out user 2"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "No local player slot 4"), 1) << text;
    // The refused fifth join must not leave anyone signed in either.
    EXPECT_EQ(online.getLoggedInCount(), 0u);
}

} // namespace deferred_multiplayer_operations_test
