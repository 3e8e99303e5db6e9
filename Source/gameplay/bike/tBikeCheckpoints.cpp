// The bike on the checkpoints: the crossing test and what a pass records, the placements on a
// checkpoint and on the driving line, the respawn speed, the finish, the elimination and the
// smoke puff.
#include "Source/gameplay/bike/tBike.h"

#include "Source/DelayedOperation/tDOBikeModify.h"
#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/effects/tEffect.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"

#include <algorithm>
#include <cmath>

using kz::BaseObject;
using kz::BulletObject;
using CheckpointNode = kz::List<Checkpoint*>::Node;

namespace bike_checkpoints {

// One step of the 60 Hz race clock, in seconds; the largest offset a crossing can report.
constexpr float kTick = 0.016666668f;
// Checkpoint object flag set by a pass, in both flag words of its data.
constexpr uint16_t kCheckpointPassed = 0x10;
constexpr uint32_t kSmokeEffect = 0xDD7F2996u;
// Activation radius around a placement: on a line position, on a line point.
constexpr float kLinePositionReach = 15.0f;
constexpr float kLinePointReach = 90.0f;
// Loses against the terrain height in std::max when the ray hits nothing.
constexpr float kNoHit = -65535.0f;

// A zero vector stays zero instead of dividing by zero.
kz::Vector3<float> unit(const kz::Vector3<float>& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? kz::Vector3<float>(v.x / length, v.y / length, v.z / length) : kz::Vector3<float>();
}

// Line samples are flat: their second coordinate becomes world z, and the height is left at 0 for
// the caller to fill in. The index is not checked here.
kz::Vector3<float> samplePoint(const DrivingLine& line, int32_t index)
{
    const kz::Vector2<float>& p = *line.getSamples()[index].point;
    return kz::Vector3<float>(p.x, 0.0f, p.y);
}

// The sample range a placement may start a segment at: 0 .. N - 3, or 0 for shorter lines.
int32_t clampSegment(int32_t segment, int32_t sampleCount)
{
    // With 10 samples, segment 12 becomes 7, which leaves samples 8 and 9 for the two headings
    // lineHeading blends.
    return std::max(0, std::min(segment, sampleCount - 3));
}

} // namespace bike_checkpoints

namespace bc = bike_checkpoints;

DelayedOperationQueue* Bike::operationQueue()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pDelayedOperationQueue : nullptr;
}

bool Bike::isLastCheckpoint(const CheckpointNode* node) const
{
    // Compares list nodes, not checkpoint values; a null node, meaning no checkpoint passed yet,
    // is not the last.
    return node != nullptr && node == m_track->getCheckpoints().getTail();
}

// ---- The crossing test and the pass ----

void Bike::checkCheckpoints()
{
    // A bike whose bodies went wrong waits for its reset.
    if (hasPhysicsFault())
        return;
    // The line indexes the per-line arrays of each checkpoint below, so it must be in range.
    if (m_drivingLine < 0 || m_drivingLine >= Checkpoint::kLines)
        return;
    // Covers a bike that already stands on the last checkpoint without the finish flag.
    // checkpointFinished sets that flag, so the next check skips this while it stays set.
    if (isLastCheckpoint(m_checkpoint) && !hasFlag(FlagFinishReached))
        checkpointFinished(m_checkpoint, 0.0f);
    // The stretch of line the head covered since its previous position, in either direction.
    // Moving from 41.8 to 42.1 crosses a checkpoint at 42.0; both ends count.
    const float hi = std::max(m_headLinePosition, m_prevHeadLinePosition);
    const float lo = std::min(m_headLinePosition, m_prevHeadLinePosition);
    const int32_t line = m_drivingLine;
    // Starts behind the last checkpoint passed, so that one is not crossed again. The search runs
    // to the end of the list: several can be passed in one call, and a missed one does not block
    // those after it.
    CheckpointNode* node = m_checkpoint != nullptr ? m_checkpoint->m_next : m_track->getStartCheckpointNode();
    for (; node != nullptr; node = node->m_next) {
        const Checkpoint* record = node->m_value;
        if (record == nullptr || record->m_object == nullptr)
            continue;
        const float c = record->m_linePosition[line];
        if (c > hi || c < lo)
            continue;
        const kz::Vector3<float>& gate = record->m_object->getPosition();
        kz::Vector2<float> direction(0.0f, 0.0f);
        if (m_drivingLineRecord != nullptr) {
            kz::Vector2<float> point;
            // The whole part of the checkpoint's line position is its segment, which gives the
            // projection a starting point. Without a line the direction stays zero, and the time
            // offset becomes 0.
            int32_t hint = static_cast<int32_t>(c);
            m_track->projectOnDrivingLine(point, *m_drivingLineRecord, hint, gate, direction);
        }
        const kz::Vector3<float> head = getHeadPosition();
        // The head must be strictly between floor and ceiling of this line. Written as a negation,
        // the test also turns away a height that is not a number.
        if (!(head.y > record->m_floorHeight[line] && head.y < record->m_ceilingHeight[line]))
            continue;
        // A crashed rider passes no checkpoint, except where bailedOutAtFinish allows it.
        if (hasFlag(FlagCrashProcessed) && !bailedOutAtFinish())
            continue;
        const float along = std::fabs((head.x - gate.x) * direction.x + (head.z - gate.z) * direction.y);
        const kz::Vector3<float> velocity = getHeadVelocity();
        const float speed = std::sqrt(velocity.x * velocity.x + velocity.z * velocity.z);
        // Travel time from the gate, less one tick, limited to one tick. At 0.5 past the gate and
        // speed 20 this is 0.025 - 0.0167 = 0.0083 s; at 0.2 past it would be negative and becomes
        // 0. A head at rest gives 0 without dividing.
        const float offset = speed == 0.0f ? 0.0f : std::clamp(along / speed - bc::kTick, 0.0f, bc::kTick);
        m_checkpoint = node;
        checkpointFinished(node, offset);
    }
}

// Records a pass: the split time, the passed flags, the finish flag, the sound and the trigger.
// Returns whether the race is over, also for a null node, which records nothing.
bool Bike::checkpointFinished(CheckpointNode* node, float offsetSeconds)
{
    KZ_LOG_INFO("Time offset %f ms\r\n", static_cast<double>(offsetSeconds * 1000.0f));
    Checkpoint* record = node != nullptr ? node->m_value : nullptr;
    if (record == nullptr)
        return hasFlag(FlagRaceOver);
    const int32_t line = m_drivingLine;
    const bool lineKnown = line >= 0 && line < Checkpoint::kLines;
    // A split of 0 means not timed yet on this line. A later pass keeps the first time but still
    // goes through the flags, sound and trigger below.
    if (lineKnown && record->m_splitTime[line] == 0) {
        tellGhostRecorderOfPass(line, record->m_index);
        // 600 ticks are 10000 ms; with an offset of 8.3 ms the split is 10000 - 8 + 16 = 10008.
        // The 64-bit product keeps long races from overflowing.
        const int64_t raceMs = static_cast<int64_t>(m_track->getRaceTicks()) * 1000 / 60;
        const int64_t split = raceMs - static_cast<int64_t>(offsetSeconds * 1000.0f) + 16;
        record->m_splitTime[line] = static_cast<uint32_t>(split);
    }
    if (TrackObjectData* data = TrackObjectData::of(record->m_object)) {
        data->flags |= bc::kCheckpointPassed;
        data->animationFlags |= bc::kCheckpointPassed;
    }
    // Passing any other checkpoint takes the finish flag away again, so the flag tells whether the
    // latest pass was the last checkpoint.
    if (isLastCheckpoint(node))
        addFlags(FlagFinishReached);
    else
        clearFlags(FlagFinishReached);

    bool recordPass = false;
    const uint32_t reference = referenceSplit(record->m_index);
    // A reference of 0 means there is nothing to compare with. Otherwise the time comes from
    // enduranceCurrentTime or, if that has none, from local bike 0; an equal time counts as a
    // record.
    if (reference != 0) {
        uint32_t time = 0;
        if (!enduranceCurrentTime(record->m_index, time))
            time = static_cast<uint32_t>(m_track->getLocalBikeCheckpointTime(0));
        recordPass = time <= reference;
    }
    if (m_track->getGameMode() != Track::kGameModeSupercross) {
        const char* name = recordPass ? "ZorvanKVQ/UI_In-game/Timer_Checkpoint_Rec" : "ZorvanKVQ/UI_In-game/Timer_Checkpoint";
        m_track->playSoundAt(nullptr, kz::HashKey(name, true), kz::Vector3<float>(), 50.0f, 1.0f, 0);
    }
    // Only a simulated bike sets off the checkpoint's triggers. In a global multiplayer race the
    // last checkpoint stops trigger processing first, before this notification is sent.
    if (m_simulated) {
        if (m_track->getGameType() == Track::GameTypeGlobalMultiplayer && isLastCheckpoint(node))
            stopTriggerProcessing();
        notifyTriggerCheckpoint(record->m_object, 1);
    }
    return hasFlag(FlagRaceOver);
}

// ---- Placement ----

void Bike::moveModelTo(const kz::Vector3<float>& position, const kz::Quaternion<float>& rotation)
{
    if (m_model != nullptr) {
        m_model->setPosition(position);
        m_model->setRotation(rotation);
    }
    refreshRoot();
}

void Bike::refreshRoot()
{
    if (m_root == nullptr)
        return;
    m_root->updateAllAttachedObjects();
    m_root->calculatePositionAndRadius(false);
    // Replaces the radius just calculated with a fixed one; only the position from that
    // calculation remains in use.
    m_root->setRadius(10.0f);
}

// A part that is missing or has no physics body keeps its previous stored value. placeOnLine later
// uses the stored body height to choose where its ground ray starts.
void Bike::storePartTransforms(bool withSpine)
{
    BaseObject* body = findPart(kPartBikeBody);
    if (BulletObject::isBulletObject(body)) {
        m_lastBodyPosition = static_cast<BulletObject*>(body)->getPosition();
        m_lastBodyRotation = static_cast<BulletObject*>(body)->getRotation();
    }
    BaseObject* head = findPart(kPartHead);
    if (BulletObject::isBulletObject(head))
        m_lastHeadPosition = static_cast<BulletObject*>(head)->getPosition();
    BaseObject* spine = withSpine ? findPart(kPartSpine1) : nullptr;
    if (BulletObject::isBulletObject(spine))
        m_lastSpinePosition = static_cast<BulletObject*>(spine)->getPosition();
}

void Bike::applyCheckpoint()
{
    if (m_checkpoint == nullptr || m_checkpoint->m_value == nullptr)
        return;
    const Checkpoint& record = *m_checkpoint->m_value;
    const kz::Vector3<float> point = record.getLinePosition(m_drivingLine, true);
    KZ_LOG_INFO("Applying checkpoint for bike %u dl=%u\n", m_bikeNumber, static_cast<unsigned>(m_drivingLine));
    KZ_LOG_INFO("\t%.1f, %.1f\n", static_cast<double>(point.x), static_cast<double>(point.y));
    moveModelTo(point, record.getLineOrientation(m_drivingLine));
    storePartTransforms(true);
}

void Bike::placeAtCheckpoint(const Checkpoint& checkpoint)
{
    const int32_t line = m_drivingLine >= 0 && m_drivingLine < Checkpoint::kLines ? m_drivingLine : 0;
    bindBodiesToLine(checkpoint.m_linePoint[line]);
    if (BaseObject* scene = findPart(kPartSceneObject)) {
        scene->setPosition(checkpoint.getLinePosition(line, true));
        scene->setRotation(checkpoint.getLineOrientation(line));
    }
    refreshRoot();
    if (m_simulated)
        storePartTransforms(false);
    notifyBodiesMoved(m_model);
}

// Blends the directions of this segment and the next so the heading turns smoothly: a fraction of
// 0.25 gives three quarters of the first and one quarter of the second. The last segment uses its
// own direction twice. On false the heading is left untouched, and the blend is not scaled back to
// unit length.
bool Bike::lineHeading(int32_t segment, float fraction, kz::Vector3<float>& heading) const
{
    const DrivingLine* line = m_drivingLineRecord;
    const int32_t count = line != nullptr ? line->getSampleCount() : 0;
    if (count < 2)
        return false;
    const int32_t s = std::max(0, std::min(segment, count - 2));
    const kz::Vector3<float> d1 = bc::unit(bc::samplePoint(*line, s + 1) - bc::samplePoint(*line, s));
    const kz::Vector3<float> d2 =
        s + 2 < count ? bc::unit(bc::samplePoint(*line, s + 2) - bc::samplePoint(*line, s + 1)) : d1;
    heading = d1 * (1.0f - fraction) + d2 * fraction;
    return true;
}

void Bike::placeAtLinePosition(int32_t line)
{
    // Comes first, so that the samples used below belong to the new line.
    setDrivingLine(line);
    const int32_t count = m_drivingLineRecord != nullptr ? m_drivingLineRecord->getSampleCount() : 0;
    if (count < 2)
        return;
    // The old segment and fraction are carried over to the new line. At position 12.3 and segment
    // 12, a line of 10 samples gives segment 7 and position 7.3.
    const int32_t s = bc::clampSegment(m_lineSegment, count);
    const float f = m_linePosition - std::floor(m_linePosition);
    m_lineSegment = s;
    m_linePosition = static_cast<float>(s) + f;
    const kz::Vector3<float> ground =
        bc::samplePoint(*m_drivingLineRecord, s) * (1.0f - f) + bc::samplePoint(*m_drivingLineRecord, s + 1) * f;
    kz::Vector3<float> heading;
    lineHeading(s, f, heading);
    placeOnLine(s, ground, heading, bc::kLinePositionReach);
}

void Bike::placeAtLinePoint(int32_t pointIndex)
{
    const int32_t count = m_drivingLineRecord != nullptr ? m_drivingLineRecord->getSampleCount() : 0;
    if (count < 2)
        return;
    const int32_t s = bc::clampSegment(pointIndex, count);
    m_lineSegment = s;
    m_linePosition = static_cast<float>(pointIndex);
    // The bike is put exactly on the sample, so no blending is needed and the heading is that of
    // this one segment.
    const kz::Vector3<float> ground = bc::samplePoint(*m_drivingLineRecord, s);
    const kz::Vector3<float> heading =
        bc::unit(bc::samplePoint(*m_drivingLineRecord, s + 1) - bc::samplePoint(*m_drivingLineRecord, s));
    placeOnLine(s, ground, heading, bc::kLinePointReach);
}

void Bike::placeOnLine(int32_t segment, const kz::Vector3<float>& ground, const kz::Vector3<float>& heading,
                       float activationRadius)
{
    // Read before storePartTransforms overwrites it at the end: the last body height tells on
    // which level of the track the bike was.
    const float startHeight = m_lastBodyPosition.y;
    bindBodiesToLine(segment);
    kz::Vector3<float> point = ground;
    const float terrain = m_track->getTerrainHeight(point, false);
    // The ray starts at least 3 above the last body height, so track built above the terrain can
    // be found. Terrain at 2 and a body at 10 give a ray from 13 down to -51.
    point.y = std::max(terrain + 0.1f, startHeight + 3.0f);
    // Must come before the ray test, so that track objects around the new place are active when
    // the ray looks for them.
    m_track->activateObjectsInSphere(false, point, activationRadius, 0.0f, activationRadius, true, 0.0f, false, 1,
                                     true);
    kz::Vector3<float> hitPoint;
    kz::Vector3<float> hitNormal;
    BaseObject* hitPart = nullptr;
    const kz::Vector3<float> below(point.x, point.y - 64.0f, point.z);
    const float hit = m_track->rayTest(point, below, hitPoint, hitNormal, hitPart, true, false, false, false, false) !=
                              nullptr
                          ? hitPoint.y
                          : bc::kNoHit;
    // Takes the higher of track and terrain: a hit at 9.5 over terrain at 2 gives 9.51, a miss
    // gives 2.01. computeGroundRotation needs this final height, as its own rays start only 3
    // above it.
    point.y = std::max(hit, terrain) + 0.01f;
    moveModelTo(point, computeGroundRotation(point, heading));
    if (m_simulated)
        storePartTransforms(true);
}

// ---- Respawn speed and velocity ----

void Bike::applyVelocityToBodies(const kz::Vector3<float>& velocity)
{
    // Every physics body gets the same linear velocity, so the bike moves as one piece. Angular
    // velocities are not touched.
    objectkinds::forEachInTree(m_model, [&velocity](BaseObject* object) {
        if (BulletObject::isBulletObject(object))
            static_cast<BulletObject*>(object)->setLinearVelocity(velocity);
    });
    const kz::Vector3<float> at = getBikeBodyPosition();
    KZ_LOG_INFO("Setting velocity (%.1f, %.1f, %.1f) for bike %u at pos (%.1f, %.1f, %.1f)\n",
                static_cast<double>(velocity.x), static_cast<double>(velocity.y), static_cast<double>(velocity.z),
                m_bikeNumber, static_cast<double>(at.x), static_cast<double>(at.y), static_cast<double>(at.z));
}

void Bike::setRespawnSpeed(kz::Vector3<float> velocity)
{
    const float f = m_linePosition - std::floor(m_linePosition);
    kz::Vector3<float> heading;
    // Without a line to follow the bike keeps the rest its reset gave it.
    if (!lineHeading(m_lineSegment, f, heading))
        return;
    kz::Vector3<float> front;
    kz::Vector3<float> back;
    // The height difference of the wheels tilts the heading up or down a slope; if either wheel is
    // missing the heading stays level.
    const float dy = partPosition(kPartFrontWheel, front) && partPosition(kPartBackWheel, back) ? front.y - back.y : 0.0f;
    const kz::Vector3<float> n = bc::unit(kz::Vector3<float>(heading.x, dy, heading.z));
    // Only the part of the velocity along the heading is kept: (10, 0, 5) on a level heading (1,
    // 0, 0) becomes (10, 0, 0). A velocity against the heading stays backwards.
    const float along = velocity.x * n.x + velocity.y * n.y + velocity.z * n.z;
    applyVelocityToBodies(n * along);
}

void Bike::setVelocity(const kz::Vector3<float>& velocity)
{
    applyVelocityToBodies(velocity);
}

void Bike::rotateDrivingLine(uint32_t lineCount)
{
    const int32_t lines = m_track->getDrivingLines().getLineCount();
    const uint32_t m = std::min(lineCount, static_cast<uint32_t>(std::max(lines, 0)));
    const uint32_t old = static_cast<uint32_t>(m_drivingLine);
    // No line to turn to: the bike keeps its own.
    const uint32_t next = m != 0 ? (old + 1) % m : old;
    KZ_LOG_INFO("Rotating driving line %u->%u (nlines=%u)\n", old, next, lineCount);
    setDrivingLine(static_cast<int32_t>(next));
}

// ---- Leaving the race ----

void Bike::finish(int32_t kind)
{
    KZ_LOG_INFO("Calling finish for bike %u\n", m_bikeNumber);
    const int32_t finalKind = m_track->getFinishReason(kind);
    const int32_t frames = m_track->getNetworkInputDelay(m_track->getGameType());
    // Undoes what removeFromRace does, so that a finished bike does not wait for a respawn.
    clearFlags(FlagOutOfRace);
    m_track->removeFromRespawnQueue(this);
    // The finish is queued with the network input delay of the game type instead of being carried
    // out at once.
    if (DelayedOperationQueue* queue = operationQueue())
        queue->queueOperation(new DOTrackFinished(0, finalKind, this, frames), 0, frames);
    addFlags(FlagFinishQueued);
    m_track->addRankingDataForBike(this);
}

void Bike::finishRace()
{
    // Kind 0 if the last checkpoint was reached, otherwise 3; finish passes it through the track's
    // getFinishReason before use.
    finish(hasFlag(FlagFinishReached) ? 0 : 3);
}

void Bike::eliminate()
{
    puffSmoke();
    removeFromRace();
    detachContactEffects();
    showPartyFault();
    // The extra fault is counted in local multiplayer only.
    if (m_track->getGameType() == Track::GameTypeLocalMultiplayer)
        setFaults(m_faults + 1);
}

void Bike::removeFromRace()
{
    m_track->queueForRespawn(this);
    // The bike is not hidden here: the vanish is queued without delay and carried out by the
    // operation queue.
    if (DelayedOperationQueue* queue = operationQueue())
        queue->queueOperation(new DOBikeModify(DOBikeModify::KindVanish, this), 0, 0);
    addFlags(FlagOutOfRace);
}

void Bike::puffSmoke()
{
    const Track::State state = m_track->getState();
    // Smoke appears only while the race runs or is finished locally; in other states nothing is
    // created or logged.
    if (state != Track::StateStarted && state != Track::StateLocallyFinished)
        return;
    EffectManager* effects = m_track->getEffectManager();
    Effect* effect = effects != nullptr ? effects->createEffect(bc::kSmokeEffect, 1, 1.0f) : nullptr;
    KZ_LOG_INFO("Puffing smoke for bike %u\n", m_bikeNumber);
    if (effect != nullptr)
        effect->setPosition(getBikeBodyPosition());
    else
        KZ_LOG_ERROR("Could not find smoke effect %u\n", bc::kSmokeEffect);
}
