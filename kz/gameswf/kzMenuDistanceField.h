#pragma once

#include <cstdint>
#include <vector>

namespace kz {

// The menu glyphs' signed-distance bitmaps: a one-bit glyph rendering, 256 pixels to the em, padded
// by 32 pixels on every side and sampled every eighth pixel. Each sample holds 127 plus twice the
// distance to the nearest pixel of the other kind inside the glyph, 127 minus twice that outside,
// clamped to 0..255. The search walks a fixed table of offsets ordered by distance and examines one
// offset in five, so distances come out up to a few pixels long near the table's reach.
class MenuDistanceField {
public:
    struct Offset {
        int8_t dx, dy;
    };
    static constexpr int kOffsetCount = 12672;
    static constexpr int kPadding = 64;
    static constexpr int kStep = 8;
    static constexpr int kMargin = 128;
    // The distance when no examined offset reaches a pixel of the other kind.
    static constexpr int kUnreached = 128;

    struct Bitmap {
        int width = 0, height = 0;
        std::vector<uint8_t> bytes; // rows of width bytes
    };

    // Every offset within -63..63 by increasing squared length; among equal lengths by decreasing
    // angle, counter-clockwise from the positive x axis, from 90 degrees round to -180.
    static const std::vector<Offset>& offsets();
    // The integer square root (rounded down) of 0..32767.
    static int isqrt(int value);

    // From a one-bit rendering of width x height pixels (rows of pitch bytes, most significant bit
    // first): a bitmap of (width + 64) / 8 x (height + 64) / 8 bytes. Empty for an empty rendering.
    static Bitmap build(const uint8_t* bits, int pitch, int width, int height);
};

} // namespace kz
