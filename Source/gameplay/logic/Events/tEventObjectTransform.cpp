/*
 * Moves and turns targets by entering a new root position and rotation into each target's
 * modification record. An impulse works out where a target stands, adds either the change of the
 * values since the last impulse or the way to an absolute place, and keeps the result within the
 * world limits. A target with a single physics body is handled at that body and converted back to
 * its root at the end. After the targets, data sources that measure them are refreshed and the
 * values are remembered for the next impulse. Start transforms captured earlier come back on
 * restart, where a full restart also rebuilds the list of data sources.
 */
#include "Source/gameplay/logic/Events/tEventObjectTransform.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tObjectKindChecks.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tDataSourceDistance.h"
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzBulletObject.h"

#include <algorithm>
#include <limits>

namespace TriggerSystem {

namespace {

using Vec = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

constexpr float kHalfTurn = 3.1415927f;
constexpr float kTransformDegreesToRadians = 0.017453292f;
constexpr int32_t kRotationSetVersion = 42;
constexpr int32_t kResetWhenDisabledVersion = 33;
constexpr int32_t kTransformResetOnRespawnVersion = 35;

float& axisComponent(Vec& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

float axisValueOf(const Vec& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Rotations here carry a vector from the outer axes into the object's own, so the conjugate is
// what takes a local vector outwards. The argument is a copy, and the caller's quaternion stays as
// it was.
Quat normalisedConjugate(Quat q)
{
    q.normalize();
    q.conjugate();
    return q;
}

Quat worldRotationOfBody(kz::BaseObject* body)
{
    // A rigid body that exists in the physics engine is asked for its rotation there; otherwise
    // the scene transform is used.
    if (objectkinds::isRigidBody(body)) {
        auto* bullet = static_cast<kz::BulletObject*>(body);
        if (bullet->getRigidBody() != nullptr)
            return bullet->getRotation();
    }
    return body->getTransformedRotation();
}

// An area-force object stands where its area force is; any other where its bodies are.
Vec placedPosition(kz::BaseObject* target)
{
    const AreaForceObject* force = findTrackAreaForce(TriggerSystemManager::currentTrack(), target);
    return force != nullptr ? force->getInnerPosition() : GameUtils::getObjectPosition(target, false);
}

// An area-force object's root lies its area force's offset away from the force.
Vec areaForceOffset(kz::BaseObject* target)
{
    const AreaForceObject* force = findTrackAreaForce(TriggerSystemManager::currentTrack(), target);
    return force != nullptr ? force->getInnerOffset() : Vec();
}

// The levels between a single body and its root: the body's offset in the root's axes and the
// turn from the root's rotation to the body's (body = turn (x) root).
struct BodyOffset {
    Vec offset;
    Quat turn;
};

// Walks from the body up to the root, leaving out the root's own transform, so a body that is
// itself the root has no offset. Without turns, a body at (1,0,0) in a parent at (0,2,0) gives
// (1,2,0). The qualified calls read the base class's local transform and pass by overrides in
// derived classes.
BodyOffset offsetOfBody(kz::BaseObject* body, const kz::BaseObject* root)
{
    BodyOffset result;
    for (kz::BaseObject* level = body; level != root && level->getParent() != nullptr; level = level->getParent()) {
        const Quat local = level->kz::BaseObject::getRotation();
        // Seen from the parent, the inner levels' offset turns with this level.
        result.offset = level->kz::BaseObject::getPosition() + normalisedConjugate(local).rotate(result.offset);
        // The inner levels stay on the left and each outer one is multiplied on the right, which
        // gives the body = turn (x) root order that transformTarget relies on.
        result.turn = result.turn * local;
    }
    return result;
}

} // namespace

EventObjectTransform::EventObjectTransform(kz::BaseObject* object) : Event(EventKindObjectTransform, object)
{
    EventObjectTransform::reset();
}

void EventObjectTransform::reset()
{
    Event::reset();
    transformPosition = true;
    transformRotation = true;
    positionLocal = true;
    rotationLocal = true;
    rotationSet = false;
    resetWhenDisabled = false;
    // The position starts at the event object's own place while the last position starts at zero,
    // so a first local impulse with these values moves by the whole position.
    m_position = getObject() != nullptr ? getObjectWorldPosition(getObject(), false) : Vec();
    m_lastPosition = Vec();
    m_euler = Vec();
    m_lastEuler = Vec();
}

uint8_t EventObjectTransform::onImpulse()
{
    if (!beginImpulse())
        return 1;
    // Removing a target is not something a transform does, but the walk must not depend on it.
    kz::DynamicArray<kz::BaseObject*> targets;
    for (kz::BaseObject* target : getTargets())
        targets.pushBack(target);
    for (int32_t i = 0; i < targets.getCount(); ++i)
        transformTarget(targets[i]);
    refreshWatchers();
    // Remembered only after the loop, so that all targets move by the same difference. If X is 5
    // on two impulses in a row, the first local move is 5 and the second 0.
    m_lastEuler = m_euler;
    m_lastPosition = m_position;
    endImpulse();
    return 1;
}

void EventObjectTransform::transformTarget(kz::BaseObject* target)
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr)
        return;
    Track& track = manager->getTrack();
    kz::ObjectList bodies;
    const int32_t bodyCount = GameUtils::collectPhysicsObjects(target, bodies, 0);
    // Only with exactly one body can the target be placed by its body. With several, the root is
    // moved and the offset stays unused.
    const bool singleBody = bodyCount == 1;
    const BodyOffset level = singleBody ? offsetOfBody(bodies[0], target) : BodyOffset();

    manager->modifyObject(target, [&](ObjectModification& record) {
        // Where the target stands now: continued from what this tick already asked for it.
        Vec current;
        Quat rotation;
        // A position already in the record belongs to the root, so for a single body it is
        // converted to the body's place. It is turned by the record's rotation if there is one,
        // since that is the rotation the position was entered with.
        if (record.getFlags() & ObjectModification::Position) {
            current = record.getPosition();
            if (singleBody) {
                const Quat root = (record.getFlags() & ObjectModification::Rotation) ? record.getRotation()
                                                                                     : target->getTransformedRotation();
                current += normalisedConjugate(root).rotate(level.offset) + areaForceOffset(target);
            }
        } else {
            current = bodyCount > 0 ? placedPosition(target) : target->getTransformedPosition();
        }
        if (record.getFlags() & ObjectModification::Rotation) {
            rotation = record.getRotation();
            // The record holds the root's rotation; putting the body's turn in front gives the
            // body's own.
            if (singleBody)
                rotation = level.turn * rotation;
        } else {
            rotation = bodyCount > 0 ? worldRotationOfBody(bodies[0]) : target->getTransformedRotation();
        }

        Vec offset;
        // A local move is a difference given in the target's axes and is turned into world axes
        // here. An absolute one is the way from the current place to m_position.
        if (positionLocal)
            offset = normalisedConjugate(rotation).rotate(m_position - m_lastPosition);
        else
            offset = m_position - current;
        // The limits are checked from where the target stands now, and only the correction is
        // added to the offset. If a target at 95 is to move by 10 and the clamp brings 105 back to
        // 100, the offset becomes 5.
        const Vec candidate = placedPosition(target) + offset;
        Vec clamped = candidate;
        track.clampToWorldLimits(clamped, false, std::numeric_limits<float>::lowest(), target->getBoundingRadius(false));
        offset += clamped - candidate;

        Quat turned = rotation;
        if (transformRotation)
            turned = rotationSet ? Quat() : rotation * deltaRotation(rotation);
        // An absolute rotation replaces the result above, and does so with transformRotation off
        // as well.
        if (rotationSet)
            turned = absoluteRotation();
        Vec placed = transformPosition ? current + offset : current;

        // Back from the body to the root. The rotation has to be converted first, because the
        // offset is then turned by the new root rotation; this makes the body, not the root, the
        // point the target turns about. With an offset of (1,0,0), no turn and a body placed at
        // (10,0,0), the root goes to (9,0,0).
        if (singleBody) {
            turned = normalisedConjugate(level.turn) * turned;
            placed -= normalisedConjugate(turned).rotate(level.offset) + areaForceOffset(target);
        }
        // Both values are written even when one of the two switches is off. A single body that
        // only turns still needs its root moved to stay in place.
        record.setPosition(placed);
        record.setRotation(turned);
        record.addFlags(ObjectModification::QuietTransform);
    });
}

// Turns about three axes by the angles' change since the last impulse: world axes, or the
// target's own when it turns locally. The X and Y changes turn the other way round.
Quat EventObjectTransform::deltaRotation(const Quat& current) const
{
    Vec axisX(0.0f, 1.0f, 0.0f);
    Vec axisY(0.0f, 0.0f, 1.0f);
    Vec axisZ(1.0f, 0.0f, 0.0f);
    // The result is multiplied on the right of the current rotation, which is the outer side, so
    // it needs axes in world terms. The target's own axes are therefore turned outwards first.
    if (rotationLocal && transformRotation) {
        const Quat inverse = normalisedConjugate(current);
        axisX = inverse.rotate(Vec(0.0f, 1.0f, 0.0f));
        axisY = inverse.rotate(Vec(1.0f, 0.0f, 0.0f));
        axisZ = inverse.rotate(Vec(0.0f, 0.0f, 1.0f));
    }
    // A unit quaternion holds the sine and cosine of half the angle, hence the halves below. A Z
    // change from 0 to 90 degrees gives a half angle of 0.785 and a cosine part of 0.707.
    const auto turn = [](const Vec& axis, float half) {
        const float s = std::sin(half);
        return Quat(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
    };
    const float hX = -(m_euler.x - m_lastEuler.x) * 0.5f;
    const float hY = -(m_euler.y - m_lastEuler.y) * 0.5f;
    const float hZ = (m_euler.z - m_lastEuler.z) * 0.5f;
    return turn(axisX, hX) * turn(axisY, hY) * turn(axisZ, hZ);
}

// The angles are counted from a half turn: 180 degrees gives no turn about its axis and 270 gives
// a quarter turn. The X value turns about the Y axis and the Y value about the X axis. The order
// of the product matters, as rotations do not commute.
Quat EventObjectTransform::absoluteRotation() const
{
    const Quat y(Vec(0.0f, 1.0f, 0.0f), m_euler.x - kHalfTurn);
    const Quat x(Vec(1.0f, 0.0f, 0.0f), m_euler.y - kHalfTurn);
    const Quat z(Vec(0.0f, 0.0f, 1.0f), m_euler.z - kHalfTurn);
    return z * x * y;
}

void EventObjectTransform::captureInitialState()
{
    m_start.clear();
    // These are transforms relative to the parent, read from the base class. The scale is not
    // captured, so restart passes the target's present one.
    for (kz::BaseObject* target : getTargets())
        m_start.insert(target, StartTransform{target->kz::BaseObject::getPosition(), target->kz::BaseObject::getRotation()});
}

void EventObjectTransform::restart(bool fromCheckpoint)
{
    // Targets go back once per reset, at a checkpoint too, except those flagged to keep their
    // velocities, which then stay where they are. Targets without a captured start are passed
    // over.
    if (!isRestoredThisReset()) {
        setRestoredThisReset(true);
        TriggerSystemManager* manager = TriggerSystemManager::current();
        for (kz::BaseObject* target : getTargets()) {
            const StartTransform* start = m_start.find(target);
            const TrackObjectData* data = TrackObjectData::of(target);
            const bool keptAtCheckpoint =
                fromCheckpoint && data != nullptr && (data->flags & TrackObjectData::FlagKeepVelocities) != 0;
            if (start == nullptr || keptAtCheckpoint || manager == nullptr)
                continue;
            manager->getTrack().applyObjectTransform(target, start->position, start->rotation, target->getScale());
            // A selected target's stored start transform follows.
            if (Editor* editor = Editor::current())
                if (editor->getSelection().contains(target))
                    editor->getSelection().storeMemberTransform(target);
        }
        if (!fromCheckpoint)
            rebuildWatchers();
    }
    // At a checkpoint resetOnRespawn decides only about the last values, not about the transforms
    // above. If they are kept, the next local impulse moves by just the change since the previous
    // one.
    if (!fromCheckpoint || getResetOnRespawn())
        forgetLastValues();
    resetForRestart();
}

void EventObjectTransform::removeTarget(kz::BaseObject* object)
{
    Event::removeTarget(object);
    m_start.erase(object);
}

void EventObjectTransform::setEnabled(bool enabled)
{
    Event::setEnabled(enabled);
    if (!enabled && resetWhenDisabled)
        forgetLastValues();
}

// Zero makes the next local impulse apply the values in full: with X at 5 it moves by 5 again,
// where a remembered 5 would have given no move.
void EventObjectTransform::forgetLastValues()
{
    m_lastPosition = Vec();
    m_lastEuler = Vec();
}

namespace {

void refreshWatcherSet(const EventObjectTransform::WatcherSet& watchers, const TriggerSystemManager& manager)
{
    for (kz::BaseObject* object : watchers) {
        // The sources are looked up by object each time, so one removed since the sets were built
        // is skipped and no stale pointer to it is used.
        if (DataSource* dataSource = manager.findDataSource(object)) {
            dataSource->evaluateFresh();
            dataSource->push(nullptr, false);
        }
    }
}

} // namespace

// Every object-info and then every distance data source that reads a target evaluates again and
// pushes a changed value to its bindings, so that values measured from the targets follow them in
// the tick they move.
void EventObjectTransform::refreshWatchers()
{
    if (const TriggerSystemManager* manager = TriggerSystemManager::current()) {
        refreshWatcherSet(m_objectInfoWatchers, *manager);
        refreshWatcherSet(m_distanceWatchers, *manager);
    }
}

// Runs from a full restart only, so targets or data sources added afterwards are not watched until
// the next one. Without a manager the sets stay empty.
void EventObjectTransform::rebuildWatchers()
{
    m_objectInfoWatchers.clear();
    m_distanceWatchers.clear();
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr)
        return;
    const TargetSet& targets = getTargets();
    for (DataSource* dataSource : manager->getDataSources()) {
        kz::BaseObject* object = dataSource->getObject();
        if (const auto* info = dynamic_cast<const DataSourceObjectInfo*>(dataSource)) {
            if (info->getTarget() != nullptr && targets.contains(info->getTarget()))
                m_objectInfoWatchers.insert(object, object);
        } else if (const auto* distance = dynamic_cast<const DataSourceDistance*>(dataSource)) {
            // Both ends of a distance may be targets; keyed by its object, the data source is
            // still entered only once.
            for (int32_t i = 0; i < DataSourceDistance::kSources; ++i)
                if (distance->getSource(i) != nullptr && targets.contains(distance->getSource(i)))
                    m_distanceWatchers.insert(object, object);
        }
    }
}

void EventObjectTransform::copyFrom(Event& source)
{
    copyOutputsFrom(source);
    copyTargetsFrom(source);
    auto* other = dynamic_cast<EventObjectTransform*>(&source);
    if (other == nullptr)
        return;
    // Only settings are copied. The last values, start transforms and watchers belong to this
    // event's own run and stay as they are.
    m_position = other->m_position;
    m_euler = other->m_euler;
    transformPosition = other->transformPosition;
    transformRotation = other->transformRotation;
    positionLocal = other->positionLocal;
    rotationLocal = other->rotationLocal;
    rotationSet = other->rotationSet;
    resetWhenDisabled = other->resetWhenDisabled;
    setResetOnRespawn(other->getResetOnRespawn());
}

void EventObjectTransform::setPositionComponent(int32_t axis, float value)
{
    axisComponent(m_position, axis) = std::clamp(value, -kPositionLimit, kPositionLimit);
}

float EventObjectTransform::getPositionComponent(int32_t axis) const
{
    return axisValueOf(m_position, axis);
}

void EventObjectTransform::setEulerDegrees(int32_t axis, float degrees)
{
    // The limit applies to the degrees, before the conversion: 90 is kept as about 1.571.
    axisComponent(m_euler, axis) = std::clamp(degrees, -kEulerDegreesLimit, kEulerDegreesLimit) * kTransformDegreesToRadians;
}

float EventObjectTransform::getEulerComponent(int32_t axis) const
{
    return axisValueOf(m_euler, axis);
}

float EventObjectTransform::getReferencePositionComponent(int32_t axis) const
{
    if (positionLocal)
        return 0.0f;
    const TargetSet& targets = getTargets();
    // Uses the same place that an absolute move measures from, so for an area-force object it is
    // the force's position and not the root's.
    if (!targets.isEmpty())
        return axisValueOf(placedPosition(*targets.begin()), axis);
    return axisValueOf(getObjectWorldPosition(getObject(), false), axis);
}

// Angles are written in radians, as they are kept. The last values are not part of the record.
void EventObjectTransform::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    saveTargets(out, references);
    out.boolean(transformPosition).boolean(transformRotation).boolean(positionLocal).boolean(rotationLocal);
    out.boolean(rotationSet);
    out.f32(m_position.x).f32(m_position.y).f32(m_position.z);
    out.f32(m_euler.x).f32(m_euler.y).f32(m_euler.z);
    out.boolean(resetWhenDisabled).boolean(getResetOnRespawn());
}

int32_t EventObjectTransform::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    if (const int32_t result = loadTargets(in, references); result != ChunkReferences::kOk)
        return result;
    const bool position = in.boolean();
    const bool rotation = in.boolean();
    const bool local = in.boolean();
    const bool turnLocal = in.boolean();
    // This flag came later than the two at the end of the record but sits before the position. A
    // version 40 record lacks it and has both of the others; reading it there would shift all the
    // numbers that follow.
    const bool set = version >= kRotationSetVersion ? in.boolean() : rotationSet;
    Vec place;
    place.x = in.f32();
    place.y = in.f32();
    place.z = in.f32();
    Vec angles;
    angles.x = in.f32();
    angles.y = in.f32();
    angles.z = in.f32();
    const bool whenDisabled = version >= kResetWhenDisabledVersion ? in.boolean() : resetWhenDisabled;
    const bool onRespawn = version >= kTransformResetOnRespawnVersion ? in.boolean() : getResetOnRespawn();
    // The settings are assigned only when every read succeeded, so a short record leaves them
    // unchanged, though the outputs and targets have already been loaded.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    transformPosition = position;
    transformRotation = rotation;
    positionLocal = local;
    rotationLocal = turnLocal;
    rotationSet = set;
    m_position = place;
    m_euler = angles;
    resetWhenDisabled = whenDisabled;
    setResetOnRespawn(onRespawn);
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
