/*
 * Pins down the numeric behaviour of the two- and three-component vectors, the colour type and the
 * math constants. Most checks use exact equality, with inputs chosen so that float arithmetic
 * gives exact results, and a tolerance appears only where rounding is expected. Several tests fix
 * the rounding, the sign of zero or the handling of NaN, so a rewrite that is equal on paper can
 * still fail here.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "kz/base/kzColor.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"
#include "MathTestHelpers.h"

namespace {

using kz::mathtest::vecNear;
using V2 = kz::Vector2<float>;
using V2i = kz::Vector2<int>;
using V3 = kz::Vector3<float>;

TEST(MathConstantsTest, AreTheFloatRoundingsScriptsSee)
{
    // Comparing bit patterns makes a constant that is off by a single last bit fail.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kz::KZ_PI), 0x40490FDBu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kz::KZ_2_PI), 0x40C90FDBu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kz::KZ_HALF_PI), 0x3FC90FDBu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(kz::KZ_EPSILON), 0x358637BDu);
}

TEST(Vector2Test, ArithmeticAndLengths)
{
    EXPECT_EQ(V2(), V2(0, 0));
    EXPECT_EQ(V2(1, 2) + V2(10, 20), V2(11, 22));
    EXPECT_EQ(V2(1, 2) - V2(10, 20), V2(-9, -18));
    EXPECT_EQ(V2(2, 3) * V2(4, 5), V2(8, 15));
    EXPECT_EQ(V2(6, 8) / V2(2, 4), V2(3, 2));
    EXPECT_EQ(V2(1, 2) * 2.0f, V2(2, 4));
    EXPECT_EQ(V2(1, 2) + 1.0f, V2(2, 3));
    EXPECT_EQ(V2(1, 2) - 1.0f, V2(0, 1));
    // The result is (y, -x), so (1, 2) becomes (2, -1).
    EXPECT_EQ(V2(1, 2).crossProductXY(), V2(2, -1));
    EXPECT_EQ(V2(1, 2).dotProduct(V2(3, -4)), -5.0f);
    EXPECT_EQ(V2(3, 4).getLength(), 5.0f);
    EXPECT_EQ(V2(3, 4).getLengthSQ(), 25.0f);

    V2 v(3, 4);
    v.normalize();
    // Exact equality requires both normalizing methods to round in the same way.
    EXPECT_EQ(v, V2(3, 4).getNormalized());
    EXPECT_NEAR(v.x, 0.6f, 1e-7f);
    EXPECT_NEAR(v.y, 0.8f, 1e-7f);
    // The perpendicular is a quarter turn clockwise and keeps the length.
    EXPECT_EQ(V2(3, 4).dotProduct(V2(3, 4).crossProductXY()), 0.0f);
}

TEST(Vector2Test, IntegerCoordinatesDivideAsIntegers)
{
    // Integer division drops the fraction toward zero, so -7 / 2 is -3. Multiplying by a
    // reciprocal would not work here, because 1 / 2 is 0 in integers.
    EXPECT_EQ(V2i(7, -7) / 2, V2i(3, -3));
    EXPECT_EQ(V2i(9, 4) / V2i(2, 3), V2i(4, 1));
    EXPECT_EQ(V2i(1, 2) * 3 + V2i(1, 1), V2i(4, 7));
}

TEST(Vector2Test, PlanarAngle)
{
    struct Case {
        V2 v;
        float angle;
    };
    // Angles run counter-clockwise from the positive x axis and stay within one turn, so (1, -1)
    // gives 7/4 pi rather than -pi/4. The zero vector counts as lying on the y axis and gives half
    // pi.
    const Case cases[] = {
        {V2(1, 0), 0.0f},
        {V2(1, 1), kz::KZ_PI / 4},
        {V2(0, 1), kz::KZ_HALF_PI},
        {V2(-1, 1), 3 * kz::KZ_PI / 4},
        {V2(-1, 0), kz::KZ_PI},
        {V2(-1, -1), 5 * kz::KZ_PI / 4},
        {V2(0, -1), 3 * kz::KZ_HALF_PI},
        {V2(1, -1), 7 * kz::KZ_PI / 4},
        {V2(0.0000005f, -1), 3 * kz::KZ_HALF_PI},  // |x| < 1e-6 snaps to the axis
        {V2(-0.0000005f, 1), kz::KZ_HALF_PI},
        {V2(0, 0), kz::KZ_HALF_PI},
        {V2(2, 0.5f), std::atan(0.25f)},
    };
    for (const Case& c : cases) {
        const float a = c.v.calculatePlanarAngle();
        EXPECT_NEAR(a, c.angle, 2e-6f) << c.v.x << ", " << c.v.y;
        EXPECT_GE(a, 0.0f);
        // The upper bound is strict: a full turn has to come out as 0.
        EXPECT_LT(a, kz::KZ_2_PI);
    }
    // The axis answers are the exact float constants.
    EXPECT_EQ(V2(0, 3).calculatePlanarAngle(), kz::KZ_HALF_PI);
    EXPECT_EQ(V2(0, -3).calculatePlanarAngle(), 4.71238899f);
}

TEST(Vector3Test, Arithmetic)
{
    EXPECT_EQ(V3(), V3(0, 0, 0));
    EXPECT_EQ(V3(1, 2, 3) + V3(10, 20, 30), V3(11, 22, 33));
    EXPECT_EQ(V3(1, 2, 3) - V3(10, 20, 30), V3(-9, -18, -27));
    EXPECT_EQ(V3(1, 2, 3) * V3(4, 5, 6), V3(4, 10, 18));
    EXPECT_EQ(V3(8, 9, 10) / V3(2, 3, 4), V3(4, 3, 2.5f));
    EXPECT_EQ(V3(1, 2, 3) * 2.0f, V3(2, 4, 6));
    EXPECT_EQ(V3(1, 2, 3) + 1.0f, V3(2, 3, 4));
    EXPECT_EQ(V3(1, 2, 3) - 1.0f, V3(0, 1, 2));
    EXPECT_EQ(V3(1, 2, 3).dotProduct(V3(4, -5, 6)), 12.0f);
    // Drops y, so the z value becomes the second component.
    EXPECT_EQ(V3(1, 2, 3).to2DXZ(), V2(1, 3));

    V3 v(1, 2, 3);
    // The steps give (2, 3, 4), (2, 2, 4) and then (4, 4, 8). Dividing by 4 is exact, since its
    // reciprocal is a power of two.
    v += V3(1, 1, 1);
    v -= V3(0, 1, 0);
    v *= 2.0f;
    EXPECT_EQ(v, V3(4, 4, 8));
    v /= 4.0f;
    EXPECT_EQ(v, V3(1, 1, 2));
}

TEST(Vector3Test, DivisionByScalarMultipliesByTheReciprocal)
{
    // 5 / 3 and 5 * (1 / 3) differ in the last bit; the stored rounding is the latter.
    const float k = 1.0f / 3.0f;
    // If both roundings agreed for these numbers, the checks below could not tell the two methods
    // apart.
    ASSERT_NE(5.0f / 3.0f, 5.0f * k);
    EXPECT_EQ(V3(5, 5, 5) / 3.0f, V3(5.0f * k, 5.0f * k, 5.0f * k));
    EXPECT_EQ(V2(5, 5) / 3.0f, V2(5.0f * k, 5.0f * k));
}

TEST(Vector3Test, CrossProductIsRightHanded)
{
    struct Case {
        V3 a, b, expected;
    };
    const Case cases[] = {
        {V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
        {V3(0, 1, 0), V3(0, 0, 1), V3(1, 0, 0)},
        {V3(0, 0, 1), V3(1, 0, 0), V3(0, 1, 0)},
        {V3(0, 1, 0), V3(1, 0, 0), V3(0, 0, -1)},
        {V3(1, 2, 3), V3(4, 5, 6), V3(-3, 6, -3)},
        {V3(2, 0, 0), V3(4, 0, 0), V3(0, 0, 0)},
    };
    for (const Case& c : cases) {
        const V3 r = c.a.crossProduct(c.b);
        EXPECT_EQ(r, c.expected);
        // Swapping the operands negates the result. For the parallel pair this compares 0 with -0,
        // which are equal as floats.
        EXPECT_EQ(c.b.crossProduct(c.a), -r);
        // The result is perpendicular to both inputs. With small integers the sum is exact: (-3,
        // 6, -3) with (1, 2, 3) gives -3 + 12 - 9 = 0.
        EXPECT_EQ(r.dotProduct(c.a), 0.0f);
        EXPECT_EQ(r.dotProduct(c.b), 0.0f);
    }
}

TEST(Vector3Test, NormalizationHasNoZeroTest)
{
    // 4 + 9 + 36 = 49, so the length is exactly 7.
    V3 v(2, 3, 6);
    EXPECT_EQ(v.getLength(), 7.0f);
    EXPECT_EQ(v.getLengthSQ(), 49.0f);
    const V3 n = v.getNormalized();
    EXPECT_TRUE(vecNear(n, V3(2.0f / 7, 3.0f / 7, 6.0f / 7), 1e-7f));
    v.normalize();
    EXPECT_EQ(v, n);

    const V3 zero3 = V3().getNormalized();
    // Passes only if none of the components is finite. Callers that may hold a zero vector have to
    // test for it before normalizing.
    EXPECT_FALSE(std::isfinite(zero3.x) || std::isfinite(zero3.y) || std::isfinite(zero3.z));
    V2 zero2;
    zero2.normalize();
    EXPECT_FALSE(std::isfinite(zero2.x) || std::isfinite(zero2.y));
}

TEST(Vector3Test, NegationFlipsSignBits)
{
    // Subtracting from zero would turn 0.0 into +0.0 and fail the first check. Equality cannot see
    // this, so the sign bit is read directly.
    const V3 n = -V3(0.0f, -0.0f, 1.5f);
    EXPECT_TRUE(std::signbit(n.x));
    EXPECT_FALSE(std::signbit(n.y));
    EXPECT_EQ(n.z, -1.5f);
    const V2 m = -V2(-0.0f, 2.0f);
    EXPECT_FALSE(std::signbit(m.x));
    EXPECT_EQ(m.y, -2.0f);
}

TEST(Vector3Test, EqualityIsExact)
{
    // The nearest float above 3 must already count as different, which rules out any tolerance in
    // the comparison.
    const float next = std::nextafter(3.0f, 4.0f);
    EXPECT_TRUE(V3(1, 2, 3) == V3(1, 2, 3));
    EXPECT_FALSE(V3(1, 2, 3) == V3(1, 2, next));
    EXPECT_FALSE(V2(1, 2) == V2(1, std::nextafter(2.0f, 0.0f)));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN is unequal to itself, so a vector holding one does not even equal an identical copy.
    EXPECT_FALSE(V3(nan, 0, 0) == V3(nan, 0, 0));
}

TEST(ClampTest, ClampsEachComponentOfVectorsAndColours)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    V3 v(-2.0f, 0.5f, 3.0f);
    v.clamp(0.0f, 1.0f);
    EXPECT_EQ(v, V3(0.0f, 0.5f, 1.0f));

    kz::Color c(-0.5f, 0.25f, 7.0f, nan);
    c.clamp(0.0f, 1.0f);
    // max(minimum, min(value, maximum)) takes a NaN to the minimum.
    EXPECT_EQ(c, kz::Color(0.0f, 0.25f, 1.0f, 0.0f));
}

TEST(ColorTest, ModulateIsComponentWise)
{
    // The factors are powers of two, so each product is exact, such as 0.25 * 4 = 1. The 2.0 also
    // shows that inputs above 1 are not cut first.
    const kz::Color a(0.5f, 1.0f, 0.25f, 2.0f);
    const kz::Color b(2.0f, 0.5f, 4.0f, 0.5f);
    EXPECT_EQ(a.modulate(b), kz::Color(1.0f, 0.5f, 1.0f, 1.0f));
    EXPECT_EQ(a.modulate(kz::Color(1, 1, 1, 1)), a);
    EXPECT_EQ(kz::Color(), kz::Color(0, 0, 0, 0));
}

} // namespace
