/*
 * Tells from a device's dynamic type and GL renderer string what does its drawing; a device that
 * is not a GlDevice is named "record".
 */
#include "platform/gfx/gfxDeviceName.h"

#include "platform/gfx/gl/glDevice.h"

namespace gfx {

std::string deviceName(Device& device)
{
    if (auto* gl = dynamic_cast<gl::GlDevice*>(&device))
        return gl->renderer();
    return "record";
}

bool isSoftwareRendererName(const std::string& renderer)
{
    // A case-sensitive substring match, so text around the name does not matter.
    for (const char* name : {"llvmpipe", "softpipe", "swrast"})
        if (renderer.find(name) != std::string::npos)
            return true;
    return false;
}

bool drawsOnTheProcessor(Device& device)
{
    auto* gl = dynamic_cast<gl::GlDevice*>(&device);
    if (gl == nullptr)
        return false;
    return device.driverKind() != DriverKind::Hardware || isSoftwareRendererName(gl->renderer());
}

} // namespace gfx
