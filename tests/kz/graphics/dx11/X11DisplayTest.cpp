/*
 * Runs the display, renderer and frame dumper against a real window on a private X server,
 * checking window size, position, mode switches, minimising and the pixels that reach a dumped
 * frame. The fixture swaps the base fixture's display for none at all, so a test first opens a
 * display, then makes a renderer on it. Window changes arrive as events, so tests wait for focus
 * or settle the queue before they read sizes, counts or flags. DISPLAY is changed for the whole
 * process during a test and put back afterwards.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"

#include "kz/base/kzMemoryStream.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureData.h"
#include "kz/graphics/kzTextureLevel.h"
#include "platform/window/winTestServer.h"
#include "tests/support/ScratchFolder.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using kz::graphics::WinDX11Display;
using kz::graphics::WinDX11Renderer;
using platform::window::Message;
using platform::window::MessageType;

// The display's window on a private X server, drawn by the GL device.
class X11DisplayTest : public zvtest::BackEndFixture {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        // The fixture's windowless display makes way for one with a window.
        m_display.reset();
        // The service entry goes along with the display it named, leaving the slot free for
        // openDisplay to register the new one.
        kz::unregisterService(kz::ServiceDisplay);
        gfx::Settings settings;
        gfx::setSettings(settings);
        // A headless device keeps the driver loaded past the window's display (see the device
        // layer's own window test).
        gfx::FeatureLevel level;
        ASSERT_EQ(gfx::createDevice(gfx::DriverKind::Hardware, nullptr, 0, m_headless, level), gfx::Result::Ok);
        std::string error;
        ASSERT_TRUE(m_server.start(500, 30, 10000, error)) << error;
        const char* previous = std::getenv("DISPLAY");
        // Copied into a string because the setenv below may invalidate the pointer getenv
        // returned.
        m_previousDisplay = previous != nullptr ? previous : "";
        ::setenv("DISPLAY", m_server.displayName().c_str(), 1);
    }
    // Takes things down in reverse order of dependence: the renderer, whose swap chain refers to
    // the window, then the display and the window, and only then the server they talk to. The
    // headless device goes after all of these.
    void TearDown() override
    {
        dropRenderer();
        m_display.reset();
        kz::unregisterService(kz::ServiceDisplay);
        platform::window::closeGameWindow();
        if (m_previousDisplay.empty())
            ::unsetenv("DISPLAY");
        else
            ::setenv("DISPLAY", m_previousDisplay.c_str(), 1);
        m_server.stop();
        m_headless.reset();
        BackEndFixture::TearDown();
    }

    // Expects no display to be registered: a test that opens a second one must reset and
    // unregister the first.
    void openDisplay(uint32_t width, uint32_t height)
    {
        m_display.reset(WinDX11Display::createWithWindow(width, height, false));
        kz::registerService(static_cast<kz::graphics::Display*>(m_display.get()), kz::ServiceDisplay);
    }

    // Lets the server's events reach the queue, then runs them through the window procedure.
    static void settle()
    {
        platform::window::syncGameWindow();
        pumpMessages();
    }

    platform::window::TestXServer m_server;
    // Held from SetUp until the server has stopped, so it outlives every windowed device a test
    // makes.
    gfx::Ref<gfx::Device> m_headless;
    std::string m_previousDisplay;
    zvtest::ScratchFolder m_folder{"x11frames"};
};

TEST_F(X11DisplayTest, TheWindowOpensAtTheModeSizeWithItsClassAndCaption)
{
    openDisplay(800, 600);
    ASSERT_NE(m_display->getWindow(), 0u);
    EXPECT_EQ(m_display->getDisplayName(), m_server.displayName());
    std::string title, className;
    ASSERT_TRUE(platform::window::getGameWindowNames(title, className));
    EXPECT_EQ(title, "Zorvan Quellion Brimmel Edition");
    EXPECT_EQ(className, "ZorvanPCMainWnd");
    ASSERT_TRUE(platform::window::focusGameWindow(5000));
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(platform::window::getClientSize(width, height));
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);

    WinDX11Renderer& renderer = makeRenderer();
    ASSERT_TRUE(renderer.isReady());
    // Ties the two halves together: the swap chain must present into the display's own window, not
    // one of its own.
    EXPECT_EQ(renderer.getSwapChain()->desc().output.window, m_display->getWindow());
    m_display->setTitle("Renamed");
    ASSERT_TRUE(platform::window::getGameWindowNames(title, className));
    EXPECT_EQ(title, "Renamed");
}

// A windowed window opens off the screen's corner where it fits, and nearer the corner where it
// would hang off the screen (the server's screen is 640 x 480).
TEST_F(X11DisplayTest, AWindowedWindowOpensWhollyOnTheScreen)
{
    struct Case {
        uint32_t width, height;
        int x, y;
    };
    // The expected offset is the room left on the screen, kept between 0 and 16 on each axis: 640
    // - 320 leaves 320, so 16; 640 - 630 leaves 10, so 10; 800 is wider than 640, so 0.
    const Case cases[] = {{320, 240, 16, 16}, {630, 470, 10, 10}, {640, 480, 0, 0}, {800, 600, 0, 0}};
    ::Display* x = XOpenDisplay(m_server.displayName().c_str());
    // A second connection, the test's own, so the position comes from the server and not from the
    // display's own record.
    ASSERT_NE(x, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Each round needs a fresh window, since the position is chosen on opening.
        m_display.reset();
        kz::unregisterService(kz::ServiceDisplay);
        openDisplay(c.width, c.height);
        ASSERT_NE(m_display->getWindow(), 0u);
        XWindowAttributes attributes;
        ASSERT_NE(XGetWindowAttributes(x, m_display->getWindow(), &attributes), 0);
        // X reports these relative to the parent window, so they are screen positions while the
        // window sits directly under the root.
        EXPECT_EQ(attributes.x, c.x);
        EXPECT_EQ(attributes.y, c.y);
    }
    XCloseDisplay(x);
}

TEST_F(X11DisplayTest, SwitchModeGoesToFullScreenAndBack)
{
    openDisplay(640, 480);
    ASSERT_TRUE(platform::window::focusGameWindow(5000));
    WinDX11Renderer& renderer = makeRenderer();
    ASSERT_TRUE(renderer.isReady());
    m_config->SelectMode(0);
    // Full screen comes first because the window opens windowed, so both rounds are real changes.
    for (bool fullscreen : {true, false}) {
        Message message;
        message.type = MessageType::SwitchMode;
        message.width = 640;
        message.height = 480;
        message.fullScreen = fullscreen;
        platform::window::postMessage(message);
        // Posting only queues the message; the switch happens when this pumps it.
        settle();
        EXPECT_EQ(m_display->isFullscreen(), fullscreen);
        EXPECT_EQ(renderer.getSwapChain()->fullscreen(), fullscreen);
        // The window is shown again at the mode, and hiding and showing it balanced the count.
        ASSERT_TRUE(platform::window::focusGameWindow(5000));
        // Handles the events from showing the window before the minimised count is read.
        settle();
        EXPECT_EQ(renderer.getMinimizedCount(), 0);
        uint32_t width = 0, height = 0;
        ASSERT_TRUE(platform::window::getClientSize(width, height));
        EXPECT_EQ(width, 640u);
        EXPECT_EQ(height, 480u);
    }
}

TEST_F(X11DisplayTest, AMinimisedWindowPresentsNothingUntilRestored)
{
    openDisplay(320, 240);
    ASSERT_TRUE(platform::window::focusGameWindow(5000));
    WinDX11Renderer& renderer = makeRenderer();
    ASSERT_TRUE(renderer.isReady());
    settle();
    // Sets the baseline: a visible window is not occluded and the count starts at 0.
    renderer.present(false);
    EXPECT_FALSE(renderer.isOccluded());
    EXPECT_EQ(renderer.getMinimizedCount(), 0);

    ASSERT_TRUE(platform::window::minimizeGameWindow());
    settle();
    // The main loop renders nothing while the count is above 0; presents only test.
    EXPECT_EQ(renderer.getMinimizedCount(), 1);
    renderer.present(false);
    EXPECT_TRUE(renderer.isOccluded());
    // A repeated present must leave the occluded state as it is.
    renderer.present(false);
    EXPECT_TRUE(renderer.isOccluded());

    ASSERT_TRUE(platform::window::restoreGameWindow());
    ASSERT_TRUE(platform::window::focusGameWindow(5000));
    settle();
    EXPECT_EQ(renderer.getMinimizedCount(), 0);
    // The flag is read after another present, since it is the present that tests whether the
    // window can be seen.
    renderer.present(false);
    EXPECT_FALSE(renderer.isOccluded());
}

TEST_F(X11DisplayTest, TheFrameDumperWritesACheckedPngOfTheClearedBuffer)
{
    openDisplay(96, 64);
    ASSERT_TRUE(platform::window::focusGameWindow(5000));
    WinDX11Renderer& renderer = makeRenderer();
    ASSERT_TRUE(renderer.isReady());
    const std::filesystem::path folder = m_folder.root();
    // The dumper is never called directly: it is built on the renderer before the present, and
    // that one present must raise both of its counts.
    kz::graphics::FrameDumper dumper(renderer, folder.string(), 1);
    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    renderer.getContext()->clearTarget(renderer.getBackBufferView(), orange);
    renderer.present(false);
    EXPECT_EQ(dumper.getShownFrames(), 1u);
    ASSERT_EQ(dumper.getWrittenFrames(), 1u);
    const std::filesystem::path file = folder / "frame_000000.png";
    ASSERT_TRUE(std::filesystem::exists(file));
    // Checks the file with an independent tool; a missing pngcheck also gives a nonzero status, so
    // the test needs it installed.
    EXPECT_EQ(std::system(("pngcheck -q '" + file.string() + "' > /dev/null").c_str()), 0);

    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stream only borrows the bytes, so the vector must outlive the reading.
    kz::MemoryStream stream(bytes.data(), int(bytes.size()), kz::BaseStream::FLAG_NOT_OWNER);
    kz::graphics::Texture* texture = kz::graphics::PNGImageLoader::read(nullptr, stream, true);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->getWidth(), 96);
    EXPECT_EQ(texture->getHeight(), 64);
    const uint8_t* pixels = texture->getData()->getLevel0()->m_pixels;
    // Byte offsets of the first, middle and last pixel at four bytes each: pixel 96 * 32 + 48 =
    // 3120 starts at byte 12480.
    for (size_t at : {size_t(0), size_t(96 * 32 + 48) * 4, size_t(96 * 64 - 1) * 4}) {
        EXPECT_EQ(pixels[at], 255);
        // Half of 255 is 127.5, so either rounding is accepted.
        EXPECT_NEAR(pixels[at + 1], 128, 1);
        EXPECT_EQ(pixels[at + 2], 0);
        EXPECT_EQ(pixels[at + 3], 255);
    }
    texture->release();
}

} // namespace
