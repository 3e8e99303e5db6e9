#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/base/kzFactoryRegistry.h"

namespace kz::graphics {

// Makes the renderer over the display (service 12) that exists by then (registered under index 0).
class WinRendererFactory : public RendererFactory {
public:
    // The renderer, also when no driver gave it a device (WinDX11Renderer::isReady tells); null
    // without a display.
    Renderer* create(int argument) override;
};

} // namespace kz::graphics
