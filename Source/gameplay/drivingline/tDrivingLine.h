#pragma once

#include "Source/gameplay/drivingline/tDrivingLineControlPoint.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzVector2.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The path a rider follows, seen from above: a chain of control points through which Hermite
// segments are laid, sampled into a polyline with points about 0.4 apart and the distance along
// the line at every sample. The first and last control points are end points that the line
// places itself, 20 beyond the outer user points; every other point belongs to a track object.
class DrivingLine {
public:
    using PointList = kz::List<DrivingLineControlPoint>;
    using PointNode = PointList::Node;

    // One entry of the whole polyline: a point inside a control point's samples and the
    // distance along the line from the first sample.
    struct Sample {
        const kz::Vector2<float>* point = nullptr;
        float distance = 0.0f;
    };

    enum Status : int32_t { StatusUsable = 0, StatusTooLong = 1, StatusTooShort = 2 };

    static constexpr int kMaxControlPoints = 1000;
    static constexpr int kMaxSamples = 10000;
    static constexpr int kMinUsableSamples = 107;
    static constexpr float kEndPointDistance = 20.0f;
    static constexpr float kMaxAutoTangent = 15.0f;
    // Consecutive samples are accepted between the square roots of these apart.
    static constexpr float kMinSampleGapSQ = 0.15f;
    static constexpr float kMaxSampleGapSQ = 0.17f;
    // The nominal sample gap that fractional sample positions are measured in.
    static constexpr float kNominalSampleGap = 0.4f;

    DrivingLine();
    DrivingLine(const DrivingLine&) = delete;
    DrivingLine& operator=(const DrivingLine&) = delete;

    // Frees every control point and the samples; with defaults the line holds the two end
    // points (0, 0) and (5, 0) again.
    void reset(bool withDefaults);

    // A new point just before the last end point, or directly after the after-object's point.
    // A reference object's point lends its tangent settings. False without change when the line
    // is full, the object already has a point here or the after-object has none.
    bool addControlPoint(const kz::BaseObject* object, kz::Vector2<float> position, const kz::BaseObject* reference);
    bool insertControlPointAfter(const kz::BaseObject* after, const kz::BaseObject* object, kz::Vector2<float> position,
                                 const kz::BaseObject* reference);
    // False when the object has no point in this line.
    bool setControlPointPosition(const kz::BaseObject* object, kz::Vector2<float> position);
    bool setControlPointTangent(const kz::BaseObject* object, float length, bool autoTangent);
    // False without change when two user points or fewer remain, or the object has no point.
    bool removeControlPoint(const kz::BaseObject* object);

    // Resamples the dirty segments and brings the polyline, the smooth flags and the status up
    // to date; true when any point was dirty. The second form also hands back the points that
    // were dirty, in line order.
    bool update();
    bool update(std::vector<const DrivingLineControlPoint*>& dirtyPoints);

    // This line as a copy of the source shifted sideways by offset along each point's left-hand
    // normal and resampled; with offset 0 an exact copy, samples included.
    void copyFrom(const DrivingLine& source, float offset);

    PointNode* findControlPoint(const kz::BaseObject* object);
    PointList& getControlPoints() { return m_controlPoints; }
    const PointList& getControlPoints() const { return m_controlPoints; }
    const kz::DynamicArray<Sample>& getSamples() const { return m_samples; }
    int getSampleCount() const { return m_samples.getCount(); }

    int32_t getStatus() const { return m_status; }
    // Set by every rebuild of the polyline; the renderer clears it from its own thread once it
    // has rebuilt its geometry.
    bool isChanged() const { return m_changed.load(std::memory_order_acquire) != 0; }
    void setChanged(uint8_t changed) { m_changed.store(changed, std::memory_order_release); }

    // The number of samples of all control points before the node, at most kMaxSamples.
    int getFirstSampleOf(const PointNode* node) const;
    bool isSmooth() const;
    bool isEndSmooth() const;

    // Indices out of range are taken as the nearest sample.
    float getDistanceBetween(int i, int j) const;
    float getDistanceBetweenFractional(float u, float v) const;
    // The point d further along the line than sample start (taken as at least 1); the last
    // sample past the end, (0, 0) on a line without samples.
    kz::Vector2<float> getPositionAtDistance(float d, int start) const;

private:
    using PointArray = std::vector<DrivingLineControlPoint*>;

    PointNode* appendBeforeEnd(PointNode* after, const kz::BaseObject* object, kz::Vector2<float> position,
                               const kz::BaseObject* reference);
    static void markAround(PointNode* node, int before, int after);
    PointArray pointArray();
    // Returns false when the sample limit cut the segment short.
    bool sampleSegment(const PointArray& points, int index, int totalBefore);
    void placeEndPoints(const PointArray& points, int index);
    void rebuildSamples(const PointArray& points, int from, int firstSample);
    void updateSmoothFlags(const PointArray& points, int firstDirty, int lastDirty);
    int clampSampleIndex(int i) const;

    kz::HashMap<const kz::BaseObject*, PointNode*> m_pointIndex;
    PointList m_controlPoints;
    kz::DynamicArray<Sample> m_samples{2};
    std::atomic<uint8_t> m_changed{0};
    int32_t m_status = StatusUsable;
};
