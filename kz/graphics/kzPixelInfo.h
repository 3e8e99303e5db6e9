#pragma once

#include <cstdint>

namespace kz::graphics {

// Where each channel of a pixel format sits in its stored value. Channels are indexed alpha, red,
// green, blue. A channel's mask covers its stored bits, its shift is the position of their lowest
// bit and its loss is the number of bits by which an 8-bit value is reduced to the stored width.
// A format without a layout row keeps zero shifts, masks and losses and only its bits per pixel.
struct PixelInfo {
    enum Channel { Alpha = 0, Red = 1, Green = 2, Blue = 3 };

    uint32_t m_format = 0;
    uint32_t m_shift[4] = {};
    uint32_t m_mask[4] = {};
    uint32_t m_loss[4] = {};
    uint32_t m_bitsPerPixel = 0;

    // The channel of a value stored in layout `from`, placed as layout `to` stores it: widened to
    // 8 bits by the source's loss, then narrowed by the target's. A channel the target does not
    // store (mask 0) gives 0 rather than landing on another channel's bits.
    static uint32_t moveChannel(uint32_t value, const PixelInfo& from, const PixelInfo& to, Channel channel)
    {
        const uint32_t eightBit = ((value & from.m_mask[channel]) >> from.m_shift[channel]) << from.m_loss[channel];
        return ((eightBit >> to.m_loss[channel]) << to.m_shift[channel]) & to.m_mask[channel];
    }
};

} // namespace kz::graphics
