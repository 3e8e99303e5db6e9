#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzVector2.h"

namespace kz {

// One fitted Hermite span. The control points hold (time, value); the first is the span's start
// and the fourth its end, the middle two and the extra pairs stay zero for the animation
// optimiser, which reads only the ends and the tangents.
struct BezierSegment {
    float m_startTangent = 0.0f;
    float m_endTangent = 0.0f;
    Vector2<float> m_controlPoints[4];
    Vector2<float> m_extra[2];
};

// The part of an animation key the fit reads. Tangents are those of the unit parameter interval
// of the key's span.
struct HermiteKey {
    float m_time = 0.0f;
    float m_value = 0.0f;
    float m_inTangent = 0.0f;
    float m_outTangent = 0.0f;
};

class Bezier {
public:
    // Replaces the curve through the keys (ordered by time) by Hermite segments that stay within
    // the tolerance when sampled every 0.01 time units; appends them in time order.
    static void fitHermite(const HermiteKey* keys, int keyCount, float tolerance, List<BezierSegment>& segments);

    // h00 a + h10 ta + h01 b + h11 tb at s in [0, 1].
    static float evaluateHermite(float a, float ta, float b, float tb, float s);
};

}  // namespace kz
