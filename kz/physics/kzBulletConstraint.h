#pragma once

#include <cstdint>

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"
#include "kz/graphics/engine/scene/kzSceneObject.h"
#include "kz/physics/kzBulletWorld.h"

class btDynamicsWorld;
class btRigidBody;
class btTypedConstraint;

namespace kz {

class BaseObject;
class BulletObject;
class InputStream;
class OutputStream;

namespace physics {
class RecordReader;
}

// A joint between two physics objects. The engine side keeps the description (the objects, an
// anchor and a frame rotation in each object's space, the kind's parameters) and owns the library
// constraint built from it; it outlives that constraint, which exists only while both objects
// have rigid bodies. Construction registers the joint with the world service, destruction
// unregisters it; each attached object lists the joint once.
//
// Kind records start with the two names; object sides are stored as the key of the attached
// object (SceneConstraint::keyOf) and resolved in the owner's tree when read.
class BulletConstraint : public WorldConstraint, public graphics::engine::SceneConstraint {
public:
    enum Kind : uint8_t { KindSpring = 0, KindBallSocket = 1, KindHinge = 2, KindGeneric = 3 };

    ~BulletConstraint() override;

    BulletConstraint(const BulletConstraint&) = delete;
    BulletConstraint& operator=(const BulletConstraint&) = delete;

    // Same kind, world, objects and parameters; no names, not added.
    BulletConstraint* clone() override = 0;
    // Builds when there is no library constraint yet; adds it and wakes both objects. Stays out
    // (added false) while it cannot be built. An added joint keeps its library constraint in the
    // dynamics world only while both bodies are in it: it follows them out and back in.
    void addToWorld() override;
    // Removes and deletes the library constraint; added is cleared.
    void removeFromWorld() override;
    uint8_t getType() const override = 0;
    bool isAdded() const override { return m_added; }
    // Deletes the library constraint (taking it out of the world first) and builds it again when
    // both objects have rigid bodies; re-adds it when added.
    void rebuild() override;
    void onObjectRemoved(BulletObject* object) override;
    void onBodyWorldChanged() override;
    // Whether the library constraint is in the dynamics world now.
    bool isInLibraryWorld() const { return m_inLibraryWorld; }

    BulletObject* getObject(int index) const { return validIndex(index) ? m_objects[index] : nullptr; }
    // Moves the side to the object (either list is kept right); records its key. No rebuild.
    void setObject(int index, BulletObject* object);
    uint32_t getObjectKey(int index) const { return validIndex(index) ? m_objectKeys[index] : 0; }
    BaseObject* getJoinedObject(int index) const override;
    void joinObject(int index, BaseObject* object) override;

    BulletWorld* getWorld() const { return m_world; }
    // Moves the registration to the new world as well, so that no registry keeps a stale entry.
    void setWorld(BulletWorld* world);

    virtual Vector3<float>* getPivot(int index) = 0;
    virtual Quaternion<float>* getFrameRotation(int index) = 0;

    bool write(OutputStream& out, BaseObject* owner) override;
    // Names, then the kind's record; sides are resolved in the owner's tree when there is one.
    // False when the record is cut short.
    bool read(InputStream& in, BaseObject* owner);
    // Whether the stream constructor's read succeeded.
    bool wasReadWhole() const { return m_readWhole; }

    // The enabled state lives in the library constraint's enabled flag (which the library clears
    // itself when a joint breaks); the record keeps a copy, so that a rebuilt library constraint
    // starts in the same state and a joint the library broke stays broken.
    // True while the constraint is in the world and its library constraint is enabled.
    bool reportsEnabled() const;
    // Sets both flags; takes effect with the next step, no rebuild.
    void setEnabled(bool enabled);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }
    // Disabled at once, both objects woken so that the parts come apart.
    void breakConstraint();
    bool isDisabled() const { return m_disabled; }
    void setDisabled(bool disabled) { setEnabled(!disabled); }
    bool getDisableCollisions() const { return m_disableCollisions; }
    btTypedConstraint* getLibraryConstraint() const { return m_constraint; }

protected:
    BulletConstraint(BulletWorld* world, BulletObject* object0, BulletObject* object1, bool disableCollisions);

    static bool validIndex(int index) { return index == 0 || index == 1; }
    // The library constraint between the two bodies, user pointer not yet set.
    virtual btTypedConstraint* build(btRigidBody& body0, btRigidBody& body1) = 0;
    virtual void writeBody(OutputStream& out) = 0;
    virtual void readBody(physics::RecordReader& reader, BaseObject* owner) = 0;
    // The generic kind also wakes both objects when a rebuild puts it back.
    virtual bool wakesOnRebuild() const { return false; }

    // An object side of a record: the key, then resolution in the owner's tree.
    void writeObjectKey(OutputStream& out, int index) const;
    void readObjectKey(physics::RecordReader& reader, int index, BaseObject* owner);
    void wakeObjects();
    btDynamicsWorld* dynamicsWorld() const;
    // Out of the world when added, then deleted; a library constraint that was disabled leaves
    // the record disabled.
    void dropLibraryConstraint();
    // Puts the library constraint into the dynamics world when added and both bodies are there,
    // takes it out otherwise. True when it entered.
    bool syncLibraryWorld();
    bool bodiesInWorld() const;
    // The setters' one rule: a value is written only when it differs, then the constraint is
    // rebuilt (it keeps its added state). True when it changed.
    template <typename T>
    bool updateValue(T& field, const T& value)
    {
        if (field == value) {
            return false;
        }
        field = value;
        rebuild();
        return true;
    }

    bool m_disabled = false;
    bool m_added = false;
    bool m_inLibraryWorld = false;
    uint32_t m_objectKeys[2] = {0, 0};
    BulletWorld* m_world = nullptr;
    btTypedConstraint* m_constraint = nullptr;
    BulletObject* m_objects[2] = {nullptr, nullptr};
    bool m_disableCollisions = false;
    bool m_readWhole = true;
};

// A spring along the line between the two anchors, pulling them towards the rest length.
class BulletSpring : public BulletConstraint {
public:
    BulletSpring(BulletWorld* world, BulletObject* object0, BulletObject* object1, const Vector3<float>& anchor0,
                 const Vector3<float>& anchor1, float stiffness, float damping, float spare, float restLength,
                 bool disableCollisions);
    BulletSpring(InputStream& in, BaseObject* owner);

    BulletConstraint* clone() override;
    uint8_t getType() const override { return KindSpring; }
    Vector3<float>* getPivot(int index) override { return &m_anchors[validIndex(index) ? index : 0]; }
    // A spring has no frame rotation: always the identity.
    Quaternion<float>* getFrameRotation(int index) override;

    float getStiffness() const { return m_stiffness; }
    float getDamping() const { return m_damping; }
    float getSpare() const { return m_spare; }
    float getRestLength() const { return m_restLength; }
    const Vector3<float>& getAnchor(int index) const { return m_anchors[validIndex(index) ? index : 0]; }

    // Each writes only a changed value, then rebuilds.
    void setStiffness(float stiffness) { updateValue(m_stiffness, stiffness); }
    void setDamping(float damping) { updateValue(m_damping, damping); }
    void setSpare(float spare) { updateValue(m_spare, spare); }
    void setRestLength(float restLength) { updateValue(m_restLength, restLength); }
    // The anchor on an object's side, in that object's space; other indices do nothing.
    void setAnchor(int index, const Vector3<float>& anchor)
    {
        if (validIndex(index)) {
            updateValue(m_anchors[index], anchor);
        }
    }

protected:
    btTypedConstraint* build(btRigidBody& body0, btRigidBody& body1) override;
    void writeBody(OutputStream& out) override;
    void readBody(physics::RecordReader& reader, BaseObject* owner) override;

private:
    float m_stiffness = 0.0f;
    float m_damping = 0.0f;
    float m_spare = 0.0f; // stored, copied and saved; no build uses it
    float m_restLength = 0.0f;
    Vector3<float> m_anchors[2];
    Quaternion<float> m_identity;
};

// A cone-twist joint.
class BulletBallSocket : public BulletConstraint {
public:
    BulletBallSocket(BulletWorld* world, BulletObject* object0, BulletObject* object1, const Vector3<float>& anchor0,
                     const Vector3<float>& anchor1, const Quaternion<float>& rotation0,
                     const Quaternion<float>& rotation1, float swingSpan1, float swingSpan2, float twistSpan,
                     float softness, float biasFactor, float relaxationFactor, bool disableCollisions);
    BulletBallSocket(InputStream& in, BaseObject* owner);

    BulletConstraint* clone() override;
    uint8_t getType() const override { return KindBallSocket; }
    Vector3<float>* getPivot(int index) override { return &m_anchors[validIndex(index) ? index : 0]; }
    Quaternion<float>* getFrameRotation(int index) override { return &m_rotations[validIndex(index) ? index : 0]; }

    float getSoftness() const { return m_softness; }
    float getBiasFactor() const { return m_biasFactor; }
    float getRelaxationFactor() const { return m_relaxationFactor; }
    float getSwingSpan1() const { return m_swingSpan1; }
    float getSwingSpan2() const { return m_swingSpan2; }
    float getTwistSpan() const { return m_twistSpan; }

protected:
    btTypedConstraint* build(btRigidBody& body0, btRigidBody& body1) override;
    void writeBody(OutputStream& out) override;
    void readBody(physics::RecordReader& reader, BaseObject* owner) override;

private:
    float m_softness = 1.0f;
    float m_biasFactor = 0.3f;
    float m_relaxationFactor = 1.0f;
    float m_swingSpan1 = 1e18f;
    float m_swingSpan2 = 1e18f;
    float m_twistSpan = 1e18f;
    Vector3<float> m_anchors[2];
    Quaternion<float> m_rotations[2];
};

// A hinge about the frames' z axes, with limits and an optional angular motor.
class BulletHinge : public BulletConstraint {
public:
    // The motor starts off.
    BulletHinge(BulletWorld* world, BulletObject* object0, BulletObject* object1, const Vector3<float>& anchor0,
                const Vector3<float>& anchor1, const Quaternion<float>& rotation0, const Quaternion<float>& rotation1,
                float lowerLimit, float upperLimit, float softness, float biasFactor, float relaxationFactor,
                bool disableCollisions);
    BulletHinge(InputStream& in, BaseObject* owner);

    BulletConstraint* clone() override;
    uint8_t getType() const override { return KindHinge; }
    Vector3<float>* getPivot(int index) override { return &m_anchors[validIndex(index) ? index : 0]; }
    Quaternion<float>* getFrameRotation(int index) override { return &m_rotations[validIndex(index) ? index : 0]; }

    // Takes effect at the next build.
    void setMotor(bool enabled, float targetVelocity, float maxImpulse);
    bool isMotorEnabled() const { return m_motorEnabled; }
    float getMotorTargetVelocity() const { return m_motorTargetVelocity; }
    float getMotorMaxImpulse() const { return m_motorMaxImpulse; }
    float getSoftness() const { return m_softness; }
    float getBiasFactor() const { return m_biasFactor; }
    float getRelaxationFactor() const { return m_relaxationFactor; }
    float getLowerLimit() const { return m_lowerLimit; }
    float getUpperLimit() const { return m_upperLimit; }

protected:
    btTypedConstraint* build(btRigidBody& body0, btRigidBody& body1) override;
    void writeBody(OutputStream& out) override;
    void readBody(physics::RecordReader& reader, BaseObject* owner) override;

private:
    float m_softness = 0.9f;
    float m_biasFactor = 0.3f;
    float m_relaxationFactor = 1.0f;
    // Lower above upper: the hinge turns freely.
    float m_lowerLimit = 0.0f;
    float m_upperLimit = -1.0f;
    float m_motorTargetVelocity = 0.0f;
    float m_motorMaxImpulse = 0.0f;
    bool m_motorEnabled = false;
    Vector3<float> m_anchors[2];
    Quaternion<float> m_rotations[2];
};

// Builds the constraint of a kind code from its record (the scene objects' constraint reader).
// Null with failed clear for an unknown kind (nothing read); null with failed set for a record
// that cannot be read whole.
BulletConstraint* readConstraint(uint8_t kind, InputStream& in, BaseObject* owner, bool& failed);

// Start-up registration: the scene objects' constraint reader, and ForceObject (2) and
// BulletConstraintObject (3) in the object serializer's physics factory.
void registerConstraintKinds();

} // namespace kz
