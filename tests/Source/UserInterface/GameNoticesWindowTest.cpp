// The race display's notices, a user track's results and the system's notices through the real
// menus (the build's "GameEntry.swf") in a 1280 x 720 window on a private X server with the frame
// dumper, sent as the game sends them: the followed leader under the counters, the info bar for its
// milliseconds and a found secret over the middle (race_notices.png), an in-game message in the
// info bar for three seconds, the results of a user track whose score was saved
// (results_user_track.png), then the system's toasts under a critical message
// (system_notices.png), a tutorial message answered through the game's dialog callback, the menus'
// saving indicator and a menu opened by its name.
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tFlashCallbacks.h"

#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <chrono>
#include <cstdlib>

namespace menuscreenswindow {

constexpr uint32_t kGood = 0x60D080;

TEST(X11GameNotices, TheRaceDisplaysNoticesAUserTracksResultsAndTheSystemsNoticesShow)
{
    const auto started = std::chrono::steady_clock::now();
    zvtest::WindowedGame window("x11raceextras", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    kz::clearFontMappings();
    MenuSession session(window, "run1");
    ASSERT_TRUE(session.start());
    GameBase& game = session.game();
    ASSERT_TRUE(session.waitForScreen("Title"));
    kz::FlashMovie* movie = game.getMenuMovie();
    ASSERT_NE(movie, nullptr);
    // The race display without a track: the notices need no race.
    movie->callFunction("MenuManager.show", {gameswf::as_value("RaceDisplay")});
    movie->callFunction("MenuManager.execute.loadFinished", {gameswf::as_value(0)});
    ASSERT_TRUE(session.waitForScreen("RaceDisplay"));

    const std::string race = "MenuManager.screens.RaceDisplay";
    const std::string respawning = GameModeRace::localize("MP_RESPAWNING").getData();
    FlashCallBacks::showFollowingLeader("Rook");
    FlashCallBacks::showInfoBar(respawning.c_str(), 595.0f);
    FlashCallBacks::secretFound("SECRET_ALREADY_FOUND");
    session.frames(2);
    EXPECT_EQ(session.member(race + ".following.text"),
              GameModeRace::localize("MENU_FOLLOWING_LEADER").getData() + std::string("  Rook"));
    EXPECT_EQ(session.member(race + ".infoText.text"), respawning);
    EXPECT_EQ(session.member(race + ".infoBar._visible"), "true");
    EXPECT_EQ(session.member(race + ".secret.text"), GameModeRace::localize("SECRET_ALREADY_FOUND").getData());
    const zvtest::RgbPicture notices = session.keep("race_notices.png");
    if (!notices.rgb.empty()) {
        // The info bar's accent edge and its text; the secret's text in the good colour.
        EXPECT_TRUE(notices.near(242, 636, kAccent, 24)) << notices.describe(242, 636);
        EXPECT_GT(notices.countNear(256, 610, 1026, 660, kText, 40), 40);
        EXPECT_GT(notices.countNear(300, 300, 980, 350, kGood, 40), 40);
        EXPECT_GT(notices.countNear(40, 164, 640, 200, kDim, 40), 40);
    }
    // A count the game worded is shown as it is.
    FlashCallBacks::secretFound("3 / 20");
    session.frames(2);
    EXPECT_EQ(session.member(race + ".secret.text"), "3 / 20");
    // The bar's time counts in frames at 60 a second: 100 ms are 6 frames, then it goes; the
    // secret (three seconds) stays.
    FlashCallBacks::showInfoBar(respawning.c_str(), 100.0f);
    session.frames(9);
    EXPECT_EQ(session.member(race + ".infoBar._visible"), "false");
    EXPECT_NE(session.member(race + ".secret.text"), "");
    // A message without a time: three seconds (180 frames); an empty leader name hides the line.
    movie->callFunction("MenuManager.execute.showIngameMessage", {gameswf::as_value("MENU_GO")});
    FlashCallBacks::showFollowingLeader("");
    session.frames(2);
    EXPECT_EQ(session.member(race + ".infoText.text"), GameModeRace::localize("MENU_GO").getData());
    EXPECT_EQ(session.member(race + ".infoBar._visible"), "true");
    const int left = std::atoi(session.member(race + ".infoFrames").c_str());
    EXPECT_GT(left, 170);
    EXPECT_LE(left, 180);
    EXPECT_EQ(session.member(race + ".following.text"), "");

    // A user track's finish, its score saved: the results with the saved line.
    FlashCallBacks::showUserTrackFinishDialog(true, 0);
    ASSERT_TRUE(session.waitForScreen("Results"));
    session.frames(2);
    const std::string results = "MenuManager.screens.Results";
    EXPECT_EQ(session.member(results + ".heading.text"), GameModeRace::localize("MENU_RESULTS_FINISHED").getData());
    EXPECT_EQ(session.member(results + ".saving.text"), GameModeRace::localize("MENU_RESULT_SAVED").getData());
    session.keep("results_user_track.png");

    // The system's notices as toasts, under a critical message that takes the keys until the
    // game takes it away.
    const std::string toasts = "MenuManager.toasts.shown.length";
    const int before = std::atoi(session.member(toasts).c_str());
    FlashCallBacks::storageDeviceSelectionCancelled();
    FlashCallBacks::setOnlineStatus(false);
    FlashCallBacks::localMPControllerStatusChanged(0x1, 0, true, true);
    FlashCallBacks::showCriticalDialogMessage("Score repair", "Your scores are being repaired.");
    session.frames(3);
    EXPECT_EQ(std::atoi(session.member(toasts).c_str()), before + 3);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    const std::string pad = GameModeRace::localize("MENU_CONTROLLER_PAD").getData() + std::string(" 1: ") +
                            GameModeRace::localize("MENU_CONTROLLER_CONNECTED").getData();
    EXPECT_EQ(ScreensLog::get().count(
                  "Toast: " + std::string(GameModeRace::localize("MENU_CONTROLLER_TITLE").getData()) + ": " + pad),
              1u);
    const zvtest::RgbPicture system = session.keep("system_notices.png");
    if (!system.rgb.empty()) {
        // The toasts' accent edge at the right, the dialog's title in the accent.
        EXPECT_TRUE(system.near(823, 290, kAccent, 40)) << system.describe(823, 290);
        EXPECT_GT(system.countNear(270, 204, 1010, 250, kAccent, 40), 40);
    }
    session.press(kKeyEnter);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true") << "no choice closes it";
    FlashCallBacks::hideCriticalDialogMessage();
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "false");

    // A tutorial message: its answer goes back with its id.
    const size_t logged = ScreensLog::get().size();
    const char* choices[] = {"Got it"};
    FlashCallBacks::openTutorialMessage(41, 3, "Wheelies", "Lean back to lift the front wheel.", choices, 1);
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    session.press(kKeyEnter);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "false");
    EXPECT_EQ(ScreensLog::get().count("MessageID: 41, Response: 0", logged), 1u);

    // The menus' saving, and a menu by its name.
    FlashCallBacks::startSaving();
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.savingIndicator.text"), GameModeRace::localize("MENU_SAVING").getData());
    FlashCallBacks::savingFinished(0);
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.savingIndicator.text"), "");
    movie->callFunction("MenuManager.ChangeMenuTo", {gameswf::as_value("Main")});
    EXPECT_TRUE(session.waitForScreen("Main"));

    // The shared-content restriction and a platform reward as toasts; the title storage's state
    // kept.
    const int shownBefore = std::atoi(session.member(toasts).c_str());
    FlashCallBacks::broadcastEvent("restrictedContentPrivileges");
    FlashCallBacks::broadcastEvent("somethingElse");
    FlashCallBacks::showVelbyActionReward("Five hundred coins", 500);
    FlashCallBacks::TMSDataStateChanged(true);
    session.frames(3);
    EXPECT_EQ(std::atoi(session.member(toasts).c_str()), shownBefore + 2);
    EXPECT_EQ(ScreensLog::get().count(": Five hundred coins"), 1u);
    EXPECT_EQ(session.member("MenuManager.titleStorageReady"), "true");
    session.stop();
    std::printf(
        "game notices window test: %lld ms\n",
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
}

} // namespace menuscreenswindow
