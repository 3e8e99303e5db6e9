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

} // namespace
} // namespace mpgameprocessorloopback
