/*
 * Projects world positions, taken as x and z, onto the track's driving lines. The two single-line
 * forms turn a caller's hint into a window of sample indices and leave the geometry to
 * LineProjection, which also writes the hint for the next call. The nearest-line forms share one
 * template that runs a single-line form over the lines and keeps the closest result. The index
 * search and the heading query sit on top of the same projection.
 */
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/drivingline/tLineProjection.h"

#include <algorithm>
#include <cstdint>

namespace {

using Vec2 = kz::Vector2<float>;

// Start value for the squared distances below; in projectOnNearest a line must come in under it to
// be taken.
constexpr float kNoLineDistance = 1e38f;
// Samples searched on either side of the hint.
constexpr int kHintReach = 5;

} // namespace

kz::Vector2<float>& Track::projectOnDrivingLine(Vec2& out, const DrivingLine& line, int32_t& hint,
                                                const kz::Vector3<float>& position, Vec2& direction,
                                                float* fraction) const
{
    const Vec2 p(position.x, position.z);
    const int n = line.getSampleCount();
    // On this path only the output point is written; direction, hint and fraction keep the
    // caller's values.
    if (n < 3) {
        out = p;
        return out;
    }
    // 64-bit so that any hint a caller keeps is safe.
    const int64_t h = hint;
    // With 100 samples, hint 20 searches 15 to 25. Hint 3 gives a lower end of 0, which widens the
    // window to 0 to 97, so a hint of 5 or less means a search from scratch. Hint 1000 is pulled
    // back to 97 to 97.
    int64_t lo = std::min<int64_t>(std::max<int64_t>(h - kHintReach, 0), n - 3);
    int64_t hi = lo == 0 ? n - 3 : h + kHintReach;
    hi = std::min<int64_t>(hi, n - 3);
    const LineProjection projection(line.getSamples().getData(), n);
    out = projection.project(p, int(lo), int(std::max(hi, lo)), false, hint, direction, fraction);
    return out;
}

kz::Vector2<float>& Track::projectOnDrivingLineWindow(Vec2& out, const DrivingLine& line, int32_t& hint,
                                                      const kz::Vector3<float>& position, Vec2& direction,
                                                      float* fraction, int32_t endIndex) const
{
    const Vec2 p(position.x, position.z);
    const int n = line.getSampleCount();
    // Too short for a segment with a following one: the position stands, as in the free form.
    if (n < 3) {
        out = p;
        return out;
    }
    const DrivingLine::PointList& points = line.getControlPoints();
    const int64_t first = line.getFirstSampleOf(points.getHead());
    // The window form ends just before the tail control point's first sample.
    const int64_t last = std::min<int64_t>(line.getFirstSampleOf(points.getTail()) - 1, n - 1);
    const int64_t h = hint;
    int64_t lo = std::clamp<int64_t>(h - kHintReach, first, std::max(first, last));
    // An end index of 0 means none was given. With first 0 and last 90, hint 40 and end index 60
    // search 35 to 60; hint 4 starts at first, so the search covers 0 to 90 whatever the end
    // index.
    int64_t hi = endIndex != 0 ? endIndex : h + kHintReach;
    if (lo == first || hi > last)
        hi = last;
    // Whatever the caller's end index, the search stays inside the samples.
    lo = std::clamp<int64_t>(lo, 0, n - 1);
    // An end index below the lower end shrinks the window to one sample: 20 against a lower end of
    // 35 gives 35 to 35.
    hi = std::clamp<int64_t>(hi, lo, n - 1);
    const LineProjection projection(line.getSamples().getData(), n);
    out = projection.project(p, int(lo), int(hi), true, hint, direction, fraction);
    return out;
}

template <bool Window>
kz::Vector2<float>& Track::projectOnNearest(Vec2& out, int32_t& hint, const kz::Vector3<float>& position,
                                            Vec2& direction, float* fraction, int32_t endIndex) const
{
    const Vec2 p(position.x, position.z);
    out = Vec2(0.0f, 0.0f);
    float best = kNoLineDistance;
    // One working hint passes through the loop, so each line's search starts from what the line
    // before it left there. The order of the lines therefore matters, and the caller's hint
    // changes only when a line is kept.
    int32_t carried = hint;
    for (int i = 0; i < m_drivingLines.getLineCount(); ++i) {
        const DrivingLine* line = m_drivingLines.getLine(i);
        if (line == nullptr)
            continue;
        Vec2 point;
        // Seeded from the caller because a line of fewer than three samples writes neither
        // direction nor fraction.
        Vec2 lineDirection = direction;
        float lineFraction = fraction != nullptr ? *fraction : 0.0f;
        if constexpr (Window)
            projectOnDrivingLineWindow(point, *line, carried, position, lineDirection, &lineFraction, endIndex);
        else
            projectOnDrivingLine(point, *line, carried, position, lineDirection, &lineFraction);
        const float d = (point - p).getLengthSQ();
        // The strict comparison keeps the earlier line on a tie. With no line kept, the output
        // stays at the origin and the rest is untouched.
        if (d < best) {
            best = d;
            out = point;
            direction = lineDirection;
            hint = carried;
            // The fraction goes with the line whose point is kept.
            if (fraction != nullptr)
                *fraction = lineFraction;
        }
    }
    return out;
}

kz::Vector2<float>& Track::projectOnNearestDrivingLine(Vec2& out, int32_t& hint, const kz::Vector3<float>& position,
                                                       Vec2& direction, float* fraction) const
{
    return projectOnNearest<false>(out, hint, position, direction, fraction, 0);
}

kz::Vector2<float>& Track::projectOnNearestDrivingLineWindow(Vec2& out, int32_t& hint,
                                                             const kz::Vector3<float>& position, Vec2& direction,
                                                             float* fraction, int32_t endIndex) const
{
    return projectOnNearest<true>(out, hint, position, direction, fraction, endIndex);
}

// Searches the whole index range on each line instead of a window around a hint. Returns false,
// with index and line unwritten, when no line has two samples.
bool Track::findNearestDrivingLinePoint(const kz::Vector3<float>& position, int32_t first, int32_t last, float& index,
                                        int32_t& line) const
{
    const Vec2 p(position.x, position.z);
    float best = kNoLineDistance;
    bool found = false;
    for (int i = 0; i < m_drivingLines.getLineCount(); ++i) {
        const DrivingLine* candidate = m_drivingLines.getLine(i);
        const int n = candidate != nullptr ? candidate->getSampleCount() : 0;
        if (n < 2)
            continue;
        // A negative last means the end of the line: on 50 samples, first 10 and last -1 search 10
        // to 49, and first 60 is pulled back to 49.
        const int hi = last < 0 ? n - 1 : int(std::clamp<int64_t>(last, 0, n - 1));
        const int lo = int(std::clamp<int64_t>(first, 0, hi));
        int32_t hint = lo;
        Vec2 direction;
        float fraction = 0.0f;
        const LineProjection projection(candidate->getSamples().getData(), n);
        const Vec2 point = projection.project(p, lo, hi, true, hint, direction, &fraction);
        const float d = (point - p).getLengthSQ();
        if (!found || d < best) {
            found = true;
            best = d;
            index = fraction;
            line = i;
        }
    }
    return found;
}

kz::Vector2<float> Track::getDrivingHeadingAt(const kz::Vector3<float>& position) const
{
    kz::Vector2<float> point;
    kz::Vector2<float> direction;
    // Hint 0 opens the first projected line's window to its full searchable range.
    int32_t hint = 0;
    projectOnNearestDrivingLine(point, hint, position, direction);
    return direction;
}
