/*
 * Creates a renderer only once a display service exists, and passes it the inverse of that
 * display's fullscreen state.
 */
#include "kz/graphics/dx11/kzWinRendererFactory.h"

#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz::graphics {

Renderer* WinRendererFactory::create(int argument)
{
    (void)argument;
    const Display* display = getService<Display>();
    if (display == nullptr)
        return nullptr;
    return new WinDX11Renderer(!display->isFullscreen());
}

} // namespace kz::graphics
