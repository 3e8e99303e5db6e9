// The presence numbers of the menus and the statistics handler turned into the rich-presence
// values of the local users, as a recording presence component hears them.

#include "Source/GameStates/tGameState.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/stats/tPresenceHandler.h"
#include "Source/tGameBase.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzPresenceClient.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/Source/stats/ConfiguredSessionClient.h"
#include "tests/Source/stats/DocumentsFolder.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/IdleGameState.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace presence_handler_test {
namespace {

using kz::online::GameSession;
using S = kz::online::GameSessionSettings;

// "others(m,i,v)" and "active(m,i,v)" in the order the calls came.
class RecordingPresenceClient : public kz::online::PresenceClient {
public:
    void setPresence(uint32_t value, int32_t contextId, int32_t contextValue) override
    {
        calls.push_back("active(" + text(value, contextId, contextValue) + ")");
    }
    void setOthersPresence(uint32_t value, int32_t contextId, int32_t contextValue) override
    {
        calls.push_back("others(" + text(value, contextId, contextValue) + ")");
    }
    // Both kinds of call go into one list, so comparing it with an expected list checks the order
    // as well as the values, and a surplus call fails the test too.
    std::vector<std::string> calls;

private:
    // The value is unsigned while both context numbers are signed, so an unset context reads as
    // -1, as in "active(6,-1,-1)".
    static std::string text(uint32_t value, int32_t contextId, int32_t contextValue)
    {
        return std::to_string(value) + "," + std::to_string(contextId) + "," + std::to_string(contextValue);
    }
};

// Each expected list starts with this entry: the handler reports to the other users first, with
// the same values whatever number it was given.
const std::string kOthers = "others(11,-1,-1)";

class PresenceHandlerTest : public testing::Test {
protected:
    PresenceHandlerTest()
    {
        kz::online::PresenceClient::setInstance(&m_presence);
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pTrack = &m_track;
    }
    ~PresenceHandlerTest() override
    {
        // The track is a member of this fixture and the game states are locals of a test body,
        // already destroyed by now. Both pointers are cleared first so that destroying the game
        // cannot reach them.
        m_game->m_pTrack = nullptr;
        m_game->m_pGameState = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
        // The recording client dies with this fixture, so it must not stay registered for the next
        // test.
        kz::online::PresenceClient::setInstance(nullptr);
    }

    std::vector<std::string> presenceOf(uint32_t value)
    {
        // Clearing first makes the result hold just the calls of this one number, however often a
        // test asks.
        m_presence.calls.clear();
        PresenceHandler::handleNewPresence(value);
        return m_presence.calls;
    }
    // Built-in tracks as a pack's tracks.xml describes them.
    void describeTracks(const std::string& tracks)
    {
        zvtest::ScratchFolder folder("presence-tracks");
        const std::string path = folder.write("tracks.xml", "<Tracks>\n" + tracks + "</Tracks>\n");
        std::unique_ptr<kz::file::FileManager> own;
        // A file manager that already exists is left alone. One made here belongs to the local
        // pointer and is deleted on return, before the folder object declared above it.
        if (kz::file::g_fileManager == nullptr)
            own.reset(kz::file::createFileManager());
        zvtest::LogCapture quiet;
        // A fatal assertion leaves only this helper, not the test that called it; the test is
        // marked as failed but runs on.
        ASSERT_TRUE(m_game->m_pTrackInfoManager->addTrackPack(0, kz::String(path.c_str())));
    }

    RecordingPresenceClient m_presence;
    GameBase* m_game = nullptr;
    Track m_track;
};

TEST_F(PresenceHandlerTest, EachNumberShowsTheOthersInTheGameAndSetsItsOwnValues)
{
    struct Case {
        uint32_t value;
        const char* active; // null: no call for the active user
    };
    // Numbers 4, 5 and 7 share value 0 and context 4 and differ only in the context value: 0, 1
    // and 2. Number 6 sets nothing for the user yet counts as handled, unlike 11 and 0xFFFFFFFF.
    const Case cases[] = {
        {2, "active(6,-1,-1)"},  {3, "active(8,-1,-1)"},   {4, "active(0,4,0)"},   {5, "active(0,4,1)"},
        {6, nullptr},            {7, "active(0,4,2)"},     {8, "active(10,-1,-1)"}, {9, "active(5,-1,-1)"},
        {10, "active(12,-1,-1)"}, {11, nullptr},           {0xFFFFFFFFu, nullptr},
    };
    for (const Case& c : cases) {
        // A new capture for each case keeps a line logged for one number from counting for the
        // next.
        zvtest::LogCapture log;
        std::vector<std::string> expected = {kOthers};
        if (c.active != nullptr)
            expected.push_back(c.active);
        EXPECT_EQ(presenceOf(c.value), expected) << c.value;
        const bool unhandled = c.value == 11 || c.value == 0xFFFFFFFFu;
        // The number is expected in signed form, so 0xFFFFFFFF is looked for as -1. The closing
        // line break stops a short number from matching the start of a longer one.
        const std::string line = "Unhandled presence value " + std::to_string(static_cast<int32_t>(c.value)) + "\n";
        EXPECT_EQ(log.finish().find(line) != std::string::npos, unhandled) << c.value;
    }
}

TEST_F(PresenceHandlerTest, OnATrackTheValuesComeFromTheStateOrTheTrackDescription)
{
    // Track 12 gives all three values and track 13 only the context id, so the other two must come
    // from somewhere else than the file.
    describeTracks(R"(<Track id="12" mode="zorvan" presenceType="3" presenceParamType="7" context_id="4242"/>)"
                   "\n" R"(<Track id="13" mode="zorvan" context_id="9"/>)" "\n");
    zvtest::IdleGameState menus(GameState::TypeMenus);
    zvtest::IdleGameState play(GameState::TypePlay);
    zvtest::IdleGameState replay(GameState::TypeReplay);
    zvtest::IdleGameState editor(GameState::TypeEditor);

    // In the editor and in a replay the track does not matter.
    TrackTestAccess::setTrackIdentity(m_track, 12, false);
    // Track 12 stays set while the states change. Its own values would give "active(3,7,4242)", so
    // any other result shows that the state was considered before the track.
    m_game->m_pGameState = &editor;
    EXPECT_EQ(presenceOf(0), (std::vector<std::string>{kOthers, "active(7,-1,-1)"}));
    m_game->m_pGameState = &replay;
    // The 12 is a presence value, the same one that number 10 gives, and has nothing to do with
    // the track id 12.
    EXPECT_EQ(presenceOf(0), (std::vector<std::string>{kOthers, "active(12,-1,-1)"}));

    // Riding a described track: its three values from tracks.xml.
    m_game->m_pGameState = &play;
    EXPECT_EQ(presenceOf(0), (std::vector<std::string>{kOthers, "active(3,7,4242)"}));
    // A track of the file without presence attributes has its mode's.
    const TrackInfo* plain = m_game->m_pTrackInfoManager->getTrackInfo(13);
    ASSERT_NE(plain, nullptr);
    TrackTestAccess::setTrackIdentity(m_track, 13, false);
    // The first two values are read back from the loaded description instead of being written out,
    // so this holds whatever the mode supplies; only the 9 is taken from the file above.
    EXPECT_EQ(presenceOf(0), (std::vector<std::string>{kOthers, "active(" + std::to_string(plain->presenceType) + "," +
                                                                  std::to_string(plain->presenceParamType) + ",9)"}));
    // A track nobody described (a player's own one) and no track at all: nothing for the user.
    for (GameState* state : {static_cast<GameState*>(&play), static_cast<GameState*>(&menus)}) {
        m_game->m_pGameState = state;
        TrackTestAccess::setTrackIdentity(m_track, 4000, true);
        EXPECT_EQ(presenceOf(0), std::vector<std::string>{kOthers});
    }
    // The menus state from the last pass of the loop is still set here.
    m_game->m_pTrack = nullptr;
    EXPECT_EQ(presenceOf(0), std::vector<std::string>{kOthers});
}

TEST_F(PresenceHandlerTest, TheRaceKindFollowsTheModeAndTheSessionType)
{
    struct Case {
        int32_t mode;
        int32_t heatMode;
        int32_t global;
        int32_t other;
    };
    // Modes 0, 1 and 2 give 2, 1 and 0 in a global session and three more in the others, so mode 0
    // gives 5. Mode 3 ignores the session type and goes by the heat mode: 0, 1 and 2 give 5, 4 and
    // 3, and 7 gives 0. Modes 4 and -1 give 0.
    const Case cases[] = {
        {0, -1, 2, 5}, {1, -1, 1, 4}, {2, -1, 0, 3}, {3, 0, 5, 5}, {3, 1, 4, 4},
        {3, 2, 3, 3},  {3, 7, 0, 0},  {4, -1, 0, 0}, {-1, -1, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PresenceHandler::raceKindOf(c.mode, GameSession::TypeGlobal, c.heatMode), c.global) << c.mode;
        for (int type : {GameSession::TypeSingle, GameSession::TypePrivate, GameSession::TypeLocal})
            EXPECT_EQ(PresenceHandler::raceKindOf(c.mode, type, c.heatMode), c.other) << c.mode << " " << type;
    }
}

class MultiplayerPresenceTest : public PresenceHandlerTest {
protected:
    // The order of these members matters: the profile system is built with the path of the folder
    // above it, and is destroyed before that folder.
    zvtest::DocumentsFolder m_documents{"presence-multiplayer"};
    zvtest::ProfileSystem m_profileSystem{m_documents.path()};
    zvtest::ConfiguredSessionClient m_sessions;
};

TEST_F(MultiplayerPresenceTest, AMultiplayerRaceShowsItsKindOnlyWhileItsGameRuns)
{
    zvtest::LogCapture quiet;
    std::unique_ptr<GameSession> session(m_sessions.client.createSessionOfType(GameSession::TypeSingle));
    ASSERT_NE(session, nullptr);
    // No processor, or one without a session: not racing.
    EXPECT_EQ(presenceOf(1), (std::vector<std::string>{kOthers, "active(9,5,7)"}));
    MPGameProcessor processor;
    processor.init();
    // The 7 stands for not racing. It lies outside the 0 to 5 that the race kinds take in these
    // tests, so the two cannot be confused.
    EXPECT_EQ(presenceOf(1), (std::vector<std::string>{kOthers, "active(9,5,7)"}));

    processor.setSession(session.get());
    // Joining is requested only if the request to initialise was accepted; the state itself is
    // reached later, while the client is run.
    ASSERT_TRUE(session->requestInit() && session->requestJoin());
    ASSERT_TRUE(m_sessions.run([&] { return session->isStateSet(GameSession::StateJoined); }));
    EXPECT_EQ(presenceOf(1), (std::vector<std::string>{kOthers, "active(9,5,7)"})) << "joined, not started";
    ASSERT_TRUE(session->startGame());
    ASSERT_TRUE(m_sessions.run([&] { return session->isStateSet(GameSession::StateGameStarted); }));

    // This is a reference to the session's own settings, so each case below changes the running
    // session in place, with no new session or restart.
    S& settings = session->getSessionSettings();
    struct Case {
        int32_t type;
        int32_t mode;
        int32_t kind;
    };
    // Mode 0 gives 2 in a global session and 5 in a private one, as in the race kind table. Mode 3
    // gives 0 here, where the test sets no heat mode.
    const Case cases[] = {{GameSession::TypeGlobal, 0, 2}, {GameSession::TypeGlobal, 1, 1}, {GameSession::TypeGlobal, 2, 0},
                          {GameSession::TypePrivate, 0, 5}, {GameSession::TypePrivate, 2, 3}, {GameSession::TypeLocal, 1, 4},
                          {GameSession::TypeGlobal, 3, 0}, {GameSession::TypeGlobal, 9, 0}};
    for (const Case& c : cases) {
        settings.m_type.set(static_cast<uint8_t>(c.type));
        settings.setOption(S::OptionMode, c.mode);
        EXPECT_EQ(presenceOf(1), (std::vector<std::string>{kOthers, "active(9,5," + std::to_string(c.kind) + ")"}))
            << c.type << " " << c.mode;
    }

    // A same-screen race shows nothing for the user.
    TrackTestAccess::setGameType(m_track, Track::GameTypeLocalMultiplayer);
    // The game is still running with the last case's settings, which just gave "active(9,5,0)", so
    // the missing call is due to the track's game type alone.
    EXPECT_EQ(presenceOf(1), std::vector<std::string>{kOthers});
    // Without this the check after the end of the game would meet the same-screen rule instead.
    TrackTestAccess::setGameType(m_track, Track::GameTypeSinglePlayer);

    settings.m_type.set(static_cast<uint8_t>(GameSession::TypeSingle));
    ASSERT_TRUE(session->endGame());
    ASSERT_TRUE(m_sessions.run([&] { return session->isStateSet(GameSession::StateGameEnded); }));
    EXPECT_EQ(presenceOf(1), (std::vector<std::string>{kOthers, "active(9,5,7)"})) << "the game has ended";
    // The processor was lent a raw pointer while the unique_ptr kept ownership, so the session is
    // detached before both go out of scope.
    processor.setSession(nullptr);
}

} // namespace
} // namespace presence_handler_test
