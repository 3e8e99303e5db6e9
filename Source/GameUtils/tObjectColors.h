#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"

// One colour parameter of a mesh: slot 0 is "color", 1 "color2", n >= 2 "color<n + 1>".
struct ColorSlot {
    uint8_t slotIndex = 0;
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
};

// The colours of one mesh.
struct ObjectColorSet {
    ColorSlot slots[2];
    uint32_t count = 0; // slots in use, 0-2
};

// The colours of one mesh part of an object, by the part's number.
struct ObjectColorRecord {
    uint32_t partNumber = 0;
    ColorSlot slots[2];
    uint32_t count = 0; // slots in use, 0-2
};

using ObjectColorList = kz::DynamicArray<ObjectColorRecord>;
