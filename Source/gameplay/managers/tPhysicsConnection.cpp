/*
 * Joins two rigid bodies through one or more generic constraints that share the same settings.
 * Getters read the master constraint and setters write to all constraints, so the copies stay
 * alike; presets from the manager reach them through the same setters, one parameter at a time.
 * Changing a target unlinks the old body in the manager, links the new one, rebuilds the
 * constraints and returns them to the world if the connection is enabled. The connection also has
 * a pivot object for each side, which is rebuilt when a limit changes and whose pose is stored
 * when a target changes.
 */
#include "Source/gameplay/managers/tPhysicsConnection.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"
#include "kz/system/kzServiceRegistry.h"

namespace {

using Vector3 = kz::Vector3<float>;

// Returns a reference so that setLimit can write the component in place. An index other than 0 or
// 1 means z.
float& physicsConnectionComponent(Vector3& v, int32_t index)
{
    return index == 0 ? v.x : (index == 1 ? v.y : v.z);
}

// The stored component of a named linear axis: x first, then the value named z, then y.
int32_t physicsConnectionLinearSlot(int32_t axis)
{
    // Example: axis 1 gives slot 2, which is v.z, and axis 2 gives slot 1, which is v.y. The
    // getters and setLimit both use this mapping, so a value written for an axis is read back for
    // the same axis.
    return axis == 0 ? 0 : (axis == 1 ? 2 : 1);
}

// Angular axes keep their order, unlike the linear ones, so the two mappings must not be
// exchanged.
int32_t physicsConnectionAngularSlot(int32_t axis)
{
    return axis == 0 ? 0 : (axis == 1 ? 1 : 2);
}

} // namespace

// The single constraint starts without bodies; setTarget supplies them later.
PhysicsConnection::PhysicsConnection(PhysicsConnectionManager& manager, kz::BaseObject* owner)
    : m_manager(manager), m_track(manager.getTrack()), m_owner(owner)
{
    const Vector3 zero;
    const Quaternion identity;
    m_constraints.push_back(new kz::BulletGenericConstraint(
        kz::getService<kz::BulletWorld>(), nullptr, nullptr, zero, zero, identity, identity,
        zero, zero, zero, zero, 0.0f, 1.0f, 1.0f, 0.5f, 0.0f, 0.1f, 1.0f, 0.5f, false));
    master().setAngularMotor(false, 0.1f, 0.0f);
    master().setLinearMotor(false, 0.0f, 0.0f);
    // The category has to be set before firstPresetOfCategory, which looks the preset up by it.
    // The second applyPreset then writes that preset's values over those of the first.
    m_categoryKey = m_manager.getPresets().firstCategory();
    applyPreset();
    m_presetKey = firstPresetOfCategory();
    applyPreset();
    m_modificationType = 0;
    m_enabled = true;
    // Both bodies are still null, so the constraint's real entry into the world comes with the
    // reenable call in setTarget.
    enableAll();
}

PhysicsConnection::PhysicsConnection(PhysicsConnectionManager& manager, kz::BaseObject* owner,
                                     const PhysicsConnection& source)
    : m_manager(manager), m_track(manager.getTrack()), m_owner(owner)
{
    // Each copy is cloned from the source's master, not from its counterpart, which is enough
    // because the constraints share their settings.
    for (size_t i = 0; i < source.m_constraints.size(); ++i)
        m_constraints.push_back(static_cast<kz::BulletGenericConstraint*>(source.master().clone()));
    m_pivotModes[0] = source.m_pivotModes[0];
    m_pivotModes[1] = source.m_pivotModes[1];
    m_modificationType = source.m_modificationType;
    m_pivotLock = source.m_pivotLock;
    m_categoryKey = source.m_categoryKey;
    m_presetKey = source.m_presetKey;
    m_enabled = source.m_enabled;
    // The new pivots start where the source's are; rebuilding keeps their poses.
    for (int32_t side = 0; side < 2; ++side) {
        if (kz::BaseObject* pivot = source.m_pivots[side]) {
            m_pivots[side] = m_track.duplicateObject(pivot);
        }
    }
    // With recompute off, both calls skip updateFrames and the storing of poses, so the cloned
    // frames stay. The poses are stored once further down, when both targets and the pivot objects
    // are in place.
    setTarget(0, source.getConstraintTarget(0), false);
    setTarget(1, source.getConstraintTarget(1), false);
    rebuildPivotObjects();
    storePivotPoses();
    storeTargetPoses();
    update(nullptr, false, false);
}

PhysicsConnection::~PhysicsConnection()
{
    clearPivots();
    // The connection owns its constraints: they are created by its constructors and
    // setConstraintCount, and deleted here or when the count shrinks.
    for (kz::BulletGenericConstraint* constraint : m_constraints)
        delete constraint;
}

kz::BulletObject* PhysicsConnection::getConstraintTarget(int32_t side) const
{
    return master().getObject(side);
}

// ---- Presets ----

const kz::DBNode* PhysicsConnection::getPresetNode()
{
    // resolvePreset may settle on another preset than the one asked for, so the key of the result
    // is written back. Even reading a preset value can therefore change m_presetKey; a null result
    // leaves it as it was.
    const kz::DBNode* preset = m_manager.getPresets().resolvePreset(m_categoryKey, m_presetKey);
    if (preset != nullptr)
        m_presetKey = preset->getKey().getHash();
    return preset;
}

float PhysicsConnection::getPresetValue(const char* key)
{
    const kz::DBNode* preset = getPresetNode();
    return PhysicsConnectionPresets::findValue(preset != nullptr ? preset->getFirstChild() : nullptr,
                                               PhysicsConnectionPresets::hashOf(key));
}

float PhysicsConnection::getPresetAngularLimitLow(int32_t axis)
{
    // Presets hold degrees while the constraints work in radians: a limit of 90 comes back as
    // about 1.57.
    return getPresetValue(axisKey("AngularLimitLow_", axis)) * PhysicsConnectionPresets::kDegreesToRadians;
}

float PhysicsConnection::getPresetAngularLimitHigh(int32_t axis)
{
    return getPresetValue(axisKey("AngularLimitHigh_", axis)) * PhysicsConnectionPresets::kDegreesToRadians;
}

// Example: the prefix AngularLimitLow_ with axis 1 gives AngularLimitLow_y.
const char* PhysicsConnection::axisKey(const char* prefix, int32_t axis)
{
    // The buffer is shared by all calls on a thread, so a result holds only until the next call.
    // getPresetValue hashes it at once and keeps no pointer.
    static thread_local char key[40];
    const char suffix = axis == 0 ? 'x' : (axis == 1 ? 'y' : 'z');
    int32_t length = 0;
    // At most 37 prefix characters are copied; the suffix then takes index 37 and the terminator
    // index 38, inside the 40 bytes. A longer prefix is cut.
    while (prefix[length] != '\0' && length < 37) {
        key[length] = prefix[length];
        ++length;
    }
    key[length] = suffix;
    key[length + 1] = '\0';
    return key;
}

void PhysicsConnection::applyPresetValues(const kz::DBNode* first)
{
    PhysicsConnectionPresets::forEachParameter(
        first, [this](const ConnectionParameterKey& key, const kz::DBValue& value) { applyParameter(key, value); });
}

void PhysicsConnection::applyPreset()
{
    // Without a preset the constraints keep their present settings.
    const kz::DBNode* preset = getPresetNode();
    if (preset != nullptr)
        applyPresetValues(preset->getFirstChild());
}

void PhysicsConnection::setCategory(uint32_t key)
{
    // m_presetKey still holds the key from the old category here; applyPreset resolves the pair,
    // and getPresetNode stores the key of the preset it finds.
    m_categoryKey = key;
    applyPreset();
}

void PhysicsConnection::setPreset(uint32_t key)
{
    m_presetKey = key;
    applyPreset();
}

uint32_t PhysicsConnection::firstPresetOfCategory() const
{
    return m_manager.getPresets().firstPreset(m_categoryKey);
}

// The table is indexed by property id, so it must reach past the highest id used. Entries are only
// set to 1 here and not cleared, so the caller provides the starting values.
void PhysicsConnection::collectSupportedProperties(int32_t* table) const
{
    for (const ObjectPropertyId id :
         {OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TYPE, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_PRESET,
          OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_MODIFICATION_TYPE, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_ENABLED,
          OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET1, OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_TARGET2,
          OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_STRENGTH})
        table[id] = 1;
    // Selecting a pivot is offered only when both sides have one.
    if (m_pivots[0] != nullptr && m_pivots[1] != nullptr)
        table[OBJECT_PROPERTY_ID_PHYSICS_CONNECTION_SELECT_PIVOT] = 1;
    // The remaining properties depend on the preset and the modification type, so the result
    // changes when either does.
    m_manager.getPresets().markGroupProperties(m_categoryKey, m_presetKey, m_modificationType, table);
}

void PhysicsConnection::applyParameter(const ConnectionParameterKey& key, const kz::DBValue& value)
{
    using P = ConnectionParameter;
    const float number = value.getFloat();
    switch (key.parameter) {
    case P::Marker: break;
    // Angular limits are converted here because the setters take radians; the linear limits below
    // pass through unchanged.
    case P::AngularLower: setAngularLimitLower(key.axis, number * PhysicsConnectionPresets::kDegreesToRadians); break;
    case P::AngularUpper: setAngularLimitUpper(key.axis, number * PhysicsConnectionPresets::kDegreesToRadians); break;
    case P::AngularRestitution: setAngularRestitution(number); break;
    case P::AngularSoftness: setAngularSoftness(number); break;
    case P::AngularStiffness: setAngularStiffness(number); break;
    case P::AngularDamping: setAngularDamping(number); break;
    case P::LinearLower: setLinearLimitLower(key.axis, number); break;
    case P::LinearUpper: setLinearLimitUpper(key.axis, number); break;
    case P::LinearRestitution: setLinearRestitution(number); break;
    case P::LinearSoftness: setLinearSoftness(number); break;
    case P::LinearStiffness: setLinearStiffness(number); break;
    case P::LinearDamping: setLinearDamping(number); break;
    case P::MotorEnabled: setMotorEnabled(value.getBool()); break;
    case P::MotorTargetVelocity: setMotorTargetVelocity(number); break;
    case P::MotorMaxForce: setMotorMaxForce(number); break;
    case P::LinearMotorEnabled: setLinearMotorEnabled(value.getBool()); break;
    case P::LinearMotorTargetVelocity: setLinearMotorTargetVelocity(number); break;
    case P::LinearMotorMaxForce: setLinearMotorMaxForce(number); break;
    case P::SpringEnabled: setSpringEnabled(value.getBool()); break;
    // The preset states whether the linked bodies collide, while the constraint stores whether
    // collision is disabled, so the value is inverted: true gives setDisableCollision(false).
    case P::LinkedCollision: setDisableCollision(!value.getBool()); break;
    case P::PivotLock: setPivotLock(value.getBool()); break;
    }
}

// ---- Targets ----

kz::BulletObject* PhysicsConnection::resolveBody(kz::BaseObject* object)
{
    if (object == nullptr)
        return nullptr;
    // The outermost enclosing body comes first, so picking a child of a larger rigid object
    // connects the whole object.
    if (kz::BaseObject* outer = GameUtils::findOutermostRigidBody(object))
        return static_cast<kz::BulletObject*>(outer);
    // Room for one result: if the object holds several bodies, the first one found is used. With
    // none the function returns null, which setTarget takes as clearing the side.
    kz::BaseObject* found[1] = {nullptr};
    if (object->collectObjectsOfKind(found, 1, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false,
                                     kz::OBJECT_VARIATION_ALL) > 0)
        return static_cast<kz::BulletObject*>(found[0]);
    return nullptr;
}

// A null object, or one without a body, clears the side. The order of the steps matters, since the
// current target is read from the constraints themselves.
void PhysicsConnection::setTarget(int32_t side, kz::BaseObject* object, bool recompute)
{
    if (!validSide(side))
        return;
    kz::BulletObject* body = resolveBody(object);
    // The old body must be read and unlinked before setObject, because afterwards
    // getConstraintTarget already returns the new one.
    if (kz::BulletObject* old = getConstraintTarget(side))
        m_manager.unlinkTarget(this, old);
    forEachConstraint([&](kz::BulletGenericConstraint& constraint) { constraint.setObject(side, body); });
    if (recompute) {
        // Runs after the new body is set, so that frames and poses are computed against it.
        updateFrames(false, false, false);
        storeTargetPoses();
        storePivotPoses();
    }
    if (body != nullptr)
        m_manager.linkTarget(this, body);
    // Comes after the body and frame changes, so that the rebuilt constraints take them in.
    rebuildConstraints();
    // A constraint cannot enter the world before it has both bodies: an enabled connection's
    // constraints enter now.
    reenable();
}

bool PhysicsConnection::isTargetBodyOf(int32_t side, kz::BaseObject* object) const
{
    kz::BulletObject* target = validSide(side) ? getConstraintTarget(side) : nullptr;
    if (target == nullptr || object == nullptr)
        return false;
    // Uses the same outermost rule as resolveBody, so a child of a connected rigid object counts
    // as that object.
    if (kz::BaseObject* outer = GameUtils::findOutermostRigidBody(object))
        return outer == target;
    kz::ObjectList bodies;
    // Without an enclosing body, all physics objects under the object are compared. An object that
    // holds the target anywhere below it therefore matches, even if resolveBody would pick another
    // of its bodies.
    GameUtils::collectPhysicsObjects(object, bodies, kz::OBJECT_VARIATION_ALL);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        if (bodies[i] == target)
            return true;
    return false;
}

bool PhysicsConnection::isConnectedTo(kz::BaseObject* object) const
{
    return object != nullptr && (isTargetBodyOf(0, object) || isTargetBodyOf(1, object));
}

int32_t PhysicsConnection::getTargetIndexOf(kz::BaseObject* object) const
{
    // Side 0 wins when the object holds both targets; -1 means that it holds neither.
    return isTargetBodyOf(0, object) ? 0 : (isTargetBodyOf(1, object) ? 1 : -1);
}

void PhysicsConnection::detachObject(kz::BaseObject* object)
{
    // Both sides are checked because one object can contain both bodies. Each match clears its
    // side and recomputes frames and poses.
    for (int32_t side = 0; side < 2; ++side)
        if (isTargetBodyOf(side, object))
            setTarget(side, nullptr, true);
}

// ---- Parameters ----

#define ZV_CONNECTION_FLOAT(Name, Setter, Index, Getter)                                                              \
    void PhysicsConnection::set##Name(float value)                                                                    \
    {                                                                                                                 \
        forEachConstraint([value](kz::BulletGenericConstraint& c) { c.Setter(value); });                              \
    }                                                                                                                 \
    float PhysicsConnection::get##Name() const                                                                        \
    {                                                                                                                 \
        float values[4];                                                                                              \
        master().Getter(values);                                                                                      \
        return values[Index];                                                                                         \
    }

// Each of these lines defines a setter for all constraints and a getter that picks one of the four
// values reported by the master. The index must match the order in which the constraint fills the
// array: softness, damping, restitution, stiffness.
ZV_CONNECTION_FLOAT(LinearSoftness, setLinearSoftness, 0, getLinearParameters)
ZV_CONNECTION_FLOAT(LinearDamping, setLinearDamping, 1, getLinearParameters)
ZV_CONNECTION_FLOAT(LinearRestitution, setLinearRestitution, 2, getLinearParameters)
ZV_CONNECTION_FLOAT(LinearStiffness, setLinearStiffness, 3, getLinearParameters)
ZV_CONNECTION_FLOAT(AngularSoftness, setAngularSoftness, 0, getAngularParameters)
ZV_CONNECTION_FLOAT(AngularDamping, setAngularDamping, 1, getAngularParameters)
ZV_CONNECTION_FLOAT(AngularRestitution, setAngularRestitution, 2, getAngularParameters)
ZV_CONNECTION_FLOAT(AngularStiffness, setAngularStiffness, 3, getAngularParameters)

#undef ZV_CONNECTION_FLOAT

void PhysicsConnection::setDisableCollision(bool value)
{
    forEachConstraint([value](kz::BulletGenericConstraint& c) { c.setDisableCollisions(value); });
}

bool PhysicsConnection::getDisableCollision() const
{
    return master().getDisableCollisions();
}

void PhysicsConnection::setMotorEnabled(bool value)
{
    // The constraint takes the three motor values in one call, so the two that stay are read back
    // from the same constraint and passed again.
    forEachConstraint([value](kz::BulletGenericConstraint& c) {
        c.updateAngularMotor(value, c.getAngularMotorMaxForce(), c.getAngularMotorTargetVelocity());
    });
}

void PhysicsConnection::setMotorTargetVelocity(float value)
{
    forEachConstraint([value](kz::BulletGenericConstraint& c) {
        // The argument order is enabled, maximum force, target velocity. With a running motor of
        // force 5 and velocity 2, setting the velocity to 3 passes (true, 5, 3).
        c.updateAngularMotor(c.isAngularMotorEnabled(), c.getAngularMotorMaxForce(), value);
    });
}

void PhysicsConnection::setMotorMaxForce(float value)
{
    forEachConstraint([value](kz::BulletGenericConstraint& c) {
        c.updateAngularMotor(c.isAngularMotorEnabled(), value, c.getAngularMotorTargetVelocity());
    });
}

void PhysicsConnection::setLinearMotorEnabled(bool value)
{
    // The linear motor follows the same pattern as the angular one, with its own three values.
    forEachConstraint([value](kz::BulletGenericConstraint& c) {
        c.updateLinearMotor(value, c.getLinearMotorMaxForce(), c.getLinearMotorTargetVelocity());
    });
}

void PhysicsConnection::setLinearMotorTargetVelocity(float value)
{
    forEachConstraint([value](kz::BulletGenericConstraint& c) {
        c.updateLinearMotor(c.isLinearMotorEnabled(), c.getLinearMotorMaxForce(), value);
    });
}

void PhysicsConnection::setLinearMotorMaxForce(float value)
{
    forEachConstraint([value](kz::BulletGenericConstraint& c) {
        c.updateLinearMotor(c.isLinearMotorEnabled(), value, c.getLinearMotorTargetVelocity());
    });
}

void PhysicsConnection::setSpringEnabled(bool value)
{
    forEachConstraint([value](kz::BulletGenericConstraint& c) { c.updateSpringMode(value); });
}

// The master can answer for all constraints because the setters write the same value to each.
bool PhysicsConnection::getMotorEnabled() const { return master().isAngularMotorEnabled(); }
float PhysicsConnection::getMotorTargetVelocity() const { return master().getAngularMotorTargetVelocity(); }
float PhysicsConnection::getMotorMaxForce() const { return master().getAngularMotorMaxForce(); }
bool PhysicsConnection::getLinearMotorEnabled() const { return master().isLinearMotorEnabled(); }
float PhysicsConnection::getLinearMotorTargetVelocity() const { return master().getLinearMotorTargetVelocity(); }
float PhysicsConnection::getLinearMotorMaxForce() const { return master().getLinearMotorMaxForce(); }
bool PhysicsConnection::getSpringEnabled() const { return master().isSpringMode(); }

float PhysicsConnection::getLinearLimitLower(int32_t axis) const
{
    // A local copy, because the component helper needs a vector it may refer to for writing. Axis
    // 1 reads v.z here.
    Vector3 v = master().getLinearLower();
    return physicsConnectionComponent(v, physicsConnectionLinearSlot(axis));
}

float PhysicsConnection::getLinearLimitUpper(int32_t axis) const
{
    Vector3 v = master().getLinearUpper();
    return physicsConnectionComponent(v, physicsConnectionLinearSlot(axis));
}

float PhysicsConnection::getAngularLimitLower(int32_t axis) const
{
    // The result is in radians, as stored; only preset values are held in degrees.
    Vector3 v = master().getAngularLower();
    return physicsConnectionComponent(v, physicsConnectionAngularSlot(axis));
}

float PhysicsConnection::getAngularLimitUpper(int32_t axis) const
{
    Vector3 v = master().getAngularUpper();
    return physicsConnectionComponent(v, physicsConnectionAngularSlot(axis));
}

// The constraints take whole limit vectors, so the current vector is read from the master, one
// component is replaced and the result goes to all constraints. Example: with a linear lower limit
// of (0, 0, 0), the value -2 for axis 1 gives (0, 0, -2).
void PhysicsConnection::setLimit(bool angular, bool upper, int32_t axis, float value)
{
    Vector3 v = angular ? (upper ? master().getAngularUpper() : master().getAngularLower())
                        : (upper ? master().getLinearUpper() : master().getLinearLower());
    float& slot = physicsConnectionComponent(v, angular ? physicsConnectionAngularSlot(axis)
                                                        : physicsConnectionLinearSlot(axis));
    // An unchanged value ends here and spares the constraints the write and the pivot objects a
    // rebuild.
    if (slot == value)
        return;
    slot = value;
    forEachConstraint([&](kz::BulletGenericConstraint& c) {
        if (angular)
            upper ? c.setAngularUpper(v) : c.setAngularLower(v);
        else
            upper ? c.setLinearUpper(v) : c.setLinearLower(v);
    });
    // Comes last, so that the pivot objects are built from the new limits.
    rebuildPivotObjects();
}

void PhysicsConnection::setLimitVectors(const Vector3& linearLower, const Vector3& linearUpper,
                                        const Vector3& angularLower, const Vector3& angularUpper)
{
    // The vectors are taken in the constraint's own component order, without the axis mapping of
    // setLimit. The pivot objects are not rebuilt here either, so a caller that needs them to
    // match the limits has to do that.
    forEachConstraint([&](kz::BulletGenericConstraint& c) {
        c.setLinearLower(linearLower);
        c.setLinearUpper(linearUpper);
        c.setAngularLimits(angularLower, angularUpper);
    });
}

// ---- Enabling and strength ----

void PhysicsConnection::enableAll()
{
    forEachConstraint([](kz::BulletGenericConstraint& c) { c.addToWorld(); });
}

void PhysicsConnection::rebuildConstraints()
{
    forEachConstraint([](kz::BulletGenericConstraint& c) { c.rebuild(); });
}

void PhysicsConnection::setEnabled(bool enabled)
{
    // The flag records the wanted state, even while a missing body keeps the constraints out of
    // the world; setTarget uses it through reenable.
    m_enabled = enabled;
    if (enabled)
        enableAll();
    else
        forEachConstraint([](kz::BulletGenericConstraint& c) { c.removeFromWorld(); });
}

void PhysicsConnection::reenable()
{
    // A disabled connection stays out of the world when its targets change.
    if (m_enabled)
        enableAll();
}

void PhysicsConnection::setConstraintCount(int32_t count)
{
    // At least one constraint remains, because the getters and cloning need the master: counts of
    // 0 and -3 both give 1. The test comes before the cast, so a negative count cannot turn into a
    // huge size.
    const size_t wanted = count < 1 ? 1 : static_cast<size_t>(count);
    // Constraints are removed from the back, so the earliest ones stay.
    while (m_constraints.size() > wanted) {
        delete m_constraints.back();
        m_constraints.pop_back();
    }
    while (m_constraints.size() < wanted) {
        // A clone brings the master's settings with it, so going from 1 to 3 adds two constraints
        // that behave like the first.
        auto* copy = static_cast<kz::BulletGenericConstraint*>(master().clone());
        copy->setObject(0, getConstraintTarget(0));
        copy->setObject(1, getConstraintTarget(1));
        // The bodies have to be set before the rebuild, and the rebuild comes before the
        // constraint enters the world.
        copy->rebuild();
        if (m_enabled)
            copy->addToWorld();
        m_constraints.push_back(copy);
    }
}
