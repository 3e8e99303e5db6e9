#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/bike/tBikeGear.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "tests/Source/gameplay/BikeTestAccess.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/kz/online/SessionLoopback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace mpgameprocessorloopback {
namespace {

using namespace sessionloopback;
using kz::online::RankingSession;
using G = GameSession;

// Two private sessions in one process, the host at 127.0.0.2 and a client at 127.0.0.3, each bound
// to its own address and followed by a game processor of its own. Their states: None -> Inited ->
// Joined on each machine; Joined -> TimeSynced together; TimeSynced -> GameStarted at one shared
// time; then settings, the round and its end, every step together. One heat of two rounds.
// The game's running track stands for the host's: its remote bike is the client's player.
class MPGameProcessorLoopbackTest : public SessionLoopback {
public:
    MPGameProcessorLoopbackTest()
    {
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pTrack = &m_track;
        kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_privateSession;
        const int together[][2] = {{G::StateGameStarted, G::StateSettingsConfigured},
                                   {G::StateSettingsConfigured, G::StateRoundStarted},
                                   {G::StateRoundStarted, G::StateRoundEnded},
                                   {G::StateRoundEnded, G::StateIntermissionStarted}};
        for (const auto& step : together)
            link(machine, step[0], step[1], TransitionSettings::TypeCollective);
        for (int i = 0; i <= G::StateSessionMigrated; ++i)
            machine.m_states.at(i).m_parameters.at(kz::StateSettings::ParameterName) = G::getStateName(i);
        m_configure = [](S& settings) {
            kz::online::TrackSettings& track = settings.m_game.m_tracks.append();
            track.m_id.set(100);
            track.m_numRounds.set(2);
            track.m_type.set(0);
            settings.m_game.m_numTracks.set(1);
            settings.setOption(S::OptionTrackVote, 0);
        };
    }
    ~MPGameProcessorLoopbackTest() override
    {
        for (std::unique_ptr<MPGameProcessor>& p : m_processors)
            p->setSession(nullptr);
        m_game->m_pTrack = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    // Both machines joined, each followed by its processor, and their game started.
    void startTwo()
    {
        zvtest::LogCapture quiet;
        addMachine(1);
        ASSERT_TRUE(join(0));
        addMachine(2);
        ASSERT_TRUE(join(1));
        ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == members(1); }, 20000));
        ASSERT_EQ(members(0), "0:player0:5 1:player1:5 ");
        for (int p = 0; p < 2; ++p) {
            m_processors.push_back(std::make_unique<MPGameProcessor>());
            m_processors.back()->setSession(&session(p));
        }
        // The host's processor is the one its track asks.
        m_processors[0]->init();
        TrackTestAccess::setGameType(m_track, Track::GameTypeGlobalMultiplayer);
        for (int p = 0; p < 2; ++p)
            ASSERT_TRUE(session(p).requestTransition({G::StateTimeSynced}));
        ASSERT_TRUE(bothIn(G::StateTimeSynced)) << states();
        for (int p : {1, 0})
            ASSERT_TRUE(session(p).startGame());
        ASSERT_TRUE(bothIn(G::StateGameStarted)) << states();
    }
    // Settings configured and the round started on both, each step readied as the race flow does.
    void startRound()
    {
        for (int p = 0; p < 2; ++p) {
            ASSERT_TRUE(session(p).requestSettingsConfigured()) << p << " in " << states();
            ASSERT_TRUE(session(p).readySettingsConfigured()) << p << " in " << states();
        }
        ASSERT_TRUE(bothIn(G::StateSettingsConfigured)) << states();
        // The host closes its room to invitations there; its settings may reach the client in the
        // middle of the round's start.
        for (int p : {1, 0})
            ASSERT_TRUE(session(p).startRound() && session(p).readyState(G::StateRoundStarted)) << p;
        ASSERT_TRUE(bothIn(G::StateRoundStarted)) << states();
    }
    bool bothIn(int state)
    {
        return m_loop.runUntil(
            [&] {
                return session(0).getCurrentState()->getIndex() == state && session(1).getCurrentState()->getIndex() == state;
            },
            20000);
    }
    // The machine's player crosses the line with the time and ends its round.
    void finish(int p, uint32_t time)
    {
        RankingSession& ranking = session(p).getRanking();
        ranking.setTime(static_cast<uint32_t>(p), time);
        ranking.postResult(static_cast<uint32_t>(p));
        session(p).endRound(false, 0);
    }
    // "member:rank:order:time:progress:flags:points" of every entry as the machine holds them.
    std::string standings(int p)
    {
        std::string text;
        const RankingSession& ranking = session(p).getRanking();
        for (uint32_t i = 0; i < 2; ++i)
            if (const RankingSession::Entry* e = ranking.getEntry(i))
                text += std::to_string(i) + ":" + std::to_string(e->m_rank) + ":" + std::to_string(e->m_order) + ":" +
                        std::to_string(e->m_time) + ":" + std::to_string(e->m_progress) + ":" +
                        std::to_string(e->m_flags) + ":" + std::to_string(e->m_points) + " ";
        return text;
    }
    // The host's own player on its track, the given way along the line.
    Bike& addHostBike(float linePosition)
    {
        auto* bike = new Bike(m_track, 0);
        bike->setBikeNumber(0);
        BikeTestAccess::setLinePosition(*bike, linePosition);
        TrackTestAccess::addLocalBike(m_track, bike);
        return *bike;
    }
    // The client's player on the host's track, as the online start adds it.
    Bike& addClientBike()
    {
        auto* bike = new Bike(m_track, 0);
        bike->setBikeNumber(1);
        bike->setSimulated(false);
        TrackTestAccess::addRemoteBike(m_track, bike);
        return *bike;
    }

    GameBase* m_game = nullptr;
    Track m_track;
    std::vector<std::unique_ptr<MPGameProcessor>> m_processors;
};

TEST_F(MPGameProcessorLoopbackTest, ARoundRiddenByBothEndsLeavesTheSameRankingOnBoth)
{
    startTwo();
    zvtest::LogCapture log;
    startRound();
    // The client finishes with its time; the host's bike crosses the line on its track, which
    // writes its result (a track without checkpoints has no split time: 0).
    finish(1, 41000);
    Bike& hostBike = addHostBike(1.0f);
    hostBike.addFlags(Bike::FlagFinishReached);
    m_track.addRankingDataForBike(&hostBike);
    session(0).endRound(false, 0);
    ASSERT_TRUE(m_loop.runUntil(
        [&] {
            return session(0).findRequest(G::StateIntermissionStarted) != nullptr &&
                   session(1).findRequest(G::StateIntermissionStarted) != nullptr;
        },
        20000))
        << states();
    for (int p = 0; p < 2; ++p)
        ASSERT_TRUE(session(p).readyState(G::StateIntermissionStarted));
    ASSERT_TRUE(bothIn(G::StateIntermissionStarted)) << states();
    ASSERT_TRUE(m_loop.runUntil([&] { return standings(0) == standings(1); }, 5000))
        << standings(0) << "|" << standings(1);
    const std::string text = log.finish();
    EXPECT_EQ(standings(0), standings(1));
    const RankingSession::Entry* host = session(0).getRanking().getEntry(0);
    const RankingSession::Entry* client = session(0).getRanking().getEntry(1);
    ASSERT_TRUE(host != nullptr && client != nullptr) << standings(0);
    EXPECT_EQ(host->m_rank, 1u) << standings(0);
    EXPECT_EQ(client->m_rank, 2u) << standings(0);
    EXPECT_EQ(client->m_time, 41000u);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE(p);
        const RankingSession::Entry* written = session(p).getRanking().getEntry(0);
        ASSERT_NE(written, nullptr);
        EXPECT_TRUE(written->isFinished());
        EXPECT_EQ(written->m_progress, 10000u) << "the distance travels with the result";
    }
    EXPECT_EQ(zvtest::countInLog(text, "Adding ranking data for bike 0: FINISHED, dist=10000"), 1) << text;
    // Each processor gave the round its end time-out and named both riders as ghosts.
    EXPECT_EQ(zvtest::countInLog(text, "Setting round-end timeout to 20000ms"), 2) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Setting 2 ghost names"), 2) << text;
    for (int p = 0; p < 2; ++p)
        EXPECT_TRUE(errors(p).empty()) << p;
}

TEST_F(MPGameProcessorLoopbackTest, AClientLeavingMidRoundTakesItsBikeAwayAndRenamesTheGhosts)
{
    startTwo();
    addClientBike();
    {
        zvtest::LogCapture quiet;
        startRound();
    }
    ASSERT_NE(m_track.findRemoteBike(1), nullptr);
    zvtest::LogCapture log;
    // The client's machine goes, and with it its connection to the host.
    m_processors[1]->setSession(nullptr);
    machine(1).m_session.reset();
    ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == "0:player0:5 "; }, 30000)) << members(0);
    settle(200);
    const std::string text = log.finish();
    EXPECT_EQ(m_track.findRemoteBike(1), nullptr) << text;
    EXPECT_EQ(m_track.getRemoteBikeCount(), 0u);
    EXPECT_EQ(session(0).getCurrentState()->getIndex(), G::StateRoundStarted) << "the round goes on";
    // The leaver is announced, its bike goes, and the ghosts are named again without it.
    size_t at = 0;
    for (const char* line : {"Show player removed:player1", "Removing remote bike of player 1", "Setting ghost name player0",
                             "Setting 1 ghost names"}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("Setting ghost name player1"), std::string::npos) << text;
}

TEST_F(MPGameProcessorLoopbackTest, TheHostsRaceStartReadsTheClientsBikeGearAndDrivingLinesFromTheSession)
{
    startTwo();
    // The client's bike and gear travel with its user settings, as its bike choice sends them.
    BikeGear gear;
    gear.riderItems[0] = 17;
    gear.riderColors[3][1] = 0x07E0;
    gear.bikePartColors[20][1] = 0xF800;
    uint8_t bytes[BikeGear::kByteSize] = {};
    kz::ByteWriter writer(bytes, BikeGear::kByteSize);
    gear.write(writer);
    User& client = *machine(1).m_user;
    client.m_settings.m_options.at(kz::online::UserSettings::OptionCharacterChoice).set(4);
    client.m_settings.m_data.write(bytes, BikeGear::kByteSize);
    client.m_settings.m_dataFlags |= kz::kSettingModified;
    session(1).synchronizeSettings();
    ASSERT_TRUE(m_loop.runUntil(
        [&] {
            const User* seen = GameSession::userOf(session(0).getSlot(1));
            return seen != nullptr && seen->m_settings.m_data.getUnreadCount() == BikeGear::kByteSize;
        },
        5000));
    uint8_t blocks[2][32] = {};
    for (int p : {1, 0}) {
        // The processor made current is the one the track asks.
        zvtest::LogCapture quiet;
        m_processors[static_cast<size_t>(p)]->init();
        TrackTestAccess::copySessionLineAssignment(m_track, blocks[p]);
    }
    TrackTestAccess::SessionPlayer players[4];
    ASSERT_EQ(TrackTestAccess::sessionRemotePlayers(m_track, players, 4), 1);
    EXPECT_EQ(players[0].playerId, 1u);
    EXPECT_STREQ(players[0].name, "player1");
    EXPECT_EQ(players[0].bikeId, 4);
    EXPECT_TRUE(players[0].gear == gear);
    EXPECT_EQ(TrackTestAccess::sessionMemberCount(m_track), 2u);
    EXPECT_EQ(TrackTestAccess::sessionLocalPlayerId(m_track), 0u);
    // The host drew a line for both players at the game's start; the client holds the same block.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(blocks[0]), 32), std::string(reinterpret_cast<const char*>(blocks[1]), 32));
    std::vector<uint32_t> keys;
    kz::ByteReader reader(blocks[0], 32);
    for (int pair = 0; pair < 2; ++pair) {
        keys.push_back(reader.u32());
        const uint32_t line = reader.u32();
        EXPECT_EQ(TrackTestAccess::lineOfPlayer(blocks[0], keys.back()), static_cast<int32_t>(line));
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (std::vector<uint32_t>{0, 1})) << "a pair for each member";
}

// The host's track waits for its slowest peer before the race's end: the largest round trip of
// its connected peers, in frames of 16 ms, plus 3. A peer no longer reachable is not waited for.
TEST_F(MPGameProcessorLoopbackTest, TheRacesEndWaitsForTheSlowestConnectedPeer)
{
    startTwo();
    Member& client = session(0).getSlot(1);
    ASSERT_TRUE(client.isReachable());
    kz::network::QoSInfo* quality = client.m_connection->getQoSInfo();
    ASSERT_NE(quality, nullptr);
    quality->m_maxRoundTrip = 320;
    EXPECT_EQ(session(0).getLargestPeerDelay(), 320u);
    EXPECT_EQ(m_track.getNetworkInputDelay(Track::GameTypeGlobalMultiplayer), 320 / 16 + 3);
    EXPECT_EQ(m_track.getNetworkInputDelay(Track::GameTypeLocalMultiplayer), 0) << "no peers on one screen";
    const int32_t joined = client.m_state;
    client.m_state = Member::StateAdded;
    EXPECT_EQ(session(0).getLargestPeerDelay(), 0u);
    EXPECT_EQ(m_track.getNetworkInputDelay(Track::GameTypeGlobalMultiplayer), 3);
    client.m_state = joined;
    m_processors[0]->setSession(nullptr);
    EXPECT_EQ(m_track.getNetworkInputDelay(Track::GameTypeGlobalMultiplayer), 3) << "without a session";
}

// The host's own player crosses the line: the session hears its round's end, and the player's
// text names its place; the client's player gives up and is shown as not finished.
TEST_F(MPGameProcessorLoopbackTest, ALocalFinishGoesToTheSessionWithThePlayersPlace)
{
    startTwo();
    {
        zvtest::LogCapture quiet;
        startRound();
    }
    Bike& hostBike = addHostBike(1.0f);
    hostBike.addFlags(Bike::FlagFinishReached);
    m_track.addRankingDataForBike(&hostBike);
    m_track.setState(Track::StateStarted);
    zvtest::LogCapture log;
    m_track.trackFinishedInternal(0, false, &hostBike);
    std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Calling end round for player 0 (failed=0)"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "FinishText: MP_YOU  MP_FINISHED "), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Info bar 'MP_YOU  MP_FINISHED MP_FIRST'"), 1) << text;
    EXPECT_TRUE(hostBike.hasFlag(Bike::FlagRaceOver));

    // The client's track, with its processor current, sees its player give up.
    Bike& clientBike = addHostBike(0.5f);
    clientBike.setBikeNumber(1);
    m_processors[1]->init();
    m_track.setState(Track::StateStarted);
    zvtest::LogCapture gaveUp;
    m_track.trackFinishedInternal(0, true, &clientBike);
    text = gaveUp.finish();
    EXPECT_EQ(zvtest::countInLog(text, "Calling end round for player 0 (failed=1)"), 1) << text;
    EXPECT_EQ(zvtest::countInLog(text, "Info bar 'MP_DNF player1'"), 1) << text;
    // A bike of no member of the session is not the session's.
    Bike& stranger = addHostBike(0.1f);
    stranger.setBikeNumber(7);
    zvtest::LogCapture none;
    m_track.trackFinishedInternal(0, false, &stranger);
    EXPECT_EQ(zvtest::countInLog(none.finish(), "Calling end round"), 0);
}

// The same two machines whose round starts at a shared time 3 s after both are ready.
class MPGameProcessorCountdownTest : public MPGameProcessorLoopbackTest {
public:
    MPGameProcessorCountdownTest()
    {
        kz::StateMachineSettings& machine = m_multiplayer.getMultiplayerSettings().m_privateSession;
        TransitionSettings& start = machine.m_states.at(G::StateSettingsConfigured).m_transitions[0];
        start.m_type.set(TransitionSettings::TypeSyncPoint);
        start.m_options.at(TransitionSettings::OptionSyncDelay).set(3000);
    }
};

// The host's track follows the session's start: waiting for the timer, then counting 3, 2, 1 on
// the scheduled start's timer, then starting the race when the round has started; the client's
// session holds a start timer too. No start timer is left once the round runs.
TEST_F(MPGameProcessorCountdownTest, TheHostsTrackCountsDownToTheSessionsScheduledRoundStart)
{
    startTwo();
    m_track.setState(Track::StateStarting);
    int32_t remaining = -1;
    EXPECT_EQ(TrackTestAccess::sessionCountdownStage(m_track, remaining), TrackTestAccess::SessionCountdown::None)
        << "outside the round";
    zvtest::LogCapture log;
    for (int p = 0; p < 2; ++p) {
        ASSERT_TRUE(session(p).requestSettingsConfigured());
        ASSERT_TRUE(session(p).readySettingsConfigured());
    }
    ASSERT_TRUE(bothIn(G::StateSettingsConfigured)) << states();
    EXPECT_EQ(TrackTestAccess::sessionCountdownStage(m_track, remaining), TrackTestAccess::SessionCountdown::AwaitingTimer);
    EXPECT_FALSE(TrackTestAccess::sessionHasRaceStartTimer(m_track));
    for (int p : {1, 0})
        ASSERT_TRUE(session(p).startRound() && session(p).readyState(G::StateRoundStarted)) << p;
    bool clientTimer = false;
    int32_t mostRemaining = 0;
    ASSERT_TRUE(m_loop.runUntil(
        [&] {
            clientTimer = clientTimer || session(1).hasStartTimer();
            if (TrackTestAccess::sessionHasRaceStartTimer(m_track))
                mostRemaining = std::max(mostRemaining, session(0).getStartTimerRemaining());
            if (m_track.getState() == Track::StateStarting)
                TrackTestAccess::pollTrackStart(m_track);
            return m_track.getState() == Track::StateStarted;
        },
        20000))
        << states();
    const std::string text = log.finish();
    EXPECT_TRUE(clientTimer);
    EXPECT_GT(mostRemaining, 2000);
    EXPECT_LE(mostRemaining, 3000);
    EXPECT_TRUE(session(0).isStateReached(G::StateRoundStarted));
    EXPECT_EQ(TrackTestAccess::sessionCountdownStage(m_track, remaining), TrackTestAccess::SessionCountdown::RaceReached);
    EXPECT_FALSE(session(0).hasStartTimer());
    EXPECT_EQ(session(0).getStartTimerRemaining(), 0);
    size_t at = 0;
    for (const char* line : {"Updating race countdown for second 3", "Updating race countdown for second 2",
                             "Updating race countdown for second 1"}) {
        at = text.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(zvtest::countInLog(text, "Updating race countdown for second"), 3) << text;
}

} // namespace
} // namespace mpgameprocessorloopback
