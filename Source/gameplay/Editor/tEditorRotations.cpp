/*
 * Builds quaternions and nine-value matrices from angles without keeping any state; anglesMatrix
 * and rotateByMatrix must agree on the layout of the nine values, since one writes what the other
 * reads.
 */
#include "Source/gameplay/Editor/tEditorRotations.h"

#include <cmath>

namespace editor_rotation {

kz::Quaternion<float> axisAngleQuaternion(const kz::Vector3<float>& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return kz::Quaternion<float>(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

kz::Quaternion<float> anglesQuaternion(float p, float q, float r)
{
    // With the other two angles at zero, p turns about y, q about x and r about z.
    const float a = -p * 0.5f;
    const float b = -q * 0.5f;
    const float c = -r * 0.5f;
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(b), sb = std::sin(b);
    const float cc = std::cos(c), sc = std::sin(c);
    return kz::Quaternion<float>(cc * ca * sb + sc * sa * cb, sc * ca * sb + cc * sa * cb, sc * ca * cb - cc * sa * sb,
                                 cc * ca * cb - sc * sa * sb);
}

// The values run column by column, the first three being the image of the x axis. Alone, a turns
// about y, b about z and c about x; a at 90 degrees sends (1, 0, 0) to (0, 0, 1).
Matrix3 anglesMatrix(float a, float b, float c)
{
    const float ca = std::cos(a), sa = std::sin(a);
    const float cb = std::cos(b), sb = std::sin(b);
    const float cc = std::cos(c), sc = std::sin(c);
    return {cb * ca,  sc * sa - cc * sb * ca, sc * sb * ca + cc * sa, sb, cc * cb, -sc * cb,
            -cb * sa, cc * sb * sa + sc * ca, cc * ca - sc * sb * sa};
}

kz::Vector3<float> rotateByMatrix(const Matrix3& m, const kz::Vector3<float>& v)
{
    return kz::Vector3<float>(m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                              m[2] * v.x + m[5] * v.y + m[8] * v.z);
}

kz::Vector3<float> groundVector(const kz::Vector2<float>& v)
{
    return kz::Vector3<float>(v.x, 0.0f, v.y);
}

} // namespace editor_rotation
