#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

// The rider's physics values of a bike type, named by their configuration keys.
struct BikeRiderParameters {
    float healSpeed = 0.0f;
    float minimumDamageThreshold = 0.0f;
    float detachDamageThreshold = 0.0f;
    float detachDamageThresholdCrash = 0.0f;
    float detachedStiffness = 0.0f;
    float unconsciousDamageThreshold = 0.0f;
    float unconsciousDamageThresholdCrash = 0.0f;
    float unconsciousStiffness = 0.0f;
    float boneSnapThreshold = 0.0f;
    float fireGrowth = 0.0f;
    float fireReduction = 0.0f;
    float bailChargeSpeed = 0.0f;
    // Stored multiplied by the bike's ejection factors.
    float ejectionForce = 1.0f;
    float ejectionForceMin = 0.0f;
    // Front, back, up, down.
    float fakeForceFly[4] = {};
};

// The bike's physics values of a bike type, named by their configuration keys. The wheel
// frictions are the bike's settings, not part of these.
struct BikeParameters {
    // Stored multiplied by the bike's reverse, power, engine-brake and brake factors.
    float maxReverse = 0.0f;
    float accelerationPower = 0.0f;
    float accelerationBrake = 0.0f;
    float accelerationBodyForce = 0.0f;
    float engineDamping = 0.0f;
    float maximumVelocity = 0.0f;
    float brakePowerBack = 0.0f;
    float brakePowerFront = 0.0f;
    float fakeForce = 0.0f;
    float fakeForceVelocityReduce = 0.0f;
    float fakeForceDude = 0.0f;
    float leanSpeed = 0.0f;
    int32_t fakeForceDelayOnBackWheel = 0;
    float fireGrowth = 0.0f;
    float fireReduction = 0.0f;
    kz::String explosionFilename;
    float shiftLoadReduce = 0.0f;
    float frontSpringSoftness = 3000.0f;
    float backSpringSoftness = 3000.0f;
    float frontSpringDamping = 0.001f;
    float backSpringDamping = 0.001f;
    float frontWheelSpringSoftness = 35000.0f;
    float frontWheelSpringDamping = 0.000075f;
    float backWheelSpringSoftness = 35000.0f;
    float backWheelSpringDamping = 0.000075f;
    float backWheelSpring2Softness = 10000.0f;
    float backWheelSpring2Damping = 1.0f;
    float curveLeanAmount = 0.0f;
    float curveClampAmount = 0.0f;
    float curveDetachAmount = 0.0f;
    float curveSlowAmount = 0.0f;
    float curveHandleAmount = 0.0f;
    float curveForceAmount = 0.0f;
    float curveLeanAmountFront = 0.0f;
    float curveLeanAmountBack = 0.0f;
    float rpmSeekSpeedMul = 0.0f;
    float rpmClutch = 0.95f;
    float rpmMin = 0.0f;
    float rpmMax = 0.0f;
    float rpmMaxAdd = 0.0f;
    float rpmMul = 0.0f;
    kz::DynamicArray<float> rpmShiftDown{2};
    kz::DynamicArray<float> rpmGearDiv{2};
    float rpmAccelCurrent = 0.0f;
    float rpmDecelCurrent = 0.0f;
    float rpmAccelTarget = 0.0f;
    float rpmDecelTarget = 0.0f;
    kz::String engineSound;
    // The lean pose points: front, mid, back (x and y from the configuration, z 0).
    kz::Vector3<float> frontPivot[3];
    kz::Vector3<float> backPivot[3];
};

// A bike type as the bike takes it from the bike catalogue: its model and both value sets.
struct BikeTypeValues {
    uint32_t modelId = 0;
    BikeRiderParameters rider;
    BikeParameters bike;
};
