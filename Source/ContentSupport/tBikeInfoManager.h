#pragma once

#include "kz/base/kzArray.h"
#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <functional>

namespace kz {
class BaseObject;
class XMLNode;
namespace graphics {
class TextureCache;
}
} // namespace kz

// One bike of the catalogue: who may ride it, how the garage rates it, how it looks and the full
// physics configuration of the bike and its rider. The configuration's fields carry the names of
// the configuration file's keys.
class BikeInfo {
public:
    // The "rider" element of the configuration file.
    struct RiderConfig {
        float healSpeed = 0.0f;
        float minimumDamageThreshold = 0.0f;
        float detachDamageThreshold = 0.0f;
        float detachDamageThresholdCrash = 0.0f;
        float detachedStiffness = 0.0f;
        float unconsciousDamageThreshold = 0.0f;
        float unconsciousDamageThresholdCrash = 0.0f;
        float unconsciousStiffness = 0.0f;
        float boneSnapThreshold = 0.0f;
        float bailChargeSpeed = 0.0f;
        float ejectionForce = 0.0f;
        float ejectionForceMin = 0.0f;
        float fireGrowth = 0.0f;
        float fireReduction = 0.0f;
        // The child "fakeForceFly": front, back, up, down.
        float fakeForceFly[4] = {};
    };

    // The three points of one lean pivot.
    enum LeanPoint { LeanFront = 0, LeanMid = 1, LeanBack = 2, LeanPointCount = 3 };

    // The "bike" element of the configuration file.
    struct BikeConfig {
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
        float frontSpringSoftness = 0.0f;
        float backSpringSoftness = 0.0f;
        float frontSpringDamping = 0.0f;
        float backSpringDamping = 0.0f;
        float frontWheelSpringSoftness = 0.0f;
        float frontWheelSpringDamping = 0.0f;
        float backWheelSpringSoftness = 0.0f;
        float backWheelSpringDamping = 0.0f;
        float backWheelSpring2Softness = 0.0f;
        float backWheelSpring2Damping = 0.0f;
        float frontWheelFriction = 0.0f;
        float backWheelFriction = 0.0f;
        float curveLeanAmount = 0.0f;
        float curveClampAmount = 0.0f;
        float curveDetachAmount = 0.0f;
        float curveSlowAmount = 0.0f;
        float curveHandleAmount = 0.0f;
        float curveForceAmount = 0.0f;
        float curveLeanAmountFront = 0.0f;
        float curveLeanAmountBack = 0.0f;
        // From the "lean" children: front, mid and back point of each pivot, z always 0.
        kz::Vector3<float> frontPivot[LeanPointCount];
        kz::Vector3<float> backPivot[LeanPointCount];
        kz::Array<float> rpmShiftDown;
        kz::Array<float> rpmGearDiv;
        float rpmSeekSpeedMul = 0.0f;
        float rpmMul = 0.0f;
        float rpmMax = 0.0f;
        float rpmMaxAdd = 0.0f;
        float rpmMin = 0.0f;
        float rpmClutch = 0.0f;
        float rpmAccelCurrent = 0.0f;
        float rpmDecelCurrent = 0.0f;
        float rpmAccelTarget = 0.0f;
        float rpmDecelTarget = 0.0f;
        kz::String engineSound;
    };

    // The plain float keys of each element, in declaration order, with the field each fills.
    struct RiderFloatKey {
        const char* key;
        float RiderConfig::*field;
    };
    struct BikeFloatKey {
        const char* key;
        float BikeConfig::*field;
    };
    static constexpr int kRiderFloatKeyCount = 14;
    static constexpr int kBikeFloatKeyCount = 45;
    static const RiderFloatKey kRiderFloatKeys[kRiderFloatKeyCount];
    static const BikeFloatKey kBikeFloatKeys[kBikeFloatKeyCount];
    static const char* const kFakeForceFlyKeys[4];
    static const char* const kLeanPointKeys[LeanPointCount];

    uint16_t m_id = 0;
    uint16_t m_pack = 0;
    uint16_t m_licence = 0;
    uint8_t m_topSpeed = 0;
    uint8_t m_acceleration = 0;
    uint8_t m_agility = 0;
    uint8_t m_difficulty = 0;
    kz::String m_name;
    kz::String m_icon;
    uint32_t m_graphics = 0;
    RiderConfig m_rider;
    BikeConfig m_bike;
    // False when the configuration file was missing or broken, lacked an element, or held a value
    // the physics cannot take (not finite, or a gear divisor at or below 0): the bike then counts
    // as a type without configuration.
    bool m_configValid = false;

    bool isConfigValid() const { return m_configValid; }

    // Fills the rider configuration from a "rider" element.
    void readRiderConfig(const kz::XMLNode& element);
    // Fills the bike configuration from a "bike" element, then the pivots from its "lean" children.
    void readBikeConfig(const kz::XMLNode& element);
    // Whether every value is one the physics can take; one error line naming the bike, the file
    // and the key for each that is not.
    bool checkConfig(const kz::String& file) const;
};

// Every bike of the catalogue by id; owns the descriptions.
class BikeInfoManager {
public:
    BikeInfoManager();
    ~BikeInfoManager();
    BikeInfoManager(const BikeInfoManager&) = delete;
    BikeInfoManager& operator=(const BikeInfoManager&) = delete;

    // Reads a bikes file of the pack. False when the file is missing, not XML or has no root, or
    // when any bike's configuration failed; such a bike is kept all the same.
    bool readBikes(int32_t pack, const kz::String& path);
    // Every bike, ascending by id + 1000 x pack.
    void getSortedBikeInfos(kz::DynamicArray<BikeInfo*>& bikes) const;
    // 0 open, 2 the rider's licence is too low, 3 no such bike.
    int32_t getBikeLockState(uint16_t id) const;
    // The bike of the id, or null.
    BikeInfo* getBikeInfo(uint16_t id) const;
    // The id when the catalogue has a usable configuration for it; else the free bike, else the
    // first usable bike in the sorted order; the id itself when no bike is usable.
    int32_t usableBikeId(int32_t id) const;
    // The bike of the id (its low 16 bits) when its configuration is usable; null for a negative
    // id, an unknown one or a configuration that failed.
    const BikeInfo* getUsableBikeInfo(int32_t id) const;
    int32_t getBikeCount() const { return m_bikes.getCount(); }
    // Where the rider's licence level comes from; without one the licence is 0.
    void setLicenceSource(std::function<int32_t()> source) { m_licenceSource = std::move(source); }

    // The bike that is open without a licence.
    static constexpr uint16_t kFreeBikeId = 4;

    // Asks the cache for every texture that the materials of the tree's mesh objects use, so that
    // they are loaded before the bike is first shown.
    static void acquireTextures(kz::BaseObject* graphics, kz::graphics::TextureCache& cache);

private:
    // One "bike" element of a bikes file; false when its configuration failed.
    bool readBike(int32_t pack, const kz::XMLNode& element);
    // The textures of the bike's graphics object in the object library, when it has one.
    static void acquireGraphicsTextures(uint32_t graphics);
    // The configuration file "bikes/" + name into the bike; false when it failed.
    static bool readConfigFile(BikeInfo& bike, const kz::String& name);
    int32_t getLicenceLevel() const;

    kz::BucketHashMap<uint16_t, BikeInfo*> m_bikes;
    std::function<int32_t()> m_licenceSource;
};
