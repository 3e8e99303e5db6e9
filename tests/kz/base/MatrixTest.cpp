/*
 * Checks the 4x4 matrix under its row-vector convention: a vector is multiplied from the left, the
 * translation sits in row 3, and in a product the left factor acts first. Small integer matrices
 * allow exact comparison of products, determinants and adjoints, while a shared table of rotation,
 * scale and translation cases drives the tests with tolerances. Several setters are run on a
 * matrix that already holds other values, which shows what they overwrite and what they leave. The
 * camera, projection and Euler tests compare against points or matrices worked out independently.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "kz/base/kzMathDefs.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "MathTestHelpers.h"

namespace {

using namespace kz::mathtest;

const Mat kA = fromRows({2, 0, 1, 3, 1, -1, 0, 2, 0, 4, 1, -1, 3, 1, 2, 0});
const Mat kB = fromRows({1, 2, 3, 4, 5, 6, 7, 8, 2, 6, 4, 8, 3, 1, 1, 2});
// Row 1 is twice row 0, which makes the determinant exactly 0.
const Mat kSingular = fromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 1, 1, 0, 1, 0});

// The parts of one transform, kept separate so that a test can build the matrix and also work out
// the expected result from the parts.
struct AffineCase {
    Quat rotation;
    Vec3 scale;
    Vec3 translation;
};
// Goes from the identity through a pure translation and a uniform scale to uneven scales. The last
// case mirrors one axis with a negative scale and has a large translation, which strains the
// tolerances.
const AffineCase kAffineCases[] = {
    {Quat(), Vec3(1, 1, 1), Vec3(0, 0, 0)},
    {Quat(), Vec3(1, 1, 1), Vec3(10, -20, 30)},
    {Quat(kAxisZ, 0.7f), Vec3(2, 2, 2), Vec3(1, 2, 3)},
    {Quat(0.3f, -1.1f, 2.0f), Vec3(0.5f, 3.0f, 1.5f), Vec3(-4, 0.25f, 9)},
    {Quat(Vec3(0.6f, 0.0f, 0.8f), -2.4f), Vec3(-1.0f, 0.2f, 4.0f), Vec3(100, 200, -300)},
};

Mat affineOf(const AffineCase& c)
{
    Mat m;
    m.setRotationScaleTranslate(c.rotation, c.scale, c.translation);
    return m;
}

TEST(MatrixTest, DefaultIsZeroAndSetters)
{
    Mat m;
    EXPECT_EQ(m, fromRows({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    m.setIdentity();
    EXPECT_EQ(m, fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    m.setZero();
    EXPECT_EQ(m, Mat());

    // Starting from a filled matrix before each setter shows that it writes the whole matrix; an
    // element left over from kA would break the exact comparison.
    m = kA;
    m.setScale(Vec3(2, 3, 4));
    EXPECT_EQ(m, fromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}));
    m = kA;
    m.setTranslate(Vec3(5, 6, 7));
    EXPECT_EQ(m, fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}));
    m = kA;
    m.setScaleTranslate(Vec3(2, 3, 4), Vec3(5, 6, 7));
    EXPECT_EQ(m, fromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 5, 6, 7, 1}));
    m = kA;
    m.setRotationTranslate(Quat(), Vec3(5, 6, 7));
    EXPECT_EQ(m, fromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1}));
}

TEST(MatrixTest, ProductIsRowTimesColumn)
{
    // The first element is row 0 of kA times column 0 of kB: 2*1 + 0*5 + 1*2 + 3*3 = 13. In the
    // opposite order it is 1*2 + 2*1 + 3*0 + 4*3 = 16, so swapped operands cannot pass.
    EXPECT_EQ(kA * kB, fromRows({13, 13, 13, 22, 2, -2, -2, 0, 19, 29, 31, 38, 12, 24, 24, 36}));
    EXPECT_EQ(kB * kA, fromRows({16, 14, 12, 4, 40, 30, 28, 20, 34, 18, 22, 14, 13, 5, 8, 10}));
    EXPECT_EQ(kA * identity(), kA);
    EXPECT_EQ(identity() * kA, kA);
}

TEST(MatrixTest, RowVectorsApplyTheLeftMatrixFirst)
{
    Mat move;
    move.setTranslate(Vec3(10, 0, 0));
    const Mat turn = rotationOf(Quat(kAxisZ, -kz::KZ_HALF_PI));  // x -> y for row vectors
    const Vec3 p(1, 0, 0);
    // Moving first takes (1, 0, 0) to (11, 0, 0), which the turn carries to (0, 11, 0). Turning
    // first gives (0, 1, 0), then (10, 1, 0).
    EXPECT_TRUE(vecNear((move * turn).transformVector(p), Vec3(0, 11, 0), 1e-5f));
    EXPECT_TRUE(vecNear((turn * move).transformVector(p), Vec3(10, 1, 0), 1e-5f));

    for (const AffineCase& a : kAffineCases) {
        for (const AffineCase& b : kAffineCases) {
            const Mat ma = affineOf(a), mb = affineOf(b);
            const Vec3 q(0.5f, -2.0f, 3.0f);
            const Vec3 twoSteps = mb.transformVector(ma.transformVector(q));
            // Float error grows with the size of the values, and some translations are in the
            // hundreds, so the tolerance scales with the length of the result.
            EXPECT_TRUE(vecNear((ma * mb).transformVector(q), twoSteps, 1e-4f * (1 + twoSteps.getLength())));
        }
    }
}

TEST(MatrixTest, PointsTakeTheTranslationAndDirectionsDoNot)
{
    Mat m;
    m.setTranslate(Vec3(10, 0, 0));
    EXPECT_EQ(m.transformVector(Vec3(1, 2, 3)), Vec3(11, 2, 3));
    EXPECT_EQ(m.transformVector3x3(Vec3(1, 2, 3)), Vec3(1, 2, 3));
    m.setTranslate(Vec3(1, 2, 3));
    // The zero vector cancels the 3x3 part, so what comes out is the translation alone, or nothing
    // for a direction.
    EXPECT_EQ(m.transformVector(Vec3()), Vec3(1, 2, 3));
    EXPECT_EQ(m.transformVector3x3(Vec3()), Vec3(0, 0, 0));

    for (const AffineCase& c : kAffineCases) {
        const Mat am = affineOf(c);
        const Vec3 p(3, -1, 2);
        EXPECT_TRUE(vecNear(am.transformVector(p), am.transformVector3x3(p) + c.translation, 1e-4f));
        // Scale first, then rotate, then translate.
        const Vec3 expected = rotationOf(c.rotation).transformVector3x3(p * c.scale) + c.translation;
        EXPECT_TRUE(vecNear(am.transformVector(p), expected, 1e-4f));
    }
}

TEST(MatrixTest, RotationScaleTranslateScalesRows)
{
    for (const AffineCase& c : kAffineCases) {
        Mat s, t;
        s.setScale(c.scale);
        t.setTranslate(c.translation);
        // With row vectors the leftmost factor acts first, so this product spells out scale,
        // rotation, translation. Scaling from the left multiplies the rows of the rotation.
        EXPECT_TRUE(matNear(affineOf(c), s * rotationOf(c.rotation) * t, 1e-5f));
        // The sign of a scale does not affect the length of a row, so the expected value uses
        // magnitudes: (-1, 0.2, 4) gives 4.
        const float largest = std::fmax(std::fabs(c.scale.x), std::fmax(std::fabs(c.scale.y), std::fabs(c.scale.z)));
        EXPECT_NEAR(affineOf(c).getMaxScale(), largest, 1e-5f);
    }
    EXPECT_EQ(kA.getMaxScale(), std::sqrt(17.0f));  // row 2 (0, 4, 1), column 3 ignored
}

TEST(MatrixTest, DeterminantAndAdjoint)
{
    struct Case {
        Mat m;
        float det;
    };
    const Case cases[] = {{kA, -8.0f}, {kB, 72.0f}, {kSingular, 0.0f}, {identity(), 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.m.getDeterminant(), c.det);
        // M * adj(M) = adj(M) * M = det(M) * I; exact for these small integers.
        Mat scaled = identity();
        // For the singular matrix this makes the expected product all zero, so the adjoint has to
        // be usable without dividing by the determinant.
        for (int i = 0; i < 4; ++i) {
            scaled.m[i][i] = c.det;
        }
        EXPECT_EQ(c.m * c.m.getAdjoint(), scaled);
        EXPECT_EQ(c.m.getAdjoint() * c.m, scaled);
    }
    for (const AffineCase& c : kAffineCases) {
        // Rotation and translation leave the determinant alone. The mirrored case gives -1 * 0.2 *
        // 4 = -0.8, so the sign is checked too.
        EXPECT_NEAR(affineOf(c).getDeterminant(), c.scale.x * c.scale.y * c.scale.z, 1e-4f);
    }
}

TEST(MatrixTest, InverseAffineUndoesTheTransform)
{
    for (const AffineCase& c : kAffineCases) {
        const Mat m = affineOf(c);
        const Mat inv = m.getInverseAffine();
        // The translation row carries errors in proportion to the translation.
        const float tol = 1e-5f * (1.0f + c.translation.getLength());
        EXPECT_TRUE(matNear(m * inv, identity(), tol));
        EXPECT_TRUE(matNear(inv * m, identity(), tol));
        // Compared exactly: the last column of an affine inverse is known in advance, and rounding
        // there would give transformed points a wrong w.
        EXPECT_EQ(inv.m[0][3], 0.0f);
        EXPECT_EQ(inv.m[1][3], 0.0f);
        EXPECT_EQ(inv.m[2][3], 0.0f);
        EXPECT_EQ(inv.m[3][3], 1.0f);
        const Vec3 p(7, -8, 9);
        EXPECT_TRUE(vecNear(inv.transformVector(m.transformVector(p)), p, 1e-3f));
    }
    Mat move;
    move.setTranslate(Vec3(1, -2, 3));
    Mat back;
    back.setTranslate(Vec3(-1, 2, -3));
    EXPECT_EQ(move.getInverseAffine(), back);

    // A singular 3x3 part is not tested for.
    Mat flat;
    // The zero scale on y flattens space and has no inverse. The result is then not finite and no
    // error is signalled, so callers must exclude such matrices beforehand.
    flat.setScale(Vec3(1, 0, 1));
    const Mat bad = flat.getInverseAffine();
    EXPECT_FALSE(std::isfinite(bad.m[0][0]));
}

TEST(MatrixTest, QuaternionRotationLayout)
{
    // Rows as the quaternion formula gives them, q used without normalising.
    const Mat m = rotationOf(Quat(1, 2, 3, 4));
    // The first element is x*x - y*y - z*z + w*w = 4. Row 0 is (4, -20, 22) with length 30, the
    // squared length of the quaternion, so a quaternion that is not of unit length scales the
    // matrix by that factor.
    EXPECT_EQ(m, fromRows({1 - 4 - 9 + 16, 2 * (2 - 12), 2 * (3 + 8), 0,
                           2 * (2 + 12), 4 - 1 - 9 + 16, 2 * (6 - 4), 0,
                           2 * (3 - 8), 2 * (6 + 4), 9 - 1 - 4 + 16, 0,
                           0, 0, 0, 1}));
}

TEST(MatrixTest, EulerRotationTurnsAboutYThenZThenX)
{
    const Vec3 angles[] = {
        Vec3(0.5f, 0, 0), Vec3(0, 0.5f, 0), Vec3(0, 0, 0.5f), Vec3(0.3f, -1.1f, 2.0f), Vec3(-2.5f, 0.4f, -0.9f),
    };
    // The first three cases turn one angle at a time and tie each component to its axis; the two
    // mixed ones fix the order of the turns.
    for (const Vec3& e : angles) {
        Mat m;
        m.setRotation(e);
        // In column form Y(e.x) Z(e.y) X(e.z): as a matrix product of the axis rotations' matrices.
        const Mat expected = rotationOf(Quat(kAxisY, e.x)) * rotationOf(Quat(kAxisZ, e.y)) * rotationOf(Quat(kAxisX, e.z));
        EXPECT_TRUE(matNear(m, expected, 1e-6f)) << e.x << ", " << e.y << ", " << e.z;
        EXPECT_NEAR(m.getDeterminant(), 1.0f, 1e-5f);
        // Rows of unit length at right angles could still belong to a mirroring matrix, which is
        // why the determinant is checked as well.
        EXPECT_TRUE(matNear(m * transposed(m), identity(), 1e-6f));
    }
    // Not the quaternion's convention: one angle gives the transposed (opposite) turn.
    for (float a : {0.4f, -2.0f}) {
        Mat m;
        m.setRotation(Vec3(a, 0, 0));
        EXPECT_TRUE(matNear(m, transposed(rotationOf(Quat(a, 0.0f, 0.0f))), 1e-6f));
    }
}

TEST(MatrixTest, ToEulerRebuildsTheRotation)
{
    CaseSource src(5);
    for (int n = 0; n < 200; ++n) {
        const Quat q = src.unitQuaternion();
        const Mat m = rotationOf(q);
        const Vec3 e = m.toEuler();
        // The angles describe m as Y(a) X(b) Z(c) in column form.
        const Mat rebuilt = rotationOf(Quat(kAxisY, e.x) * Quat(kAxisX, e.y) * Quat(kAxisZ, e.z));
        // The rotations are compared, not the angles, because different angle triples can describe
        // the same rotation.
        EXPECT_TRUE(matNear(rebuilt, m, 5e-5f));
    }
    // Away from the poles the angles themselves come back.
    const Vec3 angles[] = {Vec3(0.3f, -0.8f, 1.4f), Vec3(-2.9f, 1.2f, 0.05f), Vec3(3.0f, -1.5f, -3.0f)};
    // The middle angle lies within a quarter turn either way and the outer two within a half turn.
    // In that range a rotation away from the poles has just one triple, so the angles can be
    // compared directly.
    for (const Vec3& e : angles) {
        const Mat m = rotationOf(Quat(kAxisY, e.x) * Quat(kAxisX, e.y) * Quat(kAxisZ, e.z));
        EXPECT_TRUE(vecNear(m.toEuler(), e, 1e-4f));
    }
}

TEST(MatrixTest, ToEulerAtThePoles)
{
    // Exact poles, Y(a) X(+-pi/2) in column form; a turn about z would only add to a.
    for (float a : {0.0f, 0.2f, 1.5f, -2.7f}) {
        // The matrices are written out by hand because the cosine of a rounded pi/2 is not exactly
        // 0; building them from quaternions might only come near the pole.
        const float c = std::cos(a), s = std::sin(a);
        struct Case {
            Mat m;
            float pitch;
        };
        const Case cases[] = {
            {fromRows({c, s, 0, 0, 0, 0, -1, 0, -s, c, 0, 0, 0, 0, 0, 1}), kz::KZ_HALF_PI},
            {fromRows({c, -s, 0, 0, 0, 0, 1, 0, -s, -c, 0, 0, 0, 0, 0, 1}), -kz::KZ_HALF_PI},
        };
        for (const Case& pc : cases) {
            const Vec3 e = pc.m.toEuler();
            // At a pole the first and last turns share an axis, so just their combination is
            // defined. The pitch must be the exact constant and the last angle exactly 0, with the
            // whole remaining turn in the first.
            EXPECT_EQ(e.y, pc.pitch);
            EXPECT_EQ(e.z, 0.0f);
            EXPECT_NEAR(e.x, a, 1e-6f);
            const Mat rebuilt = rotationOf(Quat(kAxisY, e.x) * Quat(kAxisX, e.y) * Quat(kAxisZ, e.z));
            EXPECT_TRUE(matNear(rebuilt, pc.m, 1e-6f));
        }
    }
}

TEST(MatrixTest, ViewLooksAlongPlusZ)
{
    Mat v;
    v.setView(Vec3(0, 0, -5), Vec3(0, 0, 0), Vec3(0, 1, 0));
    // The origin lies five units in front of the eye, so it comes out at depth +5. The next point
    // keeps its x and y, which shows that neither axis is flipped.
    EXPECT_TRUE(vecNear(v.transformVector(Vec3(0, 0, 0)), Vec3(0, 0, 5), 1e-6f));
    EXPECT_TRUE(vecNear(v.transformVector(Vec3(1, 2, 0)), Vec3(1, 2, 5), 1e-6f));

    const Vec3 eye(3, 4, 5), target(-1, 2, 0.5f), up(0, 1, 0);
    v.setView(eye, target, up);
    EXPECT_TRUE(vecNear(v.transformVector(eye), Vec3(), 1e-5f));
    // The target must lie on the view axis at its true distance, so the view neither shifts nor
    // scales it.
    EXPECT_TRUE(vecNear(v.transformVector(target), Vec3(0, 0, (target - eye).getLength()), 1e-5f));
    // Taken as a direction, without the translation. The up vector may lean along the view axis
    // but must have no sideways part and must point upwards.
    const Vec3 upInView = v.transformVector3x3(up);
    EXPECT_NEAR(upInView.x, 0.0f, 1e-6f);
    EXPECT_GT(upInView.y, 0.0f);
    EXPECT_TRUE(matNear(v * v.getInverseAffine(), identity(), 1e-5f));
    EXPECT_NEAR(v.getDeterminant(), 1.0f, 1e-5f);  // a proper rotation plus translation
    EXPECT_EQ(v.m[0][3], 0.0f);
    EXPECT_EQ(v.m[3][3], 1.0f);
}

TEST(MatrixTest, LookAtMatchesHandComputedMatrices)
{
    const struct {
        Vec3 eye, target, up;
        Mat expected;
    } cases[] = {
        // Looking down -x: z = (-1, 0, 0), x = up x z = (0, 0, 1), y = (0, 1, 0).
        {Vec3(2, 0, 0), Vec3(0, 0, 0), Vec3(0, 1, 0), fromRows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1})},
        // z = (0, 0.6, 0.8), x = (1, 0, 0), y = (0, 0.8, -0.6); translation -(x.e, y.e, z.e).
        {Vec3(1, 1, 1), Vec3(1, 4, 5), Vec3(0, 1, 0),
         fromRows({1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, -1, -0.2f, -1.4f, 1})},
        // An up vector that is not unit length nor square to the view gives the same axes.
        {Vec3(1, 1, 1), Vec3(1, 4, 5), Vec3(0, 5, 1),
         fromRows({1, 0, 0, 0, 0, 0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, -1, -0.2f, -1.4f, 1})},
    };
    // In the third case up x z is (5 * 0.8 - 1 * 0.6, 0, 0) = (3.4, 0, 0), which normalises to the
    // same x axis as in the second. The axes form the columns of the expected matrices and the
    // translation their last row.
    for (const auto& c : cases) {
        Mat m;
        m.setLookAt(c.eye, c.target, c.up);
        EXPECT_TRUE(matNear(m, c.expected, 1e-6f));
        Mat view;
        view.setView(c.eye, c.target, c.up);
        // Exact comparison: both setters must give identical elements for the same arguments, not
        // just close ones.
        EXPECT_EQ(view, m);
    }
}

TEST(MatrixTest, ProjectionMapsNearAndFarToZeroAndOne)
{
    const float fov = 1.2f, k = 0.75f, zn = 0.5f, zf = 200.0f;
    // Starts from a filled matrix so that leftovers show: element [3][0] holds 3 here and must be
    // cleared by the setter.
    Mat p = kA;
    p.setProjection(fov, k, zn, zf);
    const float c = 1.0f / std::tan(fov / 2);
    EXPECT_NEAR(p.m[0][0], c * k, 1e-6f);
    EXPECT_NEAR(p.m[1][1], c, 1e-6f);
    // A 1 here and a 0 in [3][3] make w equal to the view depth, which gives the perspective
    // divide.
    EXPECT_EQ(p.m[2][3], 1.0f);
    EXPECT_EQ(p.m[3][3], 0.0f);
    EXPECT_EQ(p.m[0][1], 0.0f);
    EXPECT_EQ(p.m[3][0], 0.0f);

    EXPECT_NEAR(p.transformProjectVector(Vec3(0, 0, zn)).z, 0.0f, 1e-6f);
    EXPECT_NEAR(p.transformProjectVector(Vec3(0, 0, zf)).z, 1.0f, 1e-6f);
    // A point on the top edge of the field of view lands on y = 1.
    const float z = 10.0f;
    // For z = 10 the top edge is at 10 * tan(0.6), about 6.84. The side edge is that divided by k,
    // about 9.12, because k scales x; both must project to 1.
    const Vec3 top = p.transformProjectVector(Vec3(0, z * std::tan(fov / 2), z));
    EXPECT_NEAR(top.y, 1.0f, 1e-5f);
    const Vec3 side = p.transformProjectVector(Vec3(z * std::tan(fov / 2) / k, 0, z));
    EXPECT_NEAR(side.x, 1.0f, 1e-5f);
    // w = 0 (a point in the eye plane) is not tested for.
    EXPECT_FALSE(std::isfinite(p.transformProjectVector(Vec3(1, 1, 0)).x));
}

TEST(MatrixTest, OrthoWritesSevenElements)
{
    const float l = -4, r = 6, b = -1, t = 3, zn = 2, zf = 12;
    // The setter leaves nine elements alone, so the matrix has to be an identity beforehand for
    // the transforms below to be right.
    Mat o = identity();
    o.setOrtho(l, r, b, t, zn, zf);
    EXPECT_TRUE(vecNear(o.transformVector(Vec3(l, b, zn)), Vec3(-1, -1, 0), 1e-6f));
    EXPECT_TRUE(vecNear(o.transformVector(Vec3(r, t, zf)), Vec3(1, 1, 1), 1e-6f));
    EXPECT_TRUE(vecNear(o.transformVector(Vec3((l + r) / 2, (b + t) / 2, (zn + zf) / 2)), Vec3(0, 0, 0.5f), 1e-6f));

    Mat held;
    for (int i = 0; i < 16; ++i) {
        // Sixteen distinct values, none of them 0 or 1, so an element the setter should have left
        // alone is recognised when it changes.
        held.m[i / 4][i % 4] = 100.0f + i;
    }
    Mat written = held;
    written.setOrtho(l, r, b, t, zn, zf);
    const bool isWritten[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 1, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            if (!isWritten[i][j]) {
                EXPECT_EQ(written.m[i][j], held.m[i][j]) << i << ", " << j;
            }
        }
    }
    EXPECT_EQ(written.m[3][3], 1.0f);
    // The x scale is 2 / (r - l) = 2 / 10.
    EXPECT_EQ(written.m[0][0], 0.2f);
}

TEST(MatrixTest, ProjectDividesByW)
{
    Mat m = identity();
    m.m[2][3] = 0.5f;  // w = 0.5 z + 1
    m.m[3][0] = 2.0f;
    // For z = 2 the divisor w is 2. The x value is 1 plus the translation 2, so 3 / 2 = 1.5, while
    // y and z become 2 / 2 = 1.
    EXPECT_TRUE(vecNear(m.transformProjectVector(Vec3(1, 2, 2)), Vec3(1.5f, 1.0f, 1.0f), 1e-6f));
}

} // namespace
