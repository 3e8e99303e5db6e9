/*
 * Checks how the display answers size, mode-switch and focus messages, and how the window hooks
 * and the renderer depend on it. The message tests queue a message with post, deliver it with
 * pumpMessages, and then read the display, the renderer and m_swapLog, which collects the swap
 * chain's target and full-screen calls. The mode selected in m_config, not the window, decides the
 * size taken on a restore or a regained focus. A mode switch needs a renderer, so the tests that
 * expect one call makeRenderer first.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"

#include "kz/base/kzFactoryRegistry.h"
#include "kz/graphics/dx11/kzWinDisplayFactory.h"
#include "kz/graphics/dx11/kzWinRendererFactory.h"
#include "kz/graphics/kzTexture.h"

#include <gtest/gtest.h>

namespace {

using kz::graphics::WinDX11Display;
using kz::graphics::WinDX11Renderer;
using platform::window::Message;
using platform::window::MessageType;

class DisplayTest : public zvtest::BackEndFixture {
protected:
    static Message sizeMessage(platform::window::SizeType type, uint32_t width, uint32_t height)
    {
        Message message;
        message.type = MessageType::Size;
        message.sizeType = type;
        message.width = width;
        message.height = height;
        return message;
    }
    // Builds the request only; the display changes when the message is posted and pumped.
    static Message switchMode(uint32_t width, uint32_t height, bool fullscreen)
    {
        Message message;
        message.type = MessageType::SwitchMode;
        message.width = width;
        message.height = height;
        message.fullScreen = fullscreen;
        return message;
    }
    // Asks the display for its back buffer on each call, so a check made after a resize reads the
    // current texture.
    uint32_t backBufferWidth() const { return uint32_t(m_display->getBackBuffer()->getWidth()); }
    uint32_t backBufferHeight() const { return uint32_t(m_display->getBackBuffer()->getHeight()); }
};

TEST_F(DisplayTest, TheBackBufferIsAKind4TextureOfTheDisplaySize)
{
    kz::graphics::Texture* backBuffer = m_display->getBackBuffer();
    EXPECT_EQ(backBuffer->getStorage(), kz::graphics::TextureStorageBackBuffer);
    EXPECT_EQ(backBuffer->getName().getLength(), 0);
    EXPECT_EQ(backBuffer->getFormat(), 2u);
    EXPECT_EQ(backBufferWidth(), 800u);
    EXPECT_EQ(backBufferHeight(), 600u);
    // The aspect is height over width: 600 / 800 = 0.75.
    EXPECT_FLOAT_EQ(m_display->getAspect(), 0.75f);
    EXPECT_EQ(m_display->getFormat(), 2u);
    EXPECT_EQ(m_display->getActive(), 1);
    EXPECT_FALSE(m_display->isFullscreen());
}

// A restore message reports the window's client size; the back buffer follows the selected mode
// only.
TEST_F(DisplayTest, ARestoreResizesOnlyWhenTheSelectedModeDiffersFromTheBackBuffer)
{
    WinDX11Renderer& renderer = makeRenderer();
    const gfx::RecordStats* stats = renderer.getDevice()->recordStats();
    // A copy, because stats points at the device's live counters; later checks compare the two.
    const gfx::RecordStats before = *stats;

    post(sizeMessage(platform::window::SizeType::Restored, 1021, 700));
    pumpMessages();
    EXPECT_EQ(backBufferWidth(), 800u);
    EXPECT_EQ(backBufferHeight(), 600u);
    EXPECT_EQ(renderer.getBackBufferWidth(), 800u);
    // An unchanged count of target views shows that the back buffer was not remade, which equal
    // sizes alone would not prove.
    EXPECT_EQ(stats->createTargetView, before.createTargetView);
    EXPECT_EQ(renderer.getMinimizedCount(), 0);

    // The options chose 1024 x 768: the next restore takes it, whatever the window says.
    m_config->SelectMode(2);
    // The minimise raises the renderer's count to 1 and the restore below must bring it back to 0,
    // so the pair has to stay balanced.
    post(sizeMessage(platform::window::SizeType::Minimized, 0, 0));
    pumpMessages();
    EXPECT_EQ(renderer.getMinimizedCount(), 1);
    post(sizeMessage(platform::window::SizeType::Restored, 300, 200));
    pumpMessages();
    EXPECT_EQ(renderer.getMinimizedCount(), 0);
    EXPECT_EQ(backBufferWidth(), 1024u);
    EXPECT_EQ(backBufferHeight(), 768u);
    EXPECT_EQ(renderer.getBackBufferWidth(), 1024u);
    EXPECT_EQ(renderer.getBackBufferHeight(), 768u);
    // 768 / 1024 is 0.75 as well, so the aspect is the same in both modes.
    EXPECT_FLOAT_EQ(m_display->getAspect(), 0.75f);
    // One resize makes exactly one new target view.
    EXPECT_EQ(stats->createTargetView, before.createTargetView + 1);
}

TEST_F(DisplayTest, ChangeModeSwitchesOnlyWhenSomethingDiffersAndKeepsTheSize)
{
    makeRenderer();
    // The same size and flag: nothing.
    post(switchMode(800, 600, false));
    pumpMessages();
    EXPECT_TRUE(m_swapLog.targets.empty());
    EXPECT_TRUE(m_swapLog.fullscreenCalls.empty());
    EXPECT_TRUE(m_display->isFirstShow());

    // Only the flag: full screen at the selected mode, the back buffer as it was.
    post(switchMode(800, 600, true));
    pumpMessages();
    EXPECT_TRUE(m_display->isFullscreen());
    EXPECT_FALSE(m_display->isFirstShow());
    // ASSERT, because the next lines index the first entry.
    ASSERT_EQ(m_swapLog.targets.size(), 1u);
    EXPECT_EQ(m_swapLog.targets[0].width, 800u);
    EXPECT_EQ(m_swapLog.targets[0].height, 600u);
    EXPECT_EQ(m_swapLog.fullscreenCalls, std::vector<bool>{true});
    EXPECT_TRUE(m_renderer->getSwapChain()->fullscreen());
    EXPECT_EQ(backBufferWidth(), 800u);
    EXPECT_EQ(backBufferHeight(), 600u);

    // And back to a window.
    post(switchMode(800, 600, false));
    pumpMessages();
    EXPECT_FALSE(m_display->isFullscreen());
    EXPECT_EQ(m_swapLog.fullscreenCalls, (std::vector<bool>{true, false}));
    EXPECT_FALSE(m_renderer->getSwapChain()->fullscreen());
    // The way back to a window resizes the target once more, so each of the two real switches has
    // added one entry and the ignored first request none.
    EXPECT_EQ(m_swapLog.targets.size(), 2u);
}

TEST_F(DisplayTest, ModeChangesWaitForTheRenderer)
{
    // makeRenderer is deliberately not called: without a renderer the request leaves the display
    // windowed and its first-show flag still set.
    post(switchMode(1024, 768, true));
    pumpMessages();
    EXPECT_FALSE(m_display->isFullscreen());
    EXPECT_TRUE(m_display->isFirstShow());
}

TEST_F(DisplayTest, AFullScreenDisplayMinimisesOnFocusLossAndComesBackAtTheSelectedMode)
{
    makeRenderer();
    // Full screen is entered by a direct call, and the logs are cleared after it, so that the
    // counts below belong to the focus changes alone.
    m_display->changeMode(800, 600, true);
    m_swapLog.targets.clear();
    m_swapLog.fullscreenCalls.clear();

    post(activate(false));
    pumpMessages();
    EXPECT_TRUE(m_display->isMinimized());
    EXPECT_EQ(m_display->getActive(), 0);
    EXPECT_EQ(m_swapLog.fullscreenCalls, std::vector<bool>{false});
    EXPECT_FALSE(m_renderer->getSwapChain()->fullscreen());

    // The options picked another mode meanwhile; regaining the focus enters it.
    m_config->SelectMode(0);
    post(activate(true));
    pumpMessages();
    EXPECT_FALSE(m_display->isMinimized());
    EXPECT_EQ(m_display->getActive(), 1);
    EXPECT_EQ(m_swapLog.fullscreenCalls, (std::vector<bool>{false, true}));
    EXPECT_TRUE(m_renderer->getSwapChain()->fullscreen());
    // Losing the focus and regaining it each resize the target once; entry 1 is the return, at the
    // 640 x 480 of mode 0 and no longer at 800 x 600.
    ASSERT_EQ(m_swapLog.targets.size(), 2u);
    EXPECT_EQ(m_swapLog.targets[1].width, 640u);
    EXPECT_EQ(m_swapLog.targets[1].height, 480u);
}

TEST_F(DisplayTest, AWindowedDisplayLosingTheFocusOnlyBecomesInactive)
{
    makeRenderer();
    post(activate(false));
    pumpMessages();
    EXPECT_EQ(m_display->getActive(), 0);
    EXPECT_FALSE(m_display->isMinimized());
    // Without full screen there is nothing to leave, so neither the target nor the full-screen
    // state is touched in either direction.
    EXPECT_TRUE(m_swapLog.targets.empty());
    EXPECT_TRUE(m_swapLog.fullscreenCalls.empty());
    post(activate(true));
    pumpMessages();
    EXPECT_EQ(m_display->getActive(), 1);
    EXPECT_TRUE(m_swapLog.targets.empty());
}

TEST_F(DisplayTest, TheHooksGoWithTheDisplay)
{
    uint32_t width = 0, height = 0;
    // ASSERT, so that the next line does not call an empty hook.
    ASSERT_TRUE(kz::event::getWindowHooks().getDisplayMode);
    EXPECT_TRUE(kz::event::getWindowHooks().getDisplayMode(width, height));
    EXPECT_EQ(width, 800u);
    EXPECT_EQ(height, 600u);
    // Destroying the display must clear the hooks, or the window code would call into a display
    // that is gone.
    m_display.reset();
    EXPECT_FALSE(kz::event::getWindowHooks().getDisplayMode);
    EXPECT_FALSE(kz::event::getWindowHooks().changeDisplayMode);
    EXPECT_FALSE(kz::event::getWindowHooks().onWindowRestored);
}

// The factories as the start-up uses them: the display first (here without an X display, so
// without a window), then the renderer over it.
TEST_F(DisplayTest, TheFactoriesMakeTheDisplayAndThenTheRendererOverIt)
{
    // The fixture's own display and its service entry go first, so that the factories start with
    // no display at all.
    m_display.reset();
    kz::unregisterService(kz::ServiceDisplay);
    kz::graphics::FactoryRegistry factories;
    factories.registerDisplayFactory(new kz::graphics::WinDisplayFactory(), 0);
    factories.registerRendererFactory(new kz::graphics::WinRendererFactory(), 0);
    // With no display registered the renderer factory gives null instead of a half-made renderer.
    EXPECT_EQ(factories.createRenderer(0, 0), nullptr);

    ::setenv("DISPLAY", ":none-such-display", 1);
    kz::graphics::Display* display = factories.createDisplay(0, 320, 200, 2, false);
    ::unsetenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(static_cast<WinDX11Display*>(display)->getWindow(), 0u);
    // createRenderer is not handed the display, so it has to be registered as the service before
    // the call.
    kz::registerService(display, kz::ServiceDisplay);
    kz::graphics::Renderer* renderer = factories.createRenderer(0, 0);
    ASSERT_NE(renderer, nullptr);
    auto* dx11 = static_cast<WinDX11Renderer*>(renderer);
    ASSERT_TRUE(dx11->isReady());
    // The swap chain takes its size from the display, here 320 wide, and its window, here 0.
    EXPECT_EQ(dx11->getSwapChain()->desc().width, 320u);
    EXPECT_EQ(dx11->getSwapChain()->desc().output.window, 0u);
    // The renderer goes before the display it was built over, and the service entry is removed
    // before the display is deleted.
    delete renderer;
    kz::unregisterService(kz::ServiceDisplay);
    delete display;
    factories.destroyAll();
}

} // namespace
