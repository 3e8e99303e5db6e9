#pragma once

// A world point through a view-projection matrix (row vectors) onto a screen of the given size:
// its position in pixels (x to the right, y down, not clamped) and its depth; false behind the eye.

#include "kz/base/kzMatrix.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace zvtest {

inline bool projectToScreen(const kz::Matrix<float>& m, const kz::Vector3<float>& point, int32_t width, int32_t height,
                            float& x, float& y, float& depth)
{
    float clip[4];
    for (int c = 0; c < 4; ++c)
        clip[c] = point.x * m.m[0][c] + point.y * m.m[1][c] + point.z * m.m[2][c] + m.m[3][c];
    if (clip[3] <= 0.0f)
        return false;
    x = (clip[0] / clip[3] + 1.0f) * 0.5f * float(width);
    y = (1.0f - clip[1] / clip[3]) * 0.5f * float(height);
    depth = clip[2] / clip[3];
    return true;
}

} // namespace zvtest
