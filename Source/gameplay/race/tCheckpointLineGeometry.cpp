/*
 * Interpolates points and directions along a lane's samples and converts between headings, tilts
 * and rotations. pointAt and directionAt both read through sampleAt, which holds an index at the
 * lane's ends, so near the last sample a step can become zero and unitOrX supplies a direction
 * instead.
 */
#include "Source/gameplay/race/tCheckpointLineGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace checkpointline {

kz::Vector2<float> sampleAt(const Samples& samples, int64_t i)
{
    // The index is 64 bits wide so that b + 1 and b + 2 cannot overflow for a large b. An empty
    // lane would make the upper bound -1, which is why callers ask for three samples first.
    const int64_t last = samples.getCount() - 1;
    return *samples[static_cast<int>(std::clamp<int64_t>(i, 0, last))].point;
}

kz::Vector2<float> pointAt(const Samples& samples, int32_t b, float f, const kz::Vector2<float>& fallback)
{
    if (samples.getCount() < 3)
        return fallback;
    const kz::Vector2<float> p0 = sampleAt(samples, b);
    const kz::Vector2<float> p1 = sampleAt(samples, int64_t{b} + 1);
    return kz::Vector2<float>(p0.x * (1.0f - f) + p1.x * f, p0.y * (1.0f - f) + p1.y * f);
}

kz::Vector2<float> unitOrX(const kz::Vector2<float>& step)
{
    const float length = std::sqrt(step.x * step.x + step.y * step.y);
    if (length == 0.0f)
        return kz::Vector2<float>(1.0f, 0.0f);
    return kz::Vector2<float>(step.x / length, step.y / length);
}

kz::Vector2<float> directionAt(const Samples& samples, int32_t b, float f)
{
    if (samples.getCount() < 3)
        return kz::Vector2<float>(1.0f, 0.0f);
    const kz::Vector2<float> p0 = sampleAt(samples, b);
    const kz::Vector2<float> p1 = sampleAt(samples, int64_t{b} + 1);
    const kz::Vector2<float> p2 = sampleAt(samples, int64_t{b} + 2);
    const kz::Vector2<float> d1 = unitOrX(kz::Vector2<float>(p1.x - p0.x, p1.y - p0.y));
    const kz::Vector2<float> d2 = unitOrX(kz::Vector2<float>(p2.x - p1.x, p2.y - p1.y));
    return kz::Vector2<float>(d1.x * (1.0f - f) + d2.x * f, d1.y * (1.0f - f) + d2.y * f);
}

float headingOf(float dx, float dz)
{
    constexpr float pi = std::numbers::pi_v<float>;
    if (std::fabs(dx) < 1e-6f)
        return dz >= 0.0f ? pi / 2.0f : 3.0f * pi / 2.0f;
    float h = std::atan(dz / dx);
    // atan covers only the right half-plane, so the quadrant is restored here: (-1, -1) gives pi/4
    // + pi = 5*pi/4, and (1, -1) gives -pi/4 + 2*pi = 7*pi/4.
    if (dx <= 0.0f)
        h += pi;
    else if (dz < 0.0f)
        h += 2.0f * pi;
    return h;
}

kz::Quaternion<float> markerRotation(float heading, float tilt)
{
    const float a = heading / 2.0f;
    const float r = -tilt / 2.0f;
    return kz::Quaternion<float>(-std::sin(r) * std::sin(a), std::cos(r) * std::sin(a), std::sin(r) * std::cos(a),
                                 std::cos(r) * std::cos(a));
}

float tiltOfRow(float r10, float r11)
{
    constexpr float pi = std::numbers::pi_v<float>;
    // Rounding can push a matrix entry slightly past 1, where asin would return NaN.
    const float a = std::asin(std::clamp(r10, -1.0f, 1.0f));
    // asin reaches only a quarter turn either way; a negative r11 means the roll lies beyond it.
    // For r10 = 0.707 and r11 = -0.707, a is pi/4 and the result 3*pi/4.
    if (r11 < 0.0f)
        return (a > 0.0f ? pi : -pi) - a;
    return a;
}

} // namespace checkpointline
