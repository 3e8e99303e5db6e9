/*
 * Maps a progress p, meant to run from 0 to 1, to an eased fraction chosen by curve number.
 * easeCurve() either works the formula out in place or calls a helper; from number 2 on the curves
 * come in groups of four, in the order in, out, in-out, out-in, and the label table follows the
 * same numbering. Nothing here clamps p, and the elastic and back curves leave the range 0..1
 * between their ends, so callers must accept results below 0 or above 1.
 */
#include "Source/gameplay/logic/tEasingCurves.h"

#include <cmath>

namespace TriggerSystem {

namespace {

// Pi / 2, 2 pi and pi.
constexpr float kEaseQuarterTurn = 1.5707964f;
constexpr float kEaseFullTurn = 6.2831855f;
constexpr float kEaseHalfTurn = 3.1415927f;
// The elastic curves' 2 pi / 0.3 and their shift; the back curves' overshoots.
constexpr float kEaseElasticFrequency = 20.94395f;
// A quarter of the 0.3 period, which puts the sine at an extreme where the curve meets its end
// value: in easeElasticIn() p = 1 gives sin(-pi / 2) = -1.
constexpr float kEaseElasticShift = 0.075f;
constexpr float kEaseBackOvershoot = 1.70158f;
constexpr float kEaseBackOvershootInOut = 2.5949094f;

float easePower2(float x)
{
    return std::exp2(x);
}

// The bounce's pieces are chosen in double precision.
float easeBounceOut(float x)
{
    // Four parabolas that meet at height 1, each centred on its own piece, with low points 0,
    // 0.75, 0.9375 and 0.984375. For p = 0.5 the second applies: h is about -0.045 and the result
    // about 0.7656.
    const double d = x;
    if (d < 1.0 / 2.75)
        return 7.5625f * x * x;
    if (d < 2.0 / 2.75) {
        const float h = x - 0.54545456f;
        return 7.5625f * h * h + 0.75f;
    }
    if (d < 2.5 / 2.75) {
        const float h = x - 0.8181818f;
        return 7.5625f * h * h + 0.9375f;
    }
    const float h = x - 0.95454544f;
    return 7.5625f * h * h + 0.984375f;
}

float easeElasticIn(float p)
{
    // The ends are returned exactly, since the formula would start at about -0.0005 instead of 0.
    if (p == 0.0f || p == 1.0f)
        return p;
    return -(easePower2(10.0f * (p - 1.0f)) * std::sin((p - 1.0f - kEaseElasticShift) * kEaseElasticFrequency));
}

float easeElasticOut(float p)
{
    // Without this the curve would end at about 1.0005.
    if (p == 0.0f || p == 1.0f)
        return p;
    return easePower2(-10.0f * p) * std::sin((p - kEaseElasticShift) * kEaseElasticFrequency) + 1.0f;
}

float easeElasticInOut(float p)
{
    if (p == 0.0f || p == 1.0f)
        return p;
    // h runs from -1 to 1 and is 0 at the middle, where the sine is -1 and both branches give 0.5,
    // so the halves join without a jump.
    const float h = 2.0f * p - 1.0f;
    const float a = (h - kEaseElasticShift) * kEaseElasticFrequency;
    if (h < 0.0f)
        return -0.5f * std::sin(a) * easePower2(10.0f * h);
    return 0.5f * std::sin(a) * easePower2(-10.0f * h) + 1.0f;
}

float easeExponentialIn(float p)
{
    // The power alone would give 2^-10, about 0.001, at p = 0.
    return p == 0.0f ? 0.0f : easePower2(10.0f * (p - 1.0f));
}

float easeExponentialOut(float p)
{
    // The mirror case: the power would leave the end about 0.001 short of 1.
    return p == 1.0f ? 1.0f : 1.0f - easePower2(-10.0f * p);
}

float easeExponentialInOut(float p)
{
    if (p == 0.0f || p == 1.0f)
        return p;
    const float h = 2.0f * p - 1.0f;
    return h < 0.0f ? 0.5f * easePower2(10.0f * h) : 1.0f - 0.5f * easePower2(-10.0f * h);
}

float easeCircularIn(float p)
{
    // A quarter circle; p beyond 1 makes the root's argument negative and the result NaN.
    return 1.0f - std::sqrt(1.0f - p * p);
}

float easeCircularOut(float p)
{
    const float h = p - 1.0f;
    // Here p below 0 or above 2 gives NaN.
    return std::sqrt(1.0f - h * h);
}

float easeCircularInOut(float p)
{
    // b runs from 0 to 2. The first half uses it directly and the second shifts it to -1..0; both
    // reach 0.5 at b = 1.
    const float b = 2.0f * p;
    if (b < 1.0f)
        return (std::sqrt(1.0f - b * b) - 1.0f) * -0.5f;
    const float h = b - 2.0f;
    return (std::sqrt(1.0f - h * h) + 1.0f) * 0.5f;
}

float easeBackIn(float p)
{
    return p * p * ((kEaseBackOvershoot + 1.0f) * p - kEaseBackOvershoot);
}

float easeBackOut(float p)
{
    const float h = p - 1.0f;
    // The in curve turned around, 1 - easeBackIn(1 - p), multiplied out; it overshoots above 1
    // before settling.
    return h * h * ((kEaseBackOvershoot + 1.0f) * h + kEaseBackOvershoot) + 1.0f;
}

float easeBackInOut(float p)
{
    const float b = 2.0f * p;
    if (b < 1.0f)
        return 0.5f * b * b * ((kEaseBackOvershootInOut + 1.0f) * b - kEaseBackOvershootInOut);
    const float h = b - 2.0f;
    return 0.5f * h * h * ((kEaseBackOvershootInOut + 1.0f) * h + kEaseBackOvershootInOut) + 1.0f;
}

float easeQuadraticIn(float p)
{
    return p * p;
}

float easeQuadraticOut(float p)
{
    // Equal to 1 - (1 - p)^2.
    return p * (2.0f - p);
}

float easeSinusoidalIn(float p)
{
    return 1.0f - std::cos(p * kEaseQuarterTurn);
}

float easeSinusoidalOut(float p)
{
    return std::sin(p * kEaseQuarterTurn);
}

float easeBounceIn(float p)
{
    // The out curve reversed in both time and height, so the small bounces come first.
    return 1.0f - easeBounceOut(1.0f - p);
}

// The out curve on the first half, the in curve on the second.
float easeOutIn(float (*out)(float), float (*in)(float), float p)
{
    // Each half is squeezed to half the time and height. With the quadratic pair p = 0.25 gives
    // 0.5 * 0.75 = 0.375 and p = 0.75 gives 0.5 * (0.25 + 1) = 0.625.
    if (p < 0.5f)
        return 0.5f * out(2.0f * p);
    return 0.5f * (in(2.0f * p - 1.0f) + 1.0f);
}

float easeCubed(float x)
{
    // An odd power keeps the sign of x, which lets easeCurve() feed it p - 1 and just add 1.
    return x * x * x;
}

float easeFourth(float x)
{
    // An even power loses the sign of x, so the quartic cases subtract from 1 or branch where the
    // cubic and quintic ones need not.
    const float s = x * x;
    return s * s;
}

float easeFifth(float x)
{
    return easeFourth(x) * x;
}

// Indexed by curve number; the order must match the cases of easeCurve().
const char* const kEasingLabels[kEasingCurveCount] = {
    "EP_LINEAR_VIS",
    "EP_SINE_VIS",
    "EP_QUADRATIC_EASE_IN_VIS",
    "EP_QUADRATIC_EASE_OUT_VIS",
    "EP_QUADRATIC_EASE_IN_OUT_VIS",
    "EP_QUADRATIC_EASE_OUT_IN_VIS",
    "EP_CUBIC_EASE_IN_VIS",
    "EP_CUBIC_EASE_OUT_VIS",
    "EP_CUBIC_EASE_IN_OUT_VIS",
    "EP_CUBIC_EASE_OUT_IN_VIS",
    "EP_QUARTIC_EASE_IN_VIS",
    "EP_QUARTIC_EASE_OUT_VIS",
    "EP_QUARTIC_EASE_IN_OUT_VIS",
    "EP_QUARTIC_EASE_OUT_IN_VIS",
    "EP_QUINTIC_EASE_IN_VIS",
    "EP_QUINTIC_EASE_OUT_VIS",
    "EP_QUINTIC_EASE_IN_OUT_VIS",
    "EP_QUINTIC_EASE_OUT_IN_VIS",
    "EP_SINUSOIDAL_EASE_IN_VIS",
    "EP_SINUSOIDAL_EASE_OUT_VIS",
    "EP_SINUSOIDAL_EASE_IN_OUT_VIS",
    "EP_SINUSOIDAL_EASE_OUT_IN_VIS",
    "EP_EXPONENTIAL_EASE_IN_VIS",
    "EP_EXPONENTIAL_EASE_OUT_VIS",
    "EP_EXPONENTIAL_EASE_IN_OUT_VIS",
    "EP_EXPONENTIAL_EASE_OUT_IN_VIS",
    "EP_CIRCULAR_EASE_IN_VIS",
    "EP_CIRCULAR_EASE_OUT_VIS",
    "EP_CIRCULAR_EASE_IN_OUT_VIS",
    "EP_CIRCULAR_EASE_OUT_IN_VIS",
    "EP_BOUNCE_EASE_IN_VIS",
    "EP_BOUNCE_EASE_OUT_VIS",
    "EP_BOUNCE_EASE_IN_OUT_VIS",
    "EP_BOUNCE_EASE_OUT_IN_VIS",
    "EP_ELASTIC_EASE_IN_VIS",
    "EP_ELASTIC_EASE_OUT_VIS",
    "EP_ELASTIC_EASE_IN_OUT_VIS",
    "EP_ELASTIC_EASE_OUT_IN_VIS",
    "EP_BACK_EASE_IN_VIS",
    "EP_BACK_EASE_OUT_VIS",
    "EP_BACK_EASE_IN_OUT_VIS",
    "EP_BACK_EASE_OUT_IN_VIS",
};

} // namespace

float easeCurve(int32_t type, float p)
{
    switch (type) {
    case 1:
        // A full wave: 0 at p = 0, 1 at p = 0.5 and back to 0 at p = 1, while the other curves end
        // at 1.
        return (std::sin(kEaseFullTurn * p - kEaseQuarterTurn) + 1.0f) * 0.5f;
    case 2:
        return easeQuadraticIn(p);
    case 3:
        return easeQuadraticOut(p);
    case 4:
        // Both pieces give 0.5 at the middle; p = 0.75 gives 2 * 1.25 * 0.75 - 1 = 0.875.
        return p < 0.5f ? 2.0f * p * p : 2.0f * (2.0f - p) * p - 1.0f;
    case 5:
        return easeOutIn(easeQuadraticOut, easeQuadraticIn, p);
    case 6:
        return easeCubed(p);
    case 7:
        return easeCubed(p - 1.0f) + 1.0f;
    case 8:
        return p < 0.5f ? 4.0f * easeCubed(p) : 4.0f * easeCubed(p - 1.0f) + 1.0f;
    case 9:
        // The cube is negative before the middle and positive after it, so one formula covers both
        // halves: p = 0.25 gives (-0.125 + 1) / 2 = 0.4375.
        return (easeCubed(2.0f * p - 1.0f) + 1.0f) * 0.5f;
    case 10:
        return easeFourth(p);
    case 11:
        return 1.0f - easeFourth(p - 1.0f);
    case 12:
        return p < 0.5f ? 8.0f * easeFourth(p) : 1.0f - 8.0f * easeFourth(p - 1.0f);
    case 13: {
        // h is the same on both sides of the middle, so the branch supplies the sign: it is 0.0625
        // at both 0.25 and 0.75, giving 0.46875 and 0.53125.
        const float h = easeFourth(2.0f * p - 1.0f);
        return p < 0.5f ? (1.0f - h) * 0.5f : (h + 1.0f) * 0.5f;
    }
    case 14:
        return easeFifth(p);
    case 15:
        return easeFifth(p - 1.0f) + 1.0f;
    case 16:
        return p < 0.5f ? 16.0f * easeFifth(p) : 1.0f + 16.0f * easeFifth(p - 1.0f);
    case 17:
        return (easeFifth(2.0f * p - 1.0f) + 1.0f) * 0.5f;
    case 18:
        return easeSinusoidalIn(p);
    case 19:
        return easeSinusoidalOut(p);
    case 20:
        return (std::cos(kEaseHalfTurn * p) - 1.0f) * -0.5f;
    case 21:
        return easeOutIn(easeSinusoidalOut, easeSinusoidalIn, p);
    case 22:
        return easeExponentialIn(p);
    case 23:
        return easeExponentialOut(p);
    case 24:
        return easeExponentialInOut(p);
    case 25:
        return easeOutIn(easeExponentialOut, easeExponentialIn, p);
    case 26:
        return easeCircularIn(p);
    case 27:
        return easeCircularOut(p);
    case 28:
        return easeCircularInOut(p);
    case 29:
        return easeOutIn(easeCircularOut, easeCircularIn, p);
    case 30:
        return easeBounceIn(p);
    case 31:
        return easeBounceOut(p);
    case 32:
        // The first half is the bounce reversed and the second the bounce itself, each at half
        // height; they meet at 0.5.
        return p < 0.5f ? (1.0f - easeBounceOut(1.0f - 2.0f * p)) * 0.5f : (easeBounceOut(2.0f * p - 1.0f) + 1.0f) * 0.5f;
    case 33:
        return easeOutIn(easeBounceOut, easeBounceIn, p);
    case 34:
        return easeElasticIn(p);
    case 35:
        return easeElasticOut(p);
    case 36:
        return easeElasticInOut(p);
    case 37:
        return easeOutIn(easeElasticOut, easeElasticIn, p);
    case 38:
        return easeBackIn(p);
    case 39:
        return easeBackOut(p);
    case 40:
        return easeBackInOut(p);
    case 41:
        return easeOutIn(easeBackOut, easeBackIn, p);
    // Number 0 is the linear curve, and numbers without a case act the same way.
    default:
        return p;
    }
}

const char* easingOverlayLabel(int32_t type)
{
    // Unknown numbers show the linear label, in step with the default of easeCurve().
    return type >= 0 && type < kEasingCurveCount ? kEasingLabels[type] : kEasingLabels[0];
}

} // namespace TriggerSystem
