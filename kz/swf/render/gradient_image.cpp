/*
 * Turns a gradient fill into a small RGBA image and the matrix that lays it over a shape. render
 * computes a ratio of 0 to 255 for each pixel centre and asks sample_stops for the colour there.
 * bitmap_matrix must get the size of the image render made, since its scale and centre come from
 * it.
 */
#include "kz/swf/render/gradient_image.h"

#include <algorithm>
#include <cmath>

namespace gameswf {

namespace {

constexpr float kGradientHalf = 16384.0f;

uint8_t unit_byte(float v)
{
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

// The colour at a ratio 0..255: stops before the first and after the last hold their colour.
void sample_stops(const std::vector<fill_style::stop>& stops, float ratio, uint8_t* out)
{
    const fill_style::stop* lo = &stops.front();
    const fill_style::stop* hi = &stops.front();
    // Leaves lo at the last stop below the ratio and hi at the first one at or above it, so the
    // stops must be in ascending order. With stops at 0 and 255, ratio 51 gives t = 0.2. Past the
    // last stop both point at it, and the zero span avoids a division.
    for (const fill_style::stop& s : stops) {
        hi = &s;
        if (s.ratio >= ratio)
            break;
        lo = &s;
    }
    const float span = static_cast<float>(hi->ratio) - static_cast<float>(lo->ratio);
    const float t = span > 0 ? std::clamp((ratio - lo->ratio) / span, 0.0f, 1.0f) : (ratio >= hi->ratio ? 1.0f : 0.0f);
    for (int channel = 0; channel < 3; ++channel) {
        const int shift = 16 - 8 * channel;
        const float a = static_cast<float>(lo->color >> shift & 0xFF), b = static_cast<float>(hi->color >> shift & 0xFF);
        out[channel] = static_cast<uint8_t>(std::lround(a + (b - a) * t));
    }
    out[3] = unit_byte(lo->alpha + (hi->alpha - lo->alpha) * t);
}

} // namespace

uint32_t kit_rgba(uint32_t rgb, float alpha)
{
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    // For example, 0xFF8000 with alpha 1 becomes 0xFF0080FF.
    return r | g << 8 | b << 16 | static_cast<uint32_t>(unit_byte(alpha)) << 24;
}

image_rgba gradient_image::render(const fill_style& fill)
{
    image_rgba image;
    const bool radial = fill.kind == fill_style::RADIAL;
    image.width = radial ? kRadialSize : kLinearWidth;
    image.height = radial ? kRadialSize : 1;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
    // Without stops the pixels stay zero, fully transparent; sample_stops needs at least one.
    if (fill.stops.empty())
        return image;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            float ratio;
            if (radial) {
                const float half = kRadialSize / 2.0f;
                const float dx = (x + 0.5f - half) / half, dy = (y + 0.5f - half) / half;
                ratio = std::sqrt(dx * dx + dy * dy) * 255.0f;
            } else {
                ratio = (x + 0.5f) / image.width * 255.0f;
            }
            // Corners of a radial image lie outside the circle, with ratios near 355, and take the
            // colour at 255.
            sample_stops(fill.stops, std::min(ratio, 255.0f), &image.pixels[(static_cast<size_t>(y) * image.width + x) * 4]);
        }
    }
    return image;
}

matrix gradient_image::bitmap_matrix(const fill_style& fill, int width, int height)
{
    // Shape twips -> gradient square -> image pixels.
    matrix to_pixels;
    // At width 256 the scale is 1/128, so x = -16384 lands on pixel 0 and 16384 on 256.
    to_pixels.a = width / (2.0f * kGradientHalf);
    to_pixels.d = height / (2.0f * kGradientHalf);
    to_pixels.tx = width / 2.0f;
    to_pixels.ty = height / 2.0f;
    return to_pixels.concat(fill.gradient_matrix.inverse());
}

} // namespace gameswf
