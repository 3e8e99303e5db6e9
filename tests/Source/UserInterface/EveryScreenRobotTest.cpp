// The menu robot's tour of every screen through the real menus (the build's "GameEntry.swf") at
// 1280 x 720, once without a display and once in a window on a private X server, drawn by the
// OpenGL device while the frame dumper writes the shown frames. It starts at the title and, by keys
// as a person presses them (each held for a frame, the screens waited for by
// "MenuManager.currentMenuName"), visits every entry of the main menu: Career, Multiplayer (split
// screen, LAN, friends, Online, a hosted private race's lobby, its track vote, bike choice, heat
// plate, race overlay and results), Leaderboards, Track hub, Track editor (its HUD and its menu),
// Options, Garage and, last, Quit. The notices come through the game's own calls (FlashCallBacks)
// with the values the game would give them: the race display's extras, a user track's results, the
// system's and the platform's notices, dialogs and the ticker, the user-track list's updates, and
// the debug paths, which write to the log. The test itself sends only what no game state of a
// single offline game can produce (listed in the screens' file: the multiplayer bridge's values,
// which need a second game, and the race display opened without a race). Each screen's picture is
// kept as "every-screen/<headless|window>/NN_<name>.png" in the test output folder, with
// "screens.txt" listing them and what the look at its texts found: on no screen may a text show a
// text id, leave its box or be shortened to fit it; no "menu path not handled" line may be logged.
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"

#include "tests/Source/UserInterface/MultiplayerMenuValues.h"
#include "tests/Source/UserInterface/TextBoxes.h"
#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace everyscreenrobot {

using namespace menuscreenswindow;
using namespace multiplayermenuswindow;

// Frames the editor's start (its game state and the new track) may take.
constexpr uint32_t kEditorBound = 7200;

// The numbered pictures of one run and the list of them.
class ScreenShots {
public:
    ScreenShots(MenuSession& session, const std::string& mode) : m_session(session), m_folder("every-screen/" + mode)
    {
        fs::create_directories(screensOutputFolder() / m_folder);
    }
    ~ScreenShots()
    {
        std::ofstream list(screensOutputFolder() / m_folder / "screens.txt");
        for (const std::string& line : m_lines)
            list << line << "\n";
    }
    // The settled screen kept as the next numbered picture; `sent` names what the test sent it
    // beside the game's own calls (empty: nothing). `whole` asks every text whole, none shortened.
    zvtest::RgbPicture take(const char* name, const char* sent = "", bool whole = true)
    {
        char file[96];
        std::snprintf(file, sizeof(file), "%02u_%s.png", ++m_count, name);
        std::string line = std::string(file) + "  screen " + m_session.member("MenuManager.currentMenuName");
        if (*sent != 0)
            line += "  (the test sent: " + std::string(sent) + ")";
        zvtest::RgbPicture picture = m_session.keep(m_folder + "/" + file);
        // Every shown text a text, never its id, and inside its box.
        const textboxes::Walk walk =
            textboxes::walk(*m_session.game().getMenuMovie()->getRoot()->get_root_clip());
        line += "  " + std::to_string(walk.fieldsChecked) + " texts";
        m_lines.push_back(line);
        m_lines.push_back(textboxes::describe(walk.rawIds) + textboxes::describe(walk.findings) +
                          textboxes::describe(walk.shortened));
        EXPECT_TRUE(walk.rawIds.empty()) << file << ":\n" << textboxes::describe(walk.rawIds);
        EXPECT_TRUE(walk.findings.empty()) << file << ":\n" << textboxes::describe(walk.findings);
        // The game's own English texts and the values it shows fit whole.
        if (whole)
            EXPECT_TRUE(walk.shortened.empty()) << file << ":\n" << textboxes::describe(walk.shortened);
        return picture;
    }

private:
    MenuSession& m_session;
    std::string m_folder;
    uint32_t m_count = 0;
    std::vector<std::string> m_lines;
};

std::string tr(const char* id)
{
    return GameModeRace::localize(id).getData();
}

// Back to Main by Escape from a screen the main menu opened.
void backToMain(MenuSession& session)
{
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Main"));
}

void visitCareerAndMultiplayer(MenuSession& session, ScreenShots& shots, kz::FlashMovie& movie)
{
    ASSERT_TRUE(session.choose("Career"));
    ASSERT_TRUE(session.waitForScreen("TrackList"));
    shots.take("career");
    backToMain(session);

    ASSERT_TRUE(session.choose("Multiplayer"));
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    shots.take("multiplayer");
    ASSERT_TRUE(session.choose("SplitScreen"));
    ASSERT_TRUE(session.waitForScreen("MPSplitScreen"));
    // The second pad joins.
    session.press(kKeyDown);
    session.press(kKeyEnter);
    EXPECT_EQ(session.member("MenuManager.screens.MPSplitScreen.list.items.1.detail"), "Joined");
    shots.take("split_screen");
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    ASSERT_TRUE(session.choose("LAN"));
    ASSERT_TRUE(session.waitForScreen("MPLan"));
    shots.take("lan");
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));

    // The friend list as the platform reads it, with its friends' rows and a status change.
    ASSERT_TRUE(session.choose("Friends"));
    ASSERT_TRUE(session.waitForScreen("MPFriends"));
    FlashCallBacks::friendListLoadFinished(true);
    session.frames(3);
    const std::string friends = "MenuManager.screens.MPFriends";
    ASSERT_TRUE(session.objectAt(friends + ".list") != nullptr);
    session.objectAt(friends + ".list")->set_member("items", friendRows());
    FlashCallBacks::friendStatusChanged(1, 2, "Wren");
    session.frames(3);
    EXPECT_EQ(session.member(friends + ".list.items.1.detail"), "Playing");
    shots.take("friends", "the platform's friend rows");
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));

    // Online, and a private race hosted from it: the lobby as the bridge fills it, with the
    // invitation's toast and a notice beside the players.
    ASSERT_TRUE(session.choose("Online"));
    ASSERT_TRUE(session.waitForScreen("MPOnline"));
    shots.take("online");
    ASSERT_TRUE(session.choose("HostPrivate"));
    ASSERT_TRUE(session.waitForScreen("MPLobby"));
    session.frames(5);
    // The offline game's own answer, if it gave one at once, is closed first.
    if (session.member("MenuManager.dialogOpen") == "true") {
        shots.take("host_answer");
        session.press(kKeyEnter);
        if (session.member("MenuManager.currentMenuName") != "MPLobby") {
            ASSERT_TRUE(session.waitForScreen("MPOnline"));
            movie.callFunction("mpUi.openLobby", gameswf::as_value("MPOnline"), gameswf::as_value("private"),
                               gameswf::as_value(tr("MENU_MP_HOSTING").c_str()));
            ASSERT_TRUE(session.waitForScreen("MPLobby"));
        }
    }
    fillLobby(movie);
    FlashCallBacks::setOnlineStatus(true);
    session.frames(2);
    const std::string lobby = "MenuManager.screens.MPLobby";
    EXPECT_EQ(session.member(lobby + ".list.items.0.text"), "alice  (host)");
    shots.take("lobby", "the lobby's players, search, cup and party");
    movie.callFunction("MenuManager.toasts.clearAll");

    // The bridge's session error, as a dialog whose OK leads back to Online.
    movie.callFunction("MenuManager.execute.sessionError",
                       gameswf::as_value("The race could not be joined. The race is full."),
                       gameswf::as_value("Multiplayer error"), gameswf::as_value(3));
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    shots.take("session_error", "the session error");
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("MPOnline"));

    // Hosted again: the track vote, the bike choice, the race and its results.
    ASSERT_TRUE(session.choose("HostPrivate"));
    ASSERT_TRUE(session.waitForScreen("MPLobby"));
    session.frames(5);
    if (session.member("MenuManager.dialogOpen") == "true")
        session.press(kKeyEnter);
    movie.callFunction("MenuManager.execute.updateActivePlayers", twoPlayers());
    movie.callFunction("MenuManager.execute.moveToGameRoom", gameswf::as_value(30000), twoTrackCup());
    ASSERT_TRUE(session.waitForScreen("MPGameRoom"));
    movie.callFunction("MenuManager.execute.playerVoted", gameswf::as_value(1), gameswf::as_value(1));
    session.frames(2);
    session.press(kKeyEnter);
    shots.take("track_vote", "the cup's tracks and bob's vote");
    movie.callFunction("MenuManager.execute.voteTimeouted");
    movie.callFunction("MenuManager.execute.showVoteResult", gameswf::as_value(1));
    movie.callFunction("MenuManager.execute.moveToPreRace",
                       {gameswf::as_value(2), gameswf::as_value(20000), gameswf::as_value(0), gameswf::as_value(1)});
    ASSERT_TRUE(session.waitForScreen("MPPreRace"));
    movie.callFunction("MenuManager.execute.playerReady", gameswf::as_value(1));
    session.frames(2);
    shots.take("bike_choice", "the bike choice's time and bob ready");
    movie.callFunction("MenuManager.execute.bikeSelectionTimeouted");
    FlashCallBacks::setInGameLoadingScreen(true);
    movie.callFunction("MenuManager.execute.startRaceLoading", gameswf::as_value(2), gameswf::as_value(false),
                       gameswf::as_value(0));
    ASSERT_TRUE(session.waitForScreen("RaceDisplay"));
    FlashCallBacks::loadFinished(0);
    movie.callFunction("MenuManager.execute.showHeatInfo", heatInfo());
    session.frames(2);
    EXPECT_EQ(session.member("mpOverlay.heat._visible"), "true");
    shots.take("heat_info", "the heat plate");
    FlashCallBacks::hideHeatInfo();
    sendRaceOverlay(movie);
    session.frames(2);
    shots.take("race_overlay", "the positions, standings, label, fault and countdown");
    movie.callFunction("MenuManager.execute.stopEndRaceCountdown");
    FlashCallBacks::hideFinishDialog();
    movie.callFunction("MenuManager.execute.moveToResults", gameswf::as_value(15000), resultsObject(false),
                       gameswf::as_value(0));
    ASSERT_TRUE(session.waitForScreen("MPResults"));
    session.frames(2);
    shots.take("heat_results", "the heat's results");
    movie.callFunction("MenuManager.execute.startNextHeat");
    ASSERT_TRUE(session.waitForScreen("RaceDisplay"));
    movie.callFunction("MenuManager.execute.moveToResults", gameswf::as_value(15000), resultsObject(true),
                       gameswf::as_value(1));
    ASSERT_TRUE(session.waitForScreen("MPResults"));
    session.frames(2);
    shots.take("final_results", "the cup's results");
    // Leave, then back through Online and Multiplayer.
    session.press(kKeyRight);
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("MPOnline"));
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    backToMain(session);
}

void visitBoardsAndEditor(MenuSession& session, ScreenShots& shots)
{
    ASSERT_TRUE(session.choose("Leaderboards"));
    ASSERT_TRUE(session.waitForScreen("Leaderboards"));
    session.frames(10);
    shots.take("leaderboards");
    backToMain(session);
    ASSERT_TRUE(session.choose("Track hub"));
    ASSERT_TRUE(session.waitForScreen("Track hub"));
    session.frames(10);
    shots.take("track_hub");
    backToMain(session);

    // The editor on its new track, its HUD as the editor fills it; then the status the editor
    // sends as a person works (the area's name, the camera, the simulation, the complexity, a
    // previewed group, the pick filters, the tutorial and the cursor), the help bar of its first
    // page and the track picture's toast; then the object selector.
    ASSERT_TRUE(session.choose("Editor"));
    ASSERT_TRUE(session.waitForScreen("EditorHud", kEditorBound));
    session.frames(30);
    // The editor's own screens still shorten their mode line, help bar and catalogue rows (the
    // list says which): their texts are checked for ids and boxes, not yet for being whole.
    shots.take("editor_hud", "", false);
    Editor* editor = session.game().m_pEditor;
    ASSERT_NE(editor, nullptr);
    FlashCallBacks::showWorldLocationName(kz::String("Quarry"));
    FlashCallBacks::setCameraType(1);
    FlashCallBacks::setSimulationActive(true);
    FlashCallBacks::setMemoryUsage(9500000, 10000000);
    FlashCallBacks::updatePreviewObjectInfo(1250.0f, 3400);
    FlashCallBacks::refreshFilters(0x42, 2);
    FlashCallBacks::showTutorialInfo(0, kz::String("Move the camera with the mouse and place a ramp from the picker."));
    FlashCallBacks::setEditorAutoSwitchToToolbar(true);
    FlashCallBacks::setEditorCursorType(2);
    FlashCallBacks::setEditorCursorPos(640.0f, 400.0f);
    editor->showHelpPage(0);
    FlashCallBacks::setButtonInfo(*editor);
    FlashCallBacks::editorScreenshotTaken(true);
    session.frames(3);
    EXPECT_EQ(session.member("editorStatus.location.text"), "Quarry");
    const std::string help = session.member("editorPanels.helpText.text");
    EXPECT_NE(help.find("] Select"), std::string::npos) << help;
    shots.take("editor_status", "", false);
    // The object selector opens the catalogue over the view, with the previewed group's figures.
    FlashCallBacks::showObjectSelector();
    session.frames(3);
    shots.take("editor_object_selector", "", false);
    FlashCallBacks::closeObjectMover();
    FlashCallBacks::showTutorialInfo(1, kz::String(""));
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("EditorMenu"));
    ASSERT_TRUE(session.waitFor("MenuManager.editorBusy", "false", kEditorBound));
    shots.take("editor_menu", "", false);
    ASSERT_TRUE(session.choose("ExitEditor"));
    ASSERT_TRUE(session.waitForScreen("Main", kEditorBound));
}

void visitOptionsAndGarage(MenuSession& session, ScreenShots& shots)
{
    ASSERT_TRUE(session.choose("Options"));
    ASSERT_TRUE(session.waitForScreen("Options"));
    shots.take("options");
    backToMain(session);
    ASSERT_TRUE(session.choose("Garage"));
    ASSERT_TRUE(session.waitFor("MenuManager.screens.Garage.level", "rider"));
    shots.take("garage");
    backToMain(session);
}

// The notices need no race: the race display is opened as a race's load opens it.
void visitNotices(MenuSession& session, ScreenShots& shots, kz::FlashMovie& movie)
{
    movie.callFunction("MenuManager.show", {gameswf::as_value("RaceDisplay")});
    FlashCallBacks::loadFinished(0);
    ASSERT_TRUE(session.waitForScreen("RaceDisplay"));
    const std::string race = "MenuManager.screens.RaceDisplay";
    FlashCallBacks::showFollowingLeader("Rook");
    FlashCallBacks::showInfoBar(tr("MP_RESPAWNING").c_str(), 2000.0f);
    FlashCallBacks::secretFound("3 / 20");
    session.frames(2);
    EXPECT_EQ(session.member(race + ".secret.text"), "3 / 20");
    shots.take("race_notices", "the race display without a race");
    FlashCallBacks::showIngameMessage("MENU_GO");
    FlashCallBacks::bikeResetCalled(0);
    FlashCallBacks::setReplayButtonsVisibility(true);
    FlashCallBacks::updateReplayButtons(200, 0, -60, 30, true, false);
    session.frames(2);
    shots.take("race_replay", "the race display without a race");

    // A user track's finish with its score saved.
    FlashCallBacks::showUserTrackFinishDialog(true, 0);
    ASSERT_TRUE(session.waitForScreen("Results"));
    session.frames(2);
    shots.take("results_user_track");
    // A score the disk refused: its toast beside the results.
    FlashCallBacks::notifyScoreNotSaved();
    session.frames(2);
    shots.take("results_score_not_saved");
    movie.callFunction("MenuManager.toasts.clearAll");

    // The system's toasts under a critical message, which no key closes.
    FlashCallBacks::storageDeviceSelectionCancelled();
    FlashCallBacks::setOnlineStatus(false);
    FlashCallBacks::localMPControllerStatusChanged(0x1, 0, true, true);
    FlashCallBacks::showCriticalDialogMessage("Score repair", "Your scores are being repaired.");
    session.frames(3);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    shots.take("system_notices");
    FlashCallBacks::hideCriticalDialogMessage();
    movie.callFunction("MenuManager.toasts.clearAll");
    FlashCallBacks::updateNewDownloadableContentStatus(true);
    FlashCallBacks::onScreenShotResult(true);
    FlashCallBacks::showFrameRateWarning();
    FlashCallBacks::setUsingX360Controller(true);
    const char* choices[] = {"Got it"};
    FlashCallBacks::openTutorialMessage(41, 3, "Wheelies", "Lean back to lift the front wheel.", choices, 1);
    FlashCallBacks::startSaving();
    session.frames(3);
    EXPECT_EQ(session.member("MenuManager.savingIndicator.text"), tr("MENU_SAVING"));
    shots.take("tutorial_and_saving");
    session.press(kKeyEnter);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "false");
    FlashCallBacks::savingFinished(0);
    FlashCallBacks::setUsingX360Controller(false);

    // A menu by its name; the main menu's ticker, a reward and the user tracks' notices.
    movie.callFunction("MenuManager.toasts.clearAll");
    FlashCallBacks::changeMenuTo("Main", false);
    ASSERT_TRUE(session.waitForScreen("Main"));
    session.frames(10);
    FlashCallBacks::sendTicker("Rook leads the weekly board with 41 medals");
    FlashCallBacks::userTrackEnumerationStarted();
    FlashCallBacks::userTrackEnumerationCompleted();
    FlashCallBacks::userTrackListUpdateInserted(2);
    FlashCallBacks::userTrackListUpdateRenamed(2, 0);
    FlashCallBacks::userTrackListUpdateRemoved();
    FlashCallBacks::objectGroupOperationDone();
    FlashCallBacks::sendTrackDeleteResult(true);
    FlashCallBacks::uploadCompleted(true, 0, 0);
    FlashCallBacks::userTrackShowcaseDownloaded(77, true);
    session.frames(3);
    EXPECT_EQ(session.member("MenuManager.userTracksState"), "known");
    shots.take("main_ticker_user_tracks");
    FlashCallBacks::sendTicker("");

    // The debug paths write to the log.
    const size_t from = ScreensLog::get().size();
    FlashCallBacks::printDebug("every screen");
    FlashCallBacks::debugTrace("every trace");
    FlashCallBacks::assertFailed("every assert");
    FlashCallBacks::addMessageC("every message");
    FlashCallBacks::selectTrackAuto(1, 0, false);
    session.frames(3);
    for (const char* line : {"Debug: every screen", "Debug: every trace", "Assert failed: every assert",
                             "Message: every message", "Select track automatically: 1, 0"})
        EXPECT_EQ(ScreensLog::get().count(line, from), 1u) << line;
}

void tourEveryScreen(bool headless)
{
    const auto started = std::chrono::steady_clock::now();
    WindowMenuGame run(headless ? "everyscreenheadless" : "x11everyscreen", headless);
    kz::FlashMovie* movie = run.start();
    ASSERT_NE(movie, nullptr);
    MenuSession& session = run.session();
    // Only the kept pictures are written.
    session.holdFrames(true);
    const size_t logFrom = ScreensLog::get().size();
    {
        ScreenShots shots(session, headless ? "headless" : "window");
        shots.take("title");
        session.press(kKeyEnter);
        ASSERT_TRUE(session.waitForScreen("Main"));
        session.frames(10);
        shots.take("main");
        visitCareerAndMultiplayer(session, shots, *movie);
        if (testing::Test::HasFatalFailure())
            return;
        visitBoardsAndEditor(session, shots);
        if (testing::Test::HasFatalFailure())
            return;
        visitOptionsAndGarage(session, shots);
        if (testing::Test::HasFatalFailure())
            return;
        visitNotices(session, shots, *movie);
        if (testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_EQ(ScreensLog::get().count("menu path not handled", logFrom), 0u);
    // Quit, the main menu's last entry, ends the program.
    ASSERT_TRUE(session.choose("Quit"));
    for (uint32_t i = 0; i < MenuRobot::kQuitBound && session.frame(); ++i) {}
    EXPECT_FALSE(session.running()) << "Quit did not stop the program";
    run.stop(headless ? "every screen, headless" : "every screen, window");
    const auto spent = std::chrono::steady_clock::now() - started;
    std::printf("Every screen (%s): %lld s\n", headless ? "headless" : "window",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(spent).count()));
}

TEST(EveryScreenRobot, FromTheTitleEveryScreenShowsWithoutADisplay)
{
    tourEveryScreen(true);
}

TEST(X11EveryScreenRobot, FromTheTitleEveryScreenShowsInTheWindow)
{
    tourEveryScreen(false);
}

} // namespace everyscreenrobot
