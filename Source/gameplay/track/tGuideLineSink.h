#pragma once

#include "kz/base/kzVector3.h"

#include <cstdint>

// Where the world draws its guide lines (force targets, links, pivots, glue, ground lines, the
// editor's measures): the batched lines of the frame. The world sits below the renderer, so it draws
// them only through this sink; the track renderer is one, and the track hands out the sink of the
// renderer it was started with (none without a renderer: the lines are skipped).
class GuideLineSink {
public:
    using Vec3 = kz::Vector3<float>;

    virtual ~GuideLineSink() = default;

    // A line of batch i from a to b in the colour and width given; a batch the sink lacks ignores it.
    virtual void addLine(int32_t batch, const Vec3& a, const Vec3& b, const float (&colour)[4], float width) = 0;
};
