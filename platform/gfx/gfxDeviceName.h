#pragma once

#include <string>

namespace gfx {

class Device;

// What draws for a device, for the renderer's start-up line: the GL renderer's name, or "record"
// for the device that draws nothing.
std::string deviceName(Device& device);

} // namespace gfx
