#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/swf/player.h"
#include "kz/swf/swf/swf_writer.h"

#include "tests/Source/MenuPadFeed.h"
#include "tests/kz/swf/display/DisplayTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The main menu movie: each frame it reports its count, its clock and the pointer, and asks for a
// sound; it reports every key and mouse event it gets.
const char* kMainMenuScript =
    "var frames = 0;"
    "_root.onEnterFrame = function() {"
    "  frames++;"
    "  trace('frame ' + frames + ' ' + getTimer() + ' ' + _xmouse + ' ' + _ymouse);"
    "  playSound('tick' + frames, 'menu_tick', 1);"
    "};"
    "var keys = {};"
    "keys.onKeyDown = function() { trace('down ' + Key.getCode()); };"
    "keys.onKeyUp = function() { trace('up ' + Key.getCode()); };"
    "Key.addListener(keys);"
    "var pointer = {};"
    "pointer.onMouseDown = function() { trace('press'); };"
    "pointer.onMouseUp = function() { trace('release'); };"
    "pointer.onMouseWheel = function(delta) { trace('wheel ' + delta); };"
    "Mouse.addListener(pointer);";

const char* kOverlayScript = "_root.onEnterFrame = function() { trace('overlay'); };";

std::string movieFile(const char* script)
{
    const std::vector<uint8_t> bytes = gameswf::swf_writer::write(*gameswf::test::make_movie({{script}}), false);
    return std::string(bytes.begin(), bytes.end());
}

void collectTrace(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

// A game object that was never initialised, with a file manager over a scratch folder holding the
// game's menu movies; the main host and "GameEntry.swf" are loaded as start-up loads them.
class GameBaseMenuMovies : public testing::Test {
protected:
    void SetUp() override
    {
        m_scratch.write("GameEntry.swf", movieFile(kMainMenuScript));
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
        kz::registerService(m_files.get(), kz::ServiceFileManager);
        m_game = new GameBase();
        GameBase::setInstance(m_game);
        m_game->m_pMenuManager = new kz::FlashMenuHost();
        m_game->m_pMenuManager->getPlayer()->set_trace_handler(collectTrace, &m_traces);
        m_game->m_pMenuMovie = m_game->m_pMenuManager->loadMovie("GameEntry.swf");
        ASSERT_NE(m_game->m_pMenuMovie, nullptr);
    }
    void TearDown() override
    {
        GameBase::setInstance(nullptr);
        delete m_game;
        kz::unregisterService(kz::ServiceFileManager);
    }
    // One frame's rows in the order the frame runs them.
    void frame()
    {
        m_game->prepareTick(false);
        m_game->menuUpdate();
        m_game->renderUpdate();
    }
    // The traces that begin with one of the prefixes, taken out of the list.
    std::vector<std::string> takeTraces(const std::vector<std::string>& prefixes)
    {
        std::vector<std::string> taken;
        for (const std::string& trace : m_traces)
            for (const std::string& prefix : prefixes)
                if (trace.rfind(prefix, 0) == 0)
                    taken.push_back(trace);
        m_traces.clear();
        return taken;
    }

    zvtest::ScratchFolder m_scratch{"menumovies"};
    kz::ServiceRegistry m_registry;
    std::unique_ptr<kz::file::FileManager> m_files;
    zvtest::LogCapture m_quiet;
    GameBase* m_game = nullptr;
    std::vector<std::string> m_traces;
};

TEST_F(GameBaseMenuMovies, TheMainMovieAdvancesOneSixtiethEachFrameAndItsSoundsDrainBetweenFrames)
{
    kz::FlashMenuHost* host = m_game->m_pMenuManager;
    m_game->menuUpdate();
    // The movie asked for its sound during the Menu row; the next frame's prepareTick runs it.
    EXPECT_EQ(host->getSoundRequestCount(), 1);
    m_game->renderUpdate();
    frame();
    frame();
    EXPECT_EQ(host->getSoundRequestCount(), 1);
    m_game->prepareTick(false);
    EXPECT_EQ(host->getSoundRequestCount(), 0);
    // Requests not drained wait for the next prepareTick, one a frame.
    m_game->menuUpdate();
    m_game->menuUpdate();
    EXPECT_EQ(host->getSoundRequestCount(), 2);
    m_game->prepareTick(false);
    EXPECT_EQ(host->getSoundRequestCount(), 0);

    // One frame of the movie for each Menu row, its clock (whole milliseconds) 1/60 s further each
    // time; the pointer stays at the centre without mouse input.
    EXPECT_EQ(takeTraces({"frame"}),
              (std::vector<std::string>{"frame 1 16 640 360", "frame 2 33 640 360", "frame 3 50 640 360",
                                        "frame 4 66 640 360", "frame 5 83 640 360"}));
}

TEST_F(GameBaseMenuMovies, MouseInputReachesTheMovieOnItsNextAdvance)
{
    m_game->sendMouseMove(100, 200);
    m_game->sendMouseButton(0, true);
    frame();
    EXPECT_EQ(takeTraces({"frame", "press", "release", "wheel"}),
              (std::vector<std::string>{"press", "frame 1 16 100 200"}));

    // A wheel delta reaches one advance only, in notches of 40.
    m_game->sendMouseWheel(-120);
    frame();
    frame();
    m_game->sendMouseButton(0, false);
    m_game->sendMouseMove(300, 50);
    frame();
    EXPECT_EQ(takeTraces({"frame", "press", "release", "wheel"}),
              (std::vector<std::string>{"wheel -3", "frame 2 33 100 200", "frame 3 50 100 200", "release",
                                        "frame 4 66 300 50"}));
}

TEST_F(GameBaseMenuMovies, EachChangeOfAMenuKeyReachesTheMovieOnce)
{
    zvtest::MenuPadFeed feed;
    feed.bindDigitalLeft();
    // Held for 620 ms in 10 ms frames: the key goes down, up after one frame, and repeats at 600 ms.
    const uint32_t start = feed.now;
    feed.button(1, true);
    for (uint32_t t = 0; t <= 620; t += 10) {
        feed.now = start + t;
        frame();
        feed.endFrame();
    }
    feed.button(1, false);
    feed.now += 1000;
    frame();
    frame();
    // The digital left is menu key 255.
    EXPECT_EQ(takeTraces({"down", "up"}), (std::vector<std::string>{"down 255", "up 255", "down 255", "up 255"}));
    EXPECT_EQ(kz::FlashMenuHost::getControllerIndex(), 0);
}

TEST_F(GameBaseMenuMovies, TheRecordingOverlayHostIsMadeWhenShownAndDeletedWhenHidden)
{
    // Without its movie the overlay host is made and advances nothing.
    m_game->showRecordingOverlay();
    ASSERT_NE(m_game->m_pOverlayHost, nullptr);
    EXPECT_EQ(m_game->getOverlayMovie(), nullptr);
    frame();
    m_game->hideRecordingOverlay();
    EXPECT_EQ(m_game->m_pOverlayHost, nullptr);
    m_traces.clear();

    m_scratch.write("SaveReplayOverlay.swf", movieFile(kOverlayScript));
    m_game->showRecordingOverlay();
    ASSERT_NE(m_game->m_pOverlayHost, nullptr);
    EXPECT_NE(m_game->m_pOverlayHost, m_game->m_pMenuManager);
    kz::FlashMovie* overlay = m_game->getOverlayMovie();
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->getHost(), m_game->m_pOverlayHost);
    EXPECT_FALSE(overlay->isBackgroundOpaque());
    std::vector<std::string> overlayTraces;
    m_game->m_pOverlayHost->getPlayer()->set_trace_handler(collectTrace, &overlayTraces);
    // Shown again: the same host and movie.
    m_game->showRecordingOverlay();
    EXPECT_EQ(m_game->getOverlayMovie(), overlay);

    // Advanced with the main movie, one frame each.
    frame();
    frame();
    EXPECT_EQ(overlayTraces, (std::vector<std::string>{"overlay", "overlay"}));
    EXPECT_EQ(takeTraces({"frame"}).size(), 2u);

    m_game->hideRecordingOverlay();
    EXPECT_EQ(m_game->getOverlayMovie(), nullptr);
    EXPECT_EQ(m_game->m_pOverlayHost, nullptr);
    frame();
    EXPECT_EQ(overlayTraces.size(), 2u);
    EXPECT_EQ(takeTraces({"frame"}).size(), 1u);
    // Shown once more after hiding: a fresh host and movie, deleted with the game.
    m_game->showRecordingOverlay();
    EXPECT_NE(m_game->getOverlayMovie(), nullptr);
}

} // namespace
