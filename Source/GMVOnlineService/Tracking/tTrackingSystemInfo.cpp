/*
 * Collects the machine's processor, memory, system, pad, graphics, display and network figures
 * into one value for the "PC_SPECS" tag. readPCSpecs asks the platform calls one after another and
 * leaves the video part to getVideoControllerInfo, which asks the graphics layer and the display
 * information and names the maker through videoMakerName. A failed query leaves its fields at
 * their defaults and does not stop the others.
 */
#include "Source/GMVOnlineService/Tracking/tTrackingSystemInfo.h"

#include "kz/input/kzXboxPads.h"
#include "platform/display/displayInfo.h"
#include "platform/gfx/gfx.h"
#include "platform/os/osSystemInfo.h"

#include <cstdio>

namespace {

struct VideoMaker {
    uint32_t vendorId;
    const char* name;
};

// The makers of the adapters a player is likely to have, by PCI vendor id.
constexpr VideoMaker kVideoMakers[] = {
    {0x1002, "Advanced Micro Devices, Inc."},
    {0x1022, "Advanced Micro Devices, Inc."},
    {0x10DE, "NVIDIA"},
    {0x8086, "Intel Corporation"},
    {0x1414, "Microsoft"},
    {0x15AD, "VMware"},
    {0x1AF4, "Red Hat, Inc."},
    {0x1234, "QEMU"},
    {0x80EE, "Oracle Corporation"},
    {0x1A03, "ASPEED Technology"},
    {0x102B, "Matrox"},
    {0x5143, "Qualcomm"},
    {0x13B5, "ARM"},
    {0x1010, "Imagination Technologies"},
};

} // namespace

std::string videoMakerName(uint32_t vendorId)
{
    if (vendorId == 0)
        return {};
    for (const VideoMaker& maker : kVideoMakers)
        if (maker.vendorId == vendorId)
            return maker.name;
    // At least four hex digits: 0x12 gives "0x0012". The longest text, "0x" with eight digits and
    // the terminator, takes 11 of the 16 bytes.
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04x", vendorId);
    return text;
}

bool getVideoControllerInfo(PCSpecsVideoInfo& out)
{
    // Cleared first, so that an early return leaves no values of an earlier query.
    out = PCSpecsVideoInfo();
    if (gfx::settings().recordOnly)
        return false;
    gfx::AdapterDesc adapter;
    if (gfx::factory().adapter(0, adapter) != gfx::Result::Ok)
        return false;
    out.videoProcessor = adapter.description;
    out.adapterCompatibility = videoMakerName(adapter.vendorId);
    out.caption = adapter.description;
    out.adapterRam = adapter.dedicatedVideoMemory;
    // The mode and the monitors need a display: headless they stay empty, as a failed query.
    platform::display::DisplayInfo& display = platform::display::systemDisplayInfo();
    platform::display::Mode mode;
    uint32_t monitors = 0;
    // Both queries must succeed before either value is written, so a mode never stands beside a
    // monitor count that failed.
    if (display.readCurrentMode(mode) && display.countMonitors(monitors)) {
        char text[32];
        std::snprintf(text, sizeof(text), "%u x %u", mode.width, mode.height);
        out.videoModeDescription = text;
        out.monitorCount = monitors;
    }
    return true;
}

TrackingPCSpecs readPCSpecs()
{
    TrackingPCSpecs specs;
    specs.processor = platform::os::getCPUVendor();
    specs.processors = platform::os::getProcessorCount();
    specs.speedMHz = platform::os::getCPUSpeedMHz();
    platform::os::PCSpecsOSInfo os;
    if (platform::os::getOSMemoryInfo(os))
        specs.memoryKiB = os.totalVisibleMemory;
    char name[300];
    if (platform::os::getOSDisplayString(name, sizeof(name)))
        specs.os = name;
    // One connected pad is enough; once it is found, the || skips asking for the rest.
    for (uint32_t pad = 0; pad < kz::event::kXboxPadCount; ++pad)
        specs.padConnected = specs.padConnected || kz::event::isXboxPadConnected(pad);
    // The result can be ignored: on false the video part is already back at its defaults.
    getVideoControllerInfo(specs.video);
    specs.bandwidth = platform::os::getCachedNetworkBandwidth();
    return specs;
}
