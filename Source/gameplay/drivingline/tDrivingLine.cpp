/*
 * Holds a chain of control points joined by Hermite segments and samples it into one polyline with
 * a running distance at each entry. Edits change a point and mark the segments whose shape depends
 * on it as dirty. update then samples the dirty segments in line order, rebuilds the polyline from
 * the first of them, and refreshes smooth flags and status, in that order. Polyline entries point
 * into the samples held by the control points, so a change to those samples needs a rebuild, and
 * freeing them needs a truncation first. The distance and position queries read only the polyline.
 */
#include "Source/gameplay/drivingline/tDrivingLine.h"

#include "kz/base/kzBezier.h"

#include <algorithm>
#include <cmath>

namespace {

using Vec2 = kz::Vector2<float>;

// The unit vector along v; a zero vector stays zero.
Vec2 unitOrZero(Vec2 v)
{
    const float lengthSQ = v.getLengthSQ();
    return lengthSQ > 0.0f ? v * (1.0f / std::sqrt(lengthSQ)) : Vec2();
}

Vec2 hermitePoint(Vec2 p0, Vec2 m0, Vec2 p1, Vec2 m1, float t)
{
    return Vec2(kz::Bezier::evaluateHermite(p0.x, m0.x, p1.x, m1.x, t),
                kz::Bezier::evaluateHermite(p0.y, m0.y, p1.y, m1.y, t));
}

// The tangent of the curve at a control point from its Catmull-Rom estimate: automatic tangents
// are the estimate limited to 15 and remember their length, fixed ones keep the stored length.
Vec2 controlPointTangent(DrivingLineControlPoint& point, Vec2 estimate)
{
    if (point.autoTangent == 0)
        return unitOrZero(estimate) * point.tangentLength;
    const float lengthSQ = estimate.getLengthSQ();
    const float limit = DrivingLine::kMaxAutoTangent;
    // Scaling keeps the direction: an estimate of (30, 0) becomes (15, 0), and 15 is the length
    // remembered.
    if (lengthSQ > limit * limit)
        estimate = estimate * (limit / std::sqrt(lengthSQ));
    point.tangentLength = estimate.getLength();
    return estimate;
}

// The direction from points[from] away from the first candidate point at a different place;
// candidates outside the line are skipped, and (1, 0) is the last resort.
Vec2 awayFromNeighbour(const std::vector<DrivingLineControlPoint*>& points, int from, std::initializer_list<int> candidates)
{
    const int n = static_cast<int>(points.size());
    for (int candidate : candidates) {
        if (candidate < 0 || candidate >= n)
            continue;
        const Vec2 away = points[from]->position - points[candidate]->position;
        if (away.getLengthSQ() > 0.0f)
            return unitOrZero(away);
    }
    return Vec2(1.0f, 0.0f);
}

// Sample index of a position along the line; anything outside (NaN included) is the nearest end.
int wholeSampleIndex(float position, int count)
{
    // Negated because NaN fails every comparison; a plain test for less than zero would let it
    // through to the integer cast.
    if (!(position >= 0.0f))
        return 0;
    if (position >= static_cast<float>(count - 1))
        return count - 1;
    return static_cast<int>(position);
}

} // namespace

DrivingLine::DrivingLine()
    : m_pointIndex(0)
{
    reset(true);
}

void DrivingLine::reset(bool withDefaults)
{
    // The polyline points into the control points' samples, so it goes first.
    m_samples = kz::DynamicArray<Sample>();
    m_controlPoints.clear();
    if (withDefaults) {
        // Both points start out dirty and without an object, so the next update samples the line
        // although no edit marked it.
        DrivingLineControlPoint first;
        DrivingLineControlPoint last;
        last.position = Vec2(5.0f, 0.0f);
        m_controlPoints.pushBack(std::move(first));
        m_controlPoints.pushBack(std::move(last));
    }
    // The index still holds pointers to the nodes just freed, so both branches must leave it
    // empty.
    if (m_pointIndex.getSizeClass() < 3)
        m_pointIndex.clear();
    else
        m_pointIndex = kz::HashMap<const kz::BaseObject*, PointNode*>(0);
    setChanged(1);
}

DrivingLine::PointNode* DrivingLine::findControlPoint(const kz::BaseObject* object)
{
    // Points without an object are never entered in the index, so null finds nothing.
    return object != nullptr ? m_pointIndex.findValue(object) : nullptr;
}

// Marks the node, its nearest predecessors and its nearest successors, stopping at the ends of the
// chain. The segment from point i is shaped by points i - 1 to i + 2 through its tangents, so a
// change to point 5 reaches the segments starting at 3, 4, 5 and 6; hence the usual arguments 2
// and 1.
void DrivingLine::markAround(PointNode* node, int before, int after)
{
    node->m_value.dirty = 1;
    PointNode* walk = node->m_prev;
    for (int i = 0; i < before && walk != nullptr; ++i, walk = walk->m_prev)
        walk->m_value.dirty = 1;
    walk = node->m_next;
    for (int i = 0; i < after && walk != nullptr; ++i, walk = walk->m_next)
        walk->m_value.dirty = 1;
}

// Inserts behind the given node, or before the tail when there is none, which keeps the last end
// point last. Both refusals come before anything changes. The limit of 1000 counts the end points
// too.
DrivingLine::PointNode* DrivingLine::appendBeforeEnd(PointNode* after, const kz::BaseObject* object, Vec2 position,
                                                     const kz::BaseObject* reference)
{
    if (m_controlPoints.getCount() >= kMaxControlPoints)
        return nullptr;
    // One point per object: a second would hide the first from the index for good.
    if (object != nullptr && m_pointIndex.contains(object))
        return nullptr;
    DrivingLineControlPoint point;
    point.position = position;
    point.object = object;
    // Without a reference point in this line the new point keeps the defaults: an automatic
    // tangent, whose length is worked out by sampling.
    if (const PointNode* lender = findControlPoint(reference)) {
        point.autoTangent = lender->m_value.autoTangent;
        point.tangentLength = lender->m_value.tangentLength;
    }
    PointNode* node = nullptr;
    if (after != nullptr)
        node = m_controlPoints.insertAfter(after, std::move(point));
    else if (m_controlPoints.getTail() != nullptr)
        node = m_controlPoints.insertBefore(m_controlPoints.getTail(), std::move(point));
    else
        node = m_controlPoints.pushBack(std::move(point));
    // The index stores the node's address, so this has to wait until the list has taken the point.
    if (object != nullptr)
        m_pointIndex.insert(object, node);
    markAround(node, 2, 1);
    return node;
}

bool DrivingLine::addControlPoint(const kz::BaseObject* object, Vec2 position, const kz::BaseObject* reference)
{
    return appendBeforeEnd(nullptr, object, position, reference) != nullptr;
}

bool DrivingLine::insertControlPointAfter(const kz::BaseObject* after, const kz::BaseObject* object, Vec2 position,
                                          const kz::BaseObject* reference)
{
    PointNode* afterNode = findControlPoint(after);
    if (afterNode == nullptr)
        return false;
    return appendBeforeEnd(afterNode, object, position, reference) != nullptr;
}

bool DrivingLine::setControlPointPosition(const kz::BaseObject* object, Vec2 position)
{
    PointNode* node = findControlPoint(object);
    if (node == nullptr)
        return false;
    node->m_value.position = position;
    markAround(node, 2, 1);
    return true;
}

bool DrivingLine::setControlPointTangent(const kz::BaseObject* object, float length, bool autoTangent)
{
    PointNode* node = findControlPoint(object);
    if (node == nullptr)
        return false;
    node->m_value.tangentLength = length;
    node->m_value.autoTangent = autoTangent ? 1 : 0;
    markAround(node, 2, 1);
    return true;
}

bool DrivingLine::removeControlPoint(const kz::BaseObject* object)
{
    if (m_controlPoints.getCount() <= 4)
        return false;
    PointNode* node = findControlPoint(object);
    if (node == nullptr)
        return false;
    // The polyline's entries from this point on would point into freed samples until the next
    // update, which rebuilds them from the point before anyway.
    m_samples.truncate(getFirstSampleOf(node));
    setChanged(1);
    // The index entry goes before its node is freed, and the predecessor is read while the links
    // still exist.
    m_pointIndex.erase(object);
    PointNode* before = node->m_prev;
    m_controlPoints.remove(node);
    // With point 5 gone, the segments starting at 3, 4 and the former 6 have lost a point that
    // shaped them: the predecessor, the one before it and the one after it.
    markAround(before, 1, 1);
    return true;
}

// Gives the sampling steps access to neighbours by index. The pointers lead to the list's own
// points and hold only until a point is removed.
DrivingLine::PointArray DrivingLine::pointArray()
{
    PointArray points;
    points.reserve(static_cast<size_t>(m_controlPoints.getCount()));
    for (DrivingLineControlPoint& point : m_controlPoints)
        points.push_back(&point);
    return points;
}

bool DrivingLine::update()
{
    std::vector<const DrivingLineControlPoint*> dirtyPoints;
    return update(dirtyPoints);
}

bool DrivingLine::update(std::vector<const DrivingLineControlPoint*>& dirtyPoints)
{
    dirtyPoints.clear();
    const PointArray points = pointArray();
    std::vector<int> dirty;
    // The dirty points are gathered before any sampling, because sampling clears flags, including
    // those of the end points.
    for (int i = 0; i < static_cast<int>(points.size()); ++i) {
        if (points[i]->dirty != 0) {
            dirty.push_back(i);
            dirtyPoints.push_back(points[i]);
        }
    }
    if (dirty.empty())
        return false;

    // total counts the samples before the segment at hand, with earlier dirty segments already
    // resampled. With 10, 20 and 30 samples and points 1 and 2 dirty, firstSample is 10; if point
    // 1 now yields 25, point 2 starts at 35.
    int total = 0;
    int counted = 0;
    int firstSample = 0;
    for (int index : dirty) {
        while (counted < index)
            total += points[counted++]->samples.getCount();
        if (index == dirty.front())
            firstSample = total;
        sampleSegment(points, index, total);
    }
    rebuildSamples(points, dirty.front(), firstSample);
    // Bends are looked for in the rebuilt polyline, so this cannot come before rebuildSamples.
    updateSmoothFlags(points, dirty.front(), dirty.back());

    const int sampleCount = m_samples.getCount();
    if (sampleCount > kMaxSamples)
        m_status = StatusTooLong;
    else if (sampleCount < kMinUsableSamples)
        m_status = StatusTooShort;
    else
        m_status = StatusUsable;
    return true;
}

// Moves an end point when a segment near it is sampled. With user points at (0, 0) and (10, 0),
// the first end point lands at (-20, 0).
void DrivingLine::placeEndPoints(const PointArray& points, int index)
{
    // The end points are laid out from the user points; a line of end points alone keeps them.
    const int n = static_cast<int>(points.size());
    if (n < 3)
        return;
    if (index <= 2) {
        points[0]->position = points[1]->position + awayFromNeighbour(points, 1, {2, 3, n - 2}) * kEndPointDistance;
        // update has already fixed its list of segments, so clearing the flag here does not keep
        // segment 0 from being sampled.
        points[0]->dirty = 0;
    }
    if (index >= n - 3) {
        points[n - 1]->position =
            points[n - 2]->position + awayFromNeighbour(points, n - 2, {n - 3, n - 4, 1}) * kEndPointDistance;
        points[n - 1]->dirty = 0;
    }
}

// Walks along the curve and bisects t for each next sample until its distance from the last one
// lies in the accepted window, about 0.387 to 0.412. totalBefore lets the sample limit apply to
// the whole line instead of one segment.
bool DrivingLine::sampleSegment(const PointArray& points, int index, int totalBefore)
{
    const int n = static_cast<int>(points.size());
    DrivingLineControlPoint& point = *points[index];
    // The last point starts no segment, so only its flag needs clearing.
    if (index == n - 1) {
        point.dirty = 0;
        return true;
    }
    // The end points must be in place before the tangents are taken: segment 1 reads point 0 for
    // its start tangent, and segment n - 3 reads point n - 1 for its end tangent.
    placeEndPoints(points, index);
    DrivingLineControlPoint& next = *points[index + 1];

    // The first and the last segment are straight.
    Vec2 startTangent;
    // With both tangents left at zero, the Hermite curve stays on the straight line between its
    // two points.
    Vec2 endTangent;
    if (index > 0 && index + 1 < n - 1) {
        // The estimate is half the vector between a point's neighbours. The inner segment before
        // this one computes the same tangent for its end, so the two join in the same direction.
        startTangent = controlPointTangent(point, (next.position - points[index - 1]->position) * 0.5f);
        endTangent = controlPointTangent(next, (points[index + 2]->position - point.position) * 0.5f);
    }

    point.samples.clear();
    point.samples.pushBack(point.position);
    int total = totalBefore + 1;
    bool complete = true;
    Vec2 last = point.position;
    float lower = 0.0f;
    float upper = 1.0f;
    // lower is a t too close to the last sample, upper one too far from it or the end of the
    // segment. On a straight segment from (0, 0) to (5, 0) the first search tries 0.5, 0.25,
    // 0.125, 0.1875 and 0.15625, then accepts 0.171875, where x is about 0.39.
    while (lower < 1.0f) {
        float mid = lower + (upper - lower) * 0.5f;
        // Where the curve moves further than a sample gap within one step of t (huge fixed
        // tangents, far-off positions), no point falls in the window: take the interval's end.
        const bool divisible = mid > lower && mid < upper;
        if (!divisible)
            mid = upper;
        const Vec2 h = hermitePoint(point.position, startTangent, next.position, endTangent, mid);
        const float gapSQ = (h - last).getLengthSQ();
        if (divisible && gapSQ > kMaxSampleGapSQ) {
            upper = mid;
            continue;
        }
        if (divisible && gapSQ < kMinSampleGapSQ) {
            lower = mid;
            continue;
        }
        // The next search covers the whole rest of the segment. When what is left is shorter than
        // the window, lower creeps up to 1 and the loop ends.
        lower = mid;
        upper = 1.0f;
        last = h;
        // The segment's end is left out because the next control point has it as its first sample;
        // keeping it would add a zero gap.
        if (lower < 1.0f && !(h == next.position)) {
            point.samples.pushBack(h);
            // The one sample beyond the limit is kept, and it is what takes the polyline past
            // 10000 entries, so that update reports StatusTooLong.
            if (++total > kMaxSamples) {
                complete = false;
                break;
            }
        }
    }

    // A segment with a single sample has no gap to take a direction from and borrows the previous
    // point's, which is current because update works in line order.
    if (point.samples.getCount() >= 2)
        point.direction = unitOrZero(point.samples[1] - point.samples[0]);
    else if (index > 0)
        point.direction = points[index - 1]->direction;
    // A segment cut short by the sample limit stays dirty.
    if (complete)
        point.dirty = 0;
    return complete;
}

// Keeps the first firstSample entries, which belong to segments that were not resampled, and
// appends the rest again. Clean points further on are included, since their indices and distances
// shift with the segments before them.
void DrivingLine::rebuildSamples(const PointArray& points, int from, int firstSample)
{
    // A polyline shorter than the part to keep has no running distance to continue from, so it is
    // built anew from point 0.
    if (firstSample > m_samples.getCount()) {
        from = 0;
        firstSample = 0;
    }
    m_samples.truncate(firstSample);
    Vec2 previous;
    float distance = 0.0f;
    if (firstSample > 0) {
        previous = *m_samples[firstSample - 1].point;
        distance = m_samples[firstSample - 1].distance;
    }
    for (int i = from; i < static_cast<int>(points.size()); ++i) {
        for (const Vec2& sample : points[i]->samples) {
            if (!m_samples.isEmpty())
                distance += (sample - previous).getLength();
            m_samples.pushBack(Sample{&sample, distance});
            previous = sample;
        }
    }
    const int count = m_samples.getCount();
    // Sampling gives the last point no direction, so it takes that of the final gap.
    if (count >= 2 && !points.empty())
        points.back()->direction = unitOrZero(*m_samples[count - 1].point - *m_samples[count - 2].point);
    setChanged(1);
}

// Sets the flags of the affected segments back to smooth, then clears them where a bend shows. The
// segment before the first dirty one is included because a test that starts there can reach into
// resampled points.
void DrivingLine::updateSmoothFlags(const PointArray& points, int firstDirty, int lastDirty)
{
    const int n = static_cast<int>(points.size());
    const int from = std::max(firstDirty - 1, 0);
    const int to = std::min(lastDirty + 1, n - 1);
    for (int i = from; i < to; ++i)
        points[i]->smooth = 1;
    points[n - 1]->smooth = 1;

    // starts[i]: index of the first sample of point i; starts[n]: the sample count.
    std::vector<int> starts(static_cast<size_t>(n) + 1, 0);
    for (int i = 0; i < n; ++i)
        starts[i + 1] = starts[i] + points[i]->samples.getCount();
    // Sample counts of 10, 15 and 0 give starts of 0, 10, 25 and 25; samples 10 to 24 then belong
    // to point 1, and the empty last point owns none.
    auto ownerOf = [&starts](int sample) {
        return static_cast<int>(std::upper_bound(starts.begin(), starts.end(), sample) - starts.begin()) - 1;
    };

    // A bend shows as a turn of more than about 45 degrees between the gaps four samples apart.
    const int count = m_samples.getCount();
    // Each test reads samples k to k + 5, hence the early start and the stop before the end. With
    // fewer than 7 samples last is negative and nothing is tested.
    const int first = std::max(starts[from] - 6, 0);
    const int last = std::min(starts[to], count - 7);
    for (int k = first; k <= last; ++k) {
        const Vec2 d1 = unitOrZero(*m_samples[k + 1].point - *m_samples[k].point);
        const Vec2 d2 = unitOrZero(*m_samples[k + 5].point - *m_samples[k + 4].point);
        // Parallel gaps give 1 and a right angle 0; a zero gap also gives 0 and counts as a bend.
        // Both owners are flagged, as the bend may straddle a control point.
        if (d1.dotProduct(d2) < 0.7f) {
            points[ownerOf(k)]->smooth = 0;
            points[ownerOf(k + 4)]->smooth = 0;
        }
    }
}

// The source must be up to date: the shifted copy relies on its directions, the exact copy on its
// samples.
void DrivingLine::copyFrom(const DrivingLine& source, float offset)
{
    if (&source == this)
        return;
    if (offset != 0.0f) {
        reset(true);
        const PointNode* first = source.m_controlPoints.getHead();
        const PointNode* last = source.m_controlPoints.getTail();
        for (const PointNode* node = first; node != nullptr; node = node->m_next) {
            // reset has already supplied two new end points, and the update below places them from
            // the shifted user points.
            if (node == first || node == last)
                continue;
            const DrivingLineControlPoint& from = node->m_value;
            DrivingLineControlPoint point;
            // Direction (1, 0) with offset 3 moves the point by (0, 3).
            point.position = from.position + Vec2(-from.direction.y, from.direction.x) * offset;
            point.direction = from.direction;
            point.tangentLength = from.tangentLength;
            point.object = from.object;
            point.autoTangent = from.autoTangent;
            PointNode* added = m_controlPoints.insertBefore(m_controlPoints.getTail(), std::move(point));
            if (from.object != nullptr)
                m_pointIndex.insert(from.object, added);
        }
        m_status = source.m_status;
        update();
        return;
    }

    reset(false);
    for (const DrivingLineControlPoint& from : source.m_controlPoints) {
        PointNode* added = m_controlPoints.pushBack(from);
        // The copied samples serve for now; the flag makes the next update sample the segment
        // again.
        added->m_value.dirty = 1;
        if (from.object != nullptr)
            m_pointIndex.insert(from.object, added);
    }
    // Built from this line's own points, so that no entry points into the source's samples.
    rebuildSamples(pointArray(), 0, 0);
    m_status = source.m_status;
}

int DrivingLine::getFirstSampleOf(const PointNode* node) const
{
    int total = 0;
    for (const PointNode* walk = m_controlPoints.getHead(); walk != nullptr && walk != node; walk = walk->m_next)
        total += walk->m_value.samples.getCount();
    return std::clamp(total, 0, kMaxSamples);
}

bool DrivingLine::isSmooth() const
{
    for (const DrivingLineControlPoint& point : m_controlPoints)
        if (point.smooth == 0)
            return false;
    return true;
}

bool DrivingLine::isEndSmooth() const
{
    if (m_controlPoints.getCount() < 2)
        return true;
    const PointNode* node = m_controlPoints.getTail();
    for (int i = 0; i < 3 && node != nullptr; ++i, node = node->m_prev)
        if (node->m_value.smooth == 0)
            return false;
    return true;
}

// Needs at least one sample: with none the upper bound would be -1, below the lower one, so
// callers test for an empty polyline first.
int DrivingLine::clampSampleIndex(int i) const
{
    return std::clamp(i, 0, m_samples.getCount() - 1);
}

float DrivingLine::getDistanceBetween(int i, int j) const
{
    if (m_samples.isEmpty())
        return 0.0f;
    return std::fabs(m_samples[clampSampleIndex(i)].distance - m_samples[clampSampleIndex(j)].distance);
}

// Signed, unlike getDistanceBetween: negative when v lies before u. Whole parts use the stored
// distances, fractions count 0.4 per sample. With samples exactly 0.4 apart, 10.25 and 20.75 give
// 0.2 + 4.0 = 4.2.
float DrivingLine::getDistanceBetweenFractional(float u, float v) const
{
    const int count = m_samples.getCount();
    if (count == 0)
        return 0.0f;
    const int wholeU = wholeSampleIndex(u, count);
    const int wholeV = wholeSampleIndex(v, count);
    const float fracU = u - std::trunc(u);
    const float fracV = v - std::trunc(v);
    return (fracV - fracU) * kNominalSampleGap + m_samples[wholeV].distance - m_samples[wholeU].distance;
}

Vec2 DrivingLine::getPositionAtDistance(float d, int start) const
{
    const int count = m_samples.getCount();
    if (count == 0)
        return Vec2();
    const int s = std::max(start, 1);
    // Past the second-to-last sample the search has nothing to cover (and s + 1 could overflow).
    if (s >= count - 2)
        return *m_samples[count - 1].point;
    const float base = m_samples[s].distance;
    // Bisects for the first sample after s whose distance exceeds base + d, ending at the last
    // sample if none does. This relies on distances never decreasing along the polyline.
    int lo = s + 1;
    int hi = count - 1;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (m_samples[mid].distance > base + d)
            hi = mid;
        else
            lo = mid + 1;
    }
    const int h = lo;
    if (h >= count - 1)
        return *m_samples[count - 1].point;
    const Sample& before = m_samples[h - 1];
    const Sample& after = m_samples[h];
    const float gap = after.distance - before.distance;
    if (!(gap > 0.0f))
        return *before.point;
    // With base 4.0, d 1.0 and samples at 4.8 and 5.2, t is (1.0 - 0.8) / 0.4 = 0.5.
    const float t = (d - (before.distance - base)) / gap;
    return *before.point + (*after.point - *before.point) * t;
}
