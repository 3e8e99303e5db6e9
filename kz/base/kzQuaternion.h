#pragma once

#include <cmath>
#include <type_traits>

#include "kz/base/kzMathDefs.h"
#include "kz/base/kzVector3.h"

namespace kz {

template <class T>
class Matrix;

// Rotation quaternion (x, y, z vector part, w scalar part); default the identity (0, 0, 0, 1).
// Products are Hamilton products. Only normalisation tests for zero (length threshold 1e-6).
template <class T>
class Quaternion {
public:
    T x = T(0);
    T y = T(0);
    T z = T(0);
    T w = T(1);

    constexpr Quaternion() = default;
    // Components as given, not normalised.
    constexpr Quaternion(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    // Euler angles, as setupEulerAngles.
    Quaternion(T a, T b, T c) { setupEulerAngles(a, b, c); }
    explicit Quaternion(const Vector3<T>& angles) { setupEulerAngles(angles.x, angles.y, angles.z); }
    // Turn by angle about axis; the axis is taken as given (not normalised).
    Quaternion(const Vector3<T>& axis, T angle)
    {
        const T s = std::sin(angle * T(0.5));
        x = axis.x * s;
        y = axis.y * s;
        z = axis.z * s;
        w = std::cos(angle * T(0.5));
    }

    constexpr Quaternion operator*(const Quaternion& o) const
    {
        return Quaternion(w * o.x + x * o.w + y * o.z - z * o.y,
                          w * o.y - x * o.z + y * o.w + z * o.x,
                          w * o.z + x * o.y - y * o.x + z * o.w,
                          w * o.w - x * o.x - y * o.y - z * o.z);
    }
    constexpr Quaternion operator+(const Quaternion& o) const { return Quaternion(x + o.x, y + o.y, z + o.z, w + o.w); }
    constexpr Quaternion operator-(const Quaternion& o) const { return Quaternion(x - o.x, y - o.y, z - o.z, w - o.w); }
    // Component-wise quotient (not the quaternion quotient); scripts bind it as division.
    constexpr Quaternion operator/(const Quaternion& o) const { return Quaternion(x / o.x, y / o.y, z / o.z, w / o.w); }
    constexpr Quaternion operator*(T s) const { return Quaternion(x * s, y * s, z * s, w * s); }
    constexpr Quaternion operator-() const { return Quaternion(-x, -y, -z, -w); }

    // Exact component equality. q and -q are the same rotation but compare unequal.
    constexpr bool operator==(const Quaternion& o) const = default;

    constexpr T dotProduct(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    T getLength() const { return std::sqrt(dotProduct(*this)); }

    // Unchanged when the length is not above 1e-6.
    void normalize()
    {
        const T len = getLength();
        if (len > T(KZ_EPSILON)) {
            x /= len;
            y /= len;
            z /= len;
            w /= len;
        }
    }
    // The identity when the length is not above 1e-6.
    Quaternion getNormalized() const
    {
        if (!(getLength() > T(KZ_EPSILON))) {
            return Quaternion();
        }
        Quaternion q = *this;
        q.normalize();
        return q;
    }
    constexpr void conjugate()
    {
        x = -x;
        y = -y;
        z = -z;
    }
    void invert()
    {
        normalize();
        conjugate();
    }

    // Z(-c) * X(-b) * Y(-a): a turns about y, b about x, c about z, each with its sign reversed,
    // so that the row-vector matrix of the result turns by Y(a) X(b) Z(c) in column form.
    void setupEulerAngles(T a, T b, T c);

    // Shortest-arc interpolation from this (t = 0) to other (t = 1), normalised; t is not clamped.
    Quaternion slerp(const Quaternion& other, T t) const;
    Quaternion lerp(const Quaternion& other, T t) const;

    // v turned by this unit quaternion: the vector part of q (v, 0) q*.
    Vector3<T> rotate(const Vector3<T>& v) const
    {
        const Vector3<T> u(x, y, z);
        const Vector3<T> t = u.crossProduct(v) * T(2);
        return v + t * w + u.crossProduct(t);
    }

    // v turned as the engine's matrices turn a row vector, v x setRotation(q): an object's local
    // direction in world space for the object's rotation q. This is rotate by the conjugate.
    Vector3<T> transformVector(const Vector3<T>& v) const
    {
        const Vector3<T> u(-x, -y, -z);
        const Vector3<T> t = u.crossProduct(v) * T(2);
        return v + t * w + u.crossProduct(t);
    }

    // The angles of the rotation matrix of this quaternion (Matrix::toEuler of setRotation).
    // Angles given to setupEulerAngles come back from the conjugate, not from the quaternion.
    Vector3<T> toEuler() const;

    // The rotation of a pure rotation matrix, with w >= 0.
    static Quaternion fromMatrix(const Matrix<T>& m);
};

static_assert(sizeof(Quaternion<float>) == 16 && std::is_standard_layout_v<Quaternion<float>>);
static_assert(std::is_trivially_copyable_v<Quaternion<float>>);

extern template class Quaternion<float>;

} // namespace kz
