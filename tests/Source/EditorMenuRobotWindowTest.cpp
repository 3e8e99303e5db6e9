// The menu robot's editor flow in a 1280 x 720 window on a private X server, drawn by the OpenGL
// device, while the frame dumper writes the frames the window shows. From the shown frames the
// robot logs, the test keeps the pictures of the main menu with "Track editor", the editor menu
// over the example track, its track settings page after the time of day changed, the catalogue of
// Add object with the crate previewed, the editor's view with the crate added, its properties page
// on the colour's channels and the view with the crate recoloured, the "saved" toast
// after the save and the first test drive at its finish in the test output folder
// (editor_robot_<screen>.png and the others named below) and finds the menus' own pixels at the
// buttons' and panels' places. The run stops at the first test drive's finish panel: the rest of
// the flow is the headless robot test's. Of the ride itself a third is drawn and none written.
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/tGameBase.h"
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "platform/gfx/gfx.h"

#include "tests/support/EnvironmentValue.h"
#include "tests/support/PlayedRace.h"
#include "tests/support/PngPixels.h"
#include "tests/support/WindowedGame.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace editorrobotwindow {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// One shown frame in kEvery is written.
constexpr uint32_t kEvery = 5;
static_assert(kEvery < MenuRobot::kDwellFrames);
constexpr uint32_t kFrameBound = 30000;
constexpr uint32_t kExampleTrack = 1000;

// The menus' colours (data/menus/lib/controls.as).
constexpr uint32_t kAccent = 0xF0A030;
constexpr uint32_t kText = 0xFFFFFF;
constexpr uint32_t kPanel = 0x14203A;
// The colour the robot gives the crate on its properties page, as the page's swatch draws it.
constexpr uint32_t kSwatch = static_cast<uint32_t>(MenuRobot::kCrateColour[0]) << 16 |
                             static_cast<uint32_t>(MenuRobot::kCrateColour[1]) << 8 |
                             static_cast<uint32_t>(MenuRobot::kCrateColour[2]);

// The robot's log lines, kept while the log goes on where it went.
struct EditorRobotLog {
    static EditorRobotLog& get()
    {
        static EditorRobotLog log;
        return log;
    }
    static void sink(int stream, int user, int level, const char* file, const char* function, int line,
                     const char* format, va_list args)
    {
        EditorRobotLog& log = get();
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
    // The shown frame of the nth (from 0) line that starts so; false before there is one.
    bool shownAt(const std::string& start, uint32_t nth, uint32_t& shown)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines) {
            const size_t at = line.find("(shown frame ");
            if (line.rfind(start, 0) != 0 || at == std::string::npos)
                continue;
            if (nth-- == 0)
                return std::sscanf(line.c_str() + at, "(shown frame %u)", &shown) == 1;
        }
        return false;
    }

    // Whether a line starts so.
    bool has(const std::string& start)
    {
        std::lock_guard<std::mutex> hold(lock);
        for (const std::string& line : lines)
            if (line.rfind(start, 0) == 0)
                return true;
        return false;
    }

    std::mutex lock;
    std::vector<std::string> lines;
    kz::LogSink next = nullptr;
};

fs::path editorOutputFolder()
{
    const char* folder = std::getenv("ZV_TEST_OUTPUT");
    const fs::path output = folder != nullptr ? fs::path(folder) : fs::path(testing::TempDir());
    fs::create_directories(output);
    return output;
}

TEST(X11EditorMenuRobot, TheEditorsScreensAreShownInTheWindow)
{
    zvtest::WindowedGame window("x11editorrobot", kWidth, kHeight);
    std::string error;
    ASSERT_TRUE(window.start(kEvery, error)) << error;
    const fs::path frames = window.frames();
    const zvtest::EnvironmentValue logOnStandardOutput("ZORVAN_LOG_STDOUT", "1");
    EditorRobotLog& log = EditorRobotLog::get();
    log.lines.clear();
    kz::clearFontMappings();
    const std::string finishLine = "Menu robot: screen EditorTestDriveDone reached at frame ";
    uint32_t finishShown = 0;
    bool finished = false;
    testing::internal::CaptureStdout();
    {
        zvtest::PlayedRace race(window.runFolder(), ZV_DATA_PAK);
        const bool started = race.start();
        EXPECT_TRUE(started);
        // The program hands its dumper out read-only; holding it back changes nothing the game reads.
        auto* dumper = const_cast<kz::graphics::FrameDumper*>(started ? race.program().getFrameDumper() : nullptr);
        EXPECT_NE(dumper, nullptr) << "no frames are dumped";
        if (started) {
            race.program().setDemoRun(nullptr);
            race.program().setMenuRobot(std::make_unique<MenuRobot>(kExampleTrack, MenuRobot::Flow::Editor));
            log.next = kz::setLogSink(&EditorRobotLog::sink);
        }
        // A few frames past the finish panel's coming, so that its picture is written. No picture
        // of the ride itself is kept: from the test drive's start to its finish the dumper writes
        // none and the main loop draws one frame in three, catching up with the logic clock.
        uint32_t after = 0;
        bool riding = false;
        bool steadyClock = false;
        for (uint32_t frame = 0; dumper != nullptr && frame < kFrameBound; ++frame) {
            // The sanitizer build draws slower than the editor's performance guard allows (no new
            // objects once 60 frames took over 6 s): the editor's frame clock stands still from
            // the frame the game has made the editor on.
            GameBase* game = GameBase::getInstance();
            if (!steadyClock && game != nullptr && game->m_pEditor != nullptr) {
                game->m_pEditor->setFrameClock([] { return 0u; });
                steadyClock = true;
            }
            if (!race.runFrame(riding))
                break;
            if (!riding && !finished && log.has("Menu robot: acting on screen EditorTestDrive at frame ")) {
                riding = true;
                dumper->setHeld(true);
            }
            if (riding && log.has("Menu robot: test drive 1 finished")) {
                riding = false;
                dumper->setHeld(false);
            }
            if (!finished)
                finished = log.shownAt(finishLine, 0, finishShown);
            else if (++after > MenuRobot::kDwellFrames)
                break;
        }
        if (started)
            kz::setLogSink(log.next);
        race.program().stop();
        race.finish();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    gfx::setSettings(gfx::settingsFromEnvironment());
    ASSERT_TRUE(finished) << out;

    // Each picture: the last written frame at or before the chosen shown frame.
    struct Shot {
        const char* file;
        std::string line;
        uint32_t nth;
        uint32_t offset;
    };
    const Shot shots[] = {
        // Main as the robot acts on it, with Career lit and Track editor below it.
        {"editor_robot_Main.png", "Menu robot: acting on screen Main at frame ", 0, 0},
        // The editor menu over the loaded example track, as the save starts.
        {"editor_robot_EditorMenu.png", "Menu robot: acting on screen EditorMenu at frame ", 2, 0},
        // The track settings page, its time of day changed, as the robot goes back.
        {"editor_robot_EditorTrackSettings.png", "Menu robot: the time of day changed to ", 0,
         MenuRobot::kDwellFrames - 1},
        // The catalogue's entries of Obstacles: Crates, the crate focused and turning in the preview
        // frame, as the robot chooses it.
        {"editor_robot_catalogue.png", "Menu robot: acting on screen EditorCatalogueObjects at frame ", 0, 0},
        // Editing again, the added crate selected where the editor put it, as the robot goes back to
        // the menu.
        {"editor_robot_crate_added.png", "Menu robot: the crate was added at frame ", 0, MenuRobot::kDwellFrames - 1},
        // The crate's properties page on its colour's channels, the crate blue behind it, as the
        // robot goes back to the page.
        {"editor_robot_properties.png", "Menu robot: the crate's colour set to ", 0, MenuRobot::kDwellFrames - 1},
        // Editing again after Apply, the crate in its new colour, as the robot goes to the menu.
        {"editor_robot_recoloured.png", "Menu robot: the crate was recoloured to ", 0, MenuRobot::kDwellFrames - 1},
        // The save's result toast a moment after the save.
        {"editor_robot_saved.png", "Menu robot: the track was saved at frame ", 0, MenuRobot::kDwellFrames - 1},
        {"editor_robot_EditorTestDriveDone.png", finishLine, 0, MenuRobot::kDwellFrames - 1},
    };
    const fs::path output = editorOutputFolder();
    constexpr int kShots = sizeof(shots) / sizeof(shots[0]);
    zvtest::RgbPicture pictures[kShots];
    for (int i = 0; i < kShots; ++i) {
        uint32_t shown = 0;
        ASSERT_TRUE(log.shownAt(shots[i].line, shots[i].nth, shown)) << shots[i].file << "\n" << out;
        const uint32_t written = (shown + shots[i].offset) / kEvery * kEvery;
        char name[32];
        std::snprintf(name, sizeof(name), "frame_%06u.png", written);
        const fs::path dumped = frames / name;
        ASSERT_TRUE(fs::exists(dumped)) << dumped << " for " << shots[i].file;
        fs::copy_file(dumped, output / shots[i].file, fs::copy_options::overwrite_existing);
        pictures[i].rgb = zvtest::readPngRgb(dumped, pictures[i].width, pictures[i].height);
        ASSERT_EQ(pictures[i].width, kWidth) << dumped;
        ASSERT_EQ(pictures[i].height, kHeight) << dumped;
    }

    // Main: Career lit (the accent bar on its left), Track editor (the fifth button, after
    // Multiplayer, Leaderboards and Track hub) with its plain face and its caption.
    const zvtest::RgbPicture& main = pictures[0];
    EXPECT_TRUE(main.near(442, 180, kAccent, 24)) << main.describe(442, 180);
    EXPECT_TRUE(main.near(450, 428, kPanel, 24)) << main.describe(450, 428);
    EXPECT_GT(main.countNear(440, 422, 840, 482, kText, 40), 50) << "no caption on Track editor";
    // The editor menu: its panel left of the buttons and its heading in the accent colour.
    const zvtest::RgbPicture& menu = pictures[1];
    EXPECT_TRUE(menu.near(70, 650, kPanel, 24)) << menu.describe(70, 650);
    EXPECT_GT(menu.countNear(60, 68, 540, 108, kAccent, 40), 30) << "no heading";
    // The settings page: its panel over the left of the view and its heading in the accent colour.
    const zvtest::RgbPicture& page = pictures[2];
    EXPECT_TRUE(page.near(60, 490, kPanel, 24)) << page.describe(60, 490);
    EXPECT_GT(page.countNear(40, 68, 760, 108, kAccent, 40), 30) << "no heading";
    // The catalogue: its panel over the left of the view, its heading in the accent colour and the
    // focused row lit; the preview's frame right of it.
    const zvtest::RgbPicture& catalogue = pictures[3];
    EXPECT_TRUE(catalogue.near(50, 580, kPanel, 24)) << catalogue.describe(50, 580);
    EXPECT_GT(catalogue.countNear(40, 68, 560, 108, kAccent, 40), 30) << "no heading";
    EXPECT_TRUE(catalogue.near(63, 185, kAccent, 24)) << catalogue.describe(63, 185);
    // Editing: the catalogue gone, the editor's strip along the bottom.
    const zvtest::RgbPicture& added = pictures[4];
    EXPECT_FALSE(added.near(50, 580, kPanel, 24)) << added.describe(50, 580);
    EXPECT_TRUE(added.near(640, 637, kAccent, 24)) << added.describe(640, 637);
    // The properties page at the right of the view: its panel and heading, and the swatch of the
    // colour in use, blue, under the channels.
    const zvtest::RgbPicture& properties = pictures[5];
    EXPECT_TRUE(properties.near(870, 620, kPanel, 24)) << properties.describe(870, 620);
    EXPECT_GT(properties.countNear(600, 242, 1240, 274, kAccent, 40), 30) << "no heading";
    EXPECT_TRUE(properties.near(660, 535, kSwatch, 24)) << properties.describe(660, 535);
    // Editing again: the page gone, the strip along the bottom.
    const zvtest::RgbPicture& recoloured = pictures[6];
    EXPECT_FALSE(recoloured.near(870, 620, kPanel, 24)) << recoloured.describe(870, 620);
    EXPECT_TRUE(recoloured.near(640, 637, kAccent, 24)) << recoloured.describe(640, 637);
    // The test drive's finish panel.
    const zvtest::RgbPicture& done = pictures[8];
    EXPECT_TRUE(done.near(400, 520, kPanel, 24)) << done.describe(400, 520);
    EXPECT_GT(done.countNear(390, 220, 890, 260, kAccent, 40), 30) << "no finish title";
    if (testing::Test::HasFailure())
        for (const std::string& line : log.lines)
            std::printf("%s", line.c_str());
}

} // namespace editorrobotwindow
