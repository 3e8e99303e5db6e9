/*
 * Turns a fill into shader constants: setColor or setBitmap folds the colour transform into one
 * multiplying and one added colour, and apply later unpacks them for a draw, with the fill mode
 * and bitmap matrix.
 */
#include "kz/gameswf/kzFlashFillStyle.h"

#include "kz/base/kzLogSink.h"

namespace kz {

void FlashFillStyle::setColor(uint32_t rgba, const gameswf::color_transform& cx)
{
    // A bitmap from an earlier fill stays held; only the mode changes what is drawn.
    m_mode = COLOR;
    m_blend = 0;
    m_color = FlashRenderConstants::multipliedColor(rgba, cx);
    m_additive = FlashRenderConstants::additiveColor(cx);
}

void FlashFillStyle::setBitmap(gameswf::bitmap_info* bitmap, const gameswf::matrix& m, bool clamp, int blend,
    const gameswf::color_transform& cx)
{
    m_blend = blend;
    m_mode = clamp ? BITMAP_CLAMP : BITMAP_REPEAT;
    // Counted before the old bitmap is let go, so setting the same one again cannot free it.
    if (bitmap != nullptr)
        bitmap->add_ref();
    m_bitmap = gameswf::bitmap_ref(bitmap);
    m_bitmapMatrix = m;
    // White, so that the transform alone tints the bitmap.
    m_color = FlashRenderConstants::multipliedColor(0xFFFFFFFFu, cx);
    m_additive = FlashRenderConstants::additiveColor(cx);
}

void FlashFillStyle::apply(FlashRenderConstants::DrawPixel& pixel, float bitmapMatrix[16]) const
{
    KZ_ASSERT(m_mode != INVALID);
    FlashRenderConstants::unitColor(m_color, pixel.colorMultiply);
    FlashRenderConstants::unitColor(m_additive, pixel.colorAdd);
    pixel.fillMode = m_mode;
    const gameswf::bitmap_info* b = m_bitmap.get();
    // A bitmap of size 0 counts as 1 x 1 too.
    const bool sized = b != nullptr && b->get_width() > 0 && b->get_height() > 0;
    FlashRenderConstants::bitmapMatrix(m_bitmapMatrix, sized ? static_cast<float>(b->get_width()) : 1.0f,
        sized ? static_cast<float>(b->get_height()) : 1.0f, bitmapMatrix);
}

} // namespace kz
