#pragma once

#include <cstdint>

namespace TriggerSystem {

// The 42 easing curves of the curve data source: e(p) for a position p in [0, 1]. A code outside
// 1..41 is the linear curve.
constexpr int32_t kEasingCurveCount = 42;
float easeCurve(int32_t type, float p);
// The curve's overlay label ("EP_LINEAR_VIS", ...); the linear one's for a code outside 0..41.
const char* easingOverlayLabel(int32_t type);

} // namespace TriggerSystem
