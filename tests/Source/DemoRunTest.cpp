#include "Source/tDemoRun.h"
#include "Source/tProgram.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/os/osTime.h"

#include "tests/support/EnvironmentValue.h"
#include "tests/support/LogCapture.h" // expectInOrder
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// A clock that moves 2 ms at every reading, so that no frame waits for its turn.
std::atomic<uint64_t> s_demoCounter{0};
uint64_t fastDemoCounter()
{
    return s_demoCounter.fetch_add(20000) + 20000;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The run.sh layout over the build tree's pack: the game in game/, its data in ../build/data/,
// with loose files beside the pack for the cases that need them.
class DemoRunTest : public testing::Test {
protected:
    struct Outcome {
        int32_t status = -1;
        std::string out;
    };

    void SetUp() override
    {
        m_previous = fs::current_path();
        m_data = m_root.root() / "build" / "data";
        fs::create_directories(m_root.root() / "game");
        fs::create_directories(m_data / "config");
        fs::copy_file(ZV_DATA_PAK, m_data / "data.pak");
        std::ofstream(m_data / "config" / "conf_kz.xml")
            << "<kz><system name=\"Zorvan\" logging=\"no\"><components>"
               "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
               "</components></system></kz>\n";
        fs::current_path(m_root.root() / "game");
        m_clock = platform::os::setPerformanceCounterSource(&fastDemoCounter);
    }
    void TearDown() override
    {
        platform::os::setPerformanceCounterSource(m_clock);
        fs::current_path(m_previous);
        kz::Logger::destroyInstance();
    }

    // The program from init to shutdown with `demo` as its automated run.
    Outcome runProgram(uint32_t maxFrames, std::unique_ptr<DemoRun> demo = nullptr)
    {
        Outcome outcome;
        kz::ServiceRegistry registry;
        Program* program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 1;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(program->init(&offline));
        // The automated run init makes while there are no menus, or the bundled one put in place
        // (once the menus exist, init makes the menu robot where it makes anything).
        if (demo == nullptr)
            demo = std::make_unique<DemoRun>(Program::kDemoTrackId, Program::kDemoRecordPath);
        program->setDemoRun(std::move(demo));
        EXPECT_EQ(program->getMenuRobot(), nullptr);
        program->setMaxFrames(maxFrames);
        program->run();
        outcome.status = program->getExitStatus();
        program->shutdown();
        kz::Singleton<Program>::destroyInstance();
        outcome.out = testing::internal::GetCapturedStdout();
        return outcome;
    }


    // The log on standard output too, beside the result lines, as the checks read them together.
    zvtest::EnvironmentValue m_logOnStandardOutput{"ZORVAN_LOG_STDOUT", "1"};
    zvtest::ScratchFolder m_root{"demorun"};
    fs::path m_previous;
    fs::path m_data;
    platform::os::PerformanceCounterSource m_clock = nullptr;
};

// Frames enough for start-up, the load, the countdown and the recorded run.
constexpr uint32_t kDemoFrameBound = 20000;

TEST_F(DemoRunTest, TheBundledReplayRacesToTheRecordedResult)
{
    const Outcome outcome = runProgram(kDemoFrameBound);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    // The game's log goes to standard output beside the result line.
    zvtest::expectInOrder(outcome.out, {"Game state PLAY created with reset flags 0x4\n", "Loading track '1', user=0\n",
                                        "Start playback!!\n", "GO!\n", "Race finished!\n",
                                        "NOT SUCCESS -- NOT SAVING!\n", "Race result: track 1, "});
    const std::string summary = readAll(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "replays" / "track1.txt");
    std::istringstream values(summary);
    int faults = -1;
    int time = -1;
    values >> faults >> time;
    EXPECT_NE(outcome.out.find("Race result: track 1, time " + std::to_string(time) + " ms ("), std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find(", faults " + std::to_string(faults) + ", medal "), std::string::npos) << outcome.out;
}

TEST_F(DemoRunTest, AFrameLimitStopsTheRunFirst)
{
    const Outcome outcome = runProgram(60);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.find("Race result"), std::string::npos) << outcome.out;
}

TEST_F(DemoRunTest, ARefusedRecordOrATrackWithoutAFileEndsWithStatusOne)
{
    // The bundled record cut in half, as a loose file of its own.
    const std::string record = readAll(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "replays" / "track1.rep");
    ASSERT_GT(record.size(), 8u);
    fs::create_directories(m_data / "replays");
    std::ofstream(m_data / "replays" / "cut.rep", std::ios::binary) << record.substr(0, record.size() / 2);
    const Outcome cut = runProgram(kDemoFrameBound, std::make_unique<DemoRun>(1, "replays/cut.rep"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.out.find("Race result: none ("), std::string::npos) << cut.out;

    const Outcome missing = runProgram(kDemoFrameBound, std::make_unique<DemoRun>(77, Program::kDemoRecordPath));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("Race result: none (track 77 did not load (error 1028))"), std::string::npos)
        << missing.out;
}

} // namespace
