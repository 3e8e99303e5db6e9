#pragma once

#include "kz/gameswf/kzFlashRenderConstants.h"

#include "kz/swf/display/geometry.h"
#include "kz/swf/render/bitmap_info.h"

#include <cstdint>

namespace kz {

// One style slot of the menu render handler (fill side 0, fill side 1 or the line style): a colour
// or a bitmap fill with the colour transform in force when it was set, and what a draw with it
// hands to the shape shader.
class FlashFillStyle {
public:
    enum Mode : int { INVALID = 0, COLOR = 1, BITMAP_REPEAT = 2, BITMAP_CLAMP = 3 };
    // Below this alpha byte a draw shows nothing and is skipped.
    static constexpr uint32_t kMinVisibleAlpha = 9;

    void disable() { m_mode = INVALID; }
    // A colour (bytes r, g, b, a from the low byte up) under the colour transform; blend 0.
    void setColor(uint32_t rgba, const gameswf::color_transform& cx);
    // A bitmap fill: the matrix maps shape twips to bitmap pixels; the bitmap is held counted.
    void setBitmap(gameswf::bitmap_info* bitmap, const gameswf::matrix& m, bool clamp, int blend, const gameswf::color_transform& cx);
    // Lines are one pixel wide: the width is kept only.
    void setWidth(float width) { m_width = width; }

    int mode() const { return m_mode; }
    int blend() const { return m_blend; }
    uint32_t color() const { return m_color; }
    uint32_t additive() const { return m_additive; }
    gameswf::bitmap_info* bitmap() const { return m_bitmap.get(); }
    float width() const { return m_width; }
    bool visible() const { return (m_color >> 24) >= kMinVisibleAlpha; }
    int technique() const { return FlashRenderConstants::techniqueForBlend(m_blend); }

    // The style's share of a draw's constants: colour multiply and add, the fill mode, and the
    // bitmap matrix (over the bitmap's size, 1 x 1 without one). A disabled style is never drawn.
    void apply(FlashRenderConstants::DrawPixel& pixel, float bitmapMatrix[16]) const;

private:
    int m_blend = 0;
    int m_mode = INVALID;
    uint32_t m_color = 0xFFFFFFFFu;
    uint32_t m_additive = 0;
    gameswf::bitmap_ref m_bitmap;
    gameswf::matrix m_bitmapMatrix;
    float m_width = 0;
};

} // namespace kz
