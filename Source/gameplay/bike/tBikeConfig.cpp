// The bike type's values and the defaults of the per-track settings.
#include "Source/gameplay/bike/tBike.h"

#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/system/kzServiceRegistry.h"

using kz::BaseObject;
using kz::BulletObject;

namespace {

// The model's prototype in the object library, or null.
BaseObject* modelTemplate(uint32_t modelId)
{
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    kz::graphics::engine::ObjectCollection::ObjectInfo* entry =
        library != nullptr ? library->findEntry(modelId, false) : nullptr;
    return entry != nullptr ? entry->getPrototypeObject() : nullptr;
}

// The result is the first body collected, or null when the object is null or has no body under it.
// The kind filter is what makes the downcast valid, so the two must change together.
BulletObject* firstBody(BaseObject* object)
{
    if (object == nullptr)
        return nullptr;
    kz::ObjectList bodies;
    object->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, 0);
    return bodies.getCount() > 0 ? static_cast<BulletObject*>(bodies[0]) : nullptr;
}

} // namespace

// Sets only the fields listed and leaves the rest of m_bike and m_rider as they were.
// loadBikeConfig replaces both structures whole when it finds the type, so these values last only
// if they are set before a load that finds none.
void Bike::setTypeDefaults()
{
    m_bike.frontSpringSoftness = 3000.0f;
    m_bike.backSpringSoftness = 3000.0f;
    m_bike.frontSpringDamping = 0.001f;
    m_bike.backSpringDamping = 0.001f;
    m_bike.frontWheelSpringSoftness = 35000.0f;
    m_bike.frontWheelSpringDamping = 0.000075f;
    m_bike.backWheelSpringSoftness = 35000.0f;
    m_bike.backWheelSpringDamping = 0.000075f;
    m_bike.backWheelSpring2Softness = 10000.0f;
    m_bike.backWheelSpring2Damping = 1.0f;
    m_bike.rpmClutch = 0.95f;
    m_rider.ejectionForce = 1.0f;
    m_rider.ejectionForceMin = 0.0f;
    m_rider.bailChargeSpeed = 0.0f;
}

const BikeInfo* Bike::lookUpBikeType() const
{
    const GameBase* game = GameBase::getInstance();
    const BikeInfoManager* catalogue = game != nullptr ? game->m_pBikeInfoManager : nullptr;
    return catalogue != nullptr ? catalogue->getUsableBikeInfo(m_bikeId) : nullptr;
}

// An unknown type returns before anything is written: the model, the tuning values and the
// per-track settings all stay as they were, since resetSettings is not reached either.
void Bike::loadBikeConfig()
{
    const BikeInfo* type = lookUpBikeType();
    if (type == nullptr)
        return;
    // Must be set before resetSettings runs below, because the template lookups find the prototype
    // by this id.
    m_modelId = type->m_graphics;
    m_rider = type->m_rider;
    m_bike = type->m_bike;
    // Each scaled value starts from the catalogue entry, not from the member, so loading again
    // does not compound the factor. A type force of 2 with a factor of 1.5 gives 3 on every load.
    m_rider.ejectionForce = type->m_rider.ejectionForce * m_ejectionForceFactor;
    m_rider.ejectionForceMin = type->m_rider.ejectionForceMin * m_ejectionForceMinFactor;
    m_bike.maxReverse = type->m_bike.maxReverse * m_reversePowerFactor;
    m_bike.accelerationPower = type->m_bike.accelerationPower * m_powerFactor;
    m_bike.accelerationBrake = type->m_bike.accelerationBrake * m_engineBrakeFactor;
    m_bike.brakePowerBack = type->m_bike.brakePowerBack * m_rearBrakePowerFactor;
    m_bike.brakePowerFront = type->m_bike.brakePowerFront * m_frontBrakePowerFactor;
    resetSettings();
}

// Puts the per-track settings back to their defaults. The friction and buoyancy factors are read
// here, not reset, so their scaling survives: a friction factor of 0.5 gives both wheels 5.
void Bike::resetSettings()
{
    // While this is false, onCollision and applyWaterEffects may add damage to the rider's parts.
    m_riderInvulnerable = false;
    m_bikeInvulnerable = false;
    m_riderToughness = 1.0f;
    m_bikeDurability = 1.0f;
    m_bikeObjectGravity = 0.0f;
    m_riderObjectGravity = 0.0f;
    m_bikeDisableWorldGravity = false;
    m_riderDisableWorldGravity = false;
    m_frontWheelFriction = m_bikeFrictionFactor * 10.0f;
    m_backWheelFriction = m_bikeFrictionFactor * 10.0f;
    m_riderBuoyancy = m_riderBuoyancyFactor * 0.35f;
    m_bikeBuoyancy = m_bikeBuoyancyFactor * 0.8f;
    m_bikeLockToDrivingLine = false;
    m_riderLockToDrivingLine = false;
    m_bikeFreezed = false;
    m_riderFreezed = false;
    m_bikeFreezeKeepMotion = false;
    m_riderFreezeKeepMotion = false;
    m_riderVibration = true;
    m_bikeVibration = true;
    // The contact handlers test these two flags before they play rider or bike sounds.
    m_riderSounds = true;
    m_bikeSounds = true;
    m_bikeMassFactor = 1.0f;
    m_riderMassFactor = 1.0f;
    m_bikeDisableGlobalDamping = false;
    m_riderDisableGlobalDamping = false;
    m_bikeHidden = false;
    m_riderHidden = false;
    readTemplateDefaults();
}

// Reads from the model's prototype, so changes made to a live bike do not alter the defaults.
void Bike::readTemplateDefaults()
{
    BaseObject* prototype = modelTemplate(m_modelId);
    BaseObject* light = prototype != nullptr ? prototype->findObject(kPartFrontlightSpot) : nullptr;
    // Both type and subtype must match before the cast to a light. A missing model, a missing part
    // or another kind of object falls back to white at intensity 1.
    if (light != nullptr && light->getType() == kz::OBJECT_TYPE_GRAPHICS &&
        light->getSubType() == kz::OBJECT_TYPE_LIGHT) {
        const auto* spot = static_cast<const kz::graphics::engine::LightObject*>(light);
        m_headlightColor = spot->getColor(0);
        m_headlightIntensity = spot->m_intensity;
    } else {
        m_headlightColor = kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
        m_headlightIntensity = 1.0f;
    }
    m_bikeLinearDamping = getDefaultBikeLinearDamping();
    m_bikeAngularDamping = getDefaultBikeAngularDamping();
    m_riderLinearDamping = getDefaultRiderLinearDamping();
    m_riderAngularDamping = getDefaultRiderAngularDamping();
}

// One body, the first found under the dummy, supplies the damping for the whole bike or rider.
// Without a model, dummy, body or body data the result is 0.
float Bike::templateDamping(Dummy dummy, bool linear) const
{
    const BulletObject* body = firstBody(templateDummy(dummy));
    const BulletObject::BulletObjectData* data = body != nullptr ? body->getBulletData() : nullptr;
    if (data == nullptr)
        return 0.0f;
    return linear ? data->m_linearDamping : data->m_angularDamping;
}

float Bike::getDefaultBikeLinearDamping() const
{
    return templateDamping(BikeDummy, true);
}

float Bike::getDefaultRiderLinearDamping() const
{
    return templateDamping(RiderDummy, true);
}

float Bike::getDefaultBikeAngularDamping() const
{
    return templateDamping(BikeDummy, false);
}

float Bike::getDefaultRiderAngularDamping() const
{
    return templateDamping(RiderDummy, false);
}

// Any value other than BikeDummy selects the rider's dummy. Null means that the model or the part
// was not found, which firstBody accepts.
BaseObject* Bike::templateDummy(Dummy dummy) const
{
    BaseObject* prototype = modelTemplate(m_modelId);
    return prototype != nullptr ? prototype->findObject(dummy == BikeDummy ? kPartBikeDummy : kPartRiderDummy) : nullptr;
}
