// The PHY record of one connection: written at version 13, read from every version.
#include "Source/gameplay/managers/tPhysicsConnection.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/camera/tCameraRecordObjects.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"

namespace {

using Vector3 = kz::Vector3<float>;
using Quaternion = kz::Quaternion<float>;

// Component order is part of the file format and has to match connectionRecordReadVector.
void connectionRecordWriteVector(kz::ByteWriter& out, const Vector3& v)
{
    out.f32(v.x).f32(v.y).f32(v.z);
}

void connectionRecordWriteQuaternion(kz::ByteWriter& out, const Quaternion& q)
{
    out.f32(q.x).f32(q.y).f32(q.z).f32(q.w);
}

// Read in separate statements because the evaluation order of constructor arguments is not fixed,
// and the components must come off the stream as x, y, z.
Vector3 connectionRecordReadVector(kz::ByteReader& in)
{
    Vector3 v;
    v.x = in.f32();
    v.y = in.f32();
    v.z = in.f32();
    return v;
}

// w comes last, as connectionRecordWriteQuaternion puts it.
Quaternion connectionRecordReadQuaternion(kz::ByteReader& in)
{
    Quaternion q;
    q.x = in.f32();
    q.y = in.f32();
    q.z = in.f32();
    q.w = in.f32();
    return q;
}

// The translation is held in the fourth row of the matrix.
Vector3 connectionRecordWorldPosition(kz::BaseObject* object)
{
    const kz::Matrix<float>& m = object->getTransformMatrix();
    return Vector3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

// Versions 0 to 2 named the axis presets of one category differently.
uint32_t connectionRecordConvertPresetKey(uint32_t key)
{
    // Y_axis and Z_axis become X_axis, YZ_axis and XZ_axis become XY_axis, and any other key
    // passes through unchanged. The hashes are computed once.
    static const uint32_t y = PhysicsConnectionPresets::hashOf("Y_axis");
    static const uint32_t z = PhysicsConnectionPresets::hashOf("Z_axis");
    static const uint32_t x = PhysicsConnectionPresets::hashOf("X_axis");
    static const uint32_t yz = PhysicsConnectionPresets::hashOf("YZ_axis");
    static const uint32_t xz = PhysicsConnectionPresets::hashOf("XZ_axis");
    static const uint32_t xy = PhysicsConnectionPresets::hashOf("XY_axis");
    if (key == y || key == z)
        return x;
    if (key == yz || key == xz)
        return xy;
    return key;
}

} // namespace

// The order of the writes is the file format. readRecord, readPivotBlock and readParameters take
// the fields back in the same order, so a change here needs a new version and a matching branch
// there. Nothing is written for an unsaved owner, and readRecord skips an owner that is not
// loaded.
void PhysicsConnection::writeRecord(kz::ByteWriter& out, const CameraRecordObjects& objects) const
{
    if (!objects.isSaved(m_owner))
        return;
    kz::BulletObject* targets[2] = {getConstraintTarget(0), getConstraintTarget(1)};
    bool pair = true;
    // A target is saved as its track object; reading resolves the object's body again.
    for (kz::BulletObject* target : targets) {
        kz::BaseObject* root = target != nullptr ? GameUtils::getTrackObjectRoot(target) : nullptr;
        const bool saved = root != nullptr && objects.isSaved(root);
        objects.writeReference(out, saved ? root : nullptr);
        // Stays true only when both targets have a saved root. It also guarantees that both target
        // pointers are non-null in the loop below.
        pair = pair && saved;
    }
    // The mode is written for both sides in any case, the pose only for a complete pair. The
    // reader makes the same choice through bothTargets().
    for (int32_t side = 0; side < 2; ++side) {
        out.u8(static_cast<uint8_t>(m_pivotModes[side]));
        if (!pair)
            continue;
        kz::BaseObject* pivot = m_pivots[side];
        // Only mode 4 stores a position, and it is relative to the target: a pivot at (12, 0, 0)
        // with its target at (10, 0, 0) is written as (2, 0, 0). Without a pivot object the
        // position and rotation kept in the connection are used.
        if (m_pivotModes[side] == 4)
            connectionRecordWriteVector(out, pivot != nullptr ? pivot->getPosition() - connectionRecordWorldPosition(targets[side])
                                                    : m_pivotPositions[side] - connectionRecordWorldPosition(targets[side]));
        connectionRecordWriteQuaternion(out, pivot != nullptr ? pivot->getRotation() : m_pivotRotations[side]);
    }
    // Written whether or not the pair is complete, so the reader takes this block without a
    // condition from version 10 on.
    for (int32_t side = 0; side < 2; ++side) {
        connectionRecordWriteVector(out, m_targetOffsets[side]);
        connectionRecordWriteQuaternion(out, m_targetRotations[side]);
        connectionRecordWriteVector(out, m_pivotOffsets[side]);
        connectionRecordWriteQuaternion(out, m_pivotWorldRotations[side]);
    }
    connectionRecordWriteQuaternion(out, m_bodyRotation);
    out.boolean(m_enabled).u32(m_categoryKey).u32(m_presetKey).u8(m_modificationType).boolean(m_pivotLock);
    out.boolean(getSpringEnabled());
    connectionRecordWriteVector(out, master().getLinearLower());
    connectionRecordWriteVector(out, master().getLinearUpper());
    // Softness, stiffness, damping, restitution: the same order as indices 0 to 3 of the arrays in
    // readParameters. The angular values below follow it too.
    out.f32(getLinearSoftness()).f32(getLinearStiffness()).f32(getLinearDamping()).f32(getLinearRestitution());
    connectionRecordWriteVector(out, master().getAngularLower());
    connectionRecordWriteVector(out, master().getAngularUpper());
    out.f32(getAngularSoftness()).f32(getAngularStiffness()).f32(getAngularDamping()).f32(getAngularRestitution());
    out.boolean(getDisableCollision());
    out.boolean(getMotorEnabled()).f32(getMotorMaxForce()).f32(getMotorTargetVelocity());
    out.boolean(getLinearMotorEnabled()).f32(getLinearMotorMaxForce()).f32(getLinearMotorTargetVelocity());
    // Read back as the strength byte at the end of readRecord.
    out.u8(static_cast<uint8_t>(getConstraintCount()));
}

// Takes one side's mode and pose off the stream. Values are consumed even when there is no pivot
// object to receive them; otherwise every later field would be read from the wrong place.
void PhysicsConnection::readPivotBlock(kz::ByteReader& in, int32_t side, int32_t version)
{
    const int32_t mode = in.u8();
    // A mode above 5 is stored as 0: byte 7 gives 0, byte 5 stays 5.
    m_pivotModes[side] = mode <= 5 ? mode : 0;
    kz::BaseObject* pivot = m_pivots[side];
    kz::BaseObject* target = getConstraintTarget(side);
    // These versions hold an absolute position and no rotation here; the rotations follow inside
    // the parameters.
    if (version <= 2) {
        if (mode == 4) {
            const Vector3 at = connectionRecordReadVector(in);
            if (pivot != nullptr)
                pivot->setPosition(at);
        }
        if (pivot != nullptr)
            pivot->updateTransformMatrix();
        return;
    }
    // An incomplete pair has only its mode byte in the record, so reading on would eat the next
    // field.
    if (!bothTargets())
        return;
    if (mode == 4) {
        const Vector3 offset = connectionRecordReadVector(in);
        const bool worldScene = GameUtils::isBaseWorldObject(target);
        Vector3 at = offset;
        // What the position is relative to depends on the version. From 10 on it is the target; in
        // 8 and 9 the target, and in 5 to 7 its root track object, unless the target is the base
        // world object. In all other cases the value is already a world position. With a target at
        // (10, 0, 0), a stored (2, 0, 0) gives (12, 0, 0) in version 13 and (2, 0, 0) in version
        // 4.
        if (version >= 10 || (version >= 8 && !worldScene))
            at = connectionRecordWorldPosition(target) + offset;
        else if (version >= 5 && !worldScene)
            at = connectionRecordWorldPosition(GameUtils::getTrackObjectRoot(target)) + offset;
        if (pivot != nullptr)
            pivot->setPosition(at);
    }
    const Quaternion rotation = connectionRecordReadQuaternion(in);
    if (pivot != nullptr)
        pivot->setRotation(rotation);
    // Separate pivot world rotations are in the record only from version 10 on, so version 9 takes
    // them from here.
    if (version == 9)
        m_pivotWorldRotations[side] = rotation;
    if (pivot != nullptr)
        pivot->updateTransformMatrix();
}

// Collects the values in locals and applies them only if the whole block was read, so a truncated
// record does not leave half of its parameters set. The pivot rotations of versions 0 to 2 are the
// exception and are set along the way.
void PhysicsConnection::readParameters(kz::ByteReader& in, int32_t version)
{
    const bool spring = in.boolean();
    const Vector3 linearLower = connectionRecordReadVector(in);
    const Vector3 linearUpper = connectionRecordReadVector(in);
    // Starts from the current values, so whatever an older version does not store keeps its
    // setting. The indices are 0 softness, 1 stiffness, 2 damping, 3 restitution.
    float linear[4] = {getLinearSoftness(), getLinearStiffness(), getLinearDamping(), getLinearRestitution()};
    if (version >= 13) {
        for (float& value : linear)
            value = in.f32();
    } else if (version >= 4) {
        // Versions 4 to 12 have no linear damping or restitution.
        linear[0] = in.f32();
        linear[1] = in.f32();
    } else {
        // Versions 0 to 3 put damping and restitution before softness and stiffness.
        linear[2] = in.f32();
        linear[3] = in.f32();
        linear[0] = in.f32();
        linear[1] = in.f32();
    }
    const Vector3 angularLower = connectionRecordReadVector(in);
    const Vector3 angularUpper = connectionRecordReadVector(in);
    float angular[4] = {getAngularSoftness(), getAngularStiffness(), getAngularDamping(), getAngularRestitution()};
    if (version >= 13) {
        for (float& value : angular)
            value = in.f32();
    } else if (version >= 4) {
        // Of the angular values, versions 4 to 12 store the softness alone.
        angular[0] = in.f32();
    } else {
        angular[2] = in.f32();
        angular[3] = in.f32();
        angular[0] = in.f32();
        angular[1] = in.f32();
    }
    const bool disableCollision = in.boolean();
    if (version <= 2) {
        const Quaternion first = connectionRecordReadQuaternion(in);
        // Version 0 has a rotation for each side; versions 1 and 2 have one that serves both.
        const Quaternion second = version == 0 ? connectionRecordReadQuaternion(in) : first;
        for (int32_t side = 0; side < 2; ++side) {
            kz::BaseObject* pivot = m_pivots[side];
            kz::BaseObject* target = getConstraintTarget(side);
            if (pivot == nullptr || target == nullptr)
                continue;
            const Quaternion& read = side == 0 ? first : second;
            Quaternion rotation = read;
            // Version 0 holds the rotation ready to use. In versions 1 and 2 it has to be combined
            // with the target's rotation, and the result is normalised after the way through
            // matrices.
            if (version >= 1) {
                kz::Matrix<float> a;
                a.setRotation(read);
                kz::Matrix<float> b;
                b.setRotation(target->getTransformedRotation());
                rotation = Quaternion::fromMatrix(a * b).getNormalized();
            }
            pivot->setRotation(rotation);
            pivot->updateTransformMatrix();
        }
    }
    const bool motor = in.boolean();
    const float motorMaxForce = in.f32();
    const float motorVelocity = in.f32();
    // The linear motor is in the record from version 2 on; before that the current settings stay.
    bool linearMotor = getLinearMotorEnabled();
    float linearMotorMaxForce = getLinearMotorMaxForce();
    float linearMotorVelocity = getLinearMotorTargetVelocity();
    if (version >= 2) {
        linearMotor = in.boolean();
        linearMotorMaxForce = in.f32();
        linearMotorVelocity = in.f32();
    }
    if (!in.ok())
        return;
    setSpringEnabled(spring);
    setLimitVectors(linearLower, linearUpper, angularLower, angularUpper);
    setLinearSoftness(linear[0]);
    setLinearStiffness(linear[1]);
    setLinearDamping(linear[2]);
    setLinearRestitution(linear[3]);
    setAngularSoftness(angular[0]);
    setAngularStiffness(angular[1]);
    setAngularDamping(angular[2]);
    setAngularRestitution(angular[3]);
    setDisableCollision(disableCollision);
    setMotorEnabled(motor);
    setMotorMaxForce(motorMaxForce);
    setMotorTargetVelocity(motorVelocity);
    setLinearMotorEnabled(linearMotor);
    setLinearMotorMaxForce(linearMotorMaxForce);
    setLinearMotorTargetVelocity(linearMotorVelocity);
}

// The steps depend on each other: targets first, then the pivot objects, then the pivot poses, and
// the parameters after the preset keys. Rebuilding and enabling come last, when all values are in
// place.
void PhysicsConnection::readRecord(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version)
{
    if (!objects.isLoaded(m_owner))
        return;
    for (int32_t side = 0; side < 2; ++side) {
        kz::BaseObject* target = nullptr;
        if (version <= 2) {
            // The index is signed, and a negative one means no target: 0xFFFF becomes -1.
            const int16_t index = static_cast<int16_t>(in.u16());
            target = index >= 0 ? objects.loadedObject(index) : nullptr;
        } else {
            target = objects.readReference(in, false);
        }
        setTarget(side, in.ok() ? target : nullptr, false);
    }
    // Has to come before the pivot blocks, which drop the pose of a side that has no pivot object.
    if (version >= 3)
        rebuildPivotObjects();
    readPivotBlock(in, 0, version);
    readPivotBlock(in, 1, version);
    if (version >= 9) {
        for (int32_t side = 0; side < 2; ++side) {
            m_targetOffsets[side] = connectionRecordReadVector(in);
            m_targetRotations[side] = connectionRecordReadQuaternion(in);
            // Version 9 holds only the target poses; the pivot poses were added in version 10.
            if (version >= 10) {
                m_pivotOffsets[side] = connectionRecordReadVector(in);
                m_pivotWorldRotations[side] = connectionRecordReadQuaternion(in);
            }
        }
        m_bodyRotation = connectionRecordReadQuaternion(in);
        m_targetPosesStored = true;
        // A version 9 record leaves the flag as it was.
        m_pivotPosesStored = m_pivotPosesStored || version >= 10;
    }
    if (version >= 7)
        m_enabled = in.boolean();
    m_categoryKey = in.u32();
    m_presetKey = version <= 2 ? connectionRecordConvertPresetKey(in.u32()) : in.u32();
    m_modificationType = in.u8();
    m_pivotLock = in.boolean();
    // Version 3 has an extra float here; it is read and dropped to keep the following fields in
    // step.
    if (version == 3)
        in.f32();
    // Up to version 10 locked pivots may have been stored apart, so the second takes over the pose
    // of the first, along with its stored offset and rotation from version 9 on.
    if (version <= 10 && m_pivotLock && m_pivots[0] != nullptr && m_pivots[1] != nullptr) {
        m_pivots[1]->setPosition(m_pivots[0]->getPosition());
        m_pivots[1]->setRotation(m_pivots[0]->getRotation());
        m_pivots[1]->updateTransformMatrix();
        if (version >= 9) {
            m_pivotOffsets[1] = m_pivotOffsets[0];
            m_pivotWorldRotations[1] = m_pivotWorldRotations[0];
        }
    }
    readParameters(in, version);
    if (version >= 6) {
        const uint8_t strength = in.u8();
        // Before version 12 the byte is consumed but not used: a 3 gives three constraints in
        // version 12 and one in version 8.
        if (in.ok())
            setConstraintCount(version >= 12 ? strength : 1);
    }
    // Needed again, because the call above ran before the modes, poses, lock and constraint count
    // were read.
    rebuildPivotObjects();
    // The connection was enabled when it was made: a disabled record takes its constraints out.
    setEnabled(m_enabled);
    update(nullptr, true, false);
}
