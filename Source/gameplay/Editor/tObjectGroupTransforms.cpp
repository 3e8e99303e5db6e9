/*
 * Computes moves, turns and scales for a group of editor objects and stages them as
 * ObjectModification records in m_pending, one per changed object, mostly without touching the
 * objects themselves. Translate and rotate stage velocities while the simulation is enabled and
 * poses otherwise. Staged positions and rotations are local to a member's parent, while m_pivot,
 * m_orientation and the world-limit checks work in world space, so the helpers at the top convert
 * between the two. Callers such as snap stage first and then call commitMemberTransforms. The
 * simulation methods work the other way round, carrying poses from the physics bodies back to the
 * members at once.
 */
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectProperty.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzDBValue.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzMatrix.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzPolygonMeshContainer.h"
#include "kz/physics/kzBulletObject.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <string>

namespace object_group {

using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// The world place of a member: the mean of its bodies, else its own world position.
Vec3 worldPositionOf(kz::BaseObject* member)
{
    kz::ObjectList bodies;
    if (GameUtils::collectPhysicsObjects(member, bodies, 0) > 0)
        return GameUtils::getObjectPosition(member, false);
    return memberPosition(member);
}

// True when the clamp moved the position.
bool clampForMember(Track* track, const kz::BaseObject* member, Vec3& position)
{
    // Without a track there are no limits to apply, so the position stays as it is and the result
    // is false, which callers read as a position that needed no correction.
    if (track == nullptr)
        return false;
    const bool linePoint = typeOf(member) == librarytypes::kDrivingLinePoint;
    return track->clampToWorldLimits(position, linePoint, 0.0f, GameUtils::getObjectRadius(const_cast<kz::BaseObject*>(member)));
}

// Only a terrain stamp's heading survives a turn.
Quat uprightRule(const kz::BaseObject* member, const Quat& rotation)
{
    if ((definitionFlagsOf(member) & kDefinitionTerrainStamp) == 0)
        return rotation;
    // The heading is read as the first Euler angle and rebuilt as a pure Y rotation with a negated
    // half angle. A heading of 1.0 gives roughly (0, -0.479, 0, 0.878), and the other two angles
    // are dropped.
    const float heading = rotation.toEuler().x;
    return Quat(0.0f, std::sin(-heading * 0.5f), 0.0f, std::cos(-heading * 0.5f));
}

} // namespace object_group

namespace object_group_transforms {

using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;
using object_group::currentTrack;
using object_group::definitionFlagsOf;
using object_group::memberPosition;
using object_group::typeOf;
using object_group::clampForMember;
using object_group::uprightRule;
using object_group::worldPositionOf;

// Largest distance on each axis at which the pivot still counts as being on its grid point.
constexpr float kGridTolerance = 0.001f;
// Compared with a squared distance, so 1e-4 means closer than 0.01 to the line.
constexpr float kDrivingLineTolerance = 1e-4f;
// Allowed error on either side of a multiple of the angle step.
constexpr float kAngleStepTolerance = 0.01f;
// Below this the x part of a direction is treated as zero, which keeps directionAngle from
// dividing by it.
constexpr float kDirectionEpsilon = 1e-6f;
// The heading-attitude-bank decomposition counts as singular beyond this.
constexpr float kPoleThreshold = 0.49902344f;
// Upper scale limit for resize when the member's definition gives no decalMaxScale.
constexpr float kDefaultDecalMaxScale = 4.0f;
constexpr float kMinimumDecalScale = 0.25f;
// Half the side of the box around the origin in which nearOrigin accepts a point.
constexpr float kPreviewNearOrigin = 0.1f;
// The bike holder sits this far below the bike body, turned about the body's Z axis by this much.
constexpr float kBikeHolderDrop = 0.75f;
constexpr float kBikeHolderTilt = 0.1f;
// Object flag that keeps a body where it is while its scene object is placed.
constexpr uint16_t kKeepBodyFlag = 0x80;

// Range for a uniform scale. rescaleMembers tests the x component against it and replaces all
// three components when x falls outside.
struct ScaleLimits {
    float minimum;
    float maximum;
};

// The result can be null, so each caller here has to test it and pick its own default.
const Editor* editor()
{
    return Editor::current();
}

// No editor counts as not simulating, which sends translate and rotate down the path that stages
// poses.
bool isSimulating()
{
    const Editor* current = editor();
    return current != nullptr && current->isSimulationEnabled();
}

// The axis mode that rotations act on: 0 turns about Y, 1 about X and 2 about Z. Without an editor
// it is 0.
int32_t activeAxis()
{
    const Editor* current = editor();
    return current != nullptr ? current->getActiveAxis() : 0;
}

// The member must have a parent; callers test that first. The result is normalized because they
// use its conjugate as its inverse, which holds only for unit quaternions. In this convention
// rotate() takes a world vector into the parent's axes, and rotate() of the conjugate brings it
// back.
Quat parentRotationOf(const kz::BaseObject* member)
{
    return member->getParent()->getTransformedRotation().getNormalized();
}

// A world move as the member's local move.
Vec3 localDelta(const kz::BaseObject* member, const Vec3& delta)
{
    // A move is a difference of two positions, so only the parent's rotation matters and its
    // position drops out.
    return member->getParent() != nullptr ? parentRotationOf(member).rotate(delta) : delta;
}

// Subtracts the parent's position first and then turns the rest into the parent's axes. The order
// matters, since the parent's position is a world vector. worldFromLocal undoes exactly these two
// steps in reverse order.
Vec3 localPosition(const kz::BaseObject* member, const Vec3& world)
{
    const kz::BaseObject* parent = member->getParent();
    return parent != nullptr ? parentRotationOf(member).rotate(world - memberPosition(parent)) : world;
}

// The inverse of localPosition. turnMembers needs it to get the world place of a member whose
// staged position is still only in its record.
Vec3 worldFromLocal(const kz::BaseObject* member, const Vec3& local)
{
    const kz::BaseObject* parent = member->getParent();
    if (parent == nullptr)
        return local;
    Quat back = parentRotationOf(member);
    back.conjugate();
    return memberPosition(parent) + back.rotate(local);
}

// The angle in [0, 2pi) of a ground-plane direction (x, z).
float directionAngle(const kz::Vector2<float>& direction)
{
    // The second component of the 2D vector holds the world z.
    const float dx = direction.x;
    const float dz = direction.y;
    // A direction along z, or one with no length, would divide by almost zero below. It gives a
    // quarter turn for z at or above 0 and three quarters for z below 0.
    if (std::fabs(dx) < kDirectionEpsilon)
        return dz >= 0.0f ? float(kz::KZ_HALF_PI) : 3.0f * float(kz::KZ_HALF_PI);
    // atan only covers the half plane with positive x, so the result is moved into the right
    // quadrant. For (1, -1) it gives -pi/4, and adding 2pi makes 7pi/4; for (-1, -1) it gives
    // pi/4, and adding pi makes 5pi/4.
    float angle = std::atan(dz / dx);
    if (dx > 0.0f && dz < 0.0f)
        angle += 2.0f * float(kz::KZ_PI);
    if (dx < 0.0f)
        angle += float(kz::KZ_PI);
    return angle;
}

// The nearest driving-line point to the position, seen from above, and the line's direction
// there; false without a track or a driving line.
bool nearestLinePoint(const Vec3& position, kz::Vector2<float>& point, kz::Vector2<float>& direction)
{
    const Track* track = currentTrack();
    if (track == nullptr || track->getDrivingLines().getLineCount() == 0)
        return false;
    int32_t hint = 0;
    track->projectOnNearestDrivingLine(point, hint, position, direction);
    return true;
}

// Heading, attitude and bank of a rotation.
Vec3 headingAttitudeBank(const Quat& q)
{
    const float pole = 2.0f * (q.x * q.y + q.z * q.w);
    if (pole > kPoleThreshold)
        return Vec3(2.0f * std::atan2(q.x, q.w), float(kz::KZ_HALF_PI), 0.0f);
    if (pole < -kPoleThreshold)
        return Vec3(-2.0f * std::atan2(q.x, q.w), -float(kz::KZ_HALF_PI), 0.0f);
    return Vec3(std::atan2(2.0f * (q.y * q.w - q.x * q.z), 1.0f - 2.0f * (q.y * q.y + q.z * q.z)),
                std::asin(pole),
                std::atan2(2.0f * (q.x * q.w - q.y * q.z), 1.0f - 2.0f * (q.x * q.x + q.z * q.z)));
}

// The angle about the mode's axis: mode 0 the first, 1 the second, 2 the third.
float* modeAngle(Vec3& angles, int32_t mode)
{
    switch (mode) {
    case 0:
        return &angles.x;
    case 1:
        return &angles.y;
    case 2:
        return &angles.z;
    default:
        return nullptr;
    }
}

// The rotation a group turns by about its own axis of the mode: half angle -a/2 about Y and X,
// +a/2 about Z; the identity in any other mode.
Quat groupAxisTurn(const Quat& orientation, int32_t mode, float angle)
{
    if (mode < 0 || mode > 2)
        return Quat();
    kz::Matrix<float> matrix;
    // The rows of the inverse matrix serve as the group's own axes in world space, so the turn
    // follows the group's orientation rather than the world axes.
    matrix.setRotation(orientation);
    const kz::Matrix<float> inverse = matrix.getInverseAffine();
    // Mode 0 picks the Y row, mode 1 the X row and mode 2 the Z row, the same pairing as in
    // rotateByVelocity. With an identity orientation, mode 0 and angle a, the result is (0,
    // sin(-a/2), 0, cos(a/2)).
    const int row = mode == 0 ? 1 : (mode == 1 ? 0 : 2);
    const float half = mode == 2 ? angle * 0.5f : -angle * 0.5f;
    const float s = std::sin(half);
    return Quat(inverse.m[row][0] * s, inverse.m[row][1] * s, inverse.m[row][2] * s, std::cos(half));
}

// Limits of the kinds whose scale is kept within a range; false for every other kind.
bool scaleLimitsOf(uint32_t type, bool activationVolume, ScaleLimits& limits)
{
    // The activation volume is tested before the type, because its limits depend on which object
    // is being scaled, not on the member's type alone.
    if (activationVolume)
        limits = {5.0f, 90.0f};
    else if (type == librarytypes::kAreaClear)
        limits = {5.0f, 500.0f};
    else if (type == librarytypes::kAreaSelector)
        limits = {1.0f, 90.0f};
    else if (type == librarytypes::kAreaCondition)
        limits = {0.1f, 10000.0f};
    else
        return false;
    return true;
}

// The object that scales for the member, or null when it has none.
kz::BaseObject* scaledObjectOf(kz::BaseObject* member, bool& activationVolume)
{
    activationVolume = false;
    const uint32_t type = typeOf(member);
    // A physics activation member is scaled through its separate volume object when the track has
    // one. Otherwise the member itself is scaled and activationVolume stays false, so the volume
    // limits don't apply to it.
    if (type == librarytypes::kPhysicsActivation) {
        const Track* track = currentTrack();
        const PhysicsActivationObject* activation = track != nullptr ? track->getPhysicsActivation() : nullptr;
        activationVolume = activation != nullptr && activation->getVolumeObject() != nullptr;
        return activationVolume ? activation->getVolumeObject() : member;
    }
    // Here the scale sits two levels down, on the first child of the first child. If either level
    // is missing the result is null and rescaleMembers skips the member.
    if (type == librarytypes::kAreaCondition) {
        kz::BaseObject* first = member->getFirstChild();
        return first != nullptr ? first->getFirstChild() : nullptr;
    }
    return member;
}

// The rigid bodies of the member that no constraint binds.
void collectFreeBodies(kz::BaseObject* member, kz::DynamicArray<kz::BulletObject*>& free, int32_t& total)
{
    kz::ObjectList bodies;
    // The total also counts the bodies that constraints bind, so it can be larger than the number
    // in free. syncMembersFromPhysics relies on this to tell a single-body member from one with
    // several.
    total = GameUtils::collectPhysicsObjects(member, bodies, 0);
    for (int32_t i = 0; i < bodies.getCount(); ++i) {
        if (!kz::BulletObject::isBulletObject(bodies[i]))
            continue;
        auto* body = static_cast<kz::BulletObject*>(bodies[i]);
        if (body->getConstraints().isEmpty())
            free.pushBack(body);
    }
}

// Applies syncBodyTransform to every rigid body of the member. The simulation methods call it
// before they read positions and rotations, so that those reads follow the synced transforms.
void syncBodies(kz::BaseObject* member)
{
    kz::ObjectList bodies;
    GameUtils::collectPhysicsObjects(member, bodies, 0);
    for (int32_t i = 0; i < bodies.getCount(); ++i)
        if (kz::BulletObject::isBulletObject(bodies[i]))
            static_cast<kz::BulletObject*>(bodies[i])->syncBodyTransform(true, true);
}

// The sum, over the links from the object up to (not including) the top, of each link's local
// position turned by its local rotation.
Vec3 chainOffset(const kz::BaseObject* from, const kz::BaseObject* top)
{
    Vec3 sum;
    // The walk also ends at a null parent, so an object that is not below top sums its whole chain
    // instead of looping on. When from equals top the sum is zero.
    for (const kz::BaseObject* link = from; link != nullptr && link != top; link = link->getParent())
        sum = sum + link->getRotation().getNormalized().rotate(link->getPosition());
    return sum;
}

// Up to three comma-separated numbers; a piece that is not a finite number counts as 0.
Vec3 parsePreviewPosition(const char* text)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    const std::string all(text != nullptr ? text : "");
    size_t start = 0;
    // The test allows start to equal the size, so a trailing comma yields one empty piece that
    // counts as 0. For example "1, 2.5 ,x" gives (1, 2.5, 0), and "7" gives (7, 0, 0).
    for (int i = 0; i < 3 && start <= all.size(); ++i) {
        const size_t comma = all.find(',', start);
        const std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        char* end = nullptr;
        const float value = std::strtof(piece.c_str(), &end);
        // strtof skips leading blanks and stops at the first character it can't use. The piece
        // counts only if something was read and nothing but spaces or tabs follow, so "3m" gives 0
        // rather than 3.
        const bool whole = end != piece.c_str() && piece.find_first_not_of(" \t", size_t(end - piece.c_str())) == std::string::npos;
        values[i] = whole && std::isfinite(value) ? value : 0.0f;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return Vec3(values[0], values[1], values[2]);
}

float squaredDistance(const Vec3& a, const Vec3& b)
{
    const Vec3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

// The midpoint of the far corners of the member's mesh boxes; false without a box.
bool meshBoxesMidpoint(kz::BaseObject* member, Vec3& midpoint)
{
    kz::ObjectList meshes;
    member->collectObjectsOfKind(meshes, kz::OBJECT_TYPE_GRAPHICS, kz::OBJECT_TYPE_MESH, false, kz::OBJECT_VARIATION_ALL);
    bool found = false;
    Vec3 a;
    Vec3 b;
    // A squared distance is never negative, so the first box always replaces this starting value.
    float farthest = -1e38f;
    for (int32_t i = 0; i < meshes.getCount(); ++i) {
        const auto* mesh = dynamic_cast<const kz::graphics::engine::MeshObject*>(meshes[i]);
        const kz::graphics::PolygonMeshContainer* box = mesh != nullptr ? mesh->getMesh() : nullptr;
        if (box == nullptr)
            continue;
        const Vec3& lo = box->getMinimum();
        const Vec3& hi = box->getMaximum();
        if (!found) {
            a = lo;
            b = hi;
            found = true;
        }
        // Each new box is compared with the two corners held so far, and a corner is replaced only
        // if that widens the span. Along one axis, boxes 0..1 and 4..6 first hold 0 and 1, then 0
        // and 6, because 36 is more than 1, and the midpoint is 3.
        if (squaredDistance(a, hi) > farthest) {
            b = hi;
            farthest = squaredDistance(a, hi);
        }
        if (squaredDistance(b, lo) > farthest) {
            a = lo;
            farthest = squaredDistance(b, lo);
        }
    }
    midpoint = (a + b) * 0.5f;
    return found;
}

// Tests each axis on its own, so the accepted region is a box and not a sphere.
bool nearOrigin(const Vec3& point)
{
    return std::fabs(point.x) < kPreviewNearOrigin && std::fabs(point.y) < kPreviewNearOrigin &&
           std::fabs(point.z) < kPreviewNearOrigin;
}

// The editor's snapping grid for the group: on while snapping is, except for a group that is
// exactly the grid's own marker.
struct SnapGrid {
    bool on = false;
    Quat orientation;
};
SnapGrid snapGridFor(const Editor& current, const ObjectGroup& group)
{
    // Only a group of exactly one member can be the marker. In a larger group the marker is
    // snapped along with the rest.
    const kz::BaseObject* only = group.getCount() == 1 ? group.getFirstMember() : nullptr;
    const bool marker =
        only != nullptr && (only == current.getSnapMarker() || typeOf(only) == librarytypes::kSnapMarker);
    return SnapGrid{current.isSnappingOn() && !marker, current.getSnapOrientation()};
}

// The icon object the editor shows for the member; none without an editor.
const kz::BaseObject* editorIconOf(const kz::BaseObject* member)
{
    const Editor* editor = Editor::current();
    return editor != nullptr ? editor->findIconOf(const_cast<kz::BaseObject*>(member)) : nullptr;
}

} // namespace object_group_transforms
using namespace object_group_transforms;

// ---- Staging ----

ObjectModification* ObjectGroup::findPending(kz::BaseObject* member) const
{
    // The map gives a pointer to its slot, so a missing entry shows as a null slot and has to be
    // tested before it is read.
    ObjectModification* const* staged = m_pending.find(member);
    return staged != nullptr ? *staged : nullptr;
}

// The object may differ from the member, as with an activation volume, so the record is keyed by
// the object that really scales. A new record starts from the object's current position and
// rotation; an existing one only has its scale replaced, which keeps a move or turn staged
// earlier.
void ObjectGroup::stageScale(kz::BaseObject* object, const kz::Vector3<float>& scale)
{
    ObjectModification* record = findPending(object);
    if (record == nullptr) {
        record = new ObjectModification(object, object->getPosition(), object->getRotation(), scale);
        m_pending.insert(object, record);
        return;
    }
    record->setScale(scale);
}

// Finds one correction for the whole group, so that all members move by the same vector and keep
// their distances. If a move of 10 along x would put one member 2 and another 5 past the limit,
// the corrections are -2 and -5, the larger is kept and the group moves by 5.
Vec3 ObjectGroup::correctedMove(const Vec3& offset) const
{
    Track* track = currentTrack();
    Vec3 kept;
    for (kz::BaseObject* member : m_members) {
        const Vec3 wanted = worldPositionOf(member) + offset;
        Vec3 clamped = wanted;
        clampForMember(track, member, clamped);
        keepLargerCorrection(kept, clamped - wanted);
    }
    return offset + kept;
}

// ---- Moves ----

void ObjectGroup::translate(const Vec3& offset)
{
    if (isSimulating())
        translateByVelocity(offset);
    else
        translateRigid(offset);
}

// Stages velocities instead of positions, leaving the simulation to move the bodies. A fresh
// record gets zero angular velocity, so the member doesn't spin; an existing record keeps the spin
// that rotateByVelocity may have staged.
void ObjectGroup::translateByVelocity(const Vec3& offset)
{
    const Vec3 velocity = offset * kVelocityFactor;
    for (kz::BaseObject* member : m_members) {
        ObjectModification* record = findPending(member);
        if (record == nullptr) {
            record = stageModification(member);
            record->setAngularVelocity(Vec3());
        }
        record->setLinearVelocity(velocity);
    }
}

void ObjectGroup::translateRigid(const Vec3& offset)
{
    // The correction is worked out over all members before any is staged, and the pivot then
    // advances by the same corrected move, so it stays in place relative to the members.
    const Vec3 move = correctedMove(offset);
    for (kz::BaseObject* member : m_members)
        stageLocalMove(member, localDelta(member, move));
    m_pivot = m_pivot + move;
}

// Adds to a position that is already staged, so two moves of 1 before a commit give 2. Without one
// it starts from the member's live position. The rotation is filled in only if none is staged, so
// an earlier staged turn is not overwritten.
void ObjectGroup::stageLocalMove(kz::BaseObject* member, const Vec3& delta)
{
    ObjectModification* record = findPending(member);
    if (record != nullptr && (record->getFlags() & ObjectModification::Position) != 0) {
        record->setPosition(record->getPosition() + delta);
        return;
    }
    record = stageModification(member);
    record->setPosition(member->getPosition() + delta);
    if ((record->getFlags() & ObjectModification::Rotation) == 0)
        record->setRotation(member->getRotation().getNormalized());
}

// Works per axis and compares sizes without sign, while the sign itself is kept: corrections of +1
// and -3 leave -3. On a tie the earlier one stays.
void ObjectGroup::keepLargerCorrection(Vec3& kept, const Vec3& correction)
{
    if (std::fabs(correction.x) > std::fabs(kept.x))
        kept.x = correction.x;
    if (std::fabs(correction.y) > std::fabs(kept.y))
        kept.y = correction.y;
    if (std::fabs(correction.z) > std::fabs(kept.z))
        kept.z = correction.z;
}

// Places the group so that its pivot lands on the target, as far as the limits allow. The target
// is clamped as a bare point first, and correctedMove may then shorten the move further for the
// members' own sizes. Unlike translateRigid, it does not advance m_pivot.
void ObjectGroup::moveTo(const Vec3& target)
{
    Vec3 clampedTarget = target;
    if (Track* track = currentTrack())
        track->clampToWorldLimits(clampedTarget, false, 0.0f, 0.0f);
    const Vec3 move = correctedMove(clampedTarget - m_pivot);
    for (kz::BaseObject* member : m_members) {
        ObjectModification* record = stageModification(member);
        // Set from the live position and not added to a staged one, so calling this again before a
        // commit replaces the move instead of doubling it.
        record->setPosition(member->getPosition() + localDelta(member, move));
        record->setRotation(member->getRotation().getNormalized());
    }
}

// As moveTo, but with neither the target nor the members held inside the world limits, so the
// group moves by exactly target minus pivot.
void ObjectGroup::moveToUnclamped(const Vec3& target)
{
    const Vec3 move = target - m_pivot;
    for (kz::BaseObject* member : m_members) {
        ObjectModification* record = stageModification(member);
        record->setPosition(member->getPosition() + localDelta(member, move));
        record->setRotation(member->getRotation().getNormalized());
    }
}

// ---- Turns ----

void ObjectGroup::rotate(float angle)
{
    if (isSimulating())
        rotateByVelocity(angle);
    else
        rotateRigid(angle);
}

void ObjectGroup::rotateByVelocity(float angle)
{
    const float speed = kVelocityFactor * angle;
    Vec3 velocity;
    // The axes match groupAxisTurn, and each sign is the opposite of the half angle used there:
    // positive for Y and X, negative for Z. Any other mode stages zero angular velocity.
    switch (activeAxis()) {
    case 0:
        velocity = Vec3(0.0f, speed, 0.0f);
        break;
    case 1:
        velocity = Vec3(speed, 0.0f, 0.0f);
        break;
    case 2:
        velocity = Vec3(0.0f, 0.0f, -speed);
        break;
    default:
        break;
    }
    for (kz::BaseObject* member : m_members) {
        // The mirror of translateByVelocity: only a fresh record has its linear velocity cleared,
        // so a staged push survives.
        ObjectModification* record = findPending(member);
        if (record == nullptr) {
            record = stageModification(member);
            record->setLinearVelocity(Vec3());
        }
        record->setAngularVelocity(velocity);
    }
}

// Turns all members about m_pivot by a world rotation. With fromPending it starts from staged
// poses where they exist, otherwise from live ones. With checked, a single member that the world
// limits would move makes it return false with nothing staged. The caller must update
// m_orientation itself, and only when the turn was accepted.
bool ObjectGroup::turnMembers(const Quat& turn, bool fromPending, bool checked)
{
    struct Turned {
        Vec3 position;
        Quat rotation;
    };
    Track* track = currentTrack();
    // Positions turn with the conjugate and rotations with the turn itself, because rotate() runs
    // from world to local in this convention. Using the same one for both would turn members one
    // way and their places the other.
    Quat back = turn;
    back.conjugate();
    // Results are gathered first and staged in a second loop, so that a refusal on the last member
    // leaves the earlier ones untouched.
    kz::DynamicArray<Turned> turned(m_members.getCount() > 0 ? m_members.getCount() : 1);
    for (kz::BaseObject* member : m_members) {
        const ObjectModification* record = fromPending ? findPending(member) : nullptr;
        const uint32_t held = record != nullptr ? record->getFlags() : 0;
        // The flags tell which parts of the record were really staged. A record that holds only a
        // scale or a velocity must not supply the position.
        const Vec3 world = (held & ObjectModification::Position) != 0 ? worldFromLocal(member, record->getPosition())
                                                                      : worldPositionOf(member);
        const Quat local = ((held & ObjectModification::Rotation) != 0 ? record->getRotation() : member->getRotation())
                               .getNormalized();
        const Vec3 position = m_pivot + back.rotate(world - m_pivot);
        if (checked) {
            Vec3 clamped = position;
            if (clampForMember(track, member, clamped))
                return false;
        }
        // The turn is given in world space but the stored rotation is local. A world rotation is
        // local times parent, so the new local one is local * parent * turn * conjugate of parent,
        // and the last three factors are combined here.
        Quat memberTurn = turn;
        if (member->getParent() != nullptr) {
            const Quat parent = parentRotationOf(member);
            Quat parentBack = parent;
            parentBack.conjugate();
            memberTurn = parent * turn * parentBack;
        }
        turned.pushBack(Turned{localPosition(member, position), uprightRule(member, (local * memberTurn).getNormalized())});
    }
    // The first loop pushed exactly one result per member in the same order, so the indices of
    // both arrays match.
    for (int i = 0; i < m_members.getCount(); ++i) {
        ObjectModification* record = stageModification(m_members[i]);
        record->setPosition(turned[i].position);
        record->setRotation(turned[i].rotation);
    }
    return true;
}

void ObjectGroup::rotateRigid(float angle)
{
    // The turn starts from live poses and is all or nothing: if a member would leave the world,
    // neither the members nor m_orientation change.
    const Quat turn = groupAxisTurn(m_orientation, activeAxis(), angle);
    if (turnMembers(turn, false, true))
        m_orientation = m_orientation * turn;
}

void ObjectGroup::setOrientation(const Quat& orientation)
{
    // The turn is the conjugate of the current orientation times the new one, so that
    // m_orientation * turn equals the new orientation. It starts from staged poses, which lets
    // snap stage a move and a turn before a single commit. A refused turn keeps the old
    // orientation.
    Quat current = m_orientation.getNormalized();
    current.conjugate();
    if (turnMembers(current * orientation, true, true))
        m_orientation = orientation;
}

// Skips the limit check, so the turn can't be refused and the orientation is stored without
// looking at the result. It starts from live poses, so staged positions and rotations are
// replaced.
void ObjectGroup::setOrientationUnclamped(const Quat& orientation)
{
    Quat current = m_orientation.getNormalized();
    current.conjugate();
    turnMembers(current * orientation, false, false);
    m_orientation = orientation;
}

bool ObjectGroup::isRotationOnStep(float angleStep) const
{
    kz::Vector2<float> point;
    kz::Vector2<float> direction;
    nearestLinePoint(m_pivot, point, direction);
    const float heading = directionAngle(direction);
    kz::Matrix<float> matrix;
    matrix.setRotation(m_orientation.getNormalized());
    const Quat inverse = Quat::fromMatrix(matrix.getInverseAffine()).getNormalized();

    // Two decompositions of the same inverse rotation are tried, and the line's heading is added
    // to one and subtracted from the other. It is enough that one of them lies on a step.
    Vec3 candidates[2] = {headingAttitudeBank(inverse), inverse.toEuler()};
    candidates[0].x += heading;
    candidates[1].x -= heading;
    const int32_t mode = activeAxis();
    for (Vec3& angles : candidates) {
        const float* angle = modeAngle(angles, mode);
        if (angle == nullptr)
            continue;
        // The remainder can lie just above 0 or just below the step, so both ends are tested. With
        // a step of 0.5, an angle of 1.005 leaves 0.005 and 0.995 leaves 0.495; both count as on
        // the step.
        const float rest = std::fmod(std::fabs(*angle), angleStep);
        if (rest < kAngleStepTolerance || rest > angleStep - kAngleStepTolerance)
            return true;
    }
    return false;
}

void ObjectGroup::resetAxisRotation()
{
    // The angles come from the inverse orientation, as in isRotationOnStep. Only the active axis
    // is cleared and the others are carried into the new orientation. The turn goes through
    // setOrientation, so the world limits can still refuse it.
    Quat inverse = m_orientation.getNormalized();
    inverse.conjugate();
    Vec3 angles = inverse.toEuler();
    if (float* angle = modeAngle(angles, activeAxis()))
        *angle = 0.0f;
    setOrientation(Quat(angles));
}

// ---- Scale ----

void ObjectGroup::scale(float factor)
{
    rescaleMembers([factor](const Vec3& size) { return size * factor; });
}

void ObjectGroup::addToScale(float amount)
{
    rescaleMembers([amount](const Vec3& size) { return size + Vec3(amount, amount, amount); });
}

// Shared by scale and addToScale, which differ only in the function passed in. It reads the live
// scale, so a second call before a commit replaces the first result instead of building on it.
void ObjectGroup::rescaleMembers(const std::function<kz::Vector3<float>(const kz::Vector3<float>&)>& resized)
{
    for (kz::BaseObject* member : m_members) {
        bool activationVolume = false;
        kz::BaseObject* scaled = scaledObjectOf(member, activationVolume);
        if (scaled == nullptr)
            continue;
        Vec3 size = resized(scaled->getScale());
        ScaleLimits limits{};
        // The limits are looked up by the member's type, although the object being scaled may be a
        // child or the activation volume. Only x is compared: an area clear of (600, 10, 10)
        // becomes (500, 500, 500).
        if (scaleLimitsOf(typeOf(member), activationVolume, limits)) {
            if (size.x < limits.minimum)
                size = Vec3(limits.minimum, limits.minimum, limits.minimum);
            else if (size.x > limits.maximum)
                size = Vec3(limits.maximum, limits.maximum, limits.maximum);
        }
        stageScale(scaled, size);
    }
}

void ObjectGroup::resize(float uniformAmount, float xAmount, float zAmount)
{
    static const kz::HashKey decalMaxScale("decalMaxScale");
    for (kz::BaseObject* member : m_members) {
        const kz::DBValue* value = ObjectProperty::getValueForObject(member, decalMaxScale);
        const float largest = value != nullptr ? value->getFloatValue() : kDefaultDecalMaxScale;
        const Vec3& now = member->getScale();
        // The lower bound is applied last, so it wins if a definition gives a largest scale below
        // 0.25. With a limit of 4, an x of 3.9 with uniformAmount 0.2 and xAmount 0.3 reaches 4.4
        // and is cut to 4.
        const auto limit = [largest](float component) {
            return std::max(std::min(component, largest), kMinimumDecalScale);
        };
        stageScale(member, Vec3(limit(now.x + uniformAmount + xAmount), limit(now.y + uniformAmount),
                                limit(now.z + uniformAmount + zAmount)));
    }
}

// Takes the smaller of x and z and ignores y, so (2, 5, 3) becomes (2, 2, 2).
void ObjectGroup::makeScaleUniform()
{
    for (kz::BaseObject* member : m_members) {
        const float k = std::min(member->getScale().x, member->getScale().z);
        stageScale(member, Vec3(k, k, k));
    }
}

// Works in two steps. If even one member has unequal components, the whole group is only made
// uniform; with every member uniform, all go to 1. So a stretched group needs two calls with a
// commit between them.
void ObjectGroup::resetScale()
{
    for (kz::BaseObject* member : m_members) {
        const Vec3& s = member->getScale();
        // An exact comparison works here because makeScaleUniform writes the same number into all
        // three components.
        if (s.x != s.y || s.y != s.z) {
            makeScaleUniform();
            return;
        }
    }
    for (kz::BaseObject* member : m_members)
        stageScale(member, Vec3(1.0f, 1.0f, 1.0f));
}

// ---- Snapping and the driving line ----

bool ObjectGroup::isOnDrivingLine() const
{
    kz::Vector2<float> point;
    kz::Vector2<float> direction;
    if (!nearestLinePoint(m_pivot, point, direction))
        return false;
    // The 2D point stores the world z as its y. Height is ignored, so a group far above the line
    // still counts as being on it.
    const float dx = point.x - m_pivot.x;
    const float dz = point.y - m_pivot.z;
    return dx * dx + dz * dz < kDrivingLineTolerance;
}

// Snaps in two stages. A group off its target is only moved there; a group already there is also
// turned to match. This holds for the grid and for the driving line, so a second snap does the
// alignment. Both staged changes go into the one commit at the end.
void ObjectGroup::snap()
{
    const Editor* current = editor();
    const SnapGrid grid = current != nullptr ? snapGridFor(*current, *this) : SnapGrid{};
    if (grid.on) {
        const Vec3 target = current->snapToGrid(m_pivot);
        // Tested before moveTo is called, so the answer describes where the group stood when snap
        // began. grid.on is true only with an editor, which is why current is used here without a
        // test.
        const bool onGrid = std::fabs(m_pivot.x - target.x) < kGridTolerance &&
                            std::fabs(m_pivot.y - target.y) < kGridTolerance &&
                            std::fabs(m_pivot.z - target.z) < kGridTolerance;
        moveTo(target);
        if (onGrid) {
            Quat aligned = grid.orientation.getNormalized();
            aligned.conjugate();
            setOrientation(aligned);
        }
    } else if (isOnDrivingLine()) {
        alignToDrivingLine();
    } else {
        moveOntoDrivingLine();
    }
    commitMemberTransforms(false);
}

void ObjectGroup::moveOntoDrivingLine()
{
    kz::Vector2<float> point;
    kz::Vector2<float> direction;
    // Keeps the pivot's height and changes only x and z, since the line is searched as seen from
    // above.
    if (nearestLinePoint(m_pivot, point, direction))
        moveTo(Vec3(point.x, m_pivot.y, point.y));
}

void ObjectGroup::alignToDrivingLine()
{
    kz::Vector2<float> point;
    kz::Vector2<float> direction;
    if (!nearestLinePoint(m_pivot, point, direction))
        return;
    const float angle = directionAngle(direction);
    // A pure rotation about Y by the line's angle. A line running along positive z has the angle
    // pi/2 and gives about (0, 0.707, 0, 0.707).
    setOrientation(Quat(0.0f, std::sin(angle * 0.5f), 0.0f, std::cos(angle * 0.5f)));
}

// ---- Simulation ----

void ObjectGroup::recordBodyOffsets()
{
    // Must run before applySimulatedPoses, which skips members without an entry here, glue objects
    // aside. Old entries are dropped first, so only the current members remain.
    m_bodyOffsets.reset();
    for (kz::BaseObject* member : m_members) {
        kz::DynamicArray<kz::BulletObject*> free;
        int32_t total = 0;
        collectFreeBodies(member, free, total);
        // The offset is meaningful only with a single free body. With none or several it is zero,
        // and applySimulatedPoses then places the member at the mean of its bodies.
        const Vec3 offset = free.getCount() == 1 ? chainOffset(free[0], member) : Vec3();
        m_bodyOffsets.insert(member, offset);
    }
}

void ObjectGroup::collectStaticMembers(kz::HashMap<kz::BaseObject*, uint8_t>& out, bool all) const
{
    for (kz::BaseObject* member : m_members) {
        const TrackObjectData* data = TrackObjectData::of(member);
        // A member without track data counts as static. With all set, the flag is not looked at
        // and every member is added.
        if (all || data == nullptr || (data->flags & TrackObjectData::FlagDynamic) == 0)
            out.insert(member, 1);
    }
}

void ObjectGroup::applySimulatedPoses()
{
    Track* track = currentTrack();
    if (track == nullptr)
        return;
    for (kz::BaseObject* member : m_members) {
        syncBodies(member);
        // A glue object takes the clamped mean of its bodies directly, with no recorded offset
        // involved.
        if (typeOf(member) == librarytypes::kGlueObject) {
            Vec3 position = worldPositionOf(member);
            clampForMember(track, member, position);
            track->setObjectTransformKeepScale(member, position, member->getTransformedRotation());
            continue;
        }
        const Vec3* offset = m_bodyOffsets.find(member);
        kz::DynamicArray<kz::BulletObject*> free;
        int32_t total = 0;
        collectFreeBodies(member, free, total);
        if (offset == nullptr || free.isEmpty())
            continue;
        // The recorded offset is in the body's axes. The conjugate of its current world rotation
        // turns it into world space, and subtracting it leads from the body back to the member's
        // own origin.
        Quat back = free[0]->getTransformedRotation().getNormalized();
        back.conjugate();
        Vec3 position = worldPositionOf(member) - back.rotate(*offset);
        clampForMember(track, member, position);
        track->setObjectTransformKeepScale(member, position, member->getTransformedRotation());
        // A checkpoint needs its own placement on top of the transform, and the editor is flagged
        // so that the checkpoint order is dealt with later.
        if (object_group::isCheckpoint(member)) {
            track->placeCheckpointAt(member, position, Track::kPlaceHeights, false);
            if (Editor* current = Editor::current())
                current->addPendingFlags(Editor::PendingCheckpointOrder);
        }
    }
}

// Writes poses straight into the members rather than staging them. It also works without a track,
// in which case nothing is clamped and no scene group is updated.
void ObjectGroup::syncMembersFromPhysics()
{
    Track* track = currentTrack();
    for (kz::BaseObject* member : m_members) {
        syncBodies(member);
        kz::DynamicArray<kz::BulletObject*> free;
        int32_t total = 0;
        collectFreeBodies(member, free, total);
        if (typeOf(member) == librarytypes::kGlueObject) {
            Vec3 position = worldPositionOf(member);
            // Only the body is moved here, and only when the clamp changed its position; the glue
            // object's own transform is left alone.
            if (clampForMember(track, member, position) && !free.isEmpty())
                free[0]->setWorldTransform(position, free[0]->getRotation());
        } else if (!free.isEmpty()) {
            kz::BulletObject* body = free[0];
            // A world rotation is local times parent, so the conjugate of the body's local
            // rotation times its world rotation leaves the rotation of what the body hangs from.
            Quat simulated = body->getRotation().getNormalized();
            simulated.conjugate();
            member->setRotation(simulated * body->getTransformedRotation());
            // A lone body gives its own position; with more, bound ones included, the mean of them
            // all is used.
            Vec3 position = total == 1 ? body->getTransformedPosition() : GameUtils::getObjectPosition(member, false);
            if (clampForMember(track, member, position))
                body->setWorldTransform(position, body->getRotation());
            // The flag has to be on every free body before the member's matrix is updated and off
            // again afterwards. Otherwise moving the member would carry along the bodies whose
            // pose it was just taken from.
            for (kz::BulletObject* each : free)
                each->addFlag(kKeepBodyFlag);
            member->setPosition(position);
            member->updateTransformMatrix();
            for (kz::BulletObject* each : free)
                each->removeFlag(kKeepBodyFlag);
        }
        // Done last, since the group's position, radius and octree place depend on the member's
        // final position.
        kz::OctreeItem* sceneGroup = track != nullptr ? track->sceneGroupOf(member) : nullptr;
        if (sceneGroup != nullptr) {
            sceneGroup->setPosition(member->getPosition());
            sceneGroup->calculatePositionAndRadius(false);
            sceneGroup->updateOctree();
        }
    }
}

// ---- Placement ----

Vec3 ObjectGroup::computePreviewCentre() const
{
    static const kz::HashKey previewPosition("previewPosition");
    // Returning here also avoids dividing by a count of zero at the end.
    if (m_members.isEmpty())
        return Vec3();
    Vec3 sum;
    for (kz::BaseObject* member : m_members) {
        // The sources are tried in order: a position from the definition, then the editor's icon,
        // then the first body's offset within the member, and last the object's position.
        if (const kz::DBValue* value = ObjectProperty::getValueForObject(member, previewPosition)) {
            sum = sum + parsePreviewPosition(value->toString().getData());
            continue;
        }
        if (const kz::BaseObject* icon = editorIconOf(member)) {
            sum = sum + memberPosition(icon);
            continue;
        }
        kz::ObjectList bodies;
        GameUtils::collectPhysicsObjects(member, bodies, 0);
        sum = sum + (bodies.getCount() > 0 ? chainOffset(bodies[0], member) : GameUtils::getObjectPosition(member, true));
        Vec3 midpoint;
        if (nearOrigin(sum) && meshBoxesMidpoint(member, midpoint))
            sum = sum + midpoint;
    }
    return sum / static_cast<float>(m_members.getCount());
}

void ObjectGroup::resetBikeHolderToBike(int32_t propertyId, int32_t value)
{
    (void)propertyId;
    (void)value;
    Track* track = currentTrack();
    Bike* bike = track != nullptr ? track->getLocalBike(0) : nullptr;
    if (bike == nullptr)
        return;
    Vec3 position = bike->getBikeBodyPosition();
    const Quat body = bike->getBodyRotation();
    // The body's Z axis in world space, about which the holder is tilted. With a tilt of 0.1 the
    // half angle is -0.05.
    const Vec3 axis = body.transformVector(Vec3(0.0f, 0.0f, 1.0f));
    const float half = -kBikeHolderTilt * 0.5f;
    const Quat tilt(axis.x * std::sin(half), axis.y * std::sin(half), axis.z * std::sin(half), std::cos(half));
    const Quat holder = (body * tilt).getNormalized();
    // The drop is turned by the tilted rotation and not by the body's, so the holder sits below
    // the bike along its own down direction.
    position = position + holder.transformVector(Vec3(0.0f, -kBikeHolderDrop, 0.0f));
    // The move is committed and the derived data updated before the turn is staged, because moveTo
    // leaves m_pivot alone and setOrientation turns about m_pivot.
    moveTo(position);
    commitMemberTransforms(false);
    updateDerivedData();
    setOrientation(holder);
    commitMemberTransforms(false);
    updateDerivedData();
}
