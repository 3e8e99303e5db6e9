#pragma once

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>

namespace kz {
class BaseObject;
}
class Track;

// A checkpoint gate of the track and where each of the up to four lanes passes it. The track owns
// the records; their list order is the race order. The per-lane values are zero until the track
// places the checkpoints on the driving lines.
class Checkpoint {
public:
    static constexpr int kLines = 4;

    Checkpoint(Track& track, kz::BaseObject* object) : m_track(&track), m_object(object) {}

    // The standing point on lane i: the lane point at the line position, at the floor height or
    // the terrain's height there when that is higher (terrainFlag is passed to the terrain).
    kz::Vector3<float> getLinePosition(int line, bool terrainFlag) const;
    // The lane's direction in the plane (x, z) at the line position, not normalised.
    kz::Vector2<float> getLineDirection(int line) const;
    // How a bike stands on lane i: the line marker's rotation when the lane has one, else facing
    // along the lane.
    kz::Quaternion<float> getLineOrientation(int line) const;
    // Whether lane i carries a line marker; false outside 0..3.
    bool hasLineMarker(int line) const { return line >= 0 && line < kLines && m_lineMarker[line] != nullptr; }

    Track* m_track;
    kz::BaseObject* m_object;
    int32_t m_linePoint[kLines] = {};
    float m_linePosition[kLines] = {};
    float m_floorHeight[kLines] = {};
    float m_ceilingHeight[kLines] = {};
    kz::BaseObject* m_lineMarker[kLines] = {};
    float m_heightOffset = 0.0f;
    float m_tilt = 0.0f;
    // Milliseconds of the first pass per lane; 0 until set.
    uint32_t m_splitTime[kLines] = {};
    // Where the checkpoint's camera stands and what it looks at.
    kz::Vector3<float> m_cameraPosition;
    kz::Vector3<float> m_cameraTarget;
    // Position in the track's list, renumbered by each sort.
    int32_t m_index = 0;
};
