#pragma once

#include <LinearMath/btQuaternion.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include "kz/base/kzMatrix.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

namespace kz {

// The one hand-over between engine values and the physics library's. The library's quaternion of
// a rotation is the engine's with w negated (its matrices act on column vectors, ours on row
// vectors), so every rotation crossing over must go through toBullet/fromBullet here.

btVector3 toBullet(const Vector3<float>& v);
Vector3<float> fromBullet(const btVector3& v);

btQuaternion toBullet(const Quaternion<float>& q);
Quaternion<float> fromBullet(const btQuaternion& q);

// Rigid transform from an engine position and rotation.
btTransform toBulletTransform(const Vector3<float>& position, const Quaternion<float>& rotation);

// Rigid transform from an engine row-vector matrix (rows 0-2 the turned axes, row 3 the
// translation). Rows are normalised first, so a scaled matrix gives its rotation only.
btTransform toBulletTransform(const Matrix<float>& m);

// Engine row-vector matrix of a rigid transform (column 3 = 0, 0, 0, 1).
Matrix<float> fromBulletTransform(const btTransform& t);

} // namespace kz
