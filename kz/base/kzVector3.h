#pragma once

#include <cmath>
#include <type_traits>

#include "kz/base/kzMathDefs.h"
#include "kz/base/kzVector2.h"

namespace kz {

// Three-component row vector: positions, directions, scales and Euler angles. A plain value laid
// out as x, y, z so that arrays of it can be handed to the graphics interface and scripts as is.
template <class T>
class Vector3 {
public:
    T x = T(0);
    T y = T(0);
    T z = T(0);

    constexpr Vector3() = default;
    constexpr Vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}

    constexpr Vector3 operator+(const Vector3& o) const { return Vector3(x + o.x, y + o.y, z + o.z); }
    constexpr Vector3 operator-(const Vector3& o) const { return Vector3(x - o.x, y - o.y, z - o.z); }
    constexpr Vector3 operator*(const Vector3& o) const { return Vector3(x * o.x, y * o.y, z * o.z); }
    constexpr Vector3 operator/(const Vector3& o) const { return Vector3(x / o.x, y / o.y, z / o.z); }
    constexpr Vector3 operator+(T s) const { return Vector3(x + s, y + s, z + s); }
    constexpr Vector3 operator-(T s) const { return Vector3(x - s, y - s, z - s); }
    constexpr Vector3 operator*(T s) const { return Vector3(x * s, y * s, z * s); }
    constexpr Vector3 operator/(T s) const
    {
        if constexpr (std::is_floating_point_v<T>) {
            // One division instead of three; stored replays depend on this exact rounding.
            const T k = T(1) / s;
            return Vector3(x * k, y * k, z * k);
        } else {
            return Vector3(x / s, y / s, z / s);
        }
    }
    constexpr Vector3 operator-() const { return Vector3(-x, -y, -z); }

    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    Vector3& operator*=(T s) { return *this = *this * s; }
    Vector3& operator/=(T s) { return *this = *this / s; }

    // Exact component equality (no tolerance), as scripts compare vectors.
    constexpr bool operator==(const Vector3& o) const = default;

    constexpr T dotProduct(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vector3 crossProduct(const Vector3& o) const
    {
        return Vector3(y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x);
    }

    constexpr T getLengthSQ() const { return x * x + y * y + z * z; }
    T getLength() const { return std::sqrt(getLengthSQ()); }

    // No zero test: a zero vector gives non-finite components that propagate.
    Vector3 getNormalized() const
    {
        const T k = T(1) / getLength();
        return Vector3(x * k, y * k, z * k);
    }
    void normalize() { *this = getNormalized(); }

    // The ground-plane projection used by planar (top-down) logic.
    constexpr Vector2<T> to2DXZ() const { return Vector2<T>(x, z); }

    void clamp(T minimum, T maximum)
    {
        x = clampScalar(x, minimum, maximum);
        y = clampScalar(y, minimum, maximum);
        z = clampScalar(z, minimum, maximum);
    }
};

static_assert(sizeof(Vector3<float>) == 12 && std::is_standard_layout_v<Vector3<float>>);
static_assert(std::is_trivially_copyable_v<Vector3<float>>);

} // namespace kz
