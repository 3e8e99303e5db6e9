/*
 * Joins the game window, the renderer's swap chain and the input layer's hooks. The two create
 * functions open or adopt a window and pass it to the constructor, which installs the hooks;
 * through them the input layer reaches resize, changeMode and setMinimized. The size applied comes
 * from selectedMode, so the one in a request mainly decides whether something happens. The
 * renderer is looked up at each use and not kept. With multiGpu() the swap chain is never switched
 * to full screen; the window takes the screen's size instead.
 */
#include "kz/graphics/dx11/kzWinDX11Display.h"

#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzTexture.h"
#include "kz/input/kzWinAPIEventProvider.h"
#include "kz/system/kzServiceRegistry.h"
#include "platform/gfx/gfx.h"
#include "platform/display/displayInfo.h"
#include "platform/window/winMessages.h"

#include <algorithm>
#include <utility>

namespace kz::graphics {

namespace {

// The defaults go in first and the result of the query is not checked, so they stand whenever it
// leaves the two values untouched.
gfx::Mode screenMode()
{
    gfx::Mode mode;
    mode.width = platform::display::DisplayInfo::kDefaultDesktopWidth;
    mode.height = platform::display::DisplayInfo::kDefaultDesktopHeight;
    platform::display::systemDisplayInfo().getDesktopSize(mode.width, mode.height);
    mode.format = gfx::Format::R8G8B8A8_UNORM;
    return mode;
}

} // namespace

WinDX11Display* WinDX11Display::createWithWindow(uint32_t width, uint32_t height, bool fullscreen)
{
    platform::window::GameWindowStyle style;
    style.className = kWindowClass;
    style.fixedSize = true;
    uint32_t windowWidth = width;
    uint32_t windowHeight = height;
    if (fullscreen) {
        const gfx::Mode screen = screenMode();
        windowWidth = screen.width;
        windowHeight = screen.height;
    } else {
        // Off the corner, but never past the screen's edges: a window as large as the screen opens
        // at its corner (a window hanging off the screen shows part of the game and cannot be read
        // back whole).
        const gfx::Mode screen = screenMode();
        // The room left beside the window, held between 0 and kWindowedPosition. On a screen 1920
        // wide, a 1280 window leaves 640 and opens at 16, a 1910 window opens at 10, and a 2560
        // window gives -640 and opens at 0. The signed casts keep that difference from wrapping.
        style.x = std::clamp(int32_t(screen.width) - int32_t(windowWidth), 0, kWindowedPosition);
        style.y = std::clamp(int32_t(screen.height) - int32_t(windowHeight), 0, kWindowedPosition);
    }
    // Without an X display there is no window: the swap chain is then headless.
    std::string displayName;
    unsigned long window = 0;
    if (platform::window::openGameWindow(nullptr, kCaption, windowWidth, windowHeight, style)) {
        displayName = platform::window::getGameDisplayName();
        window = platform::window::getGameWindowId();
    }
    // The display keeps the requested size even when the window covers the screen. The fullscreen
    // flag is not passed on: isFullscreen() stays false until applyMode switches.
    return new WinDX11Display(width, height, window, std::move(displayName));
}

WinDX11Display* WinDX11Display::createForWindow(uint32_t width, uint32_t height, unsigned long window)
{
    std::string displayName;
    if (platform::window::adoptGameWindowById(nullptr, window)) {
        displayName = platform::window::getGameDisplayName();
        uint32_t clientWidth = 0, clientHeight = 0;
        // One side at 0 replaces both: 1280 by 0 over a client area of 800 by 600 becomes 800 by
        // 600.
        if ((width == 0 || height == 0) && platform::window::getClientSize(clientWidth, clientHeight)) {
            width = clientWidth;
            height = clientHeight;
        }
    } else {
        window = 0;
    }
    return new WinDX11Display(width, height, window, std::move(displayName));
}

WinDX11Display::WinDX11Display(uint32_t width, uint32_t height, unsigned long window, std::string displayName)
    : Display(width, height), m_window(window), m_displayName(std::move(displayName))
{
    installWindowHooks();
}

WinDX11Display::~WinDX11Display()
{
    // Starts from the current hooks and clears the nine that installWindowHooks sets, leaving
    // others as they are. Each of the nine captures this, so one added there must be cleared here
    // too, or it would call into a destroyed display.
    event::WindowHooks hooks = event::getWindowHooks();
    hooks.getDisplayMode = nullptr;
    hooks.resizeDisplay = nullptr;
    hooks.isDisplayFullScreen = nullptr;
    hooks.minimizeFullScreenDisplay = nullptr;
    hooks.isDisplayMinimizedBySelf = nullptr;
    hooks.setDisplayActive = nullptr;
    hooks.changeDisplayMode = nullptr;
    hooks.onWindowMinimized = nullptr;
    hooks.onWindowRestored = nullptr;
    event::setWindowHooks(hooks);
}

void WinDX11Display::installWindowHooks()
{
    event::WindowHooks hooks = event::getWindowHooks();
    hooks.getDisplayMode = [this](uint32_t& width, uint32_t& height) {
        width = uint32_t(m_backBuffer->getWidth());
        height = uint32_t(m_backBuffer->getHeight());
        return true;
    };
    hooks.resizeDisplay = [this](uint32_t width, uint32_t height) { resize(width, height); };
    hooks.isDisplayFullScreen = [this] { return isFullscreen(); };
    hooks.minimizeFullScreenDisplay = [this](bool minimise) { setMinimized(minimise); };
    hooks.isDisplayMinimizedBySelf = [this] { return isMinimized(); };
    hooks.setDisplayActive = [this](bool active) { setActive(active ? 1 : 0); };
    hooks.changeDisplayMode = [this](uint32_t width, uint32_t height, bool fullscreen) {
        changeMode(width, height, fullscreen);
    };
    hooks.onWindowMinimized = [this] {
        if (WinDX11Renderer* r = renderer())
            r->adjustMinimized(true);
    };
    hooks.onWindowRestored = [this] {
        if (WinDX11Renderer* r = renderer())
            r->adjustMinimized(false);
    };
    event::setWindowHooks(hooks);
}

WinDX11Renderer* WinDX11Display::renderer() const
{
    return dynamic_cast<WinDX11Renderer*>(getService<Renderer>());
}

bool WinDX11Display::multiGpu() const
{
    const GraphicConfig* config = GraphicConfig::getInstance();
    return config != nullptr && config->m_multiGpu;
}

gfx::Mode WinDX11Display::selectedMode(bool screenOnMultiGpu) const
{
    if (screenOnMultiGpu && multiGpu())
        return screenMode();
    gfx::Mode mode;
    mode.width = uint32_t(m_backBuffer->getWidth());
    mode.height = uint32_t(m_backBuffer->getHeight());
    mode.format = gfx::Format::R8G8B8A8_UNORM;
    if (const GraphicConfig* config = GraphicConfig::getInstance()) {
        DisplayMode selected;
        config->GetCurrentMode(selected);
        // A selected mode with either side 0 counts as none, and the back buffer's size stays.
        if (selected.width != 0 && selected.height != 0) {
            mode.width = selected.width;
            mode.height = selected.height;
            mode.refreshNumerator = selected.refreshNumerator;
            mode.refreshDenominator = selected.refreshDenominator;
        }
    }
    return mode;
}

void WinDX11Display::present(bool vsync)
{
    if (WinDX11Renderer* r = renderer())
        r->present(vsync);
}

void WinDX11Display::resize(uint32_t width, uint32_t height)
{
    (void)width;
    (void)height;
    const gfx::Mode mode = selectedMode(false);
    if (mode.width == uint32_t(m_backBuffer->getWidth()) && mode.height == uint32_t(m_backBuffer->getHeight()))
        return;
    if (WinDX11Renderer* r = renderer())
        r->resizeBuffers(mode.width, mode.height);
    m_backBuffer->setSize(int32_t(mode.width), int32_t(mode.height));
    // Height over width: 1280 by 720 gives 0.5625. The width is not 0 here, because without a
    // usable configured mode selectedMode returns the back buffer's own size and the test above
    // has already returned.
    setAspect(float(mode.height) / float(mode.width));
}

void WinDX11Display::setTitle(const char* text)
{
    platform::window::setGameWindowTitle(text);
}

// width and height only decide whether the window is shown again: with either at 0 it stays hidden
// after the switch. Without a swap chain the call changes nothing, m_fullscreen included.
void WinDX11Display::applyMode(uint32_t width, uint32_t height, bool fullscreen)
{
    WinDX11Renderer* r = renderer();
    if (r == nullptr || r->getSwapChain() == nullptr)
        return;
    gfx::SwapChain* swapChain = r->getSwapChain();
    const bool several = multiGpu();
    // Swap-chain errors are not acted on: the mode stays what the device made of the request.
    platform::window::showGameWindow(false);
    gfx::Mode mode = selectedMode(false);
    if (fullscreen) {
        if (several)
            mode = screenMode();
        platform::window::setGameWindowFixedSize(mode.width, mode.height);
        swapChain->resizeTarget(mode);
        if (!several)
            swapChain->setFullscreen(true);
    } else {
        // m_fullscreen still tells the state before this call, as it is updated last. Full screen
        // is left before the window gets its windowed size.
        if (m_fullscreen && !several)
            swapChain->setFullscreen(false);
        platform::window::setGameWindowFixedSize(mode.width, mode.height);
        swapChain->resizeTarget(mode);
    }
    if (width > 0 && height > 0) {
        platform::window::showGameWindow(true);
        if (several && fullscreen && !m_firstShow) {
            platform::window::minimizeGameWindow();
            platform::window::restoreGameWindow();
        }
        // resize ignores these arguments and reads the configured mode, so a window as large as
        // the screen can still have a smaller back buffer.
        if (several)
            resize(width, height);
    }
    m_fullscreen = fullscreen;
    m_firstShow = false;
}

// The arguments are only compared here; the size applied is the selected one. A request that keeps
// differing from the back buffer therefore runs applyMode each time.
void WinDX11Display::changeMode(uint32_t width, uint32_t height, bool fullscreen)
{
    if (width != uint32_t(m_backBuffer->getWidth()) || height != uint32_t(m_backBuffer->getHeight()) ||
        fullscreen != m_fullscreen)
        applyMode(width, height, fullscreen);
}

// Meant for a full-screen display: m_fullscreen is not checked, and coming back puts a single-GPU
// swap chain into full screen. The flag is not changed either, so isFullscreen() stays true while
// minimised.
void WinDX11Display::setMinimized(bool minimise)
{
    // Set before the window calls, so a hook that runs during them already sees the new state.
    m_minimized = minimise;
    WinDX11Renderer* r = renderer();
    gfx::SwapChain* swapChain = r != nullptr ? r->getSwapChain() : nullptr;
    const bool several = multiGpu();
    if (minimise) {
        if (swapChain != nullptr) {
            if (!several)
                swapChain->setFullscreen(false);
            swapChain->resizeTarget(selectedMode(false));
        }
        platform::window::minimizeGameWindow();
    } else {
        // The reverse of minimising: the window returns first, then the target gets its size, and
        // full screen comes last.
        platform::window::restoreGameWindow();
        if (swapChain != nullptr) {
            swapChain->resizeTarget(selectedMode(true));
            if (!several)
                swapChain->setFullscreen(true);
        }
    }
}

} // namespace kz::graphics
