#include "platform/gfx/gfxDeviceName.h"

#include "platform/gfx/gl/glDevice.h"

namespace gfx {

std::string deviceName(Device& device)
{
    if (auto* gl = dynamic_cast<gl::GlDevice*>(&device))
        return gl->renderer();
    return "record";
}

} // namespace gfx
