/*
 * Carries out modification records on track objects. modifyObjects walks a batch and hands each
 * record to modifyObject, which checks the record's flag bits and runs the matching steps in a
 * fixed order, from the transform through game flags and colours to the glue group. Transform and
 * game flag requests go through their own methods, and the latter turns changed bits of the
 * object's game data into physics, visibility and activation updates. Records may be freed on the
 * way, so their ownership follows the delete argument.
 */
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"

using kz::BaseObject;
using Modification = ObjectModification;

namespace {

// Game flag that keeps the visibility (and the physics-off bit with it) as set.
constexpr uint16_t kFlagFixedVisibility = 0x0100;
// Game flag that an effect object's activity follows.
constexpr uint16_t kFlagEffectOn = TrackObjectData::FlagEffectOn;
// The flags whose change asks for the glue group to be rebuilt.
constexpr uint16_t kGlueFlags =
    TrackObjectData::FlagDynamic | TrackObjectData::FlagGhosted | TrackObjectData::FlagPhysicsOff | kFlagFixedVisibility;

// An object without a library entry is never taken for a glue box.
bool isGlueBox(const TrackObjectData* data)
{
    return data->entry != nullptr && data->entry->m_id == librarytypes::kGlueObject;
}

// Physics off follows the ghosted bit for glue boxes and objects without rigid bodies; an empty
// glue box never takes part in physics.
void recomputePhysicsOff(BaseObject* object, TrackObjectData* data)
{
    // A body-carrying object that is not a glue box keeps its physics-off bit untouched. For an
    // empty glue box that is not ghosted, the first step clears the bit and the second sets it
    // again, so the order matters.
    const bool glueBox = isGlueBox(data);
    if (glueBox || !hasBulletObject(object))
        GameUtils::setFlag16(data->flags, (data->flags & TrackObjectData::FlagGhosted) != 0,
                             TrackObjectData::FlagPhysicsOff);
    if (glueBox && object->getChildrenCount() == 0)
        data->flags |= TrackObjectData::FlagPhysicsOff;
}

} // namespace

// A null object skips all the steps but still frees the record when deleteRecord is set; after
// that the caller must not use the pointer again. rebuildGlue only governs the rebuild caused by
// changed game flags, while the RebuildGlue bit in the record works regardless of it.
void Track::modifyObject(BaseObject* object, Modification* modification, bool deleteRecord, bool rebuildGlue)
{
    if (modification == nullptr)
        return;
    const uint32_t flags = modification->getFlags();
    if (object != nullptr) {
        if (flags & Modification::TransformBits)
            applyTransformRequest(object, *modification);
        if (flags & (Modification::LinearImpulse | Modification::AngularImpulse))
            applyForceToObject(object, modification->getLinearVelocity(), modification->getAngularVelocity());
        if (flags & Modification::ObjectFlags)
            applyGameFlags(object, *modification, rebuildGlue);
        TrackObjectData* data = TrackObjectData::of(object);
        if ((flags & Modification::IntegerValue) && data != nullptr && data->sceneGroup != nullptr)
            data->sceneGroup->setFlags(static_cast<uint32_t>(modification->getIntegerValue()));
        if (flags & Modification::ColourSet)
            GameUtils::applyMeshColorSet(object, modification->getColourSet(), modification->getFactor());
        // A colour set on an effect object tints its particles.
        ParticleEffectRecord* effect = (flags & Modification::EffectColour) != 0 && m_particleEffects != nullptr
                                           ? m_particleEffects->findParticleEffect(object)
                                           : nullptr;
        if (effect != nullptr) {
            const kz::Color& colour = modification->getColour();
            effect->setColor(colour.r, colour.g, colour.b);
        }
        // With EffectColour alone, an object that has a particle effect is only tinted, and one
        // without falls back to blending its own colour. With MeshColour also set, both the effect
        // and the object take the colour.
        if ((flags & (Modification::EffectColour | Modification::MeshColour)) != 0 &&
            (effect == nullptr || (flags & Modification::MeshColour) != 0))
            GameUtils::blendObjectColor(object, modification->getColour(), modification->getFactor());
        if (flags & Modification::RefreshPhysics)
            refreshObjectPhysics(object);
        if (flags & Modification::Damage)
            damageObject(object, modification->getHitpointChange());
        if ((flags & Modification::ActivateCamera) && m_cameraObjects != nullptr) {
            if (CameraObject* camera = m_cameraObjects->findCamera(object))
                m_cameraObjects->setActiveCamera(camera);
        }
        if (flags & Modification::RefreshMeshes)
            GameUtils::dropNeutralInstanceSets(object);
        if (flags & Modification::RebuildGlue)
            rebuildGlueGroupOf(object);
    }
    if (deleteRecord)
        delete modification;
}

// Null entries are passed over. With deleteRecords the array keeps its length, and each freed
// entry is set to null so that no dangling pointer stays behind.
void Track::modifyObjects(kz::DynamicArray<Modification*>& modifications, bool deleteRecords)
{
    for (int32_t i = 0; i < modifications.getCount(); ++i) {
        Modification* modification = modifications[i];
        if (modification == nullptr)
            continue;
        modifyObject(modification->getTarget(), modification, deleteRecords, true);
        if (deleteRecords)
            modifications[i] = nullptr;
    }
}

// Parts the record does not set are filled from the object's present values, so a request for
// rotation alone keeps position and scale.
void Track::applyTransformRequest(BaseObject* object, const Modification& modification)
{
    const uint32_t flags = modification.getFlags();
    // The qualified call bypasses any override and reads the value of BaseObject itself; the
    // rotation is read the same way.
    const kz::Vector3<float> position =
        (flags & Modification::Position) ? modification.getPosition() : object->BaseObject::getPosition();
    const kz::Quaternion<float> rotation =
        (flags & Modification::Rotation) ? modification.getRotation() : object->BaseObject::getRotation();
    const kz::Vector3<float> scale = (flags & Modification::Scale) ? modification.getScale() : object->getScale();
    if (flags & Modification::QuietTransform)
        applyObjectTransform(object, position, rotation, scale);
    else
        setObjectTransformAndNotify(object, position, rotation, scale);
}

// Stores the new flags first and then reacts to each changed bit. While the track is resetting,
// each bit counts as changed, so the reactions run even for equal flags. Outside a reset, equal
// flags end the call before any reaction, the effect activity included.
void Track::applyGameFlags(BaseObject* object, const Modification& modification, bool rebuildGlue)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return;
    const uint16_t old = data->flags;
    data->flags = modification.getObjectFlags();
    const bool resetting = m_resetting != 0;
    if (old == data->flags && !resetting)
        return;
    // Each reaction compares with the flags as the steps before it left them.
    const auto touched = [&](uint16_t bits) { return resetting || ((old ^ data->flags) & bits) != 0; };
    const auto isSet = [&](uint16_t bit) { return (data->flags & bit) != 0; };

    if (touched(TrackObjectData::FlagDynamic)) {
        // In the editor, outside its test drive, an object marked FlagNoActivation keeps its
        // present physics state; the changed flag itself stays stored.
        const bool heldByEditor =
            isEditorGameState() && editorTestDriveState() != 4 && isSet(TrackObjectData::FlagNoActivation);
        if (!heldByEditor)
            updateObjectPhysicsState(object, isSet(TrackObjectData::FlagDynamic), false, false);
    }
    if (touched(kFlagFixedVisibility) && !isSet(kFlagFixedVisibility)) {
        recomputePhysicsOff(object, data);
        // This also drops the bit when the same request sets it, so resetObjectActivation below is
        // not reached in that case.
        data->flags &= static_cast<uint16_t>(~TrackObjectData::FlagNoActivation);
    }
    if (touched(TrackObjectData::FlagPhysicsOff))
        GameUtils::setPhysicsEnabledRecursive(object, !isSet(TrackObjectData::FlagPhysicsOff));
    if (touched(TrackObjectData::FlagGhosted)) {
        // Fixed visibility protects the physics-off bit from following the ghosted state; the
        // visibility itself is applied either way.
        if (!isSet(kFlagFixedVisibility))
            recomputePhysicsOff(object, data);
        applyObjectVisibility(object, currentVisibilityMode());
    }
    if (touched(TrackObjectData::FlagNoActivation) && isSet(TrackObjectData::FlagNoActivation))
        resetObjectActivation(object);
    // Tested after the steps above, so a physics-off bit altered by recomputePhysicsOff also leads
    // to a rebuild.
    if (touched(kGlueFlags) && rebuildGlue)
        rebuildGlueGroupOf(object);
    // Needs the GameActivity bit in the record as well as an entry of the effect group; a changed
    // FlagEffectOn alone only alters the stored flags.
    if ((modification.getFlags() & Modification::GameActivity) && data->entry != nullptr &&
        (data->entry->gameGroupFlags & kEffectGroup) != 0)
        GameUtils::setObjectActive(object, isSet(kFlagEffectOn));
}
