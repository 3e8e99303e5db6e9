/*
 * Runs the matchmaking client through searching, joining, hosting, migrating and reading
 * statistics, against a fake back end and sessions on loopback. A start issues a search; its
 * results, from the back end or passed in by a test, become a queue ordered by rank, and the
 * session manager joins the first or hosts when there is none. Work that takes time moves on only
 * while the fixture's loop runs, so tests either wait for a state or call the completion handlers
 * directly. The fixture installs its back end, profile manager and tunables globally and must undo
 * this in its destructor.
 */
#include "kz/online/kzGMVSessionClient.h"
#include "kz/online/kzMatchmakingClient.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionDescription.h"
#include "kz/online/kzSessionManager.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/online/ranking/kzRankingTunables.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/online/FakeGMVWrapper.h"
#include "tests/kz/online/SessionLoopback.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace matchmaking {
namespace {

using kz::online::GMVSessionClient;
using kz::online::MatchmakingClient;
using kz::online::SessionDescription;
using kz::online::SessionManager;
using sessionloopback::SessionLoopback;
using G = kz::online::GameSession;
using M = kz::online::MatchmakingClient;
using S = kz::online::GameSessionSettings;
using MS = kz::online::MatchmakingSettings;

// Hears the matchmaking client.
class Listener : public MatchmakingClient::EventListener {
public:
    void onMatchmakingProgress(float progress) override { m_progress.push_back(progress); }
    void onMatchmakingSessionFound(G& session) override { m_found.push_back(&session); }
    void onMatchmakingStateChanged(int32_t from, int32_t to) override { m_states.push_back({from, to}); }
    void onMatchmakingError(int32_t error) override { m_errors.push_back(error); }
    std::vector<float> m_progress;
    std::vector<G*> m_found;
    // Pairs of old and new state in the order they came. A state that is passed through within one
    // call can be seen only here, not through getState.
    std::vector<std::pair<int32_t, int32_t>> m_states;
    std::vector<int32_t> m_errors;
};

// Statistics rows as a test sets them.
class Matchmaker : public MatchmakingClient {
public:
    using MatchmakingClient::MatchmakingClient;
    std::vector<StatsRow> m_rows;

protected:
    // Replaces the reading of a finished query, so a test can report completion with an empty
    // StatsQuery and still deliver rows.
    void readStatsRows(std::vector<StatsRow>& rows) override { rows = m_rows; }
};

// Answers every leaderboard query with id 7.
class Ranking : public kz::online::RankingClient {
public:
    // The listener is ignored: the query stays open until the test itself calls queryCompleted.
    int32_t queryLeaderboards(const uint32_t* boards, uint32_t count, uint32_t, kz::online::QueryResultListener*) override
    {
        m_boards.assign(boards, boards + count);
        return 7;
    }
    std::vector<uint32_t> m_boards;
};

// The matchmaking player at 127.0.0.2 searches the rooms of a fake back end; the rooms' hosts
// are 127.0.0.2 to 127.0.0.4. Sessions are the back end's session client's, on loopback.
class MatchmakingTest : public SessionLoopback {
public:
    class Client : public GMVSessionClient {
    public:
        explicit Client(MatchmakingTest& test) : GMVSessionClient(&kz::system::System::getInstance()->getTimerManager()), m_test(test) {}
        bool init() override
        {
            // The base class goes first, so that the values below are the ones that remain.
            const bool done = GMVSessionClient::init();
            for (int type = G::TypeSingle; type <= G::TypeStats; ++type) {
                S& settings = getGameSettings(type);
                settings.setOption(S::OptionMaxNumPlayers, 4);
                // Port 0 lets the system choose a free port, so sessions of several types can
                // listen on the same address at once.
                settings.m_parameters.at(S::ParameterListeningAddress) = "rudp://127.0.0.2:0";
            }
            return done;
        }
        // Builds the session by hand so that it uses the matchmaking player's own connection
        // factory, which has to be set before init. The caller receives a bare pointer.
        G* createSession(const S& settings) override
        {
            auto* session = new G(settings, &kz::system::System::getInstance()->getTimerManager());
            session->setConnectionFactory(m_test.m_mmFactory.get());
            session->init();
            return session;
        }
        MatchmakingTest& m_test;
    };
    class Online : public kz::online::OnlineSubSystem {
    public:
        kz::online::User* getActiveUser() override { return m_user.get(); }
        std::unique_ptr<kz::online::User> m_user;
    };

    MatchmakingTest()
    {
        // The race flow's skill model.
        kz::online::RankingTunables::get().setForOnlineRaces();
        linkPublicJoinAndResets();
        m_profiles.setProfileOnline();
        kz::system::System::getInstance()->m_profileManager = &m_profiles;
        m_wrapper.m_natKind = 2;
        for (int i = 0; i < 3; ++i) {
            m_wrapper.m_rooms.push_back({11 + i, 4});
            m_wrapper.m_hostURLs[11 + i] =
                gmvfake::FakeWrapper::urls({("vxudp:/address=127.0.0." + std::to_string(2 + i) + ";port=" +
                                             std::to_string(47000 + i)).c_str()});
            m_wrapper.m_participants[11 + i] = 1;
        }
        m_wrapper.m_local = gmvfake::FakeWrapper::urls({"vxudp:/address=127.0.0.2;port=3074"});
        kz::online::GMVWrapper::install(&m_wrapper);

        m_mmFactory = std::make_unique<kz::network::ConnectionFactory>(m_network->getProtocolFactory());
        m_mmFactory->configure(&m_connection, &m_sockets, &m_streams);
        m_mmFactory->addSocketFactory(new kz::network::RDPSocketFactory());
        // While the factory waits for a connection it turns the test's loop, so the other side,
        // served by the same loop, can answer.
        m_mmFactory->setWaitRound([this] { m_loop.round(); });
        m_online = std::make_unique<Online>();
        m_online->m_user = std::make_unique<kz::online::User>(0x300, 0, kz::String("seeker"), nullptr);
        m_online->m_user->m_settings.m_natType.set(2);
        // The order matters from here on: the client must exist and be initialised before the
        // session manager and the matchmaker are given it.
        m_client = std::make_unique<Client>(*this);
        m_client->init();
        m_online->getSessionManager().init(*m_client);
        m_mm = std::make_unique<Matchmaker>(m_online.get());
        m_mm->setEventListener(&m_listener);
        m_mm->setSessionClient(m_client.get());
        MS& options = m_mm->getMatchmakingSettings();
        options.setOption(MS::OptionConnectionQuality, 50);
        options.setOption(MS::OptionMatchQuality, 50);
        options.setOption(MS::OptionBaseWaitTime, 3000);
        options.setOption(MS::OptionRandomPeriod, 1000);
        options.setOption(MS::OptionBaseDelayTolerance, 150);
        // Taken after the client's init, so the search carries the four places and the listening
        // address set there.
        m_search.m_gameSession = m_client->getGameSettings(G::TypeGlobal);
    }
    ~MatchmakingTest() override
    {
        zvtest::LogCapture quiet;
        // Taken down from user to used: the matchmaker before the subsystem and client it points
        // to, the manager's sessions while the client still exists, and the factory once the
        // sessions are gone. The global pointers to the wrapper and the profile manager are
        // cleared while those members are still alive.
        m_mm.reset();
        m_online->getSessionManager().reset();
        m_online.reset();
        m_client.reset();
        m_mmFactory.reset();
        kz::online::GMVWrapper::install(nullptr);
        kz::system::System::getInstance()->m_profileManager = nullptr;
        kz::online::RankingTunables::get() = m_tunables;
    }
    SessionManager& manager() { return m_online->getSessionManager(); }
    // Runs the loop until the matchmaker is in the given state and returns false if the time runs
    // out first. A state entered and left again within one round can be missed; the listener's
    // list shows those.
    bool reach(int32_t state, uint32_t ms = 20000)
    {
        return m_loop.runUntil([&] { return m_mm->getState() == state; }, ms);
    }
    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // The search moves on by one character, so overlapping matches count: "aa" occurs twice in
        // "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // Copied before the constructor's body changes the global tunables.
    kz::online::RankingTunables m_tunables = kz::online::RankingTunables::get();
    gmvfake::FakeWrapper m_wrapper;
    kz::system::GMVProfileManager m_profiles;
    std::unique_ptr<kz::network::ConnectionFactory> m_mmFactory;
    std::unique_ptr<Online> m_online;
    std::unique_ptr<Client> m_client;
    std::unique_ptr<Matchmaker> m_mm;
    Listener m_listener;
    kz::online::GameSearchSettings m_search;
};

TEST_F(MatchmakingTest, ThreeRoomsAreAllQueuedThoughRejectedAndAFailedJoinTriesTheNextAtATenthOfTheProgress)
{
    zvtest::LogCapture log;
    m_mm->startMatchmaking(m_search);
    EXPECT_EQ(m_wrapper.m_searches.size(), 1u);
    ASSERT_TRUE(reach(M::StateJoiningSessions)) << log.finish();
    const std::string text = log.finish();
    // Never measured: every route is unusable, yet every room is a candidate.
    EXPECT_EQ(count(text, "Match resolution: Rejected!"), 3u) << text;
    EXPECT_NE(text.find("\troute:\tnat-ok|no-route|incomplete"), std::string::npos);
    // One of the three is being joined, which leaves two waiting.
    EXPECT_EQ(m_mm->getQueueSize(), 2u);
    G* joining = manager().getActiveSession();
    ASSERT_NE(joining, nullptr);

    const float before = m_mm->getProgress();
    ASSERT_GT(before, 0.0f);
    // Nobody listens at the rooms' addresses: the join fails, and the manager reports the failure
    // of its active session.
    joining->setError(G::ErrorJoinFailed, G::ReasonNone);
    // The error is set before the event is raised, so the matchmaker finds it on the session when
    // it is told of the failure.
    manager().raiseEvent(SessionManager::EventActiveSessionFailed, joining);
    EXPECT_NEAR(m_mm->getProgress(), before * 0.1f, 1e-6f);
    EXPECT_EQ(m_mm->getState(), M::StateJoiningSessions);
    // The next candidate was taken at once, so the queue goes from two to one and the state is
    // joining again.
    EXPECT_EQ(m_mm->getQueueSize(), 1u);
    bool couldNot = false;
    for (const auto& change : m_listener.m_states)
        couldNot |= change.second == M::StateCouldNotJoinSession;
    // The failed join shows as a passing state and, as checked next, not as an error to the
    // listener: one lost candidate does not end the matchmaking.
    EXPECT_TRUE(couldNot);
    EXPECT_TRUE(m_listener.m_errors.empty());
}

TEST_F(MatchmakingTest, CandidatesAreQueuedByRankHighestFirst)
{
    zvtest::LogCapture log;
    m_mm->startMatchmaking(m_search);
    std::vector<SessionDescription*> found;
    // Given out of order, so the order of the queue can come only from the ranking.
    for (uint32_t rtt : {300u, 20u, 120u, 60u}) {
        auto* description = new SessionDescription();
        description->m_settings = m_client->getGameSettings(G::TypeGlobal);
        // Skill is the same for all four and no loss is set, so the rank depends on the round trip
        // alone.
        description->m_settings.m_skillMean.set(3.0);
        description->m_settings.m_skillSigma.set(1.0);
        description->m_qos.m_medianRoundTrip = rtt;
        description->m_qos.m_flags = kz::network::QoSInfo::kFlagRouteEstablished | kz::network::QoSInfo::kFlagComplete;
        description->m_freeSlots = 2;
        found.push_back(description);
    }
    // Passed in directly. The loop does not run in this test, so nothing it would bring in can mix
    // with these four.
    m_mm->onSessionClientSearchComplete(found);
    // The 20 ms session is being joined; the others wait in order of rank.
    ASSERT_EQ(m_mm->getQueueSize(), 3u);
    EXPECT_EQ(m_mm->getQueued(0)->m_qos.m_medianRoundTrip, 60u);
    EXPECT_EQ(m_mm->getQueued(1)->m_qos.m_medianRoundTrip, 120u);
    EXPECT_EQ(m_mm->getQueued(2)->m_qos.m_medianRoundTrip, 300u);
    // Within the 150 ms tolerance at the start: all but the 300 ms session.
    const std::string text = log.finish();
    // 20, 60 and 120 ms are accepted. The 300 ms session is rejected yet still queued, in last
    // place.
    EXPECT_EQ(count(text, "Match resolution: Accepted!"), 3u) << text;
}

TEST_F(MatchmakingTest, WithoutCandidatesItHostsAtTheFirstWaitAndMigratesIntoALaterCandidate)
{
    zvtest::LogCapture log;
    // Emptied before the start, so the searches that run with the loop find no rooms and cannot
    // disturb the hosting.
    m_wrapper.m_rooms.clear();
    m_mm->startMatchmaking(m_search);
    std::vector<SessionDescription*> none;
    m_mm->onSessionClientSearchComplete(none);
    // The session is created within the call that reports the empty result; no loop round is
    // needed.
    EXPECT_NE(m_mm->getFlags() & M::FlagCreated, 0u);
    G* own = manager().getSession(G::TypeGlobal);
    ASSERT_EQ(manager().getActiveSession(), own);
    // Hosting still has to complete over loopback, and the matchmaker can wait for players only
    // once its own session is joined.
    ASSERT_TRUE(m_loop.runUntil([&] { return own->isStateSet(G::StateJoined); }, 20000)) << log.finish();
    // Hosting: the client waits for players and searches again.
    ASSERT_TRUE(reach(M::StateWaitingPlayers)) << log.finish();
    EXPECT_FALSE(m_listener.m_found.empty());

    std::vector<SessionDescription*> later{new SessionDescription()};
    later[0]->m_settings = m_client->getGameSettings(G::TypeGlobal);
    // Free places make this a room worth moving to; its route was never measured, which does not
    // prevent the migration.
    later[0]->m_freeSlots = 3;
    m_mm->onSessionClientSearchComplete(later);
    EXPECT_NE(m_mm->getFlags() & M::FlagMigrating, 0u);
    EXPECT_NE(log.finish().find("Migrating session..."), std::string::npos);
}

TEST_F(MatchmakingTest, APartyOfThreeFailsBeforeAnySearch)
{
    zvtest::LogCapture log;
    G* party = manager().hostSessionOfType(G::TypePrivate, false);
    ASSERT_NE(party, nullptr);
    ASSERT_TRUE(m_loop.runUntil([&] { return party->isStateSet(G::StateJoined); }, 20000)) << log.finish();
    // The host and these two remote members make the party of three. Both are entered as already
    // joined, without any connection, and addRemoteMember returns the id they were given.
    for (uint32_t id = 1; id <= 2; ++id) {
        kz::online::MemberRecord r;
        r.m_id = id;
        r.m_flags = G::Member::FlagRemote;
        r.m_state = G::kMemberJoined;
        r.m_user.m_name = ("friend" + std::to_string(id)).c_str();
        ASSERT_EQ(party->addRemoteMember(r), static_cast<int32_t>(id));
    }
    m_mm->startMatchmaking(m_search);
    // The refusal comes within startMatchmaking itself. The state, the last error and the listener
    // must all show it, and the back end must not have seen a search.
    EXPECT_EQ(m_mm->getState(), M::StateError);
    EXPECT_EQ(m_mm->getLastError(), M::ErrorIllegalConfiguration);
    EXPECT_EQ(m_listener.m_errors, std::vector<int32_t>{M::ErrorIllegalConfiguration});
    EXPECT_TRUE(m_wrapper.m_searches.empty());
}

TEST_F(MatchmakingTest, AStartDuringTheStatisticsQueryBeginsWhenTheRowsArrive)
{
    zvtest::LogCapture log;
    Ranking ranking;
    // The global instance points at a local object, so it is cleared again below before the object
    // goes out of scope.
    kz::online::RankingClient::setInstance(&ranking);
    m_mm->queryStats();
    EXPECT_EQ(m_mm->getState(), M::StateQueryingStats);
    EXPECT_EQ(ranking.m_boards, (std::vector<uint32_t>{167, 168, 169}));
    m_mm->startMatchmaking(m_search);
    EXPECT_EQ(m_mm->getState(), M::StateQueryingStats);
    // A start during the query is only remembered by this flag; the search follows from
    // queryCompleted.
    EXPECT_NE(m_mm->getFlags() & M::FlagStartPending, 0u);
    EXPECT_TRUE(m_wrapper.m_searches.empty());

    Matchmaker::StatsRow row;
    row.m_statSets = 1;
    row.m_rank = 12;
    row.m_xp = 4.5;
    row.m_meanOffset = 0.5;
    row.m_deviationOffset = -0.25;
    row.m_score = 70000;
    // One row for each of the three boards, in the same order. The middle one is left at its
    // defaults to stand for a player without an entry there.
    m_mm->m_rows = {row, Matchmaker::StatsRow(), row};
    m_mm->queryCompleted(kz::online::StatsQuery(), nullptr);
    kz::online::RankingClient::setInstance(nullptr);
    EXPECT_EQ(m_mm->getState(), M::StateSearchingSessions);
    EXPECT_EQ(m_wrapper.m_searches.size(), 1u);
    EXPECT_FALSE(m_mm->areStatsNeeded());
    const kz::online::User& user = *m_online->m_user;
    EXPECT_EQ(user.m_rating.m_rank[0], 12u);
    // The rows hold offsets from the defaults: 3.0 + 0.5 gives the mean 3.5, and 1.0 - 0.25 the
    // deviation 0.75.
    EXPECT_EQ(user.m_rating.m_skill[0].m_mean, 3.5);
    EXPECT_EQ(user.m_rating.m_skill[0].m_deviation, 0.75);
    EXPECT_EQ(user.m_rating.m_xp[0].m_value, 4.5);
    EXPECT_EQ(user.m_score[0], 70000);
    // A row without its one stat set leaves the defaults and an unknown score.
    EXPECT_EQ(user.m_rating.m_skill[1].m_mean, 3.0);
    EXPECT_EQ(user.m_score[1], -1);
    // Player 768 is the seeker's id 0x300 in decimal, and index 2 is the third row, which repeats
    // the first.
    EXPECT_NE(log.finish().find("LBResult[2] for player 768: rank=12, xp=4.50, skill=(3.50,0.75)"), std::string::npos);
}

TEST_F(MatchmakingTest, InAJoinedSessionAStrictMemberRefusesModerateHostsAndNearlyFullRoomsWinAfter40Seconds)
{
    zvtest::LogCapture log;
    m_wrapper.m_rooms.clear();
    m_mm->startMatchmaking(m_search);
    std::vector<SessionDescription*> none;
    m_mm->onSessionClientSearchComplete(none);
    G* own = manager().getSession(G::TypeGlobal);
    ASSERT_TRUE(m_loop.runUntil([&] { return own->isStateSet(G::StateJoined); }, 20000)) << log.finish();
    kz::online::MemberRecord r;
    r.m_id = 1;
    r.m_flags = G::Member::FlagRemote;
    r.m_state = G::kMemberJoined;
    r.m_user.m_name = "strict";
    r.m_user.m_settings.m_natType.set(3);
    ASSERT_EQ(own->addRemoteMember(r), 1);
    // The slot is marked joined directly, as no real peer stands behind this member.
    own->getSlot(1).m_state = G::kMemberJoined;
    // With a member of NAT type 3 in the session, a host of type 2 is refused and one of type 1
    // still fits.
    EXPECT_FALSE(m_mm->isNATCompatible(2));
    EXPECT_TRUE(m_mm->isNATCompatible(1));

    // A room behind a worse NAT than ours is worse, until 40 s have passed and it has one place
    // beyond our two members in eight.
    SessionDescription room;
    room.m_settings.setOption(S::OptionMaxNumPlayers, 8);
    room.m_settings.m_natType.set(4);
    // Three of eight places free means five are taken. Our two members would make seven, leaving
    // the one place over.
    room.m_freeSlots = 3;
    EXPECT_FALSE(m_mm->isRoomBetter(room));
    // The condition is never true, so this just lets 41 s of loop time pass, beyond the 40 s
    // limit.
    m_loop.runUntil([] { return false; }, 41000);
    ASSERT_GT(m_loop.now() - m_mm->getStartTime(), 40000u);
    EXPECT_TRUE(m_mm->isRoomBetter(room));
    // With five places free, three would be left after our two members, so the room is not nearly
    // full and its worse NAT type counts against it again.
    room.m_freeSlots = 5;
    EXPECT_FALSE(m_mm->isRoomBetter(room));
    // At our own NAT type the same room is better, even with five places free.
    room.m_settings.m_natType.set(2);
    EXPECT_TRUE(m_mm->isRoomBetter(room));
}

} // namespace
} // namespace matchmaking
