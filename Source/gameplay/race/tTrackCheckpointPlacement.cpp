// Where the checkpoints lie on the driving lines, how much room there is above and below them,
// their race order along the first lane and the types that order gives them.

#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOObjectIdChange.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tCheckpointLineGeometry.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"

#include <algorithm>
#include <cmath>

using kz::BaseObject;
using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;

namespace {

// Height of the search above a checkpoint without a line marker.
constexpr float kDefaultMarkerHeight = 3.0f;
// How far the floor and ceiling rays reach from the base height.
constexpr float kSearchRange = 64.0f;
// The physics objects along the search are woken by small spheres from this far below the base.
constexpr float kWakeStart = 63.0f;
constexpr float kWakeStep = 3.8f;
constexpr float kWakeRadius = 2.0f;
// A bike is put this far above the floor found by the ray.
constexpr float kFloorLift = 0.01f;
// The ceiling above the checkpoint object when no marker gives the room.
constexpr float kDefaultCeiling = 67.0f;

// The sample index just before the lane's last control point.
int32_t lastUsableSample(const DrivingLine& line)
{
    const DrivingLine::PointList& points = line.getControlPoints();
    return points.getTail() != nullptr ? line.getFirstSampleOf(points.getTail()) - 1 : 0;
}

// A fractional sample position as stored: a position that is not a number (a gate at a
// position that is not one) reads as the lane's start.
float storablePosition(float position)
{
    return std::isfinite(position) ? std::clamp(position, 0.0f, float(DrivingLine::kMaxSamples)) : 0.0f;
}

bool isTerrainHit(const BaseObject* hit)
{
    const BaseObject* root = hit;
    while (root->getParent() != nullptr)
        root = root->getParent();
    return objectkinds::isGraphicsKind(root, kz::OBJECT_TYPE_TERRAIN);
}

} // namespace

void Track::placeCheckpoint(Checkpoint& checkpoint, const Vec3* point, uint32_t flags, bool deferred)
{
    const Vec3 at = point != nullptr ? *point : checkpoint.m_object->getPosition();
    const int32_t lanes = std::min(m_drivingLines.getLineCount(), int32_t{Checkpoint::kLines});
    // With several lanes every lane takes the master line's position, so that all bikes start
    // level; past the end of any lane all of them stop at their own last segment.
    float master = 0.0f;
    bool beyond = false;
    if (lanes >= 2) {
        Vec2 projected;
        Vec2 direction;
        int32_t hint = 0;
        projectOnDrivingLineWindow(projected, m_drivingLines.getMasterLine(), hint, at, direction, &master, 0);
        master = storablePosition(master);
        for (int i = 0; i < lanes; ++i) {
            if (static_cast<int64_t>(std::floor(master)) >= lastUsableSample(*m_drivingLines.getLine(i)))
                beyond = true;
        }
    }
    for (int i = 0; i < lanes; ++i) {
        const DrivingLine& line = *m_drivingLines.getLine(i);
        float position = 0.0f;
        if (lanes < 2) {
            Vec2 projected;
            Vec2 direction;
            int32_t hint = 0;
            projectOnDrivingLineWindow(projected, line, hint, at, direction, &position, 0);
        } else {
            position = beyond ? static_cast<float>(lastUsableSample(line)) : master;
        }
        position = storablePosition(position);
        const auto sample = static_cast<int32_t>(std::floor(position));
        checkpoint.m_linePoint[i] = sample;
        checkpoint.m_linePosition[i] = position;
        if ((flags & kPlaceHeights) != 0) {
            const Vec2 onLine = checkpointline::pointAt(line.getSamples(), sample, position - static_cast<float>(sample),
                                                        Vec2(at.x, at.z));
            placeCheckpointHeights(checkpoint, i, onLine);
        }
    }
    placeCheckpointMarkers(checkpoint, deferred);
}

void Track::placeCheckpointHeights(Checkpoint& checkpoint, int line, const Vec2& at)
{
    const float objectHeight = checkpoint.m_object->getPosition().y;
    const bool marked = checkpoint.hasLineMarker(line);
    const float base = objectHeight + (marked ? checkpoint.m_heightOffset : kDefaultMarkerHeight);
    // The rays meet only bodies in the physics world: wake those along the search first.
    for (int step = 0;; ++step) {
        const float y = base - kWakeStart + static_cast<float>(step) * kWakeStep;
        if (y > base + kSearchRange)
            break;
        activateObjectsInSphere(false, Vec3(at.x, y, at.y), kWakeRadius, 0.0f, kWakeRadius, false, 0.0f, true, 1,
                                false);
    }
    const Vec3 from(at.x, base, at.y);
    if (marked) {
        // The marker stands on the floor.
        checkpoint.m_floorHeight[line] = base;
        checkpoint.m_ceilingHeight[line] = base + kSearchRange;
    } else {
        const std::optional<float> floor = castCheckpointRay(from, -kSearchRange);
        checkpoint.m_floorHeight[line] = floor ? *floor + kFloorLift : base - kSearchRange;
        checkpoint.m_ceilingHeight[line] = objectHeight + kDefaultCeiling;
    }
    if (const std::optional<float> ceiling = castCheckpointRay(from, kSearchRange))
        checkpoint.m_ceilingHeight[line] = *ceiling;
}

// The terrain is included in the query and its hit then ignored: the floor and ceiling are
// those of the track's objects, and the terrain's height joins when a bike is placed.
std::optional<float> Track::castCheckpointRay(const Vec3& from, float dy)
{
    Vec3 hitPoint;
    Vec3 hitNormal;
    BaseObject* hitPart = nullptr;
    const BaseObject* hit = rayTest(from, Vec3(from.x, from.y + dy, from.z), hitPoint, hitNormal, hitPart, true,
                                    false, false, false, false);
    if (hit == nullptr || isTerrainHit(hit))
        return std::nullopt;
    return hitPoint.y;
}

bool Track::placeCheckpointAt(BaseObject* object, const Vec3& point, uint32_t flags, bool deferred)
{
    Checkpoint* checkpoint = findCheckpoint(object);
    if (checkpoint == nullptr)
        return false;
    placeCheckpoint(*checkpoint, &point, flags, deferred);
    return true;
}

bool Track::placeCheckpointByObject(BaseObject* object, uint32_t flags, bool deferred)
{
    Checkpoint* checkpoint = findCheckpoint(object);
    if (checkpoint == nullptr)
        return false;
    placeCheckpoint(*checkpoint, nullptr, flags, deferred);
    return true;
}

void Track::refreshCheckpoints(bool deferred)
{
    if (m_checkpoints.isEmpty())
        return;
    for (Checkpoint* checkpoint : m_checkpoints)
        placeCheckpoint(*checkpoint, nullptr, kPlaceHeights, deferred);
    // The sort gives every bike the first checkpoint.
    sortCheckpoints();
    updateCheckpointTypes(deferred);
}

uint32_t Track::checkpointTypeAt(int32_t index, int32_t count)
{
    if (index == 0)
        return kTypeCheckpointStart;
    return index == count - 1 ? kTypeCheckpointFinish : kTypeCheckpointMiddle;
}

void Track::updateCheckpointTypes(bool deferred)
{
    const int32_t count = m_checkpoints.getCount();
    int32_t index = 0;
    for (Checkpoint* checkpoint : m_checkpoints) {
        const uint32_t wanted = checkpointTypeAt(index++, count);
        const TrackObjectData* data = TrackObjectData::of(checkpoint->m_object);
        if (data == nullptr)
            continue;
        const uint32_t current = data->entry != nullptr ? data->entry->m_id : 0;
        if (current != wanted)
            changeCheckpointType(checkpoint->m_object, wanted, deferred);
    }
}

// Deferred, the change waits for the main thread between frames (variation 1, motion not kept,
// visibility not refreshed); without the game's queue the type changes at once.
void Track::changeCheckpointType(BaseObject* object, uint32_t typeId, bool deferred)
{
    if (DelayedOperationQueue* queue = deferred ? gameOperationQueue() : nullptr) {
        queue->queueOperation(new DOObjectIdChange(object, typeId, 1, 0, false), 0, 0);
        return;
    }
    changeObjectType(object, typeId, 1, false);
}

void Track::syncCheckpointLineMarkers()
{
    const int32_t lanes = m_drivingLines.getLineCount();
    for (Checkpoint* checkpoint : m_checkpoints) {
        if (!checkpoint->hasLineMarker(0))
            continue;
        for (int i = 0; i < Checkpoint::kLines; ++i) {
            if (i >= lanes)
                removeLineMarker(*checkpoint, i);
            else if (checkpoint->m_lineMarker[i] == nullptr)
                checkpoint->m_lineMarker[i] = createLineMarker();
        }
    }
}
