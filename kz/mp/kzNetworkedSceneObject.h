#pragma once

#include "kz/mp/kzLocalCompositeObject.h"

namespace kz {
class BaseObject;
}

namespace kz::mp {

class NetworkedBulletObject;

// A scene tree replicated as one composite: the root scene object gives the root state, and every
// rigid body of the tree (not inside another rigid body) becomes a member sampled relative to the
// root. Members are numbered in depth-first child order, the order in which the receiving peer
// finds their stand-ins.
class NetworkedSceneObject : public LocalCompositeObject {
public:
    NetworkedSceneObject();
    ~NetworkedSceneObject() override;

    // Range 100 on every axis; the members are built anew from the root object's tree and the
    // root is sampled before the composite initialisation.
    void init(uint32_t tick) override;
    // Samples the root, collects the due members and samples every member relative to the root.
    void setTick(uint32_t tick) override;
    // The composite state, without the log line of LocalCompositeObject.
    void saveState(StateWriter& writer) override;
    // Per member, in member order: world position, world rotation (x, y, z, w), world linear and
    // angular velocity (13 floats); no count.
    void saveBodyStates(StateWriter& writer) override;
    // Puts every member's body into the state read: pose, velocities, no accumulated force or
    // torque, awake.
    void loadBodyStates(StateReader& reader) override;

    // The scene object whose tree is replicated (not owned).
    BaseObject* getRootObject() const { return m_physicsObject; }
    void setRootObject(BaseObject* root) { m_physicsObject = root; }
    // The member of the rigid body named "BikeBody", or null.
    NetworkedBulletObject* getBodyMember() const { return m_bodyMember; }

    // One member per qualifying rigid body of the root's tree, in depth-first child order.
    void buildMembers();
    // Root state from the root object: its world matrix, position and rotation; the linear
    // velocity of the body member. The angular velocity stays zero.
    void sampleRoot();

private:
    void walk(BaseObject* node, const Matrix<float>& transform);
    void destroyMembers();

    NetworkedBulletObject* m_bodyMember = nullptr;
};

} // namespace kz::mp
