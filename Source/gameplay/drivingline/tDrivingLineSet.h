#pragma once

#include "Source/gameplay/drivingline/tDrivingLine.h"

#include <cstdint>

// The track's driving lines: the master line, whose control points are the track's driving-line
// objects, and up to four lanes laid parallel to it a fixed gap apart, which the bikes ride.
// Edits go to the master; the lanes follow at the next update.
class DrivingLineSet {
public:
    static constexpr int kMaxLanes = 4;
    static constexpr float kDefaultLineGap = 3.0f;
    static constexpr float kMinTangentLength = 1.0f;
    static constexpr float kMaxTangentLength = 1e38f;

    DrivingLineSet();
    DrivingLineSet(const DrivingLineSet&) = delete;
    DrivingLineSet& operator=(const DrivingLineSet&) = delete;

    // Lane i, or null outside 0..3.
    DrivingLine* getLine(int i);
    const DrivingLine* getLine(int i) const;
    DrivingLine& getMasterLine() { return m_master; }
    const DrivingLine& getMasterLine() const { return m_master; }
    DrivingLine::PointList& getMasterPoints() { return m_master.getControlPoints(); }

    int32_t getLineCount() const { return m_lineCount; }
    // Kept within 0..4; the lanes are rebuilt at the next update.
    void setLineCount(int32_t count);
    float getLineGap() const { return m_lineGap; }
    void setLineGap(float gap) { m_lineGap = gap; }
    // Lane i's sideways offset from the master with the current count and gap.
    float getLaneOffset(int i) const;

    void reset(bool resetGap);

    // The master first; when it refuses, no lane is touched and the answer is false.
    bool addControlPoint(const kz::BaseObject* object, kz::Vector2<float> position, const kz::BaseObject* reference);
    bool insertControlPointAfter(const kz::BaseObject* after, const kz::BaseObject* object, kz::Vector2<float> position,
                                 const kz::BaseObject* reference);
    bool removeControlPoint(const kz::BaseObject* object);
    // The master only. Tangent lengths are kept within 1..1e38, NaN becoming 1e38.
    bool setControlPointPosition(const kz::BaseObject* object, kz::Vector2<float> position);
    bool setControlPointTangent(const kz::BaseObject* object, float length, bool autoTangent);
    DrivingLine::PointNode* findControlPoint(const kz::BaseObject* object) { return m_master.findControlPoint(object); }

    // Brings the master and the lanes in use up to date; nothing happens while the master has
    // fewer than two user points.
    void update();

    bool allLanesSmooth() const;
    // The status of the first lane in use that is not usable, else 0.
    int32_t getLaneStatus() const;

private:
    void rebuildLanes();
    void carryToLanes(const std::vector<const DrivingLineControlPoint*>& dirtyPoints);

    DrivingLine m_lanes[kMaxLanes];
    DrivingLine m_master;
    float m_lineGap = kDefaultLineGap;
    int32_t m_lineCount = 0;
    uint8_t m_lineCountChanged = 0;
};
