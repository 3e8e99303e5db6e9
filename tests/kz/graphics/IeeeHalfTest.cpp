/*
 * Checks the conversions between float and 16-bit half in both directions: a table of chosen
 * floats for rounding and saturation, then all 65536 half patterns.
 */
#include "kz/graphics/kzHalfFloat.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ieeehalftest {

using kz::graphics::floatToIeeeHalf;
using kz::graphics::ieeeHalfToFloat;

TEST(IeeeHalf, FloatsRoundToNearestEvenAndLargeMagnitudesSaturate)
{
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        uint16_t half;
    };
    // A half has 10 fraction bits, so the step above 1.0 is 1/1024. 1 + 3/2048 lies midway between
    // 0x3C01 and 0x3C02 and takes the even 0x3C02. Subnormals step by 2^-24: 5 * 2^-25 is 2.5
    // steps and gives 2, and 1023.5 steps round up into the smallest normal, 0x0400.
    const Case cases[] = {
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {0.5f, 0x3800},
        {65504.0f, 0x7BFF},
        // Above the largest finite half: 0x7FFF with the sign, however near.
        {65504.0078125f, 0x7FFF},
        {65519.0f, 0x7FFF},
        {-1.0e6f, 0xFFFF},
        {inf, 0x7FFF},
        {-inf, 0xFFFF},
        {std::numeric_limits<float>::quiet_NaN(), 0x7FFF},
        // Ties go to the even neighbour.
        {1.0f + 1.0f / 2048.0f, 0x3C00},
        {1.0f + 3.0f / 2048.0f, 0x3C02},
        {1.0f + 1.0f / 2048.0f + 1.0f / 65536.0f, 0x3C01},
        // Subnormals, rounded the same way.
        {std::ldexp(1.0f, -24), 0x0001},
        {std::ldexp(1.0f, -25), 0x0000},
        {std::ldexp(3.0f, -25), 0x0002},
        {std::ldexp(5.0f, -25), 0x0002},
        {std::ldexp(1023.0f, -24), 0x03FF},
        {std::ldexp(1023.5f, -24), 0x0400},
        {std::ldexp(1.0f, -14), 0x0400},
        {std::ldexp(1.0f, -30), 0x0000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(floatToIeeeHalf(c.value), c.half) << c.value;
}

TEST(IeeeHalf, EveryFiniteHalfRoundTripsAndTheTopExponentIsInfinityOrNaN)
{
    // The counter is wider than 16 bits because a uint16_t would wrap to 0 and the loop would not
    // end.
    for (uint32_t half = 0; half < 0x10000; ++half) {
        const float value = ieeeHalfToFloat(uint16_t(half));
        // These patterns can't round trip, since infinity and NaN both convert to 0x7FFF, with the
        // sign for negative infinity.
        if ((half & 0x7C00) == 0x7C00) {
            EXPECT_EQ(std::isinf(value), (half & 0x3FF) == 0) << half;
            EXPECT_EQ(std::isnan(value), (half & 0x3FF) != 0) << half;
            continue;
        }
        ASSERT_EQ(floatToIeeeHalf(value), half) << half;
    }
    EXPECT_EQ(ieeeHalfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(ieeeHalfToFloat(0x7BFF), 65504.0f);
}

} // namespace ieeehalftest
