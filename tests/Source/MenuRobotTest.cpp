#include "Source/GameStates/tGameState.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "Source/tMenuRobot.h"
#include "Source/tProgram.h"
#include "kz/debug/kzLogger.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/os/osTime.h"
#include "platform/sound/soundOutput.h"

#include "tests/Source/HeardMix.h"
#include "tests/support/EnvironmentValue.h"
#include "tests/support/LogCapture.h" // expectInOrder
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <iterator>
#include <string>
#include <vector>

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
    // The sample track chosen from the career list races in its event: the finish pays event 1's
    // prize line (500 for the finish, 100 to 400 for each medal level won beyond the one held).
    const auto moneyAfter = [&](const char* text) -> long long {
        const size_t at = outcome.out.find(text);
        return at == std::string::npos ? -1 : std::atoll(outcome.out.c_str() + at + std::strlen(text));
    };
    const long long before = moneyAfter("Money money before race ");
    const long long after = moneyAfter("Money after race ");
    ASSERT_GE(before, 0) << outcome.out;
    EXPECT_GE(after - before, 500) << outcome.out;
    EXPECT_LE(after - before, 500 + 100 + 200 + 300 + 400) << outcome.out;
}

TEST_F(MenuRobotTest, ACareerTrackWithoutItsFileEndsWithStatusOne)
{
    // Track 77 joins the career from the test's own data, in an event of an id the bundled career
    // leaves free: its description names no track file.
    fs::create_directories(m_data / "robot");
    std::ofstream(m_data / "robot" / "tracks.xml")
        << "<Tracks><Track id=\"77\" mode=\"zorvan\" difficulty=\"1\" leaderboard_id=\"77\" license=\"0\" bikes=\"4\">"
           "<Limits silver_faults=\"5\" silver=\"1:00:000\" gold_faults=\"2\" gold=\"0:45:000\" platinum_faults=\"0\" "
           "platinum=\"0:35:000\" ultimate_faults=\"0\" ultimate=\"0:30:000\"/></Track></Tracks>\n";
    std::ofstream(m_data / "robot" / "events.xml")
        << "<events><event id=\"90\" difficulty=\"1\" world=\"0\" license=\"0\" unlockMedals=\"0\" part=\"0\">"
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
        << "<events><event id=\"90\" difficulty=\"1\" world=\"0\" license=\"0\" unlockMedals=\"0\" part=\"0\">"
           "<Track id=\"78\" prize=\"0\"/></event>"
           "<event id=\"91\" difficulty=\"1\" world=\"0\" license=\"0\" unlockMedals=\"1\" part=\"0\">"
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

// ---- The race heard: the menus and the sample race over the loopback output -----------------

// The notes of the music events' chords (data/sound/zorvankvq.xml), of the race's music, and the
// width of the band each is looked for in.
constexpr double kHeardMusicNotes[] = {131, 147, 165, 175, 185, 196, 208, 220, 247, 262, 277, 294, 330, 392};
constexpr double kHeardRaceNotes[] = {147, 185, 220};
constexpr double kHeardNoteBand = 5.0;
constexpr double kHeardWindow = 0.5;
// Two seconds on each screen: time to hear the menus, and the finish's sound before the run ends.
constexpr uint32_t kHeardDwellFrames = 120;

// What sounds in the notes' bands: the music.
double heardNotes(const zvtest::HeardMix& mix, size_t from, size_t to, const double* notes, size_t count)
{
    double power = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double a = mix.bandAmplitude(from, to, notes[i] - kHeardNoteBand, notes[i] + kHeardNoteBand);
        power += a * a;
    }
    return std::sqrt(power);
}

// What sounds from 40 to `high` Hz outside every music note: the engine, the wheels, the timers.
// The menus' own sounds (a focus move, a choice, a step back) lie above kHeardMenuSoundsFrom.
constexpr double kHeardMenuSoundsFrom = 490.0;
double heardBesideTheMusic(const zvtest::HeardMix& mix, size_t from, size_t to, double high = 1200.0)
{
    const double all = mix.bandAmplitude(from, to, 40.0, high);
    const double music = heardNotes(mix, from, to, kHeardMusicNotes, std::size(kHeardMusicNotes));
    return std::sqrt(std::max(0.0, all * all - music * music));
}

// The engine's fundamental as the sound project plays it: 55 Hz raised by the pitch curve of its
// "rpm" (0 at 0, 0.45 raw units at 10000), a playback rate of 2^(4 x pitch).
double heardEngineFundamental(float rpm)
{
    return 55.0 * std::exp2(4.0 * 0.45 * std::clamp(static_cast<double>(rpm), 0.0, 10000.0) / 10000.0);
}

bool heardNearAMusicNote(double frequency, double distance)
{
    for (double note : kHeardMusicNotes)
        if (std::fabs(frequency - note) < distance)
            return true;
    return false;
}

// The loudest frequency from 300 to 700 Hz away from the music's notes: one of the engine's
// harmonics while it sounds (below, the music's notes and the suspension's thumps crowd it).
double heardEnginePeak(const zvtest::HeardMix& mix, size_t from, size_t to)
{
    double best = 0.0;
    double at = 0.0;
    for (const zvtest::HeardMix::Line& line : mix.spectrum(from, to, 300.0, 700.0))
        if (!heardNearAMusicNote(line.m_frequency, kHeardNoteBand + 1.0) && line.m_amplitude > best) {
            best = line.m_amplitude;
            at = line.m_frequency;
        }
    return at;
}

// The harmonic of the fundamental (2 to 5) within the tolerance of the frequency, 0 for none: the
// engine's buzz is loudest in its second, third or fourth harmonic as its speed goes up.
int heardHarmonicOf(double frequency, double fundamental, double tolerance)
{
    for (int n = 2; n <= 5; ++n)
        if (std::fabs(frequency / (n * fundamental) - 1.0) < tolerance)
            return n;
    return 0;
}

// What the game is doing, read on the updating thread as the sound service renders: the bike only
// on the Logic thread once the race is on (the loading thread may be building it otherwise).
zvtest::HeardMoment heardMomentOfTheGame()
{
    zvtest::HeardMoment moment;
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return moment;
    if (game->m_pGameState != nullptr)
        moment.m_state = static_cast<int32_t>(game->m_pGameState->getTypeId());
    Track* track = game->m_pTrack;
    if (track == nullptr)
        return moment;
    moment.m_race = track->getState();
    if (!GameUtils::isThreadRole(GameUtils::ThreadRoleLogic) || moment.m_race < Track::StateStarting)
        return moment;
    Bike* bike = track->getPlayerBike();
    kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem();
    if (bike == nullptr || sound == nullptr)
        return moment;
    moment.m_checkpoint = bike->getCheckpointIndex();
    moment.m_rpm = bike->m_rpm;
    const kz::Vector3<float> way = bike->getBikeBodyPosition() - sound->getListenerPosition();
    const kz::Vector3<float> forward = sound->getListenerForward();
    const float lengths = way.getLength() * forward.getLength();
    if (lengths > 0.0f) {
        const float cosine = (way.x * forward.x + way.y * forward.y + way.z * forward.z) / lengths;
        moment.m_bikeAngle = std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 57.29578f;
        // x right, y up, z forward: the listener's right is (forward.z, 0, -forward.x).
        moment.m_bikeAzimuth =
            std::atan2(way.x * forward.z - way.z * forward.x, way.x * forward.x + way.z * forward.z) * 57.29578f;
    }
    return moment;
}

// The real menus into the sample race and on to its results, every update's sound rendered from
// the loopback output as the game goes: music in the menus and in the race, the engine in the
// live race on both channels while the bike is ahead of the camera, the checkpoint's and the
// finish's timer sounds as they are passed, and no sound event the project does not have. The
// mix is written as "sound-renders/menu_robot_race.wav" and its levels per half second beside the
// run's log.
TEST_F(MenuRobotTest, TheRaceIsHeardWithMusicTheEngineAndTheTimers)
{
    ASSERT_TRUE(fs::exists(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "GameEntry.swf"))
        << "the build makes the real menu movie beside the pack";
    const zvtest::EnvironmentValue documents("ZORVAN_DOCUMENTS", (m_root.root() / "documents").string());
    constexpr int kRate = 48000;
    zvtest::HeardMix mix(kRate);
    platform::sound::LoopbackSettings loopback;
    loopback.m_rate = kRate;
    loopback.m_heard = [&mix](const void* samples, int32_t frames, int32_t channels) {
        if (channels == 2)
            mix.add(static_cast<const float*>(samples), frames, heardMomentOfTheGame());
    };
    platform::sound::selectOutput(platform::sound::OutputKind::Loopback, loopback);
    const Outcome outcome = runProgram(kFrameBound, [](Program& program) {
        auto robot = std::make_unique<MenuRobot>(1);
        robot->setEndAfterRide(true);
        robot->setDwellFrames(kHeardDwellFrames);
        program.setMenuRobot(std::move(robot));
    });
    platform::sound::selectOutput(platform::sound::OutputKind::Devices);
    keepRunLog(outcome.out);
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(outcome.out.find("is not in the loaded sound projects"), std::string::npos)
        << "the game asked for a sound event the project does not have:\n"
        << outcome.out;
    zvtest::writeWav("menu_robot_race.wav", mix.render(), kRate);
    const std::string levels = mix.levels(kHeardWindow, [&mix](size_t from, size_t to) {
        char more[120];
        const zvtest::HeardMoment* moment = mix.momentAt(from);
        std::snprintf(more, sizeof(more), "  music %.3f  beside %.3f  rpm %5.0f  peak %3.0f Hz",
                      heardNotes(mix, from, to, kHeardMusicNotes, std::size(kHeardMusicNotes)),
                      heardBesideTheMusic(mix, from, to), moment != nullptr ? moment->m_rpm : -1.0f,
                      heardEnginePeak(mix, from, to));
        return std::string(more);
    });
    {
        const char* output = std::getenv("ZV_TEST_OUTPUT");
        const fs::path folder = fs::path(output != nullptr && *output != 0 ? output : ".") / "menu-robot";
        fs::create_directories(folder);
        std::ofstream(folder / "TheRaceIsHeardWithMusicTheEngineAndTheTimers.levels.txt") << levels;
    }
    std::printf("%s", levels.c_str());
    ASSERT_GT(mix.seconds(mix.frames()), 5.0) << "the service rendered the run";

    // Half-second windows by what the game did at their start.
    const size_t window = mix.frameAt(kHeardWindow);
    int menuWindows = 0, menuMusic = 0, raceWindows = 0, raceMusic = 0, raceEngine = 0, aheadWindows = 0, aheadBoth = 0;
    bool raced = false;
    for (size_t from = 0; from + window <= mix.frames(); from += window) {
        const zvtest::HeardMoment* moment = mix.momentAt(from);
        const zvtest::HeardMoment* last = mix.momentAt(from + window - 1);
        if (moment == nullptr || last == nullptr)
            continue;
        const size_t to = from + window;
        if (!raced && moment->m_state == GameState::TypeMenus && last->m_state == GameState::TypeMenus &&
            mix.seconds(from) > 1.0) {
            ++menuWindows;
            const double music = heardNotes(mix, from, to, kHeardMusicNotes, std::size(kHeardMusicNotes));
            if (music > 0.02 && heardBesideTheMusic(mix, from, to, kHeardMenuSoundsFrom) < music * 0.3)
                ++menuMusic;
        }
        if (moment->m_state == GameState::TypePlay && moment->m_race == Track::StateStarted &&
            last->m_race == Track::StateStarted) {
            raced = true;
            ++raceWindows;
            if (heardNotes(mix, from, to, kHeardRaceNotes, std::size(kHeardRaceNotes)) > 0.02)
                ++raceMusic;
            // The engine alone, with the wheels rolling quietly on the ground: a hundredth of full
            // scale beside the music (the pitch check below tells it from the other sounds).
            if (heardBesideTheMusic(mix, from, to) > 0.01)
                ++raceEngine;
            if (moment->m_bikeAngle >= 0.0f && moment->m_bikeAngle < 45.0f && last->m_bikeAngle >= 0.0f &&
                last->m_bikeAngle < 45.0f) {
                ++aheadWindows;
                const double left = mix.rms(0, from, to);
                const double right = mix.rms(1, from, to);
                if (left > 0.02 && right > 0.02 && std::fabs(zvtest::decibels(left / right)) < 6.0)
                    ++aheadBoth;
            }
        }
    }
    ASSERT_GT(menuWindows, 2) << levels;
    EXPECT_GE(menuMusic, menuWindows * 9 / 10) << "music in the menus\n" << levels;
    ASSERT_GT(raceWindows, 6) << levels;
    EXPECT_GE(raceMusic, raceWindows * 9 / 10) << "the race's music\n" << levels;
    EXPECT_GE(raceEngine, raceWindows * 9 / 10) << "the engine in the live race\n" << levels;
    ASSERT_GT(aheadWindows, raceWindows / 2) << "the bike ahead of the camera\n" << levels;
    EXPECT_GE(aheadBoth, aheadWindows * 9 / 10) << "both channels while the bike is ahead\n" << levels;

    // The engine follows the bike's engine speed: in quarter seconds of the live race its loudest
    // line from 300 to 700 Hz is a harmonic of where the engine speed puts its fundamental (but
    // where a music note hides the third).
    const size_t quarter = mix.frameAt(0.25);
    int pitched = 0, followed = 0;
    for (size_t from = 0; from + quarter <= mix.frames(); from += quarter) {
        const zvtest::HeardMoment* moment = mix.momentAt(from);
        const zvtest::HeardMoment* middle = mix.momentAt(from + quarter / 2);
        const zvtest::HeardMoment* last = mix.momentAt(from + quarter - 1);
        if (moment == nullptr || middle == nullptr || last == nullptr || moment->m_state != GameState::TypePlay ||
            moment->m_race != Track::StateStarted || last->m_race != Track::StateStarted || middle->m_rpm < 0.0f)
            continue;
        const double fundamental = heardEngineFundamental(middle->m_rpm);
        if (heardNearAMusicNote(3.0 * fundamental, 15.0) || 3.0 * fundamental < 300.0 || 3.0 * fundamental > 700.0)
            continue;
        ++pitched;
        if (heardHarmonicOf(heardEnginePeak(mix, from, from + quarter), fundamental, 0.08) != 0)
            ++followed;
    }
    ASSERT_GT(pitched, 6) << levels;
    EXPECT_GE(followed, pitched * 3 / 4) << "the engine's pitch follows its speed\n" << levels;

    // The timers: each checkpoint passed and the finish, against what sounded just before.
    int checkpoints = 0;
    bool finished = false;
    const std::vector<zvtest::HeardMoment>& moments = mix.moments();
    for (size_t i = 1; i < moments.size(); ++i) {
        const size_t at = moments[i].m_frame;
        const size_t before = at - std::min(at, mix.frameAt(0.5));
        if (moments[i].m_state == GameState::TypePlay && moments[i - 1].m_checkpoint >= 0 &&
            moments[i].m_checkpoint > moments[i - 1].m_checkpoint) {
            ++checkpoints;
            const double heard = mix.bandAmplitude(at, at + mix.frameAt(0.25), 872.0, 888.0);
            const double earlier = mix.bandAmplitude(before, before + mix.frameAt(0.25), 872.0, 888.0);
            EXPECT_GT(heard, 0.01) << "the checkpoint's timer at " << mix.seconds(at) << " s\n" << levels;
            EXPECT_GT(heard, earlier * 4.0) << "the checkpoint's timer at " << mix.seconds(at) << " s";
        }
        if (!finished && moments[i].m_race == Track::StateRaceFinished &&
            moments[i - 1].m_race != Track::StateRaceFinished) {
            finished = true;
            const double heard = mix.bandAmplitude(at, at + mix.frameAt(0.6), 1039.0, 1055.0);
            const double earlier = mix.bandAmplitude(before, before + mix.frameAt(0.5), 1039.0, 1055.0);
            EXPECT_GT(heard, 0.01) << "the finish's timer at " << mix.seconds(at) << " s\n" << levels;
            EXPECT_GT(heard, earlier * 4.0) << "the finish's timer at " << mix.seconds(at) << " s";
        }
    }
    EXPECT_GT(checkpoints, 0) << levels;
    EXPECT_TRUE(finished) << levels;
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
        {nullptr, false, true}, {nullptr, true, false}, {"1", true, true},    {"1", false, true},  {"0", false, false},
        {"0", true, false},     {"", false, true},      {"yes", true, false}, {"lan", true, true}, {"lan", false, true},
        {"lanstay", true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MenuRobot::isWanted(c.setting, c.display), c.wanted)
            << (c.setting != nullptr ? c.setting : "(unset)") << " display " << c.display;
    // Only "lan" asks for the LAN race, "lanstay" for the one whose host stays.
    EXPECT_EQ(MenuRobot::flowFor("lan"), MenuRobot::Flow::Lan);
    EXPECT_EQ(MenuRobot::flowFor("lanstay"), MenuRobot::Flow::LanStay);
    for (const char* setting : {static_cast<const char*>(nullptr), "1", "", "LAN", "lan ", "lanstay "})
        EXPECT_EQ(MenuRobot::flowFor(setting), MenuRobot::Flow::Race) << (setting != nullptr ? setting : "(unset)");
}

} // namespace
