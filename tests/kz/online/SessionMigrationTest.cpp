#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sessionmigration {
namespace {

using namespace sessionloopback;
using kz::online::RankingSession;

// Public sessions on three machines (0 the host), joined over their own loopback connections,
// that start a game together. Their state configuration: None -> Inited -> Joined on each machine;
// Joined -> TimeSynced together; TimeSynced -> GameStarted at one shared time; from GameStarted a
// round (SettingsConfigured, RoundStarted, RoundEnded, IntermissionStarted) or the game's end,
// every step together; a host migration from any state.
class SessionMigrationTest : public SessionLoopback {
public:
    SessionMigrationTest()
    {
        using G = GameSession;
        m_type = G::TypeGlobal;
        kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_publicSession;
        link(machine, G::StateNone, G::StateInited, TransitionSettings::TypeLocal);
        link(machine, G::StateInited, G::StateJoined, TransitionSettings::TypeLocal);
        link(machine, G::StateJoined, G::StateTimeSynced, TransitionSettings::TypeCollective);
        link(machine, G::StateTimeSynced, G::StateGameStarted, TransitionSettings::TypeSyncPoint)
            .m_options.at(TransitionSettings::OptionSyncDelay)
            .set(200);
        // The migration is a step of its own beside whatever the machine is doing (a virtual
        // state, reached from any state); it activates only once every member has asked for it,
        // and so has sent its rank.
        machine.m_states.at(G::StateHostMigrated).m_options.at(kz::StateSettings::OptionVirtual).set(1);
        TransitionSettings& migration = machine.m_transitions.append();
        migration.m_type.set(TransitionSettings::TypeCollective);
        migration.m_options.at(TransitionSettings::OptionState).set(G::StateHostMigrated);
        migration.m_activationSync.set(TransitionSettings::SyncSynchronized);
        const int together[][2] = {{G::StateGameStarted, G::StateGameEnded},
                                   {G::StateGameStarted, G::StateSettingsConfigured},
                                   {G::StateSettingsConfigured, G::StateRoundStarted},
                                   {G::StateRoundStarted, G::StateRoundEnded},
                                   {G::StateRoundEnded, G::StateIntermissionStarted}};
        for (const auto& step : together)
            link(machine, step[0], step[1], TransitionSettings::TypeCollective);
        for (int i = 0; i <= G::StateSessionMigrated; ++i)
            machine.m_states.at(i).m_parameters.at(kz::StateSettings::ParameterName) = G::getStateName(i);
        // One track of two rounds whose points count no faults, every machine the same.
        m_configure = [](S& settings) {
            kz::online::TrackSettings& track = settings.m_game.m_tracks.append();
            track.m_id.set(100);
            track.m_numRounds.set(2);
            track.m_type.set(0);
            settings.m_game.m_numTracks.set(1);
            settings.setOption(S::OptionTrackVote, 0);
        };
    }

    // Three machines joined; with `game` their game started too.
    void startThree(bool game)
    {
        zvtest::LogCapture quiet;
        addMachine(1);
        ASSERT_TRUE(join(0));
        addMachine(2);
        addMachine(2);
        ASSERT_TRUE(join(1));
        ASSERT_TRUE(join(2));
        ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == members(1) && members(1) == members(2); }, 20000));
        ASSERT_EQ(members(0), "0:player0:5 1:player1:5 2:player2:5 ");
        if (!game)
            return;
        for (int p = 0; p < 3; ++p)
            ASSERT_TRUE(session(p).requestTransition({GameSession::StateTimeSynced}));
        ASSERT_TRUE(settleIn("5,5,5")) << states();
        for (int p : {1, 2, 0})
            ASSERT_TRUE(session(p).startGame());
        ASSERT_TRUE(settleIn("6,6,6")) << states();
    }
    // Machine 0 drops out: its session goes, and with it every connection it had.
    void dropHost()
    {
        machine(0).m_session.reset();
    }
    // The state indices of the clients.
    std::string clientStates()
    {
        return std::to_string(session(1).getCurrentState()->getIndex()) + "," +
               std::to_string(session(2).getCurrentState()->getIndex());
    }
    int countErrors(int n, int error, int reason)
    {
        int count = 0;
        for (const GameSession::Event& e : errors(n))
            count += e.m_error == error && e.m_reason == reason ? 1 : 0;
        return count;
    }
    // With m_claimEverywhere, each machine takes the others' ranks for the lowest just before it
    // elects a host, as machines whose measurements disagree would: each elects itself.
    bool onStateMachineEvent(StateMachine& machine, kz::TransitionEvent& event) override
    {
        if (m_claimEverywhere && event.m_type == kz::transition_message::EventTypeTransitionRequested &&
            event.m_transition != nullptr && event.m_transition->getTargetIndex() == GameSession::StateHostMigrated) {
            auto& s = static_cast<GameSession&>(machine);
            for (uint32_t i = 0; i < s.getMemberCount(); ++i)
                if (static_cast<int32_t>(i) != s.getLocalIndex())
                    s.getSlot(static_cast<int>(i)).m_hostRank = 1;
        }
        return SessionLoopback::onStateMachineEvent(machine, event);
    }

    // Settings configured and a round started on every machine that is still there, each step
    // readied as the race flow would.
    void startRoundOn(const std::vector<int>& machines)
    {
        for (int p : machines)
            ASSERT_TRUE(session(p).requestSettingsConfigured() && session(p).readySettingsConfigured());
        ASSERT_TRUE(m_loop.runUntil([&] { return allIn(machines, GameSession::StateSettingsConfigured); }, 20000));
        for (int p : machines)
            ASSERT_TRUE(session(p).startRound() && session(p).readyState(GameSession::StateRoundStarted)) << p;
        ASSERT_TRUE(m_loop.runUntil([&] { return allIn(machines, GameSession::StateRoundStarted); }, 20000));
    }
    // The machine's player ends the round with the time.
    void finish(int p, uint32_t time)
    {
        RankingSession& ranking = session(p).getRanking();
        ranking.setTime(static_cast<uint32_t>(p), time);
        ranking.postResult(static_cast<uint32_t>(p));
        session(p).endRound(false, 0);
    }
    // Every machine ends the round and asks for the intermission, which the race flow readies.
    void reachIntermission(const std::vector<int>& machines)
    {
        ASSERT_TRUE(m_loop.runUntil(
            [&] {
                for (int p : machines)
                    if (session(p).findRequest(GameSession::StateIntermissionStarted) == nullptr)
                        return false;
                return true;
            },
            20000));
        for (int p : machines)
            ASSERT_TRUE(session(p).readyState(GameSession::StateIntermissionStarted));
        ASSERT_TRUE(m_loop.runUntil([&] { return allIn(machines, GameSession::StateIntermissionStarted); }, 20000));
    }
    bool allIn(const std::vector<int>& machines, int state)
    {
        for (int p : machines)
            if (session(p).getCurrentState()->getIndex() != state)
                return false;
        return true;
    }
    // "member:rank:order:points:total" of every entry as the machine holds them.
    std::string standings(int p)
    {
        std::string text;
        const RankingSession& ranking = session(p).getRanking();
        for (uint32_t i = 0; i < 3; ++i)
            if (const RankingSession::Entry* e = ranking.getEntry(i))
                text += std::to_string(i) + ":" + std::to_string(e->m_rank) + ":" + std::to_string(e->m_order) + ":" +
                        std::to_string(e->m_points) + ":" + std::to_string(e->m_totalPoints) + " ";
        return text;
    }

    bool m_claimEverywhere = false;
};

// A machine that never follows another machine's claim to the host role: the migration activates
// on it but it never executes it.
class UnfollowingSession : public GameSession {
public:
    using GameSession::GameSession;
    bool migrateHost(int32_t member) override
    {
        return member == getLocalIndex() ? GameSession::migrateHost(member) : true;
    }
};

TEST_F(SessionMigrationTest, TheHostLostInARunningPublicGameIsReplacedByTheBestRankedMemberOnEveryMachine)
{
    startThree(true);
    zvtest::LogCapture log;
    dropHost();
    ASSERT_TRUE(m_loop.runUntil(
        [&] {
            return session(1).getHostIndex() > 0 && session(2).getHostIndex() > 0 &&
                   !session(1).isHostMigrationPending() && !session(2).isHostMigrationPending();
        },
        20000))
        << clientStates() << log.finish();
    // Both machines hold both ranks; the greater wins on both.
    const uint32_t one = session(2).getSlot(1).m_hostRank;
    const uint32_t two = session(1).getSlot(2).m_hostRank;
    EXPECT_EQ(session(1).getSlot(1).m_hostRank, one);
    EXPECT_EQ(session(2).getSlot(2).m_hostRank, two);
    ASSERT_GT(static_cast<int32_t>(one), 0);
    ASSERT_GT(static_cast<int32_t>(two), 0);
    const int winner = static_cast<int32_t>(one) > static_cast<int32_t>(two) ? 1 : 2;
    const int other = 3 - winner;
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(session(n).getHostIndex(), winner);
        EXPECT_EQ(session(n).isHost(), n == winner);
        EXPECT_EQ(session(n).getCurrentState()->getIndex(), GameSession::StateGameStarted) << "the game goes on";
        EXPECT_TRUE(errors(n).empty());
        // Nobody is left confirmed for the migration, and nobody was kicked.
        EXPECT_EQ(members(n), "1:player1:5 2:player2:5 ");
    }
    EXPECT_TRUE(session(winner).getSessionSettings().hasFlag(S::FlagIsHost));
    EXPECT_EQ(session(winner).getHostAddress(), session(winner).getListeningSocket()->getLocalAddress());
    EXPECT_NE(session(other).getHostConnection(), nullptr);
    EXPECT_EQ(session(other).getHostConnection(), session(other).getSlot(winner).m_connection);

    // The session keeps stepping under its new host: the game ends together.
    for (int n : {1, 2})
        ASSERT_TRUE(session(n).endGame());
    ASSERT_TRUE(m_loop.runUntil([&] { return clientStates() == "7,7"; }, 20000)) << clientStates();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Starting host migration!"), 2);
    EXPECT_EQ(zvtest::countInLog(text, "Migrating host -- I'm the new host!"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Migrating host -- I'm not the new host!"), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Received migration info from " + std::to_string(winner)), 1);
    EXPECT_EQ(zvtest::countInLog(text, "Kicking player"), 0);
}

TEST_F(SessionMigrationTest, TwoMachinesThatEachElectThemselvesEndInAHostMigrationError)
{
    startThree(true);
    zvtest::LogCapture log;
    m_claimEverywhere = true;
    dropHost();
    ASSERT_TRUE(m_loop.runUntil(
        [&] {
            return countErrors(1, GameSession::ErrorHostMigration, GameSession::ReasonTwoHosts) +
                       countErrors(2, GameSession::ErrorHostMigration, GameSession::ReasonTwoHosts) >
                   0;
        },
        20000))
        << clientStates() << log.finish();
    settle(1000);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Migrating host -- I'm the new host!"), 2);
    EXPECT_GE(zvtest::countInLog(text, "Two hosts detected -- aborting session"), 1);
    // No machine settles for the other as its host while taking the role itself.
    EXPECT_FALSE(session(1).getHostIndex() == 2 && session(2).getHostIndex() == 1);
}

TEST_F(SessionMigrationTest, TheHostLostBeforeThePublicGameStartsIsOneHostDisconnectOnEachClient)
{
    startThree(false);
    zvtest::LogCapture log;
    dropHost();
    settle(3000);
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(errors(n).size(), 1u) << log.finish();
        EXPECT_EQ(errors(n)[0].m_error, GameSession::ErrorHostDisconnect);
        EXPECT_EQ(errors(n)[0].m_reason, GameSession::ReasonRemoteRequest);
        EXPECT_FALSE(session(n).isHostMigrationPending());
        EXPECT_EQ(session(n).getHostIndex(), -1);
    }
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Starting host migration!"), 0);
}

TEST_F(SessionMigrationTest, ARoundRiddenByStandInResultsLeavesTheSameStandingsAndPointsEverywhere)
{
    startThree(true);
    zvtest::LogCapture log;
    startRoundOn({0, 1, 2});
    // Each machine's player: the leader, one 1001 ms behind, one 40 s behind.
    const uint32_t times[] = {60000, 61001, 100000};
    for (int p = 0; p < 3; ++p)
        finish(p, times[p]);
    reachIntermission({0, 1, 2});
    settle(500);
    EXPECT_EQ(standings(0), "0:1:1:10:10 1:2:2:9:9 2:3:3:1:1 ");
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(standings(n), standings(0));
        for (uint32_t member = 0; member < 3; ++member) {
            const RankingSession::Entry* entry = session(n).getRanking().getEntry(member);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->m_time, times[member]);
            EXPECT_TRUE(entry->isFinished());
        }
        EXPECT_EQ(session(n).getRoundNumber(), 1);
        EXPECT_TRUE(errors(n).empty());
    }
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Ending round 1/2 of track 0/1"), 3);
}

TEST_F(SessionMigrationTest, ARoundUnderWayWhenTheHostDropsEndsUnderTheNewHost)
{
    startThree(true);
    zvtest::LogCapture log;
    startRoundOn({0, 1, 2});
    // One client has finished and waits for the others when the host's machine goes.
    finish(1, 61001);
    settle(300);
    ASSERT_NE(session(1).findRequest(GameSession::StateRoundEnded), nullptr);
    dropHost();
    ASSERT_TRUE(m_loop.runUntil(
        [&] {
            return session(1).getHostIndex() > 0 && session(1).getHostIndex() == session(2).getHostIndex() &&
                   !session(1).isHostMigrationPending() && !session(2).isHostMigrationPending();
        },
        20000))
        << clientStates() << log.finish();
    // The finished client's step is still under way and still polled.
    ASSERT_NE(session(1).findRequest(GameSession::StateRoundEnded), nullptr);
    EXPECT_TRUE(static_cast<kz::system::SoftwareTimer&>(session(1)).isPending());
    finish(2, 60000);
    reachIntermission({1, 2});
    settle(500);
    // The host's player is out of the round without a result: no points, ranked after the others.
    EXPECT_EQ(standings(1), "0:3:3:0:0 1:2:2:9:9 2:1:1:10:10 ");
    EXPECT_EQ(standings(2), standings(1));
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(session(n).getRanking().getEntry(0)->isOut());
        EXPECT_TRUE(errors(n).empty());
    }
    // The step was announced again to the member still there once the migration completed.
    EXPECT_GE(zvtest::countInLog(log.finish(), "[StateRoundEnded]: Resyncing with user 2 with status"), 1);
}

// The migration's time-out: once it has activated, it goes on without the member that never
// executed it, and the new host kicks that member; before, it would hang until the session's
// hung-step detector failed it.
TEST_F(SessionMigrationTest, AnActivatedMigrationThatTimesOutGoesOnWithoutTheMissingMember)
{
    kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_publicSession;
    TransitionSettings& migration = machine.m_transitions.at(machine.m_transitions.getCount() - 1);
    ASSERT_EQ(migration.m_options.at(TransitionSettings::OptionState).value, GameSession::StateHostMigrated);
    migration.m_options.at(TransitionSettings::OptionTimeout).set(3000);
    migration.m_options.at(TransitionSettings::OptionAutoTimeout).set(1);
    m_make = [](const S& settings, kz::system::TimerManager* timers) { return new UnfollowingSession(settings, timers); };
    startThree(true);
    zvtest::LogCapture log;
    dropHost();
    ASSERT_TRUE(m_loop.runUntil(
        [&] {
            for (int n : {1, 2})
                if (session(n).isHost() && !session(n).isHostMigrationPending())
                    return true;
            return false;
        },
        20000))
        << clientStates() << log.finish();
    const int winner = session(1).isHost() ? 1 : 2;
    const int other = 3 - winner;
    settle(500);
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Migrating host -- I'm the new host!"), 1) << text;
    EXPECT_GE(zvtest::countInLog(text, "Host migration status on timeout: nready="), 1) << text;
    EXPECT_GE(zvtest::countInLog(text, "Kicking player " + std::to_string(other)), 1) << text;
    EXPECT_EQ(session(winner).getHostIndex(), winner);
    EXPECT_EQ(session(winner).getCurrentState()->getIndex(), GameSession::StateGameStarted) << "the game goes on";
    EXPECT_EQ(members(winner).find(":player" + std::to_string(other) + ":5"), std::string::npos) << members(winner);
    for (const GameSession::Event& e : errors(winner))
        EXPECT_NE(e.m_error, GameSession::ErrorHostMigration) << e.m_reason;
}

} // namespace
} // namespace sessionmigration
