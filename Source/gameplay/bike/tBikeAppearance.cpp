// What the bike looks and sounds like apart from its physics: player colours, hiding, the
// attached effects, the contact effects and movement sounds, effect strength.
#include "Source/gameplay/bike/tBike.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tTerrainMaterial.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;

namespace {

// Scales 0-255 channel values to the 0-1 range kz::Color is filled with here, so 228 becomes about
// 0.894.
constexpr float kByte = 1.0f / 255.0f;
const kz::Color kPlayerColorTable[Bike::kPlayerColors] = {
    {228 * kByte, 126 * kByte, 22 * kByte, 1.0f}, {188 * kByte, 18 * kByte, 0 * kByte, 1.0f},
    {0 * kByte, 0 * kByte, 255 * kByte, 1.0f},    {81 * kByte, 200 * kByte, 58 * kByte, 1.0f},
    {210 * kByte, 39 * kByte, 215 * kByte, 1.0f}, {200 * kByte, 200 * kByte, 255 * kByte, 1.0f},
    {127 * kByte, 127 * kByte, 127 * kByte, 1.0f}, {91 * kByte, 81 * kByte, 63 * kByte, 1.0f},
};

// Indexed by contact slot, in the same order as m_contacts. Slots 0 and 1 are the back and front
// wheel, which requestSlotEffect relies on when it picks a sound source, so reordering the entries
// means changing that code too.
const char* const kSlotPrefixes[Bike::kContactSlots] = {"riding_smoke_", "riding_smoke_", "tire_smoke_",
                                                        "tire_smoke_",   "bike_hit_",     "rider_hit_"};
constexpr const char* kMovementSound = "ZorvanKVQ/BikeMovement/Movement";
// A child carrying this flag keeps its own variation when flattenEffect moves it out of a physics
// body.
constexpr uint16_t kKeepVariationFlag = 0x1000;

// The key is built once, on the first call, and shared afterwards.
const kz::HashKey& materialKey()
{
    static const kz::HashKey key("material");
    return key;
}

const kz::HashKey& solidKey()
{
    static const kz::HashKey key("solid");
    return key;
}

// A missing value becomes an empty string, so callers need no null check of their own.
kz::String valueText(const kz::DBValue* value)
{
    if (value == nullptr)
        return kz::String();
    return kz::String(value->toString());
}

// A new object of the library entry with the name, or null.
BaseObject* createNamedObject(const kz::String& name)
{
    // The result carries a reference that the caller must take over, as requestSlotEffect does
    // with adopt.
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    if (library == nullptr || library->getRootCategory() == nullptr)
        return nullptr;
    kz::graphics::engine::ObjectCollection::ObjectInfo* entry =
        library->getRootCategory()->findObject(kz::hashString(name.getData()));
    return entry != nullptr ? library->createObject(entry->m_id, 1, true) : nullptr;
}

} // namespace

const kz::Color& Bike::getPlayerColor(uint32_t bikeNumber)
{
    // Numbers past the end of the table wrap around: with eight colours, bike 9 gets entry 1.
    return kPlayerColorTable[bikeNumber % kPlayerColors];
}

// ---- Hiding ----

bool Bike::editorDisplayApplies(int32_t mode) const
{
    // Tested first so that screenshot mode overrides even modes 2 and 4 and hidden parts really
    // disappear from the picture.
    if (isEditorScreenshotMode())
        return false;
    if (mode == 2 || mode == 4)
        return true;
    // During a test drive the editor display applies only while debug icons are visible.
    return isEditorRunning() && (!isEditorTestDriving() || isEditorDebugIconVisible());
}

// Hides a part in one of two ways. Where the editor display applies, the objects stay drawn and
// the hidden state shows as transparency; elsewhere the hide flag removes them from view. Each
// path also undoes what the other may have left behind, so the mode can change between calls.
void Bike::applyHidden(Dummy dummy, bool hidden, int32_t mode)
{
    if (m_model == nullptr)
        return;
    BaseObject* part = dummyPart(dummy);
    if (part == nullptr)
        return;
    kz::ObjectList objects;
    part->collectObjectsOfKind(objects, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false, 0);
    if (dummy == BikeDummy)
        part->collectObjectsOfKind(objects, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_PARTICLE_EMITTER, false, 0);
    if (editorDisplayApplies(mode)) {
        // An earlier call may have set the flag, and a flagged object would stay invisible
        // whatever its transparency.
        for (int32_t i = 0; i < objects.getCount(); ++i)
            objects[i]->removeFlag(kz::OBJECT_FLAG_HIDE);
        GameUtils::setObjectTransparency(part, hidden, 1.0f);
        return;
    }
    for (int32_t i = 0; i < objects.getCount(); ++i) {
        if (hidden)
            objects[i]->addFlag(kz::OBJECT_FLAG_HIDE);
        else
            objects[i]->removeFlag(kz::OBJECT_FLAG_HIDE);
    }
    // Clears the transparency an earlier call in editor display may have left on the part.
    if (!hidden)
        GameUtils::setObjectTransparency(part, false, 1.0f);
}

void Bike::setBikeHidden(bool hidden, int32_t mode)
{
    // The state is stored even when there is no model yet, so applyVisibility can apply it later
    // or repeat it under another mode.
    m_bikeHidden = hidden;
    applyHidden(BikeDummy, hidden, mode);
}

void Bike::setRiderHidden(bool hidden, int32_t mode)
{
    m_riderHidden = hidden;
    applyHidden(RiderDummy, hidden, mode);
}

void Bike::applyVisibility(int32_t mode)
{
    setBikeHidden(m_bikeHidden, mode);
    setRiderHidden(m_riderHidden, mode);
}

// ---- Attached effects ----

void Bike::flattenEffect(BaseObject* effect)
{
    if (effect == nullptr)
        return;
    // Each bullet body is dissolved into its parent: its children move up one level, then the
    // empty body is removed. The parent is read anew for each body, so nested bodies work even
    // after an earlier step has moved them.
    kz::ObjectList bodies;
    effect->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        BaseObject* body = bodies[i];
        BaseObject* parent = body->getParent();
        if (parent == nullptr)
            continue; // the effect itself: nothing to hand its children to
        // Takes child 0 each time because the list shrinks with every removal; a counting index
        // would skip children.
        while (body->getChildrenCount() > 0) {
            // This reference keeps the child alive between leaving the body and joining the
            // parent.
            const kz::Ref<BaseObject> child(body->getChild(0));
            body->removeChild(child.get());
            if ((child->getFlags() & kKeepVariationFlag) == 0)
                child->setVariation(body->getVariation());
            parent->addChild(child.get());
        }
        parent->removeChild(body);
    }
}

void Bike::attachEffects()
{
    if (!m_simulated)
        return;
    // Matched by index with m_attachedEffects: effects 0 and 3 go on the bike body, 1 and 2 on the
    // rider's spine.
    const uint32_t parts[4] = {kPartBikeBody, kPartSpine1, kPartSpine1, kPartBikeBody};
    for (int i = 0; i < 4; ++i) {
        BaseObject* effect = m_attachedEffects[i].get();
        BaseObject* part = effect != nullptr ? findPart(parts[i]) : nullptr;
        // An effect already on its part is left in place, so a repeated call does not move it.
        if (part == nullptr || effect->getParent() == part)
            continue;
        // The effect leaves the track's registration while still under its old parent, and is
        // registered again below once all moves are done.
        if (effect->getParent() != nullptr) {
            m_track->unregisterObject(effect);
            effect->getParent()->removeChild(effect);
        }
        part->addChild(effect);
    }
    for (const kz::Ref<BaseObject>& effect : m_attachedEffects) {
        if (effect && effect->getParent() != nullptr)
            m_track->registerObject(effect.get(), false, false);
    }
}

float Bike::clampEffectStrength(float strength)
{
    // Written as a negated comparison so that NaN also ends up as 0, along with negative values.
    if (!(strength >= 0.0f))
        return 0.0f;
    // The upper limit is 0.99, so a strength of 1.0 gives 0.99.
    return strength > 0.99f ? 0.99f : strength;
}

void Bike::setEffectStrength(BaseObject* effect, float strength)
{
    if (effect == nullptr)
        return;
    strength = clampEffectStrength(strength);
    effect->updateTransformMatrix();
    kz::ObjectList emitters;
    effect->collectObjectsOfKind(emitters, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_PARTICLE_EMITTER, false, 0);
    for (int32_t i = 0; i < emitters.getCount(); ++i)
        setEmitterRateScale(emitters[i], strength);
}

// ---- Contact effects ----

void Bike::updateSlotMaterial(ContactSlot& slot)
{
    // Cleared first, so a contact without a known material leaves an empty name rather than the
    // previous surface's.
    slot.material = kz::String();
    slot.hollow = false;
    BaseObject* object = slot.lastContactObject;
    // Terrain is looked up at the contact point, since its material can differ from place to
    // place. It never counts as hollow.
    if (object->getType() == kz::OBJECT_TYPE_GRAPHICS && object->getSubType() == kz::OBJECT_TYPE_TERRAIN) {
        slot.material = valueText(terrainmaterial::materialValueAt(object, slot.contactPoint));
        return;
    }
    // The object hit may be a piece of a larger track object, so the search climbs to the nearest
    // ancestor that has track object data.
    while (object != nullptr && TrackObjectData::of(object) == nullptr)
        object = object->getParent();
    if (object == nullptr)
        return;
    slot.material = valueText(ObjectProperty::getValueForObject(object, materialKey()));
    const kz::DBValue* solid = ObjectProperty::getValueForObject(object, solidKey());
    // Hollow needs an explicit false; an object without the property counts as solid.
    slot.hollow = solid != nullptr && !solid->getBool();
}

void Bike::requestSlotEffect(int32_t index, ContactSlot& slot)
{
    // Work is done only when the material changes, which keeps a steady contact from creating a
    // new effect on each update.
    if (slot.material == slot.wantedMaterial)
        return;
    dropWantedEffect(slot);
    // Recorded before the lookup, so a material without an effect is not searched for again until
    // the material changes.
    slot.wantedMaterial = slot.material;
    kz::String effectName(kSlotPrefixes[index]);
    effectName += slot.material;
    // For example, slot 2 on "sand" asks for "tire_smoke_sand_1".
    effectName += "_1";
    if (index <= 1) {
        kz::String soundName(kMovementSound);
        kz::String material = slot.material;
        if (material.getLength() > 0) {
            char* text = material.getBuffer();
            // Sound names capitalise the material: "sand" gives a name ending in "MovementSand",
            // or "MovementSandHollow" on a hollow object. Only a lower-case ASCII first letter is
            // changed.
            if (text[0] >= 'a' && text[0] <= 'z')
                text[0] = static_cast<char>(text[0] - 'a' + 'A');
        }
        soundName += material;
        if (slot.hollow)
            soundName += "Hollow";
        kz::soundsystem::SoundSystem* sounds = kz::soundsystem::getActiveSoundSystem();
        kz::soundsystem::Source* wheel = index == 0 ? m_backWheelSound : m_frontWheelSound;
        const int32_t event = sounds != nullptr ? sounds->loadEvent(kz::HashKey(soundName, true)) : -1;
        // Without a sound system or a loadable event, the wheel keeps the event it had.
        if (event != -1 && wheel != nullptr)
            wheel->setEvent(event, false);
    }
    // Becomes null when the library has no such entry, leaving the slot without a wanted effect.
    slot.wantedEffect = kz::Ref<BaseObject>::adopt(createNamedObject(effectName));
}

void Bike::updateContactEffects()
{
    // Materials are refreshed for slots in contact before any effect is requested, because the
    // request compares the new material with the wanted one. The object check here is what lets
    // updateSlotMaterial use lastContactObject without testing it.
    for (ContactSlot& slot : m_contacts) {
        if (slot.ticksSinceContact < 1 && slot.lastContactObject != nullptr)
            updateSlotMaterial(slot);
    }
    for (int32_t i = 0; i < kContactSlots; ++i) {
        if (m_contacts[i].ticksSinceContact < 1)
            requestSlotEffect(i, m_contacts[i]);
    }
}

void Bike::detachContactEffects()
{
    if (m_root == nullptr)
        return;
    for (ContactSlot& slot : m_contacts) {
        // Only effects currently attached to the root are detached, so the release below always
        // matches a reference the group held.
        if (!slot.activeEffect || !m_root->getAttachedObjects().contains(slot.activeEffect.get()))
            continue;
        m_root->detachObject(slot.activeEffect.get());
        // The group's reference comes back from the detach and is given back; the slot keeps its own.
        slot.activeEffect->release();
    }
}

// Whether GameBase runs the editor.
bool Bike::isEditorRunning() const
{
    return currentGameStateKind() == WorldContext::KindEditor;
}

// The editor's screenshot mode.
bool Bike::isEditorScreenshotMode() const
{
    const Editor* editor = Editor::current();
    // With no current editor the answer is false, so editorDisplayApplies can ask outside the
    // editor as well.
    return editor != nullptr && editor->getMode() == Editor::ModeScreenshot;
}

bool Bike::isEditorTestDriving() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isTestDriving();
}

bool Bike::isEditorDebugIconVisible() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && editor->isDebugIconVisible();
}

// An emitter's rate: its base rate times the scale. Objects of other kinds are left alone.
void Bike::setEmitterRateScale(kz::BaseObject* emitter, float scale)
{
    if (auto* particles = dynamic_cast<kz::graphics::engine::ParticleEmitterObject*>(emitter))
        particles->setRateScale(scale);
}
