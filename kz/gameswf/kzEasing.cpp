/*
 * Computes tween values and finds the curve for a name. A curve scales time to t / d, shapes it
 * and returns b plus c times the shape, so it starts at or near b and ends at or near b + c; d
 * must not be 0. The InOut curves other than the sine scale time to 0..2 instead and change
 * formula at 1. registerAll has to run before find and entries, which read the table without a
 * lock.
 */
#include "kz/gameswf/kzEasing.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

namespace kz {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// With this factor backIn dips to about b - 0.1 c near t = 0.42 d before it rises.
constexpr float kBack = 1.70158f;
constexpr float kBackPlusOne = 2.70158f;
// The larger factor keeps the dip of backInOut at about a tenth of the whole change, though each
// half spans only c / 2.
constexpr float kBackInOut = 2.5949094f;
constexpr float kBackInOutPlusOne = 3.5949094f;

// Doubles ten times per unit of x: -1 gives 1/1024, 0 gives 1.
float exp2f10(float x) { return std::pow(2.0f, 10.0f * x); }

float quadIn(float t, float b, float c, float d)
{
    const float u = t / d;
    return c * u * u + b;
}
float quadOut(float t, float b, float c, float d)
{
    const float u = t / d;
    // u (u - 2) runs from 0 to -1, hence the minus sign.
    return -c * u * (u - 2.0f) + b;
}
float quadInOut(float t, float b, float c, float d)
{
    // v runs from 0 to 2. At 1 both formulas give b + c / 2, so the halves join; at t = 0.75 d, v
    // is 1.5, w is 0.5 and the result is b + 0.875 c.
    const float v = t / (d / 2.0f);
    if (v < 1.0f)
        return c / 2.0f * v * v + b;
    const float w = v - 1.0f;
    return -c / 2.0f * (w * (w - 2.0f) - 1.0f) + b;
}

float cubicIn(float t, float b, float c, float d)
{
    const float u = t / d;
    return c * u * u * u + b;
}
float cubicOut(float t, float b, float c, float d)
{
    const float w = t / d - 1.0f;
    return c * (w * w * w + 1.0f) + b;
}
float cubicInOut(float t, float b, float c, float d)
{
    const float v = t / (d / 2.0f);
    if (v < 1.0f)
        return c / 2.0f * v * v * v + b;
    // Shifted by 2, not 1, so that w runs from -1 to 0 and the cube flattens out at the target.
    const float w = v - 2.0f;
    return c / 2.0f * (w * w * w + 2.0f) + b;
}

float quartIn(float t, float b, float c, float d)
{
    const float u = t / d;
    return c * u * u * u * u + b;
}
float quartOut(float t, float b, float c, float d)
{
    const float w = t / d - 1.0f;
    // An even power of w is positive where the cube was negative, hence 1 - w^4 in place of 1 +
    // w^3.
    return -c * (w * w * w * w - 1.0f) + b;
}
float quartInOut(float t, float b, float c, float d)
{
    const float v = t / (d / 2.0f);
    if (v < 1.0f)
        return c / 2.0f * v * v * v * v + b;
    const float w = v - 2.0f;
    return -c / 2.0f * (w * w * w * w - 2.0f) + b;
}

float quintIn(float t, float b, float c, float d)
{
    const float u = t / d;
    return c * u * u * u * u * u + b;
}
float quintOut(float t, float b, float c, float d)
{
    const float w = t / d - 1.0f;
    return c * (w * w * w * w * w + 1.0f) + b;
}
float quintInOut(float t, float b, float c, float d)
{
    const float v = t / (d / 2.0f);
    if (v < 1.0f)
        return c / 2.0f * v * v * v * v * v + b;
    const float w = v - 2.0f;
    return c / 2.0f * (w * w * w * w * w + 2.0f) + b;
}

float sineIn(float t, float b, float c, float d) { return -c * std::cos(t / d * kHalfPi) + c + b; }
float sineOut(float t, float b, float c, float d) { return c * std::sin(t / d * kHalfPi) + b; }
// The cosine falls from 1 to -1 over the whole duration, so one formula serves both halves.
float sineInOut(float t, float b, float c, float d) { return -c / 2.0f * (std::cos(kPi * (t / d)) - 1.0f) + b; }

float expoIn(float t, float b, float c, float d)
{
    // The formula alone would start at about b - 0.00002 c, as 1/1024 is slightly less than 0.001.
    if (t == 0.0f)
        return b;
    return c * exp2f10(t / d - 1.0f) + b - c * 0.001f;
}
float expoOut(float t, float b, float c, float d)
{
    // 1.001 x (1 - 1/1024) is about 1.00002, so the exact end value is returned on its own.
    if (t == d)
        return b + c;
    return c * 1.001f * (1.0f - exp2f10(-t / d)) + b;
}
float expoInOut(float t, float b, float c, float d)
{
    if (t == 0.0f)
        return b;
    if (t == d)
        return b + c;
    const float v = t / (d / 2.0f);
    if (v < 1.0f)
        return c / 2.0f * exp2f10(v - 1.0f) + b - c * 0.0005f;
    return c / 2.0f * 1.0005f * (2.0f - exp2f10(-(v - 1.0f))) + b;
}

float circIn(float t, float b, float c, float d)
{
    const float u = t / d;
    // A t past d makes the root's argument negative and the result NaN.
    return -c * (std::sqrt(1.0f - u * u) - 1.0f) + b;
}
float circOut(float t, float b, float c, float d)
{
    const float w = t / d - 1.0f;
    return c * std::sqrt(1.0f - w * w) + b;
}
float circInOut(float t, float b, float c, float d)
{
    const float v = t / (d / 2.0f);
    if (v < 1.0f)
        return -c / 2.0f * (std::sqrt(1.0f - v * v) - 1.0f) + b;
    const float w = v - 2.0f;
    return c / 2.0f * (std::sqrt(1.0f - w * w) + 1.0f) + b;
}

// The elastic swing at x (in durations): period d x 0.3, amplitude c, so the phase is a quarter
// period.
float swing(float x, float d)
{
    // d cancels out: the sine completes a cycle every 0.3 of the duration, and the quarter-period
    // shift makes swing(0, d) equal -1.
    const float p = d * 0.3f;
    const float s = p * 0.25f;
    return std::sin((d * x - s) * kTwoPi / p);
}
float elasticIn(float t, float b, float c, float d)
{
    if (t == 0.0f)
        return b;
    const float u = t / d;
    if (u == 1.0f)
        return b + c;
    // w runs from -1 to 0, so the swing grows towards the end; there it nears -1, and the leading
    // minus turns that into +c.
    const float w = u - 1.0f;
    return -(c * exp2f10(w) * swing(w, d)) + b;
}
float elasticOut(float t, float b, float c, float d)
{
    if (t == 0.0f)
        return b;
    const float u = t / d;
    // At u = 1 the sine is still 0.5, and half of 1/1024 would leave the value at about b + 1.0005
    // c.
    if (u == 1.0f)
        return b + c;
    return c * exp2f10(-u) * swing(u, d) + c + b;
}

float bounceOut(float t, float b, float c, float d)
{
    const float u = t / d;
    // Four parabolas that meet at full height: at u = 4/11 the first gives 7.5625 x (4/11)^2 = 1,
    // and the second 7.5625 x (2/11)^2 + 0.75 = 1. Their low points rise from 0 to 0.75, 0.9375
    // and 0.984375, so each rebound is a quarter as deep as the one before.
    if (u < 0.36363637f)
        return c * (7.5625f * u * u) + b;
    if (u < 0.72727275f) {
        const float w = u - 0.54545456f;
        return c * (7.5625f * w * w + 0.75f) + b;
    }
    if (u < 0.90909094f) {
        const float w = u - 0.8181818f;
        return c * (7.5625f * w * w + 0.9375f) + b;
    }
    const float w = u - 0.95454544f;
    return c * (7.5625f * w * w + 0.984375f) + b;
}
// bounceOut run backwards in time and turned over; it gets 0 as its start so that b is added just
// once.
float bounceIn(float t, float b, float c, float d) { return c - bounceOut(d - t, 0.0f, c, d) + b; }

float backIn(float t, float b, float c, float d)
{
    const float u = t / d;
    return c * u * u * (kBackPlusOne * u - kBack) + b;
}
float backOut(float t, float b, float c, float d)
{
    const float w = t / d - 1.0f;
    return c * (w * w * (kBackPlusOne * w + kBack) + 1.0f) + b;
}
float backInOut(float t, float b, float c, float d)
{
    const float v = t / (d / 2.0f);
    if (v < 1.0f)
        return c / 2.0f * (v * v * (kBackInOutPlusOne * v - kBackInOut)) + b;
    const float w = v - 2.0f;
    return c / 2.0f * (w * w * (kBackInOutPlusOne * w + kBackInOut) + 2.0f) + b;
}

// The first half runs the family's Out curve to the midpoint, the second its In curve from there.
template <EasingFunction Out, EasingFunction In>
float outIn(float t, float b, float c, float d)
{
    // Time is doubled so that each half runs a full curve of length d over c / 2. With d = 10, t =
    // 3 asks Out for time 6, and t = 8 asks In for time 6.
    if (t < d / 2.0f)
        return Out(t * 2.0f, b, c / 2.0f, d);
    return In(t * 2.0f - d, b + c / 2.0f, c / 2.0f, d);
}

struct Table {
    std::once_flag filled;
    // Holds the registration order for entries, which the hash map used by find does not keep.
    std::vector<std::pair<std::string, EasingFunction>> order;
    std::unordered_map<std::string, EasingFunction> byName;
};

Table& table()
{
    static Table instance;
    return instance;
}

} // namespace

float Easing::easeNone(float t, float b, float c, float d) { return c * t / d + b; }

void Easing::registerAll()
{
    Table& t = table();
    // A second caller waits here until the first has filled the table, so once registerAll has
    // returned the table is complete.
    std::call_once(t.filled, [&t] {
        t.order = {
            {"easeNone", &Easing::easeNone},
            {"easeInQuad", quadIn}, {"easeOutQuad", quadOut}, {"easeInOutQuad", quadInOut}, {"easeOutInQuad", outIn<quadOut, quadIn>},
            {"easeInCubic", cubicIn}, {"easeOutCubic", cubicOut}, {"easeInOutCubic", cubicInOut}, {"easeOutInCubic", outIn<cubicOut, cubicIn>},
            {"easeInQuart", quartIn}, {"easeOutQuart", quartOut}, {"easeInOutQuart", quartInOut}, {"easeOutInQuart", outIn<quartOut, quartIn>},
            {"easeInQuint", quintIn}, {"easeOutQuint", quintOut}, {"easeInOutQuint", quintInOut}, {"easeOutInQuint", outIn<quintOut, quintIn>},
            {"easeInSine", sineIn}, {"easeOutSine", sineOut}, {"easeInOutSine", sineInOut}, {"easeOutInSine", outIn<sineOut, sineIn>},
            {"easeInExpo", expoIn}, {"easeOutExpo", expoOut}, {"easeInOutExpo", expoInOut}, {"easeOutInExpo", outIn<expoOut, expoIn>},
            {"easeInCirc", circIn}, {"easeOutCirc", circOut}, {"easeInOutCirc", circInOut}, {"easeOutInCirc", outIn<circOut, circIn>},
            {"easeInElastic", elasticIn}, {"easeOutElastic", elasticOut},
            {"easeInBounce", bounceIn}, {"easeOutBounce", bounceOut},
            {"easeInBack", backIn}, {"easeOutBack", backOut}, {"easeInOutBack", backInOut},
        };
        for (const auto& entry : t.order)
            t.byName.emplace(entry.first, entry.second);
    });
}

EasingFunction Easing::find(std::string_view name)
{
    // A name without a curve, such as "easeInOutBounce", gives easeNone, and so does any name
    // before registerAll has run.
    const Table& t = table();
    const auto found = t.byName.find(std::string(name));
    return found == t.byName.end() ? &Easing::easeNone : found->second;
}

const std::vector<std::pair<std::string, EasingFunction>>& Easing::entries() { return table().order; }

} // namespace kz
