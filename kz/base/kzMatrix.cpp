/*
 * Builds 4x4 transforms for row vectors, combines and inverts them, and reads scale and angles
 * back. The composite setters start from a simpler one that resets all sixteen elements and then
 * change some of them, so that call has to come first. setLookAt writes all sixteen itself, while
 * setOrtho writes seven and leaves the rest. Determinant and adjugate share getCofactor;
 * getInverseAffine works out its own 3x3 cofactors.
 */
#include "kz/base/kzMatrix.h"

#include <cmath>

namespace kz {

template <class T>
Matrix<T> Matrix<T>::operator*(const Matrix& o) const
{
    // The result is a separate matrix because each element needs a full row and column of
    // unchanged input, so a = a * b works.
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[i][j] = m[i][0] * o.m[0][j] + m[i][1] * o.m[1][j] + m[i][2] * o.m[2][j] + m[i][3] * o.m[3][j];
        }
    }
    return r;
}

// A quaternion of length k scales the 3x3 part by k * k: (0, 0, 0, 2) gives 4 on its diagonal.
// Pass a unit quaternion for a pure rotation.
template <class T>
void Matrix<T>::setRotation(const Quaternion<T>& q)
{
    const T x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = x * x - y * y - z * z + w * w;
    m[0][1] = T(2) * (x * y - w * z);
    m[0][2] = T(2) * (x * z + w * y);
    m[0][3] = T(0);
    m[1][0] = T(2) * (x * y + w * z);
    m[1][1] = y * y - x * x - z * z + w * w;
    m[1][2] = T(2) * (y * z - w * x);
    m[1][3] = T(0);
    m[2][0] = T(2) * (x * z - w * y);
    m[2][1] = T(2) * (y * z + w * x);
    m[2][2] = z * z - x * x - y * y + w * w;
    m[2][3] = T(0);
    m[3][0] = m[3][1] = m[3][2] = T(0);
    m[3][3] = T(1);
}

// The elements are the product Y(angles.x) * Z(angles.y) * X(angles.z) written out, so a row
// vector turns about y first, then z, then x.
template <class T>
void Matrix<T>::setRotation(const Vector3<T>& angles)
{
    const T cx = std::cos(angles.x), sx = std::sin(angles.x);
    const T cy = std::cos(angles.y), sy = std::sin(angles.y);
    const T cz = std::cos(angles.z), sz = std::sin(angles.z);
    setZero();
    m[0][0] = cy * cx;
    m[0][1] = sz * sx - cz * sy * cx;
    m[0][2] = sz * sy * cx + cz * sx;
    m[1][0] = sy;
    m[1][1] = cz * cy;
    m[1][2] = -sz * cy;
    m[2][0] = -cy * sx;
    m[2][1] = cz * sy * sx + sz * cx;
    m[2][2] = cz * cx - sz * sy * sx;
    m[3][3] = T(1);
}

template <class T>
void Matrix<T>::setRotationTranslate(const Quaternion<T>& q, const Vector3<T>& translation)
{
    setRotation(q);
    m[3][0] = translation.x;
    m[3][1] = translation.y;
    m[3][2] = translation.z;
}

template <class T>
void Matrix<T>::setRotationScaleTranslate(const Quaternion<T>& q, const Vector3<T>& scale, const Vector3<T>& translation)
{
    setRotationTranslate(q, translation);
    const T s[3] = {scale.x, scale.y, scale.z};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            // One factor per row, because row r is the image of input axis r. Row 3 stays out of
            // the loop, so the translation is not scaled.
            m[r][c] *= s[r];
        }
    }
}

template <class T>
void Matrix<T>::setScale(const Vector3<T>& scale)
{
    setZero();
    m[0][0] = scale.x;
    m[1][1] = scale.y;
    m[2][2] = scale.z;
    m[3][3] = T(1);
}

template <class T>
void Matrix<T>::setTranslate(const Vector3<T>& translation)
{
    setIdentity();
    m[3][0] = translation.x;
    m[3][1] = translation.y;
    m[3][2] = translation.z;
}

template <class T>
void Matrix<T>::setScaleTranslate(const Vector3<T>& scale, const Vector3<T>& translation)
{
    setScale(scale);
    m[3][0] = translation.x;
    m[3][1] = translation.y;
    m[3][2] = translation.z;
}

// transformVector ignores column 3, so w is computed here. With a setProjection matrix that column
// is (0, 0, 1, 0) and w is simply p.z.
template <class T>
Vector3<T> Matrix<T>::transformProjectVector(const Vector3<T>& p) const
{
    const T w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    return transformVector(p) * (T(1) / w);
}

// The kept indices stay in ascending order (r = 1 gives rows 0, 2, 3); the sign from r + c is
// right only for that order.
template <class T>
T Matrix<T>::getCofactor(int r, int c) const
{
    int rows[3];
    int cols[3];
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != r) {
            rows[n++] = i;
        }
    }
    for (int i = 0, n = 0; i < 4; ++i) {
        if (i != c) {
            cols[n++] = i;
        }
    }
    auto a = [&](int i, int j) { return m[rows[i]][cols[j]]; };
    const T minor = a(0, 0) * (a(1, 1) * a(2, 2) - a(1, 2) * a(2, 1))
                  - a(0, 1) * (a(1, 0) * a(2, 2) - a(1, 2) * a(2, 0))
                  + a(0, 2) * (a(1, 0) * a(2, 1) - a(1, 1) * a(2, 0));
    return ((r + c) & 1) ? -minor : minor;
}

template <class T>
T Matrix<T>::getDeterminant() const
{
    return m[0][0] * getCofactor(0, 0) + m[0][1] * getCofactor(0, 1) + m[0][2] * getCofactor(0, 2)
         + m[0][3] * getCofactor(0, 3);
}

template <class T>
Matrix<T> Matrix<T>::getAdjoint() const
{
    Matrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            r.m[j][i] = getCofactor(i, j);
        }
    }
    return r;
}

template <class T>
Matrix<T> Matrix<T>::getInverseAffine() const
{
    // Cofactors of the upper 3x3 part.
    T cof[3][3];
    // For r = 0, c = 1 the cyclic indices give m12 * m20 - m10 * m22, which is the minor with its
    // sign already flipped.
    for (int r = 0; r < 3; ++r) {
        const int r1 = (r + 1) % 3, r2 = (r + 2) % 3;
        for (int c = 0; c < 3; ++c) {
            const int c1 = (c + 1) % 3, c2 = (c + 2) % 3;
            // Cyclic index order gives the cofactor's sign without a separate (-1)^(r+c).
            cof[r][c] = m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1];
        }
    }
    const T det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    const T invDet = T(1) / det;

    Matrix inv;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            inv.m[r][c] = cof[c][r] * invDet;
        }
    }
    // The inverse has to undo the translation before the 3x3 part, so its row 3 is minus the old
    // translation times the inverted 3x3, which must be complete by now.
    for (int c = 0; c < 3; ++c) {
        inv.m[3][c] = -(m[3][0] * inv.m[0][c] + m[3][1] * inv.m[1][c] + m[3][2] * inv.m[2][c]);
    }
    inv.m[3][3] = T(1);
    return inv;
}

// Compares squared lengths and takes one root at the end. The rows carry the scale factors that
// setRotationScaleTranslate applied.
template <class T>
T Matrix<T>::getMaxScale() const
{
    T best = T(0);
    for (int r = 0; r < 3; ++r) {
        const T lengthSQ = m[r][0] * m[r][0] + m[r][1] * m[r][1] + m[r][2] * m[r][2];
        if (lengthSQ > best) {
            best = lengthSQ;
        }
    }
    return std::sqrt(best);
}

template <class T>
Vector3<T> Matrix<T>::toEuler() const
{
    // Rounding can push the element slightly past 1, where asin would give NaN; the clamp turns
    // that into an exact pole.
    const T pitch = std::asin(clampScalar(-m[1][2], T(-1), T(1)));
    if (pitch < T(KZ_HALF_PI) && pitch > -T(KZ_HALF_PI)) {
        return Vector3<T>(std::atan2(m[0][2], m[2][2]), pitch, std::atan2(m[1][0], m[1][1]));
    }
    // At the poles only the sum (pitch up) or difference (pitch down) of the first and third
    // turns is defined; it goes into the first angle with the sign that rebuilds this rotation.
    const T turn = std::atan2(-m[0][1], m[0][0]);
    // With b = pi/2, m00 is cos(a - c) and m01 is sin(a - c), so -turn is a - c. With b = -pi/2
    // they are cos(a + c) and -sin(a + c), so turn is a + c.
    if (pitch >= T(KZ_HALF_PI)) {
        return Vector3<T>(-turn, pitch, T(0));
    }
    return Vector3<T>(turn, pitch, T(0));
}

// The axes go into the columns because a view is the inverse of the camera's frame, and a
// rotation's inverse is its transpose. Eye lands on the origin. Eye and target must differ and up
// must not be parallel to the line between them.
template <class T>
void Matrix<T>::setLookAt(const Vector3<T>& eye, const Vector3<T>& target, const Vector3<T>& up)
{
    const Vector3<T> zaxis = (target - eye).getNormalized();
    const Vector3<T> xaxis = up.crossProduct(zaxis).getNormalized();
    const Vector3<T> yaxis = zaxis.crossProduct(xaxis);
    m[0][0] = xaxis.x;
    m[0][1] = yaxis.x;
    m[0][2] = zaxis.x;
    m[0][3] = T(0);
    m[1][0] = xaxis.y;
    m[1][1] = yaxis.y;
    m[1][2] = zaxis.y;
    m[1][3] = T(0);
    m[2][0] = xaxis.z;
    m[2][1] = yaxis.z;
    m[2][2] = zaxis.z;
    m[2][3] = T(0);
    m[3][0] = -xaxis.dotProduct(eye);
    m[3][1] = -yaxis.dotProduct(eye);
    m[3][2] = -zaxis.dotProduct(eye);
    m[3][3] = T(1);
}

// fov is the full angle in radians. With near 1 and far 101, m22 is 1.01 and m32 is -1.01: z = 1
// gives depth 0, and z = 101 gives 101 / 101 = 1 after the division by w = z.
template <class T>
void Matrix<T>::setProjection(T fov, T aspectFactor, T nearPlane, T farPlane)
{
    const T half = fov * T(0.5);
    const T c = std::cos(half) / std::sin(half);
    setZero();
    m[0][0] = c * aspectFactor;
    m[1][1] = c;
    m[2][2] = farPlane / (farPlane - nearPlane);
    m[2][3] = T(1);
    m[3][2] = -nearPlane * farPlane / (farPlane - nearPlane);
}

// With left 0 and right 800, m00 is 0.0025 and m30 is -1, so x = 0 maps to -1 and x = 800 to 1.
// The swapped denominators in row 3 supply the minus signs.
template <class T>
void Matrix<T>::setOrtho(T left, T right, T bottom, T top, T nearPlane, T farPlane)
{
    m[0][0] = T(2) / (right - left);
    m[1][1] = T(2) / (top - bottom);
    m[2][2] = T(1) / (farPlane - nearPlane);
    m[3][0] = (left + right) / (left - right);
    m[3][1] = (top + bottom) / (bottom - top);
    m[3][2] = nearPlane / (nearPlane - farPlane);
    m[3][3] = T(1);
}

// Pairs with the extern template in the header. The bodies above are visible only here, so another
// element type needs its own line.
template class Matrix<float>;

} // namespace kz
