#include "Source/GameModeSupport/tHalfFloat.h"

#include <cmath>
#include <cstring>

namespace half_float {
namespace {

constexpr uint32_t kFloatAbsMask = 0x7FFFFFFFu;
// 65520.0f: from here on a float rounds past the largest finite half.
constexpr uint32_t kFirstBeyondRange = 0x477FF000u;
// 2^-14, the smallest normal half.
constexpr uint32_t kSmallestNormal = 0x38800000u;
constexpr int kFloatMantissaBits = 23;
constexpr int kHalfMantissaBits = 10;
constexpr int kExponentBiasDifference = 127 - 15;

// value >> shift rounded to the nearest integer, ties to even (shift 1..31).
uint32_t shiftRoundingToEven(uint32_t value, int shift)
{
    const uint32_t quotient = value >> shift;
    const uint32_t rest = value & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (quotient & 1u) != 0))
        return quotient + 1u;
    return quotient;
}

} // namespace

uint16_t fromFloat(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    const uint32_t magnitude = bits & kFloatAbsMask;
    if (magnitude >= kFirstBeyondRange)
        return static_cast<uint16_t>(sign | kBeyondRange);
    const int exponent = static_cast<int>(magnitude >> kFloatMantissaBits);
    const uint32_t mantissa = magnitude & ((1u << kFloatMantissaBits) - 1u);
    if (magnitude >= kSmallestNormal) {
        // The carry of the rounding runs on into the exponent, as it should.
        const uint32_t exact = (static_cast<uint32_t>(exponent - kExponentBiasDifference) << kFloatMantissaBits) | mantissa;
        return static_cast<uint16_t>(sign | shiftRoundingToEven(exact, kFloatMantissaBits - kHalfMantissaBits));
    }
    // A subnormal half counts steps of 2^-24: the float's significand shifted to that scale. Float
    // subnormals and zero are far below one step.
    if (exponent == 0)
        return sign;
    const int shift = 126 - exponent;
    if (shift > 31)
        return sign;
    const uint32_t significand = mantissa | (1u << kFloatMantissaBits);
    return static_cast<uint16_t>(sign | shiftRoundingToEven(significand, shift));
}

float toFloat(uint16_t half)
{
    const bool negative = (half & 0x8000u) != 0;
    const int exponent = (half >> kHalfMantissaBits) & 0x1F;
    const int mantissa = half & ((1 << kHalfMantissaBits) - 1);
    float magnitude = 0.0f;
    if (exponent == 0x1F)
        magnitude = kLargest;
    else if (exponent == 0)
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    else
        magnitude = std::ldexp(static_cast<float>(mantissa + (1 << kHalfMantissaBits)), exponent - 25);
    return negative ? -magnitude : magnitude;
}

} // namespace half_float
