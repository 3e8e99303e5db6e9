// The online screens of a game that is offline (the bundled configuration names no online service),
// through the real menus in a 1280 x 720 window on a private X server: the friend list and the
// leaderboards' Friends and Global filters each say at once that they need a connection, show the
// way back and go back on Escape; their pictures are kept in the test output folder
// (offline_friends.png, offline_leaderboards_friends.png, offline_leaderboards_global.png). On the
// way the LAN screen marks the profile online for a race on the local network and the Online
// screen takes the mark back: no toast tells of a connection made or lost.
#include "tests/Source/UserInterface/WindowMenuSession.h"

#include <chrono>
#include <string>

namespace offlinescreenswindow {

using namespace menuscreenswindow;

// Frames a screen may take to show its offline message: it is told on entering, so a few frames;
// far below the menus' bound for a back end that does not answer.
constexpr uint32_t kMessageFrames = 30;

// The state line of a screen's message and the hint's line, where the pictures show the texts.
struct TextBand {
    uint32_t x0, y0, x1, y1;
};

// Pixels of the dim message colour in the band: the message is drawn there.
size_t messagePixels(const zvtest::RgbPicture& picture, const TextBand& band)
{
    return picture.rgb.empty() ? 0 : picture.countNear(band.x0, band.y0, band.x1, band.y1, kDim, 40);
}

TEST(X11OfflineScreens, TheFriendListAndTheOnlineLeaderboardsSayTheyNeedAConnectionAndGoBack)
{
    WindowMenuGame run("x11offline");
    ASSERT_NE(run.start(), nullptr);
    MenuSession& session = run.session();
    const size_t logFrom = ScreensLog::get().size();
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    ASSERT_TRUE(session.waitFor("MenuManager.focusedItem", "Career"));

    // LAN marks the profile online for a race on the local network; Online, offline, takes it back.
    ASSERT_TRUE(session.choose("Multiplayer"));
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    ASSERT_TRUE(session.choose("LAN"));
    ASSERT_TRUE(session.waitForScreen("MPLan"));
    session.frames(10);
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    ASSERT_TRUE(session.choose("Online"));
    ASSERT_TRUE(session.waitForScreen("MPOnline"));
    EXPECT_EQ(session.member("MenuManager.screens.MPOnline.status.text"), "Offline");
    session.frames(10);
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));

    // Friends: the message at once, no reading for ever; Escape is offered and goes back.
    ASSERT_TRUE(session.choose("Friends"));
    ASSERT_TRUE(session.waitForScreen("MPFriends"));
    const std::string friends = "MenuManager.screens.MPFriends";
    const std::string friendsOffline = "Offline: the friend list needs a connection";
    EXPECT_TRUE(session.waitFor(friends + ".state.text", friendsOffline, kMessageFrames))
        << session.member(friends + ".state.text");
    EXPECT_EQ(session.member(friends + ".hint.text"), "Escape: back");
    const zvtest::RgbPicture friendsPicture = session.keep("offline_friends.png");
    // The message at the left of the line below the list, the hint at its right.
    EXPECT_GT(messagePixels(friendsPicture, {80, 598, 760, 630}), size_t(300));
    if (!friendsPicture.rgb.empty())
        EXPECT_GT(friendsPicture.countNear(1000, 598, 1200, 630, kAccent, 40), size_t(100));
    // Still the message well past the time it came in.
    session.frames(60);
    EXPECT_EQ(session.member(friends + ".state.text"), friendsOffline);
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Multiplayer"));
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Main"));

    // The leaderboards: the local scores need nothing; Friends and Global say they need a
    // connection at once, with the rows' placeholders, and Escape is offered.
    ASSERT_TRUE(session.choose("Leaderboards"));
    ASSERT_TRUE(session.waitForScreen("Leaderboards"));
    const std::string board = "MenuManager.screens.Leaderboards";
    EXPECT_EQ(session.member(board + ".filterIndex"), "0");
    EXPECT_NE(session.member(board + ".hint.text").find("Escape: back"), std::string::npos)
        << session.member(board + ".hint.text");
    session.press(kKeyDown, 2);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "filter");
    const std::string boardOffline = "Offline: these scores need a connection.";
    const struct {
        const char* filterIndex;
        const char* picture;
    } filters[] = {{"1", "offline_leaderboards_friends.png"}, {"2", "offline_leaderboards_global.png"}};
    for (const auto& filter : filters) {
        session.press(kKeyRight);
        EXPECT_EQ(session.member(board + ".filterIndex"), filter.filterIndex);
        EXPECT_TRUE(session.waitFor(board + ".status.text", boardOffline, kMessageFrames))
            << filter.picture << ": " << session.member(board + ".status.text");
        EXPECT_EQ(session.member(board + ".shownRows.0"), "1|- - -||") << filter.picture;
        const zvtest::RgbPicture picture = session.keep(filter.picture);
        // The message at the foot of the table (from (430, 120), its status 480 down).
        EXPECT_GT(messagePixels(picture, {450, 598, 1220, 630}), size_t(300)) << filter.picture;
        session.frames(60);
        EXPECT_EQ(session.member(board + ".status.text"), boardOffline) << filter.picture;
    }
    session.press(kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Main"));

    // A game that was never connected tells of no connection made or lost.
    EXPECT_EQ(ScreensLog::get().count("You are online", logFrom), 0u);
    EXPECT_EQ(ScreensLog::get().count("The connection was lost", logFrom), 0u);
    EXPECT_EQ(ScreensLog::get().count("menu path not handled", logFrom), 0u);
    run.stop("offline screens");
}

} // namespace offlinescreenswindow
