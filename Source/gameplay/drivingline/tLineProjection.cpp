/*
 * Projects a point onto a sampled line, within a range of sample indices. A search in steps finds
 * the nearest sample, and project then picks one of the segments beside it and blends position and
 * direction along that segment.
 */
#include "Source/gameplay/drivingline/tLineProjection.h"

#include <algorithm>

namespace {

using Vec2 = kz::Vector2<float>;

constexpr float kFarAway = 1e38f;
constexpr int kCoarseStep = 64;
// A coarse sample this much (squared) further than the best so far still has its neighbours
// scanned: 16 length units.
constexpr float kCoarseMargin = 256.0f;

Vec2 unitOr(const Vec2& from, const Vec2& to)
{
    const Vec2 d = to - from;
    return d.getLengthSQ() > 0.0f ? d.getNormalized() : Vec2(1.0f, 0.0f);
}

} // namespace

int LineProjection::nearest(const Vec2& p, int lo, int hi) const
{
    float best = kFarAway;
    int bestIndex = lo;
    // Steps of 64 with hi always tested last: 0 to 150 visits 0, 64, 128 and 150. Scanning 63
    // samples to either side closes the gaps between steps.
    for (int i = lo;; i = std::min(i + kCoarseStep, hi)) {
        const float d = (at(i) - p).getLengthSQ();
        if (d < best + kCoarseMargin) {
            if (d < best) {
                best = d;
                bestIndex = i;
            }
            const int from = std::max(lo, i - (kCoarseStep - 1));
            const int to = std::min(i + (kCoarseStep - 1), hi);
            for (int j = from; j <= to; ++j) {
                if (j == i)
                    continue;
                const float dj = (at(j) - p).getLengthSQ();
                if (dj < best) {
                    best = dj;
                    bestIndex = j;
                }
            }
        }
        if (i >= hi)
            break;
    }
    return bestIndex;
}

// Unclamped position along segment l: from (0, 0) to (2, 0), the point (3, 1) gives 1.5. A
// zero-length segment gives 0.
float LineProjection::along(int l, const Vec2& p) const
{
    const Vec2 d = at(l + 1) - at(l);
    const float lengthSQ = d.getLengthSQ();
    return lengthSQ > 0.0f ? d.dotProduct(p - at(l)) / lengthSQ : 0.0f;
}

Vec2 LineProjection::project(const Vec2& p, int lo, int hi, bool clampAlways, int32_t& hint, Vec2& direction,
                             float* fraction) const
{
    // Starts on the segment that ends at the nearest sample, kept low enough that sample l + 1
    // exists; a result above 1 moves on to the next segment.
    int l = std::min(std::max(nearest(p, lo, hi) - 1, lo), m_count - 2);
    float w = along(l, p);
    if (w > 1.0f && l < m_count - 3) {
        ++l;
        w = along(l, p);
    }
    // Without clampAlways, segments at the edge of the range may extrapolate beyond their ends.
    if (clampAlways || (lo < l && l < hi))
        w = std::clamp(w, 0.0f, 1.0f);
    const Vec2 p0 = at(l);
    const Vec2 p1 = at(l + 1);
    const Vec2 d0 = unitOr(p0, p1);
    const Vec2 d1 = l + 2 < m_count ? unitOr(p1, at(l + 2)) : d0;
    direction = d0 * (1.0f - w) + d1 * w;
    if (fraction != nullptr)
        *fraction = static_cast<float>(l) + w;
    hint = l;
    return p0 * (1.0f - w) + p1 * w;
}
