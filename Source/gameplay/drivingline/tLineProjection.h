#pragma once

#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "kz/base/kzVector2.h"

#include <cstdint>

// The projection of a point onto the samples [lo, hi] of a driving line, seen from above: the
// nearest sample found by a coarse-to-fine scan, then the foot of the point on the segment that
// starts just before it. Every sample read lies inside the line: the segment starts at most at the
// second-last sample, and a segment with no following one lends its own direction to the next.
class LineProjection {
public:
    LineProjection(const DrivingLine::Sample* samples, int count) : m_samples(samples), m_count(count) {}

    // Nearest sample within [lo, hi]: samples 64 apart, then the neighbours of every one that
    // comes near the best; among equal distances the first found stays.
    int nearest(const kz::Vector2<float>& p, int lo, int hi) const;
    // How far along the segment from sample l to l + 1 the point's foot lies; 0 on a segment of
    // no length.
    float along(int l, const kz::Vector2<float>& p) const;
    // The point on the line; the direction there (unit directions of the two segments around it,
    // interpolated); the fractional sample index; the segment as the new hint. clampAlways keeps
    // the point between the segment's samples; otherwise it may leave them at the window's ends.
    // Needs 2 <= count and 0 <= lo <= hi < count.
    kz::Vector2<float> project(const kz::Vector2<float>& p, int lo, int hi, bool clampAlways, int32_t& hint,
                               kz::Vector2<float>& direction, float* fraction) const;

private:
    kz::Vector2<float> at(int i) const { return *m_samples[i].point; }

    const DrivingLine::Sample* m_samples;
    int m_count;
};
