// Frames of the sample race drawn on the OpenGL device without a display, at 640 x 360 and
// 1280 x 720: the main loop's frames while the race runs, each holding the Culler thread's
// prepare of the deferred frame (visibility and the frame's lists) and the Render thread's drawing
// of it, beside the main thread's tick and the other rows. Printed as milliseconds per frame beside
// the 16.7 ms a frame has at 60 Hz, as information: there is no target.
//
// Each iteration plays the program in-process as ./run.sh does (tests/support/PlayedRace.h: the
// run.sh layout over the build tree's pack, one logic tick per frame on an injected counter, so
// that no frame waits for its turn) from start-up to the race's 240th frame, and times those 240
// frames. The baseline is the same frames on the record device, which checks and counts the calls
// and draws nothing: the ratio is what drawing adds to a frame.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include <unistd.h>

#include "platform/gfx/gfx.h"
#include "platform/display/displayInfo.h"
#include "tests/support/PlayedRace.h"
#include "zvBenchLog.h"
#include "zvBenchRatio.h"

namespace {

namespace fs = std::filesystem;
using Seconds = std::chrono::duration<double>;

constexpr uint32_t kRaceFrames = 240;
// Frames enough for start-up, the load, the countdown and the timed frames.
constexpr uint32_t kFrameBound = 20000;
constexpr double kBudgetMs = 1000.0 / 60.0;

// Milliseconds per frame by device and size ("gl_640x360"), for the closing lines.
std::map<std::string, double> g_frameMs;

// One ride to the race's 240th frame; the mean time of its race frames, or a failure.
double ride(bool draw, uint32_t width, uint32_t height, std::string& failure)
{
    gfx::Settings settings;
    settings.recordOnly = !draw;
    gfx::setSettings(settings);
    platform::display::systemDisplayInfo().setDesktopSize(width, height);
    const fs::path root = fs::temp_directory_path() / ("zv-render-frame-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    double seconds = 0.0;
    uint32_t frames = 0;
    {
        zv::bench::OutputToFile redirect(root / "stdout.txt");
        zvtest::PlayedRace race(root, ZV_DATA_PAK);
        if (!race.start())
            failure = "the program did not start";
        for (uint32_t i = 0; failure.empty() && i < kFrameBound && frames < kRaceFrames; ++i) {
            const bool racing = zvtest::PlayedRace::isRacing();
            const auto begin = std::chrono::steady_clock::now();
            if (!race.runFrame())
                break;
            if (!racing)
                continue;
            seconds += Seconds(std::chrono::steady_clock::now() - begin).count();
            ++frames;
        }
    }
    fs::remove_all(root);
    if (failure.empty() && frames < kRaceFrames)
        failure = "the program stopped after " + std::to_string(frames) + " frames of the race";
    return frames != 0 ? seconds / frames : 0.0;
}

void renderFrame(benchmark::State& state, bool draw, uint32_t width, uint32_t height)
{
    double total = 0.0;
    for (auto _ : state) {
        std::string failure;
        const double perFrame = ride(draw, width, height, failure);
        if (!failure.empty()) {
            state.SkipWithError(failure.c_str());
            return;
        }
        state.SetIterationTime(perFrame);
        total += perFrame;
    }
    const double ms = total / static_cast<double>(state.iterations()) * 1e3;
    g_frameMs[std::string(draw ? "gl_" : "record_") + std::to_string(width) + "x" + std::to_string(height)] = ms;
    state.counters["frames"] = kRaceFrames;
    state.counters["budget share"] = ms / kBudgetMs;
}

BENCHMARK_CAPTURE(renderFrame, gl_640x360, true, 640, 360)
    ->Iterations(zv::bench::iterations(2))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFrame, record_640x360, false, 640, 360)
    ->Iterations(zv::bench::iterations(2))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFrame, gl_1280x720, true, 1280, 720)
    ->Iterations(zv::bench::iterations(2))->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderFrame, record_1280x720, false, 1280, 720)
    ->Iterations(zv::bench::iterations(2))->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    using namespace zv::bench;
    const Ratios ratios{"A drawn frame of the race against the same frame drawing nothing",
                        Clock::Real,
                        {{"640 x 360 on the OpenGL device", "renderFrame/gl_640x360", "renderFrame/record_640x360",
                          TimeOf},
                         {"1280 x 720 on the OpenGL device", "renderFrame/gl_1280x720", "renderFrame/record_1280x720",
                          TimeOf}}};
    Hooks hooks;
    hooks.m_setUp = [] {
        // Headless, as on a machine without a display: the size is the one set for each ride.
        ::unsetenv("DISPLAY");
        return true;
    };
    hooks.m_tearDown = [] {
        std::printf("\nMilliseconds per frame of the race, beside the %.1f ms of a frame at 60 Hz (information, no "
                    "target):\n",
                    kBudgetMs);
        for (const char* size : {"640x360", "1280x720"}) {
            const auto drawn = g_frameMs.find(std::string("gl_") + size);
            const auto bare = g_frameMs.find(std::string("record_") + size);
            if (drawn == g_frameMs.end())
                continue;
            std::printf("  %-9s %7.2f ms drawn (%.2fx the budget)", size, drawn->second, drawn->second / kBudgetMs);
            if (bare != g_frameMs.end())
                std::printf(", %.2f ms drawing nothing", bare->second);
            std::printf("\n");
        }
        gfx::setSettings(gfx::settingsFromEnvironment());
    };
    return zvBenchMain(argc, argv, ratios, hooks);
}
