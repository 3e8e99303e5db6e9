/*
 * Joins two physics objects with Bullet constraints and reads or writes those joints as stream
 * records. The base class holds the two object slots, their keys and the wish to be in the world,
 * while a kind's build() makes the matching Bullet constraint from the two bodies. That Bullet
 * constraint is disposable: rebuild() deletes and remakes it, and syncLibraryWorld() puts it in
 * the dynamics world once it is wanted there and both bodies are present. Enabled state lives
 * outside it, in m_disabled, so it carries over from one build to the next. Loading enters through
 * readConstraint(), which picks the class by kind code; its stream constructor then runs read()
 * and readBody().
 */
#include "kz/physics/kzBulletConstraint.h"

#include <cmath>

#include <btBulletDynamicsCommon.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>

#include "kz/base/kzStream.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/scene/kzObjectFactory.h"
#include "kz/physics/kzBulletConstraintObject.h"
#include "kz/physics/kzBulletConvert.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzForceObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/physics/kzPhysicsRead.h"
#include "kz/system/kzServiceRegistry.h"

namespace kz {

namespace {

// Part of the stored record format: changing the value would make hinge records already written
// lose their motor block on reading.
constexpr uint8_t kTagHingeMotor = 1;

BulletWorld* processWorld()
{
    return getService<BulletWorld>();
}

// The parameter order is swapped against toBulletTransform(), which takes the anchor first.
btTransform frameOf(const Quaternion<float>& rotation, const Vector3<float>& anchor)
{
    return toBulletTransform(anchor, rotation);
}

// Adapter for setConstraintReader(): readConstraint() has other pointer types in its signature, so
// its address would not convert to the callback type even though the arguments and result do.
graphics::engine::SceneConstraint* readForScene(uint8_t kind, InputStream& in, graphics::engine::SceneObject* owner,
                                                bool& failed)
{
    return readConstraint(kind, in, owner, failed);
}

} // namespace

// ---- BulletConstraint ----

BulletConstraint::BulletConstraint(BulletWorld* world, BulletObject* object0, BulletObject* object1,
                                   bool disableCollisions)
    : m_world(world), m_disableCollisions(disableCollisions)
{
    if (m_world != nullptr) {
        m_world->registerConstraint(this);
    }
    // Goes through setObject() rather than plain assignment so that the objects get their back
    // entries and the keys are filled in.
    setObject(0, object0);
    setObject(1, object1);
}

BulletConstraint::~BulletConstraint()
{
    // The objects are told first, so that none keeps a pointer to this constraint once it is gone.
    for (int i = 0; i < 2; ++i) {
        if (m_objects[i] != nullptr) {
            m_objects[i]->removeConstraint(this);
            m_objects[i] = nullptr;
        }
    }
    // Must come while m_world is still set, because the dynamics world that has to release the
    // Bullet constraint is reached through it.
    dropLibraryConstraint();
    if (m_world != nullptr) {
        m_world->unregisterConstraint(this);
    }
}

btDynamicsWorld* BulletConstraint::dynamicsWorld() const
{
    return m_world != nullptr ? m_world->getDynamicsWorld() : nullptr;
}

// Takes the Bullet constraint out of the world and deletes it. m_added stays as it is, so a
// following rebuild() can put the replacement back in by itself.
void BulletConstraint::dropLibraryConstraint()
{
    if (m_constraint == nullptr) {
        return;
    }
    // Bullet disables a constraint itself when its breaking impulse is exceeded. Noting that here
    // keeps a broken joint broken after the next build.
    if (!m_constraint->isEnabled()) {
        m_disabled = true;
    }
    // The removal has to precede the delete, or the dynamics world would go on stepping a freed
    // constraint.
    if (m_inLibraryWorld) {
        if (btDynamicsWorld* world = dynamicsWorld()) {
            world->removeConstraint(m_constraint);
        }
        m_inLibraryWorld = false;
    }
    delete m_constraint;
    m_constraint = nullptr;
}

// Bullet gives a body its broadphase handle when it is added to a world and clears it on removal,
// so a null handle means the body is not being simulated. An empty slot or an object without a
// body counts as not in the world too.
bool BulletConstraint::bodiesInWorld() const
{
    for (BulletObject* object : m_objects) {
        const btRigidBody* body = object != nullptr ? object->getRigidBody() : nullptr;
        if (body == nullptr || body->getBroadphaseHandle() == nullptr) {
            return false;
        }
    }
    return true;
}

// Compares where the constraint should be with where it is and makes at most one add or remove
// call. Returns true just when the constraint has newly entered the world; no change and a removal
// both give false.
bool BulletConstraint::syncLibraryWorld()
{
    btDynamicsWorld* world = dynamicsWorld();
    // m_added is the caller's wish, the rest are the conditions for honouring it. A constraint
    // added before its bodies waits here until onBodyWorldChanged() runs this again.
    const bool wanted = m_added && m_constraint != nullptr && world != nullptr && bodiesInWorld();
    if (wanted == m_inLibraryWorld) {
        return false;
    }
    if (world != nullptr && m_constraint != nullptr) {
        if (wanted) {
            // The second argument turns off collisions between the two linked bodies. Bullet takes
            // it at this call, so a later change of m_disableCollisions needs a fresh add to have
            // effect.
            world->addConstraint(m_constraint, m_disableCollisions);
        } else {
            world->removeConstraint(m_constraint);
        }
    }
    m_inLibraryWorld = wanted;
    return wanted;
}

void BulletConstraint::onBodyWorldChanged()
{
    syncLibraryWorld();
}

// Bullet leaves sleeping bodies out of the simulation, so a joint that appears or breaks would
// show no effect on them until something else woke them.
void BulletConstraint::wakeObjects()
{
    for (BulletObject* object : m_objects) {
        if (object != nullptr) {
            object->setActive(true);
        }
    }
}

void BulletConstraint::addToWorld()
{
    // This rebuild() runs with m_added still false, so it creates the Bullet constraint without
    // placing it in the world.
    if (m_constraint == nullptr) {
        rebuild();
    }
    if (m_added || m_constraint == nullptr) {
        return;
    }
    btDynamicsWorld* world = dynamicsWorld();
    if (world == nullptr) {
        return;
    }
    // Has to be set before the sync, which reads it to decide whether the constraint belongs in
    // the world.
    m_added = true;
    syncLibraryWorld();
    wakeObjects();
}

// Deletes the Bullet constraint as well as withdrawing it; the next addToWorld() finds none and
// builds a new one from the current settings.
void BulletConstraint::removeFromWorld()
{
    dropLibraryConstraint();
    m_added = false;
}

// Remakes the Bullet constraint from the current fields and bodies. Without two bodies there is
// nothing to build, and the constraint stays absent while m_added keeps the wish for later.
void BulletConstraint::rebuild()
{
    // Comes first because it may set m_disabled from the old constraint, and the new one takes its
    // enabled state from that flag below.
    dropLibraryConstraint();
    btRigidBody* body0 = m_objects[0] != nullptr ? m_objects[0]->getRigidBody() : nullptr;
    btRigidBody* body1 = m_objects[1] != nullptr ? m_objects[1]->getRigidBody() : nullptr;
    if (body0 != nullptr && body1 != nullptr) {
        m_constraint = build(*body0, *body1);
        if (m_constraint != nullptr) {
            // Lets code that holds just the Bullet constraint get back to this object.
            m_constraint->setUserConstraintPtr(this);
            m_constraint->setEnabled(!m_disabled);
        }
    }
    // The sync stands on the left of the && so that it runs whatever wakesOnRebuild() answers.
    if (syncLibraryWorld() && wakesOnRebuild()) {
        wakeObjects();
    }
}

bool BulletConstraint::reportsEnabled() const
{
    return m_added && m_constraint != nullptr && m_constraint->isEnabled();
}

void BulletConstraint::setEnabled(bool enabled)
{
    // Stored even when nothing is built yet, so that rebuild() applies it to the constraint it
    // makes.
    m_disabled = !enabled;
    if (m_constraint != nullptr) {
        m_constraint->setEnabled(enabled);
    }
}

// Disables the joint but leaves it in the world, so setEnabled(true) can restore it. The bodies
// are woken because a resting pair may now have to fall apart.
void BulletConstraint::breakConstraint()
{
    setEnabled(false);
    wakeObjects();
}

// Clears the slots without calling back into the object, which is the one reporting its removal.
// With a slot empty, rebuild() ends up deleting the Bullet constraint and its references to the
// body.
void BulletConstraint::onObjectRemoved(BulletObject* object)
{
    bool changed = false;
    for (BulletObject*& slot : m_objects) {
        if (slot == object) {
            slot = nullptr;
            changed = true;
        }
    }
    if (changed) {
        rebuild();
    }
}

void BulletConstraint::setObject(int index, BulletObject* object)
{
    if (!validIndex(index)) {
        return;
    }
    // The new object is stored before the old one is told, so the check below sees the final
    // slots. Example: with A in both slots, putting B in slot 0 leaves A in slot 1, and A keeps
    // its entry.
    BulletObject* old = m_objects[index];
    m_objects[index] = object;
    // The other side may hold the same object: it keeps the entry then.
    if (old != nullptr && m_objects[1 - index] != old) {
        old->removeConstraint(this);
    }
    m_objectKeys[index] = keyOf(object);
    if (object != nullptr) {
        object->addConstraint(this);
    }
}

BaseObject* BulletConstraint::getJoinedObject(int index) const
{
    return getObject(index);
}

// An object that is not a Bullet object empties the slot instead of leaving the former one there.
void BulletConstraint::joinObject(int index, BaseObject* object)
{
    setObject(index, BulletObject::isBulletObject(object) ? static_cast<BulletObject*>(object) : nullptr);
}

void BulletConstraint::setWorld(BulletWorld* world)
{
    // Returning early avoids dropping and repeating the registration with the same world.
    if (world == m_world) {
        return;
    }
    if (m_world != nullptr) {
        m_world->unregisterConstraint(this);
    }
    m_world = world;
    if (m_world != nullptr) {
        m_world->registerConstraint(this);
    }
}

void BulletConstraint::writeObjectKey(OutputStream& out, int index) const
{
    out.writeUInt32(m_objectKeys[index]);
}

// Reads a key and tries to resolve it through the owner. If no Bullet object is found, the slot
// stays empty but the key is kept, so writeObjectKey() writes the same reference out again.
void BulletConstraint::readObjectKey(physics::RecordReader& reader, int index, BaseObject* owner)
{
    uint32_t key = 0;
    reader.readUInt32(key);
    // Emptying the slot also overwrites its key, which is why the key from the stream is stored
    // after this call.
    setObject(index, nullptr);
    m_objectKeys[index] = key;
    if (owner == nullptr || key == 0) {
        return;
    }
    BaseObject* found = owner->findObject(key);
    if (BulletObject::isBulletObject(found)) {
        setObject(index, static_cast<BulletObject*>(found));
    }
}

// Success is judged by the write position having moved forward, not by checking single writes.
bool BulletConstraint::write(OutputStream& out, BaseObject*)
{
    const int start = out.getWritePosition();
    m_firstName.save(out);
    m_secondName.save(out);
    writeBody(out);
    return out.getWritePosition() > start;
}

// Expects the order that write() produces: two names, then the body of the kind. finish() runs
// even after a failed name, and its result is kept for wasReadWhole(), since a constructor that
// calls this has no return value to pass on.
bool BulletConstraint::read(InputStream& in, BaseObject* owner)
{
    physics::RecordReader reader(in, "kz::BulletConstraint::read");
    if (reader.readKey(m_firstName) && reader.readKey(m_secondName)) {
        readBody(reader, owner);
    }
    m_readWhole = reader.finish();
    return m_readWhole;
}

// ---- BulletSpring ----

BulletSpring::BulletSpring(BulletWorld* world, BulletObject* object0, BulletObject* object1,
                           const Vector3<float>& anchor0, const Vector3<float>& anchor1, float stiffness,
                           float damping, float spare, float restLength, bool disableCollisions)
    : BulletConstraint(world, object0, object1, disableCollisions), m_stiffness(stiffness), m_damping(damping),
      m_spare(spare), m_restLength(restLength), m_anchors{anchor0, anchor1}
{
}

BulletSpring::BulletSpring(InputStream& in, BaseObject* owner)
    : BulletConstraint(processWorld(), nullptr, nullptr, false)
{
    // Called from this class's constructor and not from the base one: during base construction the
    // virtual readBody() would not yet reach the spring's version.
    read(in, owner);
}

// The copy passes through the ordinary constructor, so it registers with the same world and both
// objects on its own account.
BulletConstraint* BulletSpring::clone()
{
    return new BulletSpring(m_world, m_objects[0], m_objects[1], m_anchors[0], m_anchors[1], m_stiffness, m_damping,
                            m_spare, m_restLength, m_disableCollisions);
}

// A spring has no frame rotations. Both indexes share one member that is reset at each call, so
// what a caller writes through the pointer does not last and never reaches build().
Quaternion<float>* BulletSpring::getFrameRotation(int)
{
    m_identity = Quaternion<float>();
    return &m_identity;
}

// Bullet's spring pulls the two frame origins together, so the rest length is built into the
// frames: each is moved half of it towards the other anchor. Example: with world anchors at x = 0
// and x = 5 and a rest length of 2, the frames sit at 1 and 4. The offset of 3 is the stretch
// beyond rest, and it reaches zero when the anchors are 2 apart.
btTypedConstraint* BulletSpring::build(btRigidBody& body0, btRigidBody& body1)
{
    const btTransform& t0 = body0.getWorldTransform();
    const btTransform& t1 = body1.getWorldTransform();
    const btVector3 wA = t0 * toBullet(m_anchors[0]);
    const btVector3 wB = t1 * toBullet(m_anchors[1]);
    const btVector3 between = wB - wA;
    // Anchors that meet give no direction; a fixed axis keeps the frames finite.
    const btScalar length = between.length();
    const btVector3 n = length > btScalar(1e-6) ? between / length : btVector3(0, 1, 0);
    const btVector3 h = n * (m_restLength * btScalar(0.5));
    btTransform frame0;
    frame0.setIdentity();
    // The shift is worked out in world space, while Bullet wants frames relative to the bodies,
    // hence the inverse transform.
    frame0.setOrigin(t0.invXform(wA + h));
    btTransform frame1;
    frame1.setIdentity();
    frame1.setOrigin(t1.invXform(wB - h));
    auto* spring = new btGeneric6DofSpringConstraint(body0, body1, frame0, frame1, true);
    spring->setLinearUpperLimit(btVector3(50, 50, 50));
    spring->setLinearLowerLimit(btVector3(-50, -50, -50));
    for (int axis = 0; axis < 3; ++axis) {
        spring->enableSpring(axis, true);
        spring->setStiffness(axis, m_stiffness);
        spring->setDamping(axis, m_damping);
    }
    // Axes 3 to 5 are the rotations. With zero stiffness their springs pull towards no angle.
    for (int axis = 3; axis < 6; ++axis) {
        spring->enableSpring(axis, true);
        spring->setStiffness(axis, 0);
        spring->setDamping(axis, 1.0f);
    }
    return spring;
}

void BulletSpring::writeBody(OutputStream& out)
{
    for (int i = 0; i < 2; ++i) {
        writeObjectKey(out, i);
        physics::writeVector(out, m_anchors[i]);
    }
    out.writeFloat(m_stiffness).writeFloat(m_damping).writeFloat(m_spare).writeFloat(m_restLength);
    out.writeBool(m_disableCollisions);
    out.writeUInt8(physics::kTagEnd);
}

void BulletSpring::readBody(physics::RecordReader& reader, BaseObject* owner)
{
    for (int i = 0; i < 2; ++i) {
        // 16 bytes are the 4-byte key and a vector of three floats. Stopping before the reads
        // leaves the remaining fields at their former values.
        if (!reader.need(16)) {
            return;
        }
        readObjectKey(reader, i, owner);
        reader.readVector(m_anchors[i]);
    }
    // Four floats, the flag and the closing tag: 16 + 1 + 1 = 18 bytes.
    if (!reader.need(18)) {
        return;
    }
    reader.readFloat(m_stiffness);
    reader.readFloat(m_damping);
    reader.readFloat(m_spare);
    reader.readFloat(m_restLength);
    reader.readBool(m_disableCollisions);
    uint8_t ignored = 0;
    // Steps over the end tag that writeBody() puts last, so that the whole record is consumed.
    reader.readUInt8(ignored);
}

// ---- BulletBallSocket ----

BulletBallSocket::BulletBallSocket(BulletWorld* world, BulletObject* object0, BulletObject* object1,
                                   const Vector3<float>& anchor0, const Vector3<float>& anchor1,
                                   const Quaternion<float>& rotation0, const Quaternion<float>& rotation1,
                                   float swingSpan1, float swingSpan2, float twistSpan, float softness,
                                   float biasFactor, float relaxationFactor, bool disableCollisions)
    : BulletConstraint(world, object0, object1, disableCollisions), m_softness(softness), m_biasFactor(biasFactor),
      m_relaxationFactor(relaxationFactor), m_swingSpan1(swingSpan1), m_swingSpan2(swingSpan2),
      m_twistSpan(twistSpan), m_anchors{anchor0, anchor1}, m_rotations{rotation0, rotation1}
{
}

BulletBallSocket::BulletBallSocket(InputStream& in, BaseObject* owner)
    : BulletConstraint(processWorld(), nullptr, nullptr, false)
{
    read(in, owner);
}

BulletConstraint* BulletBallSocket::clone()
{
    return new BulletBallSocket(m_world, m_objects[0], m_objects[1], m_anchors[0], m_anchors[1], m_rotations[0],
                                m_rotations[1], m_swingSpan1, m_swingSpan2, m_twistSpan, m_softness, m_biasFactor,
                                m_relaxationFactor, m_disableCollisions);
}

btTypedConstraint* BulletBallSocket::build(btRigidBody& body0, btRigidBody& body1)
{
    // Bullet twists about the x axis of these frames, so the stored rotations decide where the
    // cone points.
    auto* cone = new btConeTwistConstraint(body0, body1, frameOf(m_rotations[0], m_anchors[0]),
                                           frameOf(m_rotations[1], m_anchors[1]));
    // Bullet takes the spans before the softness values, the reverse of the order in the stream.
    cone->setLimit(m_swingSpan1, m_swingSpan2, m_twistSpan, m_softness, m_biasFactor, m_relaxationFactor);
    return cone;
}

void BulletBallSocket::writeBody(OutputStream& out)
{
    for (int i = 0; i < 2; ++i) {
        writeObjectKey(out, i);
        physics::writeVector(out, m_anchors[i]);
        physics::writeQuaternion(out, m_rotations[i]);
    }
    out.writeFloat(m_softness).writeFloat(m_biasFactor).writeFloat(m_relaxationFactor);
    out.writeFloat(m_swingSpan1).writeFloat(m_swingSpan2).writeFloat(m_twistSpan);
    out.writeBool(m_disableCollisions);
    out.writeUInt8(physics::kTagEnd);
}

void BulletBallSocket::readBody(physics::RecordReader& reader, BaseObject* owner)
{
    for (int i = 0; i < 2; ++i) {
        // Key, vector and quaternion: 4 + 12 + 16 = 32 bytes.
        if (!reader.need(32)) {
            return;
        }
        readObjectKey(reader, i, owner);
        reader.readVector(m_anchors[i]);
        reader.readQuaternion(m_rotations[i]);
    }
    // Six floats, the flag and the closing tag: 24 + 1 + 1 = 26 bytes.
    if (!reader.need(26)) {
        return;
    }
    reader.readFloat(m_softness);
    reader.readFloat(m_biasFactor);
    reader.readFloat(m_relaxationFactor);
    reader.readFloat(m_swingSpan1);
    reader.readFloat(m_swingSpan2);
    reader.readFloat(m_twistSpan);
    reader.readBool(m_disableCollisions);
    uint8_t ignored = 0;
    reader.readUInt8(ignored);
}

// ---- BulletHinge ----

BulletHinge::BulletHinge(BulletWorld* world, BulletObject* object0, BulletObject* object1,
                         const Vector3<float>& anchor0, const Vector3<float>& anchor1,
                         const Quaternion<float>& rotation0, const Quaternion<float>& rotation1, float lowerLimit,
                         float upperLimit, float softness, float biasFactor, float relaxationFactor,
                         bool disableCollisions)
    : BulletConstraint(world, object0, object1, disableCollisions), m_softness(softness), m_biasFactor(biasFactor),
      m_relaxationFactor(relaxationFactor), m_lowerLimit(lowerLimit), m_upperLimit(upperLimit),
      m_anchors{anchor0, anchor1}, m_rotations{rotation0, rotation1}
{
}

BulletHinge::BulletHinge(InputStream& in, BaseObject* owner) : BulletConstraint(processWorld(), nullptr, nullptr, false)
{
    read(in, owner);
}

BulletConstraint* BulletHinge::clone()
{
    auto* copy = new BulletHinge(m_world, m_objects[0], m_objects[1], m_anchors[0], m_anchors[1], m_rotations[0],
                                 m_rotations[1], m_lowerLimit, m_upperLimit, m_softness, m_biasFactor,
                                 m_relaxationFactor, m_disableCollisions);
    // The constructor has no motor parameters, so the motor has to be copied separately.
    copy->setMotor(m_motorEnabled, m_motorTargetVelocity, m_motorMaxImpulse);
    return copy;
}

// Stores the values without touching an existing Bullet hinge; they take effect when build() next
// runs.
void BulletHinge::setMotor(bool enabled, float targetVelocity, float maxImpulse)
{
    m_motorEnabled = enabled;
    m_motorTargetVelocity = targetVelocity;
    m_motorMaxImpulse = maxImpulse;
}

btTypedConstraint* BulletHinge::build(btRigidBody& body0, btRigidBody& body1)
{
    // The hinge turns about the z axis of these frames.
    auto* hinge = new btHingeConstraint(body0, body1, frameOf(m_rotations[0], m_anchors[0]),
                                        frameOf(m_rotations[1], m_anchors[1]), false);
    // Bullet treats a lower limit above the upper one as no limit, so such a pair gives a freely
    // turning hinge.
    hinge->setLimit(m_lowerLimit, m_upperLimit, m_softness, m_biasFactor, m_relaxationFactor);
    hinge->enableAngularMotor(m_motorEnabled, m_motorTargetVelocity, m_motorMaxImpulse);
    return hinge;
}

void BulletHinge::writeBody(OutputStream& out)
{
    for (int i = 0; i < 2; ++i) {
        writeObjectKey(out, i);
        physics::writeVector(out, m_anchors[i]);
        physics::writeQuaternion(out, m_rotations[i]);
    }
    out.writeFloat(m_softness).writeFloat(m_biasFactor).writeFloat(m_relaxationFactor);
    out.writeFloat(m_lowerLimit).writeFloat(m_upperLimit);
    out.writeBool(m_disableCollisions);
    // The motor follows the fixed fields as a tagged block, which lets readBody() accept records
    // that go without it.
    out.writeUInt8(kTagHingeMotor);
    out.writeBool(m_motorEnabled).writeFloat(m_motorTargetVelocity).writeFloat(m_motorMaxImpulse);
    out.writeUInt8(physics::kTagEnd);
}

void BulletHinge::readBody(physics::RecordReader& reader, BaseObject* owner)
{
    for (int i = 0; i < 2; ++i) {
        if (!reader.need(32)) {
            return;
        }
        readObjectKey(reader, i, owner);
        reader.readVector(m_anchors[i]);
        reader.readQuaternion(m_rotations[i]);
    }
    // Five floats and the flag make 21 bytes. The tag is not counted here because nextTag() reads
    // it in the loop below.
    if (!reader.need(21)) {
        return;
    }
    reader.readFloat(m_softness);
    reader.readFloat(m_biasFactor);
    reader.readFloat(m_relaxationFactor);
    reader.readFloat(m_lowerLimit);
    reader.readFloat(m_upperLimit);
    reader.readBool(m_disableCollisions);
    uint8_t tag = 0;
    while (reader.nextTag(tag)) {
        if (tag == kTagHingeMotor) {
            // The motor block is a flag and two floats: 1 + 4 + 4 = 9 bytes.
            if (!reader.need(9)) {
                return;
            }
            reader.readBool(m_motorEnabled);
            reader.readFloat(m_motorTargetVelocity);
            reader.readFloat(m_motorMaxImpulse);
        }
        // Any other tag carries no data.
    }
}

// ---- Kinds by code ----

BulletConstraint* readConstraint(uint8_t kind, InputStream& in, BaseObject* owner, bool& failed)
{
    // A null result has two meanings, told apart by this flag: an unknown kind leaves it false and
    // takes nothing from the stream, while a record that was not read whole sets it. On success
    // the caller receives a newly allocated constraint.
    failed = false;
    BulletConstraint* constraint = nullptr;
    switch (kind) {
    case BulletConstraint::KindSpring:
        constraint = new BulletSpring(in, owner);
        break;
    case BulletConstraint::KindBallSocket:
        constraint = new BulletBallSocket(in, owner);
        break;
    case BulletConstraint::KindHinge:
        constraint = new BulletHinge(in, owner);
        break;
    case BulletConstraint::KindGeneric:
        constraint = new BulletGenericConstraint(in, owner);
        break;
    default:
        return nullptr;
    }
    if (!constraint->wasReadWhole()) {
        // Reading has already registered the constraint with the world and with objects it
        // resolved; its destructor undoes both.
        delete constraint;
        failed = true;
        return nullptr;
    }
    return constraint;
}

// Hooks this code into the scene graph, and has to run before scenes with constraints or force
// objects are loaded. The lambdas capture nothing, so they can serve as plain function pointers.
void registerConstraintKinds()
{
    graphics::engine::SceneObject::setConstraintReader(&readForScene);
    graphics::engine::ObjectFactory::registerPhysicsKind(
        OBJECT_TYPE_FORCE, []() -> BaseObject* { return new physics::ForceObject(); });
    graphics::engine::ObjectFactory::registerPhysicsKind(
        OBJECT_TYPE_CONSTRAINT, []() -> BaseObject* { return new BulletConstraintObject(); });
}

} // namespace kz
