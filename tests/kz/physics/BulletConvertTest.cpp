/*
 * Checks the conversions between the engine's math types and Bullet's, by value and by effect. A
 * sign error made in both directions would survive a round trip, so the tests also send the same
 * point through the engine's rotation and the library's and compare where it lands. Transforms are
 * built both from a matrix and from a position with a quaternion, and the two must agree.
 */
#include "kz/physics/kzBulletConvert.h"

#include <gtest/gtest.h>

#include <LinearMath/btTransform.h>

namespace {

using kz::Matrix;
using kz::Quaternion;
using kz::Vector3;

TEST(BulletConvert, QuaternionHandOverNegatesWBothWays)
{
    // The squares add up to about 0.9993, not 1, so a conversion that normalised on the way would
    // fail the exact comparisons below.
    const Quaternion<float> q(0.1f, -0.2f, 0.3f, 0.927f);
    const btQuaternion b = kz::toBullet(q);
    EXPECT_EQ(b.x(), 0.1f);
    EXPECT_EQ(b.y(), -0.2f);
    EXPECT_EQ(b.z(), 0.3f);
    EXPECT_EQ(b.w(), -0.927f);
    EXPECT_EQ(kz::fromBullet(b), q);
}

// The negated w is what makes both sides turn a point the same way: our row-vector matrix of q
// and the library's rotation of its quaternion must agree.
TEST(BulletConvert, EngineAndLibraryRotateAlike)
{
    const Quaternion<float> rotations[] = {
        Quaternion<float>(Vector3<float>(0, 1, 0), 0.7f),
        Quaternion<float>(Vector3<float>(1, 0, 0), -1.3f),
        Quaternion<float>(0.3f, 1.1f, -0.4f),
    };
    const Vector3<float> p(1.5f, -2.0f, 0.25f);
    for (const Quaternion<float>& q : rotations) {
        Matrix<float> m;
        m.setRotation(q);
        const Vector3<float> ours = m.transformVector3x3(p);
        const btVector3 theirs = quatRotate(kz::toBullet(q), kz::toBullet(p));
        EXPECT_NEAR(ours.x, theirs.x(), 1e-5f);
        EXPECT_NEAR(ours.y, theirs.y(), 1e-5f);
        EXPECT_NEAR(ours.z, theirs.z(), 1e-5f);
    }
}

TEST(BulletConvert, TransformsRoundTripAndMapPointsAlike)
{
    // The axis is already of unit length: 0.36 + 0.64 = 1.
    const Quaternion<float> q(Vector3<float>(0.0f, 0.6f, 0.8f), 0.9f);
    const Vector3<float> pos(3.0f, -4.0f, 5.0f);
    Matrix<float> m;
    m.setRotationTranslate(q, pos);

    const btTransform a = kz::toBulletTransform(m);
    const btTransform b = kz::toBulletTransform(pos, q);
    const Vector3<float> p(0.5f, 1.0f, -2.0f);
    const Vector3<float> ours = m.transformVector(p);
    for (const btTransform* t : {&a, &b}) {
        const btVector3 theirs = (*t)(kz::toBullet(p));
        EXPECT_NEAR(ours.x, theirs.x(), 1e-5f);
        EXPECT_NEAR(ours.y, theirs.y(), 1e-5f);
        EXPECT_NEAR(ours.z, theirs.z(), 1e-5f);
    }

    const Matrix<float> back = kz::fromBulletTransform(a);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(back.m[r][c], m.m[r][c], 1e-6f) << r << "," << c;
        }
    }
    const Quaternion<float> qBack = kz::fromBullet(a.getRotation());
    // q and -q are the same rotation and the library may return either one, so the dot product may
    // be 1 or -1 and only its size counts.
    EXPECT_NEAR(std::abs(qBack.dotProduct(q)), 1.0f, 1e-5f);

    // A body's rotation turns its local directions into the world as the library turns them.
    const Vector3<float> turned = q.transformVector(p);
    const btVector3 libraryTurned = quatRotate(kz::toBullet(q), kz::toBullet(p));
    EXPECT_NEAR(turned.x, libraryTurned.x(), 1e-5f);
    EXPECT_NEAR(turned.y, libraryTurned.y(), 1e-5f);
    EXPECT_NEAR(turned.z, libraryTurned.z(), 1e-5f);
}

TEST(BulletConvert, ScaledMatrixGivesItsRotationOnly)
{
    // The turn is about z, so a scale left in the basis would show at once as a z column of length
    // 4 instead of 1.
    Matrix<float> m;
    m.setRotationScaleTranslate(Quaternion<float>(Vector3<float>(0, 0, 1), 0.5f), Vector3<float>(2, 3, 4),
                                Vector3<float>(1, 2, 3));
    const btTransform t = kz::toBulletTransform(m);
    const btMatrix3x3& basis = t.getBasis();
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(basis.getColumn(c).length(), 1.0f, 1e-6f);
    }
    // The translation must come through as it is, not multiplied or divided by the scale.
    EXPECT_EQ(t.getOrigin(), btVector3(1, 2, 3));
}

} // namespace
