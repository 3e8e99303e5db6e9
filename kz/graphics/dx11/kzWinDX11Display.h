#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/kzDisplay.h"

#include <cstdint>
#include <string>

namespace gfx {
struct Mode;
}

namespace kz::graphics {

class WinDX11Renderer;

// The display over the game window of the window layer. Its swap chain belongs to the renderer
// (service 13), which the display reaches through the registry: mode changes, minimising and
// presentation do nothing while there is none. Without an X display there is no window; the
// swap chain then draws off screen and everything else works the same.
class WinDX11Display : public Display {
public:
    static constexpr const char* kCaption = "Zorvan Quellion Brimmel Edition";
    static constexpr const char* kWindowClass = "ZorvanPCMainWnd";
    // Where a windowed window opens, when the screen has room for it there.
    static constexpr int32_t kWindowedPosition = 16;

    // A display with a new main window: windowed at the size, or full screen over the screen.
    static WinDX11Display* createWithWindow(uint32_t width, uint32_t height, bool fullscreen);
    // A display over an existing window; a 0 width or height takes the window's client size.
    static WinDX11Display* createForWindow(uint32_t width, uint32_t height, unsigned long window);

    // Fills the window hooks of the input layer with this display's operations.
    WinDX11Display(uint32_t width, uint32_t height, unsigned long window, std::string displayName);
    // Takes the hooks back.
    ~WinDX11Display() override;

    void present(bool vsync) override;
    Texture* getBackBuffer() override { return m_backBuffer; }
    // The configuration's selected mode becomes the back buffer's size when it differs; the size
    // the window reports is not used.
    void resize(uint32_t width, uint32_t height) override;
    bool isFullscreen() const override { return m_fullscreen; }
    void setTitle(const char* text) override;

    // Switches between windowed and full-screen presentation at the selected mode.
    void applyMode(uint32_t width, uint32_t height, bool fullscreen);
    // applyMode only when the size differs from the back buffer's or the flag from the current one.
    void changeMode(uint32_t width, uint32_t height, bool fullscreen);
    // A full-screen display minimises itself when it loses the focus, and comes back when it
    // regains it.
    void setMinimized(bool minimise);
    bool isMinimized() const { return m_minimized; }
    bool isFirstShow() const { return m_firstShow; }

    unsigned long getWindow() const { return m_window; }
    const std::string& getDisplayName() const { return m_displayName; }

private:
    WinDX11Renderer* renderer() const;
    // The configuration's selected mode (the back buffer's size without a configuration); the
    // screen's size instead on a multi-GPU set-up when asked.
    gfx::Mode selectedMode(bool screenOnMultiGpu) const;
    bool multiGpu() const;
    void installWindowHooks();

    unsigned long m_window = 0;
    std::string m_displayName;
    bool m_fullscreen = false;
    bool m_minimized = false;
    bool m_firstShow = true;
};

} // namespace kz::graphics
