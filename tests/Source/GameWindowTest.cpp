#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "platform/gfx/gfx.h"
#include "platform/window/winMessages.h"

#include "tests/support/EnvironmentValue.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/PngPixels.h"
#include "tests/support/WindowedGame.h"

// gtest before the X headers, whose macros (None, Bool) would rename its names.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/XWindowPixels.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 160;
constexpr uint32_t kHeight = 90;
constexpr uint32_t kRaceFrames = 120;
// Frames enough for start-up, the load, the countdown and the race frames.
constexpr uint32_t kFrameBound = 20000;

// The highest-numbered frame_NNNNNN.png of the folder.
fs::path lastDumpedFrame(const fs::path& folder)
{
    fs::path last;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png" && (last.empty() || entry.path().filename() > last.filename()))
            last = entry.path();
    return last;
}

// The game on a private X server whose one screen (and display mode) is 160 x 90, with the player's
// graphics file asking for that mode windowed, drawn by the OpenGL device while the bundled replay
// races; the frame dumper writes every shown frame.
TEST(X11GameWindow, TheRaceShownInTheWindowIsTheLastDumpedFrame)
{
    zvtest::WindowedGame window("x11race", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(1, error)) << error;
    const fs::path frames = window.frames();

    // The display's log line is read from standard output.
    zvtest::EnvironmentValue logOnStandardOutput("ZORVAN_LOG_STDOUT", "1");
    uint32_t raceFrames = 0;
    std::vector<uint8_t> shown;
    uint32_t clientWidth = 0, clientHeight = 0;
    testing::internal::CaptureStdout();
    {
        zvtest::PlayedRace race(window.runFolder(), ZV_DATA_PAK);
        const bool started = race.start();
        EXPECT_TRUE(started);
        for (uint32_t frame = 0; started && frame < kFrameBound && raceFrames < kRaceFrames; ++frame) {
            if (!race.runFrame())
                break;
            if (zvtest::PlayedRace::isRacing())
                ++raceFrames;
        }
        if (started && platform::window::hasGameWindow()) {
            platform::window::getClientSize(clientWidth, clientHeight);
            shown = zvtest::readWindowRgb(platform::window::getGameDisplayName(), platform::window::getGameWindowId(),
                                          kWidth, kHeight);
        }
        race.program().stop();
        race.finish();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    gfx::setSettings(gfx::settingsFromEnvironment());

    ASSERT_EQ(raceFrames, kRaceFrames) << out;
    EXPECT_NE(out.find("Display 160x90 windowed (mode 0 of 1)\n"), std::string::npos) << out;
    EXPECT_EQ(clientWidth, kWidth);
    EXPECT_EQ(clientHeight, kHeight);
    ASSERT_EQ(shown.size(), size_t(kWidth) * kHeight * 3);

    const fs::path last = lastDumpedFrame(frames);
    ASSERT_FALSE(last.empty()) << "no frame was dumped";
    uint32_t width = 0, height = 0;
    const std::vector<uint8_t> dumped = zvtest::readPngRgb(last, width, height);
    ASSERT_EQ(width, kWidth);
    ASSERT_EQ(height, kHeight);
    int largest = 0;
    size_t at = 0;
    for (size_t i = 0; i < dumped.size(); ++i) {
        const int difference = std::abs(int(dumped[i]) - int(shown[i]));
        if (difference > largest) {
            largest = difference;
            at = i;
        }
    }
    EXPECT_LE(largest, 2) << last << ": pixel " << (at / 3) % kWidth << "," << (at / 3) / kWidth << " channel "
                          << at % 3;
    // The race is drawn, not one flat colour.
    const auto [darkest, brightest] = std::minmax_element(dumped.begin(), dumped.end());
    EXPECT_GT(int(*brightest) - int(*darkest), 32) << last;
}

} // namespace
