#pragma once

#include <string>

namespace gfx {

class Device;

// What draws for a device, for the renderer's start-up line: the GL renderer's name, or "record"
// for the device that draws nothing.
std::string deviceName(Device& device);

// Whether the device's pictures are drawn by the processor rather than a graphics chip: a device
// made with a software driver kind, or a GL renderer that is one of the software rasterisers
// ("llvmpipe", "softpipe", "swrast"). The record device draws nothing and is no rasteriser.
bool drawsOnTheProcessor(Device& device);
// The same test on a GL renderer's name.
bool isSoftwareRendererName(const std::string& renderer);

} // namespace gfx
