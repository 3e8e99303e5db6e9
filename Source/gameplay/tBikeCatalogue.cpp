// The bike types of the bike catalogue, as the bike takes them.
#include "Source/gameplay/tBike.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/tGameBase.h"

namespace {

// Makes the target an exact copy in the same order. The clear matters when a BikeTypeValues is
// filled a second time: without it the new gears would be appended behind the old ones. An empty
// source leaves an empty list.
void copyList(const kz::Array<float>& from, kz::DynamicArray<float>& to)
{
    to.clear();
    for (int i = 0; i < from.getCount(); ++i)
        to.pushBack(from[i]);
}

} // namespace

// Copies a catalogue entry field by field into the bike's own structures, rider first and then
// bike. No value is checked, scaled or clamped here, and the test for a valid configuration is
// left to lookUpBikeType. A parameter added to the catalogue reaches the bike after a matching
// line is added here.
void Bike::valuesOfBikeInfo(const BikeInfo& info, BikeTypeValues& type)
{
    // The entry's graphics id becomes the model id under which the bike's model is looked up.
    type.modelId = info.m_graphics;
    const BikeInfo::RiderConfig& rider = info.m_rider;
    BikeRiderParameters& r = type.rider;
    r.healSpeed = rider.healSpeed;
    r.minimumDamageThreshold = rider.minimumDamageThreshold;
    r.detachDamageThreshold = rider.detachDamageThreshold;
    r.detachDamageThresholdCrash = rider.detachDamageThresholdCrash;
    r.detachedStiffness = rider.detachedStiffness;
    r.unconsciousDamageThreshold = rider.unconsciousDamageThreshold;
    r.unconsciousDamageThresholdCrash = rider.unconsciousDamageThresholdCrash;
    r.unconsciousStiffness = rider.unconsciousStiffness;
    r.boneSnapThreshold = rider.boneSnapThreshold;
    r.fireGrowth = rider.fireGrowth;
    r.fireReduction = rider.fireReduction;
    r.bailChargeSpeed = rider.bailChargeSpeed;
    r.ejectionForce = rider.ejectionForce;
    r.ejectionForceMin = rider.ejectionForceMin;
    // The length 4 is fixed here and has to match the arrays on both sides.
    for (int i = 0; i < 4; ++i)
        r.fakeForceFly[i] = rider.fakeForceFly[i];

    const BikeInfo::BikeConfig& bike = info.m_bike;
    BikeParameters& b = type.bike;
    b.maxReverse = bike.maxReverse;
    b.accelerationPower = bike.accelerationPower;
    b.accelerationBrake = bike.accelerationBrake;
    b.accelerationBodyForce = bike.accelerationBodyForce;
    b.engineDamping = bike.engineDamping;
    b.maximumVelocity = bike.maximumVelocity;
    b.brakePowerBack = bike.brakePowerBack;
    b.brakePowerFront = bike.brakePowerFront;
    b.fakeForce = bike.fakeForce;
    b.fakeForceVelocityReduce = bike.fakeForceVelocityReduce;
    b.fakeForceDude = bike.fakeForceDude;
    b.leanSpeed = bike.leanSpeed;
    b.fakeForceDelayOnBackWheel = bike.fakeForceDelayOnBackWheel;
    b.fireGrowth = bike.fireGrowth;
    b.fireReduction = bike.fireReduction;
    b.explosionFilename = bike.explosionFilename;
    b.shiftLoadReduce = bike.shiftLoadReduce;
    b.frontSpringSoftness = bike.frontSpringSoftness;
    b.backSpringSoftness = bike.backSpringSoftness;
    b.frontSpringDamping = bike.frontSpringDamping;
    b.backSpringDamping = bike.backSpringDamping;
    b.frontWheelSpringSoftness = bike.frontWheelSpringSoftness;
    b.frontWheelSpringDamping = bike.frontWheelSpringDamping;
    b.backWheelSpringSoftness = bike.backWheelSpringSoftness;
    b.backWheelSpringDamping = bike.backWheelSpringDamping;
    b.backWheelSpring2Softness = bike.backWheelSpring2Softness;
    b.backWheelSpring2Damping = bike.backWheelSpring2Damping;
    b.curveLeanAmount = bike.curveLeanAmount;
    b.curveClampAmount = bike.curveClampAmount;
    b.curveDetachAmount = bike.curveDetachAmount;
    b.curveSlowAmount = bike.curveSlowAmount;
    b.curveHandleAmount = bike.curveHandleAmount;
    b.curveForceAmount = bike.curveForceAmount;
    b.curveLeanAmountFront = bike.curveLeanAmountFront;
    b.curveLeanAmountBack = bike.curveLeanAmountBack;
    b.rpmSeekSpeedMul = bike.rpmSeekSpeedMul;
    b.rpmClutch = bike.rpmClutch;
    b.rpmMin = bike.rpmMin;
    b.rpmMax = bike.rpmMax;
    b.rpmMaxAdd = bike.rpmMaxAdd;
    b.rpmMul = bike.rpmMul;
    // The two gear lists vary in length from bike to bike, so they go through copyList, while the
    // other rpm values are plain assignments.
    copyList(bike.rpmShiftDown, b.rpmShiftDown);
    copyList(bike.rpmGearDiv, b.rpmGearDiv);
    b.rpmAccelCurrent = bike.rpmAccelCurrent;
    b.rpmDecelCurrent = bike.rpmDecelCurrent;
    b.rpmAccelTarget = bike.rpmAccelTarget;
    b.rpmDecelTarget = bike.rpmDecelTarget;
    b.engineSound = bike.engineSound;
    // Both pivots have three components and share one loop.
    for (int i = 0; i < 3; ++i) {
        b.frontPivot[i] = bike.frontPivot[i];
        b.backPivot[i] = bike.backPivot[i];
    }
}

// Fills type from the catalogue entry of the id. It returns false when there is no game, no
// catalogue, no entry or no valid configuration, and type is then untouched, so a caller can set
// fallback values beforehand and keep them.
bool Bike::lookUpBikeType(uint16_t id, BikeTypeValues& type) const
{
    // Each step passes null on to the next, so a lookup made before the game or its catalogue
    // exists ends in the single test below.
    const GameBase* game = GameBase::getInstance();
    const BikeInfoManager* catalogue = game != nullptr ? game->m_pBikeInfoManager : nullptr;
    const BikeInfo* info = catalogue != nullptr ? catalogue->getBikeInfo(id) : nullptr;
    if (info == nullptr || !info->isConfigValid())
        return false;
    valuesOfBikeInfo(*info, type);
    return true;
}
