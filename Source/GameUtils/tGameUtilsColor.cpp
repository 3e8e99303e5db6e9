/*
 * Converts colours between kz::Color floats, hue/saturation/value and packed 16-bit RGB565, and
 * compares them within a small tolerance. The functions share no state, so they can be called in
 * any order. Hue runs from 0 to 1 for a full turn, and alpha is dropped on the way to HSV or
 * RGB565.
 */
#include "Source/GameUtils/tGameUtils.h"

#include <cmath>

kz::Color GameUtils::hsvToRgb(const Hsv& hsv)
{
    const float v = hsv.v > 1.0f ? 1.0f : hsv.v;
    const float s = hsv.s;
    // Hue 0.25 with s and v at 1 gives d = 1.5, so sector 1 and within 0.5; then m = 0.5, n = 0
    // and the result is (0.5, 1, 0).
    const float d = hsv.h * 6.0f;
    const float sector = std::floor(d);
    const float within = d - sector;
    // A hue that is not a number lands in no sector and comes out black.
    const int i = sector >= 0.0f && sector <= 6.0f ? static_cast<int>(sector) : -1;
    // Rising through odd sectors, falling through even ones.
    const float f = (i & 1) != 0 ? within : 1.0f - within;
    const float m = v * (1.0f - s * f);
    const float n = v * (1.0f - s);
    switch (i) {
    // Hue 1.0 lands in sector 6 and shares this case, so a full turn gives the same colour as hue
    // 0.
    case 0:
    case 6:
        return kz::Color(v, m, n, 1.0f);
    case 1:
        return kz::Color(m, v, n, 1.0f);
    case 2:
        return kz::Color(n, v, m, 1.0f);
    case 3:
        return kz::Color(n, m, v, 1.0f);
    case 4:
        return kz::Color(m, n, v, 1.0f);
    case 5:
        return kz::Color(v, n, m, 1.0f);
    default:
        return kz::Color(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

GameUtils::Hsv GameUtils::rgbToHsv(const kz::Color& color)
{
    const float r = color.r;
    const float g = color.g;
    const float b = color.b;
    const float max = std::fmax(r, std::fmax(g, b));
    const float min = std::fmin(r, std::fmin(g, b));
    Hsv hsv;
    hsv.v = max;
    // Black leaves before the division by max; hue and saturation keep the values Hsv starts with.
    if (max == 0.0f)
        return hsv;
    const float range = max - min;
    hsv.s = range / max;
    // Greys have a range of 0, which the hue below would divide by.
    if (hsv.s == 0.0f)
        return hsv;
    float hue;
    if (r == max)
        hue = (g - b) / range;
    else if (g == max)
        hue = (b - r) / range + 2.0f;
    else
        hue = (r - g) / range + 4.0f;
    hue *= 0.16666667f;
    // Reds with more blue than green come out negative: (1, 0, 0.5) gives -0.083, which wraps to
    // 0.917.
    if (hue < 0.0f)
        hue += 1.0f;
    hsv.h = hue;
    return hsv;
}

GameUtils::Rgb GameUtils::colorFromRGB565(std::uint16_t value)
{
    const float scale = 0.003921569f;
    Rgb rgb;
    rgb.r = static_cast<float>((value >> 11) * 8) * scale;
    rgb.g = static_cast<float>(((value >> 5) & 63) * 4) * scale;
    rgb.b = static_cast<float>((value & 31) * 8) * scale;
    return rgb;
}

std::uint16_t GameUtils::packRGB565(int red, int green, int blue)
{
    // Expects 0..255 per channel and drops the low bits: (255, 128, 0) becomes 31, 32, 0, packed
    // as 0xFC00.
    return static_cast<std::uint16_t>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
}

std::uint16_t GameUtils::colorToRGB565(const kz::Color& color)
{
    // Components outside 0..1 are held to a byte so that they cannot spill into the other fields.
    auto toByte = [](float component) {
        const float scaled = component * 255.0f;
        // Written as a negated test so that NaN also becomes 0 and never reaches the integer cast.
        if (!(scaled > 0.0f))
            return 0;
        return scaled >= 255.0f ? 255 : static_cast<int>(scaled);
    };
    return packRGB565(toByte(color.r), toByte(color.g), toByte(color.b));
}

bool GameUtils::colorsEqual(const kz::Color& a, const kz::Color& b)
{
    auto near = [](float x, float y) { return x > y - 0.001f && x < y + 0.001f; };
    return near(a.r, b.r) && near(a.g, b.g) && near(a.b, b.b) && near(a.a, b.a);
}
