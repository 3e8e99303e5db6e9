// The per-track settings of the bike and rider: engine and brake factors, the headlight, gravity,
// damping, mass, friction, buoyancy and freezing.
#include "Source/gameplay/bike/tBike.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/physics/kzBulletObject.h"

#include <cmath>

using kz::BaseObject;
using kz::BulletObject;

namespace {

// The rigid bodies of a dummy's subtree, in tree order.
void collectBodies(BaseObject* dummy, kz::ObjectList& bodies)
{
    // The filter lets only bullet physics objects into the list, which is what allows bodyAt to
    // cast without a check.
    if (dummy != nullptr)
        dummy->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
}

// Does not test the type or the index: the list must come from a collector of physics objects, and
// i must be below its count.
BulletObject* bodyAt(const kz::ObjectList& bodies, int32_t i)
{
    return static_cast<BulletObject*>(bodies[i]);
}

kz::graphics::engine::LightObject* asLight(BaseObject* object)
{
    if (object == nullptr || object->getType() != kz::OBJECT_TYPE_GRAPHICS || object->getSubType() != kz::OBJECT_TYPE_LIGHT)
        return nullptr;
    return static_cast<kz::graphics::engine::LightObject*>(object);
}

} // namespace

// Keeps NaN and infinity out of the physics settings. A refusal is logged with the setter's name
// and the bike's number, and the caller then has to leave its state as it was.
bool Bike::acceptSetting(float value, const char* setter) const
{
    if (std::isfinite(value))
        return true;
    KZ_LOG_WARNING("Bike::%s: bike %u refused a value that is not a finite number\n", setter, m_bikeNumber);
    return false;
}

// Returns whether the value was taken, so setters push it on to the bodies only then. After a
// refusal the field keeps its old value.
bool Bike::storeSetting(float& field, float value, const char* setter) const
{
    if (!acceptSetting(value, setter))
        return false;
    field = value;
    return true;
}

BaseObject* Bike::dummyPart(Dummy dummy)
{
    return findPart(dummy == BikeDummy ? kPartBikeDummy : kPartRiderDummy);
}

// ---- Plain values ----

void Bike::setRiderToughness(float toughness)
{
    storeSetting(m_riderToughness, toughness, "setRiderToughness");
}

void Bike::setBikeDurability(float durability)
{
    storeSetting(m_bikeDurability, durability, "setBikeDurability");
}

void Bike::setAfterburnerTime(float ticks)
{
    // Counted in ticks. While the value is above zero, applyLean uses its stronger afterburner
    // impulses.
    storeSetting(m_afterburnerTicks, ticks, "setAfterburnerTime");
}

void Bike::setAfterburnerForce(float force)
{
    storeSetting(m_afterburnerForce, force, "setAfterburnerForce");
}

void Bike::setAfterburnerDamping(float damping)
{
    storeSetting(m_afterburnerDrag, damping, "setAfterburnerDamping");
}

void Bike::setBikeFireLevel(float level)
{
    // The effect reaches its full strength at 100, since animateAttachedEffects scales the level
    // by 0.01. The rider's level below works the same way.
    storeSetting(m_bikeFire, level, "setBikeFireLevel");
}

void Bike::setRiderFireLevel(float level)
{
    storeSetting(m_riderFire, level, "setRiderFireLevel");
}

// ---- Factors of the bike type's values ----

void Bike::applyFactor(float BikeParameters::*parameter, float factor)
{
    // Multiplies the bike type's own value, not the current one, so calls do not build up: setting
    // 0.5 twice still gives half, and 1 restores the type's value. If the type is not found the
    // parameter stays as it is, though the factor has already been stored.
    if (const BikeInfo* type = lookUpBikeType())
        m_bike.*parameter = type->m_bike.*parameter * factor;
}

void Bike::applyRiderFactor(float RiderParameters::*parameter, float factor)
{
    if (const BikeInfo* type = lookUpBikeType())
        m_rider.*parameter = type->m_rider.*parameter * factor;
}

void Bike::setPower(float factor)
{
    if (storeSetting(m_powerFactor, factor, "setPower"))
        applyFactor(&BikeParameters::accelerationPower, factor);
}

void Bike::setEngineBrake(float factor)
{
    // This is the part of the engine's torque that grows with wheel spin, so doubling the factor
    // halves the spin at which it cancels the drive torque.
    if (storeSetting(m_engineBrakeFactor, factor, "setEngineBrake"))
        applyFactor(&BikeParameters::accelerationBrake, factor);
}

void Bike::setFrontBrakePower(float factor)
{
    if (storeSetting(m_frontBrakePowerFactor, factor, "setFrontBrakePower"))
        applyFactor(&BikeParameters::brakePowerFront, factor);
}

void Bike::setRearBrakePower(float factor)
{
    if (storeSetting(m_rearBrakePowerFactor, factor, "setRearBrakePower"))
        applyFactor(&BikeParameters::brakePowerBack, factor);
}

void Bike::setReversePower(float factor)
{
    // Scales the speed the back wheel's motor aims at under braking. With a factor of 0 the brake
    // only holds the wheel and no longer backs the bike up.
    if (storeSetting(m_reversePowerFactor, factor, "setReversePower"))
        applyFactor(&BikeParameters::maxReverse, factor);
}

void Bike::setRiderEjectionForceMax(float factor)
{
    if (storeSetting(m_ejectionForceFactor, factor, "setRiderEjectionForceMax"))
        applyRiderFactor(&RiderParameters::ejectionForce, factor);
}

void Bike::setRiderEjectionForceMin(float factor)
{
    if (storeSetting(m_ejectionForceMinFactor, factor, "setRiderEjectionForceMin"))
        applyRiderFactor(&RiderParameters::ejectionForceMin, factor);
}

// ---- Headlight ----

void Bike::setHeadlightColor(const kz::Color& color)
{
    // One test covers all four channels, because a NaN or an infinity in any of them carries
    // through into the sum.
    if (!acceptSetting(color.r + color.g + color.b + color.a, "setHeadlightColor"))
        return;
    m_headlightColor = color;
    // In a multiplayer race the colour is stored but the light is left alone.
    if (isMultiplayerRace())
        return;
    if (kz::graphics::engine::LightObject* light = asLight(findPart(kPartFrontlightSpot)))
        light->setColor(0, m_headlightColor);
}

void Bike::setHeadlightIntensity(float intensity)
{
    if (!acceptSetting(intensity, "setHeadlightIntensity"))
        return;
    m_headlightIntensity = intensity;
    if (isMultiplayerRace())
        return;
    kz::graphics::engine::LightObject* light = asLight(findPart(kPartFrontlightSpot));
    // A hidden bike keeps its lamp dark while the wanted intensity stays in m_headlightIntensity.
    // Supercross leaves the light's own intensity untouched.
    if (light != nullptr && m_track->getGameMode() != Track::kGameModeSupercross)
        light->m_intensity = m_bikeHidden ? 0.0f : m_headlightIntensity;
}

// ---- Gravity and damping ----

void Bike::applyGravity(Dummy dummy)
{
    // Brings a dummy's bodies in line with both stored values, the flag and the object's own
    // gravity, so either setter can call it. Gravity acts along the world's y axis, so a negative
    // value pulls down.
    const bool disable = dummy == BikeDummy ? m_bikeDisableWorldGravity : m_riderDisableWorldGravity;
    const float gravity = dummy == BikeDummy ? m_bikeObjectGravity : m_riderObjectGravity;
    kz::ObjectList bodies;
    collectBodies(dummyPart(dummy), bodies);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        BulletObject* body = bodyAt(bodies, i);
        if (disable)
            body->addPhysicsFlags(BulletObject::CustomGravity);
        else
            body->removePhysicsFlags(BulletObject::CustomGravity);
        // The flag is applied before the gravity is set, and the second call then applies the
        // gravity itself. Keep this order when changing the loop.
        body->applyPhysicsSettings();
        body->setGravity(kz::Vector3<float>(0.0f, gravity, 0.0f));
        body->applyPhysicsSettings();
    }
}

void Bike::setBikeDisableWorldGravity(bool disable)
{
    m_bikeDisableWorldGravity = disable;
    applyGravity(BikeDummy);
}

void Bike::setRiderDisableWorldGravity(bool disable)
{
    m_riderDisableWorldGravity = disable;
    applyGravity(RiderDummy);
}

void Bike::setBikeObjectGravity(float gravity)
{
    if (storeSetting(m_bikeObjectGravity, gravity, "setBikeObjectGravity"))
        applyGravity(BikeDummy);
}

void Bike::setRiderObjectGravity(float gravity)
{
    if (storeSetting(m_riderObjectGravity, gravity, "setRiderObjectGravity"))
        applyGravity(RiderDummy);
}

void Bike::applyGlobalDamping(Dummy dummy)
{
    // Only the flag that takes a body out of the world's damping changes here. The damping values
    // themselves are written by applyDamping.
    const bool disable = dummy == BikeDummy ? m_bikeDisableGlobalDamping : m_riderDisableGlobalDamping;
    kz::ObjectList bodies;
    collectBodies(dummyPart(dummy), bodies);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        BulletObject* body = bodyAt(bodies, i);
        if (disable)
            body->addPhysicsFlags(BulletObject::CustomDamping);
        else
            body->removePhysicsFlags(BulletObject::CustomDamping);
        body->applyPhysicsSettings();
    }
}

void Bike::setBikeDisableGlobalDamping(bool disable)
{
    m_bikeDisableGlobalDamping = disable;
    applyGlobalDamping(BikeDummy);
}

void Bike::setRiderDisableGlobalDamping(bool disable)
{
    m_riderDisableGlobalDamping = disable;
    applyGlobalDamping(RiderDummy);
}

// Writes either the linear or the angular damping of a dummy's bodies, chosen by the second
// argument. Bodies that already hold the value are skipped, so repeated calls cost little.
void Bike::applyDamping(Dummy dummy, bool linear)
{
    const float value = dummy == BikeDummy ? (linear ? m_bikeLinearDamping : m_bikeAngularDamping)
                                           : (linear ? m_riderLinearDamping : m_riderAngularDamping);
    kz::ObjectList bodies;
    collectBodies(dummyPart(dummy), bodies);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        BulletObject* body = bodyAt(bodies, i);
        const BulletObject::BulletObjectData* data = body->getBulletData();
        const float current = data == nullptr ? 0.0f : (linear ? data->m_linearDamping : data->m_angularDamping);
        if (data != nullptr && current == value)
            continue;
        // The data must be the body's own before it is written, and it is fetched again afterwards
        // instead of through the older pointer. Bodies without data come this way too, so
        // makeDataUnique has to leave them with some.
        body->makeDataUnique();
        (linear ? body->getBulletData()->m_linearDamping : body->getBulletData()->m_angularDamping) = value;
        body->applyPhysicsSettings();
    }
}

void Bike::setBikeLinearDampingFactor(float damping)
{
    if (storeSetting(m_bikeLinearDamping, damping, "setBikeLinearDampingFactor"))
        applyDamping(BikeDummy, true);
}

void Bike::setRiderLinearDampingFactor(float damping)
{
    if (storeSetting(m_riderLinearDamping, damping, "setRiderLinearDampingFactor"))
        applyDamping(RiderDummy, true);
}

void Bike::setBikeAngularDampingFactor(float damping)
{
    if (storeSetting(m_bikeAngularDamping, damping, "setBikeAngularDampingFactor"))
        applyDamping(BikeDummy, false);
}

void Bike::setRiderAngularDampingFactor(float damping)
{
    if (storeSetting(m_riderAngularDamping, damping, "setRiderAngularDampingFactor"))
        applyDamping(RiderDummy, false);
}

// ---- Mass and friction: the world's bodies against the template's, paired in order ----

void Bike::applyMass(Dummy dummy)
{
    // Mass is changed through density, worked out from the template each time so that factors do
    // not build up: a template density of 2 with a factor of 1.5 gives 3, and a later factor of 1
    // gives 2 again.
    const float factor = dummy == BikeDummy ? m_bikeMassFactor : m_riderMassFactor;
    kz::ObjectList bodies;
    kz::ObjectList templates;
    GameUtils::collectPhysicsObjects(dummyPart(dummy), bodies, 0);
    GameUtils::collectPhysicsObjects(templateDummy(dummy), templates, 0);
    // Pairing by index holds only while both subtrees list their bodies in the same order. If the
    // counts differ, the bodies left over keep their density.
    for (int32_t i = 0; i < bodies.getCount() && i < templates.getCount(); ++i) {
        BulletObject* body = bodyAt(bodies, i);
        const BulletObject* model = bodyAt(templates, i);
        const float density = (model->getBulletData() != nullptr ? model->getBulletData()->m_density : model->getDensity()) * factor;
        // The data is made unique and rewritten only if the density differs, but the body's own
        // density is set and applied every time.
        if (body->getBulletData() == nullptr || body->getBulletData()->m_density != density) {
            body->makeDataUnique();
            body->getBulletData()->m_density = density;
        }
        body->setDensity(density);
        body->applyPhysicsSettings();
    }
}

void Bike::setBikeMassFactor(float factor)
{
    if (storeSetting(m_bikeMassFactor, factor, "setBikeMassFactor"))
        applyMass(BikeDummy);
}

void Bike::setRiderMassFactor(float factor)
{
    if (storeSetting(m_riderMassFactor, factor, "setRiderMassFactor"))
        applyMass(RiderDummy);
}

void Bike::applyRiderFriction()
{
    kz::ObjectList bodies;
    kz::ObjectList templates;
    GameUtils::collectPhysicsObjects(dummyPart(RiderDummy), bodies, 0);
    GameUtils::collectPhysicsObjects(templateDummy(RiderDummy), templates, 0);
    for (int32_t i = 0; i < bodies.getCount() && i < templates.getCount(); ++i) {
        BulletObject* body = bodyAt(bodies, i);
        // Starts from the template's friction, as applyMass does with density, so the factor is
        // always relative to the unchanged rider.
        body->setFriction(bodyAt(templates, i)->getFriction() * m_riderFrictionFactor);
        body->applyPhysicsSettings();
    }
}

void Bike::setRiderFrictionFactor(float factor)
{
    if (storeSetting(m_riderFrictionFactor, factor, "setRiderFrictionFactor"))
        applyRiderFriction();
}

// Wheel friction is an absolute value taken from the two members, not a multiple of the
// template's, so no pairing is needed. A wheel that is missing or is not a physics object is
// passed over.
void Bike::applyWheelFriction()
{
    const std::pair<uint32_t, float> wheels[] = {{kPartFrontWheel, m_frontWheelFriction},
                                                 {kPartBackWheel, m_backWheelFriction}};
    for (const auto& [hash, friction] : wheels) {
        BaseObject* wheel = findPart(hash);
        if (!BulletObject::isBulletObject(wheel))
            continue;
        static_cast<BulletObject*>(wheel)->setFriction(friction);
        static_cast<BulletObject*>(wheel)->applyPhysicsSettings();
    }
}

void Bike::setBikeFrictionFactor(float factor)
{
    if (!acceptSetting(factor, "setBikeFrictionFactor"))
        return;
    m_bikeFrictionFactor = factor;
    // A factor of 1 gives both wheels a friction of 10. Any separate front or back value set
    // before is overwritten.
    m_frontWheelFriction = factor * 10.0f;
    m_backWheelFriction = factor * 10.0f;
    applyWheelFriction();
}

// ---- Buoyancy ----

void Bike::setBikeBuoyancyFactor(float factor)
{
    if (storeSetting(m_bikeBuoyancyFactor, factor, "setBikeBuoyancyFactor"))
        m_bikeBuoyancy = factor * 0.8f;
}

void Bike::setRiderBuoyancyFactor(float factor)
{
    if (storeSetting(m_riderBuoyancyFactor, factor, "setRiderBuoyancyFactor"))
        m_riderBuoyancy = factor * 0.35f;
}

// ---- Freezing ----

void Bike::applyFreeze(Dummy dummy, bool freeze)
{
    // A body is held when either the dummy's stored flag or the freeze argument asks for it, and
    // is released only when neither does. The argument is not stored, so it lasts until the next
    // call without it.
    kz::ObjectList bodies;
    collectBodies(dummyPart(dummy), bodies);
    // With the editor's simulation off both the flag and the argument are ignored, and every body
    // is made dynamic again.
    if (isEditorRunning() && isEditorSimulationOff()) {
        for (int32_t i = 0; i < bodies.getCount(); ++i) {
            BulletObject* body = bodyAt(bodies, i);
            if ((body->getPhysicsFlags() & BulletObject::Dynamic) == 0)
                body->setDynamic(true);
        }
        return;
    }
    const bool frozen = dummy == BikeDummy ? m_bikeFreezed : m_riderFreezed;
    const bool keepMotion = dummy == BikeDummy ? m_bikeFreezeKeepMotion : m_riderFreezeKeepMotion;
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        BulletObject* body = bodyAt(bodies, i);
        if (body->getRigidBody() == nullptr)
            continue;
        const bool dynamic = (body->getPhysicsFlags() & BulletObject::Dynamic) != 0;
        if ((frozen || freeze) && dynamic) {
            // The velocities are settled while the body is still dynamic, before the switch.
            // Without keepMotion they are zeroed, so the old motion is not there when the body is
            // released.
            body->setLinearVelocity(keepMotion ? body->getLinearVelocity() : kz::Vector3<float>());
            body->setAngularVelocity(keepMotion ? body->getAngularVelocity() : kz::Vector3<float>());
            body->setDynamic(false);
        } else if (!frozen && !freeze && !dynamic) {
            body->setDynamic(true);
        }
    }
}

void Bike::applyBikeFreeze(bool freeze)
{
    applyFreeze(BikeDummy, freeze);
}

void Bike::applyRiderFreeze(bool freeze)
{
    applyFreeze(RiderDummy, freeze);
}

void Bike::setRiderFreezed(bool freezed)
{
    // Clearing the flag releases nothing by itself: the bodies become dynamic at the next
    // applyFreeze call that finds both the flag and its argument off.
    m_riderFreezed = freezed;
    if (!freezed)
        return;
    // Passing false is enough here because the stored flag is already true.
    applyFreeze(RiderDummy, false);
    // Freezing the rider holds the bike too, by argument only, so m_bikeFreezed stays as it was.
    // After a processed crash the two are handled apart and the bike moves on.
    if ((m_flags & FlagCrashProcessed) == 0)
        applyFreeze(BikeDummy, true);
}

void Bike::setBikeFreezed(bool freezed)
{
    m_bikeFreezed = freezed;
    if (!freezed)
        return;
    applyFreeze(BikeDummy, false);
    if ((m_flags & FlagCrashProcessed) == 0)
        applyFreeze(RiderDummy, true);
}

void Bike::freezeAll()
{
    // Both flags are set before the calls, which read them. Going past the two setters freezes
    // bike and rider alike even after a crash.
    m_bikeFreezed = true;
    m_riderFreezed = true;
    applyFreeze(BikeDummy, false);
    applyFreeze(RiderDummy, false);
    releaseContactEffects();
    stopSounds();
}

// Editor::isSimulationEnabled, negated; the simulation is not off without an editor.
bool Bike::isEditorSimulationOff() const
{
    const Editor* editor = Editor::current();
    return editor != nullptr && !editor->isSimulationEnabled();
}
