#pragma once

// The game as ./run.sh lays it out (game/ beside build/data/ with the build tree's pack and an
// engine configuration that writes no log files), run in-process frame by frame on an injected
// performance counter. During the start-up it moves 2 ms per reading, so that waits with a time-out
// (the online services' start-up) end; from the first frame on it moves one count per reading and,
// before each frame, up to where the main loop's logic clock stands after that frame. Readings by
// other threads (timed waits, as many as the machine's load makes them) thus never put the clock a
// frame ahead of the logic clock, at which the main loop would skip drawing: every frame is a full,
// drawn frame, none waits for its turn, and two runs are in step frame for frame. A frame under
// free pacing (the menus) waits a tick from its own start instead: during it each reading moves the
// clock a 64th of a tick, so that the wait ends after a few readings rather than a tick of them. The
// automated run (put in place whether or not the pack has menus, which would otherwise get the menu
// robot or nothing) starts the bundled replay from the menus state and stops the program at the
// result. One at a time in a process: the counter is the process's.

#include "Source/gameplay/track/tTrack.h"
#include "Source/tDemoRun.h"
#include "Source/tGameBase.h"
#include "Source/tMainLoop.h"
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/base/kzTime.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/os/osTime.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>

namespace zvtest {

class PlayedRace {
public:
    // Lays the game out under root, which must exist; the pack is linked, not copied.
    PlayedRace(const std::filesystem::path& root, const std::filesystem::path& pack) : m_root(root)
    {
        namespace fs = std::filesystem;
        const fs::path data = m_root / "build" / "data";
        fs::create_directories(m_root / "game");
        fs::create_directories(data / "config");
        fs::create_symlink(pack, data / "data.pak");
        std::ofstream(data / "config" / "conf_kz.xml")
            << "<kz><system name=\"Zorvan\" logging=\"no\"><components>"
               "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
               "</components></system></kz>\n";
    }
    ~PlayedRace()
    {
        finish();
        if (m_clockSet)
            platform::os::setPerformanceCounterSource(m_savedClock);
        if (!m_previousFolder.empty())
            std::filesystem::current_path(m_previousFolder);
    }
    PlayedRace(const PlayedRace&) = delete;
    PlayedRace& operator=(const PlayedRace&) = delete;

    // Program::init from game/ on the injected counter; false when it fails. The display is made
    // at the chosen mode; the frames run as Program::run runs them after it applies that mode.
    // Without the automated run the game waits in the menus state for the caller's steps.
    bool start(bool automatedRun = true)
    {
        m_previousFolder = std::filesystem::current_path();
        std::filesystem::current_path(m_root / "game");
        ticks().store(platform::os::queryPerformanceCounter());
        m_savedClock = platform::os::setPerformanceCounterSource(&counter);
        m_clockSet = true;
        m_countsPerMicrosecond = platform::os::queryPerformanceFrequency() / 1000000;
        step().store(platform::os::queryPerformanceFrequency() / 500);
        m_registry = std::make_unique<kz::ServiceRegistry>();
        m_program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 1;
        if (!m_program->init(&offline))
            return false;
        if (automatedRun) {
            m_program->setDemoRun(std::make_unique<DemoRun>(Program::kDemoTrackId, Program::kDemoRecordPath));
        } else {
            m_program->setDemoRun(nullptr);
            m_program->setMenuRobot(nullptr);
        }
        // Readings at 2 ms would put the clock ahead of the logic clock by a varying amount each
        // frame, and the main loop would then skip drawing frames to catch up.
        step().store(1);
        m_program->getMainLoop().enter();
        return true;
    }

    // One frame of the main loop, its clock moved to the logic clock's next tick (not back when the
    // readings already took it there); false once the program has stopped. Behind: the clock is
    // moved on to where the logic is behind it by more than the main loop lets pass, so that while
    // riding the loop catches up as on a slow machine, with logic-only frames (at most
    // MainLoop::kMaxLogicOnlyStreak in a row) between the drawn ones.
    bool runFrame(bool behind = false)
    {
        MainLoop& loop = m_program->getMainLoop();
        if (!loop.isRunning())
            return false;
        const int64_t ahead = int64_t(kz::time::getMicroseconds()) - loop.getLogicClock();
        const int64_t wanted =
            behind ? MainLoop::kBehindForLogicOnly + MainLoop::kTickMicroseconds : MainLoop::kTickMicroseconds;
        if (ahead < wanted)
            ticks().fetch_add(uint64_t(wanted - ahead) * m_countsPerMicrosecond, std::memory_order_relaxed);
        // Free pacing waits a tick from the frame's start: readings then move the clock in larger
        // steps, so that the wait ends after a few of them.
        const bool free = loop.getPacingMode() == MainLoop::PacingFree;
        step().store(free ? uint64_t(MainLoop::kTickMicroseconds) * m_countsPerMicrosecond / 64 : 1);
        loop.runFrame();
        step().store(1);
        return loop.isRunning();
    }

    // Whether a racing frame stands near one of the racing frames given (0 gives none): a run that
    // catches up while racing (runFrame(true)) draws every frame there, so that a frame asked for
    // at one of them is shown as when every frame is drawn, and both runs of a race that do so
    // draw the same frames.
    static bool nearRacingFrame(uint32_t racingFrame, std::initializer_list<uint32_t> frames)
    {
        constexpr uint32_t kDrawnBefore = 4;
        constexpr uint32_t kDrawnAfter = 3;
        for (const uint32_t frame : frames)
            if (frame != 0 && racingFrame + kDrawnBefore >= frame && racingFrame <= frame + kDrawnAfter)
                return true;
        return false;
    }

    // Whether the race is running (from GO to the finish).
    static bool isRacing()
    {
        const GameBase* game = GameBase::getInstance();
        const Track* track = game != nullptr ? game->m_pTrack : nullptr;
        return track != nullptr && track->getState() == Track::StateStarted;
    }

    // Shuts the program down (once); the exit status it had.
    int32_t finish()
    {
        if (m_program == nullptr)
            return m_exitStatus;
        m_exitStatus = m_program->getExitStatus();
        m_program->shutdown();
        kz::Singleton<Program>::destroyInstance();
        m_program = nullptr;
        // The logger outlives the System that made it.
        kz::Logger::destroyInstance();
        m_registry.reset();
        return m_exitStatus;
    }

    Program& program() const { return *m_program; }

private:
    static std::atomic<uint64_t>& ticks()
    {
        static std::atomic<uint64_t> value{0};
        return value;
    }
    static std::atomic<uint64_t>& step()
    {
        static std::atomic<uint64_t> value{1};
        return value;
    }
    static uint64_t counter()
    {
        static std::atomic<uint64_t> readings{0};
        const uint64_t by = step().load(std::memory_order_relaxed);
        return ticks().load(std::memory_order_relaxed) + readings.fetch_add(by, std::memory_order_relaxed);
    }

    std::filesystem::path m_root;
    std::filesystem::path m_previousFolder;
    platform::os::PerformanceCounterSource m_savedClock = nullptr;
    bool m_clockSet = false;
    uint64_t m_countsPerMicrosecond = 0;
    std::unique_ptr<kz::ServiceRegistry> m_registry;
    Program* m_program = nullptr;
    int32_t m_exitStatus = -1;
};

} // namespace zvtest
