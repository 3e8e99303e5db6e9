#pragma once

#include "kz/swf/display/geometry.h"

#include <cstddef>
#include <cstdint>

namespace kz {

// The numbers the menu render handler hands to the menu shaders, as pure functions of the kit's
// calls: the two constant layouts, the shape and bitmap matrices, the technique per blend value,
// the fill colours under a colour transform and the mesh cache's content hash.
//
// Matrices are 4x4 floats, row-major, for row vectors: translation in the fourth row.
class FlashRenderConstants {
public:
    // Layout 1, pixel stage: 21 four-byte values.
    struct DrawPixel {
        float colorMultiply[4] = {1, 1, 1, 1};
        float colorAdd[4] = {0, 0, 0, 0};
        float distanceThreshold = 0;
        float edgeSmoothing = 0;
        float unused10[2] = {0, 0};
        float filterColor[3] = {0, 0, 0};
        float filterAlpha = 0;
        float filterBlur[2] = {0, 0};
        float filterStrength = 0;
        float unused19 = 0;
        int32_t fillMode = 0;
    };
    static_assert(sizeof(DrawPixel) == 84, "layout 1 pixel constants are 84 bytes");

    // Layout 0: the projection of the frame rectangle (twips) to clip space with y down, then the
    // viewport matrix carrying the viewport's origin; and the pixel stage's (1/width, 1/height).
    static void frameVertex(float out[32], int x, int y, int width, int height, float x0, float x1, float y0, float y1);
    static void framePixel(float out[2], int width, int height);

    // The kit matrix as a shape matrix; as a bitmap matrix its x terms are divided by the bitmap's
    // width, its y terms by its height, and its third row is zero.
    static void shapeMatrix(const gameswf::matrix& m, float out[16]);
    static void bitmapMatrix(const gameswf::matrix& m, float width, float height, float out[16]);

    // Technique of the shape shader for a character's blend value: 7 -> 1, 3 -> 2, 2 -> 3,
    // 12 -> 4, anything else 0.
    static int techniqueForBlend(int blend);

    // A style's colour bytes: the kit colour (bytes r, g, b, a from the low byte up) times the
    // colour transform's multipliers, and the transform's add terms, each clamped to 0..255 and
    // truncated; both packed as the kit packs colours.
    static uint32_t multipliedColor(uint32_t rgba, const gameswf::color_transform& cx);
    static uint32_t additiveColor(const gameswf::color_transform& cx);
    // The colour bytes (as packed above) as the 0..1 values of the pixel constants.
    static void unitColor(uint32_t rgba, float out[4]);

    // The mesh cache's content hash over a shape's coordinate bytes.
    static uint64_t meshHash(const uint8_t* bytes, size_t size);
};

} // namespace kz
