#pragma once

#include "kz/base/kzDynamicArray.h"

#include <cstdint>

// The description of one event: its place on the world map and its tracks with their prizes.
struct EventInfo {
    struct Track {
        uint16_t id = 0;
        uint16_t prize = 0;
    };

    uint16_t id = 0;
    uint8_t order = 0;
    uint8_t contextId = 0;
    uint16_t medalsToUnlock = 0;
    uint8_t licence = 0;
    uint8_t world = 0;
    uint8_t showButtonInfo = 0;
    // 1 marks a licence test.
    int32_t type = 0;
    uint8_t pack = 0;
    uint16_t worldX = 0;
    uint16_t worldY = 0;
    int32_t difficulty = -1;
    uint8_t part = 0;
    kz::DynamicArray<Track> tracks;
};
