/*
 * Drives the forces of the track's force objects tick by tick, aims them, and saves and loads
 * their settings. The amount is kept in the engine force, so a record must be bound to its force
 * before an amount can be set. Moves and changes of type or target reach updateDirection, which
 * turns the force's parent and not the force vector. The Global type aims by the rotation that
 * storeRotations kept, so that call has to come before updateDirections. From version 1 on the
 * chunk names no owners: reading relies on the records standing in the order they were written.
 */
#include "Source/gameplay/managers/tForceObjectManager.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/managers/tFiniteFieldScope.h"
#include "Source/gameplay/managers/tForceMarkers.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzForceObject.h"

#include <cmath>

namespace {

// Each update gets this fixed step, so the push depends on how often applyForces is called, not on
// the time that passed.
constexpr float kForceObjectTickSeconds = 1.0f / 60.0f;
constexpr float kForceObjectMarkerFactor = 0.01f;

// The turn of -90 degrees about X that makes a look rotation's forward axis the force's Y axis.
kz::Quaternion<float> forceObjectTargetTurn()
{
    // A quaternion takes half the angle: -90 degrees becomes -45, which gives about (-0.707, 0, 0,
    // 0.707).
    const float half = -0.25f * static_cast<float>(M_PI);
    return kz::Quaternion<float>(std::sin(half), 0.0f, 0.0f, std::cos(half));
}

// Works on a copy, so the caller's rotation stays as it is. The conjugate equals the inverse only
// for a unit quaternion.
kz::Quaternion<float> forceObjectConjugate(kz::Quaternion<float> q)
{
    q.conjugate();
    return q;
}

} // namespace

// ---- Record ----

void ForceObjectRecord::bindForceObject()
{
    kz::ObjectList forces;
    m_object->collectObjectsOfKind(forces, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_FORCE, false,
                                   kz::OBJECT_VARIATION_ALL);
    // Further forces under the object are left alone. Without any force the record stays usable,
    // but setAmount and apply do nothing.
    m_force = forces.getCount() > 0 ? static_cast<kz::physics::ForceObject*>(forces[0]) : nullptr;
    if (m_force != nullptr)
        m_force->setMul(kForceMultiplier);
}

// The node that aiming turns. The marker hangs two levels below it, so it turns along with the
// force.
kz::BaseObject* ForceObjectRecord::holder() const
{
    return m_force != nullptr ? m_force->getParent() : nullptr;
}

void ForceObjectRecord::setAmount(float amount, bool updateMarker)
{
    if (m_force == nullptr)
        return;
    // Only Y is ever set; the direction in the world comes from the holder's rotation, and a
    // negative amount pushes the opposite way.
    m_force->setLinearForce(kz::Vector3<float>(0.0f, amount, 0.0f));
    if (!updateMarker)
        return;
    if (kz::BaseObject* marker = force_markers::childAt(force_markers::childAt(holder(), 0), 0)) {
        // An amount of 10 scales to 0.1 and shows as 1, 500 shows as 5, and 2000 scales to 20 but
        // is held at 10.
        const float s = force_markers::markerScale(amount * kForceObjectMarkerFactor);
        marker->setScale(kz::Vector3<float>(s, s, s));
    }
    force_markers::refreshBodies(m_track, m_object);
}

float ForceObjectRecord::getAmount() const
{
    return m_force != nullptr ? m_force->getLinearForce().y : 0.0f;
}

void ForceObjectRecord::setType(int32_t type)
{
    m_type = type;
    // Only Target aims at once; for the other types the holder keeps its present rotation here.
    if (type != ForceObjectTypeTarget)
        return;
    updateDirection();
    m_track.refreshObjectPhysics(m_object);
}

// With a null target updateDirection returns early, so the holder keeps its last aim; the physics
// is refreshed all the same.
void ForceObjectRecord::setTarget(kz::BaseObject* target)
{
    m_target = target;
    updateDirection();
    m_track.refreshObjectPhysics(m_object);
}

// Copies fields only: nothing is aimed here, and the amount is left out because it sits in the
// other record's force. addObject carries it over.
void ForceObjectRecord::copySettings(const ForceObjectRecord& other)
{
    m_enabled = other.m_enabled;
    m_type = other.m_type;
    m_inverted = other.m_inverted;
    m_target = other.m_target;
}

void ForceObjectRecord::updateDirection()
{
    kz::BaseObject* aimed = holder();
    if (aimed == nullptr || m_type == ForceObjectTypeLocal)
        return;
    if (m_type == ForceObjectTypeTarget && m_target == nullptr)
        return;
    // read stores the type byte unchecked, so a value such as 7 can get here; it leaves the holder
    // alone.
    if (m_type != ForceObjectTypeGlobal && m_type != ForceObjectTypeTarget)
        return;
    // The holder's rotation is relative to its parent, so the parent's world rotation is taken out
    // of the wanted world rotation.
    const kz::BaseObject* parent = aimed->getParent();
    const kz::Quaternion<float> parentInverse =
        forceObjectConjugate(parent != nullptr ? parent->getTransformedRotation() : kz::Quaternion<float>());
    const kz::Quaternion<float> world = m_type == ForceObjectTypeGlobal
                                            ? m_reference
                                            : forceObjectTargetTurn() *
                                                  GameUtils::lookRotationBetween(m_object, m_target, 0.0f);
    aimed->setRotation(world * parentInverse);
}

// Until the next call the Global type aims by this copy, however the object is turned in between.
void ForceObjectRecord::storeRotation()
{
    m_reference = m_object->getTransformedRotation();
}

void ForceObjectRecord::apply()
{
    if (!m_enabled || m_force == nullptr)
        return;
    // The sign turns only for the update: the stored amount stays as set.
    if (m_inverted)
        m_force->setLinearForce(-m_force->getLinearForce());
    m_force->update(kForceObjectTickSeconds);
    // Without this second flip the sign would alternate from tick to tick, and getAmount and write
    // would pick up the wrong one.
    if (m_inverted)
        m_force->setLinearForce(-m_force->getLinearForce());
}

void ForceObjectRecord::drawTargetLine(GuideLineSink& lines) const
{
    constexpr int32_t kGuideBatch = 10;
    constexpr float kTargetColour[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    constexpr float kTargetWidth = 0.09f;
    if (m_type != ForceObjectTypeTarget || m_target == nullptr)
        return;
    lines.addLine(kGuideBatch, getObjectWorldPosition(m_object, false), getObjectWorldPosition(m_target, false),
                     kTargetColour, kTargetWidth);
}

void ForceObjectRecord::write(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    out.boolean(m_enabled).boolean(m_inverted).f32(getAmount()).u8(static_cast<uint8_t>(m_type));
    // A target that the save leaves out is written as no object, so the file never refers to
    // something it lacks. The reference is written for every type, as read expects from version 4
    // on.
    objects.writeReference(out, m_target != nullptr && objects.isSaved(m_target) ? m_target : nullptr);
}

// Everything is read into locals first, and the record is touched only once the reader is still ok
// after the last field.
void ForceObjectRecord::read(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    const bool enabled = in.boolean();
    const bool inverted = in.boolean();
    const bool hasAmount = version >= 2;
    const float amount = hasAmount ? in.f32() : 0.0f;
    const uint8_t type = in.u8();
    kz::BaseObject* target = nullptr;
    // Up to version 2 a Target record carries a plain index, negative for no target. Version 3 has
    // a full reference, still only for Target, and version 4 has it for every type. Reading a
    // field the version lacks would shift all records after it.
    if (version <= 2) {
        if (type == ForceObjectTypeTarget) {
            const int16_t index = in.i16();
            target = index >= 0 ? objects.loadedObject(index) : nullptr;
        }
    } else if (version >= 4 || type == ForceObjectTypeTarget) {
        target = objects.readReference(in, false);
    }
    if (!in.ok())
        return;
    m_enabled = enabled;
    m_inverted = inverted;
    m_type = type;
    m_target = target;
    // Versions 0 and 1 hold no amount, so the force keeps the one it already has.
    if (hasAmount)
        setAmount(amount, true);
    bindForceObject();
}

// ---- Manager ----

ForceObjectRecord* ForceObjectManager::addObject(kz::BaseObject* object, kz::BaseObject* source)
{
    if (object == nullptr || TrackLoader::typeIdOf(object) != librarytypes::kForceObject)
        return nullptr;
    auto* record = new ForceObjectRecord(m_track, object);
    // Binding has to come before setAmount, which drops the amount when there is no force.
    record->bindForceObject();
    float amount = ForceObjectRecord::kDefaultAmount;
    if (const ForceObjectRecord* original = source != nullptr ? findForce(source) : nullptr) {
        record->copySettings(*original);
        amount = original->getAmount();
    }
    record->setAmount(amount, true);
    // Storing comes last because it deletes a record the object already had, and that record may
    // be the source just copied.
    return m_records.store(object, record);
}

// Any object can be a target, so this matters for objects without a record too: a record that kept
// the pointer would aim at a deleted object.
void ForceObjectManager::removeObject(kz::BaseObject* object)
{
    for (ForceObjectRecord* record : m_records) {
        // The object's own record is skipped even if it aims at itself, since it is deleted below.
        if (record->getObject() == object || record->getTarget() != object)
            continue;
        record->setTarget(nullptr);
    }
    m_records.remove(object);
}

void ForceObjectManager::onObjectMoved(kz::BaseObject* object)
{
    if (ForceObjectRecord* own = findForce(object)) {
        if (own->getType() == ForceObjectTypeTarget)
            own->updateDirection();
        return;
    }
    // An object without a record may still be the target of several forces, so the whole list is
    // searched.
    for (ForceObjectRecord* record : m_records)
        if (record->getType() == ForceObjectTypeTarget && record->getTarget() == object)
            record->updateDirection();
}

void ForceObjectManager::updateDirections()
{
    for (ForceObjectRecord* record : m_records)
        record->updateDirection();
}

void ForceObjectManager::storeRotations()
{
    for (ForceObjectRecord* record : m_records)
        record->storeRotation();
}

void ForceObjectManager::applyForces()
{
    for (ForceObjectRecord* record : m_records)
        record->apply();
}

void ForceObjectManager::drawTargetLines() const
{
    GuideLineSink* lines = m_track.getGuideLines();
    if (lines == nullptr)
        return;
    for (const ForceObjectRecord* record : m_records)
        record->drawTargetLine(*lines);
}

// No count and no owner is written. readChunk finds the matching records by asking which objects
// were loaded, so both must walk the list in the same order.
void ForceObjectManager::writeChunk(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    for (const ForceObjectRecord* record : m_records)
        if (objects.isSaved(record->getObject()))
            record->write(out, objects);
}

void ForceObjectManager::readChunk(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    const FiniteFieldScope finite(in, "FOR");
    for (ForceObjectRecord* record : m_records) {
        // After a failed read the remaining records keep the settings they have.
        if (!in.ok())
            return;
        // A record whose object did not come from this load has no bytes in the chunk, so it must
        // not consume any.
        if (!objects.isLoaded(record->getObject()))
            continue;
        ForceObjectRecord* read = record;
        if (version == 0) {
            // The oldest records name the object they belong to; an index outside the table
            // leaves the record on its own object.
            ForceObjectRecord* named = findForce(objects.loadedObject(in.u16()));
            if (named != nullptr)
                read = named;
        }
        read->read(in, objects, version);
    }
}
