#pragma once

// The vector and rotation functions of the editor's gizmo, preview, camera and start-phase code.
// Angles in radians; quaternions (x, y, z, w).

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <array>

namespace editor_rotation {

using Matrix3 = std::array<float, 9>;

// A turn by the angle about the axis, taken as given (not normalised).
kz::Quaternion<float> axisAngleQuaternion(const kz::Vector3<float>& axis, float angle);
// The editor's three-angle rotation: half angles taken negative, composed as the editor's angle
// controls turn (not the engine's own three-angle order).
kz::Quaternion<float> anglesQuaternion(float p, float q, float r);
// The nine values of the editor's three-angle rotation.
Matrix3 anglesMatrix(float a, float b, float c);
// The vector turned by the nine values.
kz::Vector3<float> rotateByMatrix(const Matrix3& m, const kz::Vector3<float>& v);
// (x, 0, y): a ground-plane direction from a 2-vector.
kz::Vector3<float> groundVector(const kz::Vector2<float>& v);

} // namespace editor_rotation
