#pragma once

#include <cmath>
#include <type_traits>

#include "kz/base/kzMathDefs.h"

namespace kz {

// Two-component row vector: Vector2<float> for planar positions and directions, Vector2<int> for
// integer coordinates. A plain value laid out as x, y so that arrays of it can be handed on as is.
template <class T>
class Vector2 {
public:
    T x = T(0);
    T y = T(0);

    constexpr Vector2() = default;
    constexpr Vector2(T x_, T y_) : x(x_), y(y_) {}

    constexpr Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr Vector2 operator*(const Vector2& o) const { return Vector2(x * o.x, y * o.y); }
    constexpr Vector2 operator/(const Vector2& o) const { return Vector2(x / o.x, y / o.y); }
    constexpr Vector2 operator+(T s) const { return Vector2(x + s, y + s); }
    constexpr Vector2 operator-(T s) const { return Vector2(x - s, y - s); }
    constexpr Vector2 operator*(T s) const { return Vector2(x * s, y * s); }
    constexpr Vector2 operator/(T s) const
    {
        if constexpr (std::is_floating_point_v<T>) {
            // One division instead of two; results may differ from x / s in the last bit, and
            // stored replays depend on this exact rounding.
            const T k = T(1) / s;
            return Vector2(x * k, y * k);
        } else {
            return Vector2(x / s, y / s);
        }
    }
    constexpr Vector2 operator-() const { return Vector2(-x, -y); }

    Vector2& operator+=(const Vector2& o) { return *this = *this + o; }
    Vector2& operator-=(const Vector2& o) { return *this = *this - o; }
    Vector2& operator*=(T s) { return *this = *this * s; }
    Vector2& operator/=(T s) { return *this = *this / s; }

    // Exact component equality (no tolerance), as scripts compare vectors.
    constexpr bool operator==(const Vector2& o) const = default;

    constexpr T dotProduct(const Vector2& o) const { return x * o.x + y * o.y; }
    // The perpendicular: the vector turned a quarter turn from +y towards +x.
    constexpr Vector2 crossProductXY() const { return Vector2(y, -x); }

    constexpr T getLengthSQ() const { return x * x + y * y; }
    T getLength() const { return std::sqrt(getLengthSQ()); }

    // No zero test: a zero vector gives non-finite components that propagate.
    Vector2 getNormalized() const
    {
        const T k = T(1) / getLength();
        return Vector2(x * k, y * k);
    }
    void normalize() { *this = getNormalized(); }

    // Angle from +x towards +y in [0, 2*pi); vectors within 1e-6 of the y axis snap to it.
    T calculatePlanarAngle() const
    {
        constexpr T threeHalfPi = T(4.71238899f);
        if (std::fabs(x) < T(KZ_EPSILON)) {
            return y >= T(0) ? T(KZ_HALF_PI) : threeHalfPi;
        }
        const T a = std::atan(y / x);
        if (x > T(0)) {
            return y < T(0) ? a + T(KZ_2_PI) : a;
        }
        return a + T(KZ_PI);
    }
};

static_assert(sizeof(Vector2<float>) == 8 && std::is_standard_layout_v<Vector2<float>>);
static_assert(sizeof(Vector2<int>) == 8 && std::is_trivially_copyable_v<Vector2<int>>);

} // namespace kz
