#pragma once

#include "kz/base/kzDynamicArray.h"

namespace kz::graphics {
class Material;
}

// One line of the track renderer's line batches, which the editor's visuals of every kind append
// to during the prepare step: drawn as a camera-facing quad of half-width `width` from a to b.
struct LineRecord {
    float a[3] = {};
    float b[3] = {};
    float colour[4] = {};
    float width = 0.0f;
    // The batch material the record was made for; the batch's own material is what draws it.
    kz::graphics::Material* texture = nullptr;
    // The smaller squared distance from the main camera to a or b: the nearest lines draw first.
    float key = 0.0f;
};

// A batch's records, grown by doubling from a capacity of 2.
using LineRecordArray = kz::DynamicArray<LineRecord>;
