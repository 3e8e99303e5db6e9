/*
 * Turns a checkpoint's stored lane values into the point, direction and rotation at which a bike
 * stands there. The sample index and fractional line position pick a place on the track's driving
 * line, and checkpointline does the arithmetic on its samples. A lane without a driving line falls
 * back to the object's own x and z and to the direction (1, 0).
 */
#include "Source/gameplay/race/tCheckpoint.h"

#include "Source/gameplay/race/tCheckpointLineGeometry.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <cmath>

namespace {

const checkpointline::Samples* samplesOf(const Track& track, int line)
{
    const DrivingLine* lane = track.getDrivingLines().getLine(line);
    return lane != nullptr ? &lane->getSamples() : nullptr;
}

} // namespace

kz::Vector3<float> Checkpoint::getLinePosition(int line, bool terrainFlag) const
{
    const kz::Vector3<float>& own = m_object->getPosition();
    if (line < 0 || line >= kLines)
        return own;
    const kz::Vector2<float> fallback(own.x, own.z);
    const checkpointline::Samples* samples = samplesOf(*m_track, line);
    const int32_t b = m_linePoint[line];
    // The weight is the line position minus its sample index: position 12.25 with index 12 lies a
    // quarter of the way from sample 12 to 13.
    const kz::Vector2<float> xz = samples != nullptr
                                      ? checkpointline::pointAt(*samples, b, m_linePosition[line] - static_cast<float>(b), fallback)
                                      : fallback;
    kz::Vector3<float> position(xz.x, m_floorHeight[line], xz.y);
    const float terrain = m_track->getTerrainHeight(position, terrainFlag);
    if (terrain > position.y)
        position.y = terrain;
    return position;
}

kz::Vector2<float> Checkpoint::getLineDirection(int line) const
{
    const checkpointline::Samples* samples = line >= 0 && line < kLines ? samplesOf(*m_track, line) : nullptr;
    if (samples == nullptr)
        return kz::Vector2<float>(1.0f, 0.0f);
    const int32_t b = m_linePoint[line];
    return checkpointline::directionAt(*samples, b, m_linePosition[line] - static_cast<float>(b));
}

kz::Quaternion<float> Checkpoint::getLineOrientation(int line) const
{
    // A marker's rotation wins outright; only without one do the lane's direction and standing
    // point matter.
    if (hasLineMarker(line))
        return m_lineMarker[line]->getRotation();
    const kz::Vector2<float> direction = getLineDirection(line);
    const kz::Vector3<float> position = getLinePosition(line, true);
    return m_track->bikePlacementOrientation(line, position, direction);
}
