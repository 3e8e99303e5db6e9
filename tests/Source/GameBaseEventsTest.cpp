/*
 * Drives the game's reactions to platform events with a real event manager, profile manager,
 * storage device and session, and compares the menu calls and log lines that come out. The first
 * fixture hooks the game to the event manager; the second builds on it and hooks one system event
 * handler to three sources. A test posts an event or calls a listener, runs passes and takes the
 * trace. Lines marked now need no pass, row0 lines come with mainPass and the row6 line with
 * menuPass. The game holds plain pointers to objects of the tests, so these are cleared before the
 * objects die.
 */
#include "Source/content/tDLCHandler.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStore.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/tGameBase.h"
#include "Source/tGameBaseListeners.h"
#include "Source/tSystemEventHandler.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzXboxEventProvider.h"
#include "kz/input/kzXboxPads.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/mp/session/kzState.h"
#include "kz/online/kzClientOnlineSubSystem.h"
#include "kz/online/kzGameSession.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzPlatformEvent.h"
#include "kz/system/kzSaveSlots.h"
#include "kz/system/kzStorageDeviceManager.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzTimerManager.h"
#include "platform/pad/padState.h"
#include "platform/window/winMessages.h"

#include "tests/Source/UserInterface/ContractMovie.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/FixedWallClock.h"
#include "tests/support/ProcessStorageDevice.h"

#include <memory>
#include <string>
#include <vector>

namespace gamebase_events_test {
namespace {

using kz::system::PlatformEvent;
using Lines = std::vector<std::string>;

// 2026-12-19 20:00 UTC: already 20 December ten hours east.
constexpr int64_t kEveningUtc = 1797710400;

// The platform's profile manager, with its sign-in report at hand as a platform wrapper would
// raise it.
class TestProfiles : public kz::system::GMVProfileManager {
public:
    using GMVProfileManager::GMVProfileManager;
    using GMVProfileManager::reportSignedIn;
};

// A storage device whose owner the test chooses.
class OwnedDevice : public kz::system::Win32StorageDeviceManager {
public:
    // Sets the owner directly, so a test can make the device belong to the active profile or to
    // somebody else without going through a selection.
    void own(uint64_t id) { m_ownerId = id; }
};

// The game with the contract movie, the event manager GameBase listens to, the platform's
// profile manager over save slots of the test, and the English names of the same-screen players.
class GameBaseEvents : public zvtest::ContractMovie {
protected:
    // The base fixture comes first because the game and the system it sets up are used right
    // after. The profile manager is installed in the system before its init, and the texts are in
    // the localizator before it is registered as the service.
    void SetUp() override
    {
        ContractMovie::SetUp();
        system().m_profileManager = &m_profiles;
        m_profiles.init();
        m_events.addListener(m_game, GameBase::kEventMask);
        // Walks kTexts two entries at a time, key then text, until the null. The null has to stand
        // where a key would: eight pairs fill indices 0 to 15, and it sits at 16.
        for (const char* const* text = kTexts; *text != nullptr; text += 2)
            m_strings.addString(kz::String(text[0]), new kz::String(text[1]));
        kz::registerService(&m_strings, kz::ServiceLocalizator);
        ready();
    }
    // Undoes the set-up and clears the game's pointers to objects a test owns. A failed ASSERT
    // leaves a test before its own clean-up lines, so the clearing cannot be left to the tests
    // alone.
    void TearDown() override
    {
        kz::unregisterService(kz::ServiceLocalizator);
        // The singleton points at a member of this fixture, which is destroyed soon after
        // TearDown; the next test must not find it there.
        kz::Singleton<LocalMPGameProcessor>::setInstance(nullptr);
        m_local.setSession(nullptr);
        m_game->m_pTrack = nullptr;
        m_game->m_pUserTrackManager = nullptr;
        m_game->m_pDLCHandler = nullptr;
        m_game->m_pTutorialHandler = nullptr;
        ContractMovie::TearDown();
        // Comes after the base's TearDown, so the profile manager stays installed while the menus
        // and the game are taken down, and is gone from the system before m_profiles itself is
        // destroyed.
        system().m_profileManager = nullptr;
    }
    static kz::system::System& system() { return *kz::system::System::getInstance(); }

    // Builds a platform event that names a gamepad of the given user and hands it to the event
    // manager. Menu calls that the game queues in answer still need a pass before they show in the
    // trace.
    void post(uint32_t kind, uint32_t subKind, uint32_t value, uint32_t user = 0)
    {
        // The last argument is the user plus 2, so user 1 gives the pair 1 and 3.
        kz::event::DeviceInfo pad(kz::event::DeviceInfo::ClassGamepad, user, user + 2);
        m_events.postEvent(PlatformEvent(kind, &pad, subKind, value));
    }
    // A same-screen session followed by the same-screen processor, with the users as its
    // connected members; the game started when asked.
    kz::online::GameSession& sameScreenSession(std::initializer_list<int32_t> users, bool started)
    {
        kz::online::GameSessionSettings settings;
        settings.m_type.set(static_cast<uint8_t>(kz::online::GameSession::TypeLocal));
        kz::online::GameSession::registerStateNames();
        // Assigning here destroys the session of an earlier case. The tests that loop over cases
        // have detached m_local from it by then, so the processor is not left with a dangling
        // session.
        m_session = std::make_unique<kz::online::GameSession>(settings, &m_timers);
        m_session->init();
        for (const int32_t user : users) {
            kz::network::MessagingGroup::Member member;
            member.m_index = user;
            member.m_state = kz::network::MessagingGroup::Member::StateJoined;
            // The member's index must come back as the user number, since the tests use that
            // number to post events and to look up user entries.
            EXPECT_EQ(m_session->addMember(member), user);
        }
        // The state is flagged as on the stack directly, which lets a case have a started game
        // without playing through the session's start.
        kz::State* gameStarted = m_session->getState(kz::online::GameSession::StateGameStarted);
        // EXPECT with a null check instead of ASSERT, because an ASSERT returns without a value
        // and so does not compile in a function that returns a reference.
        EXPECT_NE(gameStarted, nullptr);
        if (gameStarted != nullptr)
            gameStarted->setOnStack(started);
        // The processor has its session before the singleton makes it visible, so nobody can find
        // a processor without one.
        m_local.setSession(m_session.get());
        kz::Singleton<LocalMPGameProcessor>::setInstance(&m_local);
        return *m_session;
    }

    // Keys and English texts in turn, closed by a null. The expected guest names and message boxes
    // are these texts, so changing one here means changing the expectation that quotes it.
    static constexpr const char* kTexts[] = {"MP_PLAYER1",
                                             "Player 1",
                                             "MP_PLAYER2",
                                             "Player 2",
                                             "MP_PLAYER3",
                                             "Player 3",
                                             "MP_PLAYER4",
                                             "Player 4",
                                             "PROFILE_SAVE_FAILED_TITLE",
                                             "Not saved",
                                             "PROFILE_SAVE_FAILED_TEXT",
                                             "The profile could not be saved.",
                                             "GAME_WITHOUT_DEVICE_TITLE",
                                             "No storage",
                                             "GAME_WITHOUT_DEVICE_TEXT",
                                             "Nothing will be saved.",
                                             nullptr};

    // The order of these members matters: they are built from top to bottom and destroyed in
    // reverse. The slots take their path from the folder, the profile manager takes the slots, and
    // the session and the local processor take the timers, so each must stay below what it points
    // to.
    zvtest::ProcessStorageDevice m_devices;
    zvtest::ScratchFolder m_slotFolder{"event_slots"};
    kz::system::SaveSlots m_slots{kz::String(m_slotFolder.path().c_str())};
    TestProfiles m_profiles{&m_slots};
    kz::event::EventManager m_events;
    kz::localization::LocalizatorImpl m_strings{GameBase::kEnglish};
    kz::system::TimerManager m_timers;
    std::unique_ptr<kz::online::GameSession> m_session;
    LocalMPGameProcessor m_local{&m_timers};
    kz::online::ClientOnlineSubSystem m_online;
};

// A sign-out of another profile only tells the menus; the active profile's also returns to the
// start menu and forgets its game state; a same-screen member's stays in the race as a guest under
// the generic name of its controller.
TEST_F(GameBaseEvents, ASignOutTellsTheMenusAndResetsOnlyTheActiveProfile)
{
    // One sign-out: who signs out, whether a same-screen session exists, the whole expected trace
    // in order, and the guest name to check afterwards, or null for no check.
    struct Case {
        uint32_t user;
        bool inSession;
        Lines trace;
        const char* guestName;
    };
    // The generic name does not follow from the user number by adding one: user 1 is expected as
    // Player 3 and user 2 as Player 2.
    const Case cases[] = {
        {2, false, {"now MenuManager.execute.playerSignInStatusChanged(2, false)"}, nullptr},
        {0,
         false,
         {"now MenuManager.ResetToStartMenu()", "now MenuManager.execute.playerSignInStatusChanged(0, false)"},
         nullptr},
        {1, true, {"now MenuManager.execute.playerSignInStatusChanged(1, false)"}, "Player 3"},
        {2, true, {"now MenuManager.execute.playerSignInStatusChanged(2, false)"}, "Player 2"},
        {3, false, {"now MenuManager.execute.playerSignInStatusChanged(3, false)"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "user " << c.user << " in session " << c.inSession);
        // Fresh objects for each case, so that a reset made by the active profile's sign-out
        // cannot carry over into the next one.
        Track track;
        EnduranceState endurance;
        TutorialHandler tutorial;
        // Three marks are set here: a running endurance, tutorial message 4 and a requested pause.
        // Their later values tell whether the game state was forgotten.
        endurance.start(1);
        tutorial.showMessage(4);
        TrackTestAccess::setPauseRequested(track, true);
        m_game->m_pTrack = &track;
        m_game->m_pEnduranceState = &endurance;
        m_game->m_pTutorialHandler = &tutorial;
        if (c.inSession)
            sameScreenSession({0, 1, 2}, false);
        // Drops what the set-up logged, so the checks below see lines of the sign-out alone.
        m_log.clear();
        post(PlatformEvent::kTypeProfile, PlatformEvent::kProfileSignedOut, c.user);
        mainPass();
        EXPECT_EQ(takeTrace(), c.trace);
        EXPECT_TRUE(logged("Event 8192 received"));
        EXPECT_TRUE(logged("signed out " + std::to_string(c.user) + ", active 0"));
        // Profile 0 is the active one throughout. For user 0 the endurance ends, the message
        // becomes -1 and the pause request is dropped; for user 2 the endurance runs on, the
        // message stays 4 and the request stands.
        const bool active = c.user == 0;
        EXPECT_EQ(logged("Active profile signout"), active);
        EXPECT_EQ(endurance.isActive(), !active);
        EXPECT_EQ(tutorial.getCurrentMessage(), active ? -1 : 4);
        EXPECT_EQ(track.isPauseRequested(), !active);
        if (c.guestName != nullptr) {
            // ASSERT, because the entry is read by this index on the next line and must exist.
            ASSERT_GT(m_online.getUserCount(), static_cast<int>(c.user));
            EXPECT_EQ(std::string(m_online.getUserEntry(static_cast<int>(c.user)).m_user.getName()), c.guestName);
        }
        // Track, endurance and tutorial are locals of this loop body, so the game has to let go of
        // them before the case ends.
        m_game->m_pTrack = nullptr;
        m_game->m_pEnduranceState = nullptr;
        m_game->m_pTutorialHandler = nullptr;
        kz::Singleton<LocalMPGameProcessor>::setInstance(nullptr);
        m_local.setSession(nullptr);
    }
}

// The guide's two sub-kinds reach the menus on row 0; other sub-kinds, and the profile kind's
// other sub-kinds, only log.
TEST_F(GameBaseEvents, TheGuideOpensAndClosesOnRowZeroAndOtherSubKindsOnlyLog)
{
    post(PlatformEvent::kTypeGuide, PlatformEvent::kGuideOpened, 0);
    post(PlatformEvent::kTypeGuide, PlatformEvent::kGuideClosed, 0);
    // Sub-kind 7 is neither of the guide's two, and likewise the 1 and the 5 below are not ones
    // the game acts on for their kinds.
    post(PlatformEvent::kTypeGuide, 7, 0);
    post(PlatformEvent::kTypeProfile, 1, 0);
    post(PlatformEvent::kTypeController, 5, 0);
    EXPECT_TRUE(takeTrace().empty()) << "queued, not called at once";
    mainPass();
    // Five events went in and two calls come out, in the order they were posted.
    EXPECT_EQ(takeTrace(), (Lines{"row0 MenuManager.guideOpen(true)", "row0 MenuManager.guideOpen(false)"}));
    EXPECT_TRUE(logged("Event 2 received"));
    EXPECT_TRUE(logged("Event 4 received"));
    EXPECT_FALSE(logged("profile signout"));
}

// Outside a same-screen session only the active user's lost controller opens the menus' dialog,
// once; inside one the members' changes go to the game room, and a member who is not the active
// player leaves the local race unless its game has started.
TEST_F(GameBaseEvents, ALostControllerIsTheActivePlayersDialogOrTheSameScreenRoomsChange)
{
    // One controller event. Sub-kind 1 is a lost controller and 0 a connected one; started matters
    // only with a session, and logout says whether the user is expected to be logged out.
    struct Case {
        const char* name;
        bool session;
        bool started;
        uint32_t user;
        uint32_t subKind;
        Lines trace;
        bool logout;
    };
    const Case cases[] = {
        {"active, no session", false, false, 0, 1, {"row0 MenuManager.execute.controllerLost(0, 1)"}, false},
        {"other, no session", false, false, 2, 1, {}, false},
        {"connected, no session", false, false, 0, 0, {}, false},
        {"active member",
         true,
         false,
         0,
         1,
         {"row0 MenuManager.execute.localMPControllerStatusChanged([true, true, false], 0, true)"},
         false},
        {"member, game not started",
         true,
         false,
         1,
         1,
         {"row0 MenuManager.execute.localMPControllerStatusChanged([true, true, false], 1, false)"},
         true},
        {"member, game on",
         true,
         true,
         1,
         1,
         {"row0 MenuManager.execute.localMPControllerStatusChanged([true, true, false], 1, false)"},
         false},
        {"member connected",
         true,
         false,
         1,
         0,
         {"row0 MenuManager.execute.localMPControllerStatusChanged([true, true, false], 1, false)"},
         false},
    };
    // The cases share one game, so each ends by removing the processor and its session; a case
    // without a session would otherwise still be treated as same-screen play.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.session)
            sameScreenSession({0, 1}, c.started);
        m_log.clear();
        post(PlatformEvent::kTypeController, c.subKind, 3, c.user);
        // Several frames are run for a single event, so a call that was repeated every frame would
        // show up as extra trace lines.
        for (int frame = 0; frame < 3; ++frame) {
            mainPass();
            menuPass();
        }
        const Lines trace = takeTrace();
        if (c.session) {
            // Stops here if the count is wrong, since the next line reads the first element.
            ASSERT_EQ(trace.size(), 1u) << (trace.empty() ? "" : trace[0]);
            EXPECT_NE(trace[0].find("localMPControllerStatusChanged"), std::string::npos) << trace[0];
        } else {
            EXPECT_EQ(trace, c.trace);
        }
        EXPECT_EQ(logged("Controller " + std::to_string(c.user) + " disconnected"), c.subKind == 1);
        // A logout needs four things together: a session, a lost controller, a user other than 0
        // and a game not yet started. User 1 with sub-kind 1 is logged out when started is false
        // and kept when it is true.
        EXPECT_EQ(logged("Logging out user"), c.logout);
        kz::Singleton<LocalMPGameProcessor>::setInstance(nullptr);
        m_local.setSession(nullptr);
    }
}

// The pad path: the pad provider's connection events reach GameBase through the event manager.
// Unplugging the active player's pad opens the lost-controller dialog once; plugging it back in
// outside a session, and the window losing and regaining focus, send nothing.
TEST_F(GameBaseEvents, AnUnpluggedPadIsTheActivePlayersLostControllerOnce)
{
    // The scripted source is a local, so the previous source is remembered and put back at the end
    // of the test, before this one goes.
    platform::pad::ScriptedPadSource pads;
    platform::pad::PadSource* previous = platform::pad::setPadSource(&pads);
    // The pad state is global and outlives a test, so it is reset both here and at the end.
    kz::event::resetXboxPads();
    platform::window::setGameWindowActive(true);
    ASSERT_TRUE(m_events.addProvider(new kz::event::XboxEventProvider()));
    // Runs whole frames: update lets the provider look at the pads and raise its events, then
    // mainPass runs the queued menu calls. Returns the trace since the last take, so each check
    // sees only its own stretch.
    const auto frames = [this](int count) {
        for (int i = 0; i < count; ++i) {
            m_events.update();
            mainPass();
        }
        return takeTrace();
    };
    // A default state is a pad that answers and lies still. Its first appearance must be as silent
    // as its later return.
    pads.setState(0, platform::pad::PadState());
    kz::event::setPollAllXboxPads(true);
    EXPECT_EQ(frames(2), Lines{});

    // Three frames without the pad must give one call: the loss is reported when the pad changes,
    // not for as long as it is away.
    pads.disconnect(0);
    EXPECT_EQ(frames(3), Lines{"row0 MenuManager.execute.controllerLost(0, 1)"});

    pads.setState(0, platform::pad::PadState());
    kz::event::setPollAllXboxPads(true);
    EXPECT_EQ(frames(2), Lines{});

    // The pad goes on answering while the window is inactive, so this must not be taken for an
    // unplugging.
    platform::window::setGameWindowActive(false);
    EXPECT_EQ(frames(2), Lines{});
    platform::window::setGameWindowActive(true);
    kz::event::setPollAllXboxPads(true);
    EXPECT_EQ(frames(2), Lines{});

    // The provider goes first, so that none is left in the event manager when the pad source is
    // switched back.
    m_events.deleteProviders();
    platform::pad::setPadSource(previous);
    kz::event::resetXboxPads();
}

// A video sign-in's two texts reach the menus joined, a missing or half-empty record as the
// empty text; only a social-network sign-in that succeeded is not reported.
TEST_F(GameBaseEvents, SocialResultsReachTheMenusAtOnce)
{
    // The listeners are called directly, without the event manager, and no pass follows, so every
    // expected line has to be one that is called at once.
    YoutubeListener video(m_game);
    FacebookListener social(m_game);
    SnsGraph::YoutubeResult both{kz::String("a"), kz::String("b")};
    SnsGraph::YoutubeResult half{kz::String("a"), kz::String()};
    video.onResult(1, 0, &both);
    video.onResult(1, 0, &half);
    video.onResult(1, 3, nullptr);
    // The first argument decides which text is passed on. With the same full record, 1 gives both
    // texts joined, 2 gives the first alone and 3 gives the empty text.
    video.onResult(2, 0, &both);
    video.onResult(3, 0, &both);
    // Eight calls give seven lines, and this is the one left out. It takes both a first argument
    // of 1 and a result of 0: result 5 is reported, and so is 2 with result 0.
    social.onResult(1, 0, nullptr);
    social.onResult(1, 5, nullptr);
    social.onResult(2, 0, nullptr);
    EXPECT_EQ(takeTrace(), (Lines{"now MenuManager.execute.onYoutubeResult(1, 0, \"a<SEP>b\")",
                                  "now MenuManager.execute.onYoutubeResult(1, 0, \"\")",
                                  "now MenuManager.execute.onYoutubeResult(1, 3, \"\")",
                                  "now MenuManager.execute.onYoutubeResult(2, 0, \"a\")",
                                  "now MenuManager.execute.onYoutubeResult(3, 0, \"\")",
                                  "now MenuManager.execute.onFacebookResult(1, 5, \"\")",
                                  "now MenuManager.execute.onFacebookResult(2, 0, \"\")"}));
}

// The token is kept in the options and saved with the profile, which a new store reads back; it
// never reaches the log.
TEST_F(GameBaseEvents, TheRefreshTokenIsSavedWithTheProfileAndNeverLogged)
{
    m_game->m_pProfile = new PlayerProfileData();
    m_game->m_pProfile->createSections();
    m_profiles.loadProfile(0);
    // The token has 11 + 200 = 211 characters. What comes back is expected to be its first
    // kTokenSize - 1 characters, as one byte of the buffer is kept for the closing zero; a buffer
    // larger than the token would return it whole.
    const std::string token = "1//refresh-" + std::string(200, 'k');
    VElbyYoutubeDataCallback data(m_game);
    m_log.clear();
    // Sends log lines into the trace too, so both places are searched for the token.
    zvtest::g_contractLogInTrace = true;
    data.setRefreshToken(token.c_str());
    EXPECT_EQ(std::string(data.getRefreshToken().getData()), token.substr(0, OptionsHandler::kTokenSize - 1));
    // The searched piece is part of the token itself, with its hyphen, so a log line that merely
    // names the option does not match.
    for (const std::string& line : m_log)
        EXPECT_EQ(line.find("refresh-"), std::string::npos) << line;
    for (const std::string& line : takeTrace())
        EXPECT_EQ(line.find("refresh-"), std::string::npos) << line;
    // A second set of slots over the same folder has to read the files, so the test cannot pass on
    // values still held in memory by the first.
    kz::system::SaveSlots reopened{kz::String(m_slotFolder.path().c_str())};
    kz::system::GMVProfileManager second(&reopened);
    second.init();
    // Nothing below hands readBack to the second manager, so the system must already name that
    // manager when the sections are created and the profile is loaded.
    system().m_profileManager = &second;
    PlayerProfileData readBack;
    readBack.createSections();
    second.loadProfile(0);
    // Zero-filled, so a shorter stored token still ends in a zero when it is read as a C string.
    uint8_t stored[OptionsHandler::kTokenSize] = {};
    EXPECT_TRUE(readBack.getStore().read("YoutubeRefreshToken", stored, ProfileStore::getCurrentProfile()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored)), token.substr(0, OptionsHandler::kTokenSize - 1));
    // Must happen before the second manager leaves scope. The checks above are EXPECTs, so this
    // line is reached even when one of them fails.
    system().m_profileManager = &m_profiles;
}

// The system event handler attached to the platform's managers, as GameBase attaches it.
class SystemEvents : public GameBaseEvents {
protected:
    // The same handler listens at the profile manager, the storage device and the event manager.
    // The test's own device is installed before the handler is set on it, and the two content
    // objects are built before the game gets their pointers.
    void SetUp() override
    {
        GameBaseEvents::SetUp();
        m_devices.install(m_device);
        m_profiles.addListener(&m_handler);
        m_device.setListener(&m_handler);
        m_events.addListener(&m_handler, SystemEventHandler::kEventMask);
        m_tracksOwned = std::make_unique<UserTrackManager>();
        m_contentOwned = std::make_unique<DLCHandler>(*m_game);
        m_game->m_pUserTrackManager = m_tracksOwned.get();
        m_game->m_pDLCHandler = m_contentOwned.get();
    }
    // Handler and device belong to this derived fixture and are destroyed before the base's event
    // manager and profile manager, so they have to be unhooked here. The game's pointers are
    // nulled before the objects are released, and the base's TearDown comes last because it takes
    // down the game.
    void TearDown() override
    {
        m_events.removeListener(&m_handler);
        m_profiles.removeListener(&m_handler);
        // Puts the storage helper's own device back in place of m_device.
        m_devices.install(m_devices.device());
        m_game->m_pUserTrackManager = nullptr;
        m_game->m_pDLCHandler = nullptr;
        m_contentOwned.reset();
        m_tracksOwned.reset();
        GameBaseEvents::TearDown();
    }
    UserTrackManager& tracks() { return *m_tracksOwned; }
    DLCHandler& content() { return *m_contentOwned; }

    OwnedDevice m_device;
    SystemEventHandler m_handler;
    std::unique_ptr<UserTrackManager> m_tracksOwned;
    std::unique_ptr<DLCHandler> m_contentOwned;
};

// A failed write of the profile's slot shows the save-failed message once.
TEST_F(SystemEvents, AProfileWriteFailureShowsTheSaveFailedMessageOnce)
{
    m_profiles.loadProfile(0);
    // Throws away the trace of the load, which reports a sign-in.
    takeTrace();
    // Writing a file below this name makes the name a folder, so the save of profile 0, which goes
    // to slot 1, cannot create its temporary file there and fails.
    m_slotFolder.write("slot1.sav.tmp/blocker", "x");
    m_log.clear();
    m_profiles.saveProfile(0);
    mainPass();
    EXPECT_EQ(takeTrace(), Lines{"row0 MenuManager.AddMessageAFromGameCode(\"Not saved\", "
                                 "\"The profile could not be saved.\")"});
    EXPECT_TRUE(logged("Profile settings write failed"));
}

// The first load of a profile (no stored block) stores today's local date as the last repair
// run; a later load keeps it and only reports the sign-in.
TEST_F(SystemEvents, AFirstProfileLoadStoresTodaysLocalDate)
{
    m_game->m_pProfile = new PlayerProfileData();
    m_game->m_pProfile->createSections();
    zvtest::FixedWallClock clock(kEveningUtc);
    // The sign follows the POSIX manner, where UTC-10 lies ten hours east: 20:00 on the 19th
    // becomes 06:00 on the 20th. A date taken in UTC would give 20261219 and fail the test.
    zvtest::FixedWallClock::setZone("UTC-10");
    m_profiles.loadProfile(0);
    EXPECT_TRUE(logged("new timestamp 20261220"));
    // Starts at 0, so a read that finds nothing cannot pass for the expected date.
    uint32_t date = 0;
    m_game->m_pProfile->getStore().readInt("lastRepairRun", date, ProfileStore::getCurrentProfile());
    EXPECT_EQ(date, 20261220u);
    EXPECT_EQ(takeTrace(), Lines{"now MenuManager.execute.playerSignInStatusChanged(0, true)"});
    EXPECT_TRUE(content().isRefreshRequested());

    m_log.clear();
    // Five days on, the local date is 20261225. The stored value must still be 20261220, which
    // shows that the second load did not write it again.
    zvtest::FixedWallClock::set(kEveningUtc + 5 * 86400, 0);
    m_profiles.loadProfile(0);
    EXPECT_FALSE(logged("new timestamp"));
    m_game->m_pProfile->getStore().readInt("lastRepairRun", date, ProfileStore::getCurrentProfile());
    EXPECT_EQ(date, 20261220u);
    EXPECT_EQ(takeTrace(), Lines{"now MenuManager.execute.playerSignInStatusChanged(0, true)"});
}

// A selection is closed in every case; one on another user's device is not taken. The first
// completion with result 0 starts the user-track enumeration, a second does not.
TEST_F(SystemEvents, StorageSelectionsAndTheLostDevice)
{
    // The request and the update bring the first completion with result 0 through the device
    // itself; the later ones are handed straight to the handler.
    m_device.requestDeviceSelection(0, 0, 0, nullptr);
    m_device.update();
    menuPass();
    EXPECT_EQ(takeTrace(), Lines{"row6 MenuManager.execute.userTrackEnumerationStarted()"});
    m_handler.storageSelectionCompleted(0);
    menuPass();
    EXPECT_TRUE(takeTrace().empty()) << "a second completion with result 0 starts nothing";

    m_device.own(m_profiles.getActiveProfile()->getId());
    m_handler.storageSelectionCompleted(1);
    // The owner is now one more than the active profile's id. Both selections are closed, but only
    // this one adds the message about missing storage, which is why that message comes last.
    m_device.own(m_profiles.getActiveProfile()->getId() + 1);
    m_handler.storageSelectionCompleted(1);
    mainPass();
    EXPECT_EQ(takeTrace(), (Lines{"row0 MenuManager.execute.storageDeviceSelectionCancelled()",
                                  "row0 MenuManager.execute.storageDeviceSelectionCancelled()",
                                  "row0 MenuManager.AddMessageAFromGameCode(\"No storage\", "
                                  "\"Nothing will be saved.\")"}));

    auto* files = kz::file::g_fileManager;
    // One track and one object group are put in first, so that the counts of 0 below prove a
    // clearing and not lists that were empty all along.
    ASSERT_TRUE(tracks().addTrack(files->createFileDevice(kz::String("00000000000000070000001032-0-0000000000009"),
                                                          kz::String("Shared"), 0, 0, 0, nullptr, 0),
                                  0));
    ASSERT_TRUE(tracks().addObjectGroup(
        files->createFileDevice(kz::String("000000000000000100000005-1.o"), kz::String("g"), 0, 0, 0, nullptr, 0), 0));
    // Empties both lists and tells the menus directly, so no pass is run before the trace is
    // taken.
    m_handler.selectedStorageLost();
    EXPECT_EQ(tracks().getUserTrackCount(), 0);
    EXPECT_EQ(tracks().getObjectGroupCount(), 0);
    EXPECT_EQ(takeTrace(), Lines{"now MenuManager.execute.storageDeviceLost()"});
}

// A media change asks for the content packs' refresh; other types only warn.
TEST_F(SystemEvents, AMediaChangeRefreshesTheContentPacks)
{
    // No pass stands between the post and the checks, so the handler has to run inside postEvent.
    m_events.postEvent(kz::system::StorageEvent(kz::system::StorageEvent::kCodeDeviceChanged));
    EXPECT_TRUE(logged("Media device changed"));
    EXPECT_TRUE(content().isRefreshRequested());
    m_log.clear();
    // Given straight to the handler, so the event reaches its type check whatever the listener
    // mask would let through.
    m_handler.onEvent(kz::event::Event(8, nullptr));
    EXPECT_TRUE(logged("Unhandled event type"));
}

// Both listeners of the profile manager's list hear a report: a sign-in reaches the online
// subsystem's log-in, a completion reaches the handler.
TEST_F(SystemEvents, BothListenersOfTheProfileListHearTheirReports)
{
    // Adds the online subsystem to the profile manager's listeners beside the handler from SetUp,
    // which makes two.
    m_online.init();
    EXPECT_EQ(m_profiles.getListenerCount(), 2);
    m_profiles.loadProfile(0);
    EXPECT_EQ(takeTrace(), Lines{"now MenuManager.execute.playerSignInStatusChanged(0, true)"});
    // Reports a sign-in of user 1 without loading a profile, so the log-in below can only come
    // from this report.
    m_profiles.reportSignedIn(1);
    EXPECT_TRUE(logged("Received profile event"));
    EXPECT_EQ(m_online.getUserEntry(1).m_loggedIn, 1);
    // Leaves the listener list again, and the count of 1 is the handler, which TearDown removes.
    m_online.uninit();
    EXPECT_EQ(m_profiles.getListenerCount(), 1);
}

} // namespace
} // namespace gamebase_events_test
