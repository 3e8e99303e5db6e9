#include "Source/content/tTrackInfoManager.h"
#include "Source/tGameBase.h"
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/os/osTime.h"

#include "tests/support/EnvironmentValue.h"
#include "tests/support/LogCapture.h" // expectInOrder
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

namespace fs = std::filesystem;

// A clock that moves 2 ms at every reading, so that no frame waits for its turn.
std::atomic<uint64_t> s_counter{0};
uint64_t fastCounter()
{
    return s_counter.fetch_add(20000) + 20000;
}

// The run's standard output (the result lines and the log) kept as "menu-robot/<test>.log" in the
// test output folder ($ZV_TEST_OUTPUT, else the working folder), for a person to read.
void keepRunLog(const std::string& out)
{
    const char* output = std::getenv("ZV_TEST_OUTPUT");
    const fs::path folder = fs::path(output != nullptr && *output != 0 ? output : ".") / "menu-robot";
    fs::create_directories(folder);
    std::ofstream(folder / (std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log"))
        << out;
}

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The run.sh layout over the build tree's pack, as the automated run's test has it. Where the
// pack holds no menus, the robot's own small menu movie lies beside it as "GameEntry.swf".
class MenuRobotTest : public testing::Test {
protected:
    struct Outcome {
        int32_t status = -1;
        std::string out;
        bool robotMade = false;
    };

    void SetUp() override
    {
        m_previous = fs::current_path();
        m_data = m_root.root() / "build" / "data";
        fs::create_directories(m_root.root() / "game");
        fs::create_directories(m_data / "config");
        fs::copy_file(ZV_DATA_PAK, m_data / "data.pak");
        if (!fs::exists(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "GameEntry.swf"))
            fs::copy_file(ZV_MENU_ROBOT_MOVIE, m_data / "GameEntry.swf");
        std::ofstream(m_data / "config" / "conf_kz.xml")
            << "<kz><system name=\"Zorvan\" logging=\"no\"><components>"
               "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
               "</components></system></kz>\n";
        fs::current_path(m_root.root() / "game");
        m_clock = platform::os::setPerformanceCounterSource(&fastCounter);
        setenv("ZORVAN_MENU_ROBOT", "1", 1);
    }
    void TearDown() override
    {
        unsetenv("ZORVAN_MENU_ROBOT");
        platform::os::setPerformanceCounterSource(m_clock);
        fs::current_path(m_previous);
        kz::Logger::destroyInstance();
    }

    // The program from init to shutdown; `prepare` runs between init and run.
    Outcome runProgram(uint32_t maxFrames, const std::function<void(Program&)>& prepare = nullptr)
    {
        Outcome outcome;
        kz::ServiceRegistry registry;
        Program* program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 1;
        // The result lines and the log both go to standard output.
        testing::internal::CaptureStdout();
        EXPECT_TRUE(program->init(&offline));
        outcome.robotMade = program->getMenuRobot() != nullptr && program->getDemoRun() == nullptr;
        if (prepare)
            prepare(*program);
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
    zvtest::ScratchFolder m_root{"menurobot"};
    fs::path m_previous;
    fs::path m_data;
    platform::os::PerformanceCounterSource m_clock = nullptr;
};

// Frames enough for start-up, the menus, two loads, the ride and its replay.
constexpr uint32_t kFrameBound = 60000;
// Two seconds into the race.
constexpr uint32_t kBailOutTick = 120;

TEST_F(MenuRobotTest, TheWholeFlowRidesReplaysAndQuitsWithOneResult)
{
    const Outcome outcome = runProgram(kFrameBound);
    EXPECT_TRUE(outcome.robotMade);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    zvtest::expectInOrder(outcome.out,
                          {"Menu robot: screen Title reached at frame ", "Menu robot: screen Main reached at frame ",
                           "Menu robot: screen TrackList reached at frame ", "Menu robot: screen RaceDisplay reached",
                           "Race finished!\n", "Menu robot: screen Results reached", "Race result: track 1, ",
                           "Start playback!!\n", "Menu robot: screen Results reached", "Race result: track 1, ",
                           "Menu robot: screen Main reached"});
    // The replay's line equals the ride's: the line appears twice on standard output and twice
    // in the log beside it, all the same.
    const size_t first = outcome.out.find("Race result: track 1, ");
    ASSERT_NE(first, std::string::npos) << outcome.out;
    const std::string line = outcome.out.substr(first, outcome.out.find('\n', first) - first + 1);
    EXPECT_EQ(countOf(outcome.out, line), countOf(outcome.out, "Race result: ")) << outcome.out;
    EXPECT_GE(countOf(outcome.out, line), 2u) << outcome.out;
    EXPECT_EQ(outcome.out.find("Race result: none"), std::string::npos) << outcome.out;
}

TEST_F(MenuRobotTest, ACareerTrackWithoutItsFileEndsWithStatusOne)
{
    // Track 77 joins the career from the test's own data: its description names no track file.
    fs::create_directories(m_data / "robot");
    std::ofstream(m_data / "robot" / "tracks.xml")
        << "<Tracks><Track id=\"77\" mode=\"zorvan\" difficulty=\"1\" leaderboard_id=\"77\" license=\"0\" bikes=\"4\">"
           "<Limits silver_faults=\"5\" silver=\"1:00:000\" gold_faults=\"2\" gold=\"0:45:000\" platinum_faults=\"0\" "
           "platinum=\"0:35:000\" ultimate_faults=\"0\" ultimate=\"0:30:000\"/></Track></Tracks>\n";
    std::ofstream(m_data / "robot" / "events.xml")
        << "<events><event id=\"2\" difficulty=\"1\" world=\"0\" license=\"0\" unlockMedals=\"0\" part=\"0\">"
           "<Track id=\"77\" prize=\"0\"/></event></events>\n";
    const Outcome outcome = runProgram(kFrameBound, [](Program& program) {
        GameBase* game = GameBase::getInstance();
        ASSERT_NE(game, nullptr);
        game->waitForStartupJob();
        ASSERT_TRUE(game->m_pTrackInfoManager->addTrackPack(0, kz::String("robot/tracks.xml")));
        ASSERT_TRUE(game->m_pTrackInfoManager->addEventPack(0, kz::String("robot/events.xml")));
        program.setMenuRobot(std::make_unique<MenuRobot>(77));
    });
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.out.find("Race result: none (track 77 did not load (error "), std::string::npos) << outcome.out;
}

// The real menus into a race, bailing out two seconds in: the run's log shows the loading
// panel's status from the game and the bail-out sprite over the crashed rider; the run ends a
// second after the bail-out.
TEST_F(MenuRobotTest, TheRealMenusShowTheLoadingStatusAndTheBailOutSpriteInTheLog)
{
    ASSERT_TRUE(fs::exists(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "GameEntry.swf"))
        << "the build makes the real menu movie beside the pack";
    const zvtest::EnvironmentValue documents("ZORVAN_DOCUMENTS", (m_root.root() / "documents").string());
    const Outcome outcome = runProgram(kFrameBound, [](Program& program) {
        auto robot = std::make_unique<MenuRobot>(1);
        robot->setBailOutTick(kBailOutTick);
        robot->setEndAtRaceTick(kBailOutTick + 60);
        program.setMenuRobot(std::move(robot));
    });
    keepRunLog(outcome.out);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    zvtest::expectInOrder(outcome.out, {"Menu robot: screen TrackList reached", "trace: Loading status: 0\n",
                                        "Menu robot: bailing out at race tick ", "show crash/bailout text! ",
                                        "trace: Bailout sprite: Bail out!\n", "Menu robot: the run ends at race tick "});
}

// The real menus over a fresh player's career that holds the short track 78 (its finish twenty
// metres after the start) and an event that the first medal unlocks: the ride's medal is awarded
// at the finish and the unlock's toast shows in the menus; the run ends at the ride's results.
TEST_F(MenuRobotTest, TheRealMenusShowTheUnlockAfterTheRideInTheLog)
{
    ASSERT_TRUE(fs::exists(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "GameEntry.swf"))
        << "the build makes the real menu movie beside the pack";
    // A profile of its own, with no medal yet.
    const zvtest::EnvironmentValue documents("ZORVAN_DOCUMENTS", (m_root.root() / "documents").string());
    fs::create_directories(m_data / "robot");
    fs::create_directories(m_data / "tracks");
    fs::copy_file(ZV_MENU_ROBOT_TRACK, m_data / "tracks" / "track78.trk");
    std::ofstream(m_data / "robot" / "tracks.xml")
        << "<Tracks><Track id=\"78\" mode=\"zorvan\" difficulty=\"1\" leaderboard_id=\"78\" license=\"0\" bikes=\"4\">"
           "<Limits silver_faults=\"5\" silver=\"1:00:000\" gold_faults=\"2\" gold=\"0:45:000\" platinum_faults=\"0\" "
           "platinum=\"0:35:000\" ultimate_faults=\"0\" ultimate=\"0:30:000\"/></Track></Tracks>\n";
    std::ofstream(m_data / "robot" / "events.xml")
        << "<events><event id=\"2\" difficulty=\"1\" world=\"0\" license=\"0\" unlockMedals=\"0\" part=\"0\">"
           "<Track id=\"78\" prize=\"0\"/></event>"
           "<event id=\"3\" difficulty=\"1\" world=\"0\" license=\"0\" unlockMedals=\"1\" part=\"0\">"
           "<Track id=\"2\" prize=\"0\"/></event></events>\n";
    const Outcome outcome = runProgram(kFrameBound, [](Program& program) {
        GameBase* game = GameBase::getInstance();
        ASSERT_NE(game, nullptr);
        game->waitForStartupJob();
        ASSERT_TRUE(game->m_pTrackInfoManager->addTrackPack(0, kz::String("robot/tracks.xml")));
        ASSERT_TRUE(game->m_pTrackInfoManager->addEventPack(0, kz::String("robot/events.xml")));
        auto robot = std::make_unique<MenuRobot>(78);
        robot->setEndAfterRide(true);
        program.setMenuRobot(std::move(robot));
    });
    keepRunLog(outcome.out);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    zvtest::expectInOrder(outcome.out, {"Race finished!\n", "trace: Toast: Event unlocked"});
    EXPECT_NE(outcome.out.find("Race result: track 78, "), std::string::npos) << outcome.out;
}

TEST_F(MenuRobotTest, AFrameLimitStopsItFirst)
{
    const Outcome outcome = runProgram(60);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.find("Race result"), std::string::npos) << outcome.out;
}

TEST(MenuRobotChoice, TheSettingAndTheDisplayDecide)
{
    struct Case {
        const char* setting;
        bool display;
        bool wanted;
    };
    const Case cases[] = {
        {nullptr, false, true}, {nullptr, true, false}, {"1", true, true},  {"1", false, true},
        {"0", false, false},    {"0", true, false},     {"", false, true},  {"yes", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuRobot::isWanted(c.setting, c.display), c.wanted)
            << (c.setting != nullptr ? c.setting : "(unset)") << " display " << c.display;
}

} // namespace
