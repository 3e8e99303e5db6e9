#pragma once

#include "kz/swf/display/geometry.h"

#include <cstdint>
#include <vector>

namespace gameswf {

// A fill of the drawing API: solid, or a linear/radial gradient of up to 15 stops over a matrix.
struct fill_style {
    enum kind_t { SOLID, LINEAR, RADIAL };
    kind_t kind = SOLID;
    uint32_t color = 0;       // solid: 0xRRGGBB
    float alpha = 1;          // solid: 0..1
    struct stop {
        uint32_t color = 0;
        float alpha = 1;
        uint8_t ratio = 0;
    };
    std::vector<stop> stops;
    matrix gradient_matrix;
};

// A line style: the width is kept for the record, lines are drawn one pixel wide.
struct line_style {
    float width = 0; // pixels
    uint32_t color = 0;
    float alpha = 1;
};

// One path of the drawing API: a start point and edges (a straight edge has its control point
// on its anchor), with the fill and line style in force when it was drawn (-1 none).
struct draw_path {
    struct edge {
        float cx, cy, ax, ay; // twips
        bool curve;
    };
    int fill = -1;
    int line = -1;
    float start_x = 0, start_y = 0;
    std::vector<edge> edges;
};

// What a clip's drawing calls made: styles and paths, with a change count the drawing compares.
struct draw_records {
    std::vector<fill_style> fills;
    std::vector<line_style> lines;
    std::vector<draw_path> paths;
    uint32_t changes = 0;

    rect bounds() const
    {
        rect r;
        for (const draw_path& path : paths) {
            if (path.edges.empty())
                continue;
            r.add(path.start_x, path.start_y);
            for (const draw_path::edge& e : path.edges) {
                r.add(e.ax, e.ay);
                if (e.curve)
                    r.add(e.cx, e.cy);
            }
        }
        return r;
    }
};

} // namespace gameswf
