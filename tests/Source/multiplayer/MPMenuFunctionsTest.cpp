#include "Source/DelayedOperation/tDOJoinLocalRace.h"
#include "Source/DelayedOperation/tDOMPMenuRequest.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/multiplayer/tLiveGameProcessor.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/multiplayer/tMPMenuFunctions.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/tRaceResultLine.h"
#include "kz/file/kzFileManager.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzRankingSession.h"
#include "kz/online/kzUser.h"
#include "kz/swf/as_array.h"
#include "kz/swf/as_object.h"
#include "kz/swf/native_table.h"
#include "kz/system/kzTimerManager.h"
#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/Velby/PlatformsPresent.h"
#include "tests/support/LogCapture.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace mp_menu_functions_test {

using kz::online::GameSession;
using zvtest::menuValueText;

uint32_t g_menuFunctionsNow = 1000;
uint32_t menuFunctionsClock()
{
    return g_menuFunctionsNow;
}

// The online processor as the natives find it: the direct operations are written down.
class MenuFunctionsLive : public LiveGameProcessor {
public:
    explicit MenuFunctionsLive(kz::system::TimerManager* timers) : LiveGameProcessor(timers) {}
    void resetToLobby() override { m_calls.push_back("resetToLobby"); }
    void findRace(int32_t mode) override { m_calls.push_back("findRace(" + std::to_string(mode) + ")"); }
    kz::online::User* getActiveUser() const override { return m_user; }
    void makeCurrent() { MPGameProcessor::init(); }

    std::vector<std::string> m_calls;
    kz::online::User* m_user = nullptr;
};

class MPMenuFunctions : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        ContractMovie::SetUp();
        g_menuFunctionsNow = 1000;
        m_timers.setClock(&menuFunctionsClock);
        setMPMenuSnapshotClock(&menuFunctionsClock);
        publishMPMenuSnapshot(MPMenuSnapshot());
        kz::TransitionSettings& init =
            m_multiplayer.getMultiplayerSettings().m_publicSession.m_states.at(0).m_transitions.append();
        init.m_type.set(kz::TransitionSettings::TypeLocal);
        init.m_options.at(kz::TransitionSettings::OptionState).set(GameSession::StateInited);
        kz::mp::MultiplayerSubSystem::setInstance(&m_multiplayer);
        m_live = std::make_unique<MenuFunctionsLive>(&m_timers);
        m_live->m_user = &m_player;
        kz::Singleton<LiveGameProcessor>::setInstance(m_live.get());
    }
    void TearDown() override
    {
        kz::Singleton<LiveGameProcessor>::setInstance(nullptr);
        m_live->setSession(nullptr);
        m_live->MPGameProcessor::uninit();
        m_live.reset();
        m_session.reset();
        publishMPMenuSnapshot(MPMenuSnapshot());
        setMPMenuSnapshotClock(nullptr);
        kz::mp::MultiplayerSubSystem::setInstance(nullptr);
        if (m_texts != nullptr)
            kz::unregisterService(kz::ServiceLocalizator);
        m_texts.reset();
        ContractMovie::TearDown();
    }

    gameswf::as_value call(std::string_view name, std::vector<gameswf::as_value> arguments = {})
    {
        return zvtest::callNative(kMPMenuNatives, kMPMenuNativeCount, name, std::move(arguments));
    }
    // The main thread's step after a change of the session: the copy the Menu thread reads.
    void publish() { publishMPMenuSnapshot(captureMPMenuSnapshot(m_session.get())); }
    uint32_t queuedCount(int32_t row = 0) const { return m_game->m_pDelayedOperationQueue->getCount(row); }
    const DelayedOperation* queued(int32_t row = 0) const
    {
        return m_game->m_pDelayedOperationQueue->getOperation(row, 0);
    }
    void dropQueue()
    {
        delete m_game->m_pDelayedOperationQueue;
        m_game->m_pDelayedOperationQueue = new DelayedOperationQueue();
    }
    // The session the natives follow: of the type, hosted here, with the mode and three heats.
    GameSession& host(int type)
    {
        kz::online::GameSessionSettings settings;
        settings.m_type.set(static_cast<uint8_t>(type));
        settings.setFlag(kz::online::GameSessionSettings::FlagIsHost, true);
        settings.setOption(kz::online::GameSessionSettings::OptionMode, 2);
        settings.m_game.m_numTracks.set(3);
        m_session = std::make_unique<GameSession>(settings, &m_timers);
        EXPECT_TRUE(m_session->init());
        m_session->setHost(true);
        m_session->addLocalUser(&m_player);
        m_live->setSession(m_session.get());
        m_live->makeCurrent();
        return *m_session;
    }
    // The same-screen machine's steps: None to Inited to Joined at once, and from Joined the
    // closing of the join window, which waits for the player at most 2000 ms.
    void linkLocalSteps()
    {
        kz::StateMachineSettings& local = m_multiplayer.getMultiplayerSettings().m_localSession;
        const int32_t steps[][3] = {{GameSession::StateNone, GameSession::StateInited, 0},
                                    {GameSession::StateInited, GameSession::StateJoined, 0},
                                    {GameSession::StateJoined, GameSession::StateClosingJoinWindow, 2000}};
        for (const auto& step : steps) {
            kz::TransitionSettings& t = local.m_states.at(step[0]).m_transitions.append();
            t.m_type.set(kz::TransitionSettings::TypeLocal);
            t.m_options.at(kz::TransitionSettings::OptionState).set(step[1]);
            t.m_options.at(kz::TransitionSettings::OptionTimeout).set(step[2]);
        }
    }
    // The session's timers run for the given time, in steps of 10 ms, until the condition holds.
    template <typename Done>
    bool runSessionUntil(Done done, uint32_t ms = 1000)
    {
        for (uint32_t t = 0; t < ms && !done(); t += 10) {
            g_menuFunctionsNow += 10;
            m_timers.poll(g_menuFunctionsNow);
        }
        return done();
    }
    // The same-screen texts of a small localisation file.
    void loadTexts()
    {
        m_scratch.write("localization/english/mp.xml",
                        "<root>\n"
                        "\t<string name=\"MP_PLAYER1\">\n\t\t<value>Player one</value>\n\t</string>\n"
                        "\t<string name=\"MP_PLAYER2\">\n\t\t<value>Player two</value>\n\t</string>\n"
                        "\t<string name=\"MP_PLAYER3\">\n\t\t<value>Player three</value>\n\t</string>\n"
                        "\t<string name=\"MP_PLAYER4\">\n\t\t<value>Player four</value>\n\t</string>\n"
                        "</root>\n");
        m_texts = std::make_unique<kz::localization::LocalizatorImpl>(GameBase::kEnglish);
        ASSERT_TRUE(m_texts->loadLanguageFile(kz::String("localization/english/mp.xml"), -1));
        kz::registerService(m_texts.get(), kz::ServiceLocalizator);
    }

    kz::system::TimerManager m_timers;
    kz::mp::MultiplayerSubSystem m_multiplayer;
    kz::online::User m_player{0x42, 0, kz::String("rider"), nullptr};
    std::unique_ptr<MenuFunctionsLive> m_live;
    std::unique_ptr<GameSession> m_session;
    std::unique_ptr<kz::localization::LocalizatorImpl> m_texts;
};

// The 62 names in the menus' order, each registered with the host under its handler; the LAN
// starts share the live starts' handlers.
TEST_F(MPMenuFunctions, RegisteredInTableOrderWithTheHost)
{
    const char* const expected[] = {
        "setMatchmakingPreferences",
        "getMatchmakingPreferences",
        "voteTrack",
        "selectBike",
        "trackListChanged",
        "mpGameSettingsChanged",
        "getLiveMotocrossResult",
        "getLiveSupercrossResult",
        "getPlayerMpStatuses",
        "cancelMatchmaking",
        "continueToNextHeat",
        "continueToVote",
        "replayMultiplayer",
        "getMpGameType",
        "getMpGameMode",
        "isSessionInitialized",
        "getTrackListSize",
        "getNextMpTrack",
        "getEndRaceTimeout",
        "getActivePlayers",
        "isGameModeAllowed",
        "initLive",
        "uninitLive",
        "startLiveQuickGame",
        "startLiveMotocross",
        "startLiveSupercross",
        "startLiveZorvan",
        "isLiveControlEnabled",
        "kickPlayer",
        "cancelLiveOperation",
        "initFindRace",
        "createPrivateRace",
        "startPrivateRace",
        "joinPrivateRace",
        "getPrivateRaceTracks",
        "getMpGameSettings",
        "acceptInvite",
        "rejectInvite",
        "inviteLiveParty",
        "inviteFriends",
        "inviteFriend",
        "joinLiveParty",
        "getGameInvites",
        "getPartyMembers",
        "getLiveStatistics",
        "cancelPrivateRace",
        "sendMessageToFriend",
        "requestFriend",
        "createLocalRace",
        "cancelLocalRace",
        "startLocalRace",
        "joinLocalMultiplayer",
        "leaveLocalMultiplayer",
        "getProfileState",
        "getLocalMultiplayerTracks",
        "signInPlayer",
        "exitToLobby",
        "initLAN",
        "startLANMotocross",
        "startLANSupercross",
        "startLANZorvan",
        "getASMacro",
    };
    ASSERT_EQ(kMPMenuNativeCount, std::size(expected));
    for (uint32_t i = 0; i < kMPMenuNativeCount; ++i) {
        EXPECT_STREQ(kMPMenuNatives[i].name, expected[i]) << "row " << i + 1;
        EXPECT_EQ(gameswf::native_table::find(kMPMenuNatives[i].name), kMPMenuNatives[i].function)
            << kMPMenuNatives[i].name;
    }
    const auto handler = [](const char* name) { return gameswf::native_table::find(name); };
    EXPECT_EQ(handler("startLANMotocross"), handler("startLiveMotocross"));
    EXPECT_EQ(handler("startLANSupercross"), handler("startLiveSupercross"));
    EXPECT_EQ(handler("startLANZorvan"), handler("startLiveZorvan"));
    // The movie reaches them by name.
    m_game->m_pMenuMovie->callFunction("Contract.call", {"getASMacro", "STEAM_ENABLE"});
    EXPECT_EQ(takeTrace(), std::vector<std::string>{"=> true"});
}

struct QueuedCase {
    const char* name;
    std::vector<gameswf::as_value> arguments;
    uint32_t kind;
    int32_t value;
    uint64_t id = 0;
};

// Each queued native returns nothing and leaves exactly one request on row 0, to run on the next
// main-thread pass, with its kind, value and account id.
TEST_F(MPMenuFunctions, QueuedNativesLeaveTheirRequestOnRowZero)
{
    gameswf::as_array* tracks = newMenuArray();
    tracks->push(gameswf::as_value(newMenuObject()));
    gameswf::as_object* bailout = newMenuObject();
    bailout->set_member("bailoutAllowed", gameswf::as_value(1));
    const QueuedCase cases[] = {
        {"voteTrack", {2.7f}, DOMPMenuRequest::KindVoteTrack, 2},
        {"voteTrack", {-1.5f}, DOMPMenuRequest::KindVoteTrack, -1},
        {"selectBike", {5}, DOMPMenuRequest::KindSelectBike, 5},
        {"trackListChanged", {gameswf::as_value(tracks)}, DOMPMenuRequest::KindTrackListChanged, 0},
        {"cancelMatchmaking", {}, DOMPMenuRequest::KindCancelMatchmaking, 0},
        {"continueToNextHeat", {}, DOMPMenuRequest::KindContinueToNextHeat, 0},
        {"continueToVote", {}, DOMPMenuRequest::KindContinueToVote, 0},
        {"replayMultiplayer", {}, DOMPMenuRequest::KindReplay, 0},
        {"initLive", {}, DOMPMenuRequest::KindInitLive, 0},
        {"uninitLive", {}, DOMPMenuRequest::KindUninitLive, 0},
        {"startLiveQuickGame", {}, DOMPMenuRequest::KindFindRace, -1},
        {"startLiveMotocross", {}, DOMPMenuRequest::KindFindRace, 1},
        {"startLiveSupercross", {}, DOMPMenuRequest::KindFindRace, 2},
        {"startLiveZorvan", {}, DOMPMenuRequest::KindFindRace, 0},
        {"createPrivateRace", {}, DOMPMenuRequest::KindCreatePrivateRace, 0},
        {"startPrivateRace", {}, DOMPMenuRequest::KindStartPrivateRace, 0},
        {"acceptInvite", {}, DOMPMenuRequest::KindAcceptInvite, 0},
        {"inviteFriend", {"12345678901234567", false}, DOMPMenuRequest::KindInviteUser, 0, 12345678901234567ull},
        {"inviteFriend", {"0x1F", false}, DOMPMenuRequest::KindInviteUser, 0, 31},
        {"inviteFriend", {"12x", false}, DOMPMenuRequest::KindInviteUser, 0, 0},
        {"cancelPrivateRace", {}, DOMPMenuRequest::KindCancelPrivateRace, 0},
        {"startLocalRace", {}, DOMPMenuRequest::KindStartLocalRace, 0},
        {"exitToLobby", {}, DOMPMenuRequest::KindResetToLobby, 0},
        {"startLANMotocross", {}, DOMPMenuRequest::KindFindRace, 1},
        {"startLANSupercross", {}, DOMPMenuRequest::KindFindRace, 2},
        {"startLANZorvan", {}, DOMPMenuRequest::KindFindRace, 0},
        {"kickPlayer", {3.9f}, DOMPMenuRequest::KindKickPlayer, 3},
        {"mpGameSettingsChanged", {gameswf::as_value(bailout)}, DOMPMenuRequest::KindGameSettingsChanged, 1},
        {"mpGameSettingsChanged", {}, DOMPMenuRequest::KindGameSettingsChanged, 0},
    };
    for (const QueuedCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(menuValueText(call(c.name, c.arguments)), "undefined");
        ASSERT_EQ(queuedCount(), 1u);
        const auto* request = dynamic_cast<const DOMPMenuRequest*>(queued());
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->m_kind, c.kind);
        EXPECT_EQ(request->m_value, c.value);
        EXPECT_EQ(request->m_id, c.id);
        EXPECT_EQ(request->m_framesToWait, 0);
        EXPECT_TRUE(request->m_deleteAfterRun);
        for (int32_t row = 1; row < DelayedOperationQueue::kRowCount; ++row)
            EXPECT_EQ(queuedCount(row), 0u) << "row " << row;
        dropQueue();
    }
    EXPECT_TRUE(logged("Replay multiplayer called!"));
    EXPECT_TRUE(logged("Cancel Private Race"));
    EXPECT_TRUE(logged("Bailout allowed set to 1"));
    EXPECT_TRUE(logged("Bailout allowed set to 0"));
    // Nothing ran on the menu thread: the online processor was not called.
    EXPECT_TRUE(m_live->m_calls.empty());
}

// The direct natives act at once and queue no request; the ones without a service of their own
// (Steam, the platform's friends, the account link look-up) say so and do nothing. Only
// "cancelLiveOperation" sends a menu call ("moveToLiveLobby", on the menu row).
TEST_F(MPMenuFunctions, DirectNativesActAtOnce)
{
    struct Case {
        const char* name;
        std::vector<gameswf::as_value> arguments;
        std::string calls; // the online processor's, after the call
        const char* log;   // a line it writes, or null
        size_t menuCalls = 0;
    } cases[] = {
        {"joinPrivateRace", {}, "findRace(3) ", nullptr},
        {"cancelLiveOperation", {}, "resetToLobby ", "Moving to Live Lobby", 1},
        {"initFindRace", {}, "", nullptr},
        {"inviteFriend", {"76561198000000001", true}, "", "no account link look-up for a Steam friend"},
        {"sendMessageToFriend", {"76561198000000001", "hi"}, "", "Steam not initialised"},
        {"requestFriend", {"someone"}, "", "no platform client"},
        {"trackListChanged", {5}, "", "trackListChanged: no track list"},
        {"getActivePlayers", {}, "", "YOU SHOULD NOT CALL GETACTIVEPLAYERS!"},
        {"signInPlayer", {0}, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        m_live->m_calls.clear();
        call(c.name, c.arguments);
        std::string calls;
        for (const std::string& made : m_live->m_calls)
            calls += made + " ";
        EXPECT_EQ(calls, c.calls);
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        } else {
            EXPECT_TRUE(m_log.empty()) << m_log.front();
        }
        for (int32_t row = 0; row < DelayedOperationQueue::kRowCount; ++row)
            EXPECT_EQ(queuedCount(row), row == FlashCallBacks::kMenuRow ? c.menuCalls : 0u) << "row " << row;
        dropQueue();
    }
    EXPECT_EQ(menuValueText(call("getActivePlayers")), "[]");
}

// With Steam and the platform running, the friend natives reach them: the message goes to the
// Steam id as a chat reply, the friend request to the platform under the given name.
TEST_F(MPMenuFunctions, FriendNativesReachSteamAndThePlatformWhileTheyRun)
{
    zvtest::PlatformsPresent platforms;
    platform::steam::SteamTestSeam::takeCalls();
    platform::velby::TestSeam::takeCalls();
    call("sendMessageToFriend", {"76561197960287931", "see you on the hill"});
    call("requestFriend", {"acc-new"});
    EXPECT_EQ(platform::steam::SteamTestSeam::takeCalls(),
              std::vector<std::string>{"ReplyToFriendMessage(76561197960287931,see you on the hill)"});
    const std::vector<std::string> platformCalls = platform::velby::TestSeam::takeCalls();
    EXPECT_NE(std::find(platformCalls.begin(), platformCalls.end(), "VELBY_FRIENDS_RequestFriendship(acc-new)"),
              platformCalls.end());
    EXPECT_EQ(queuedCount(), 0u);
}

// Controllers outside 0 to 3 and results fields outside 0 to 2 are refused: no value, no request.
TEST_F(MPMenuFunctions, RefusesControllersAndFieldsOutOfRange)
{
    const std::pair<const char*, gameswf::as_value> cases[] = {
        {"getProfileState", -1},         {"getProfileState", 4},       {"joinLocalMultiplayer", 4},
        {"joinLocalMultiplayer", -1},    {"leaveLocalMultiplayer", 9}, {"getLiveSupercrossResult", 3},
        {"getLiveSupercrossResult", -1},
    };
    for (const auto& [name, argument] : cases) {
        SCOPED_TRACE(std::string(name) + " " + menuValueText(argument));
        m_log.clear();
        EXPECT_EQ(menuValueText(call(name, {argument})), "undefined");
        EXPECT_EQ(queuedCount(), 0u);
        ASSERT_EQ(m_log.size(), 1u);
        EXPECT_NE(m_log[0].find(name), std::string::npos) << m_log[0];
    }
}

// The controllers' profile state without a signed-in profile: the player labels of a test
// localisation file, the second controller with the third label; joining queues the slot's
// log-in, leaving its log-out.
TEST_F(MPMenuFunctions, ProfileStateAndLocalJoins)
{
    loadTexts();
    const char* const labels[] = {"Player one", "Player three", "Player two", "Player four"};
    for (int controller = 0; controller < 4; ++controller) {
        EXPECT_EQ(menuValueText(call("getProfileState", {controller})),
                  std::string("{name: \"") + labels[controller] + "\", signInProfile: false}");
    }
    EXPECT_EQ(menuValueText(call("joinLocalMultiplayer", {2})), "{name: \"Player two\", signInProfile: false}");
    EXPECT_TRUE(logged("Joining local race with user 2"));
    ASSERT_EQ(queuedCount(), 1u);
    const auto* join = dynamic_cast<const DOJoinLocalRace*>(queued());
    ASSERT_NE(join, nullptr);
    EXPECT_EQ(join->m_userIndex, 2u);
    EXPECT_FALSE(join->m_leave);
    dropQueue();
    EXPECT_EQ(menuValueText(call("leaveLocalMultiplayer", {3})), "undefined");
    EXPECT_TRUE(logged("Leaving local race with user 3"));
    ASSERT_EQ(queuedCount(), 1u);
    const auto* leave = dynamic_cast<const DOJoinLocalRace*>(queued());
    ASSERT_NE(leave, nullptr);
    EXPECT_EQ(leave->m_userIndex, 3u);
    EXPECT_TRUE(leave->m_leave);
}

// Without a session the queries answer their empty values, with the warnings the menus' log
// readers know.
TEST_F(MPMenuFunctions, QueriesWithoutASession)
{
    const struct {
        const char* name;
        std::vector<gameswf::as_value> arguments;
        const char* answer;
        const char* log;
    } cases[] = {
        {"getMpGameType", {}, "0", "Requesting game type when session not initialized"},
        {"getMpGameMode", {}, "0", "Requesting game mode when session not initialized"},
        {"isSessionInitialized", {}, "false", "Requesting game type when session not initialized"},
        {"getTrackListSize", {}, "0", nullptr},
        {"getNextMpTrack", {}, "0", nullptr},
        {"getEndRaceTimeout", {}, "undefined", nullptr},
        {"getLiveMotocrossResult", {}, "[]", nullptr},
        {"isGameModeAllowed", {0}, "{allowed: false}", nullptr},
        {"isGameModeAllowed", {2}, "{allowed: false}", nullptr},
        {"isLiveControlEnabled", {}, "true", "enabled=1; pending=0; partyclient=0"},
        {"getASMacro", {"STEAM_ENABLE"}, "true", nullptr},
        {"getASMacro", {"steam_enable"}, "false", nullptr},
        {"getASMacro", {"STEAM_ENABLE "}, "false", nullptr},
        {"getASMacro", {}, "false", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.clear();
        EXPECT_EQ(menuValueText(call(c.name, c.arguments)), c.answer);
        if (c.log != nullptr) {
            EXPECT_TRUE(logged(c.log)) << c.log;
        }
        EXPECT_EQ(queuedCount(), 0u);
    }
}

// With the current processor's session the queries read it, and the settings change writes
// the bail-out rule into its game settings.
TEST_F(MPMenuFunctions, QueriesReadTheCurrentSession)
{
    GameSession& session = host(GameSession::TypeLocal);
    // Until the main thread publishes its copy, the Menu thread sees no session.
    EXPECT_EQ(menuValueText(call("getMpGameType")), "0");
    EXPECT_TRUE(logged("Requesting game type when session not initialized"));
    publish();
    EXPECT_EQ(menuValueText(call("getMpGameType")), "4");
    EXPECT_EQ(menuValueText(call("getMpGameMode")), "2");
    // Three heats, the first being ridden: two to come.
    EXPECT_EQ(menuValueText(call("getTrackListSize")), "2");
    EXPECT_TRUE(logged("Returning track list size 2"));
    // The next heat's track is the session's current one.
    EXPECT_EQ(menuValueText(call("getNextMpTrack")), "0");
    session.getSessionSettings().m_game.m_tracks.append().m_id.set(65556);
    session.buildTrackList();
    publish();
    EXPECT_EQ(menuValueText(call("getNextMpTrack")), "65556");
    // No step's timeout runs: no countdown text.
    EXPECT_EQ(menuValueText(call("getEndRaceTimeout")), "undefined");
}

// The menus' changes of the session wait for the main thread: the kick and the bail-out rule
// touch nothing until row 0 runs their requests, and the kick needs this machine to host.
TEST_F(MPMenuFunctions, KickAndSettingsChangeWaitForTheMainThread)
{
    GameSession& session = host(GameSession::TypeGlobal);
    kz::online::User guest{0x43, 1, kz::String("guest"), nullptr};
    kz::network::MessagingGroup::Member record;
    record.m_index = 1;
    record.m_state = GameSession::kMemberJoined;
    record.m_flags = kz::network::MessagingGroup::Member::FlagRemote;
    record.m_user = &guest;
    const int32_t slot = session.addMember(record);
    ASSERT_GE(slot, 0);
    session.getSlot(slot).m_state = GameSession::kMemberJoined;
    ASSERT_TRUE(session.isRegistered(slot));

    // A client of the session kicks nobody.
    session.setHost(false);
    call("kickPlayer", {static_cast<float>(slot)});
    mainPass();
    EXPECT_TRUE(session.isRegistered(slot));
    session.setHost(true);

    gameswf::as_object* settings = newMenuObject();
    settings->set_member("bailoutAllowed", gameswf::as_value(1));
    call("mpGameSettingsChanged", {gameswf::as_value(settings)});
    call("kickPlayer", {static_cast<float>(slot)});
    EXPECT_EQ(queuedCount(), 2u);
    EXPECT_EQ(session.getSessionSettings().m_game.m_options.at(0).value, 0);
    EXPECT_TRUE(session.isRegistered(slot));
    mainPass();
    EXPECT_EQ(session.getSessionSettings().m_game.m_options.at(0).value, 1);
    EXPECT_FALSE(session.isRegistered(slot));
}

// Once a frame, after row 0, the main thread publishes the copy: a change of the session, by the
// session itself or by a menu request, reaches the Menu thread's queries with no menu call.
TEST_F(MPMenuFunctions, EachFrameRepublishesTheSessionWithoutAMenuCall)
{
    GameSession& session = host(GameSession::TypeLocal);
    {
        zvtest::LogCapture quiet;
        m_game->execute();
    }
    ASSERT_TRUE(m_game->isStartupJobDone());
    m_game->prepareTick(false);
    EXPECT_EQ(menuValueText(call("getMpGameMode")), "2");
    EXPECT_EQ(menuValueText(call("getTrackListSize")), "2");
    session.getSessionSettings().setOption(kz::online::GameSessionSettings::OptionMode, 1);
    session.getSessionSettings().m_game.m_numTracks.set(5);
    gameswf::as_object* settings = newMenuObject();
    settings->set_member("bailoutAllowed", gameswf::as_value(1));
    call("mpGameSettingsChanged", {gameswf::as_value(settings)});
    EXPECT_EQ(menuValueText(call("getMpGameMode")), "2") << "the copy stands until the frame";
    EXPECT_EQ(readMPMenuSnapshot()->m_bailoutAllowed, 0);
    m_game->prepareTick(false);
    EXPECT_EQ(menuValueText(call("getMpGameMode")), "1");
    EXPECT_EQ(menuValueText(call("getTrackListSize")), "4");
    EXPECT_EQ(readMPMenuSnapshot()->m_bailoutAllowed, 1);
    EXPECT_EQ(queuedCount(FlashCallBacks::kMenuRow), 0u);
    EXPECT_EQ(queuedCount(), 0u);
    // Without a current processor the frame's copy holds no session.
    m_live->setSession(nullptr);
    m_game->prepareTick(false);
    EXPECT_EQ(menuValueText(call("getMpGameType")), "0");
}

// The session counts as initialised once it has reached Inited, not before.
TEST_F(MPMenuFunctions, SessionInitializedOnceInited)
{
    linkLocalSteps();
    GameSession& session = host(GameSession::TypeLocal);
    publish();
    EXPECT_EQ(menuValueText(call("isSessionInitialized")), "false");
    ASSERT_TRUE(session.requestInit());
    ASSERT_TRUE(runSessionUntil([&] { return session.isStateReached(GameSession::StateInited); }));
    // The live session is past Inited; the Menu thread answers from the copy until the next one.
    EXPECT_EQ(menuValueText(call("isSessionInitialized")), "false");
    publish();
    EXPECT_EQ(menuValueText(call("isSessionInitialized")), "true");
    EXPECT_FALSE(logged("session not initialized"));
}

// While a step waits with its timeout running, the countdown shows the whole seconds left before
// its deadline, "00:00" once the deadline has passed; it runs on between the main thread's copies,
// on the sessions' clock. The step done, there is no countdown. While the step waits, the menus'
// player statuses list the member, not yet ready.
TEST_F(MPMenuFunctions, EndRaceTimeoutCountsDownTheTimedStep)
{
    linkLocalSteps();
    GameSession& session = host(GameSession::TypeLocal);
    ASSERT_TRUE(session.requestInit());
    ASSERT_TRUE(session.requestJoin());
    ASSERT_TRUE(runSessionUntil([&] { return session.isStateReached(GameSession::StateJoined); }));
    publish();
    EXPECT_EQ(menuValueText(call("getEndRaceTimeout")), "undefined");
    EXPECT_EQ(menuValueText(call("getPlayerMpStatuses")), "[]");
    kz::StateMachine::Description close;
    close.m_target = GameSession::StateClosingJoinWindow;
    close.m_type = kz::TransitionRequest::TypeRequest;
    ASSERT_TRUE(session.requestTransition(close));
    const auto timed = [&]() -> const kz::Transition* {
        const kz::TransitionRequest* request = session.getMainActiveRequest();
        const kz::Transition* step = request != nullptr ? request->m_transition : nullptr;
        return step != nullptr && (step->getFlags() & kz::Transition::FlagTimeoutRunning) != 0 ? step : nullptr;
    };
    ASSERT_TRUE(runSessionUntil([&] { return timed() != nullptr; }));
    const uint32_t deadline = timed()->getDeadline();
    publish();
    // The member waits for the step, not yet past Executed: an entry array with its named members.
    const gameswf::as_value statuses = call("getPlayerMpStatuses");
    ASSERT_EQ(menuValueText(statuses), "[[]]");
    gameswf::as_object* entry = static_cast<gameswf::as_array*>(statuses.to_object())->at(0).to_object();
    ASSERT_NE(entry, nullptr);
    gameswf::as_value name;
    gameswf::as_value status;
    entry->get_member("name", &name);
    entry->get_member("status", &status);
    EXPECT_EQ(menuValueText(name), "\"rider\"");
    EXPECT_EQ(menuValueText(status), "false");
    const struct {
        int32_t left; // ms before the deadline
        const char* text;
    } cases[] = {{2000, "00:02"}, {1500, "00:01"}, {1000, "00:01"}, {999, "00:00"}, {0, "00:00"}, {-250, "00:00"}};
    for (const auto& c : cases) {
        // The clock alone moves: the step is not polled past its deadline.
        g_menuFunctionsNow = deadline - static_cast<uint32_t>(c.left);
        EXPECT_EQ(menuValueText(call("getEndRaceTimeout")), std::string("\"") + c.text + "\"") << c.left;
    }
    ASSERT_TRUE(session.readyState(GameSession::StateClosingJoinWindow));
    ASSERT_TRUE(runSessionUntil([&] { return session.isStateReached(GameSession::StateClosingJoinWindow); }));
    EXPECT_EQ(menuValueText(call("getEndRaceTimeout")), "\"00:00\"") << "the copy still holds the step";
    publish();
    EXPECT_EQ(menuValueText(call("getEndRaceTimeout")), "undefined");
}

// The user joined at the slot (the host at slot 0, remote members after it) and ranked; the slot the
// session gave.
int32_t joinRankedMember(GameSession& session, kz::online::User& user, int32_t slot)
{
    kz::network::MessagingGroup::Member record;
    record.m_index = slot;
    record.m_state = GameSession::kMemberJoined;
    record.m_flags = slot == 0 ? kz::network::MessagingGroup::Member::FlagHost : kz::network::MessagingGroup::Member::FlagRemote;
    record.m_user = &user;
    const int32_t given = session.addMember(record);
    if (given == slot) {
        session.getSlot(slot).m_state = GameSession::kMemberJoined;
        session.getRanking().addMember(static_cast<uint32_t>(slot));
    }
    return given;
}

// The result table of a round in which the other rider's finish is heard after the standings were
// last ranked: a tie in time is a tie (both first), on the machine that ranked early as on the
// machine that ranked late, so that both print the same table.
TEST_F(MPMenuFunctions, TheResultTableRanksATieHeardAfterTheLastRankingAsATie)
{
    GameSession& session = host(GameSession::TypeGlobal);
    kz::online::User ann{7, 0, kz::String("Ann"), nullptr};
    kz::online::User bob{42, 1, kz::String("Bob"), nullptr};
    kz::online::User* users[2] = {&ann, &bob};
    for (int32_t slot = 0; slot < 2; ++slot)
        ASSERT_EQ(joinRankedMember(session, *users[slot], slot), slot);
    using Ranking = kz::online::RankingSession;
    Ranking& ranking = session.getRanking();
    // Ann's own finish, ranked while Bob still rides: she first, he second.
    ranking.setTime(0, 13420);
    ranking.setFlags(0, Ranking::FlagPosted);
    std::vector<Ranking::Entry> standings;
    ranking.getStandings(standings);
    ASSERT_EQ(ranking.getEntry(1)->m_rank, 2u);
    // Bob's finish in the same time, heard later.
    ranking.setTime(1, 13420);
    ranking.setFlags(1, Ranking::FlagPosted);
    const std::string table = RaceResultLine::formatTable(session, 2, "LAN");
    EXPECT_NE(table.find("member 0 'Ann': time 13420 ms, faults 0, rank 1,"), std::string::npos) << table;
    EXPECT_NE(table.find("member 1 'Bob': time 13420 ms, faults 0, rank 1,"), std::string::npos) << table;
}

// The main thread's copy of a session in its second heat: the three result orders as the ranking
// gives them (the full standings: finished by time, then those out; the totals, most first; the
// heat key: score, then time, lowest first), and per member the profile's experience, its last
// gain and the rank of the session mode's rating slot, the developer list's icon and the nemesis
// of the statistics.
TEST_F(MPMenuFunctions, TheCopyCarriesTheRankingOrdersAndEachMembersProfile)
{
    GameSession& session = host(GameSession::TypeGlobal);
    kz::online::User ann{7, 0, kz::String("Ann"), nullptr};
    kz::online::User bob{42, 1, kz::String("Bob"), nullptr};
    kz::online::User cy{0, 2, kz::String("Cy"), nullptr};
    ann.m_rating.m_totalXP = kz::online::XPValue(4.5, 0.75);
    bob.m_rating.m_totalXP = kz::online::XPValue(0.25, 0.25);
    cy.m_rating.m_totalXP = kz::online::XPValue(61.0, 0.0);
    const uint32_t ranks[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    kz::online::User* users[3] = {&ann, &bob, &cy};
    for (int32_t slot = 0; slot < 3; ++slot) {
        std::copy(std::begin(ranks[slot]), std::end(ranks[slot]), users[slot]->m_rating.m_rank);
        ASSERT_EQ(joinRankedMember(session, *users[slot], slot), slot);
        session.getSlot(slot).m_order = static_cast<uint32_t>(2 - slot);
    }
    kz::online::RankingSession& ranking = session.getRanking();
    using Ranking = kz::online::RankingSession;
    // The first heat: Ann ahead of Bob ahead of Cy; their points are the totals.
    const uint32_t firstTimes[3] = {60000, 63000, 70000};
    for (uint32_t slot = 0; slot < 3; ++slot) {
        ranking.setTime(slot, firstTimes[slot]);
        ranking.setFlags(slot, Ranking::FlagPosted);
    }
    {
        zvtest::LogCapture quiet;
        ranking.assignPoints(Ranking::CriterionTime, 1, 1, Ranking::VariantA);
    }
    ASSERT_GT(ranking.getEntry(0)->m_totalPoints, ranking.getEntry(1)->m_totalPoints);
    ASSERT_GT(ranking.getEntry(1)->m_totalPoints, ranking.getEntry(2)->m_totalPoints);
    // The second heat: Cy fastest, Bob out of it with the next time, Ann last of the finishers.
    ranking.resetRound();
    ranking.setTime(2, 50000);
    ranking.setFlags(2, Ranking::FlagPosted);
    ranking.setTime(1, 52000);
    ranking.setFlags(1, Ranking::FlagPosted | Ranking::FlagDNF);
    ranking.setTime(0, 65000);
    ranking.setFlags(0, Ranking::FlagPosted);

    // The title storage lists Bob as a developer of type 3; Ann is the player's nemesis.
    std::string devs = "<devs><dev uid=\"42\" type=\"3\"/><dev uid=\"99\" type=\"1\"/></devs>";
    const kz::String devsPath = kz::file::registerMemoryBlock(devs.data(), static_cast<int>(devs.size()));
    TMSHandler titleStorage;
    titleStorage.loadDevelopers(devsPath.getData());
    kz::file::unregisterMemoryBlock(devsPath);
    std::unique_ptr<StatsHandler> stats;
    {
        zvtest::LogCapture quiet;
        stats = std::make_unique<StatsHandler>();
    }
    stats->setComparisonFriend(7);
    m_game->m_pTMSHandler = &titleStorage;
    m_game->m_pStatsHandler = stats.get();
    const MPMenuSnapshot copy = captureMPMenuSnapshot(&session);
    m_game->m_pTMSHandler = nullptr;
    m_game->m_pStatsHandler = nullptr;

    const std::vector<uint32_t> orders[3] = {{2, 0, 1}, {0, 1, 2}, {2, 1, 0}};
    for (int32_t field = 0; field < 3; ++field) {
        std::vector<uint32_t> slots;
        for (const MPMenuStanding& entry : copy.m_standings[field]) {
            slots.push_back(entry.m_slot);
            EXPECT_EQ(entry.m_order, slots.size()) << "field " << field;
        }
        EXPECT_EQ(slots, orders[field]) << "field " << field;
    }
    EXPECT_EQ(copy.m_standings[MPResultsTotal][0].m_totalPoints, ranking.getEntry(0)->m_totalPoints);
    // The ranking is left in the full order the race reads.
    EXPECT_EQ(ranking.getRank(2), 1u);
    EXPECT_EQ(ranking.getEntry(1)->m_order, 3u);

    const struct {
        const char* name;
        int32_t memberId;
        float experience;
        float gain;
        int32_t rank; // the session's mode 2 reads the third rating slot
        int32_t icon;
        bool nemesis;
        uint32_t standingOrder;
    } expected[] = {
        {"Ann", 2, 4.5f, 0.75f, 3, 0, true, 2},
        {"Bob", 1, 0.25f, 0.25f, 6, 3, false, 3},
        {"Cy", 0, 61.0f, 0.0f, 9, 0, false, 1},
    };
    ASSERT_EQ(copy.m_players.size(), 3u);
    EXPECT_EQ(copy.m_playerCount, 3);
    for (size_t i = 0; i < 3; ++i) {
        const MPMenuPlayer& player = copy.m_players[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(player.m_name, expected[i].name);
        EXPECT_EQ(player.m_memberId, expected[i].memberId);
        EXPECT_EQ(player.m_experience, expected[i].experience);
        EXPECT_EQ(player.m_experienceGain, expected[i].gain);
        EXPECT_EQ(player.m_rank, expected[i].rank);
        EXPECT_EQ(player.m_profileIcon, expected[i].icon);
        EXPECT_EQ(player.m_nemesis, expected[i].nemesis);
        EXPECT_EQ(player.m_connection, 0) << "no connection measured";
        ASSERT_TRUE(player.m_hasStanding);
        EXPECT_EQ(player.m_standing.m_order, expected[i].standingOrder);
    }
}

TEST(MPMenuStatistics, ThreeLinesWithTheNatTypeName)
{
    const struct {
        int32_t roundTrip;
        float loss;
        uint32_t nat;
        const char* text;
    } cases[] = {
        {35, 0.25f, 2, "Round-trip-time:  35\nPacket loss:      0.25\nNAT type:         'Moderate'"},
        {0, 0.0f, 1, "Round-trip-time:  0\nPacket loss:      0.00\nNAT type:         'Open'"},
        {-1, 1.0f, 3, "Round-trip-time:  -1\nPacket loss:      1.00\nNAT type:         'Strict'"},
        {120, 0.5f, 4, "Round-trip-time:  120\nPacket loss:      0.50\nNAT type:         'Closed'"},
        {7, 0.0f, 0, "Round-trip-time:  7\nPacket loss:      0.00\nNAT type:         'NA'"},
        {7, 0.0f, 5, "Round-trip-time:  7\nPacket loss:      0.00\nNAT type:         'NA'"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(mpmenufunctions::liveStatisticsText(c.roundTrip, c.loss, c.nat).getData(), c.text);
}

} // namespace mp_menu_functions_test
