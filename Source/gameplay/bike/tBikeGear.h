#pragma once

#include <cstdint>

namespace kz {
class ByteReader;
class ByteWriter;
} // namespace kz

// Which rider gear and bike parts a bike wears, and in which colours: 99 unsigned 16-bit values,
// 198 bytes. Input recordings store it unchanged and the multiplayer bike selection sends it, so
// its byte form is fixed: the values in the order of the members below, each little-endian.
// Colours are 16-bit 5-6-5 values (GameUtils::colorFromRGB565).
struct BikeGear {
    static constexpr int kRiderSlots = 12;
    static constexpr int kBikePartSlots = 21;
    // Rider slot 11 carries an outfit, bike-part slot 20 a set: items that list other items.
    static constexpr int kOutfitSlot = 11;
    static constexpr int kSetSlot = 20;
    static constexpr int kValueCount = kRiderSlots * 3 + kBikePartSlots * 3;
    static constexpr int kByteSize = kValueCount * 2;

    uint16_t riderItems[kRiderSlots] = {};           // bytes 0..23
    uint16_t riderColors[kRiderSlots][2] = {};       // bytes 24..71
    uint16_t bikeParts[kBikePartSlots] = {};         // bytes 72..113
    uint16_t bikePartColors[kBikePartSlots][2] = {}; // bytes 114..197

    // Value by value; a short record fails the reader and leaves the values read so far.
    bool read(kz::ByteReader& in);
    void write(kz::ByteWriter& out) const;

    bool operator==(const BikeGear& other) const;
};
