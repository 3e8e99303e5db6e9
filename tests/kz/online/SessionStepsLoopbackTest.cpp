#include "tests/kz/online/SessionLoopback.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/file/kzFileManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace sessionloopback {
namespace {

using G = GameSession;

// A host and a client on loopback whose steps after the game's start are taken together: every
// member requests and readies them. One track of two rounds.
class SessionStepsLoopback : public SessionLoopback {
public:
    SessionStepsLoopback()
    {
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

    // The machine takes its share of the step into the state: the game's start at the shared
    // time, time synchronisation by its own action, any other step requested and readied.
    bool takeStep(int p, int target)
    {
        if (target == G::StateGameStarted)
            return session(p).startGame();
        if (!session(p).requestTransition({target}))
            return false;
        return target == G::StateTimeSynced || session(p).readyState(target);
    }
    bool in(int p, int state) { return session(p).getCurrentState()->getIndex() == state; }
    bool bothIn(int state, uint32_t ms = 20000)
    {
        return m_loop.runUntil([&] { return in(0, state) && in(1, state); }, ms);
    }
    // Both joined, then every step of the path taken by the client first, then the host.
    void reach(int state)
    {
        zvtest::LogCapture quiet;
        addMachine(1);
        ASSERT_TRUE(join(0));
        addMachine(2);
        ASSERT_TRUE(join(1));
        ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == members(1); }, 20000));
        for (int target : kPath) {
            if (in(0, state))
                return;
            for (int p : {1, 0})
                ASSERT_TRUE(takeStep(p, target)) << p << " towards " << G::getStateName(target) << " in " << states();
            ASSERT_TRUE(bothIn(target)) << G::getStateName(target) << ": " << states();
        }
    }

    static constexpr int kPath[] = {G::StateTimeSynced, G::StateGameStarted, G::StateSettingsConfigured,
                                    G::StateRoundStarted, G::StateRoundEnded};
};

// The host changes the session's settings while the client already waits in a step taken
// together (as the host closes its room to invitations on reaching Settings Configured). The new
// settings reach the client, and the host's own copy changes, in the middle of the step; neither
// may forget who was ready for it.
struct StepUnderSettings {
    int m_from;
    int m_to;
};

class SettingsInTheMiddleOfAStep : public SessionStepsLoopback,
                                   public testing::WithParamInterface<StepUnderSettings> {};

TEST_P(SettingsInTheMiddleOfAStep, DoNotUndoTheReadinessTheStepWaitsOn)
{
    const StepUnderSettings step = GetParam();
    reach(step.m_from);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(bothIn(step.m_from)) << states();
    zvtest::LogCapture quiet;
    ASSERT_TRUE(takeStep(1, step.m_to));
    // The client's request and readiness reach the host.
    settle(500);
    ASSERT_FALSE(in(1, step.m_to)) << "the client waits for the host";
    session(0).disableInvites();
    ASSERT_TRUE(m_loop.runUntil([&] { return session(1).getSessionSettings().hasFlag(S::FlagInvitesDisabled); }, 2000));
    ASSERT_TRUE(takeStep(0, step.m_to));
    // Well below the time after which a hung step is reported.
    EXPECT_TRUE(bothIn(step.m_to, 3000)) << G::getStateName(step.m_to) << ": " << states();
}

INSTANTIATE_TEST_SUITE_P(
    CollectiveSteps, SettingsInTheMiddleOfAStep,
    testing::Values(StepUnderSettings{G::StateJoined, G::StateTimeSynced},
                    StepUnderSettings{G::StateGameStarted, G::StateSettingsConfigured},
                    StepUnderSettings{G::StateSettingsConfigured, G::StateRoundStarted},
                    StepUnderSettings{G::StateRoundStarted, G::StateRoundEnded}),
    [](const testing::TestParamInfo<StepUnderSettings>& info) {
        return std::string("Into") + G::getStateName(info.param.m_to);
    });

using SessionRoundEndLoopback = SessionStepsLoopback;

// The client finishes and asks for the round's end; the host's player fails afterwards (it
// only becomes ready for the end). Both end the round.
TEST_F(SessionRoundEndLoopback, AHostThatFailsAfterAClientFinishedEndsTheRoundWithIt)
{
    reach(G::StateRoundStarted);
    if (HasFatalFailure())
        return;
    zvtest::LogCapture quiet;
    session(1).endRound(false, 0);
    settle(500);
    ASSERT_FALSE(in(1, G::StateRoundEnded)) << "the client waits for the host";
    session(0).endRound(true, 0);
    EXPECT_TRUE(bothIn(G::StateRoundEnded, 3000)) << states();
}

// A party's private race with the states of the engine's own configuration: from the game room to
// the game's end, each machine does only what the race flow does at each step (its vote or the
// host's start, its bike, its loaded track, its track's start request, its rider's finish). No
// step may wait for a request that nothing in the game makes.
class ConfiguredPrivateRaceLoopback : public SessionStepsLoopback {
public:
    ConfiguredPrivateRaceLoopback()
    {
        EXPECT_TRUE(G::registerStateNames());
        if (kz::file::g_fileManager == nullptr)
            m_files.reset(kz::file::createFileManager());
        kz::file::g_fileManager->setWorkingDirectory(kz::String(ZV_SOURCE_DIR "/data/config"));
        zvtest::LogCapture quiet;
        kz::XMLConfigLoader loader;
        EXPECT_TRUE(loader.load(kz::String("conf_kz.xml")));
        kz::mp::MultiplayerSubSystem configured;
        configured.configure(kz::String("multiplayer"), loader);
        m_multiplayer.getMultiplayerSettings().m_privateSession = configured.getMultiplayerSettings().m_privateSession;
        // One heat of one round.
        m_configure = [base = m_configure](S& settings) {
            base(settings);
            settings.m_game.m_tracks[0].m_numRounds.set(1);
        };
    }
    // Both machines have asked for the step out of where they are without anyone's request.
    bool bothAsked(int state)
    {
        return m_loop.runUntil(
            [&] { return session(0).findRequest(state) != nullptr && session(1).findRequest(state) != nullptr; }, 5000);
    }

    std::unique_ptr<kz::file::FileManager> m_files;
};

TEST_F(ConfiguredPrivateRaceLoopback, TheRaceFlowsOwnCallsTakeBothMembersFromTheGameRoomToTheGamesEnd)
{
    zvtest::LogCapture log;
    addMachine(1);
    ASSERT_TRUE(join(0));
    addMachine(2);
    ASSERT_TRUE(join(1));
    ASSERT_TRUE(m_loop.runUntil([&] { return members(0) == members(1); }, 20000));
    // The game room: the host opens it and starts the race; the client, which the host's start
    // brings into the step, readies it with its vote.
    ASSERT_TRUE(session(0).requestSettingsConfigured());
    for (int p : {0, 1})
        ASSERT_TRUE(m_loop.runUntil([&] { return session(p).readySettingsConfigured(); }, 5000)) << p;
    // The settings begin the game by themselves, and the game asks for the bike selection; each
    // member's bike readies it.
    ASSERT_TRUE(bothIn(G::StateGameStarted)) << states() << log.finish();
    ASSERT_TRUE(bothAsked(G::StateSettingsConfigured2)) << states();
    settle(500);
    ASSERT_TRUE(in(0, G::StateGameStarted)) << "the bike selection waits for the bikes";
    for (int p : {1, 0})
        ASSERT_TRUE(session(p).readyState(G::StateSettingsConfigured2)) << p;
    // The pre-race step follows by itself and asks for the loading, which each loaded track readies.
    ASSERT_TRUE(bothIn(G::StatePreRound)) << states();
    ASSERT_TRUE(bothAsked(G::StateGameLoaded)) << states();
    settle(500);
    ASSERT_TRUE(in(1, G::StatePreRound)) << "the loading waits for the tracks";
    for (int p : {1, 0})
        ASSERT_TRUE(session(p).endGameLoading()) << p;
    ASSERT_TRUE(bothIn(G::StateGameLoaded)) << states();
    // One machine's track asks for the round: both start it, and the other machine, whose own
    // track has not asked yet, counts the round all the same. The riders' finishes end it, and
    // with it the game of one round.
    ASSERT_TRUE(session(1).startRound());
    ASSERT_TRUE(bothIn(G::StateRoundStarted)) << states();
    for (int p = 0; p < 2; ++p)
        EXPECT_EQ(session(p).getRoundNumber(), 1) << p;
    for (int p : {1, 0})
        session(p).endRound(false, 0);
    ASSERT_TRUE(bothIn(G::StateGameEnded)) << states();
    for (int p = 0; p < 2; ++p)
        EXPECT_TRUE(errors(p).empty()) << p << "\n" << log.finish();
}

} // namespace
} // namespace sessionloopback
