#include <gtest/gtest.h>

#include <cmath>

#include "kz/base/kzMathDefs.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "MathTestHelpers.h"

namespace {

using namespace kz::mathtest;

// A table of rotations that are neither axis-aligned nor small.
const Quat kSampleRotations[] = {
    Quat(0.0f, 0.0f, 0.0f, 1.0f),
    Quat(kAxisZ, 2.5f),
    Quat(Vec3(0.6f, 0.0f, 0.8f), -1.2f),
    Quat(0.3f, -0.4f, 1.1f),
    Quat(-2.0f, 1.0f, 0.25f),
    Quat(0.1f, 0.7f, -0.5f, -0.3f).getNormalized(),
};

TEST(QuaternionTest, DefaultsAndConstructors)
{
    EXPECT_EQ(Quat(), Quat(0, 0, 0, 1));
    EXPECT_EQ(Quat(0.0f, 0.0f, 0.0f), Quat(0, 0, 0, 1));
    EXPECT_EQ(Quat(1, 2, 3, 4), Quat(1.0f, 2.0f, 3.0f, 4.0f));  // four floats are taken as they are

    // Axis and angle: the axis is not normalised.
    const Quat half(Vec3(0, 0, 2), kz::KZ_PI);
    EXPECT_EQ(half.x, 0.0f);
    EXPECT_EQ(half.z, 2.0f);
    EXPECT_EQ(half.w, std::cos(kz::KZ_PI * 0.5f));
    EXPECT_NE(half.w, 0.0f);

    // Three angles and a vector of angles are both setupEulerAngles.
    Quat set;
    set.setupEulerAngles(0.4f, -0.7f, 1.9f);
    EXPECT_EQ(Quat(0.4f, -0.7f, 1.9f), set);
    EXPECT_EQ(Quat(Vec3(0.4f, -0.7f, 1.9f)), set);
}

TEST(QuaternionTest, HamiltonProductOfBasisUnits)
{
    const Quat i(1, 0, 0, 0), j(0, 1, 0, 0), k(0, 0, 1, 0), one(0, 0, 0, 1);
    struct Case {
        Quat a, b, expected;
    };
    const Case cases[] = {
        {i, j, k},
        {j, k, i},
        {k, i, j},
        {j, i, -k},
        {k, j, -i},
        {i, k, -j},
        {i, i, -one},
        {one, k, k},
        {Quat(1, 2, 3, 4), Quat(5, 6, 7, 8), Quat(24, 48, 48, -6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a * c.b, c.expected);
    }
}

TEST(QuaternionTest, ComponentWiseOperators)
{
    EXPECT_EQ(Quat(1, 2, 3, 4) + Quat(10, 20, 30, 40), Quat(11, 22, 33, 44));
    EXPECT_EQ(Quat(1, 2, 3, 4) - Quat(10, 20, 30, 40), Quat(-9, -18, -27, -36));
    EXPECT_EQ(Quat(8, 6, 3, 1) / Quat(2, 3, 4, 8), Quat(4, 2, 0.75f, 0.125f));
    EXPECT_EQ(Quat(1, 2, 3, 4).dotProduct(Quat(5, -6, 7, 8)), 46.0f);
    EXPECT_EQ(Quat(1, 2, 2, 4).getLength(), 5.0f);
}

TEST(QuaternionTest, MatrixOfProductIsProductOfMatrices)
{
    for (const Quat& a : kSampleRotations) {
        for (const Quat& b : kSampleRotations) {
            EXPECT_TRUE(matNear(rotationOf(a * b), rotationOf(a) * rotationOf(b), 2e-6f));
        }
    }
}

TEST(QuaternionTest, RotationAndRowVectorConvention)
{
    const Quat quarterZ(kAxisZ, kz::KZ_HALF_PI);
    // rotate turns the usual right-handed way ...
    EXPECT_TRUE(vecNear(quarterZ.rotate(kAxisX), kAxisY, 1e-6f));
    EXPECT_TRUE(vecNear(quarterZ.rotate(kAxisY), -kAxisX, 1e-6f));
    // ... while a row vector times the quaternion's matrix turns the other way.
    EXPECT_TRUE(vecNear(rotationOf(quarterZ).transformVector3x3(kAxisX), -kAxisY, 1e-6f));
    EXPECT_TRUE(vecNear(quarterZ.transformVector(kAxisX), -kAxisY, 1e-6f));

    CaseSource src(7);
    for (int n = 0; n < 50; ++n) {
        const Quat q = src.unitQuaternion();
        const Vec3 p = src.vector(-10, 10);
        const Vec3 turned = q.rotate(p);
        EXPECT_NEAR(turned.getLength(), p.getLength(), 1e-4f);
        EXPECT_TRUE(vecNear(rotationOf(q).transformVector3x3(p), conjugateOf(q).rotate(p), 2e-5f));
        EXPECT_TRUE(vecNear(q.transformVector(p), rotationOf(q).transformVector3x3(p), 2e-5f));
        // Composition: rotate by b, then by a, is rotate by a * b.
        const Quat r = src.unitQuaternion();
        EXPECT_TRUE(vecNear((q * r).rotate(p), q.rotate(r.rotate(p)), 2e-5f));
    }
}

TEST(QuaternionTest, EulerAnglesNegateTheHalfAngles)
{
    for (float a : {0.0f, 0.5f, -1.25f, 3.0f}) {
        const Quat q(a, 0.0f, 0.0f);
        EXPECT_TRUE(quatNear(q, Quat(0.0f, std::sin(-a / 2), 0.0f, std::cos(-a / 2)), 1e-7f));
    }

    const Vec3 angles[] = {
        Vec3(0.3f, 0.0f, 0.0f), Vec3(0.0f, 0.4f, 0.0f), Vec3(0.0f, 0.0f, -0.6f),
        Vec3(0.3f, -0.8f, 1.4f), Vec3(-2.9f, 1.2f, 0.05f), Vec3(1.0f, 2.0f, 3.0f),
    };
    for (const Vec3& e : angles) {
        const Quat q(e);
        // Z(-c) * X(-b) * Y(-a), component for component (the formula fixes the sign).
        const Quat expected = Quat(kAxisZ, -e.z) * Quat(kAxisX, -e.y) * Quat(kAxisY, -e.x);
        EXPECT_TRUE(quatNear(q, expected, 1e-6f)) << e.x << ", " << e.y << ", " << e.z;
        EXPECT_NEAR(q.getLength(), 1.0f, 1e-6f);
        // A row vector times the matrix is turned by c about z, then b about x, then a about y.
        const Vec3 p(0.5f, -1.5f, 2.0f);
        const Vec3 viaAxes = Quat(kAxisY, e.x).rotate(Quat(kAxisX, e.y).rotate(Quat(kAxisZ, e.z).rotate(p)));
        EXPECT_TRUE(vecNear(rotationOf(q).transformVector3x3(p), viaAxes, 1e-5f));
    }
}

TEST(QuaternionTest, NormalizeLeavesTinyQuaternionsAlone)
{
    struct Case {
        Quat in;
        Quat normalized;     // result of normalize()
        Quat getNormalized;  // result of getNormalized()
    };
    const Case cases[] = {
        {Quat(0, 0, 0, 0), Quat(0, 0, 0, 0), Quat(0, 0, 0, 1)},
        {Quat(1e-6f, 0, 0, 0), Quat(1e-6f, 0, 0, 0), Quat(0, 0, 0, 1)},  // length not above 1e-6
        {Quat(2e-6f, 0, 0, 0), Quat(1, 0, 0, 0), Quat(1, 0, 0, 0)},
        {Quat(3, 0, 4, 0), Quat(0.6f, 0, 0.8f, 0), Quat(0.6f, 0, 0.8f, 0)},
        {Quat(0, -2, 0, 0), Quat(0, -1, 0, 0), Quat(0, -1, 0, 0)},
    };
    for (const Case& c : cases) {
        Quat q = c.in;
        q.normalize();
        EXPECT_TRUE(quatNear(q, c.normalized, 1e-7f));
        EXPECT_TRUE(quatNear(c.in.getNormalized(), c.getNormalized, 1e-7f));
    }
}

TEST(QuaternionTest, InvertIsNormalizeThenConjugate)
{
    Quat zero(0, 0, 0, 0);
    zero.invert();
    EXPECT_EQ(zero, Quat(0, 0, 0, 0));

    Quat c(1, 2, 3, 4);
    c.conjugate();
    EXPECT_EQ(c, Quat(-1, -2, -3, 4));

    for (const Quat& unit : kSampleRotations) {
        const Quat q = unit * 3.0f;  // not unit length
        Quat inv = q;
        inv.invert();
        EXPECT_NEAR(inv.getLength(), 1.0f, 1e-6f);
        EXPECT_TRUE(quatNear(q.getNormalized() * inv, Quat(), 1e-6f));
        EXPECT_TRUE(quatNear(inv * q.getNormalized(), Quat(), 1e-6f));
        EXPECT_TRUE(matNear(rotationOf(inv), transposed(rotationOf(unit)), 1e-6f));
    }
}

TEST(QuaternionTest, SlerpEndpointsAndShortestArc)
{
    const Quat p = Quat(0.2f, -0.3f, 0.5f, 0.8f).getNormalized();
    const Quat q(Vec3(0.0f, 0.6f, 0.8f), 1.5f);
    ASSERT_LT(p.dotProduct(q), 0.95f);  // far enough apart for the spherical weights
    for (const Quat& from : {p, p * 2.0f}) {  // the inputs need not be unit length
        EXPECT_TRUE(quatNear(from.slerp(q, 0.0f), p, 1e-6f));
        EXPECT_TRUE(quatNear(from.slerp(q, 1.0f), q, 1e-6f));
    }

    // Against -q the first one is flipped: t = 0 gives -p, and every result is a rotation on the
    // shorter arc, the same as towards q itself.
    EXPECT_TRUE(quatNear(p.slerp(-q, 0.0f), -p, 1e-6f));
    for (float t : {0.2f, 0.5f, 0.9f}) {
        EXPECT_TRUE(sameRotation(p.slerp(-q, t), p.slerp(q, t), 1e-5f));
    }

    // A quaternion and its negation: linear weights, and the same rotation comes back.
    const Quat r = q.slerp(-q, 0.5f);
    EXPECT_TRUE(sameRotation(r, q, 1e-6f));
    EXPECT_NEAR(r.getLength(), 1.0f, 1e-6f);
}

TEST(QuaternionTest, SlerpTurnsAtConstantSpeed)
{
    const float total = 2.0f;  // far enough apart for the spherical weights
    const Quat from(kAxisY, 0.3f);
    const Quat to = Quat(kAxisY, 0.3f + total);
    for (float t : {0.1f, 0.25f, 0.5f, 0.75f, 1.2f}) {
        const Quat s = from.slerp(to, t);
        EXPECT_TRUE(sameRotation(s, Quat(kAxisY, 0.3f + total * t), 5e-6f)) << t;
    }
    // Plain normalised lerp does not keep the speed: the same case is visibly off.
    const Quat l = from.lerp(to, 0.25f);
    EXPECT_FALSE(sameRotation(l, Quat(kAxisY, 0.3f + total * 0.25f), 1e-3f));
}

TEST(QuaternionTest, NearlyEqualRotationsSlerpAsLerp)
{
    const Quat a(0.3f, 0.2f, -0.1f);
    const Quat b(0.35f, 0.25f, -0.1f);
    ASSERT_LT(1.0f - a.dotProduct(b), 0.05f);
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        EXPECT_EQ(a.slerp(b, t), a.lerp(b, t));
    }
}

TEST(QuaternionTest, LerpFlipsThisOntoTheShorterArc)
{
    const Quat p(0.0f, 0.0f, 0.6f, 0.8f);
    const Quat q(0.0f, 0.0f, -0.8f, -0.6f);  // dot product -0.96
    EXPECT_TRUE(quatNear(p.lerp(q, 0.0f), -p, 1e-7f));
    EXPECT_TRUE(quatNear(p.lerp(q, 1.0f), q, 1e-7f));
    const Quat mid = p.lerp(q, 0.5f);
    EXPECT_TRUE(quatNear(mid, (-p + q).getNormalized(), 1e-7f));
    EXPECT_EQ(p, Quat(0.0f, 0.0f, 0.6f, 0.8f));  // this is left as it was
}

TEST(QuaternionTest, FromMatrixRoundTripsEveryBranch)
{
    const Quat cases[] = {
        Quat(kAxisX, 3.0f),                               // x largest
        Quat(kAxisY, -3.0f),                              // y largest
        Quat(kAxisZ, 3.1f),                               // z largest
        Quat(Vec3(0.6f, 0.0f, 0.8f), 0.2f),               // w largest
        Quat(-0.1f, 0.2f, 0.3f, -0.9f).getNormalized(),   // negative w comes back negated
        Quat(kAxisX, kz::KZ_PI),                          // w = 0 (nearly)
        Quat(0.5f, 0.5f, 0.5f, 0.5f),
    };
    for (const Quat& q : cases) {
        const Quat back = Quat::fromMatrix(rotationOf(q));
        EXPECT_GE(back.w, 0.0f);
        EXPECT_NEAR(back.getLength(), 1.0f, 1e-6f);
        EXPECT_TRUE(sameRotation(back, q, 2e-6f));
        EXPECT_TRUE(quatNear(back, q.w < 0 ? -q : q, 2e-6f));
    }

    CaseSource src(11);
    for (int n = 0; n < 100; ++n) {
        const Quat q = src.unitQuaternion();
        EXPECT_TRUE(sameRotation(Quat::fromMatrix(rotationOf(q)), q, 3e-6f));
        // Any rotation matrix, here one built from the matrix's own angle convention.
        Mat m;
        m.setRotation(src.vector(-3, 3));
        EXPECT_TRUE(matNear(rotationOf(Quat::fromMatrix(m)), m, 3e-6f));
    }
}

TEST(QuaternionTest, ToEulerRoundTripsAwayFromThePoles)
{
    // Single-axis turns come back negated from the quaternion itself ...
    for (float a : {0.4f, -1.3f, 2.8f}) {
        EXPECT_TRUE(vecNear(Quat(a, 0.0f, 0.0f).toEuler(), Vec3(-a, 0.0f, 0.0f), 2e-6f));
        EXPECT_TRUE(vecNear(Quat(0.0f, a * 0.5f, 0.0f).toEuler(), Vec3(0.0f, -a * 0.5f, 0.0f), 2e-6f));
        EXPECT_TRUE(vecNear(Quat(0.0f, 0.0f, a).toEuler(), Vec3(0.0f, 0.0f, -a), 2e-6f));
    }
    // ... and any angles come back from the conjugate.
    const Vec3 angles[] = {
        Vec3(0.3f, -0.8f, 1.4f), Vec3(-2.9f, 1.2f, 0.05f), Vec3(3.0f, -1.5f, -3.0f), Vec3(1.0f, 0.0f, 2.0f),
    };
    for (const Vec3& e : angles) {
        EXPECT_TRUE(vecNear(conjugateOf(Quat(e)).toEuler(), e, 1e-4f)) << e.x << ", " << e.y << ", " << e.z;
    }

    CaseSource src(3);
    for (int n = 0; n < 200; ++n) {
        const Quat q = src.unitQuaternion();
        const Vec3 e = q.toEuler();
        EXPECT_LE(std::fabs(e.y), kz::KZ_HALF_PI);
        EXPECT_TRUE(sameRotation(conjugateOf(Quat(e)), q, 5e-5f));
    }
}

} // namespace
