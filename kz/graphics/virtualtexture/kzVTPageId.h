#pragma once

#include <cstdint>

namespace kz::graphics::engine {

// A page of the virtual texture: level L has 2^L × 2^L pages of 128 × 128 texels; level 0 is the
// coarsest and level 11 the finest.
struct VTPageId {
    static constexpr uint16_t kFinestLevel = 11;
    // A level that no page has: the base of composed window pages.
    static constexpr uint16_t kNoBaseLevel = 13;

    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t level = 0;

    // Orders the page files and keys the page table.
    uint32_t key() const { return uint32_t(x) | uint32_t(y) << 12 | uint32_t(level) << 24; }

    static VTPageId fromKey(uint32_t key)
    {
        return {uint16_t(key & 0xFFF), uint16_t(key >> 12 & 0xFFF), uint16_t(key >> 24)};
    }

    // A texel of the request pass, read as a little-endian 32-bit value: x low byte, y low byte,
    // then the high nibbles of x and y, then 4 bits of level; the top 4 bits mean nothing.
    static VTPageId fromRequestTexel(uint32_t texel)
    {
        const uint16_t x = uint16_t((texel & 0xFF) | (texel >> 16 & 0xF) << 8);
        const uint16_t y = uint16_t((texel >> 8 & 0xFF) | (texel >> 20 & 0xF) << 8);
        return {x, y, uint16_t(texel >> 24 & 0xF)};
    }

    bool operator==(const VTPageId& other) const = default;
};

// Where a page's texels come from in the virtual texture: texel origin and texels per page texel.
struct VTPageMapping {
    uint32_t x = 0;
    uint32_t y = 0;
    float scale = 0.0f;
};

} // namespace kz::graphics::engine
