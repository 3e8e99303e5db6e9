#pragma once

#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/GameUtils/tObjectColors.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzOrderedMap.h"
#include "kz/base/kzQuaternion.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector2.h"
#include "kz/base/kzVector3.h"

#include <cstdint>
#include <functional>

namespace kz {
class BaseObject;
}
class ObjectModification;
class ObjectProperty;

// The property setters of a group, in the order the group's operations keep them (each applies
// the value of the property id to every member). X(name, value type).
#define ZV_OBJECT_GROUP_SETTER_SLOTS(X)

// The setters whose bodies are the property rows' (Properties/), declared the same way.
#define ZV_OBJECT_GROUP_ROW_SETTER_SLOTS(X)                                                               \
    X(setBuildingColor, const ObjectColorList&)                                                           \
    X(setVariationEventVariation, int32_t)                                                                \
    X(setGlueTargets, const ObjectGroup::TargetList&)                                                     \
    X(setComparisonValue, float)                                                                          \
    X(setFilterGenericType, int32_t)                                                                      \
    X(setFilterGameConditionType, int32_t)                                                                \
    X(setFilterPlayerConditionType, int32_t)                                                              \
    X(setImpulseCounterMinImpulses, float)                                                                \
    X(setImpulseCounterMaxImpulses, float)                                                                \
    X(setImpulseCounterWaitTicks, float)                                                                  \
    X(setNOperationOperands, const ObjectGroup::TargetList&)                                              \
    X(setNOperationType, int32_t)                                                                         \
    X(setOperationType, int32_t)                                                                          \
    X(setOperationValue, float)                                                                           \
    X(setSingleOperationType, int32_t)                                                                    \
    X(setSingleOperationSource, float)                                                                    \
    X(setVariableValue, float)                                                                            \
    X(setDistanceOperationType, int32_t)                                                                  \
    X(setDistanceOperationSource, const ObjectGroup::TargetList&)                                         \
    X(setObjectInfoType, int32_t)                                                                         \
    X(setObjectInfoTarget, const ObjectGroup::TargetList&)                                                \
    X(setVisibility, float)                                                                               \
    X(setPhysics, float)                                                                                  \
    X(setDrivingLine, float)                                                                              \
    X(setAnimation, float)                                                                                \
    X(setColor, const ObjectColorList&)                                                                   \
    X(setParticleColor, const ObjectColorList&)                                                           \
    X(setObjectGroup, int32_t)                                                                            \
    X(removeFromObjectGroup, int32_t)                                                                     \
    X(setImpulseTargets, const ObjectGroup::TargetList&)                                                  \
    X(setImpulseSplitterTargets, const ObjectGroup::TargetList&)                                          \
    X(setState, float)                                                                                    \
    X(setEventTargets, const ObjectGroup::TargetList&)                                                    \
    X(setTransformEventPosition, float)                                                                   \
    X(setTransformEventPositionLocal, float)                                                              \
    X(setTransformEventResetWhenDisabled, float)                                                          \
    X(setEventResetInCheckpoint, float)                                                                   \
    X(setTransformEventRotation, float)                                                                   \
    X(setTransformEventRotationLocal, float)                                                              \
    X(setTransformEventRotationSet, float)                                                                \
    X(setTransformEventPositionAxis, float)                                                               \
    X(setTransformEventEulerAxis, float)                                                                  \
    X(setVisibilityEventType, int32_t)                                                                    \
    X(setEffectEventType, int32_t)                                                                        \
    X(setStateEventType, int32_t)                                                                         \
    X(setPlayerStateEventType, int32_t)                                                                   \
    X(setPlayerStateEventReset, float)                                                                    \
    X(setPlayerStateEventValue, float)                                                                    \
    X(setPhysicsEventType, int32_t)                                                                       \
    X(setSetValueEventValue, float)                                                                       \
    X(setSetValueEventType, int32_t)                                                                      \
    X(setHitpointEventValue, float)                                                                       \
    X(setHitpointEventType, int32_t)                                                                      \
    X(setImpulseDelayTicks, float)                                                                        \
    X(setImpulseDelayResetInCheckpoint, float)                                                            \
    X(setIntervalTriggerTickStart, float)                                                                 \
    X(setIntervalTriggerTickInterval, float)                                                              \
    X(setIntervalTriggerDisableAfterImpulses, float)                                                      \
    X(setIntervalTriggerResetInCheckpoint, float)                                                         \
    X(setIntervalTriggerResetWhenEnabled, float)                                                          \
    X(setIntervalTriggerMaxImpulses, float)                                                               \
    X(setPlayerStateTriggerType, int32_t)                                                                 \
    X(setGlueGroup, int32_t)

// A set of track objects handled together: the editor's selection and working groups, a named
// group of the track, or the one-member scratch group through which data sources reach the
// property setters. Members keep their insertion order through removals; the first member is the
// one added first. The group stages transforms of its members and applies them in one commit.
// The virtual operations are the ones the editor's selection replaces, plus the property setters
// the registry dispatches to (so a subclass's setter is the one that runs).
class ObjectGroup {
public:
    using TargetList = kz::DynamicArray<kz::BaseObject*>;
    using ObjectSet = kz::HashMap<kz::BaseObject*, kz::BaseObject*>;
    using WidgetList = kz::DynamicArray<ObjectProperty*>;

    static constexpr int kMaxMembers = 500;
    // Editor warning raised when a full group refuses a member.
    static constexpr uint32_t kWarningGroupFull = 2048;
    // Radius of an empty group, and the least a member adds.
    static constexpr float kMinimumRadius = 1.5f;
    // Library type ids the group treats by role.
    // Definition flag of objects that take part in the supercross mode only.
    static constexpr uint32_t kDefinitionSupercrossOnly = 0x1;
    // Definition flags of terrain decals, terrain height modifications and particle effects.
    static constexpr uint32_t kDefinitionTerrainDecal = 0x100;
    static constexpr uint32_t kDefinitionTerrainHeight = 0x200;
    static constexpr uint32_t kDefinitionParticleEffect = 0x2000;

    ObjectGroup();
    virtual ~ObjectGroup();
    ObjectGroup(const ObjectGroup&) = delete;
    ObjectGroup& operator=(const ObjectGroup&) = delete;

    // Applies what is staged, then forgets the members and the sheet; pivot 0, orientation
    // identity, radius 1.5. The category and the body offsets stay.
    virtual void clear();
    // Commits at once, pulls member poses from physics while the editor simulates, then
    // updateDerivedData.
    virtual void refresh();
    bool isModified() const { return m_modified; }
    // False when the object is already a member or the group is full (then the editor's pending
    // word gets kWarningGroupFull).
    virtual bool addObject(kz::BaseObject* object);
    // Nothing for a non-member; the others keep their order.
    virtual void removeMember(kz::BaseObject* object);
    const kz::DynamicArray<kz::BaseObject*>& getMembers() const { return m_members; }

    // ---- Transforms (tObjectGroupTransforms.cpp) ----
    // They stage member records and never move an object themselves; a move is corrected on each
    // axis by the largest correction any member needs to stay inside the world limits, a turn
    // that would push a member out is refused as a whole. Turns are about the editor's active
    // axis (0 Y, 1 X, 2 Z); while the editor simulates, moves and turns stage velocities.
    static constexpr float kVelocityFactor = 200.0f;
    virtual void translate(const kz::Vector3<float>& offset);
    virtual void translateByVelocity(const kz::Vector3<float>& offset);
    void translateRigid(const kz::Vector3<float>& offset);
    // The pivot stays: callers commit and recompute the derived data.
    void moveTo(const kz::Vector3<float>& target);
    void moveToUnclamped(const kz::Vector3<float>& target);
    virtual void rotate(float angle);
    void rotateRigid(float angle);
    void rotateByVelocity(float angle);
    void setOrientation(const kz::Quaternion<float>& orientation);
    void setOrientationUnclamped(const kz::Quaternion<float>& orientation);
    bool isRotationOnStep(float angleStep) const;
    void scale(float factor);
    // The amount added to the scale on all three axes; each member kept within its kind's limits
    // as scale keeps it.
    void addToScale(float amount);
    void resize(float uniformAmount, float xAmount, float zAmount);
    void makeScaleUniform();
    // Evens uneven scales first; a second call resets them to 1.
    void resetScale();
    virtual void snap();
    // Whether the pivot lies on the nearest driving line, seen from above.
    bool isOnDrivingLine() const;
    virtual void alignToDrivingLine();
    void moveOntoDrivingLine();
    void resetAxisRotation();
    // Simulation start, stop, and the refresh while it runs.
    void recordBodyOffsets();
    void applySimulatedPoses();
    // The members that are not simulated (every member when all is set) into the set.
    void collectStaticMembers(kz::HashMap<kz::BaseObject*, uint8_t>& out, bool all) const;
    void syncMembersFromPhysics();
    // Where a group about to be placed is centred: the mean of one point per member.
    kz::Vector3<float> computePreviewCentre() const;
    // The setter of the bike holder's reset button: the group goes under the first local bike.
    virtual void resetBikeHolderToBike(int32_t propertyId, int32_t value);

    // Every member into the set; a supercross-only member only while the track runs that mode.
    void collectMembers(ObjectSet& set) const;
    // The widgets of the property sheet for the ids every member supports, sorted by their sort
    // keys (tObjectGroupPropertySheet.cpp); the group keeps them until the next build or clear.
    virtual const WidgetList& buildPropertySheet();

#define ZV_OBJECT_GROUP_DECLARE_SETTER(name, Value) virtual void name(int32_t propertyId, Value value);
    ZV_OBJECT_GROUP_SETTER_SLOTS(ZV_OBJECT_GROUP_DECLARE_SETTER)
    ZV_OBJECT_GROUP_ROW_SETTER_SLOTS(ZV_OBJECT_GROUP_DECLARE_SETTER)
#undef ZV_OBJECT_GROUP_DECLARE_SETTER

    // The height of every member that is a terrain stamp: moved by the delta, or back to 1; each
    // stays within its definition's "decalMaxHeight" (Properties/tTerrainStampRows.cpp).
    void adjustTerrainModificationHeight(float delta);
    void resetTerrainModificationHeight();

    // Saves the group as a favourite under its category.
    void save(const kz::String& name);

    // Kind predicates: with every false, whether some member is of the kind; with every true,
    // whether all are. False for an empty group either way.
    bool hasDrivingLinePoints(bool every) const;
    bool hasCheckpoints(bool every) const;
    bool hasCheckpointMarkers(bool every) const;
    bool hasAreaClearObjects(bool every) const;
    bool hasObjectsInBuildingSeeds(bool every) const;
    // Terrain decals and terrain height modifications.
    bool hasTerrainModifications(bool every) const;
    bool hasAreaSelectors(bool every) const;
    // Placed and default cameras.
    bool hasCameras(bool every) const;
    // Both sound-object kinds.
    bool hasSoundObjects(bool every) const;
    bool hasEffectObjects(bool every) const;
    // Members whose chain's root is the world's scene root ("SceneObject").
    bool hasBaseWorldObjects(bool every) const;
    // The pivot in screen pixels; the viewport centre for an empty group.
    kz::Vector2<float> getScreenPosition() const;
    // Asks the editor to highlight every member (a rider part by its "RiderDummy").
    void highlightMembers(int32_t highlightIndex) const;
    // Exactly one member, a glue object with at least one glued object.
    bool isSingleGlueGroupObject() const;
    // Whether some member of this group is a member of the other; false for an empty group.
    bool sharesMemberWith(const ObjectGroup& other) const;

    // With throughGlue, an object glued to a member's glue group counts too.
    bool contains(kz::BaseObject* object, bool throughGlue = false) const;
    // Aims a one-member scratch group at the object: replaces the sole member, else adds the
    // object without the member limit.
    bool setSingleMember(kz::BaseObject* object);
    int getCount() const { return m_members.getCount(); }
    kz::BaseObject* getMember(int index) const { return m_members[index]; }
    kz::BaseObject* getFirstMember() const { return m_members.getCount() > 0 ? m_members[0] : nullptr; }

    const kz::Vector3<float>& getPivotPosition() const { return m_pivot; }
    void setPivotPosition(const kz::Vector3<float>& pivot) { m_pivot = pivot; }
    const kz::Quaternion<float>& getOrientation() const { return m_orientation; }
    // The orientation value alone; no member moves (setOrientation turns them).
    void assignOrientation(const kz::Quaternion<float>& orientation) { m_orientation = orientation; }
    float getRadius() const { return m_radius; }
    void setModified(bool modified) { m_modified = modified; }
    // The editor's mover of whole buildings opens (true) or closes: the selected blocks give way to
    // move markers of their buildings, marked modified, or the markers to the moved blocks.
    void setBuildingSeedMoveMode(bool entering);
    uint8_t getCategory() const { return m_category; }
    void setCategory(uint8_t category) { m_category = category; }
    kz::HashMap<kz::BaseObject*, kz::Vector3<float>>& getBodyOffsets() { return m_bodyOffsets; }
    const WidgetList& getWidgets() const { return m_widgets; }

    // The member's staged modification, made (empty) on first use; null for a non-member. Staging
    // order is the order of first use.
    ObjectModification* stageModification(kz::BaseObject* member);
    int getPendingCount() const { return m_pending.getCount(); }
    // The member's staged modification, or null (nothing is made).
    ObjectModification* getStagedModification(kz::BaseObject* member) const { return findPending(member); }
    // Adds the local move to the member's staged position, or stages the member's own position
    // moved by it (with its normalised rotation unless one is staged).
    void stageLocalMove(kz::BaseObject* member, const kz::Vector3<float>& delta);
    // Per axis, the correction keeps the one larger in size (a tie keeps the kept one).
    static void keepLargerCorrection(kz::Vector3<float>& kept, const kz::Vector3<float>& correction);
    // Applies the staged modifications, checkpoints first: at once through the track, or
    // (deferred) through one operation on the main thread's first row.
    void commitMemberTransforms(bool deferred);

    void updateDerivedData();
    void updateCentre();
    void updateOrientation();
    void updateRadius();
    // Takes every area selector among the members off the track; the members stay.
    void removeAreaSelectors();
    // counts[id] = the number of members of the first member's type.
    void countMembersOfFirstKind(int32_t* counts, int32_t id) const;

private:
    template <class Test>
    bool anyOrEvery(bool every, Test&& test) const;
    // The member's staged record, or null (nothing is made).
    ObjectModification* findPending(kz::BaseObject* member) const;
    // The move every member makes so that none leaves the world limits.
    kz::Vector3<float> correctedMove(const kz::Vector3<float>& offset) const;
    // Turns every member by the turn about the pivot; with fromPending the staged position and
    // rotation count where a record holds them; with checked a member pushed out of the world
    // limits refuses the whole turn (false, nothing staged).
    bool turnMembers(const kz::Quaternion<float>& turn, bool fromPending, bool checked);
    // Every member's scaled object takes the size made from its own, within its kind's limits.
    void rescaleMembers(const std::function<kz::Vector3<float>(const kz::Vector3<float>&)>& resized);
    // Stages a new scale for the object (a member, or the part of one that scales for it).
    void stageScale(kz::BaseObject* object, const kz::Vector3<float>& scale);
    void deleteWidgets();
    void dropPending();

    kz::DynamicArray<kz::BaseObject*> m_members;
    // Member to its place in m_members.
    kz::HashMap<kz::BaseObject*, int32_t> m_index;
    // Owned records, in staging order.
    kz::OrderedMap<kz::BaseObject*, ObjectModification*> m_pending;
    bool m_modified = false;
    kz::Vector3<float> m_pivot;
    kz::Quaternion<float> m_orientation;
    float m_radius = 0.0f;
    WidgetList m_widgets{2};
    kz::HashMap<kz::BaseObject*, kz::Vector3<float>> m_bodyOffsets;
    uint8_t m_category = 0;
};
