#pragma once

#include <type_traits>

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

namespace kz {

// 4x4 row-major matrix for row vectors: a point p becomes p * M, rows 0-2 of an affine matrix are
// the transformed axes and row 3 the translation; A * B applies A first, then B. Default all zero.
template <class T>
class Matrix {
public:
    T m[4][4] = {};

    constexpr Matrix() = default;

    // Exact element equality.
    constexpr bool operator==(const Matrix& o) const = default;

    void setIdentity()
    {
        setZero();
        m[0][0] = m[1][1] = m[2][2] = m[3][3] = T(1);
    }
    void setZero() { *this = Matrix(); }

    // this * other.
    Matrix operator*(const Matrix& o) const;

    // Rotation of q (used as given, not normalised), zero translation, m33 = 1.
    void setRotation(const Quaternion<T>& q);
    // Rotation from full angles: angles.x turns about y, angles.y about z, angles.z about x. This is
    // not the convention of Quaternion::setupEulerAngles: the same angles give other rotations.
    void setRotation(const Vector3<T>& angles);
    void setRotationTranslate(const Quaternion<T>& q, const Vector3<T>& translation);
    // Rows 0, 1 and 2 of the rotation scaled by scale.x, .y and .z: scale first, then rotate.
    void setRotationScaleTranslate(const Quaternion<T>& q, const Vector3<T>& scale, const Vector3<T>& translation);
    void setScale(const Vector3<T>& scale);
    void setTranslate(const Vector3<T>& translation);
    void setScaleTranslate(const Vector3<T>& scale, const Vector3<T>& translation);

    // (p, 1) * M: a point, translation applied.
    Vector3<T> transformVector(const Vector3<T>& p) const
    {
        return Vector3<T>(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
    }
    // p * the upper 3x3: a direction, no translation.
    Vector3<T> transformVector3x3(const Vector3<T>& p) const
    {
        return Vector3<T>(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0],
                          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
                          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]);
    }
    // (p, 1) * M divided by its w; w = 0 gives non-finite components.
    Vector3<T> transformProjectVector(const Vector3<T>& p) const;

    T getDeterminant() const;
    // The adjugate: element (j, i) is the cofactor (i, j); M * adj(M) = det(M) * I.
    Matrix getAdjoint() const;
    // Inverse of an affine matrix (column 3 = 0, 0, 0, 1). A singular 3x3 part is not tested for
    // and gives non-finite elements.
    Matrix getInverseAffine() const;

    // The largest length of rows 0, 1 and 2 (their first three elements).
    T getMaxScale() const;
    // Euler angles (a, b, c) of the upper 3x3 rotation R read as R = Y(a) X(b) Z(c) in column form;
    // b is the pitch in [-pi/2, pi/2]; at the poles c is 0 and a carries the whole turn.
    Vector3<T> toEuler() const;

    // Left-handed look-at view: the camera at eye looks along +z towards target. Axis z is the
    // normalised direction from eye to target, x the normalised up x z, y = z x x; the
    // translation is minus the eye's dot product with each axis.
    void setLookAt(const Vector3<T>& eye, const Vector3<T>& target, const Vector3<T>& up);
    // The same view (setLookAt).
    void setView(const Vector3<T>& eye, const Vector3<T>& target, const Vector3<T>& up)
    {
        setLookAt(eye, target, up);
    }
    // Perspective projection; fov is vertical, aspectFactor scales x. Depth maps near..far to 0..1.
    void setProjection(T fov, T aspectFactor, T nearPlane, T farPlane);
    // Orthographic projection. Writes m00, m11, m22, m30, m31, m32 and m33 only: the rest must
    // already hold the identity's values (a zero or identity matrix).
    void setOrtho(T left, T right, T bottom, T top, T nearPlane, T farPlane);

private:
    // (-1)^(r+c) times the determinant of the 3x3 minor without row r and column c.
    T getCofactor(int r, int c) const;
};

static_assert(sizeof(Matrix<float>) == 64 && std::is_standard_layout_v<Matrix<float>>);
static_assert(std::is_trivially_copyable_v<Matrix<float>>);

extern template class Matrix<float>;

} // namespace kz
