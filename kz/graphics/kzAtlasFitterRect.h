#pragma once

#include "kz/graphics/kzRectangleFitter.h"

#include <cstdint>

namespace kz::graphics {

class Texture;

// The packer's record of one atlas entry. Entries with a packer option sort above all entries
// without one of less than 2^24 pixels.
struct MyFitterRect : RectangleFitter::FitterRect {
    MyFitterRect(int32_t width, int32_t height, Texture* texture, int32_t firstRegion, int32_t packerOption)
        : FitterRect(0, 0, width, height), m_texture(texture), m_firstRegion(firstRegion), m_packerOption(packerOption)
    {
    }

    // width x height + option x 2^24, wrapping in 32 bits.
    uint32_t getKey() const override
    {
        return uint32_t(m_width) * uint32_t(m_height) + (uint32_t(m_packerOption) << 24);
    }

    Texture* m_texture;
    int32_t m_firstRegion;
    int32_t m_packerOption;
};

} // namespace kz::graphics
