#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/base/kzFactoryRegistry.h"

namespace kz::graphics {

// Makes the display over the game window (registered under index 0).
class WinDisplayFactory : public DisplayFactory {
public:
    Display* createForWindow(std::uint32_t width, std::uint32_t height, std::uintptr_t window, int unused) override;
    // The pixel format is always the display's own.
    Display* createWithWindow(std::uint32_t width, std::uint32_t height, int pixelFormat, bool fullscreen) override;
};

} // namespace kz::graphics
