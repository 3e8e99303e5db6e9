/*
 * Checks how a fill style turns a colour or bitmap, together with a colour transform, into the
 * pixel constants and bitmap matrix of a draw. The setters choose the mode and apply() writes the
 * results out. One style object is reused across fills, so the tests also show that a new fill
 * replaces the state of the last one.
 */
#include "kz/gameswf/kzFlashFillStyle.h"

#include <gtest/gtest.h>

namespace {

using kz::FlashFillStyle;
using kz::FlashRenderConstants;

// Supplies only a size, which the style needs to scale pixel coordinates to the 0..1 range of the
// bitmap.
class SizedBitmap : public gameswf::bitmap_info {
public:
    SizedBitmap(int w, int h) : m_width(w), m_height(h) {}
    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }

private:
    int m_width, m_height;
};

gameswf::color_transform alphaTimes(float a)
{
    gameswf::color_transform cx;
    cx.a_mul = a;
    return cx;
}

// A fill whose alpha after the colour transform is below 9 shows nothing.
TEST(FlashFillStyle, NearInvisibleFillsAreNotDrawn)
{
    const struct {
        // Alpha is the top byte and red the lowest, so 0x080000ff is red with alpha 8, just under
        // the limit.
        uint32_t rgba;
        float alphaMultiplier;
        bool visible;
    } cases[] = {
        {0xff0000ffu, 1.0f, true}, {0x080000ffu, 1.0f, false}, {0x090000ffu, 1.0f, true},
        {0xff0000ffu, 0.03f, false}, // 7.65 truncates to 7
        {0xff0000ffu, 0.04f, true},  // 10.2 truncates to 10
    };
    for (const auto& c : cases) {
        FlashFillStyle style;
        style.setColor(c.rgba, alphaTimes(c.alphaMultiplier));
        EXPECT_EQ(style.visible(), c.visible) << std::hex << c.rgba << " x " << c.alphaMultiplier;
    }
}

TEST(FlashFillStyle, ColourAndBitmapFillsFillTheDrawConstants)
{
    gameswf::color_transform cx;
    cx.r_mul = 0.5f;
    cx.g_add = 51;
    FlashFillStyle style;
    style.setColor(0xff3366ccu, cx);
    FlashRenderConstants::DrawPixel pixel;
    float bitmapMatrix[16];
    style.apply(pixel, bitmapMatrix);
    EXPECT_EQ(pixel.fillMode, FlashFillStyle::COLOR);
    // Red is 0xcc = 204, halved to 102. Green keeps its multiplier of 1, and its added 51 goes
    // separately into colorAdd as 51 / 255 = 0.2.
    EXPECT_FLOAT_EQ(pixel.colorMultiply[0], 102 / 255.0f);
    EXPECT_FLOAT_EQ(pixel.colorMultiply[1], 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(pixel.colorMultiply[3], 1.0f);
    EXPECT_FLOAT_EQ(pixel.colorAdd[1], 0.2f);
    EXPECT_FLOAT_EQ(bitmapMatrix[0], 1.0f);

    gameswf::bitmap_ref bitmap(new SizedBitmap(32, 16));
    gameswf::matrix toPixels;
    toPixels.a = toPixels.d = 0.05f;
    toPixels.tx = 8;
    for (const bool clamp : {true, false}) {
        // White's red of 255 times 0.5 is 127.5, which truncates to 127.
        style.setBitmap(bitmap.get(), toPixels, clamp, 7, cx);
        EXPECT_EQ(style.mode(), clamp ? FlashFillStyle::BITMAP_CLAMP : FlashFillStyle::BITMAP_REPEAT);
        EXPECT_EQ(style.technique(), 1);
        style.apply(pixel, bitmapMatrix);
        EXPECT_EQ(pixel.fillMode, style.mode());
        // The bitmap's colour is the transform's multipliers over white.
        EXPECT_FLOAT_EQ(pixel.colorMultiply[0], 127 / 255.0f);
        EXPECT_FLOAT_EQ(pixel.colorMultiply[2], 1.0f);
        // Each axis is divided by the bitmap's size, 32 across and 16 down, and the offset of 8
        // pixels becomes 8 / 32 = 0.25.
        EXPECT_FLOAT_EQ(bitmapMatrix[0], 0.05f / 32);
        EXPECT_FLOAT_EQ(bitmapMatrix[5], 0.05f / 16);
        EXPECT_FLOAT_EQ(bitmapMatrix[12], 0.25f);
        EXPECT_FLOAT_EQ(bitmapMatrix[10], 0.0f);
    }
    // A colour fill after it draws with blend 0 again.
    style.setColor(0xffffffffu, cx);
    EXPECT_EQ(style.technique(), 0);
    style.setWidth(12);
    EXPECT_EQ(style.width(), 12);
}

TEST(FlashFillStyleDeathTest, DrawingWithADisabledStyleIsFatal)
{
    FlashFillStyle style;
    style.setColor(0xffffffffu, {});
    // The colour set first gives the style a valid mode, so the failure can only come from
    // disable().
    style.disable();
    FlashRenderConstants::DrawPixel pixel;
    float bitmapMatrix[16];
    // The statement runs in a child process, so its abort does not end the test run, and the
    // failed condition must appear in the child's error output.
    EXPECT_DEATH(style.apply(pixel, bitmapMatrix), "m_mode != INVALID");
}

} // namespace
