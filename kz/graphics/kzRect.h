#pragma once

#include <cstdint>

namespace kz::graphics {

// A rectangle of pixels, right and bottom exclusive.
struct Rect {
    int32_t m_left = 0;
    int32_t m_top = 0;
    int32_t m_right = 0;
    int32_t m_bottom = 0;
};

} // namespace kz::graphics
