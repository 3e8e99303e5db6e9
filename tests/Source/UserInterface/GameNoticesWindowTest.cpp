// The race display's notices, a user track's results and the system's notices through the real
// menus (the build's "GameEntry.swf") in a 1280 x 720 window on a private X server with the frame
// dumper, sent as the game sends them: the followed leader under the counters, the info bar for its
// milliseconds and a found secret over the middle (race_notices.png), an in-game message in the
// info bar for three seconds, the results of a user track whose score was saved
// (results_user_track.png), then the system's toasts under a critical message
// (system_notices.png), a tutorial message answered through the game's dialog callback, the menus'
// saving indicator and a menu opened by its name. The second test takes the sharing sites' results,
// an invitation, the platform's overlay, the main menu's ticker and the player's own tracks' notices;
// the third the editor's status, tutorial and cursor, its help bar and its toolbar; the fourth the
// status folded away with its key and the world labels kept clear of the panels, the toasts and
// the edges.
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/UserInterface/tMenuValues.h"
#include "Source/UserInterface/tOverlayTexts.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"

#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <chrono>
#include <cstdlib>
#include <memory>

namespace menuscreenswindow {

constexpr uint32_t kGood = 0x60D080;
constexpr uint32_t kBad = 0xF06050;

TEST(X11GameNotices, TheRaceDisplaysNoticesAUserTracksResultsAndTheSystemsNoticesShow)
{
    WindowMenuGame run("x11raceextras");
    kz::FlashMovie* movie = run.start();
    ASSERT_NE(movie, nullptr);
    MenuSession& session = run.session();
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

    // The system's notices as toasts, held behind a critical message that takes the keys until the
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
        // No toast's accent edge over the dialog's message, the dialog's title in the accent.
        EXPECT_FALSE(system.near(823, 290, kAccent, 40)) << system.describe(823, 290);
        EXPECT_GT(system.countNear(270, 204, 1010, 250, kAccent, 40), 40);
    }
    session.press(kKeyEnter);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true") << "no choice closes it";
    FlashCallBacks::hideCriticalDialogMessage();
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "false");
    // The held toasts show once it is gone, none of them timed out behind it.
    EXPECT_EQ(session.member("MenuManager.toasts._visible"), "true");
    EXPECT_EQ(std::atoi(session.member(toasts).c_str()), before + 3);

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
    // Beyond the column's cap a toast waits for its turn: shown and waiting ones count alike.
    const std::string waiting = "MenuManager.toasts.waiting.length";
    const auto noticed = [&] { return std::atoi(session.member(toasts).c_str()) + std::atoi(session.member(waiting).c_str()); };
    const int shownBefore = noticed();
    FlashCallBacks::broadcastEvent("restrictedContentPrivileges");
    FlashCallBacks::broadcastEvent("somethingElse");
    FlashCallBacks::showVelbyActionReward("Five hundred coins", 500);
    FlashCallBacks::TMSDataStateChanged(true);
    session.frames(3);
    EXPECT_EQ(noticed(), shownBefore + 2);
    EXPECT_LE(std::atoi(session.member(toasts).c_str()), 3);
    EXPECT_EQ(ScreensLog::get().count(": Five hundred coins"), 1u);
    EXPECT_EQ(session.member("MenuManager.titleStorageReady"), "true");
    run.stop("game notices");
}

// The main menu's ticker line, the sharing sites' results, an accepted invitation and the
// platform's overlay: a ticker text above the main menu's heading (main_ticker.png), the video
// site's sign-in as a dialog with its address and code on lines of their own (video_sign_in.png),
// the results as toasts and the keys held while the overlay is open; then the player's own tracks'
// changes and results (user_track_notices.png) and the cross-promotion's picture placeholders.
TEST(X11GameNotices, SharingResultsAnInvitationTheOverlayAndTheTickerShow)
{
    WindowMenuGame run("x11sharing");
    kz::FlashMovie* movie = run.start();
    ASSERT_NE(movie, nullptr);
    MenuSession& session = run.session();
    movie->callFunction("MenuManager.ChangeMenuTo", {gameswf::as_value("Main")});
    ASSERT_TRUE(session.waitForScreen("Main"));
    // The main menu's own ticker request is answered first.
    session.frames(10);

    // The ticker line over the main menu; the empty text takes it away.
    FlashCallBacks::sendTicker("Rook leads the weekly board with 41 medals");
    session.frames(3);
    EXPECT_EQ(session.member("MenuManager.screens.Main.tickerText.text"), "Rook leads the weekly board with 41 medals");
    EXPECT_EQ(session.member("MenuManager.screens.Main.ticker._visible"), "true");
    const zvtest::RgbPicture ticker = session.keep("main_ticker.png");
    if (!ticker.rgb.empty()) {
        EXPECT_TRUE(ticker.near(3, 30, kAccent, 24)) << ticker.describe(3, 30);
        EXPECT_GT(ticker.countNear(200, 10, 1080, 50, kDim, 40), 40);
    }
    FlashCallBacks::sendTicker("");
    session.frames(3);
    EXPECT_EQ(session.member("MenuManager.screens.Main.ticker._visible"), "false");

    // The video site's sign-in: the address and the code on a dialog; OK (the second choice)
    // closes it without opening the address.
    FlashCallBacks::onYoutubeResult(1, 0, "https://video.example/device<SEP>WXYZ-1234");
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    const std::string dialog = "MenuManager.dialog" + session.member("MenuManager.dialogCount");
    const std::string message = session.member(dialog + ".message.text");
    EXPECT_NE(message.find("\nhttps://video.example/device\n"), std::string::npos) << message;
    EXPECT_NE(message.find("WXYZ-1234"), std::string::npos) << message;
    const zvtest::RgbPicture signIn = session.keep("video_sign_in.png");
    if (!signIn.rgb.empty()) {
        // The message's lines stand in the panel's upper part at the menus' text size: no text
        // under the paragraph's box, above the buttons.
        EXPECT_GT(signIn.countNear(280, 280, 1000, 330, kText, 40), 40);
        EXPECT_LT(signIn.countNear(280, 425, 1000, 440, kText, 40), 10);
    }
    session.press(kKeyRight);
    session.press(kKeyEnter);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "false");

    // Each result in a toast of its words; a text from outside is never shown whole.
    struct Result {
        bool video;
        int kind;
        int code;
        const char* words;
    };
    const Result results[] = {
        {true, -1, -1, "MENU_SHARE_NOT_STARTED"},   {true, 2, 0, "MENU_VIDEO_UPLOADED"},
        {true, 2, 2, "MENU_VIDEO_SIGN_IN_AGAIN"},   {true, 2, 3, "MENU_SHARE_TIMED_OUT"},
        {true, 2, 4, "MENU_SHARE_UNEXPECTED"},      {true, 1, 1, "MENU_SHARE_FAILED"},
        {false, 0, 0, "MENU_SOCIAL_SIGNING_IN"},    {false, 2, 0, "MENU_SOCIAL_POSTED"},
        {false, 3, 2, "MENU_SOCIAL_NOT_SIGNED_IN"}, {false, 1, -1, "MENU_SHARE_NOT_STARTED"},
    };
    for (const Result& result : results) {
        const size_t from = ScreensLog::get().size();
        if (result.video)
            FlashCallBacks::onYoutubeResult(result.kind, result.code, "<entry>an answer of the site</entry>");
        else
            FlashCallBacks::onFacebookResult(result.kind, result.code, "");
        session.frames(1);
        const std::string title =
            GameModeRace::localize(result.video ? "MENU_VIDEO_TITLE" : "MENU_SOCIAL_TITLE").getData();
        EXPECT_EQ(
            ScreensLog::get().count("Toast: " + title + ": " + GameModeRace::localize(result.words).getData(), from),
            1u)
            << result.kind << ", " << result.code;
        EXPECT_EQ(ScreensLog::get().count("an answer of the site", from), 0u);
    }

    // An accepted invitation is told and kept for the lobby.
    FlashCallBacks::inviteAccepted(7, true);
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.acceptedInvite.invite"), "7");
    EXPECT_EQ(ScreensLog::get().count(": " + std::string(GameModeRace::localize("MENU_INVITE_ACCEPTED").getData())),
              1u);

    // While the platform's overlay is open the menus take no keys.
    const std::string focused = session.member("MenuManager.focusedItem");
    FlashCallBacks::guideOpen(true);
    session.frames(3);
    EXPECT_EQ(session.member("MenuManager.guideIsOpen"), "true");
    session.press(kKeyDown);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), focused);
    FlashCallBacks::guideOpen(false);
    session.frames(3);
    session.press(kKeyDown);
    EXPECT_NE(session.member("MenuManager.focusedItem"), focused);

    // The player's own tracks: the list changes are counted, the results a person waits for are
    // toasts (user_track_notices.png), here without the sharing results' toasts above them.
    movie->callFunction("MenuManager.toasts.clearAll");
    const int changes = std::atoi(session.member("MenuManager.userTrackChanges").c_str());
    FlashCallBacks::userTrackListUpdateInserted(2);
    FlashCallBacks::userTrackListUpdateRenamed(2, 0);
    FlashCallBacks::userTrackListUpdateRemoved();
    FlashCallBacks::objectGroupOperationDone();
    FlashCallBacks::sendTrackDeleteResult(true);
    FlashCallBacks::uploadCompleted(false, 5, 0);
    FlashCallBacks::userTrackShowcaseDownloaded(77, false);
    session.frames(3);
    EXPECT_EQ(std::atoi(session.member("MenuManager.userTrackChanges").c_str()), changes + 5);
    const std::string tracks = GameModeRace::localize("MENU_USER_TRACKS_TITLE").getData();
    for (const std::string& line : {tracks + ": " + GameModeRace::localize("MENU_TRACK_DELETED").getData(),
                                    std::string(GameModeRace::localize("MENU_UPLOAD_TITLE").getData()) + ": " +
                                        GameModeRace::localize("MENU_UPLOAD_TEXT_REFUSED").getData(),
                                    tracks + ": " + GameModeRace::localize("MENU_SHOWCASE_FAILED").getData()})
        EXPECT_EQ(ScreensLog::get().count("Toast: " + line), 1u) << line;
    const zvtest::RgbPicture userTracks = session.keep("user_track_notices.png");
    if (!userTracks.rgb.empty()) {
        EXPECT_GT(userTracks.countNear(860, 16, 1270, 350, kAccent, 40), 300);
    }

    // The cross-promotion's offers: a picture's placeholder for each offer kept, none past them.
    // The offers' value goes before the menus do.
    {
        gameswf::as_value offers;
        {
            const MenuHeapLock heap;
            gameswf::as_array* list = newMenuArray();
            ASSERT_NE(list, nullptr);
            offers = gameswf::as_value(list);
            gameswf::as_object* offer = newMenuObject();
            ASSERT_NE(offer, nullptr);
            offer->set_member("title", gameswf::as_value("Rally Hills"));
            offer->set_member("description", gameswf::as_value("Mud and jumps"));
            offer->set_member("friends", gameswf::as_value("Be the first"));
            list->push(gameswf::as_value(offer));
        }
        movie->callFunction("MenuManager.execute.crossPromoLoaded", {offers});
        EXPECT_EQ(session.member("MenuManager.crossPromoOffers.length"), "1");
        EXPECT_FALSE(
            movie->callFunction("MenuManager.execute.getXpromoImageTarget", {gameswf::as_value(1)}).is_undefined());
        EXPECT_TRUE(
            movie->callFunction("MenuManager.execute.getXpromoImageTarget", {gameswf::as_value(2)}).is_undefined());
    }
    FlashCallBacks::sendBoxArt(1, nullptr);
    EXPECT_EQ(session.member("MenuManager.crossPromoOffers.0.failed"), "true");
    run.stop("sharing notices");
}

// The editor's status over its view, sent as the editor sends it: the world area, the camera, the
// simulation, the complexity bar, a previewed group, what a click picks and the area's shape at
// the left, the tutorial's text beside them and the cursor of the move mode where the game puts it
// (editor_status.png); the object selector on the strip and the track's picture in a toast; the
// help bar's texts and the toolbar's names (editor_toolbar.png).
// The editor's strip and panels without an editor: the status needs no track. Null when the
// window or the strip does not come.
static kz::FlashMovie* showEditorStrip(WindowMenuGame& run)
{
    kz::FlashMovie* movie = run.start();
    if (movie == nullptr)
        return nullptr;
    movie->callFunction("MenuManager.show", {gameswf::as_value("EditorHud")});
    if (!run.session().waitForScreen("EditorHud"))
        return nullptr;
    FlashCallBacks::setupEditorToolbar(3);
    return movie;
}

TEST(X11GameNotices, TheEditorsStatusTutorialAndCursorShow)
{
    WindowMenuGame run("x11editorstatus");
    kz::FlashMovie* movie = showEditorStrip(run);
    ASSERT_NE(movie, nullptr);
    MenuSession& session = run.session();
    FlashCallBacks::showWorldLocationName(kz::String("Quarry"));
    FlashCallBacks::setCameraType(1);
    FlashCallBacks::setSimulationActive(true);
    FlashCallBacks::setMemoryUsage(9500000, 10000000);
    FlashCallBacks::updatePreviewObjectInfo(1250.0f, 3400);
    // Effects (0x40) and foliage (0x02) left out; the second shape.
    FlashCallBacks::refreshFilters(0x42, 2);
    FlashCallBacks::showTutorialInfo(0, kz::String("Move the camera with the mouse and place a ramp from the picker."));
    FlashCallBacks::setEditorAutoSwitchToToolbar(true);
    FlashCallBacks::setEditorCursorType(2);
    FlashCallBacks::setEditorCursorPos(640.0f, 400.0f);
    FlashCallBacks::showObjectSelector();
    session.frames(3);
    const auto tr = [](const char* id) { return std::string(GameModeRace::localize(id).getData()); };
    EXPECT_EQ(session.member("editorStatus.location.text"), "Quarry");
    EXPECT_EQ(session.member("editorStatus.camera.text"), tr("EDITOR_CAMERA_1"));
    EXPECT_EQ(session.member("editorStatus.simulation.text"), tr("EDITOR_SIMULATION_ON"));
    EXPECT_EQ(session.member("editorStatus.complexity.text"), tr("EDITOR_STATUS_COMPLEXITY") + " 95 %");
    EXPECT_EQ(session.member("editorStatus.group.text"),
              tr("EDITOR_STATUS_GROUP") + " 1250 " + tr("EDITOR_STATUS_KILOGRAMS"));
    EXPECT_EQ(session.member("editorStatus.groupComplexity.text"), tr("EDITOR_STATUS_GROUP_COMPLEXITY") + " 3400");
    // Two kinds a line, in the editor's order.
    EXPECT_EQ(session.member("editorStatus.filters0.text"),
              tr("EDITOR_STATUS_PICKS") + " " + tr("EDITOR_FILTER_TOOLS") + ", " + tr("EDITOR_FILTER_TERRAIN"));
    EXPECT_EQ(session.member("editorStatus.filters1.text"),
              tr("EDITOR_FILTER_TRIGGER") + ", " + tr("EDITOR_FILTER_SPLINE"));
    EXPECT_EQ(session.member("editorStatus.filters2.text"),
              tr("EDITOR_FILTER_CHECKPOINTS") + ", " + tr("EDITOR_FILTER_OBJECTS"));
    EXPECT_EQ(session.member("editorStatus.filters3.text"), "");
    EXPECT_EQ(session.member("editorStatus.shape.text"), tr("EDITOR_AREA_SHAPE") + " 2");
    EXPECT_EQ(session.member("editorStatus.tutorial._visible"), "true");
    EXPECT_EQ(session.member("editorStatus.cursor._visible"), "true");
    EXPECT_EQ(session.member("editorStatus.cursor._x"), "640");
    EXPECT_EQ(session.member("MenuManager.screens.EditorHud.mode.text"), tr("MENU_EDITOR_OBJECT_SELECTOR"));
    const zvtest::RgbPicture shown = session.keep("editor_status.png");
    if (!shown.rgb.empty()) {
        // The area's name in the accent, the bar past nine tenths in the warning colour, the
        // tutorial's lines and the move cross at the cursor.
        EXPECT_GT(shown.countNear(36, 180, 300, 215, kAccent, 40), 20);
        EXPECT_GT(shown.countNear(321, 291, 420, 301, kBad, 40), 300);
        EXPECT_GT(shown.countNear(496, 182, 824, 300, kText, 40), 100);
        EXPECT_TRUE(shown.near(650, 400, kText, 24)) << shown.describe(650, 400);
    }
    // The pad's mode hides the cursor; an empty tutorial text hides its panel; the picture's
    // result is a toast; the object mover closed gives the strip its mode back.
    FlashCallBacks::setEditorAutoSwitchToToolbar(false);
    FlashCallBacks::showTutorialInfo(1, kz::String(""));
    FlashCallBacks::editorScreenshotTaken(false);
    FlashCallBacks::closeObjectMover();
    session.frames(3);
    EXPECT_EQ(session.member("editorStatus.cursor._visible"), "false");
    EXPECT_EQ(session.member("editorStatus.tutorial._visible"), "false");
    EXPECT_EQ(
        ScreensLog::get().count("Toast: " + tr("MENU_EDITOR_PICTURE_TITLE") + ": " + tr("MENU_EDITOR_PICTURE_FAILED")),
        1u);
    EXPECT_NE(session.member("MenuManager.screens.EditorHud.mode.text"), tr("MENU_EDITOR_OBJECT_SELECTOR"));

    // The help bar names what the controls of the editor's first page do, each in its English
    // text; the toolbar's boxes name the tool, space and pivot of their packed words (the choice
    // in the low bits) and the glue and group states.
    Editor* editor = session.game().m_pEditor;
    ASSERT_NE(editor, nullptr);
    editor->showHelpPage(0);
    FlashCallBacks::setButtonInfo(*editor);
    const int32_t words[5] = {0x10001, 0x70003, 0xF0002, 2, 0};
    FlashCallBacks::refreshEditorToolbar(words);
    session.frames(3);
    const std::string help = session.member("editorPanels.helpText.text");
    EXPECT_EQ(help.find("unknown string"), std::string::npos) << help;
    EXPECT_NE(help.find("] Select"), std::string::npos) << help;
    EXPECT_NE(help.find("] Editor menu"), std::string::npos) << help;
    const char* const named[5] = {"Move", "Screen", "Nearest", "Glued", "None"};
    for (int box = 0; box < 5; ++box)
        EXPECT_EQ(session.member("editorPanels.marks." + std::to_string(box) + ".value.text"), named[box]) << box;
    session.keep("editor_toolbar.png");
    run.stop("editor status");
}

// H on the editor's strip folds the status panel away (a line says how it comes back, the help
// bar names the key) and brings it back. The world labels stand whole on the screen: one sent past
// the right edge is moved in; one under the status panel, the mini map or a toast is not drawn
// while that stands over it, and is drawn once the panel is folded (editor_labels_folded.png).
TEST(X11GameNotices, TheEditorsStatusFoldsAwayAndItsLabelsStandClear)
{
    WindowMenuGame run("x11editorlabels");
    kz::FlashMovie* movie = showEditorStrip(run);
    ASSERT_NE(movie, nullptr);
    MenuSession& session = run.session();
    FlashCallBacks::setEditorAutoSwitchToToolbar(true);
    Editor* editor = session.game().m_pEditor;
    ASSERT_NE(editor, nullptr);
    editor->showHelpPage(0);
    FlashCallBacks::setButtonInfo(*editor);
    session.frames(3);
    EXPECT_EQ(session.member("editorStatus.panel._visible"), "true");
    EXPECT_NE(session.member("editorPanels.helpText.text").find("[H] Hide status"), std::string::npos)
        << session.member("editorPanels.helpText.text");

    // Labels as the editor lays them: {x, y} in pixels, scale 0.5 (28 px text).
    struct Label {
        const char* text;
        float x, y;
    };
    const Label labels[] = {{"40.0 m from the start", 1275.0f, 420.0f},  // past the right edge
                            {"20.0 m from the start", 200.0f, 400.0f},   // under the status panel
                            {"60.0 m from the start", 1150.0f, 100.0f},  // under the mini map
                            {"80.0 m from the start", 640.0f, 500.0f},   // in the open
                            {"30.0 m", 1000.0f, 260.0f}};                // where the toasts come
    const auto send = [&] {
        overlayTextList().clear();
        for (const Label& label : labels) {
            OverlayTextEntry entry;
            entry.m_id = -5;
            entry.m_text = label.text;
            entry.m_x = label.x;
            entry.m_y = label.y;
            entry.m_scale = 0.5f;
            entry.m_alpha = 1.0f;
            ASSERT_TRUE(overlayTextList().append(entry));
        }
        FlashCallBacks::showOverlayTexts();
        session.frames(3);
    };
    // The slot that shows a text, "" when none does.
    const auto slotOf = [&](const std::string& text) -> std::string {
        for (int slot = 0; slot < 31; ++slot) {
            const std::string path = "editorPanels.labelSlots." + std::to_string(slot);
            if (session.member(path + ".text.text") == text)
                return path;
        }
        return "";
    };
    const auto number = [&](const std::string& path) { return std::atof(session.member(path).c_str()); };
    send();
    const std::string edge = slotOf("40.0 m from the start");
    ASSERT_NE(edge, "");
    EXPECT_LE(number(edge + ".right"), 1280.0) << "the label crosses the right edge";
    EXPECT_GE(number(edge + ".left"), 0.0);
    EXPECT_LT(number(edge + ".right") - number(edge + ".left"), 400.0);
    EXPECT_EQ(session.member(edge + "._visible"), "true");
    EXPECT_EQ(session.member(slotOf("20.0 m from the start") + "._visible"), "false") << "under the status panel";
    EXPECT_EQ(session.member(slotOf("60.0 m from the start") + "._visible"), "false") << "under the mini map";
    EXPECT_EQ(session.member(slotOf("80.0 m from the start") + "._visible"), "true");
    EXPECT_EQ(session.member(slotOf("30.0 m") + "._visible"), "true");

    // A toast (at the right, below the mini map) hides the label under it while it stands.
    movie->callFunction("MenuManager.toast", {gameswf::as_value("Track loaded"), gameswf::as_value("")});
    session.frames(2);
    const std::string toastTop = session.member("MenuManager.toasts.shown.0._y");
    send();
    EXPECT_EQ(session.member(slotOf("30.0 m") + "._visible"), "false") << "the toast at " << toastTop << " covers it";
    EXPECT_EQ(session.member(slotOf("80.0 m from the start") + "._visible"), "true");

    // Folded, the status panel frees the view: its label shows.
    movie->callFunction("MenuManager.toasts.clearAll");
    session.press('H');
    EXPECT_EQ(session.member("editorStatus.panel._visible"), "false");
    EXPECT_EQ(session.member("editorStatus.foldedTab._visible"), "true");
    EXPECT_NE(session.member("editorPanels.helpText.text").find("[H] Show status"), std::string::npos);
    send();
    EXPECT_EQ(session.member(slotOf("20.0 m from the start") + "._visible"), "true");
    session.keep("editor_labels_folded.png");
    session.press('H');
    EXPECT_EQ(session.member("editorStatus.panel._visible"), "true");
    EXPECT_EQ(session.member("editorStatus.foldedTab._visible"), "false");
    overlayTextList().clear();
    run.stop("editor labels");
}

} // namespace menuscreenswindow
