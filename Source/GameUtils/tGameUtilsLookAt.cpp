/*
 * Works out orientations and headings from positions. Two points give a facing rotation built from
 * three perpendicular axes, with an extra turn by an angle; ground directions give a turn for an
 * offset or a heading in radians. Degenerate directions have fixed results, so nothing is divided
 * by a zero length.
 */
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tGroundHeading.h"

#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cmath>

using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

Quat GameUtils::lookAt(const Vec3& from, const Vec3& to, float angle)
{
    kz::Matrix<float> turn;
    turn.setRotation(Vec3(0.0f, angle, 0.0f));
    const Vec3 direction = to - from;
    // This is a squared length, so points closer than about 1e-6 count as the same and only the
    // turn is left.
    if (direction.getLengthSQ() <= 1e-12f)
        return Quat::fromMatrix(turn);
    const Vec3 forward = direction.getNormalized();
    Vec3 right = Vec3(0.0f, 1.0f, 0.0f).crossProduct(forward);
    // Straight up or down: the side axis is world x.
    right = right.getLengthSQ() > 1e-12f ? right.getNormalized() : Vec3(1.0f, 0.0f, 0.0f);
    const Vec3 up = forward.crossProduct(right);
    kz::Matrix<float> facing;
    facing.setIdentity();
    const Vec3 rows[3] = {right, up, forward};
    for (int r = 0; r < 3; ++r) {
        facing.m[r][0] = rows[r].x;
        facing.m[r][1] = rows[r].y;
        facing.m[r][2] = rows[r].z;
    }
    // Row vectors: the turn about the local z axis first, then the facing.
    return Quat::fromMatrix(turn * facing);
}

Quat GameUtils::lookAtObject(kz::BaseObject* from, kz::BaseObject* to, float angle)
{
    if (from == nullptr || to == nullptr)
        return Quat();
    return lookAt(from->getTransformedPosition(), to->getTransformedPosition(), angle);
}

Vec3 GameUtils::turnOffsetByHeading(const Vec3& offset, const kz::Vector2<float>& from, const kz::Vector2<float>& to)
{
    // Only the directions count, not their lengths. From (1, 0) to (0, 1) is a quarter turn, which
    // takes the offset (1, y, 0) to (0, y, 1).
    const float turn = std::atan2(to.y, to.x) - std::atan2(from.y, from.x);
    const float c = std::cos(turn);
    const float s = std::sin(turn);
    return Vec3(offset.x * c - offset.z * s, offset.y, offset.x * s + offset.z * c);
}

float groundHeading(float dx, float dz)
{
    constexpr float kPi = 3.14159265f;
    constexpr float kStraight = 1e-6f;
    // Avoids the division by dx. With both values 0 the heading is a quarter turn.
    if (std::fabs(dx) < kStraight)
        return dz >= 0.0f ? kPi * 0.5f : kPi * 1.5f;
    float heading = std::atan(dz / dx);
    // Brings the result into 0 to 2 pi: (1, -1) gives -45 + 360 = 315 degrees, and (-1, 1) gives
    // -45 + 180 = 135.
    if (dx > 0.0f && dz < 0.0f)
        heading += 2.0f * kPi;
    if (dx <= 0.0f)
        heading += kPi;
    return heading;
}
