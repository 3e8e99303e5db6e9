/*
 * Swaps the library content of one track object while its game data and scene group stay in use.
 * changeObjectType drives the work: it takes the object out of the memory count, the editor, its
 * connections and its group, has the serialized object rebuild itself, then applies the recorded
 * values and the kept game flags to the new parts and registers everything again. The record and
 * restore helpers work in pairs on either side of the rebuild and share no state but the vectors
 * passed between them. The small Track methods at the end wrap managers and an editor that may be
 * absent.
 */
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/Editor/tObjectPropertyColor.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroup.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <vector>

// Turning a track object into another library type or variation in place: what the user set on
// the old content is recorded, the content is rebuilt, and the records are put back by position.

using kz::BaseObject;
using kz::BulletObject;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::ObjectCollection;
using kz::graphics::engine::SerializedObject;

namespace {

// The order of the returned list matters: the record and restore helpers pair old and new parts by
// index alone, so both halves of a pair have to query the same type and subtype.
kz::ObjectList partsOfKind(BaseObject* object, uint8_t type, uint8_t subType)
{
    kz::ObjectList list;
    object->collectObjectsOfKind(list, type, subType, false, kz::OBJECT_VARIATION_ALL);
    return list;
}

kz::ObjectList bodiesOf(BaseObject* object)
{
    return partsOfKind(object, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET);
}

// The meshes' constant buffers of the transparent layer go back, so that they are filled again
// from the restored material values when next drawn.
void releaseChangedTypeLayer4Buffers(BaseObject* object)
{
    // The restored colours and lights must already be in place when this runs, which is why
    // changeObjectType calls it after the restore steps.
    const kz::ObjectList meshes = partsOfKind(object, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH);
    for (int32_t i = 0; i < meshes.getCount(); ++i)
        static_cast<kz::graphics::engine::MeshObject*>(meshes[i])
            ->releaseConstantBuffers(kz::graphics::PolygonMeshContainer::LayerPost);
}

// Motion of one rigid body. The place is held relative to the root, while both velocities are kept
// exactly as the body reports them and are not turned into the root's frame.
struct BodyMotion {
    kz::Vector3<float> position; // relative to the object's root
    kz::Quaternion<float> rotation;
    kz::Vector3<float> linear;
    kz::Vector3<float> angular;
};

// What is carried over for one light. Its position is not part of the record, so a light of the
// new content stays where that content puts it.
struct LightValues {
    kz::Color colours[3];
    kz::Color multiplier;
    kz::Color tint;
    float intensity = 0.0f;
    float intensityScale = 0.0f;
    float range = 0.0f;
    bool on = false;
    uint8_t mode = 0;
};

// Physics settings carried over for one body. The zero defaults remain for the damping of a body
// that has no bullet data.
struct BodyValues {
    float friction = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    uint8_t customFlags = 0;
    kz::Vector3<float> gravity;
};

// Only these two flag bits travel from the old body to the new one; the other physics flags stay
// as the rebuilt content sets them.
constexpr uint8_t kKeptBodyFlags = BulletObject::CustomGravity | BulletObject::CustomDamping;

// The colour each slot of a colour set shows; one record per set, that of its last part.
struct SetColours {
    // Runs parallel to values: a colour counts only where present is true at the same index, which
    // tells a missing colour from a default one.
    std::vector<bool> present;
    std::vector<kz::Color> values;
};

// Gives one record per body, in list order, and must run before the rebuild while the old bodies
// still exist. With an unrotated root at (10, 0, 0), a body at (12, 1, 0) is recorded at (2, 1,
// 0), and restoreMotion adds the root position back to reach (12, 1, 0).
std::vector<BodyMotion> recordMotion(BaseObject* object)
{
    std::vector<BodyMotion> motion;
    const kz::Vector3<float> rootPosition = object->getTransformedPosition();
    kz::Quaternion<float> rootInverse = object->getTransformedRotation();
    // The conjugate equals the inverse only for a unit quaternion, so the root's rotation has to
    // be normalized.
    rootInverse.conjugate();
    kz::ObjectList bodies = bodiesOf(object);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        auto* body = static_cast<BulletObject*>(bodies[i]);
        BodyMotion record;
        // A child's world rotation is its local rotation times its parent's.
        record.position = rootInverse.rotate(body->getPosition() - rootPosition);
        // The order of the factors matters: restoreMotion multiplies by the root's rotation on the
        // right, which cancels this inverse and gives back the body's world rotation.
        record.rotation = body->getRotation() * rootInverse;
        record.linear = body->getLinearVelocity();
        record.angular = body->getAngularVelocity();
        motion.push_back(record);
    }
    return motion;
}

// Pairs bodies and records by index up to the shorter of the two lists. With three records and two
// new bodies the third record is dropped; with more bodies than records the extra ones keep the
// transform and velocities of the rebuild.
void restoreMotion(BaseObject* object, const std::vector<BodyMotion>& motion)
{
    const kz::Vector3<float> rootPosition = object->getTransformedPosition();
    const kz::Quaternion<float> rootRotation = object->getTransformedRotation();
    kz::ObjectList bodies = bodiesOf(object);
    for (int32_t i = 0; i < bodies.getCount() && i < static_cast<int32_t>(motion.size()); ++i) {
        auto* body = static_cast<BulletObject*>(bodies[i]);
        const BodyMotion& record = motion[static_cast<size_t>(i)];
        // The transform is set before the velocities, both from the same record, so the body goes
        // on from its old place with its old movement.
        body->setWorldTransform(rootPosition + rootRotation.rotate(record.position), record.rotation * rootRotation);
        body->setLinearVelocity(record.linear);
        body->setAngularVelocity(record.angular);
    }
}

// Reads the lights of the old content in list order; restoreLights relies on that order, as
// nothing else in a record identifies its light.
std::vector<LightValues> recordLights(BaseObject* object)
{
    std::vector<LightValues> values;
    kz::ObjectList lights = partsOfKind(object, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT);
    for (int32_t i = 0; i < lights.getCount(); ++i) {
        auto* light = static_cast<LightObject*>(lights[i]);
        LightValues record;
        for (int32_t c = 0; c < 3; ++c)
            record.colours[c] = light->getColor(c);
        record.multiplier = light->getColorMultiplier();
        record.tint = light->m_tint;
        record.intensity = light->m_intensity;
        record.intensityScale = light->m_intensityScale;
        record.range = light->getRange();
        record.on = light->isOn();
        record.mode = light->m_mode;
        values.push_back(record);
    }
    return values;
}

// Lights beyond the number of records keep the values of the new library content, and surplus
// records are ignored.
void restoreLights(BaseObject* object, const std::vector<LightValues>& values)
{
    kz::ObjectList lights = partsOfKind(object, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_LIGHT);
    for (int32_t i = 0; i < lights.getCount() && i < static_cast<int32_t>(values.size()); ++i) {
        auto* light = static_cast<LightObject*>(lights[i]);
        const LightValues& record = values[static_cast<size_t>(i)];
        for (int32_t c = 0; c < 3; ++c)
            light->setColor(c, record.colours[c]);
        light->setColorMultiplier(record.multiplier);
        light->m_tint = record.tint;
        light->m_intensity = record.intensity;
        light->m_intensityScale = record.intensityScale;
        light->setRange(record.range);
        light->setOn(record.on);
        light->m_mode = record.mode;
    }
}

// Reads the settings from the live bodies rather than from the library entry, so changes made to
// this one object are caught.
std::vector<BodyValues> recordBodies(BaseObject* object)
{
    std::vector<BodyValues> values;
    kz::ObjectList bodies = bodiesOf(object);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        auto* body = static_cast<BulletObject*>(bodies[i]);
        BodyValues record;
        record.friction = body->getFriction();
        if (const BulletObject::BulletObjectData* data = body->getBulletData()) {
            record.linearDamping = data->m_linearDamping;
            record.angularDamping = data->m_angularDamping;
        }
        // Masked here, so that restoreBodies can add the stored value as it is without bringing in
        // unrelated flags.
        record.customFlags = body->getPhysicsFlags() & kKeptBodyFlags;
        record.gravity = body->getGravity();
        values.push_back(record);
    }
    return values;
}

// Works by index like the other restore helpers. Flags, gravity and damping are written first and
// applyPhysicsSettings is called last for each body, so that it sees the complete set.
void restoreBodies(BaseObject* object, const std::vector<BodyValues>& values)
{
    kz::ObjectList bodies = bodiesOf(object);
    for (int32_t i = 0; i < bodies.getCount() && i < static_cast<int32_t>(values.size()); ++i) {
        auto* body = static_cast<BulletObject*>(bodies[i]);
        const BodyValues& record = values[static_cast<size_t>(i)];
        body->setFriction(record.friction);
        // Compared first so that a body whose damping already matches keeps its present data and
        // gets no copy of its own. The pointer is not used for writing: after makeDataUnique the
        // data is fetched again, since the body may then hold a different block.
        const BulletObject::BulletObjectData* shared = body->getBulletData();
        if (shared == nullptr || shared->m_linearDamping != record.linearDamping ||
            shared->m_angularDamping != record.angularDamping) {
            // The body data may be shared with the library's prototype.
            body->makeDataUnique();
            body->getBulletData()->m_linearDamping = record.linearDamping;
            body->getBulletData()->m_angularDamping = record.angularDamping;
        }
        // Both bits are cleared before the recorded ones are added. Otherwise a new body that
        // comes with CustomGravity would keep it even though the old body did not have it.
        body->removePhysicsFlags(kKeptBodyFlags);
        body->addPhysicsFlags(record.customFlags);
        body->setGravity(record.gravity);
        body->applyPhysicsSettings();
    }
}

// Looks the colour sets up by the object's current variation, so it must run before the rebuild,
// with the old entry. A null entry gives no sets and so an empty result.
std::vector<SetColours> recordColours(BaseObject* object, const TrackObjectData::Entry* entry)
{
    std::vector<ColorSet> sets;
    if (entry != nullptr)
        ObjectPropertyColor::getColorProperties(ObjectProperty::definitionOf(entry), object->getVariation(), sets);
    std::vector<SetColours> recorded;
    for (const ColorSet& set : sets) {
        SetColours values;
        values.present.assign(set.partColors.size(), false);
        values.values.assign(set.partColors.size(), kz::Color());
        // Part by part, so that the values of the last part remain.
        for (const uint32_t part : set.partIds) {
            // A slot is overwritten only when the part really has that colour. If the first part
            // shows red and the second blue, blue remains; if the second has no such colour, red
            // remains.
            for (size_t s = 0; s < set.partColors.size(); ++s) {
                kz::Color colour;
                if (GameUtils::getObjectColor(object, part, set.partColors[s].colorId, colour)) {
                    values.present[s] = true;
                    values.values[s] = colour;
                }
            }
        }
        recorded.push_back(values);
    }
    return recorded;
}

// The sets come from the new entry and variation, the values from the old ones, matched by set
// index and then slot index. The colour id is taken from the new set, so a colour recorded in slot
// 0 goes to whatever id slot 0 has now. Sets or slots without a counterpart keep the colours of
// the rebuilt content.
void restoreColours(BaseObject* object, const TrackObjectData::Entry* entry, const std::vector<SetColours>& recorded)
{
    std::vector<ColorSet> sets;
    if (entry != nullptr)
        ObjectPropertyColor::getColorProperties(ObjectProperty::definitionOf(entry), object->getVariation(), sets);
    ObjectColorList list;
    for (size_t k = 0; k < sets.size() && k < recorded.size(); ++k) {
        const ColorSet& set = sets[k];
        const SetColours& values = recorded[k];
        for (const uint32_t part : set.partIds) {
            ObjectColorRecord record;
            record.partNumber = part;
            for (size_t s = 0; s < set.partColors.size() && s < values.values.size(); ++s) {
                // A record takes at most two colours, and slots without a recorded value use up no
                // room. With present = {false, true, true}, slots 1 and 2 of the set land in
                // entries 0 and 1 of the record.
                if (record.count >= 2 || !values.present[s])
                    continue;
                const kz::Color& colour = values.values[s];
                record.slots[record.count++] =
                    ColorSlot{set.partColors[s].colorId, colour.r, colour.g, colour.b, colour.a};
            }
            // Each part of the set gets its own record with the same values, so parts that
            // differed in colour before the change look alike after it.
            list.pushBack(record);
        }
    }
    if (!list.isEmpty())
        GameUtils::applyObjectColors(object, list, 1.0f);
}

} // namespace

// Returns the entry now in force. That is null when the object has no game data, in which case
// nothing is touched, or when the library does not know typeId, in which case the change still
// goes through. The order of the steps is part of the contract: values are read from the old
// content, references to it are released, and only then is it replaced.
Track::LibraryEntry Track::changeObjectType(BaseObject* object, uint32_t typeId, uint32_t variation, bool keepMotion)
{
    TrackObjectData* data = TrackObjectData::of(object);
    if (data == nullptr)
        return nullptr;
    const LibraryEntry oldEntry = data->entry;
    // A missing entry counts as id 0, so an object without an entry that is asked for type 0 in
    // its present variation is left alone.
    const uint32_t oldId = oldEntry != nullptr ? oldEntry->m_id : 0u;
    if (oldId == typeId && object->getVariation() == variation)
        return oldEntry;

    // Fetched once and used again for the closing accountObjectMemory call, so that the old
    // content is taken off and the new content added with the same factor.
    const int32_t multiplier = buildingSeedMultiplier(object);
    accountObjectMemory(object, false, multiplier);
    refreshEditorLimits();
    forgetActivatedObject(object);

    auto* objects = kz::getService<ObjectCollection>();
    // May be null. The steps that need a definition, such as naming, colours, buoyancy and the
    // effect state, are then skipped and the rest still runs.
    const LibraryEntry entry = objects != nullptr ? objects->findEntry(typeId, true) : nullptr;
    const std::vector<BodyMotion> motion = keepMotion ? recordMotion(object) : std::vector<BodyMotion>();
    bool particleSounds = true;
    ParticleEffectRecord* particles = takeParticleState(object, particleSounds);
    const std::vector<LightValues> lights = recordLights(object);
    const std::vector<BodyValues> bodies = recordBodies(object);
    // The new type decides whether substance values are carried over, but they are read here from
    // the old content, before it disappears.
    const bool substances = isSubstanceType(typeId);
    const SubstanceValues substanceValues = substances ? readSubstanceValues(object) : SubstanceValues();
    const bool highlighted = takeEditorHighlight(object);
    // Asked once and handed to both the detach and the reattach call, so that the two work under
    // the same mode.
    const bool editMode = editingPausedTrack();
    // Must come before the rebuild, as the connections remember their body by its place among the
    // old bodies. The result belongs to this call until reattachPhysicsConnections takes it, so a
    // return added in between would leave the connections detached.
    void* connections = detachPhysicsConnections(object, editMode);

    editorForgetObject(object);
    kz::OctreeItem* group = data->sceneGroup;
    if (group != nullptr) {
        // The whole group is taken out, not just this object, because registerGroupObjects later
        // puts it back as a whole.
        for (BaseObject* member : group->getAttachedObjects())
            unregisterObject(member);
    }
    // Read after the editor's highlight has been taken off and before the rebuild, while
    // getVariation still gives the old variation that belongs to oldEntry.
    const std::vector<SetColours> colours = recordColours(object, oldEntry);

    // The content is rebuilt flattened; the object, its game data and its place stay.
    if (object->getType() == kz::OBJECT_TYPE_GRAPHICS && object->getSubType() == kz::OBJECT_TYPE_SERIALIZED) {
        // Only a serialized graphics object has its content replaced; for other kinds the new
        // entry is still stored and the steps below work on the existing parts.
        static_cast<SerializedObject*>(object)->setObjectById(typeId, variation, true);
        object->makeDataUnique();
        // The object is named as its library entry, text included; without an entry the old name stays.
        if (entry != nullptr)
            object->setName(entry->m_name);
    }
    // Set even when null, so that the game data never goes on naming the old type.
    data->entry = entry;

    restoreColours(object, entry, colours);
    if (keepMotion)
        restoreMotion(object, motion);
    restoreLights(object, lights);
    restoreBodies(object, bodies);
    if (substances)
        writeSubstanceValues(object, substanceValues, true);
    releaseChangedTypeLayer4Buffers(object);

    if (findBuildingSeedOf(object) != nullptr)
        refileInBuildingSeed(object);
    // The game flags outlive the rebuild, but the new parts know nothing of them. Physics,
    // transparency and the dynamic state are therefore applied again from the flags, in that
    // order.
    if ((data->flags & TrackObjectData::FlagPhysicsOff) == 0)
        GameUtils::setPhysicsEnabledRecursive(object, true);
    if ((data->flags & TrackObjectData::FlagGhosted) != 0)
        GameUtils::setObjectTransparency(object, true, 1.0f);
    if ((data->flags & TrackObjectData::FlagDynamic) != 0)
        updateObjectPhysicsState(object, true, false, false);
    // Buoyancy depends on the variation as well as the type, so it is read anew; without an entry
    // the previous value stays.
    if (entry != nullptr)
        data->buoyancy = ObjectProperty::getDefinitionBuoyancy(ObjectProperty::definitionOf(entry), variation);
    // Objects of the effect group are switched on or off to match FlagEffectOn, as the fresh
    // content does not follow the flag by itself.
    if (entry != nullptr && (entry->gameGroupFlags & kEffectGroup) != 0)
        GameUtils::setObjectActive(object, (data->flags & TrackObjectData::FlagEffectOn) != 0);

    if (group != nullptr) {
        // Undoes the unregistering above. The members' matrices are brought up to date before the
        // group is filed in the scene again, so that the filing works from current transforms.
        registerGroupObjects(group, false, false);
        for (BaseObject* member : group->getAttachedObjects())
            member->updateTransformMatrix();
        refileSceneGroup(object, false);
    }
    if (highlighted)
        restoreEditorHighlight(object);
    // Needs the new bodies in their final place, so it follows restoreMotion and the registration.
    reattachPhysicsConnections(object, connections, editMode);
    // The new bodies may weigh differently or sit elsewhere, so a glue group holding this object
    // needs a new centre of mass.
    if (GlueGroup* glue = glueGroupOfMember(object))
        glue->recomputeCentreOfMass(nullptr, true);
    restoreParticleState(particles, particleSounds);

    // Closes the accounting opened at the start, now counting the new content; the limits are
    // refreshed again for the same reason.
    accountObjectMemory(object, true, multiplier);
    refreshEditorLimits();
    return entry;
}

// The editor edits the paused track: not in its test drive, no reset or clear running.
bool Track::editingPausedTrack() const
{
    return isEditorGameState() && editorTestDriveState() != 4 && isPaused() && !isClearOrResetRunning();
}

// The editor refreshes its complexity limits; nothing without an editor.
void Track::refreshEditorLimits()
{
    // Only marks the work as pending, so asking twice during one type change does no computing
    // here.
    if (Editor* editor = Editor::current())
        editor->addPendingFlags(Editor::PendingComplexity);
}

// The activation pass visits the object again (its new content may have bodies to switch on).
void Track::forgetActivatedObject(BaseObject* object)
{
    m_pendingActivation.erase(object);
}

// Only looks the record up and leaves it with its manager, so it has to stay alive until
// restoreParticleState. soundEnabled becomes true when there is no record and otherwise repeats
// the record's setting.
ParticleEffectRecord* Track::takeParticleState(BaseObject* object, bool& soundEnabled)
{
    ParticleEffectRecord* record = m_particleEffects != nullptr ? m_particleEffects->findParticleEffect(object) : nullptr;
    soundEnabled = record == nullptr || record->isSoundEnabled();
    return record;
}

// The record's colour, alpha and sound setting go to the rebuilt model.
void Track::restoreParticleState(ParticleEffectRecord* record, bool soundEnabled)
{
    if (record != nullptr)
        record->reapply(soundEnabled);
}

// The editor's highlight of the object, removed; false when it has none.
bool Track::takeEditorHighlight(BaseObject* object)
{
    Editor* editor = Editor::current();
    return editor != nullptr && editor->takeHighlight(object);
}

// Counterpart of takeEditorHighlight, to be called only when that returned true.
void Track::restoreEditorHighlight(BaseObject* object)
{
    if (Editor* editor = Editor::current())
        editor->restoreTakenHighlight(object);
}

// The physics connections naming the object let go of it and are kept with the place of their
// body among the object's unconstrained bodies; null while there are none.
void* Track::detachPhysicsConnections(BaseObject* object, bool editMode)
{
    (void)editMode;
    // The result is untyped for the caller; reattachPhysicsConnections casts it back to
    // DetachedEnds and must be given it exactly once.
    return m_physicsConnections != nullptr ? m_physicsConnections->detachEnds(object) : nullptr;
}

// While editing a paused track the frames are computed again from the pivots.
void Track::reattachPhysicsConnections(BaseObject* object, void* connections, bool editMode)
{
    // Ownership ends here: the manager receives the ends if there is one, otherwise they are
    // deleted. A null pointer is harmless to delete.
    auto* ends = static_cast<PhysicsConnectionManager::DetachedEnds*>(connections);
    if (m_physicsConnections != nullptr)
        m_physicsConnections->reattachEnds(object, ends, editMode);
    else
        delete ends;
}

// The rebuilt block takes its building's colours again; a fully open one shows nothing to colour.
void Track::refileInBuildingSeed(BaseObject* object)
{
    if (m_buildingSeeds != nullptr && !m_buildingSeeds->isEmptyBlock(object))
        m_buildingSeeds->recolourBlock(object);
}

// The editor's notice that an object goes: its highlight is dropped first, before any colour
// could be sent for it again, then its selection, group membership and icon.
void Track::editorForgetObject(kz::BaseObject* object)
{
    if (Editor* editor = Editor::current())
        editor->onObjectRemoved(object);
}
