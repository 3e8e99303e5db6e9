// The menu robot's editor flow through the real menus, in-process and frame by frame on a counter
// that never waits: from the main menu into the track editor, the example track loaded, its time of
// day changed on the track settings page, a crate added from the catalogue of Add object, its
// colour changed on its properties page and applied, saved as a new user track with it, ridden to
// the finish, loaded again from the player's tracks (the crate still in its colour), its test drive
// started again and left by Escape once it runs, and out of the editor back to the main menu.
#include "Source/gameplay/Editor/tEditor.h"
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
#include <memory>
#include <string>

namespace editorrobot {

namespace fs = std::filesystem;

// A clock that moves 2 ms at every reading, so that no frame waits for its turn.
std::atomic<uint64_t> s_editorCounter{0};
uint64_t editorFastCounter()
{
    return s_editorCounter.fetch_add(20000) + 20000;
}

// Frames enough for start-up, the editor's loads and saves and the two test drives.
constexpr uint32_t kEditorFrameBound = 20000;
// The example track the flow loads.
constexpr uint32_t kExampleTrack = 1000;

size_t countOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// The run.sh layout over the build tree's pack and its menus, with a documents folder of its own
// for the user-track store, made current (with the robot's settings and a counter that never
// waits) while it lives.
struct EditorRunLayout {
    explicit EditorRunLayout(const char* name)
        : root(name), previous(fs::current_path()), documents(root.root() / "documents")
    {
        const fs::path data = root.root() / "build" / "data";
        fs::create_directories(root.root() / "game");
        fs::create_directories(data / "config");
        fs::copy_file(ZV_DATA_PAK, data / "data.pak");
        std::ofstream(data / "config" / "conf_kz.xml")
            << "<kz><system name=\"Zorvan\" logging=\"no\"><components>"
               "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
               "</components></system></kz>\n";
        fs::current_path(root.root() / "game");
        clock = platform::os::setPerformanceCounterSource(&editorFastCounter);
    }
    ~EditorRunLayout() { leave(); }
    // The clock and the working folder as they were; the folders stay until the layout goes.
    void leave()
    {
        if (left)
            return;
        left = true;
        platform::os::setPerformanceCounterSource(clock);
        fs::current_path(previous);
    }
    EditorRunLayout(const EditorRunLayout&) = delete;
    EditorRunLayout& operator=(const EditorRunLayout&) = delete;

    zvtest::ScratchFolder root;
    fs::path previous;
    fs::path documents;
    platform::os::PerformanceCounterSource clock = nullptr;
    bool left = false;
    zvtest::EnvironmentValue robotSetting{"ZORVAN_MENU_ROBOT", "1"};
    zvtest::EnvironmentValue logOnStandardOutput{"ZORVAN_LOG_STDOUT", "1"};
    zvtest::EnvironmentValue documentsSetting{"ZORVAN_DOCUMENTS", documents.string()};
};

TEST(EditorMenuRobot, TheEditorFlowSavesRidesTwiceAndQuits)
{
    ASSERT_TRUE(fs::exists(fs::path(ZV_DATA_PAK).parent_path() / "generated" / "GameEntry.swf"))
        << "the build makes the real menu movie beside the pack";
    const auto layout = std::make_unique<EditorRunLayout>("editorrobot");
    const fs::path documents = layout->documents;

    int32_t status = -1;
    std::string out;
    {
        kz::ServiceRegistry registry;
        Program* program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 1;
        testing::internal::CaptureStdout();
        EXPECT_TRUE(program->init(&offline));
        // The sanitizer build's frames on the counter are slower than the editor's performance
        // guard allows (no new objects once 60 frames took over 6 s): its frame clock stands still.
        // The start-up job, which init does not wait for, makes the editor.
        GameBase* game = GameBase::getInstance();
        EXPECT_TRUE(game != nullptr && game->waitForStartupJob() && game->m_pEditor != nullptr);
        if (game != nullptr && game->m_pEditor != nullptr)
            game->m_pEditor->setFrameClock([] { return 0u; });
        auto robot = std::make_unique<MenuRobot>(kExampleTrack, MenuRobot::Flow::Editor);
        robot->setFinishedRides(1);
        program->setMenuRobot(std::move(robot));
        program->setMaxFrames(kEditorFrameBound);
        program->run();
        status = program->getExitStatus();
        program->shutdown();
        kz::Singleton<Program>::destroyInstance();
        out = testing::internal::GetCapturedStdout();
    }
    layout->leave();
    kz::Logger::destroyInstance();

    // The run's log, kept for a person to read.
    const char* output = std::getenv("ZV_TEST_OUTPUT");
    const fs::path folder = fs::path(output != nullptr && *output != 0 ? output : ".") / "menu-robot";
    fs::create_directories(folder);
    std::ofstream(folder / "EditorFlow.log") << out;

    EXPECT_EQ(status, 0) << out;
    zvtest::expectInOrder(out, {"Menu robot: screen Title reached at frame ",
                                "Menu robot: screen Main reached at frame ",
                                "Menu robot: screen EditorHud reached at frame ",
                                "Menu robot: screen EditorMenu reached at frame ",
                                "Menu robot: screen EditorTracks reached at frame ",
                                "Menu robot: screen EditorTrackSettings reached at frame ",
                                "Menu robot: the time of day changed to ",
                                "Menu robot: screen EditorMenu reached at frame ",
                                "Menu robot: screen EditorCatalogue reached at frame ",
                                "Menu robot: screen EditorCatalogueObjects reached at frame ",
                                "Menu robot: screen EditorHud reached at frame ",
                                "Menu robot: the crate was added at frame ",
                                "Menu robot: screen EditorProperties reached at frame ",
                                "Menu robot: screen EditorPropertiesColour reached at frame ",
                                "Menu robot: the crate's colour set to ",
                                "Menu robot: screen EditorProperties reached at frame ",
                                "Menu robot: screen EditorHud reached at frame ",
                                "Menu robot: the crate was recoloured to ",
                                "Menu robot: the track was saved at frame ",
                                "Menu robot: screen EditorTestDrive reached at frame ",
                                "Menu robot: test drive 1 finished",
                                "Menu robot: screen EditorTestDriveDone reached at frame ",
                                "Menu robot: screen EditorMenu reached at frame ",
                                "Menu robot: screen EditorTracks reached at frame ",
                                "Menu robot: screen EditorTestDrive reached at frame ",
                                "Menu robot: test drive 2 left at race tick ",
                                "Menu robot: screen EditorMenu reached at frame ",
                                "Menu robot: screen Main reached at frame "});
    EXPECT_EQ(countOf(out, "Menu robot: test drive "), 4u) << out;
    // The added crate beside the example track's three, in the colour its properties page gave it, on
    // the track the first drive rides and on the saved one loaded again.
    EXPECT_NE(out.find("Menu robot: test drive 1 starts, crates on the track: 4, recoloured: 1\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Menu robot: test drive 2 starts, crates on the track: 4, recoloured: 1\n"), std::string::npos)
        << out;
    // The catalogue's preview and the properties page log no full object list.
    EXPECT_EQ(out.find("Object list full"), std::string::npos) << out;
    // The page names the sample world's second time of day in its English text.
    EXPECT_NE(out.find("Menu robot: the time of day changed to < Dusk > at frame "), std::string::npos) << out;
    EXPECT_EQ(out.find("Race result: none"), std::string::npos) << out;
    // The saved track is in the player's store.
    size_t saved = 0;
    if (fs::exists(documents))
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(documents))
            if (entry.path().filename() == "track.trk" && fs::file_size(entry.path()) > 0)
                ++saved;
    EXPECT_EQ(saved, 1u) << "the saved user track under " << documents;
}

// The game quits while the editor shows a preview: the track goes before the editor, and the
// preview's objects leave it and the preview's light its scene first (the sanitizer build finds
// the light's scene group left behind otherwise).
TEST(EditorMenuRobot, QuittingWhileAPreviewShowsLeavesNothingOfItBehind)
{
    const EditorRunLayout layout("editorquit");
    bool started = false;
    int32_t previewed = -1;
    bool lit = false;
    bool stopped = false;
    std::string out;
    {
        kz::ServiceRegistry registry;
        Program* program = kz::Singleton<Program>::createInstance();
        uint8_t offline = 1;
        testing::internal::CaptureStdout();
        started = program->init(&offline);
        // The start-up job makes the editor.
        GameBase* game = GameBase::getInstance();
        Editor* editor = game != nullptr && game->waitForStartupJob() ? game->m_pEditor : nullptr;
        if (editor != nullptr) {
            editor->setFrameClock([] { return 0u; });
            editor->beginPlacement(Editor::PlacementLibraryObject, MenuRobot::kCrateEntry, 1);
            previewed = editor->getPlacementGroup().getCount();
            lit = editor->isPlacementLightInScene();
        }
        stopped = program->shutdown();
        kz::Singleton<Program>::destroyInstance();
        out = testing::internal::GetCapturedStdout();
    }
    kz::Logger::destroyInstance();
    EXPECT_TRUE(started) << out;
    EXPECT_EQ(previewed, 1) << out;
    EXPECT_TRUE(lit) << out;
    EXPECT_TRUE(stopped) << out;
    EXPECT_EQ(out.find("Object list full"), std::string::npos) << out;
}

} // namespace editorrobot
