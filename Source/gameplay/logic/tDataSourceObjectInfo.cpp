/*
 * Reads one number from a target object, such as where it stands, how it is turned, how it moves
 * or how many hit points it has. measure picks a helper from the quantity's number and the
 * object's type, so the numeric order of the quantities carries meaning. Position, orientation and
 * hit points take the manager's pending modifications into account, while body and joint
 * quantities read the physics objects directly. pullInputs refreshes the quantity before compute
 * measures the target.
 */
#include "Source/gameplay/logic/tDataSourceObjectInfo.h"

#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tObjectPropertyId.h"
#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMathDefs.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzObjectList.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"

#include <BulletDynamics/ConstraintSolver/btGeneric6DofConstraint.h>

namespace TriggerSystem {

namespace {

using InfoVec = kz::Vector3<float>;
using InfoQuat = kz::Quaternion<float>;

// Radians to degrees. With the offset below added, an angle of 0 reads as 180 and one of -90
// degrees as 90.
constexpr float kInfoDegrees = 57.295776f;
constexpr float kInfoAngleOffset = 180.0f;
// The distance one step of a driving line index stands for.
constexpr float kInfoSampleGap = 0.4f;
// Before this chunk version there were no angular velocities: stored quantities above 19 move up.
constexpr int32_t kInfoAngularVelocityVersion = 40;
constexpr int32_t kInfoAngularVelocityCount = 3;

// Indexed by quantity, including those without a name in the enum: entry 7 belongs to DirX + 1.
const char* const kInfoLabels[DataSourceObjectInfo::kQuantityCount] = {
    "EP_POSITION_X_VIS", "EP_POSITION_Y_VIS", "EP_POSITION_Z_VIS", "EP_ANGLE_X_VIS",     "EP_ANGLE_Y_VIS",
    "EP_ANGLE_Z_VIS",    "EP_DIR_X_VIS",      "EP_DIR_Y_VIS",      "EP_DIR_Z_VIS",       "EP_UP_X_VIS",
    "EP_UP_Y_VIS",       "EP_UP_Z_VIS",       "EP_SIDE_X_VIS",     "EP_SIDE_Y_VIS",      "EP_SIDE_Z_VIS",
    "EP_APPLIED_FORCE_VIS", "EP_HITPOINTS_VIS", "EP_VEL_X_VIS",    "EP_VEL_Y_VIS",       "EP_VEL_Z_VIS",
    "EP_ANG_VEL_X_VIS",  "EP_ANG_VEL_Y_VIS",  "EP_ANG_VEL_Z_VIS",  "EP_SPEED_VIS",       "EP_DRIVING_LINE_POS_VIS",
};

float infoComponent(const InfoVec& v, int32_t axis)
{
    return axis == 0 ? v.x : (axis == 1 ? v.y : v.z);
}

// Null without a manager as well as without a queued change. A record may hold other kinds of
// change, so callers test the flag of the part they need before using it.
const ObjectModification* infoPendingOf(kz::BaseObject* object)
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    return manager != nullptr ? manager->getPendingModifications().find(object) : nullptr;
}

// An area-force object's record gives its area's offset from the object in the object's frame.
InfoVec infoAreaForceOffset(kz::BaseObject* object)
{
    const AreaForceObject* force = findTrackAreaForce(TriggerSystemManager::currentTrack(), object);
    return force != nullptr ? force->getInnerOffset() : InfoVec();
}

// An area-force object stands where its force area's centre is (without a force: its position).
InfoVec infoAreaForceCentre(kz::BaseObject* object)
{
    const AreaForceObject* force = findTrackAreaForce(TriggerSystemManager::currentTrack(), object);
    return force != nullptr ? force->getInnerPosition() : getObjectWorldPosition(object, false);
}

// A connection's built joint gives the relative pivot position (axis 0 for x, 2 for y, 1 for z)
// and the angle about each axis in degrees + 180; 0 while its joint is not built.
float infoConnectionQuantity(kz::BaseObject* object, int32_t quantity)
{
    const Track* track = TriggerSystemManager::currentTrack();
    const PhysicsConnectionManager* joints = track != nullptr ? track->getPhysicsConnectionManager() : nullptr;
    const PhysicsConnection* connection = joints != nullptr ? joints->findConnection(object) : nullptr;
    auto* joint = connection != nullptr
                      ? dynamic_cast<btGeneric6DofConstraint*>(connection->master().getLibraryConstraint())
                      : nullptr;
    if (joint == nullptr)
        return 0.0f;
    // Bullet's getters below return values cached by this call, so it has to come first for them
    // to match the bodies' present poses.
    joint->calculateTransforms();
    if (quantity < DataSourceObjectInfo::AngleX) {
        const int32_t axis = quantity - DataSourceObjectInfo::PositionX;
        return joint->getRelativePivotPosition(axis == 0 ? 0 : (axis == 1 ? 2 : 1));
    }
    return joint->getAngle(quantity - DataSourceObjectInfo::AngleX) * kInfoDegrees + kInfoAngleOffset;
}

// A queued position wins over the present one. It is the object's own, so an area force adds its
// record's offset: a queued x of 10 with an offset of 2 reads 12. Without a queued position the
// area's centre is read directly.
float infoPosition(kz::BaseObject* target, int32_t axis, const ObjectModification* pending, uint32_t type)
{
    if (pending != nullptr && (pending->getFlags() & ObjectModification::Position) != 0) {
        const float offset = type == librarytypes::kAreaForce ? infoComponent(infoAreaForceOffset(target), axis) : 0.0f;
        return infoComponent(pending->getPosition(), axis) + offset;
    }
    if (type == librarytypes::kAreaForce)
        return infoComponent(infoAreaForceCentre(target), axis);
    return infoComponent(getObjectWorldPosition(target, false), axis);
}

// The orientation as this tick leaves it, normalised and conjugated.
InfoQuat infoInverseOrientation(kz::BaseObject* target, const ObjectModification* pending)
{
    InfoQuat q = pending != nullptr && (pending->getFlags() & ObjectModification::Rotation) != 0
                 ? pending->getRotation()
                 : GameUtils::getObjectOrientation(target);
    q.invert();
    return q;
}

float infoHitpoints(kz::BaseObject* target, const ObjectModification* pending)
{
    const TrackObjectData* data = TrackObjectData::of(target);
    if (data == nullptr)
        return 0.0f;
    if (pending == nullptr || (pending->getFlags() & ObjectModification::Damage) == 0)
        return data->hitpoints;
    // The queued change is subtracted and the result kept between 0 and the default. With a
    // default of 100 and 30 left, a change of 50 gives 0 and one of -90 gives 100.
    const float left = data->hitpoints - pending->getHitpointChange();
    return kz::clampScalar(left, 0.0f, data->defaultHitpoints);
}

// The mean of the quantity over the target's bodies (and those of its descendants); the applied
// force is their sum. 0 without bodies.
float infoBodyQuantity(kz::BaseObject* target, int32_t quantity)
{
    kz::ObjectList bodies;
    target->collectObjectsOfKind(bodies, kz::OBJECT_TYPE_PHYSICS, kz::OBJECT_TYPE_BULLET, false, kz::OBJECT_VARIATION_ALL);
    const int32_t count = bodies.getCount();
    if (count == 0)
        return 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const auto* body = static_cast<const kz::BulletObject*>(bodies[i]);
        // Force and speed must be tested before the range check: Speed is 23, above
        // AngularVelocityX, and would otherwise land in the last branch as axis 3.
        if (quantity == DataSourceObjectInfo::AppliedForce)
            sum += body->getImpactSum(0);
        else if (quantity == DataSourceObjectInfo::Speed)
            sum += body->getLinearVelocity().getLength();
        else if (quantity < DataSourceObjectInfo::AngularVelocityX)
            sum += infoComponent(body->getLinearVelocity(), quantity - DataSourceObjectInfo::VelocityX);
        else
            sum += infoComponent(body->getAngularVelocity(), quantity - DataSourceObjectInfo::AngularVelocityX);
    }
    // Two bodies with 2 and 4 give 6 as force but 3 for the other quantities. Speed averages the
    // lengths, so two bodies moving in opposite directions at 5 read a speed of 5 while their mean
    // velocity is 0.
    return quantity == DataSourceObjectInfo::AppliedForce ? sum : sum / static_cast<float>(count);
}

// How far along its driving line from the first checkpoint the object's nearest line point lies.
float infoDrivingLinePosition(kz::BaseObject* target)
{
    const Track* track = TriggerSystemManager::currentTrack();
    float index = 0.0f;
    int32_t line = 0;
    if (track == nullptr || !track->findNearestDrivingLinePoint(getObjectWorldPosition(target, false), 0, -1, index, line))
        return 0.0f;
    // The start is looked up for the line on which the nearest point was found, since a checkpoint
    // stores a position per line. Without a checkpoint it is 0.
    const auto* first = track->getCheckpoints().getHead();
    const float start = first != nullptr && first->m_value != nullptr ? first->m_value->m_linePosition[line] : 0.0f;
    // Negative before the first checkpoint: index 5 with a start of 15 gives -4.
    return (index - start) * kInfoSampleGap;
}

} // namespace

// Unlike the position quantities, this gives the object's own position for an area force too,
// without its offset or centre.
InfoVec pendingOrWorldPosition(kz::BaseObject* object)
{
    const ObjectModification* pending = infoPendingOf(object);
    if (pending != nullptr && (pending->getFlags() & ObjectModification::Position) != 0)
        return pending->getPosition();
    return getObjectWorldPosition(object, false);
}

// The null tests matter: without them an unset reference would match a moved object that has no
// parent. Only the direct parent counts, not objects further up.
bool isMovedOrItsParent(const kz::BaseObject* reference, const kz::BaseObject* moved)
{
    return reference != nullptr && moved != nullptr && (reference == moved || reference == moved->getParent());
}

DataSourceObjectInfo::DataSourceObjectInfo(kz::BaseObject* object) : DataSource(DataSourceKindObjectInfo, object, 0.0f)
{
    clear();
}

const char* DataSourceObjectInfo::overlayLabel(int32_t quantity)
{
    return quantity >= 0 && quantity < kQuantityCount ? kInfoLabels[quantity] : kInfoLabels[0];
}

// The tests rise through the quantity ranges and rely on the earlier ones having returned, so a
// new quantity needs its place checked here. The quantity must not be negative, as the first test
// has no lower bound; the setter's clamp and the byte read from a file keep to that. Values past
// the table reach the final 0.
float DataSourceObjectInfo::measure(kz::BaseObject* target, int32_t quantity)
{
    if (target == nullptr)
        return 0.0f;
    const ObjectModification* pending = infoPendingOf(target);
    const uint32_t type = GameUtils::definitionTypeOf(target);
    if (quantity < AngleX) {
        if (type == librarytypes::kPhysicsConnection)
            return infoConnectionQuantity(target, quantity);
        return infoPosition(target, quantity - PositionX, pending, type);
    }
    if (quantity < DirX) {
        if (type == librarytypes::kPhysicsConnection)
            return infoConnectionQuantity(target, quantity);
        return infoComponent(infoInverseOrientation(target, pending).toEuler(), quantity - AngleX) * kInfoDegrees + kInfoAngleOffset;
    }
    if (quantity <= SideZ) {
        kz::Matrix<float> rotation;
        rotation.setRotation(infoInverseOrientation(target, pending));
        // Nine quantities cover the 3 by 3 matrix: the remainder picks the component and the
        // quotient the axis. Quantity 10 is element 4 and reads m[1][1]; quantity 7 is element 1
        // and reads m[1][0].
        const int32_t element = quantity - DirX;
        return rotation.m[element % 3][element / 3];
    }
    if (quantity == Hitpoints)
        return infoHitpoints(target, pending);
    if (quantity == DrivingLinePosition)
        return infoDrivingLinePosition(target);
    // What arrives here is AppliedForce and the range from VelocityX to Speed, as Hitpoints has
    // returned above.
    if (quantity < DrivingLinePosition)
        return infoBodyQuantity(target, quantity);
    return 0.0f;
}

void DataSourceObjectInfo::clear()
{
    clearBindings();
    m_target = nullptr;
    m_quantity = 0;
}

void DataSourceObjectInfo::pullInputs(EvaluationVisitedSet& visited, int32_t depth)
{
    // The quantity can come from a bound input; the target has none and changes through setTarget,
    // copying, loading or clear.
    pullInt(OBJECT_PROPERTY_ID_DATA_SOURCE_OBJECT_INFO_TYPE, visited, depth, m_quantity, 0, kQuantityCount - 1);
}

void DataSourceObjectInfo::setQuantity(int32_t quantity, bool notify)
{
    changeSetting(m_quantity, kz::clampScalar(quantity, 0, kQuantityCount - 1), notify);
}

void DataSourceObjectInfo::copySettings(DataSource& other)
{
    const auto& from = static_cast<const DataSourceObjectInfo&>(other);
    setQuantity(from.m_quantity, true);
    setTarget(from.m_target, true);
    propagateWhileEditorPaused();
}

void DataSourceObjectInfo::drawEditorOverlay()
{
    drawBindingLinks();
    if (m_target != nullptr)
        addMeasureLine(getObjectWorldPosition(m_target, false), getObjectWorldPosition(getObject(), false),
                       kz::Color(0.0f, 1.0f, 0.0f, 1.0f));
    addOverlayValue(getObject(), overlayLabel(m_quantity), getValue());
}

void DataSourceObjectInfo::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    if (!references.isSaved(getObject()))
        return;
    saveBindings(out, references);
    out.u8(static_cast<uint8_t>(m_quantity));
    references.writeReference(out, m_target);
}

int32_t DataSourceObjectInfo::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (loadBindings(in, references) != ChunkReferences::kOk)
        return ChunkReferences::kFormatError;
    int32_t quantity = in.u8();
    kz::BaseObject* target = references.readReference(in);
    // Checked before either field changes, so a record cut short leaves the quantity and the
    // target as they were.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // In a version 39 record 20 meant the speed and becomes 23, while 19, the last linear velocity
    // component, stays.
    if (version < kInfoAngularVelocityVersion && quantity >= AngularVelocityX)
        quantity += kInfoAngularVelocityCount;
    // A quantity outside the table is kept: it reads 0.
    m_quantity = quantity;
    m_target = target;
    if (propagationAllowed())
        propagate();
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
