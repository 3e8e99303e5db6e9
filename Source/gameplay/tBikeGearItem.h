#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

// What the bike needs of one gear item or bike part of the gear catalogue: the library object
// its attach point switches to (both ids 0: no switch), its colour channels, the attach-point
// name, and for outfits and sets the ids of the items they list.
struct BikeGearItem {
    // Colour channel: the gear slot whose colour it takes (rider items) and the materials
    // (mesh colour keys) that receive it.
    struct ColorChannel {
        uint8_t index = 0;
        kz::DynamicArray<kz::String> materials;
    };

    int32_t slot = 0;
    uint32_t objectIds[2] = {0, 0};
    kz::DynamicArray<ColorChannel> channels;
    kz::String attachPoint;
    kz::DynamicArray<uint16_t> members;
};
