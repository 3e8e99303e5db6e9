// One frame of the title screen and one of the race display, as the menus spend it: the main menu
// movie ("GameEntry.swf") advanced by one 60 Hz frame and displayed through the menu render handler
// on the record device. Information only (no target): each is printed as a share of the 16.7 ms
// frame budget.
//
// The program runs in-process as ./run.sh does headless, over the build tree's pack, with the menu
// robot playing the menus; between two frames of the main loop (no worker row runs then) the bench
// times the movie's frames itself: kSamples of them once the title shows, and kSamples once the
// race display shows over a running race.

#include "Source/UserInterface/tMenuValues.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/debug/kzLogger.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"
#include "zvBenchLog.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kSamples = 120;
constexpr uint32_t kFrameBound = 40000;
constexpr double kBudgetMs = 1000.0 / 60.0;

// The median of kSamples menu frames, in milliseconds.
double timeMenuFrames(kz::FlashMovie& movie)
{
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    auto* display = kz::getService<kz::graphics::Display>();
    std::vector<double> samples;
    for (int i = 0; i < kSamples; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        renderer->beginFrame();
        kz::graphics::Texture* backBuffer[1] = {display != nullptr ? display->getBackBuffer() : nullptr};
        if (backBuffer[0] != nullptr)
            renderer->setRenderTargets(1, backBuffer, nullptr);
        movie.advance(1.0f / 60.0f);
        movie.display();
        renderer->endFrame();
        samples.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

} // namespace

int main()
{
    // The record device: what the menus ask of the renderer, without a GPU.
    setenv("ZORVAN_GFX", "record", 1);
    setenv("ZORVAN_MENU_ROBOT", "1", 1);
    const fs::path root = fs::temp_directory_path() / ("zv-menu-title-frame-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "game");
    fs::create_directories(root / "build" / "data" / "config");
    fs::create_symlink(ZV_DATA_PAK, root / "build" / "data" / "data.pak");
    std::ofstream(root / "build" / "data" / "config" / "conf_kz.xml")
        << "<kz><system name=\"Zorvan\" logging=\"no\"><components>"
           "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
           "</components></system></kz>\n";
    const fs::path previous = fs::current_path();
    fs::current_path(root / "game");

    double title = -1.0;
    double race = -1.0;
    {
        zv::bench::OutputToFile redirect(root / "stdout.txt");
        kz::ServiceRegistry registry;
        Program* program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 1;
        program->init(&offline);
        GameBase* game = GameBase::getInstance();
        MainLoop& loop = program->getMainLoop();
        loop.enter();
        for (uint32_t frame = 0; frame < kFrameBound && loop.isRunning() && race < 0.0; ++frame) {
            loop.runFrame();
            kz::FlashMovie* movie = game != nullptr ? game->getMenuMovie() : nullptr;
            kz::String screen;
            if (movie == nullptr || !readCurrentMenuName(movie, screen))
                continue;
            const Track* track = game->m_pTrack;
            if (title < 0.0 && screen.equals("Title"))
                title = timeMenuFrames(*movie);
            else if (screen.equals("RaceDisplay") && track != nullptr && track->getState() == Track::StateStarted)
                race = timeMenuFrames(*movie);
        }
        program->stop();
        while (loop.isRunning())
            loop.runFrame();
        program->shutdown();
        kz::Singleton<Program>::destroyInstance();
        kz::Logger::destroyInstance();
    }
    fs::current_path(previous);
    fs::remove_all(root);

    const auto print = [](const char* name, double ms) {
        if (ms < 0.0)
            std::printf("%-14s not reached\n", name);
        else
            std::printf("%-14s %7.3f ms  %5.1f%% of the %.1f ms frame budget\n", name, ms, 100.0 * ms / kBudgetMs,
                        kBudgetMs);
    };
    std::printf("One menu frame (advance and display on the record device), median of %d:\n", kSamples);
    print("title", title);
    print("race display", race);
    return title < 0.0 || race < 0.0 ? 1 : 0;
}
