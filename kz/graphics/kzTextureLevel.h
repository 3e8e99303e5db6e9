#pragma once

#include <cstdint>

namespace kz::graphics {

// One mip level of texture data held in system memory.
struct TextureLevel {
    uint8_t* m_pixels = nullptr;
    // The level's width in pixels for levels made together, the byte count of a level 0 allocated
    // alone.
    uint32_t m_value = 0;
    uint32_t m_spare = 0;
};

} // namespace kz::graphics
