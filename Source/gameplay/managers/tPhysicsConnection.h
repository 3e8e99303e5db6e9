#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/managers/tPhysicsConnectionPresets.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <vector>

class CameraRecordObjects;
class PhysicsConnectionManager;
class Track;
class GuideLineSink;

namespace kz {
class BaseObject;
class BulletGenericConstraint;
class BulletObject;
class ByteReader;
class ByteWriter;
class DBNode;
template <typename T>
class Matrix;
} // namespace kz

// A joint between two physical track objects, carried by its owner object (a connection
// object). It holds one or more identical six-axis constraints (the strength: element 0 is the
// master, every other one a clone of it with the same two bodies) and two pivot objects, the
// editor markers from which the constraint frames are computed. Its parameters come from a
// preset of the manager's collection and can be edited one by one afterwards.
//
// The linear limit vectors keep their components in the order x, z, y: the axis argument of the
// linear limit operations follows the names (0 x, 1 y: the third component, 2 z: the second).
class PhysicsConnection {
public:
    using Vector3 = kz::Vector3<float>;
    using Quaternion = kz::Quaternion<float>;
    using Visited = kz::HashMap<kz::BaseObject*, bool>;

    // Library type ids of the pivot objects and their icons.
    // Arc indices: 15-degree steps; 24 marks a free axis.
    static constexpr int32_t kFreeArc = 24;
    // The chunk version written.
    static constexpr int32_t kRecordVersion = 13;

    // A new connection: the first category and its first preset applied, enabled.
    PhysicsConnection(PhysicsConnectionManager& manager, kz::BaseObject* owner);
    // A copy of the source for a duplicated owner: its constraints, keys, modes and targets, new
    // pivot objects at the source's poses.
    PhysicsConnection(PhysicsConnectionManager& manager, kz::BaseObject* owner, const PhysicsConnection& source);
    // Removes the pivot objects from the track, then deletes the constraints.
    ~PhysicsConnection();
    PhysicsConnection(const PhysicsConnection&) = delete;
    PhysicsConnection& operator=(const PhysicsConnection&) = delete;

    kz::BaseObject* getOwnerObject() const { return m_owner; }
    kz::BaseObject* getPivotObject(int32_t side) const { return validSide(side) ? m_pivots[side] : nullptr; }
    int32_t getPivotMode(int32_t side) const { return validSide(side) ? m_pivotModes[side] : 0; }
    kz::BulletObject* getConstraintTarget(int32_t side) const;
    int32_t getConstraintCount() const { return static_cast<int32_t>(m_constraints.size()); }
    kz::BulletGenericConstraint* getConstraint(int32_t index) const { return m_constraints[index]; }
    kz::BulletGenericConstraint& master() const { return *m_constraints[0]; }
    bool isEnabled() const { return m_enabled; }
    bool getPivotLock() const { return m_pivotLock; }

    // ---- Presets ----
    // The current preset; a preset key naming no preset of the category becomes the category's
    // first preset's.
    const kz::DBNode* getPresetNode();
    float getPresetValue(const char* key);
    void applyPresetValues(const kz::DBNode* first);
    void applyPreset();
    void setCategory(uint32_t key);
    void setPreset(uint32_t key);
    uint32_t getCategory() const { return m_categoryKey; }
    uint32_t getPreset() const { return m_presetKey; }
    uint8_t getModificationType() const { return m_modificationType; }
    void setModificationType(uint8_t type) { m_modificationType = type; }
    uint32_t firstPresetOfCategory() const;
    // Marks the connection's properties in a table of OBJECT_PROPERTY_ID_COUNT entries.
    void collectSupportedProperties(int32_t* table) const;
    float getPresetLinearLimitLow(int32_t axis) { return getPresetValue(axisKey("LinearLimitLow_", axis)); }
    float getPresetLinearLimitHigh(int32_t axis) { return getPresetValue(axisKey("LinearLimitHigh_", axis)); }
    float getPresetAngularLimitLow(int32_t axis);
    float getPresetAngularLimitHigh(int32_t axis);
    // 1 when the preset's value is not 0 (an absent key counts as not 0).
    int32_t getPresetFlag(const char* key) { return getPresetValue(key) != 0.0f ? 1 : 0; }
    int32_t getPresetDisableCollision() { return getPresetValue("LinkedCollision") == 0.0f ? 1 : 0; }

    // ---- Targets ----
    // Joins side i to the rigid body standing for the object (none clears the side).
    void setTarget(int32_t side, kz::BaseObject* object, bool recompute);
    bool isTargetBodyOf(int32_t side, kz::BaseObject* object) const;
    bool isConnectedTo(kz::BaseObject* object) const;
    int32_t getTargetIndexOf(kz::BaseObject* object) const;
    void detachObject(kz::BaseObject* object);
    // The rigid body that stands for an object: the outermost body among it and its ancestors,
    // else the first body below it; null when there is none.
    static kz::BulletObject* resolveBody(kz::BaseObject* object);

    // ---- Parameters: every setter reaches every constraint; getters read the master ----
    void setLinearSoftness(float value);
    void setLinearDamping(float value);
    void setLinearRestitution(float value);
    void setLinearStiffness(float value);
    void setAngularSoftness(float value);
    void setAngularDamping(float value);
    void setAngularRestitution(float value);
    void setAngularStiffness(float value);
    void setDisableCollision(bool value);
    void setMotorEnabled(bool value);
    void setMotorTargetVelocity(float value);
    void setMotorMaxForce(float value);
    void setLinearMotorEnabled(bool value);
    void setLinearMotorTargetVelocity(float value);
    void setLinearMotorMaxForce(float value);
    void setSpringEnabled(bool value);
    void setLinearLimitLower(int32_t axis, float value) { setLimit(false, false, axis, value); }
    void setLinearLimitUpper(int32_t axis, float value) { setLimit(false, true, axis, value); }
    void setAngularLimitLower(int32_t axis, float value) { setLimit(true, false, axis, value); }
    void setAngularLimitUpper(int32_t axis, float value) { setLimit(true, true, axis, value); }
    // Whole vectors in the stored order (the chunk's form).
    void setLimitVectors(const Vector3& linearLower, const Vector3& linearUpper, const Vector3& angularLower,
                         const Vector3& angularUpper);
    float getLinearSoftness() const;
    float getLinearDamping() const;
    float getLinearRestitution() const;
    float getLinearStiffness() const;
    float getAngularSoftness() const;
    float getAngularDamping() const;
    float getAngularRestitution() const;
    float getAngularStiffness() const;
    bool getDisableCollision() const;
    bool getMotorEnabled() const;
    float getMotorTargetVelocity() const;
    float getMotorMaxForce() const;
    bool getLinearMotorEnabled() const;
    float getLinearMotorTargetVelocity() const;
    float getLinearMotorMaxForce() const;
    bool getSpringEnabled() const;
    float getLinearLimitLower(int32_t axis) const;
    float getLinearLimitUpper(int32_t axis) const;
    float getAngularLimitLower(int32_t axis) const;
    float getAngularLimitUpper(int32_t axis) const;

    // ---- Enabling and strength ----
    void setEnabled(bool enabled);
    void reenable();
    // Keeps at least the master.
    void setConstraintCount(int32_t count);
    void enableAll();
    // Every constraint built again from its bodies.
    void rebuildConstraints();

    // ---- Pivots and frames (tPhysicsConnectionPivots.cpp) ----
    static int32_t arcIndex(float lower, float upper);
    void rebuildPivotObjects();
    void setPivotMode(kz::BaseObject* pivot, int32_t mode);
    void setPivotLock(bool on);
    Quaternion alignPivot(kz::BaseObject* pivot);
    void updateFrames(bool skipSelectionTest, bool followFrames, bool partialReset);
    void pivotsFromFrames();
    void storeTargetPoses();
    void storePivotPoses();
    void followRider(int32_t side, bool keepTarget);
    void update(kz::BaseObject* movedObject, bool followFrames, bool partialReset);
    bool isAnchored() const;
    bool isAnchoredFrom(kz::BaseObject* object, Visited& visited) const;
    void propagateMove(kz::BaseObject* object, Visited& visited);
    void restorePivots(bool partialReset);
    // The editor's lines in the renderer's batch of the physics links (width 0.09): owner to
    // targets in cyan, pivots to targets in magenta, pivot to pivot in cyan.
    void drawDebugLines(GuideLineSink& lines) const;
    bool arePivotPosesStored() const { return m_pivotPosesStored; }
    bool areTargetPosesStored() const { return m_targetPosesStored; }
    const Vector3& getPivotPosition(int32_t side) const { return m_pivotPositions[validSide(side) ? side : 0]; }

    // ---- The PHY record (tPhysicsConnectionRecord.cpp) ----
    void writeRecord(kz::ByteWriter& out, const CameraRecordObjects& objects) const;
    void readRecord(kz::ByteReader& in, const CameraRecordObjects& objects, int32_t version);

private:
    static bool validSide(int32_t side) { return side == 0 || side == 1; }
    static const char* axisKey(const char* prefix, int32_t axis);
    void applyParameter(const ConnectionParameterKey& key, const kz::DBValue& value);
    void setLimit(bool angular, bool upper, int32_t axis, float value);
    // Runs the step on every constraint.
    template <typename Step>
    void forEachConstraint(Step step)
    {
        for (kz::BulletGenericConstraint* constraint : m_constraints)
            step(*constraint);
    }
    void removePivot(int32_t side);
    void clearPivots();
    kz::BaseObject* createPivot(int32_t side);
    void addArcIcons(kz::BaseObject* pivot);
    void addBarIcons(kz::BaseObject* pivot);
    void placeObject(kz::BaseObject* object, const Vector3& position, const Quaternion& rotation);
    kz::BaseObject* targetObject(int32_t side) const;
    // The target's world matrix without its scale; false without a target.
    bool unscaledWorld(int32_t side, kz::Matrix<float>& world) const;
    bool hasRider() const;
    bool bothTargets() const { return getConstraintTarget(0) != nullptr && getConstraintTarget(1) != nullptr; }
    // The record's parts.
    void readPivotBlock(kz::ByteReader& in, int32_t side, int32_t version);
    void readParameters(kz::ByteReader& in, int32_t version);

    PhysicsConnectionManager& m_manager;
    Track& m_track;
    std::vector<kz::BulletGenericConstraint*> m_constraints;
    kz::BaseObject* m_owner;
    kz::BaseObject* m_pivots[2] = {nullptr, nullptr};
    int32_t m_pivotModes[2] = {0, 0};
    Vector3 m_pivotPositions[2];
    Quaternion m_pivotRotations[2];
    uint32_t m_categoryKey = 0;
    uint32_t m_presetKey = 0;
    uint8_t m_modificationType = 0;
    bool m_pivotLock = true;
    bool m_enabled = true;
    Vector3 m_targetOffsets[2];
    Quaternion m_targetRotations[2];
    Quaternion m_bodyRotation;
    bool m_targetPosesStored = false;
    Vector3 m_pivotOffsets[2];
    Quaternion m_pivotWorldRotations[2];
    bool m_pivotPosesStored = false;
};
