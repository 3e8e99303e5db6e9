#pragma once

#include "kz/swf/display/draw_records.h"
#include "kz/swf/render/bitmap_info.h"

namespace gameswf {

// A gradient fill rendered once into an RGBA image (straight alpha), and the matrix that maps the
// shape's twips onto that image's pixels. The gradient square spans -16384..16384 twips of the
// gradient's own space: a linear gradient runs along its x, a radial one out from its centre.
struct gradient_image {
    static constexpr int kLinearWidth = 256;
    static constexpr int kRadialSize = 64;

    static image_rgba render(const fill_style& fill);
    static matrix bitmap_matrix(const fill_style& fill, int width, int height);
};

// A colour in the render handler's packing: bytes r, g, b, a from the low byte up.
uint32_t kit_rgba(uint32_t rgb, float alpha);

} // namespace gameswf
