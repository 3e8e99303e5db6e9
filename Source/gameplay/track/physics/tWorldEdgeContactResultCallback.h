#pragma once

#include "kz/base/kzVector3.h"

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <cstdint>

// Sums what a probe touching the world learns: water (objects named "water_box" or water objects
// of the library), and the soft and hard edges of the playable world (bodies under parents named
// "world_limit_soft" and "world_limit_hard"), with the corrected positions that leave them.
class WorldEdgeContactResultCallback : public btCollisionWorld::ContactResultCallback {
public:
    static constexpr uint32_t FlagSoftLimit = 0x1;
    static constexpr uint32_t FlagHardLimit = 0x2;
    static constexpr uint32_t FlagWater = 0x4;

    WorldEdgeContactResultCallback();

    // Back to nothing seen.
    void reset();

    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* object0, int part0, int index0,
                             const btCollisionObjectWrapper* object1, int part1, int index1) override;

    // The summed push, normalised (a zero push stays zero), which is also kept as the push.
    kz::Vector3<float> getPushDirection();

    uint32_t getFlags() const { return m_flags; }
    const kz::Vector3<float>& getHardPoint() const { return m_hardPoint; }
    const kz::Vector3<float>& getSoftPoint() const { return m_softPoint; }
    float getSquaredDepthSum() const { return m_squaredDepthSum; }
    const float* getWaterColourSum() const { return m_waterColourSum; }
    int32_t getWaterContactCount() const { return m_waterContactCount; }
    const kz::Vector3<float>& getPush() const { return m_push; }

private:
    uint32_t m_flags = 0;
    kz::Vector3<float> m_hardPoint;
    kz::Vector3<float> m_softPoint;
    float m_squaredDepthSum = 0.0f;
    float m_waterColourSum[4] = {};
    int32_t m_waterContactCount = 0;
    kz::Vector3<float> m_push;
};
