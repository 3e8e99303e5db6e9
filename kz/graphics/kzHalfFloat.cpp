/*
 * Converts floats to and from two 16-bit layouts by working on their bit patterns. Both pairs
 * split off the sign, shift the exponent bias by 112 and move the mantissa by 13 bits. They differ
 * in the top exponent, so a half written by one pair must be read back by the same pair.
 */
#include "kz/graphics/kzHalfFloat.h"

#include <bit>
#include <cmath>
#include <limits>

namespace kz::graphics {

uint16_t floatToHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x47FFEFFFu)
        return static_cast<uint16_t>(sign | 0x7FFFu);
    uint32_t mantissa;
    // Below 2^-14 a half has no implicit one, so it is made explicit and shifted into place. A
    // shift of 32 or more is undefined in C++ and is replaced by zero.
    if (magnitude < 0x38800000u) {
        const uint32_t shift = 113u - (magnitude >> 23);
        mantissa = shift >= 32u ? 0u : ((magnitude & 0x7FFFFFu) | 0x800000u) >> shift;
    } else {
        mantissa = magnitude - 0x38000000u;
    }
    // Adding 0xFFF plus the lowest kept bit makes a tie carry only when that bit is set. 1.0 is
    // 0x3F800000, rebiased to 0x07800000, and gives 0x3C00.
    return static_cast<uint16_t>(sign | (((mantissa + 0xFFFu + ((mantissa >> 13) & 1u)) >> 13) & 0x7FFFu));
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    int32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0) {
        if (mantissa == 0)
            return std::bit_cast<float>(sign);
        // Subnormal: shift the leading one into the implicit place.
        exponent = 1;
        // Half 0x0001 shifts ten times and ends at exponent -9; -9 + 112 = 103, which is 2^-24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        mantissa &= 0x3FFu;
    }
    return std::bit_cast<float>(sign | (static_cast<uint32_t>(exponent + 112) << 23) | (mantissa << 13));
}

uint16_t floatToIeeeHalf(float value)
{
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x477FE000u)
        return static_cast<uint16_t>(sign | 0x7FFFu);
    if (magnitude < 0x38800000u) {
        // Scaling by 2^24 is exact; nearbyint rounds ties to even.
        const float units = std::nearbyint(std::bit_cast<float>(magnitude) * 16777216.0f);
        // A value just under 2^-14 may round to 1024 units; that is 0x400, the smallest normal
        // half, so the carry needs no extra case.
        return static_cast<uint16_t>(sign | static_cast<uint32_t>(units));
    }
    const uint32_t rebiased = magnitude - 0x38000000u;
    return static_cast<uint16_t>(sign | ((rebiased + 0xFFFu + ((rebiased >> 13) & 1u)) >> 13));
}

float ieeeHalfToFloat(uint16_t half)
{
    const float sign = (half & 0x8000u) != 0 ? -1.0f : 1.0f;
    const int32_t exponent = (half >> 10) & 0x1F;
    const uint32_t mantissa = half & 0x3FFu;
    if (exponent == 0x1F)
        return mantissa == 0 ? sign * std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
    if (exponent == 0)
        return sign * std::ldexp(static_cast<float>(mantissa), -24);
    return std::bit_cast<float>((static_cast<uint32_t>(half & 0x8000u) << 16)
                                | (static_cast<uint32_t>(exponent + 112) << 23) | (mantissa << 13));
}

} // namespace kz::graphics
