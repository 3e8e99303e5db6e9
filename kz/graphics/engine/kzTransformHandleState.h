#pragma once

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

namespace kz::graphics::engine {

// The editor's transform gizmo as the renderer draws and picks it, with the pivots of the selected
// objects drawn around it.
struct TransformHandleState {
    // Modes.
    static constexpr int32_t kHidden = -1;
    static constexpr int32_t kRotate = 0;
    static constexpr int32_t kTranslate = 1;
    static constexpr int32_t kScale = 2;
    // Mask bits: bit (1 << axis) for each axis, then the axis pairs and all three.
    static constexpr int32_t kMaskPair02 = 0x08;
    static constexpr int32_t kMaskPair01 = 0x10;
    static constexpr int32_t kMaskPair12 = 0x20;
    static constexpr int32_t kMaskAll = 0x40;

    Vector3<float> m_position;
    Quaternion<float> m_orientation;
    // One factor per axis.
    Vector3<float> m_scale;
    int32_t m_mode = kHidden;
    // 0, 1 or 2; any other value highlights no axis.
    int32_t m_highlightedAxis = -1;
    int32_t m_mask = 0;
    // 0 none, 1 to 4 a marker sphere at the centre.
    int32_t m_pivotKind = 0;
    // One position and one orientation per selected object; an orientation missing for a position
    // is the identity.
    std::vector<Vector3<float>> m_pivotPositions;
    std::vector<Quaternion<float>> m_pivotOrientations;
};

} // namespace kz::graphics::engine
