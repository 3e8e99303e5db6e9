/*
 * Converts vectors, rotations and rigid transforms between the engine's types and the physics
 * library's, in both directions. Matrices are transposed on the way, and translation moves between
 * row 3 and the origin. Scale is dropped going in and does not come back.
 */
#include "kz/physics/kzBulletConvert.h"

#include <cmath>

namespace kz {

btVector3 toBullet(const Vector3<float>& v)
{
    return btVector3(v.x, v.y, v.z);
}

Vector3<float> fromBullet(const btVector3& v)
{
    return Vector3<float>(v.x(), v.y(), v.z());
}

btQuaternion toBullet(const Quaternion<float>& q)
{
    // A quarter turn about z, (0, 0, 0.707, 0.707), becomes (0, 0, 0.707, -0.707), the same
    // rotation as (0, 0, -0.707, 0.707): the inverse turn.
    return btQuaternion(q.x, q.y, q.z, -q.w);
}

Quaternion<float> fromBullet(const btQuaternion& q)
{
    return Quaternion<float>(q.x(), q.y(), q.z(), -q.w());
}

btTransform toBulletTransform(const Vector3<float>& position, const Quaternion<float>& rotation)
{
    return btTransform(toBullet(rotation), toBullet(position));
}

btTransform toBulletTransform(const Matrix<float>& m)
{
    btMatrix3x3 basis;
    for (int r = 0; r < 3; ++r) {
        float len = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
        // A row (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8); a zero row stays zero instead of
        // dividing by zero.
        const float k = len > 0.0f ? 1.0f / len : 0.0f;
        // Row r of ours is column r of the library's column-vector basis.
        for (int c = 0; c < 3; ++c) {
            basis[c][r] = m.m[r][c] * k;
        }
    }
    return btTransform(basis, btVector3(m.m[3][0], m.m[3][1], m.m[3][2]));
}

Matrix<float> fromBulletTransform(const btTransform& t)
{
    Matrix<float> m;
    const btMatrix3x3& basis = t.getBasis();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            m.m[r][c] = basis[c][r];
        }
    }
    const btVector3& o = t.getOrigin();
    m.m[3][0] = o.x();
    m.m[3][1] = o.y();
    m.m[3][2] = o.z();
    m.m[3][3] = 1.0f;
    return m;
}

} // namespace kz
