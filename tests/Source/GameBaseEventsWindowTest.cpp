// The platform's events as a person sees them, through the real menus in a 1280 x 720 window on a
// private X server: a race of the sample track is started from the title through Career and the
// track list with keys and ridden on pad 0 of a scripted pad source; the pad then stops answering,
// and the race pauses under the lost-controller dialog (controller_lost.png in the test output
// folder). With the pad back and the dialog answered, a sign-out of the active profile is posted
// as the platform posts it: the menus return to the title and tell it in a toast (signed_out.png).
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/event/kzDeviceInfo.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzXboxPads.h"
#include "kz/system/kzPlatformEvent.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/pad/padState.h"

#include "tests/Source/UserInterface/WindowMenuSession.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/PngPixels.h"
#include "tests/support/WindowedGame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace gamebaseeventswindow {

using namespace menuscreenswindow;

// The dialog's panel (800 x 360, centred) and the toast (420 x 100 at the bottom right, 540 down,
// below the title's logo band), from the menus' controls.
constexpr uint32_t kPanel = 0x14203A;
constexpr uint32_t kBorder = 0x5A6E96;

// Frames the race may take to load and count down.
constexpr uint32_t kRaceBound = 4000;
// Frames ridden before the pad goes.
constexpr uint32_t kRideFrames = 20;

TEST(X11GameBaseEvents, AnUnpluggedPadPausesTheRaceUnderItsDialogAndASignOutReturnsToTheTitle)
{
    const auto begin = std::chrono::steady_clock::now();
    const auto phase = [&begin](const char* what) {
        std::printf("%s after %.1f s\n", what,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    };
    zvtest::WindowedGame window("x11events", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;

    // Pad 0 answers from the start, lying still.
    platform::pad::ScriptedPadSource pads;
    platform::pad::PadSource* previous = platform::pad::setPadSource(&pads);
    kz::event::resetXboxPads();
    pads.setState(0, platform::pad::PadState());
    kz::event::setPollAllXboxPads(true);

    ScreensLog::get().lines.clear();
    kz::clearFontMappings();
    {
        MenuSession session(window, "run");
        ASSERT_TRUE(session.start());
        // Only the two kept pictures are written.
        session.holdFrames(true);
        ASSERT_TRUE(session.waitForScreen("Title"));
        phase("the title");
        session.press(kKeyEnter);
        ASSERT_TRUE(session.waitForScreen("Main"));
        ASSERT_TRUE(session.choose("Career"));
        ASSERT_TRUE(session.waitForScreen("TrackList"));
        const std::string track = std::to_string(Program::kDemoTrackId);
        for (uint32_t i = 0; i < MenuRobot::kMaxFocusMoves && session.member("MenuManager.focusedTrackId") != track;
             ++i)
            session.press(kKeyDown);
        ASSERT_EQ(session.member("MenuManager.focusedTrackId"), track);
        session.press(kKeyEnter);

        // The race under way, ridden with the throttle open. Nobody looks at the countdown: the main
        // loop draws it as a slow machine does. The loading keeps its pace, since the virtual
        // texture's pages arrive with the drawn frames and the race waits for them.
        uint32_t frame = 0;
        const auto countingDown = [&session] {
            const Track* track = session.game().m_pTrack;
            return track != nullptr && track->getState() == Track::StateStarting;
        };
        for (; frame < kRaceBound && !zvtest::PlayedRace::isRacing() && session.frame(countingDown()); ++frame) {}
        phase("the race started");
        std::printf("%u frames from the track list to the race\n", frame);
        ASSERT_TRUE(zvtest::PlayedRace::isRacing()) << "showing " << session.member("MenuManager.currentMenuName");
        platform::pad::PadState throttle;
        throttle.rightTrigger = 200;
        pads.setState(0, throttle);
        session.frames(kRideFrames);
        GameBase& game = session.game();
        ASSERT_NE(game.m_pTrack, nullptr);
        EXPECT_GE(game.m_pTrack->getRaceTicks(), kRideFrames / 2);
        const size_t logFrom = ScreensLog::get().size();

        // The pad stops answering: the race pauses under the dialog.
        pads.disconnect(0);
        ASSERT_TRUE(session.waitFor("MenuManager.dialogOpen", "true", 60));
        EXPECT_EQ(session.member("MenuManager.currentMenuName"), "Pause");
        EXPECT_EQ(ScreensLog::get().count("Controller 0 disconnected", logFrom), 1u);
        phase("the dialog");
        const uint32_t pausedAt = game.m_pTrack->getRaceTicks();
        const zvtest::RgbPicture lost = session.keep("controller_lost.png");
        EXPECT_EQ(game.m_pTrack->getRaceTicks(), pausedAt) << "the race clock ran on under the dialog";
        EXPECT_TRUE(game.m_pTrack->isPaused());
        if (!lost.rgb.empty()) {
            // The panel with its border, its title in the accent colour and its text in white;
            // the race dimmed around it but drawn.
            EXPECT_TRUE(lost.near(260, 300, kPanel, 16)) << lost.describe(260, 300);
            EXPECT_TRUE(lost.near(640, 180, kBorder, 24) || lost.near(640, 181, kBorder, 24))
                << lost.describe(640, 180);
            EXPECT_GT(lost.countNear(270, 200, 1010, 245, kAccent, 40), 100) << "no dialog title";
            EXPECT_GT(lost.countNear(280, 270, 1000, 420, kText, 40), 100) << "no dialog text";
            const int flat = lost.countNear(0, 560, kWidth, kHeight, 0x000000, 2);
            EXPECT_LT(flat, int(kWidth) * 160 / 2) << "the race is not drawn under the dialog";
        }

        // The pad back and the dialog answered, the active profile signs out.
        pads.setState(0, platform::pad::PadState());
        kz::event::setPollAllXboxPads(true);
        session.frames(2);
        session.press(kKeyEnter);
        ASSERT_EQ(session.member("MenuManager.dialogOpen"), "false");
        auto* events = kz::getService<kz::event::EventManager>();
        ASSERT_NE(events, nullptr);
        kz::event::DeviceInfo pad(kz::event::DeviceInfo::ClassGamepad, 0, 2);
        events->postEvent(kz::system::PlatformEvent(kz::system::PlatformEvent::kTypeProfile, &pad,
                                                    kz::system::PlatformEvent::kProfileSignedOut, 0));
        ASSERT_TRUE(session.waitForScreen("Title"));
        EXPECT_EQ(ScreensLog::get().count("Active profile signout", logFrom), 1u);
        const zvtest::RgbPicture out = session.keep("signed_out.png");
        if (!out.rgb.empty()) {
            // The toast at the bottom right, below the logo's band: its accent bar and title, its
            // panel and its text; the band is left as it is (its accent line and its dark face).
            EXPECT_TRUE(out.near(824, 590, kAccent, 24)) << out.describe(824, 590);
            EXPECT_TRUE(out.near(1200, 630, kPanel, 24)) << out.describe(1200, 630);
            EXPECT_GT(out.countNear(844, 544, 1220, 572, kAccent, 40), 50) << "no toast title";
            EXPECT_GT(out.countNear(844, 588, 1220, 616, kText, 40), 30) << "no toast text";
            EXPECT_FALSE(out.near(1030, 300, kPanel, 4)) << "a toast covers the logo's band";
            EXPECT_FALSE(out.near(260, 300, kPanel, 4) && out.near(1000, 500, kPanel, 4)) << "the dialog still shows";
        }
        session.stop();
    }
    platform::pad::setPadSource(previous);
    kz::event::resetXboxPads();
    gfx::setSettings(gfx::settingsFromEnvironment());
    std::printf("The events' pictures took %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
}

} // namespace gamebaseeventswindow
