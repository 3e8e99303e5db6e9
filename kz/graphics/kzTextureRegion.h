#pragma once

#include <cstdint>

namespace kz::graphics {

// One rectangle of a texture. The two middle values and the flag are the texture atlas's; a
// texture's own region is 0, 0 and its full size.
struct TextureRegion {
    uint16_t m_x = 0;
    uint16_t m_y = 0;
    uint16_t m_atlasValue0 = 0;
    uint16_t m_atlasValue1 = 0;
    uint16_t m_width = 0;
    uint16_t m_height = 0;
    uint8_t m_id = 0;
    uint8_t m_flag = 0;
};

} // namespace kz::graphics
