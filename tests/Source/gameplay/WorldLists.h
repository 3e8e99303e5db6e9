#pragma once

// The physics world's collision objects and joints as values, in the world's order, so that two
// worlds compare entry for entry without their addresses.

#include "tools/racefixture/BodyTrace.h"

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <string>
#include <vector>

namespace world_lists {

// 64-bit hash over raw bytes, continued from the running value.
struct Hash {
    uint64_t value = 1469598103934665603ull;
    void add(const void* bytes, size_t size) { value = racefixture::BodyTrace::hashBits(bytes, size, value); }
    template <typename T> void add(const T& v) { add(&v, sizeof v); }
};

// What a collision object is to the world, without its address: pose, velocities, kind, filter,
// the library's hidden per-body values.
inline uint64_t objectHash(const btCollisionObject& object)
{
    Hash hash;
    hash.add(object.getWorldTransform());
    hash.add(object.getInterpolationWorldTransform());
    hash.add(object.getCollisionFlags());
    hash.add(object.getActivationState());
    hash.add(object.getDeactivationTime());
    hash.add(object.getIslandTag());
    hash.add(object.getCompanionId());
    hash.add(object.getHitFraction());
    if (const btBroadphaseProxy* proxy = object.getBroadphaseHandle()) {
        hash.add(proxy->m_collisionFilterGroup);
        hash.add(proxy->m_collisionFilterMask);
        hash.add(proxy->m_uniqueId);
    }
    if (const btRigidBody* body = btRigidBody::upcast(&object)) {
        hash.add(body->getLinearVelocity());
        hash.add(body->getAngularVelocity());
        hash.add(body->getTotalForce());
        hash.add(body->getTotalTorque());
        hash.add(body->getInvInertiaTensorWorld());
        hash.add(body->getGravity());
    }
    return hash.value;
}

// The world's collision objects, a separator, then its joints (each by its two bodies), in the
// world's order.
inline std::vector<uint64_t> worldLists(btDiscreteDynamicsWorld& world)
{
    std::vector<uint64_t> lists;
    const btCollisionObjectArray& objects = world.getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i)
        lists.push_back(objectHash(*objects[i]));
    lists.push_back(0);
    for (int i = 0; i < world.getNumConstraints(); ++i) {
        const btTypedConstraint* joint = world.getConstraint(i);
        lists.push_back(objectHash(joint->getRigidBodyA()) ^ (objectHash(joint->getRigidBodyB()) << 1));
    }
    return lists;
}

// "equal", or the first tick (of the world's record: 0 is the reset) and entry where two records
// part.
inline std::string firstDifference(const std::vector<std::vector<uint64_t>>& a, const std::vector<std::vector<uint64_t>>& b,
                            const char* entry)
{
    for (size_t tick = 0; tick < a.size() || tick < b.size(); ++tick) {
        if (tick >= a.size() || tick >= b.size())
            return "tick " + std::to_string(tick) + ": one record ends";
        for (size_t i = 0; i < a[tick].size() || i < b[tick].size(); ++i)
            if (i >= a[tick].size() || i >= b[tick].size() || a[tick][i] != b[tick][i])
                return "tick " + std::to_string(tick) + ", " + entry + " " + std::to_string(i);
    }
    return "equal";
}

} // namespace world_lists
