// A frame of the game's automated run against the race tick alone, on the same race: the bundled
// recording of the sample track ("replays/track1.rep" on "tracks/track1.trk").
//
// raceFrame runs the program in-process as ./run.sh does (init, the worker rows, the game states,
// the automated run that starts the replay from the menus state and stops the program at the
// result) over the build tree's pack, and times each frame of the main loop from GO to the finish:
// the frames that begin with the race running. The performance counter is injected and moves before
// each frame to the logic clock's next tick, plus a tenth of a microsecond per reading so that it
// never stands still: every frame is a full frame with every row (a race frame that skips a row fails the
// iteration), and no frame waits for its turn. The program draws on the record device, which
// checks and counts every graphics call but draws no pixels: the frame's own work beside the tick,
// not the software rasteriser's (bench_render_frame times the drawing), which would make each race
// take many minutes.
//
// raceTick rides the same recording through the race fixture's world (the same track over the
// same base track, loaded from the same pack) and times GameProcessor::runTickLogic alone for the
// ticks that begin with the race running. The fixture's game object gets a camera controller, as
// the game has one, so that the tick follows the bike with the camera as the game's tick does.
// Target: the frame at most 1.5x the tick.
//
// Each iteration is one whole race; its time is the mean of the race's frames (or ticks). Both
// sides must end with the recorded faults and time (the pack's "replays/track1.txt"), else the
// iteration fails. Beside the real-time ratio the process CPU time per frame is printed against
// the tick's thread CPU time.

#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tDemoRun.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzFileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/os/osTime.h"
#include "tests/support/SampleDataMount.h"
#include "tools/racefixture/RaceFixture.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;
using racefixture::RaceFixture;

constexpr const char* kTrackFile = "tracks/track1.trk";
constexpr const char* kRecordFile = "replays/track1.rep";
// Frames enough for start-up, the load, the countdown and the recorded run.
constexpr uint32_t kFrameBound = 20000;
// Ticks enough for the recorded run.
constexpr int32_t kTickBound = 20000;
constexpr int kRaces = 5;

// One ride of the race: what it timed and how it ended.
struct Ride {
    int32_t steps = 0;
    double seconds = 0.0;
    double cpuSeconds = 0.0;
    int32_t faults = -1;
    int32_t timeMs = -1;
    // The record's length in race ticks (the tick side only).
    int32_t recordTicks = 0;
    std::string failure;
};

// The figures of the last iterations, for the CPU line.
struct Figures {
    double cpuPerStep = 0.0;
    int32_t steps = 0;
};
Figures g_frameFigures;
Figures g_tickFigures;

double cpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The recorded run's faults and time, as trackgen wrote them beside the record.
struct Recorded {
    int32_t faults = -1;
    int32_t timeMs = -1;
    uintmax_t recordBytes = 0;
    // Known once the tick side has decoded the record.
    int32_t recordTicks = 0;
};
Recorded g_recorded;

// The injected performance counter: moved by the benchmark before each frame up to where the main
// loop's logic clock stands after that frame (as tests/support/PlayedRace.h moves it), plus one count
// per reading. Readings by other threads (timed waits) thus never put the clock a frame ahead of the
// logic clock, at which the main loop would skip drawing.
std::atomic<uint64_t> s_frameCount{0};
std::atomic<uint64_t> s_readings{0};
uint64_t frameCounter()
{
    return s_frameCount.load(std::memory_order_relaxed) + s_readings.fetch_add(1, std::memory_order_relaxed);
}

// The run.sh layout over the build tree's pack, in a scratch folder: the game in game/, its data
// in ../build/data/, with the engine configuration of the sample data except that it logs
// nothing to files.
class Layout {
public:
    bool make()
    {
        m_root = fs::temp_directory_path() / ("zv-race-frame-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        const fs::path data = m_root / "build" / "data";
        fs::create_directories(m_root / "game");
        fs::create_directories(data / "config");
        fs::create_symlink(ZV_DATA_PAK, data / "data.pak");
        std::string config = readAll(fs::path(ZV_SOURCE_DIR) / "data" / "config" / "conf_kz.xml");
        const std::string on = "logging=\"yes\"";
        const size_t at = config.find(on);
        if (at == std::string::npos) {
            std::fprintf(stderr, "The sample engine configuration has no logging switch\n");
            return false;
        }
        config.replace(at, on.size(), "logging=\"no\"");
        std::ofstream(data / "config" / "conf_kz.xml") << config;
        return true;
    }
    ~Layout()
    {
        if (!m_root.empty())
            fs::remove_all(m_root);
    }
    const fs::path& root() const { return m_root; }

private:
    fs::path m_root;
};

std::unique_ptr<Layout> g_layout;

// The frame side: the program from init to shutdown, the race's frames timed.
Ride rideFrames()
{
    Ride ride;
    const fs::path previous = fs::current_path();
    fs::current_path(g_layout->root() / "game");
    platform::os::PerformanceCounterSource saved = nullptr;
    const uint64_t countsPerMicrosecond = platform::os::queryPerformanceFrequency() / 1000000;
    const fs::path output = g_layout->root() / "stdout.txt";
    {
        zv::bench::OutputToFile redirect(output);
        kz::ServiceRegistry registry;
        Program* program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 1;
        program->init(&offline);
        // The bundled replay, whether or not the pack has menus (with them init makes the menu
        // robot, which rides another race).
        program->setDemoRun(std::make_unique<DemoRun>(Program::kDemoTrackId, Program::kDemoRecordPath));
        program->setMaxFrames(kFrameBound);
        // The injected counter from the main loop's entry on: the start-up before it runs on real
        // time, as its loading screen's movie plays its exit on the engine clock while no frame runs.
        s_frameCount.store(platform::os::queryPerformanceCounter());
        saved = platform::os::setPerformanceCounterSource(&frameCounter);
        GameBase* game = GameBase::getInstance();
        int32_t partialFrames = 0;
        MainLoop& loop = program->getMainLoop();
        // Program::run step by step (the program applies no window mode): the loop's entry, then
        // frames until stop, each one timed while the race runs.
        loop.enter();
        do {
            const int64_t ahead = int64_t(kz::time::getMicroseconds()) - loop.getLogicClock();
            if (ahead < MainLoop::kTickMicroseconds)
                s_frameCount.fetch_add(uint64_t(MainLoop::kTickMicroseconds - ahead) * countsPerMicrosecond,
                                       std::memory_order_relaxed);
            const Track* track = game != nullptr ? game->m_pTrack : nullptr;
            const bool racing = track != nullptr && track->getState() == Track::StateStarted;
            const double cpuBegin = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
            const auto begin = std::chrono::steady_clock::now();
            loop.runFrame();
            if (!racing)
                continue;
            if (loop.getFrameMode() != MainLoop::FrameFull)
                ++partialFrames;
            ride.seconds += Seconds(std::chrono::steady_clock::now() - begin).count();
            ride.cpuSeconds += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuBegin;
            ++ride.steps;
        } while (loop.isRunning());
        if (partialFrames != 0)
            ride.failure = std::to_string(partialFrames) + " frames of the race skipped a row";
        if (program->getExitStatus() != 0)
            ride.failure = "the automated run ended with status " + std::to_string(program->getExitStatus());
        program->shutdown();
        kz::Singleton<Program>::destroyInstance();
        // The logger outlives the System that made it.
        kz::Logger::destroyInstance();
    }
    platform::os::setPerformanceCounterSource(saved);
    fs::current_path(previous);

    const std::string out = readAll(output);
    const std::string prefix = "Race result: track 1, time ";
    const size_t at = out.find(prefix);
    if (at == std::string::npos) {
        if (ride.failure.empty())
            ride.failure = "no result line";
        return ride;
    }
    std::istringstream line(out.substr(at + prefix.size()));
    line >> ride.timeMs;
    const std::string faults = ", faults ";
    const size_t faultsAt = out.find(faults, at);
    if (faultsAt != std::string::npos)
        ride.faults = std::atoi(out.c_str() + faultsAt + faults.size());
    return ride;
}



// The tick side: the race fixture's world over the same pack, the same record played back.
Ride rideTicks()
{
    Ride ride;
    zv::bench::QuietLog quiet;
    kz::ServiceRegistry registry;
    std::unique_ptr<zvtest::SampleDataMount> data;
    std::string mountFailure;
    RaceFixture fixture(RaceFixture::DataSource{[&] {
                                                    data = std::make_unique<zvtest::SampleDataMount>();
                                                    mountFailure = data->mount(ZV_DATA_PAK);
                                                    return mountFailure.empty();
                                                },
                                                [&] { data.reset(); }});
    const auto fail = [&](const std::string& reason) {
        ride.failure = reason;
        return ride;
    };
    if (!fixture.isMounted())
        return fail("the pack: " + mountFailure);
    if (!fixture.readBikes("pack0/bikes.xml") || !fixture.load(kTrackFile))
        return fail(std::string("the fixture does not load ") + kTrackFile);
    Bike* bike = fixture.initSinglePlayer(RaceFixture::kSampleBikeId);
    if (bike == nullptr)
        return fail("the fixture's track takes no bike");
    // The game's camera, given back before the fixture goes.
    GameCameraController camera;
    struct CameraHold {
        GameBase& game;
        ~CameraHold() { game.m_pCameraController = nullptr; }
    } hold{fixture.game()};
    fixture.game().m_pCameraController = &camera;

    // The record read as the automated run reads it.
    UserInputRecorder& recorder = fixture.inputRecorder();
    char reason[160] = {};
    if (!DemoRun::readRecord(*kz::file::g_fileManager, kz::String(kRecordFile), recorder, reason, sizeof(reason)))
        return fail(reason);
    if (!recorder.setupReplayVariables())
        return fail(std::string(kRecordFile) + " does not replay");
    ride.recordTicks = recorder.getRecordLength();

    fixture.resetToStart(Track::ResetReplay);
    if (!fixture.stepUntilStarted(2 * Track::kCountdownPolls))
        return fail("the race does not start");
    Track& track = fixture.track();
    GameProcessor& processor = fixture.processor();
    for (int32_t i = 0; i < kTickBound && track.getState() == Track::StateStarted; ++i) {
        fixture.advanceClock();
        const double cpuBegin = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const auto begin = std::chrono::steady_clock::now();
        processor.runTickLogic();
        ride.seconds += Seconds(std::chrono::steady_clock::now() - begin).count();
        ride.cpuSeconds += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuBegin;
        ++ride.steps;
        fixture.queue().processAll();
    }
    // The run's faults and time: the finish checkpoint's split on the bike's line.
    const Checkpoint* finish = track.getCheckpoints().getTail()->m_value;
    ride.faults = static_cast<int32_t>(bike->getFaults());
    ride.timeMs = static_cast<int32_t>(finish->m_splitTime[bike->getDrivingLine()]);
    return ride;
}

// Rides the race once per iteration; the iteration's time is its mean step.
void race(benchmark::State& state, Ride (*rideOnce)(), Figures& figures)
{
    double cpu = 0.0;
    int32_t steps = 0;
    int32_t recordTicks = 0;
    for (auto _ : state) {
        const Ride ride = rideOnce();
        if (!ride.failure.empty()) {
            state.SkipWithError(ride.failure.c_str());
            return;
        }
        if (ride.faults != g_recorded.faults || ride.timeMs != g_recorded.timeMs || ride.steps == 0) {
            const std::string text = "the ride ended with faults " + std::to_string(ride.faults) + ", time " +
                                     std::to_string(ride.timeMs) + " ms, not as recorded";
            state.SkipWithError(text.c_str());
            return;
        }
        state.SetIterationTime(ride.seconds / ride.steps);
        cpu += ride.cpuSeconds / ride.steps;
        steps = ride.steps;
        recordTicks = ride.recordTicks;
    }
    figures.cpuPerStep = cpu / static_cast<double>(state.iterations());
    figures.steps = steps;
    state.counters["steps"] = steps;
    state.counters["cpu us/step"] = figures.cpuPerStep * 1e6;
    state.counters["faults"] = g_recorded.faults;
    state.counters["race ms"] = g_recorded.timeMs;
    if (recordTicks != 0)
        g_recorded.recordTicks = recordTicks;
}

void raceFrame(benchmark::State& state)
{
    race(state, rideFrames, g_frameFigures);
}

void raceTick(benchmark::State& state)
{
    race(state, rideTicks, g_tickFigures);
}

BENCHMARK(raceFrame)->Iterations(zv::bench::iterations(kRaces))->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(raceTick)->Iterations(zv::bench::iterations(kRaces))->UseManualTime()->Unit(benchmark::kMicrosecond);

bool readRecorded()
{
    const fs::path generated = fs::path(ZV_DATA_PAK).parent_path() / "generated" / "replays";
    std::istringstream values(readAll(generated / "track1.txt"));
    values >> g_recorded.faults >> g_recorded.timeMs;
    std::error_code error;
    g_recorded.recordBytes = fs::file_size(generated / "track1.rep", error);
    if (g_recorded.timeMs < 0 || error) {
        std::fprintf(stderr, "The build tree holds no recorded run (replays/track1.txt, track1.rep)\n");
        return false;
    }
    std::printf("Recorded run: faults %d, time %d ms, record %ju bytes\n", g_recorded.faults, g_recorded.timeMs,
                g_recorded.recordBytes);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"A frame of the automated run against the race tick, same race",
                        Clock::Real,
                        {{"frame against the race tick", "raceFrame", "raceTick", TimeOf, atMost(1.5)}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        kz::time::initClock();
        ::setenv("ZORVAN_GFX", "record", 1);
        g_layout = std::make_unique<Layout>();
        return readRecorded() && g_layout->make();
    };
    hooks.m_tearDown = [] {
        if (g_frameFigures.steps > 0 && g_tickFigures.steps > 0)
            std::printf("  by CPU time (the process's per frame, the thread's per tick): %.2fx (%.1f us vs %.1f us)\n",
                        g_frameFigures.cpuPerStep / g_tickFigures.cpuPerStep, g_frameFigures.cpuPerStep * 1e6,
                        g_tickFigures.cpuPerStep * 1e6);
        if (g_recorded.recordTicks != 0)
            std::printf("  the record holds %d race ticks; %d of them timed on each side (GO to the finish)\n",
                        g_recorded.recordTicks, g_tickFigures.steps);
        g_layout.reset();
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
