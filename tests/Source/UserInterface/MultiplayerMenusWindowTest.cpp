// The multiplayer menus and a race's lobby through the real menus (the build's "GameEntry.swf") in
// a 1280 x 720 window on a private X server with the frame dumper: the main menu's Multiplayer
// entry (mp_main.png), its menu (mp_menu.png), LAN (mp_lan.png), split screen with its pads and
// track (mp_split_screen.png), the friend list with a friend's status changing (mp_friends.png),
// Online (mp_online.png), then the lobby of a hosted private race as the multiplayer calls fill it
// (mp_lobby.png), a session error (mp_session_error.png) and the waiting message, the track vote
// with its time left (mp_track_vote.png), the bike choice answering its time-out with the focused
// bike (mp_bike_choice.png), the heat plate over the race display (mp_heat_info.png), the live
// positions, standings, labels, a fault and the end-of-race countdown (mp_race_overlay.png), the
// heat's results (mp_heat_results.png) and the final results (mp_final_results.png), left back to
// Online. The calls carry values of the shapes the multiplayer bridge builds; no menu path goes
// unhandled.
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "platform/window/winKeys.h"
#include "platform/window/winMessages.h"

#include "tests/Source/UserInterface/MultiplayerMenuValues.h"
#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <cstdlib>
#include <memory>

namespace multiplayermenuswindow {

using namespace menuscreenswindow;

TEST(X11MultiplayerMenus, TheMultiplayerMenusAndARacesLobbyToItsResultsShow)
{
    WindowMenuGame run("x11multiplayer");
    kz::FlashMovie* movie = run.start();
    ASSERT_NE(movie, nullptr);
    MenuSession& session = run.session();
    const size_t logFrom = ScreensLog::get().size();
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    session.frames(10);

    // The main menu's second entry.
    ASSERT_TRUE(session.waitFor("MenuManager.focusedItem", "Career"));
    session.press(kKeyDown);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "Multiplayer");
    EXPECT_EQ(session.member("MenuManager.screens.Main.row.buttons.1.caption.text"), "Multiplayer");
    const zvtest::RgbPicture main = session.keep("mp_main.png");
    if (!main.rgb.empty())
        EXPECT_GT(main.countNear(440, 218, 840, 278, kFocus, 30), 4000);
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    EXPECT_EQ(session.member("MenuManager.screens.Multiplayer.heading.text"), "Multiplayer");
    session.keep("mp_menu.png");

    // LAN: its three modes, found or hosted by the LAN search.
    ASSERT_TRUE(session.choose("LAN"));
    ASSERT_TRUE(session.waitForScreen("MPLan"));
    EXPECT_EQ(session.member("MenuManager.screens.MPLan.row.buttons.0.caption.text"), "Zorvan race");
    session.keep("mp_lan.png");
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));

    // Split screen: the active player's pad joined, a second pad joins, the track row.
    ASSERT_TRUE(session.choose("SplitScreen"));
    ASSERT_TRUE(session.waitForScreen("MPSplitScreen"));
    const std::string split = "MenuManager.screens.MPSplitScreen";
    EXPECT_EQ(session.member(split + ".list.items.0.detail"), "Joined");
    EXPECT_EQ(session.member(split + ".list.items.1.detail"), "Press Enter to join");
    session.press(kKeyDown);
    session.press(kKeyEnter);
    EXPECT_EQ(session.member(split + ".list.items.1.detail"), "Joined");
    // The second pad's player is named by its pad.
    EXPECT_EQ(session.member(split + ".list.items.1.text"), "Pad 2:  Player 2");
    EXPECT_EQ(session.member(split + ".list.items.5.detail"), "2 / 4");
    session.press(kKeyDown, 3);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "track");
    session.keep("mp_split_screen.png");
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));

    // Friends: the list as the platform's friends fill it; a friend's status changes.
    ASSERT_TRUE(session.choose("Friends"));
    ASSERT_TRUE(session.waitForScreen("MPFriends"));
    const std::string friends = "MenuManager.screens.MPFriends";
    // Read, and empty: no platform's friends in this game.
    FlashCallBacks::friendListLoadFinished(true);
    session.frames(3);
    EXPECT_EQ(session.member(friends + ".loaded"), "true");
    EXPECT_EQ(session.member(friends + ".list.items.length"), "0");
    EXPECT_EQ(session.member(friends + ".state.text"), "No friends to show");
    // Rows as the platform's list gives them (set on the list, which the status change redraws);
    // the second friend starts playing.
    ASSERT_TRUE(session.objectAt(friends + ".list") != nullptr);
    session.objectAt(friends + ".list")->set_member("items", friendRows());
    FlashCallBacks::friendStatusChanged(1, 2, "Wren");
    session.frames(3);
    EXPECT_EQ(session.member(friends + ".list.items.1.detail"), "Playing");
    EXPECT_EQ(session.member(friends + ".list.items.1.locked"), "false");
    EXPECT_EQ(session.member(friends + ".list.items.0.detail"), "Online");
    session.keep("mp_friends.png");
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));

    // Online; a private race's lobby opened from it as its Host button opens it.
    ASSERT_TRUE(session.choose("Online"));
    ASSERT_TRUE(session.waitForScreen("MPOnline"));
    session.keep("mp_online.png");
    movie->callFunction("mpUi.openLobby", gameswf::as_value("MPOnline"), gameswf::as_value("private"),
                        gameswf::as_value("Hosting a private race"));
    ASSERT_TRUE(session.waitForScreen("MPLobby"));
    const std::string lobby = "MenuManager.screens.MPLobby";
    fillLobby(*movie);
    session.frames(2);
    EXPECT_EQ(session.member(lobby + ".list.items.0.text"), "alice  (host)");
    EXPECT_EQ(session.member(lobby + ".list.items.1.text"), "bob  Talking  Ready");
    EXPECT_EQ(session.member(lobby + ".list.items.1.detail"), "Level 3  |||..");
    EXPECT_EQ(session.member(lobby + ".status.text"), "Enough players: ready to start");
    EXPECT_EQ(session.member(lobby + ".connectivity.text"), "Connection: Open  ||||.");
    EXPECT_EQ(session.member(lobby + ".settings.text"), "Tracks: Meadow x2");
    const zvtest::RgbPicture shownLobby = session.keep("mp_lobby.png");
    if (!shownLobby.rgb.empty()) {
        // The progress bar filled to 60 %.
        EXPECT_GT(shownLobby.countNear(90, 148, 740, 154, kAccent, 30), 2000);
        EXPECT_LT(shownLobby.countNear(800, 148, 1190, 154, kAccent, 30), 50);
    }

    // A session error as a dialog; the waiting message stays until the game closes it.
    movie->callFunction("MenuManager.execute.showLiveOperationMessage",
                        gameswf::as_value("Waiting for the online service..."));
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    session.press(kKeyEnter);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    movie->callFunction("MenuManager.execute.closeLiveOperationMessage");
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "false");
    movie->callFunction("MenuManager.execute.sessionError",
                        gameswf::as_value("The race could not be joined. The race is full."),
                        gameswf::as_value("Multiplayer error"), gameswf::as_value(3));
    session.frames(2);
    EXPECT_EQ(session.member("MenuManager.dialogOpen"), "true");
    session.keep("mp_session_error.png");
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("MPOnline"));
    movie->callFunction("mpUi.openLobby", gameswf::as_value("MPOnline"), gameswf::as_value("private"),
                        gameswf::as_value("Hosting a private race"));
    ASSERT_TRUE(session.waitForScreen("MPLobby"));
    movie->callFunction("MenuManager.execute.updateActivePlayers", twoPlayers());
    session.frames(2);

    // The track vote: 30 seconds, a vote of another player, the player's own.
    movie->callFunction("MenuManager.execute.moveToGameRoom", gameswf::as_value(30000), twoTrackCup());
    ASSERT_TRUE(session.waitForScreen("MPGameRoom"));
    const std::string room = "MenuManager.screens.MPGameRoom";
    movie->callFunction("MenuManager.execute.playerVoted", gameswf::as_value(1), gameswf::as_value(1));
    session.frames(2);
    session.press(kKeyEnter);
    EXPECT_EQ(session.member(room + ".voted"), "0");
    EXPECT_EQ(session.member(room + ".list.items.0.detail"), "Your vote  Votes: 0");
    EXPECT_EQ(session.member(room + ".list.items.1.detail"), "Votes: 1");
    EXPECT_EQ(session.member(room + ".status.text"), "Track 1 / 2");
    const int clock = std::atoi(session.member(room + ".clock.text").c_str());
    EXPECT_GT(clock, 25);
    EXPECT_LE(clock, 30);
    session.keep("mp_track_vote.png");
    movie->callFunction("MenuManager.execute.voteTimeouted");
    movie->callFunction("MenuManager.execute.showVoteResult", gameswf::as_value(1));
    session.frames(2);
    EXPECT_EQ(session.member(room + ".list.items.1.detail"), "Chosen");
    EXPECT_EQ(session.member(room + ".status.text"), "Chosen: Quarry");

    // The bike choice: the time-out answers the focused bike.
    movie->callFunction("MenuManager.execute.moveToPreRace",
                        {gameswf::as_value(2), gameswf::as_value(20000), gameswf::as_value(0), gameswf::as_value(1)});
    ASSERT_TRUE(session.waitForScreen("MPPreRace"));
    const std::string preRace = "MenuManager.screens.MPPreRace";
    movie->callFunction("MenuManager.execute.playerReady", gameswf::as_value(1));
    session.frames(2);
    EXPECT_EQ(session.member(preRace + ".ready.text"), "Ready: bob");
    ASSERT_NE(session.member(preRace + ".list.items.length"), "0");
    session.keep("mp_bike_choice.png");
    const std::string focusedBike = session.member(preRace + ".list.items.0.bike.id");
    const gameswf::as_value answered = movie->callFunction("MenuManager.execute.bikeSelectionTimeouted");
    EXPECT_EQ(std::to_string(static_cast<int>(answered.to_number())), focusedBike);
    EXPECT_EQ(session.member(preRace + ".clock.text"), "0");

    // The race's load, then the heat plate over the race display until the start hides it.
    movie->callFunction("MenuManager.execute.setInGameLoadingScreen", gameswf::as_value(true));
    movie->callFunction("MenuManager.execute.startRaceLoading", gameswf::as_value(2), gameswf::as_value(false),
                        gameswf::as_value(0));
    ASSERT_TRUE(session.waitForScreen("RaceDisplay"));
    movie->callFunction("MenuManager.execute.loadFinished", gameswf::as_value(0));
    movie->callFunction("MenuManager.execute.showHeatInfo", heatInfo());
    session.frames(2);
    EXPECT_EQ(session.member("mpOverlay.heat._visible"), "true");
    EXPECT_EQ(session.member("mpOverlay.heatTitle.text"), "Heat 1 / 2");
    EXPECT_EQ(session.member("mpOverlay.heatTrack.text"), "Quarry  (1 / 2)");
    const zvtest::RgbPicture plate = session.keep("mp_heat_info.png");
    if (!plate.rgb.empty())
        EXPECT_GT(plate.countNear(360, 190, 920, 230, kAccent, 40), 40);
    movie->callFunction("MenuManager.execute.hideHeatInfo");
    session.frames(1);
    EXPECT_EQ(session.member("mpOverlay.heat._visible"), "false");

    // The live positions, standings, a supercross label, a fault, a finish and the countdown.
    sendRaceOverlay(*movie);
    session.frames(2);
    EXPECT_EQ(session.member("mpOverlay.orderRows.0.text"), "1. bob  finished");
    EXPECT_EQ(session.member("mpOverlay.orderRows.1.text"), "2. alice");
    EXPECT_EQ(session.member("mpOverlay.labelFields.0.text"), "alice");
    EXPECT_EQ(session.member("mpOverlay.countdown.text"), "The race ends in 10");
    EXPECT_EQ(session.member("mpOverlay.faults.length"), "1");
    const zvtest::RgbPicture overlay = session.keep("mp_race_overlay.png");
    if (!overlay.rgb.empty()) {
        // The local rider's marker on the position line at 700 / 1024, the fault's reduction in red.
        EXPECT_GT(overlay.countNear(706, 38, 722, 54, kAccent, 40), 40);
        EXPECT_GT(overlay.countNear(430, 370, 570, 430, kBad, 60), 10);
    }
    movie->callFunction("MenuManager.execute.stopEndRaceCountdown");
    session.frames(1);
    EXPECT_EQ(session.member("mpOverlay.countdown.text"), "");

    // The heat's results with Next heat, then the cup's end with Rematch and Leave.
    movie->callFunction("MenuManager.execute.hideFinishDialog", gameswf::as_value(0));
    movie->callFunction("MenuManager.execute.moveToResults", gameswf::as_value(15000), resultsObject(false),
                        gameswf::as_value(0));
    ASSERT_TRUE(session.waitForScreen("MPResults"));
    const std::string results = "MenuManager.screens.MPResults";
    session.frames(2);
    EXPECT_EQ(session.member(results + ".heading.text"), "Heat results");
    EXPECT_EQ(session.member(results + ".heatList.items.0.text"), "1.  alice");
    EXPECT_EQ(session.member(results + ".heatList.items.0.detail"), "01:02.345   10");
    EXPECT_EQ(session.member(results + ".note.text"), "Zorvan races are open to you now");
    session.keep("mp_heat_results.png");
    movie->callFunction("MenuManager.execute.startNextHeat");
    ASSERT_TRUE(session.waitForScreen("RaceDisplay"));
    movie->callFunction("MenuManager.execute.moveToResults", gameswf::as_value(15000), resultsObject(true),
                        gameswf::as_value(1));
    ASSERT_TRUE(session.waitForScreen("MPResults"));
    session.frames(2);
    EXPECT_EQ(session.member(results + ".heading.text"), "Final results");
    EXPECT_EQ(session.member(results + ".totalList.items.1.detail"), "18");
    const zvtest::RgbPicture final = session.keep("mp_final_results.png");
    if (!final.rgb.empty())
        EXPECT_GT(final.countNear(80, 166, 620, 218, kFocus, 30), 4000);
    session.press(kKeyRight);
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("MPOnline"));

    EXPECT_EQ(ScreensLog::get().count("menu path not handled", logFrom), 0u);
    run.stop("multiplayer menus");
}

// A key of the keyboard as the window gives it: pressed or let go.
void postKey(uint32_t virtualKey, bool down)
{
    platform::window::Message message;
    message.type = down ? platform::window::MessageType::KeyDown : platform::window::MessageType::KeyUp;
    message.virtualKey = virtualKey;
    platform::window::postMessage(message);
}

// The race's bike of the controller, or null.
Bike* bikeOfController(int32_t controller)
{
    Track* track = GameBase::getInstance() != nullptr ? GameBase::getInstance()->m_pTrack : nullptr;
    for (uint32_t i = 0; track != nullptr && i < track->getLocalBikeCount(); ++i)
        if (track->getLocalBike(i)->getControllerIndex() == controller)
            return track->getLocalBike(i);
    return nullptr;
}

// Split screen as two people at one keyboard start it, in a 640 x 360 window: the second pad
// joins as "Player 2", Start race and the bike choice load a race of two local bikes, one per
// controller, which the heat plate names; the shared view frames them both (the picture
// split_screen_race.png shows the track, not a black screen); the first keyboard's throttle (Up)
// moves the first player's bike, the second keyboard's (W) the second's.
TEST(X11SplitScreen, TwoPlayersStartARaceFromTheMenusAndRideItOnTwoKeyboards)
{
    WindowMenuGame run("x11splitscreen", false, 640, 360);
    ASSERT_NE(run.start(), nullptr);
    MenuSession& session = run.session();
    const size_t logFrom = ScreensLog::get().size();
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    ASSERT_TRUE(session.choose("Multiplayer"));
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    ASSERT_TRUE(session.choose("SplitScreen"));
    ASSERT_TRUE(session.waitForScreen("MPSplitScreen"));
    const std::string split = "MenuManager.screens.MPSplitScreen";
    session.press(kKeyDown);
    session.press(kKeyEnter);
    EXPECT_EQ(session.member(split + ".list.items.1.text"), "Pad 2:  Player 2");
    session.press(kKeyDown, 4);
    ASSERT_EQ(session.member("MenuManager.focusedItem"), "start");
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("MPPreRace"));
    session.frames(kDwell);
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("RaceDisplay"));

    // Two local bikes, the heat plate naming both players.
    Track* track = session.game().m_pTrack;
    ASSERT_NE(track, nullptr);
    for (uint32_t i = 0; i < kScreenBound && track->getState() != Track::StateStarted && session.frame(); ++i) {}
    ASSERT_EQ(track->getState(), Track::StateStarted);
    EXPECT_EQ(track->getGameType(), Track::GameTypeLocalMultiplayer);
    ASSERT_EQ(track->getLocalBikeCount(), 2u);
    Bike* first = bikeOfController(0);
    Bike* second = bikeOfController(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const std::string players = session.member("mpOverlay.heatPlayers.text");
    EXPECT_NE(players.find("Player 2"), std::string::npos) << players;
    EXPECT_EQ(players.find("TMP_"), std::string::npos) << players;

    // Each keyboard's throttle speeds up its own player's bike only: the other one, at rest or
    // rolling on from its own ride, gains no speed meanwhile.
    session.frames(10);
    const struct {
        uint32_t throttle;
        Bike* moved;
        Bike* other;
        const char* name;
    } rides[] = {{platform::window::vk::Up, first, second, "keyboard 1"}, {'W', second, first, "keyboard 2"}};
    for (const auto& ride : rides) {
        const kz::Vector3<float> movedFrom = ride.moved->getBikeBodyPosition();
        const float movedSpeed = ride.moved->getVelocity().getLength();
        const float otherSpeed = ride.other->getVelocity().getLength();
        postKey(ride.throttle, true);
        session.frames(90);
        EXPECT_GT(ride.moved->getVelocity().getLength(), movedSpeed + 1.0f) << ride.name;
        EXPECT_LT(ride.other->getVelocity().getLength(), otherSpeed + 0.2f) << ride.name;
        postKey(ride.throttle, false);
        session.frames(2);
        EXPECT_GT((ride.moved->getBikeBodyPosition() - movedFrom).getLength(), 1.0f) << ride.name;
    }

    // The shared view shows the track: a black screen is a camera on the point it looks at.
    const zvtest::RgbPicture race = session.keep("split_screen_race.png");
    if (!race.rgb.empty()) {
        EXPECT_LT(race.countNear(0, 160, 639, 359, 0x000000, 12), 640 * 200 / 10);
    }
    EXPECT_EQ(ScreensLog::get().count("menu path not handled", logFrom), 0u);
    run.stop("split screen");
}

} // namespace multiplayermenuswindow
