#pragma once

#include <cstdint>
#include <string>

namespace gameswf {

// A text field's format (TextFormat's members). Sizes and margins in pixels.
struct text_format {
    std::string font = "_sans";
    float size = 12;
    uint32_t color = 0; // 0xRRGGBB
    bool bold = false;
    bool italic = false;
    std::string align = "left";
    float left_margin = 0, right_margin = 0, indent = 0, leading = 0;
};

} // namespace gameswf
