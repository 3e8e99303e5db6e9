#pragma once

// The player's machine as the usage tracking's "PC_SPECS" tag reports it: the processor, memory,
// system and network from the platform's system information, the graphics adapter from the
// graphics layer, the displays and the game pads.

#include <cstdint>
#include <string>

// The graphics adapter and the displays; numbers 0 and texts empty when the query failed (on the
// record device, or without a display for the mode and the monitors).
struct PCSpecsVideoInfo {
    // The adapter's description and maker.
    std::string videoProcessor;
    std::string adapterCompatibility;
    std::string caption;
    // The desktop's current mode, "1920 x 1080".
    std::string videoModeDescription;
    // Bytes of dedicated video memory (0 when the machine does not report it).
    uint64_t adapterRam = 0;
    uint32_t monitorCount = 0;
};

// The adapter of the graphics layer (adapter 0); false on the record device, which has none.
bool getVideoControllerInfo(PCSpecsVideoInfo& out);

// The maker of a graphics adapter by its PCI vendor id; "0x" and the id for one not listed,
// empty for 0 (not known).
std::string videoMakerName(uint32_t vendorId);

// Everything PC_SPECS reports but the player's name, found again for each tag (the bandwidth
// once, cached).
struct TrackingPCSpecs {
    std::string processor;
    int32_t processors = 0;
    int32_t speedMHz = 0;
    // KiB; 0 when the memory could not be read.
    uint64_t memoryKiB = 0;
    std::string os;
    bool padConnected = false;
    PCSpecsVideoInfo video;
    // Bits per second.
    uint64_t bandwidth = 0;
};

TrackingPCSpecs readPCSpecs();
