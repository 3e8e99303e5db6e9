/*
 * Holds the longer quaternion operations: building from Euler angles or a matrix, converting back
 * to angles, and interpolating. Both interpolations first flip one end if needed to take the
 * shorter arc, then mix the two through blend, which normalises the result. Angles are read back
 * by way of a rotation matrix.
 */
#include "kz/base/kzQuaternion.h"

#include "kz/base/kzMatrix.h"

namespace kz {

namespace {

// q0 * w0 + q1 * w1, normalised by the quaternion rule; slerp and lerp share it so that slerp's
// linear fallback gives exactly lerp's result.
template <class T>
Quaternion<T> blend(const Quaternion<T>& q0, T w0, const Quaternion<T>& q1, T w1)
{
    Quaternion<T> r = q0 * w0 + q1 * w1;
    r.normalize();
    return r;
}

} // namespace

// Expands the three-factor product into half-angle sines and cosines. With a = pi/2 and b = c = 0,
// ha is -pi/4 and the result is about (0, -0.707, 0, 0.707).
template <class T>
void Quaternion<T>::setupEulerAngles(T a, T b, T c)
{
    const T ha = -a * T(0.5);
    const T hb = -b * T(0.5);
    const T hc = -c * T(0.5);
    const T ca = std::cos(ha), sa = std::sin(ha);
    const T cb = std::cos(hb), sb = std::sin(hb);
    const T cc = std::cos(hc), sc = std::sin(hc);
    x = ca * sb * cc - sa * cb * sc;
    y = sa * cb * cc + ca * sb * sc;
    z = sa * sb * cc + ca * cb * sc;
    w = ca * cb * cc - sa * sb * sc;
}

template <class T>
Quaternion<T> Quaternion<T>::slerp(const Quaternion& other, T t) const
{
    Quaternion q0 = *this;
    T d = q0.dotProduct(other);
    // q and -q are the same rotation, so negating one end when the dot product is negative picks
    // the shorter way round.
    if (d < T(0)) {
        q0 = -q0;
        d = -d;
    }
    // Above a dot product of 0.95 the sine below shrinks towards 0. This branch also catches a dot
    // product that rounding pushed past 1, for which acos would give NaN.
    if (T(1) - d < T(0.05)) {
        return blend(q0, T(1) - t, other, t);
    }
    const T theta = std::acos(d);
    const T s = std::sin(theta);
    return blend(q0, std::sin((T(1) - t) * theta) / s, other, std::sin(t * theta) / s);
}

template <class T>
Quaternion<T> Quaternion<T>::lerp(const Quaternion& other, T t) const
{
    Quaternion q0 = *this;
    if (q0.dotProduct(other) < T(0)) {
        q0 = -q0;
    }
    return blend(q0, T(1) - t, other, t);
}

template <class T>
Vector3<T> Quaternion<T>::toEuler() const
{
    Matrix<T> m;
    m.setRotation(*this);
    return m.toEuler();
}

template <class T>
Quaternion<T> Quaternion<T>::fromMatrix(const Matrix<T>& mat)
{
    const auto& m = mat.m;
    // 4x^2, 4y^2, 4z^2 and 4w^2 of a unit quaternion; starting from the largest keeps the
    // square root and the division well away from zero.
    const T fx = m[0][0] - m[1][1] - m[2][2] + T(1);
    const T fy = m[1][1] - m[0][0] - m[2][2] + T(1);
    const T fz = m[2][2] - m[0][0] - m[1][1] + T(1);
    const T fw = m[0][0] + m[1][1] + m[2][2] + T(1);

    // The four candidates sum to 4, so the largest is at least 1 and big at least 0.5. For the
    // identity fw is 4, big is 1 and k is 0.25.
    int largest = 3;
    T f = fw;
    if (fx > f) {
        largest = 0;
        f = fx;
    }
    if (fy > f) {
        largest = 1;
        f = fy;
    }
    if (fz > f) {
        largest = 2;
        f = fz;
    }

    const T big = std::sqrt(f) * T(0.5);
    const T k = T(0.25) / big;
    Quaternion q;
    switch (largest) {
    case 0:
        q = Quaternion(big, (m[0][1] + m[1][0]) * k, (m[0][2] + m[2][0]) * k, (m[2][1] - m[1][2]) * k);
        break;
    case 1:
        q = Quaternion((m[0][1] + m[1][0]) * k, big, (m[1][2] + m[2][1]) * k, (m[0][2] - m[2][0]) * k);
        break;
    case 2:
        q = Quaternion((m[0][2] + m[2][0]) * k, (m[1][2] + m[2][1]) * k, big, (m[1][0] - m[0][1]) * k);
        break;
    default:
        q = Quaternion((m[2][1] - m[1][2]) * k, (m[0][2] - m[2][0]) * k, (m[1][0] - m[0][1]) * k, big);
        break;
    }
    if (q.w < T(0)) {
        q = -q;
    }
    return q;
}

// The header declares this instantiation extern, so the float members defined here are emitted in
// this one place.
template class Quaternion<float>;

} // namespace kz
