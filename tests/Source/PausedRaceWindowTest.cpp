// The player's pause as a person takes it, in a 1280 x 720 window on a private X server: the race
// of the sample track started from the title through Career and the track list, ridden with the
// keyboard's throttle (held through the pause), paused with Escape. For two seconds behind
// "Paused" the bikes' bodies, the camera and the race clock stand still, two pictures taken two
// seconds apart match (paused_0s.png, paused_2s.png in the test output folder) and the engine is
// not heard; Resume goes on from the tick the pause held (the Escape that paused asked for no
// restart). A respawn asked during a second pause waits for Resume and runs there, once.
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/graphics/engine/kzCamera.h"
#include "platform/sound/soundOutput.h"
#include "platform/window/winMessages.h"
#include "tools/racefixture/BodyTrace.h"

#include "tests/Source/HeardMix.h"
#include "tests/Source/UserInterface/WindowMenuSession.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/PngPixels.h"
#include "tests/support/WindowedGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace pausedracewindow {

using namespace menuscreenswindow;

constexpr int kRate = 48000;
// Frames the race may take to load and count down.
constexpr uint32_t kRaceBound = 4000;
// Ticks ridden with the throttle open before the pause.
constexpr uint32_t kRideFrames = 90;
// Of which with the throttle open.
constexpr uint32_t kThrottleFrames = 40;
// The pause is held two seconds of frames (60 a second).
constexpr uint32_t kHeldFrames = 120;
// The engine's band: 40 to 490 Hz (the menu sounds lie above it), outside the music's notes.
constexpr double kEngineLow = 40.0;
constexpr double kEngineHigh = 490.0;
constexpr double kMusicNotes[] = {131, 147, 165, 175, 185, 196, 208, 220, 247, 262, 277, 294, 330, 392};
constexpr double kNoteBand = 5.0;
// How far two pictures of the held pause may differ: a channel by at most kPixelTolerance but for
// kChangedShare of the pixels (the shadows' filtering may move a level or two).
constexpr int kPixelTolerance = 24;
constexpr double kChangedShare = 0.002;

// A key of the keyboard as the window gives it: pressed or let go.
void postKey(uint32_t virtualKey, bool down)
{
    platform::window::Message message;
    message.type = down ? platform::window::MessageType::KeyDown : platform::window::MessageType::KeyUp;
    message.virtualKey = virtualKey;
    platform::window::postMessage(message);
}

// Pressed at the end of one frame and let go at the end of the next, through the window.
void typeKey(MenuSession& session, uint32_t key)
{
    postKey(key, true);
    session.frame();
    postKey(key, false);
    session.frame();
}

// The sound the game renders at its updates, on the loopback output.
class HeardRace {
public:
    HeardRace()
    {
        platform::sound::LoopbackSettings loopback;
        loopback.m_rate = kRate;
        loopback.m_heard = [this](const void* samples, int32_t frames, int32_t channels) {
            if (channels != 2)
                return;
            std::lock_guard<std::mutex> hold(m_lock);
            m_mix.add(static_cast<const float*>(samples), frames, zvtest::HeardMoment());
        };
        platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
    }
    ~HeardRace() { platform::sound::selectOutput(platform::sound::OutputKind::Devices); }

    size_t frames()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_mix.frames();
    }
    double seconds(size_t frames) const { return double(frames) / kRate; }
    // What sounds in the engine's band outside the music's notes over [from, to).
    double engine(size_t from, size_t to)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const double all = m_mix.bandAmplitude(from, to, kEngineLow, kEngineHigh);
        double music = 0.0;
        for (double note : kMusicNotes) {
            const double a = m_mix.bandAmplitude(from, to, note - kNoteBand, note + kNoteBand);
            music += a * a;
        }
        return std::sqrt(std::max(0.0, all * all - music));
    }
    void write()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        zvtest::writeWav("paused_race.wav", m_mix.render(), kRate);
    }

private:
    std::mutex m_lock;
    zvtest::HeardMix m_mix{kRate};
};

// What the world shows of the player's ride between frames: its bodies, its clock and the camera.
struct Standing {
    uint64_t bodies = 0;
    uint32_t raceTick = 0;
    kz::Vector3<float> camera;
};

Standing standing(GameBase& game)
{
    Standing now;
    racefixture::BodyTrace trace;
    trace.record(*game.m_pTrack);
    now.bodies = trace.ticks().front().hash;
    now.raceTick = game.m_pTrack->getRaceTicks();
    if (game.m_pTrackRenderer != nullptr && game.m_pTrackRenderer->getMainCamera() != nullptr)
        now.camera = game.m_pTrackRenderer->getMainCamera()->getTransformedPosition();
    return now;
}

// Pixels whose channels differ by more than the tolerance.
size_t changedPixels(const zvtest::RgbPicture& a, const zvtest::RgbPicture& b)
{
    size_t changed = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        const int d = std::max({std::abs(int(a.rgb[i]) - int(b.rgb[i])), std::abs(int(a.rgb[i + 1]) - int(b.rgb[i + 1])),
                                std::abs(int(a.rgb[i + 2]) - int(b.rgb[i + 2]))});
        changed += d > kPixelTolerance ? 1 : 0;
    }
    return changed;
}

// Escape through the window during the race, until the pause screen shows.
void pauseTheRace(MenuSession& session)
{
    typeKey(session, kKeyEscape);
    ASSERT_TRUE(session.waitForScreen("Pause", 120)) << "showing " << session.member("MenuManager.currentMenuName");
    ASSERT_TRUE(session.game().m_pTrack->isPaused());
}

// Enter on Resume (the pause screen's first item) and frames until the race runs again.
void resumeTheRace(MenuSession& session)
{
    ASSERT_EQ(session.member("MenuManager.focusedItem"), "Resume");
    typeKey(session, kKeyEnter);
    for (uint32_t i = 0; i < 120 && session.game().m_pTrack->isPaused(); ++i)
        session.frame();
    ASSERT_FALSE(session.game().m_pTrack->isPaused());
}

TEST(X11PausedRace, ThePauseHoldsTheWorldItsCameraAndItsSoundsAndResumesFromTheSameTick)
{
    HeardRace heard;
    zvtest::WindowedGame window("x11pause", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    ScreensLog::get().lines.clear();
    kz::clearFontMappings();
    MenuSession session(window, "run");
    ASSERT_TRUE(session.start());
    session.holdFrames(true);
    ASSERT_TRUE(session.waitForScreen("Title"));
    session.press(kKeyEnter);
    ASSERT_TRUE(session.waitForScreen("Main"));
    ASSERT_TRUE(session.choose("Career"));
    ASSERT_TRUE(session.waitForScreen("TrackList"));
    const std::string track = std::to_string(Program::kDemoTrackId);
    for (uint32_t i = 0; i < MenuRobot::kMaxFocusMoves && session.member("MenuManager.focusedTrackId") != track; ++i)
        session.press(kKeyDown);
    ASSERT_EQ(session.member("MenuManager.focusedTrackId"), track);
    session.press(kKeyEnter);
    for (uint32_t frame = 0; frame < kRaceBound && !zvtest::PlayedRace::isRacing() && session.frame(); ++frame) {}
    ASSERT_TRUE(zvtest::PlayedRace::isRacing()) << "showing " << session.member("MenuManager.currentMenuName");
    GameBase& game = session.game();

    // The throttle open a while, then the bike let roll (full throttle from the start lifts the
    // front wheel until the bike goes over), then the throttle open again and held through the
    // pause as a hand on the key would hold it.
    postKey(kKeyUp, true);
    session.frames(kThrottleFrames);
    const size_t ridden = heard.frames();
    const double riding = heard.engine(ridden - std::min(ridden, size_t(kRate / 2)), ridden);
    postKey(kKeyUp, false);
    session.frames(kRideFrames - kThrottleFrames);
    postKey(kKeyUp, true);
    session.frames(2);
    ASSERT_GT(game.m_pTrack->getPlayerBike()->getVelocity().getLength(), 1.0f) << "the bike is under way";

    ASSERT_NO_FATAL_FAILURE(pauseTheRace(session));
    const Standing held = standing(game);
    const zvtest::RgbPicture first = session.keep("paused_0s.png");
    const Standing kept = standing(game);
    const size_t heldFrom = heard.frames();
    session.frames(kHeldFrames);
    const size_t heldTo = heard.frames();
    const zvtest::RgbPicture last = session.keep("paused_2s.png");
    const Standing after = standing(game);
    EXPECT_EQ(kept.bodies, held.bodies) << "the bikes moved behind the pause";
    EXPECT_EQ(after.bodies, held.bodies) << "the bikes moved behind the pause";
    EXPECT_EQ(after.raceTick, held.raceTick) << "the race clock ran on behind the pause";
    ASSERT_FALSE(game.m_pTrack->isResetHeldByPause()) << "a reset waits behind the pause (a restart the Escape asked for, or a crash)";
    EXPECT_EQ(after.camera.x, held.camera.x);
    EXPECT_EQ(after.camera.y, held.camera.y);
    EXPECT_EQ(after.camera.z, held.camera.z);
    ASSERT_FALSE(first.rgb.empty());
    ASSERT_FALSE(last.rgb.empty());
    const size_t changed = changedPixels(first, last);
    EXPECT_LE(double(changed), kChangedShare * kWidth * kHeight) << "the pictures 2 s apart differ";
    std::printf("[margin] the pictures 2 s apart: %zu pixels beyond %d levels (at most %.0f)\n", changed,
                kPixelTolerance, kChangedShare * kWidth * kHeight);

    // The engine: heard while riding, not behind the pause, the same at its start and its end.
    ASSERT_GT(heldTo - heldFrom, size_t(kRate)) << "the sound service rendered the pause";
    const size_t half = kRate / 2;
    const double early = heard.engine(heldFrom, heldFrom + half);
    const double late = heard.engine(heldTo - half, heldTo);
    std::printf("[margin] the engine's band: %.4f riding, %.4f and %.4f behind the pause\n", riding, early, late);
    EXPECT_GT(riding, 0.01) << "the engine is heard while riding";
    EXPECT_LT(early, riding / 10.0) << "the engine is heard behind the pause";
    EXPECT_LT(late, riding / 10.0) << "the engine is heard behind the pause";
    EXPECT_LT(std::fabs(late - early), riding / 20.0) << "the engine's band changed behind the pause";

    // The pause menu's focus moves down and back (the throttle let go, so that the menu hears the
    // arrow's press); the world stays where it stood.
    postKey(kKeyUp, false);
    session.frames(2);
    session.press(kKeyDown);
    session.frames(30);
    EXPECT_EQ(session.member("MenuManager.focusedItem"), "Restart");
    session.press(kKeyUp);
    session.frames(2);
    EXPECT_EQ(standing(game).bodies, held.bodies);

    // Resume goes on from the tick the pause held, one tick a frame, with the throttle open again.
    ASSERT_NO_FATAL_FAILURE(resumeTheRace(session));
    postKey(kKeyUp, true);
    uint32_t previous = game.m_pTrack->getRaceTicks();
    EXPECT_LE(previous, held.raceTick + 1) << "the clock jumped at Resume";
    for (uint32_t i = 0; i < 30; ++i) {
        session.frame();
        const uint32_t now = game.m_pTrack->getRaceTicks();
        EXPECT_LE(now - previous, 1u) << "the clock jumped after Resume";
        previous = now;
    }
    EXPECT_GT(previous, held.raceTick);
    EXPECT_NE(standing(game).bodies, held.bodies) << "the race goes on after Resume";

    // A respawn asked during a pause (as the bike asks for one after a crash) waits for Resume.
    ASSERT_NO_FATAL_FAILURE(pauseTheRace(session));
    const Standing second = standing(game);
    const size_t logFrom = ScreensLog::get().size();
    game.m_pTrack->getPlayerBike()->requestReset(false, Track::ResetKeepCheckpoint, false);
    session.frames(60);
    EXPECT_TRUE(game.m_pTrack->isResetHeldByPause());
    EXPECT_EQ(standing(game).bodies, second.bodies) << "the reset ran during the pause";
    EXPECT_EQ(standing(game).raceTick, second.raceTick) << "the clock changed during the pause";
    EXPECT_EQ(ScreensLog::get().count("Resetting track with flags", logFrom), 0u);
    EXPECT_EQ(ScreensLog::get().count("held until the pause ends", logFrom), 1u);
    ASSERT_NO_FATAL_FAILURE(resumeTheRace(session));
    EXPECT_EQ(ScreensLog::get().count("Resetting track with flags", logFrom), 1u);
    EXPECT_FALSE(game.m_pTrack->isResetHeldByPause());
    // No checkpoint passed yet: the respawn is at the start, with the clock from 0.
    EXPECT_LT(game.m_pTrack->getRaceTicks(), 4u);
    postKey(kKeyUp, false);
    session.frames(2);
    session.stop();
    heard.write();
}

} // namespace pausedracewindow
