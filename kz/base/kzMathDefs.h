#pragma once

// Constants and scalar helpers shared by the math types. The constants are the 32-bit float
// roundings that scripts see under the same names; comparisons against them (the Euler pole test,
// the quaternion length threshold) must use exactly these values.

#include <cstdint>

namespace kz {

inline constexpr float KZ_PI = 3.14159274f;       // bits 0x40490FDB
inline constexpr float KZ_2_PI = 6.28318548f;     // bits 0x40C90FDB
inline constexpr float KZ_HALF_PI = 1.57079637f;  // bits 0x3FC90FDB
inline constexpr float KZ_EPSILON = 1e-6f;        // bits 0x358637BD

// max(minimum, min(value, maximum)) with the operand order of std::min/std::max, so that a NaN
// value comes out as the minimum on every build.
template <class T>
constexpr T clampScalar(T value, T minimum, T maximum)
{
    const T upper = (maximum < value) ? maximum : value;
    return (minimum < upper) ? upper : minimum;
}

// Truncation toward zero that is defined for every float, as data from files needs: NaN gives 0 and
// values beyond the range of int32_t saturate.
constexpr int32_t truncateToInt32(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483648.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The same for 64 bits: NaN gives 0, values beyond the range of int64_t saturate.
constexpr int64_t truncateToInt64(double value)
{
    if (!(value == value))
        return 0;
    if (value >= 9223372036854775808.0)
        return INT64_MAX;
    if (value <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<int64_t>(value);
}

// The power of two nearest to value: of the largest power of two not above it (p) and 2p, the
// nearer, a tie going to 2p. 0 and negative values give 0.
constexpr int64_t nearestPowerOfTwo(int64_t value)
{
    if (value <= 0)
        return 0;
    int64_t below = 1;
    while (below <= value / 2)
        below *= 2;
    return (value - below < 2 * below - value) ? below : 2 * below;
}

} // namespace kz
