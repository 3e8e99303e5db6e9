#pragma once

// The real menus played in the game's window as a person plays them, for the tests that play the
// game on the private X server (tests/support/WindowedGame.h): keys through GameBase::sendKey, each
// held for one frame, the screens waited for by members of the menu movie, and the settled screen's
// last dumped frame kept in the test output folder.
#include "Source/UserInterface/tMenuFunctionTables.h"
#include "Source/tGameBase.h"
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/gameswf/kzFontMapping.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/swf/as_object.h"
#include "kz/swf/display/sprite_instance.h"
#include "kz/swf/root.h"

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
#include <sstream>
#include <string>
#include <vector>

namespace menuscreenswindow {

namespace fs = std::filesystem;

constexpr uint32_t kWidth = 1280;
constexpr uint32_t kHeight = 720;
// One shown frame in kEvery is written; a screen is looked at for kDwell frames before its picture
// is taken, so that a written frame shows it settled.
constexpr uint32_t kEvery = 5;
constexpr uint32_t kDwell = 12;
static_assert(kEvery < kDwell);
// Frames a screen (or the garage scene) may take to come.
constexpr uint32_t kScreenBound = 3000;

constexpr uint32_t kKeyEnter = MenuRobot::kKeyEnter;
constexpr uint32_t kKeyEscape = MenuRobot::kKeyEscape;
constexpr uint32_t kKeyLeft = 37;
constexpr uint32_t kKeyUp = 38;
constexpr uint32_t kKeyRight = 39;
constexpr uint32_t kKeyDown = MenuRobot::kKeyDown;

// The menus' colours (data/menus/lib/controls.as).
constexpr uint32_t kAccent = 0xF0A030;
constexpr uint32_t kFocus = 0x2E4A7A;
constexpr uint32_t kText = 0xFFFFFF;
constexpr uint32_t kDim = 0xA8B4CC;

// Every log line of the run, kept while the log goes on where it went.
struct ScreensLog {
    static ScreensLog& get()
    {
        static ScreensLog log;
        return log;
    }
    static void sink(int stream, int user, int level, const char* file, const char* function, int line,
                     const char* format, va_list args)
    {
        ScreensLog& log = get();
        va_list copy;
        va_copy(copy, args);
        char text[512];
        std::vsnprintf(text, sizeof(text), format, copy);
        va_end(copy);
        {
            std::lock_guard<std::mutex> hold(log.lock);
            log.lines.push_back(text);
        }
        if (log.next != nullptr)
            log.next(stream, user, level, file, function, line, format, args);
    }
    // Lines logged from `from` on that contain `text`.
    size_t count(const std::string& text, size_t from = 0)
    {
        std::lock_guard<std::mutex> hold(lock);
        size_t found = 0;
        for (size_t i = from; i < lines.size(); ++i)
            found += lines[i].find(text) != std::string::npos ? 1 : 0;
        return found;
    }
    size_t size()
    {
        std::lock_guard<std::mutex> hold(lock);
        return lines.size();
    }

    std::mutex lock;
    std::vector<std::string> lines;
    kz::LogSink next = nullptr;
};

inline fs::path screensOutputFolder()
{
    const char* folder = std::getenv("ZV_TEST_OUTPUT");
    const fs::path output = folder != nullptr ? fs::path(folder) : fs::path(testing::TempDir());
    fs::create_directories(output);
    return output;
}

// One run of the program in the window's documents folder, played through its menus.
class MenuSession {
public:
    MenuSession(const zvtest::WindowedGame& window, const std::string& runName)
        : m_race(window.root() / runName, ZV_DATA_PAK), m_frames(window.frames()), m_width(window.width()),
          m_height(window.height())
    {
    }
    ~MenuSession() { stop(); }

    bool start()
    {
        // The menus' game-flow functions keep, for the process, whether the profile was read on
        // entering the game; a program of its own starts without it.
        gameFlowMenuState() = GameFlowMenuState();
        if (!m_race.start())
            return false;
        m_dumper = m_race.program().getFrameDumper();
        // The test plays the menus: neither the automated run nor the robot.
        m_race.program().setDemoRun(nullptr);
        m_race.program().setMenuRobot(nullptr);
        ScreensLog::get().next = kz::setLogSink(&ScreensLog::sink);
        m_sinkSet = true;
        return m_dumper != nullptr;
    }
    void stop()
    {
        if (m_stopped)
            return;
        m_stopped = true;
        if (m_sinkSet)
            kz::setLogSink(ScreensLog::get().next);
        m_race.program().stop();
        m_race.finish();
    }

    // Behind: the main loop catches up with logic-only frames between the drawn ones, as on a slow
    // machine (PlayedRace::runFrame), for stretches whose frames nobody looks at.
    bool frame(bool behind = false) { return m_running = m_running && m_race.runFrame(behind); }
    // Held: the dumper writes no frame but those keep() looks at, so that a run whose pictures
    // matter only at some moments does not pay for the others.
    void holdFrames(bool held)
    {
        m_held = held;
        setDumperHeld(held);
    }
    void frames(uint32_t count)
    {
        for (uint32_t i = 0; i < count && frame(); ++i) {}
    }
    // A key pressed at the end of one frame and let go at the end of the next, as the robot does.
    void press(uint32_t key, uint32_t times = 1)
    {
        for (uint32_t i = 0; i < times; ++i) {
            game().sendKey(key, true);
            frame();
            game().sendKey(key, false);
            frame();
        }
    }
    // Runs frames until the member path of the movie's root reads `wanted`; false after the bound.
    bool waitFor(const std::string& path, const std::string& wanted, uint32_t bound = kScreenBound)
    {
        for (uint32_t i = 0; i < bound; ++i) {
            if (member(path) == wanted)
                return true;
            if (!frame())
                return false;
        }
        return member(path) == wanted;
    }
    bool waitForScreen(const std::string& name, uint32_t bound = kScreenBound)
    {
        return waitFor("MenuManager.currentMenuName", name, bound);
    }
    // Moves the focus of Main's buttons to the item and chooses it.
    bool choose(const std::string& item)
    {
        for (uint32_t i = 0; i < MenuRobot::kMaxFocusMoves; ++i) {
            if (member("MenuManager.focusedItem") == item) {
                press(kKeyEnter);
                return true;
            }
            press(kKeyDown);
        }
        return false;
    }

    // A member of the movie reached from _root by a dotted path (array elements by index), as
    // text; "<none>" when a step is missing.
    std::string member(const std::string& path) const
    {
        bool found = false;
        const gameswf::as_value value = valueAt(path, found);
        return !found || value.is_undefined() ? "<none>" : std::string(value.to_string().c_str());
    }
    // The object at such a path; null when a step is missing or the value is no object.
    gameswf::as_object* objectAt(const std::string& path) const
    {
        bool found = false;
        const gameswf::as_value value = valueAt(path, found);
        return found ? value.to_object() : nullptr;
    }

    // After the screen has shown kDwell frames, the last written frame copied to the output
    // folder under `name` and read back.
    zvtest::RgbPicture keep(const std::string& name)
    {
        const uint32_t from = shown();
        setDumperHeld(false);
        frames(kDwell);
        setDumperHeld(m_held);
        const uint32_t chosen = shown() / kEvery * kEvery;
        zvtest::RgbPicture picture;
        if (chosen <= from) {
            ADD_FAILURE() << name << ": no frame written since the screen settled";
            return picture;
        }
        char file[32];
        std::snprintf(file, sizeof(file), "frame_%06u.png", chosen);
        const fs::path dumped = m_frames / file;
        if (!fs::exists(dumped)) {
            ADD_FAILURE() << dumped << " for " << name;
            return picture;
        }
        fs::copy_file(dumped, screensOutputFolder() / name, fs::copy_options::overwrite_existing);
        picture.rgb = zvtest::readPngRgb(dumped, picture.width, picture.height);
        EXPECT_EQ(picture.width, m_width) << name;
        EXPECT_EQ(picture.height, m_height) << name;
        if (picture.width != m_width || picture.height != m_height)
            picture.rgb.clear();
        return picture;
    }

    GameBase& game() const { return *GameBase::getInstance(); }
    bool running() const { return m_running; }

private:
    gameswf::as_value valueAt(const std::string& path, bool& found) const
    {
        found = false;
        const kz::FlashMovie* movie =
            GameBase::getInstance() != nullptr ? GameBase::getInstance()->getMenuMovie() : nullptr;
        gameswf::root* root = movie != nullptr ? movie->getRoot() : nullptr;
        gameswf::sprite_instance* clip = root != nullptr ? root->get_root_clip() : nullptr;
        if (clip == nullptr)
            return gameswf::as_value();
        std::istringstream steps(path);
        std::string step;
        gameswf::as_value value;
        if (!std::getline(steps, step, '.') || !clip->get_member(step, &value))
            return gameswf::as_value();
        while (std::getline(steps, step, '.')) {
            gameswf::as_object* object = value.to_object();
            gameswf::as_value next;
            if (object == nullptr || !object->get_member(step, &next))
                return gameswf::as_value();
            value = next;
        }
        found = true;
        return value;
    }
    void setDumperHeld(bool held)
    {
        // The program owns the dumper and hands it out read-only; holding it changes no frame.
        if (m_dumper != nullptr)
            const_cast<kz::graphics::FrameDumper*>(m_dumper)->setHeld(held);
    }
    uint32_t shown() const
    {
        return m_dumper != nullptr && m_dumper->getShownFrames() > 0 ? m_dumper->getShownFrames() - 1 : 0;
    }

    zvtest::PlayedRace m_race;
    fs::path m_frames;
    uint32_t m_width;
    uint32_t m_height;
    const kz::graphics::FrameDumper* m_dumper = nullptr;
    bool m_running = true;
    bool m_held = false;
    bool m_stopped = false;
    bool m_sinkSet = false;
};

// A game in the private window at its title; stop() ends it and prints the test's wall time.
class WindowMenuGame {
public:
    // Headless: the same game without a display (zvtest::WindowedGame), in a window of the size given.
    explicit WindowMenuGame(const char* name, bool headless = false, uint32_t width = kWidth, uint32_t height = kHeight)
        : m_window(name, width, height, headless)
    {
    }
    // The menu movie once the title shows; null, with the failure added, otherwise.
    kz::FlashMovie* start()
    {
        std::string error;
        if (!m_window.start(kEvery, error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        kz::clearFontMappings();
        m_session = std::make_unique<MenuSession>(m_window, "run1");
        if (!m_session->start() || !m_session->waitForScreen("Title")) {
            ADD_FAILURE() << "the title did not show";
            return nullptr;
        }
        return m_session->game().getMenuMovie();
    }
    MenuSession& session() { return *m_session; }
    void stop(const char* what)
    {
        m_session->stop();
        const auto spent = std::chrono::steady_clock::now() - m_started;
        std::printf("%s window test: %lld ms\n", what,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()));
    }

private:
    const std::chrono::steady_clock::time_point m_started = std::chrono::steady_clock::now();
    zvtest::WindowedGame m_window;
    std::unique_ptr<MenuSession> m_session;
};

} // namespace menuscreenswindow
