/*
 * Turns a clear colour of four floats into the bytes of one texel. encodeClearColour picks the
 * packing by format and sends the channels through small converters: unorm or snorm16 for fixed
 * point, linearToSrgb before unorm for sRGB colour, floatToHalf for half floats. The converters
 * keep no state, and halfToFloat, the way back from floatToHalf, is not used by the encoder.
 */
#include "platform/gfx/gfxFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gfx {

uint16_t floatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    // Rebases the exponent from float's bias of 127 to half's 15: 1.0 stores 127, gives 15 here
    // and ends as 0x3c00.
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffff;
    if (((bits >> 23) & 0xff) == 0xff)
        return uint16_t(sign | 0x7c00 | (mantissa ? 0x200 : 0));
    if (exponent >= 31)
        return uint16_t(sign | 0x7c00);
    if (exponent <= 0) {
        if (exponent < -10)
            return uint16_t(sign);
        // Below half's normal range the implicit leading one must be made explicit before the
        // shift. For 2^-24 the exponent is -9, the shift 23 and the result 1, the smallest half
        // above zero.
        mantissa |= 0x800000;
        const uint32_t shift = uint32_t(14 - exponent);
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1);
        const uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return uint16_t(sign | half);
    }
    uint32_t half = (uint32_t(exponent) << 10) | (mantissa >> 13);
    const uint32_t rest = mantissa & 0x1fff;
    // Rounds to nearest, ties to even. A carry out of the mantissa correctly moves into the
    // exponent: 65520 goes from 0x7bff to 0x7c00, which is infinity.
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1)))
        ++half;
    return uint16_t(sign | half);
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000) << 16;
    const uint32_t exponent = (half >> 10) & 0x1f;
    const uint32_t mantissa = half & 0x3ff;
    float value;
    if (exponent == 0)
        value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31)
        value = mantissa ? NAN : INFINITY;
    else
        value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    // The sign is added as a bit so that 0x8000 comes back as negative zero.
    bits |= sign;
    std::memcpy(&value, &bits, 4);
    return value;
}

float linearToSrgb(float linear)
{
    const float c = std::clamp(linear, 0.0f, 1.0f);
    return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}

namespace {

uint32_t unorm(float value, uint32_t bits)
{
    const float max = float((1u << bits) - 1);
    // Halves round away from zero: 0.5 in 8 bits is 127.5 and becomes 128.
    return uint32_t(std::lround(std::clamp(value, 0.0f, 1.0f) * max));
}

int16_t snorm16(float value)
{
    return int16_t(std::lround(std::clamp(value, -1.0f, 1.0f) * 32767.0f));
}

template <typename T>
void put(uint8_t* texel, size_t index, T value)
{
    std::memcpy(texel + index * sizeof(T), &value, sizeof(T));
}

} // namespace

bool encodeClearColour(Format format, const float c[4], uint8_t* texel)
{
    switch (format) {
    case Format::R8G8B8A8_UNORM:
    case Format::R8G8B8A8_UNORM_SRGB: {
        // Only the three colour channels are encoded; alpha stays linear. A linear 0.5 is stored
        // as 188 in red but as 128 in alpha.
        const bool srgb = format == Format::R8G8B8A8_UNORM_SRGB;
        for (int i = 0; i < 4; ++i)
            texel[i] = uint8_t(unorm(srgb && i < 3 ? linearToSrgb(c[i]) : c[i], 8));
        return true;
    }
    case Format::R10G10B10A2_UNORM:
        put<uint32_t>(texel, 0, unorm(c[0], 10) | unorm(c[1], 10) << 10 | unorm(c[2], 10) << 20 | unorm(c[3], 2) << 30);
        return true;
    case Format::R16G16B16A16_FLOAT:
        for (int i = 0; i < 4; ++i)
            put<uint16_t>(texel, i, floatToHalf(c[i]));
        return true;
    case Format::R16_FLOAT:
        put<uint16_t>(texel, 0, floatToHalf(c[0]));
        return true;
    case Format::R16G16_SNORM:
        put<int16_t>(texel, 0, snorm16(c[0]));
        put<int16_t>(texel, 1, snorm16(c[1]));
        return true;
    case Format::R8_UNORM:
        texel[0] = uint8_t(unorm(c[0], 8));
        return true;
    case Format::R32G32_UINT:
    case Format::R32G32B32A32_UINT:
        for (int i = 0; i < (format == Format::R32G32_UINT ? 2 : 4); ++i)
            put<uint32_t>(texel, i, uint32_t(std::max(c[i], 0.0f)));
        return true;
    default:
        return false;
    }
}

} // namespace gfx
