// The menu robot plays the game in a 1280 x 720 window on a private X server, drawn by the OpenGL
// device, while the frame dumper writes the frames the window shows. The robot logs the shown frames
// at which it reaches each screen and acts on it; from those the test keeps the pictures of the
// title, the track list, the race display and the results in the test output folder, compares the
// first two with their goldens under the menu pictures' tolerance (ZV_UPDATE_GOLDEN=1 writes them
// anew) and finds the menus' own pixels at known places of the other two. The run stops once the
// ride's results show: the replay, the way back and Quit are the headless robot test's. Of the
// ride a third is drawn.
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "platform/gfx/gfx.h"

#include "tests/support/EnvironmentValue.h"
#include "tests/support/GoldenPicture.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/PngPixels.h"
#include "tests/support/WindowedGame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace menurobotwindow {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// One shown frame in kEvery is written: each screen has pictures while the robot looks at it
// (MenuRobot::kDwellFrames frames), and the ride's frames cost few PNG encodings.
constexpr uint32_t kEvery = 5;
static_assert(kEvery < MenuRobot::kDwellFrames);
// Frames enough for start-up, the menus, the load and the ride to its results.
constexpr uint32_t kFrameBound = 20000;

const MenuRobot::Screen kScreens[] = {MenuRobot::Screen::Title, MenuRobot::Screen::TrackList,
                                      MenuRobot::Screen::RaceDisplay, MenuRobot::Screen::Results};

// The robot's log lines, kept while the log goes on where it went.
struct RobotLog {
    static RobotLog& get()
    {
        static RobotLog log;
        return log;
    }
    static void sink(int stream, int user, int level, const char* file, const char* function, int line,
                     const char* format, va_list args)
    {
        RobotLog& log = get();
        va_list copy;
        va_copy(copy, args);
        char text[512];
        std::vsnprintf(text, sizeof(text), format, copy);
        va_end(copy);
        if (std::string(text).rfind("Menu robot: ", 0) == 0) {
            std::lock_guard<std::mutex> hold(log.lock);
            log.lines.push_back(text);
        }
        if (log.next != nullptr)
            log.next(stream, user, level, file, function, line, format, args);
        else
            std::vfprintf(stderr, format, args);
    }
    // The shown frame at which the robot first reached the screen; false before it has.
    bool reachedAt(MenuRobot::Screen screen, uint32_t& shown)
    {
        return shownAt(std::string("Menu robot: screen ") + MenuRobot::getScreenName(screen) + " reached at frame ", shown);
    }
    // The shown frame at which the robot, done looking, first acted on the screen.
    bool actedAt(MenuRobot::Screen screen, uint32_t& shown)
    {
        return shownAt(std::string("Menu robot: acting on screen ") + MenuRobot::getScreenName(screen) + " at frame ", shown);
    }
    bool shownAt(const std::string& start, uint32_t& shown)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines) {
            const size_t at = line.find("(shown frame ");
            if (line.rfind(start, 0) == 0 && at != std::string::npos)
                return std::sscanf(line.c_str() + at, "(shown frame %u)", &shown) == 1;
        }
        return false;
    }

    std::mutex lock;
    std::vector<std::string> lines;
    kz::LogSink next = nullptr;
};

fs::path dumpedFrame(const fs::path& folder, uint32_t shown)
{
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%06u.png", shown);
    return folder / name;
}

// The last written frame at or before `shown`.
uint32_t writtenUntil(uint32_t shown)
{
    return shown / kEvery * kEvery;
}

fs::path outputFolder()
{
    const char* folder = std::getenv("ZV_TEST_OUTPUT");
    const fs::path output = folder != nullptr ? fs::path(folder) : fs::path(testing::TempDir());
    fs::create_directories(output);
    return output;
}

// The picture against its golden with the menu pictures' tolerance; ZV_UPDATE_GOLDEN=1 makes the
// picture the golden. A missing golden is written from the picture, and the check fails so that
// it is looked at.
void expectMatchesGolden(const fs::path& picture, const std::string& goldenName)
{
    const fs::path golden = fs::path(ZV_SOURCE_DIR) / "tests/Source/menurobot/golden" / goldenName;
    const char* update = std::getenv("ZV_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        fs::copy_file(picture, golden, fs::copy_options::overwrite_existing);
        return;
    }
    zvtest::expectPictureMatchesGolden(golden.string(), picture.string(), goldenName);
}


// The menus' colours (data/menus/lib/controls.as).
constexpr uint32_t kAccent = 0xF0A030;
constexpr uint32_t kText = 0xFFFFFF;
constexpr uint32_t kPanel = 0x14203A;
constexpr uint32_t kFocus = 0x2E4A7A;

TEST(X11MenuRobot, TheRobotsScreensAreShownInTheWindow)
{
    zvtest::WindowedGame window("x11robot", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    const fs::path frames = window.frames();

    // The display's log line is read from standard output.
    zvtest::EnvironmentValue logOnStandardOutput("ZORVAN_LOG_STDOUT", "1");
    RobotLog& log = RobotLog::get();
    log.lines.clear();
    // The program starts with no font registered, as in a process of its own.
    kz::clearFontMappings();
    uint32_t frame = 0;
    uint32_t resultsActed = 0;
    bool resultsDone = false;
    const auto begin = std::chrono::steady_clock::now();
    double reachedAfter[4] = {-1, -1, -1, -1};
    testing::internal::CaptureStdout();
    {
        zvtest::PlayedRace race(window.runFolder(), ZV_DATA_PAK);
        const bool started = race.start();
        EXPECT_TRUE(started);
        const kz::graphics::FrameDumper* dumper = started ? race.program().getFrameDumper() : nullptr;
        EXPECT_NE(dumper, nullptr) << "no frames are dumped";
        if (started) {
            // The robot plays instead of the automated run that the played race puts in place.
            race.program().setDemoRun(nullptr);
            race.program().setMenuRobot(std::make_unique<MenuRobot>(Program::kDemoTrackId));
            log.next = kz::setLogSink(&RobotLog::sink);
        }
        for (; dumper != nullptr && frame < kFrameBound; ++frame) {
            // From GO to the finish the main loop catches up as on a slow machine, drawing one
            // frame in three: the ride's picture is one of its last, and the ride's logic, and so
            // its result, is the same.
            if (!race.runFrame(zvtest::PlayedRace::isRacing()))
                break;
            for (int i = 0; i < 4; ++i) {
                uint32_t shown = 0;
                if (reachedAfter[i] < 0 && log.reachedAt(kScreens[i], shown))
                    reachedAfter[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
            }
            // The run ends once the robot, done looking at the ride's results, has printed the
            // result line.
            resultsDone = log.actedAt(MenuRobot::Screen::Results, resultsActed);
            if (resultsDone)
                break;
        }
        if (started)
            kz::setLogSink(log.next);
        race.program().stop();
        race.finish();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    gfx::setSettings(gfx::settingsFromEnvironment());
    std::printf("The robot reached its results in %u frames, %.1f s (the screens after %.1f, %.1f, %.1f and %.1f s)\n",
                frame, seconds, reachedAfter[0], reachedAfter[1], reachedAfter[2], reachedAfter[3]);

    ASSERT_TRUE(resultsDone) << out;
    EXPECT_NE(out.find("Display 1280x720 windowed"), std::string::npos) << out;
    EXPECT_NE(out.find("Race result: track 1, "), std::string::npos) << out;
    EXPECT_EQ(out.find("Race result: none"), std::string::npos) << out;

    // Each screen's picture, kept in the output folder.
    const fs::path output = outputFolder();
    const char* const names[] = {"menu_robot_title.png", "menu_robot_tracklist.png", "menu_robot_race.png",
                                 "menu_robot_results.png"};
    zvtest::RgbPicture pictures[4];
    uint32_t resultsShown = 0;
    ASSERT_TRUE(log.reachedAt(MenuRobot::Screen::Results, resultsShown));
    for (int i = 0; i < 4; ++i) {
        const char* name = MenuRobot::getScreenName(kScreens[i]);
        uint32_t reached = 0, acted = 0;
        ASSERT_TRUE(log.reachedAt(kScreens[i], reached) && log.actedAt(kScreens[i], acted)) << name;
        // A menu screen's picture is the last written before the robot acted on it, once it had
        // shown for a while; the race display's the ride's last written before the results came.
        const uint32_t chosen = kScreens[i] == MenuRobot::Screen::RaceDisplay ? writtenUntil(resultsShown - 2)
                                                                              : writtenUntil(acted);
        ASSERT_GT(chosen, reached) << name << " has no written frame between its coming and the robot's action";
        const fs::path dumped = dumpedFrame(frames, chosen);
        ASSERT_TRUE(fs::exists(dumped)) << dumped << " for " << name;
        fs::copy_file(dumped, output / names[i], fs::copy_options::overwrite_existing);
        pictures[i].rgb = zvtest::readPngRgb(dumped, pictures[i].width, pictures[i].height);
        ASSERT_EQ(pictures[i].width, kWidth) << dumped;
        ASSERT_EQ(pictures[i].height, kHeight) << dumped;
    }

    expectMatchesGolden(output / names[0], "title_1280x720.png");
    expectMatchesGolden(output / names[1], "tracklist_1280x720.png");

    // The race display: the counters' panel with its accent bar and white counters over the drawn
    // race, which is not one flat colour.
    const zvtest::RgbPicture& race = pictures[2];
    EXPECT_TRUE(race.near(42, 90, kAccent, 24)) << race.describe(42, 90);
    EXPECT_GT(race.countNear(60, 34, 390, 126, kText, 40), 50) << "no counters' text";
    const auto [darkest, brightest] = std::minmax_element(race.rgb.begin() + kWidth * 3 * 200, race.rgb.end());
    EXPECT_GT(int(*brightest) - int(*darkest), 32);

    // The results: the panel, its heading in the accent colour and the first of the three
    // buttons lit, with the focus mark on its left.
    const zvtest::RgbPicture& results = pictures[3];
    EXPECT_TRUE(results.near(90, 600, kPanel, 16)) << results.describe(90, 600);
    EXPECT_GT(results.countNear(80, 104, 780, 152, kAccent, 40), 50) << "no heading";
    EXPECT_TRUE(results.near(112, 540, kAccent, 24)) << results.describe(112, 540);
    EXPECT_TRUE(results.near(125, 540, kFocus, 16)) << results.describe(125, 540);
    EXPECT_TRUE(results.near(340, 540, kPanel, 24)) << results.describe(340, 540);
    if (testing::Test::HasFailure())
        for (const std::string& line : log.lines)
            std::printf("%s", line.c_str());
}

} // namespace menurobotwindow
