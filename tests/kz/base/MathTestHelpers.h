/*
 * Gives the math tests tolerance checks that report both operands on failure, small matrix
 * builders, and repeatable pseudo-random input. The comparisons are absolute and made element by
 * element, so callers choose a tolerance that suits the size of their values. Rotations are
 * compared through their matrices, which makes the matrix check the base of the rotation check.
 */
#pragma once

// Comparison helpers and case generators shared by the math tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

namespace kz::mathtest {

using Vec3 = Vector3<float>;
using Quat = Quaternion<float>;
using Mat = Matrix<float>;

inline const Vec3 kAxisX(1.0f, 0.0f, 0.0f);
inline const Vec3 kAxisY(0.0f, 1.0f, 0.0f);
inline const Vec3 kAxisZ(0.0f, 0.0f, 1.0f);

inline ::testing::AssertionResult vecNear(const Vec3& a, const Vec3& b, float tol)
{
    // The tolerance itself still passes. A NaN makes the comparison false and so ends in the
    // failure branch.
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << "), tolerance " << tol;
}

// Compares components, so q and -q count as different here; sameRotation is the check that accepts
// both.
inline ::testing::AssertionResult quatNear(const Quat& a, const Quat& b, float tol)
{
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << "), tolerance "
                                         << tol;
}

inline ::testing::AssertionResult matNear(const Mat& a, const Mat& b, float tol)
{
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Written as a negated <= so that a NaN element fails; a plain > would be false for
            // NaN and let it through.
            if (!(std::fabs(a.m[r][c] - b.m[r][c]) <= tol)) {
                return ::testing::AssertionFailure() << "element [" << r << "][" << c << "]: " << a.m[r][c]
                                                     << " vs " << b.m[r][c] << ", tolerance " << tol;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline Mat rotationOf(const Quat& q)
{
    Mat m;
    m.setRotation(q);
    return m;
}

// Compares rotations, not components: q and -q are the same rotation.
inline ::testing::AssertionResult sameRotation(const Quat& a, const Quat& b, float tol)
{
    // The matrix is built from products of two components, so a common sign cancels out.
    // Normalising comes first because an unnormalised quaternion would also scale the matrix.
    return matNear(rotationOf(a.getNormalized()), rotationOf(b.getNormalized()), tol);
}

inline Quat conjugateOf(Quat q)
{
    // Works on the by-value parameter, which leaves the caller's quaternion as it was.
    q.conjugate();
    return q;
}

inline Mat identity()
{
    Mat m;
    m.setIdentity();
    return m;
}

inline Mat transposed(const Mat& a)
{
    Mat t;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            t.m[r][c] = a.m[c][r];
        }
    }
    return t;
}

inline Mat fromRows(const float (&v)[16])
{
    Mat m;
    for (int i = 0; i < 16; ++i) {
        // Row by row: i = 7 goes to row 1, column 3.
        m.m[i / 4][i % 4] = v[i];
    }
    return m;
}

// Deterministic pseudo-random cases (fixed seed, portable mapping of the generator's output).
class CaseSource {
public:
    explicit CaseSource(std::uint32_t seed) : m_gen(seed) {}
    // Dividing by 2^32 maps a draw of 2^31 to 0.5, the middle of the range. The largest draws
    // round up to 1 as float, so hi itself can occur.
    float uniform(float lo, float hi) { return lo + (hi - lo) * float(double(m_gen()) / 4294967296.0); }
    Quat unitQuaternion()
    {
        Quat q(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        return q.getNormalized();
    }
    Vec3 vector(float lo, float hi) { return Vec3(uniform(lo, hi), uniform(lo, hi), uniform(lo, hi)); }

private:
    // Each draw advances this state, so a case depends on the number of draws made before it.
    std::mt19937 m_gen;
};

} // namespace kz::mathtest
