/*
 * Forwards to WinDX11Display, either with a given window handle, cast to unsigned long, or with
 * just a size and the fullscreen flag, dropping the requested pixel format.
 */
#include "kz/graphics/dx11/kzWinDisplayFactory.h"

#include "kz/graphics/dx11/kzWinDX11Display.h"

namespace kz::graphics {

Display* WinDisplayFactory::createForWindow(std::uint32_t width, std::uint32_t height, std::uintptr_t window, int unused)
{
    (void)unused;
    return WinDX11Display::createForWindow(width, height, static_cast<unsigned long>(window));
}

Display* WinDisplayFactory::createWithWindow(std::uint32_t width, std::uint32_t height, int pixelFormat, bool fullscreen)
{
    (void)pixelFormat;
    return WinDX11Display::createWithWindow(width, height, fullscreen);
}

} // namespace kz::graphics
