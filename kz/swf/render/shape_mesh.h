#pragma once

#include "kz/swf/display/draw_records.h"

#include <cstdint>
#include <vector>

namespace gameswf {

// The drawing API's records turned into what the render handler draws: one triangle list per
// fill (its paths' contours together, even-odd) and one line strip per path drawn with a line
// style. Curves are flattened to kCurveTolerance twips; coordinates are int16 twips pairs,
// clamped to the int16 range.
struct shape_mesh {
    static constexpr float kCurveTolerance = 4.0f;

    struct fill_mesh {
        int fill = -1; // index into draw_records::fills
        std::vector<int16_t> triangles;
    };
    struct line_mesh {
        int line = -1; // index into draw_records::lines
        std::vector<int16_t> strip;
    };
    std::vector<fill_mesh> fills;
    std::vector<line_mesh> lines;

    static shape_mesh build(const draw_records& records);
};

} // namespace gameswf
