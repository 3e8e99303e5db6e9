// The pivot objects of a connection, their limit icons and placement modes, and the two
// directions between pivots and constraint frames; the rider-relative poses that carry chains of
// joined objects along with the bike, anchoring, the reset restore.
#include "Source/gameplay/managers/tPhysicsConnection.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroup.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/tGuideLineSink.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzColor.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzGeneric6Dof.h"

#include <cmath>

namespace {

using Vector3 = kz::Vector3<float>;
using Quaternion = kz::Quaternion<float>;
using Matrix = kz::Matrix<float>;

constexpr float kConnectionPivotPi = 3.14159265f;
// Turns the length of a linear limit range into the uniform scale of its bar in addBarIcons: a
// range of 4 gives 4 * 0.3486, about 1.394.
constexpr float kConnectionPivotBarScale = 0.34860212f;
// Type flag of objects that a partial reset leaves where they are.
constexpr uint32_t kConnectionPivotKeptByPartialReset = 0x800;

// Indexed by arcIndex. Entry 0 is only a placeholder, because addArcIcons skips index 0 before it
// looks up a type, so the order of the rest must match the 15 degree steps arcIndex counts in.
constexpr uint32_t kConnectionPivotArcTypes[PhysicsConnection::kFreeArc + 1] = {
    0,           0x98E888D8u, 0xC954A047u, 0xD52DE5CBu, 0x1C119840u, 0xF16B3AB3u, 0x5108030Eu,
    0x9EED354Bu, 0xB2CFC0C9u, 0xC04B076Cu, 0xAD1A3602u, 0xF548CF59u, 0xEE619470u, 0xE5B48E2Bu,
    0x6343C604u, 0x4042A3FFu, 0x3F6BB59Du, 0x46C77762u, 0x0E59C030u, 0xC19FF1A5u, 0xEE2A3E36u,
    0x536CC2DCu, 0x501BD2FCu, 0x71B17F11u, 0x0799C662u,
};

float connectionPivotComponent(const Vector3& v, int index)
{
    return index == 0 ? v.x : (index == 1 ? v.y : v.z);
}

Quaternion connectionPivotEuler(float x, float y, float z)
{
    // The length test keeps a degenerate quaternion from being divided by a length near zero; it
    // is then returned as built.
    Quaternion q(x, y, z);
    return q.getLength() > 1e-6f ? q.getNormalized() : q;
}

// The rotation of a matrix's upper 3x3 rows.
Quaternion connectionPivotRotationOf(const Matrix& m)
{
    return Quaternion::fromMatrix(m).getNormalized();
}

// The combined rotation: first `inner` (in the outer's space), then `outer`.
Quaternion connectionPivotCombine(const Quaternion& inner, const Quaternion& outer)
{
    // Matrices here use row vectors (the translation sits in row 3), so a * b applies a first.
    // Swapping the operands would turn the outer rotation inside the inner one and break the local
    // to world conversions built on this.
    Matrix a;
    a.setRotation(inner);
    Matrix b;
    b.setRotation(outer);
    return connectionPivotRotationOf(a * b);
}

Vector3 connectionPivotTranslation(const Matrix& m)
{
    return Vector3(m.m[3][0], m.m[3][1], m.m[3][2]);
}

float connectionPivotDistanceSquared(const Vector3& a, const Vector3& b)
{
    // Left squared, since setPivotMode only compares these values with each other and with zero.
    const Vector3 d = a - b;
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

bool connectionPivotKeptByPartialReset(kz::BaseObject* target)
{
    // The flag is looked up on the root track object, not on the target, which may be a part of
    // it. A null target, a root without game data or data without an entry counts as not kept.
    kz::BaseObject* root = target != nullptr ? GameUtils::getTrackObjectRoot(target) : nullptr;
    const auto* data = root != nullptr ? static_cast<const TrackObjectData*>(root->getGameData()) : nullptr;
    return data != nullptr && data->entry != nullptr && (data->entry->gameGroupFlags & kConnectionPivotKeptByPartialReset) != 0;
}

// 2 in the editor; while test-driving 4 when the editor shows its icons, else 1; 1 outside it.
int32_t connectionPivotVisibilityMode()
{
    const GameBase* game = GameBase::getInstance();
    const Editor* editor = Editor::current();
    if (game == nullptr || !game->isEditorState() || editor == nullptr)
        return 1;
    if (editor->isTestDriving())
        return editor->isDebugIconVisible() ? 4 : 1;
    return 2;
}

// Whether the editor's selection, or its placement group, holds both objects.
bool connectionPivotEditorHolds(kz::BaseObject* first, kz::BaseObject* second)
{
    const GameBase* game = GameBase::getInstance();
    Editor* editor = Editor::current();
    if (game == nullptr || !game->isEditorState() || editor == nullptr || first == nullptr || second == nullptr)
        return false;
    const ObjectGroup& selection = editor->getSelection();
    const ObjectGroup& placement = editor->getPlacementGroup();
    // Both objects must be in the same group; one in the selection and the other in the placement
    // group does not count.
    return (selection.contains(first) && selection.contains(second)) ||
           (placement.contains(first) && placement.contains(second));
}

bool connectionPivotSelected(kz::BaseObject* object)
{
    Editor* editor = Editor::current();
    return editor != nullptr && object != nullptr && editor->getSelection().contains(object);
}

bool connectionPivotWorldScene(kz::BaseObject* object)
{
    return object != nullptr && GameUtils::isBaseWorldObject(object);
}

// The editor's selection holds the track object the target belongs to.
bool connectionPivotRootSelected(kz::BaseObject* target)
{
    Editor* editor = Editor::current();
    if (editor == nullptr)
        return false;
    return editor->getSelection().contains(GameUtils::getTrackObjectRoot(target));
}

} // namespace

// Turns an angular limit range in radians into an icon index in steps of 15 degrees, rounded to
// the nearest. A range of 45 degrees gives (45 + 7.5) / 15 = 3.5, so 3, while 7 degrees gives 0,
// which means no icon. A full turn gives 24. An upper limit below the lower one marks a free axis
// and takes the kFreeArc index.
int32_t PhysicsConnection::arcIndex(float lower, float upper)
{
    if (upper < lower)
        return kFreeArc;
    float range = upper - lower;
    range = range < 0.0f ? 0.0f : (range > 6.2831855f ? 6.2831855f : range);
    const int32_t index = static_cast<int32_t>((range * 57.295776f + 7.5f) / 15.0f);
    return index > kFreeArc ? kFreeArc : index;
}

kz::BaseObject* PhysicsConnection::targetObject(int32_t side) const
{
    return getConstraintTarget(side);
}

// Keeps the object's scale and goes through the track, so callers only decide on position and
// rotation.
void PhysicsConnection::placeObject(kz::BaseObject* object, const Vector3& position, const Quaternion& rotation)
{
    m_track.applyObjectTransform(object, position, rotation, object->getScale());
}

void PhysicsConnection::removePivot(int32_t side)
{
    kz::BaseObject* pivot = m_pivots[side];
    if (pivot == nullptr)
        return;
    // The slot and the manager's index are emptied before the track removes the object, so a
    // lookup made during the removal can no longer reach the pivot.
    m_pivots[side] = nullptr;
    m_manager.unregisterPivot(pivot);
    // The track holds the pivot's creation reference since its activation and releases it here.
    m_track.removeObject(pivot, true, true);
}

void PhysicsConnection::clearPivots()
{
    removePivot(0);
    removePivot(1);
}

kz::BaseObject* PhysicsConnection::createPivot(int32_t side)
{
    return m_track.createObject(side == 0 ? librarytypes::kConnectionTarget0 : librarytypes::kConnectionTarget1, 1,
                                false);
}

// Hangs one coloured arc per limited angular axis on the pivot as a child. When the three axes are
// all free nothing is added, but a free axis next to a limited one still gets the kFreeArc icon.
// The limits come from the master constraint.
void PhysicsConnection::addArcIcons(kz::BaseObject* pivot)
{
    int32_t indices[3];
    bool allFree = true;
    for (int axis = 0; axis < 3; ++axis) {
        indices[axis] = arcIndex(connectionPivotComponent(master().getAngularLower(), axis),
                                 connectionPivotComponent(master().getAngularUpper(), axis));
        allFree = allFree && indices[axis] == kFreeArc;
    }
    if (allFree)
        return;
    const kz::Color colours[3] = {kz::Color(5, 0, 0, 1), kz::Color(0, 5, 0, 1), kz::Color(0, 0, 5, 1)};
    const Quaternion turns[3] = {connectionPivotEuler(0, 0, kConnectionPivotPi / 2), Quaternion(), connectionPivotEuler(0, -kConnectionPivotPi / 2, 0)};
    for (int axis = 0; axis < 3; ++axis) {
        // Ranges under 7.5 degrees, including a locked axis, round to 0 and get no arc.
        if (indices[axis] <= 0)
            continue;
        const auto icon =
            kz::Ref<kz::BaseObject>::adopt(m_track.createObject(kConnectionPivotArcTypes[indices[axis]], 1, false));
        if (!icon)
            continue;
        GameUtils::blendObjectColor(icon.get(), colours[axis], 1.0f);
        icon->setRotation(turns[axis]);
        icon->updateTransformMatrix();
        pivot->addChild(icon.get());
    }
}

// Hangs one bar per linear axis that can move on the pivot, sized and centred by the master
// constraint's limits. If upper is below lower on all three axes they are all free and no bar is
// added.
void PhysicsConnection::addBarIcons(kz::BaseObject* pivot)
{
    const Vector3& lower = master().getLinearLower();
    const Vector3& upper = master().getLinearUpper();
    bool allFree = true;
    for (int slot = 0; slot < 3; ++slot)
        allFree = allFree && connectionPivotComponent(upper, slot) < connectionPivotComponent(lower, slot);
    if (allFree)
        return;
    // Components in the order x, the value named y (third), the value named z (second).
    const int slots[3] = {0, 2, 1};
    const Quaternion turns[3] = {connectionPivotEuler(0, kConnectionPivotPi / 2, 0), connectionPivotEuler(kConnectionPivotPi / 2, 0, 0),
                                 connectionPivotEuler(0, 0, -kConnectionPivotPi / 2)};
    for (int i = 0; i < 3; ++i) {
        const float low = connectionPivotComponent(lower, slots[i]);
        const float high = connectionPivotComponent(upper, slots[i]);
        // A free axis beside limited ones has no real length, so its bar gets length 1. A locked
        // axis, with equal limits, has length 0 and is skipped below.
        const float length = high < low ? 1.0f : high - low;
        if (!(length > 0.0f))
            continue;
        const auto bar = kz::Ref<kz::BaseObject>::adopt(m_track.createObject(librarytypes::kLinearLimitBar, 1, false));
        if (!bar)
            continue;
        bar->setRotation(turns[i]);
        // The bar sits at the middle of its range along its own turned x axis: limits -1 and 3
        // give length 4 and an offset of 1 from the pivot.
        bar->setPosition(turns[i].rotate(Vector3(1, 0, 0)) * ((low + high) * 0.5f));
        bar->setScale(Vector3(length * kConnectionPivotBarScale, length * kConnectionPivotBarScale, length * kConnectionPivotBarScale));
        bar->updateTransformMatrix();
        pivot->addChild(bar.get());
    }
}

// Replaces both pivot objects, for instance so that their icons match the limits. An old pivot
// hands its position and rotation to the new one. Without both targets the old pivots are only
// removed and the slots stay null, as they do when an object can't be created, so callers must
// test m_pivots.
void PhysicsConnection::rebuildPivotObjects()
{
    for (int32_t side = 0; side < 2; ++side) {
        Vector3 position;
        Quaternion rotation;
        if (kz::BaseObject* old = m_pivots[side]) {
            position = old->getPosition();
            rotation = old->getRotation();
            removePivot(side);
        }
        if (!bothTargets())
            continue;
        kz::BaseObject* pivot = createPivot(side);
        if (pivot == nullptr)
            continue;
        addArcIcons(pivot);
        addBarIcons(pivot);
        pivot->setPosition(position);
        pivot->setRotation(rotation);
        pivot->updateTransformMatrix();
        // The icons are attached and the transform is set before activation, and the pivot is
        // registered only once it is active. The registration is what lets the manager find this
        // connection from the pivot, and removePivot undoes it.
        m_track.activateObject(pivot, 4, false, true);
        m_pivots[side] = pivot;
        m_manager.registerPivot(pivot, this);
        m_track.applyObjectVisibility(pivot, connectionPivotVisibilityMode());
    }
}

// Sets how updateFrames places a pivot: 1 at target 0, 2 at target 1, 3 at the other pivot, 4
// where it already stands, otherwise midway between the targets. Mode 5 is never stored; it is
// resolved here to the nearest of the first three. The pivot does not move to its new place until
// the frames are next updated.
void PhysicsConnection::setPivotMode(kz::BaseObject* pivot, int32_t mode)
{
    if (!bothTargets() || pivot == nullptr)
        return;
    for (int32_t side = 0; side < 2; ++side) {
        if (m_pivots[side] != pivot)
            continue;
        const int32_t old = m_pivotModes[side];
        int32_t chosen = mode;
        if (mode == 5) {
            const Vector3 at = pivot->getPosition();
            const float d0 = connectionPivotDistanceSquared(at, targetObject(0)->getPosition());
            const float d1 = connectionPivotDistanceSquared(at, targetObject(1)->getPosition());
            kz::BaseObject* other = m_pivots[1 - side];
            const float dOther = other != nullptr ? connectionPivotDistanceSquared(at, other->getPosition()) : 0.0f;
            // A distance of 0 means that the other pivot is missing or at the same spot, so it is
            // no candidate. Otherwise it wins ties: squared distances of 4 to target 0, 9 to
            // target 1 and 4 to the other pivot choose 3.
            if (dOther != 0.0f && dOther <= d0 && dOther <= d1)
                chosen = 3;
            else
                chosen = d0 < d1 ? 1 : (d1 < d0 ? 2 : side + 1);
        }
        m_pivotModes[side] = chosen;
        // Choosing the mode that is already set turns the pivot to the line between the targets.
        // Mode 4 is exempt, so a freely placed pivot keeps its rotation.
        if (chosen == old && chosen != 4)
            alignPivot(pivot);
    }
    // Under the lock side 0 decides for both, so a mode just given to side 1 is overwritten here.
    if (m_pivotLock)
        m_pivotModes[1] = m_pivotModes[0];
}

// Switching the lock on moves pivot 1 onto pivot 0 at once, keeping its scale. Switching it off
// moves nothing. While it is on, storePivotPoses and updateFrames copy side 0's rotation and point
// to side 1.
void PhysicsConnection::setPivotLock(bool on)
{
    m_pivotLock = on;
    if (on && m_pivots[0] != nullptr && m_pivots[1] != nullptr)
        m_track.setObjectTransformKeepScale(m_pivots[1], m_pivots[0]->getPosition(), m_pivots[0]->getRotation());
}

// Turns a pivot so that its z axis lies on the line between the two targets, leaves its position
// alone, and runs update so that the constraint frames take the new rotation. Returns the default
// rotation when the pivot or a target is missing.
PhysicsConnection::Quaternion PhysicsConnection::alignPivot(kz::BaseObject* pivot)
{
    kz::BaseObject* t0 = targetObject(0);
    kz::BaseObject* t1 = targetObject(1);
    if (pivot == nullptr || t0 == nullptr || t1 == nullptr)
        return Quaternion();
    Matrix own;
    own.setRotation(t0->getRotation());
    const Vector3 axis = Vector3(own.m[0][0], own.m[0][1], own.m[0][2]).getNormalized();
    Vector3 direction = connectionPivotTranslation(t1->getTransformMatrix()) - connectionPivotTranslation(t0->getTransformMatrix());
    // Targets at the same place give no direction, so the x axis stands in and the normalisation
    // below stays defined.
    if (direction.getLength() <= 1e-6f)
        direction = Vector3(1, 0, 0);
    direction = direction.getNormalized();
    // The shortest turn of the axis onto the direction.
    const Vector3 cross = axis.crossProduct(direction);
    // Cross product plus 1 + dot is twice the half-angle quaternion scaled by a common factor, so
    // normalising it is enough. For axis (1,0,0) and direction (0,0,1) it is (0,-1,0,1), a quarter
    // turn about -y.
    Quaternion turn(cross.x, cross.y, cross.z, 1.0f + axis.dotProduct(direction));
    // Opposite vectors have a zero cross product and 1 + dot = 0, which can't be normalised, so a
    // half turn about y is used.
    if (turn.getLength() <= 1e-6f)
        turn = Quaternion(0, 1, 0, 0);
    turn = connectionPivotCombine(t0->getRotation(), turn.getNormalized());
    Matrix turned;
    turned.setRotation(turn);
    const Vector3 up(turned.m[1][0], turned.m[1][1], turned.m[1][2]);
    // So far the x axis points along the line; a quarter turn about the turned y axis brings the z
    // axis onto it.
    const Quaternion rotation = connectionPivotCombine(turn, Quaternion(up.getNormalized(), -kConnectionPivotPi / 2));
    placeObject(pivot, pivot->getPosition(), rotation);
    update(pivot, false, false);
    // A selected pivot's stored transform takes the rotation.
    if (Editor* editor = Editor::current())
        if (editor->getSelection().contains(pivot))
            editor->getSelection().storeMemberTransform(pivot);
    return rotation;
}

// Gives the target's world matrix without its scale, because the constraint's pivots are distances
// in unscaled body space. For a body at x = 10 with scale 2, a world point at x = 14 must become
// local 4, not 2. Returns false and leaves the matrix untouched when the side has no target.
bool PhysicsConnection::unscaledWorld(int32_t side, Matrix& world) const
{
    kz::BaseObject* target = targetObject(side);
    if (target == nullptr)
        return false;
    world = target->getTransformMatrix();
    const Vector3 scale = target->getTransformedScale();
    for (int row = 0; row < 3; ++row) {
        // Row i holds the body's axis i times its scale, so dividing the row restores unit length.
        // A zero scale leaves the row as it is instead of dividing by zero, and the translation in
        // row 3 is not touched.
        const float s = connectionPivotComponent(scale, row);
        if (s != 0.0f)
            for (int column = 0; column < 3; ++column)
                world.m[row][column] /= s;
    }
    return true;
}

// Brings pivots and constraint frames into agreement, in one of two directions. Normally the pivot
// modes and stored pivot rotations define the frames; with followFrames, or while the editor holds
// both targets, the existing frames define where the pivots go. Either way the resulting world
// poses are kept for restorePivots.
void PhysicsConnection::updateFrames(bool skipSelectionTest, bool followFrames, bool partialReset)
{
    // A connection needs two ends to have pivots. Losing one removes both pivots and puts the
    // modes back to 0, midway between the targets.
    if (!bothTargets()) {
        clearPivots();
        m_pivotModes[0] = m_pivotModes[1] = 0;
        return;
    }
    if (m_pivots[0] == nullptr || m_pivots[1] == nullptr) {
        // The new pivots must be in m_pivots before they are aligned, because alignPivot comes
        // back into this method through update.
        rebuildPivotObjects();
        alignPivot(m_pivots[0]);
        alignPivot(m_pivots[1]);
    }
    Matrix worlds[2];
    Matrix inverses[2];
    for (int32_t side = 0; side < 2; ++side) {
        unscaledWorld(side, worlds[side]);
        inverses[side] = worlds[side].getInverseAffine();
    }
    // The frames also stay while both target roots are in the selection or both in the placement
    // group: the pivots travel with the bodies.
    const bool held = !skipSelectionTest && connectionPivotEditorHolds(GameUtils::getTrackObjectRoot(targetObject(0)),
                                                             GameUtils::getTrackObjectRoot(targetObject(1)));
    Vector3 points[2];
    bool keepPivot[2] = {false, false};
    const bool compute = !followFrames && !held;
    for (int32_t side = 0; side < 2; ++side) {
        // The frames stay as they are, and the pivot's world point is read back from the master
        // constraint.
        if (!compute) {
            points[side] = worlds[side].transformVector(*master().getPivot(side));
            continue;
        }
        const Vector3 p0 = connectionPivotTranslation(worlds[0]);
        const Vector3 p1 = connectionPivotTranslation(worlds[1]);
        switch (m_pivotModes[side]) {
        case 1: points[side] = p0; break;
        case 2: points[side] = p1; break;
        case 3: {
            // Reads where the other pivot stands now; neither pivot is moved until the last loop,
            // so the result does not depend on which side comes first.
            kz::BaseObject* other = m_pivots[1 - side];
            points[side] = other != nullptr ? connectionPivotTranslation(other->getTransformMatrix()) : (p0 + p1) * 0.5f;
            break;
        }
        case 4:
            points[side] = m_pivots[side] != nullptr ? connectionPivotTranslation(m_pivots[side]->getTransformMatrix())
                                                     : (p0 + p1) * 0.5f;
            // The object already stands where it belongs, so it is not placed again; its point
            // still goes into the frame and the stored position.
            keepPivot[side] = true;
            break;
        default: points[side] = (p0 + p1) * 0.5f; break;
        }
    }
    if (compute && m_pivotLock)
        points[1] = points[0];
    if (compute) {
        for (int32_t side = 0; side < 2; ++side) {
            // World rotation followed by the inverse body rotation gives the rotation in body
            // space. It uses m_pivotWorldRotations and not the pivot object, so storePivotPoses
            // has to run before this for a turned pivot to count.
            Quaternion frame = connectionPivotCombine(m_pivotWorldRotations[side], connectionPivotRotationOf(inverses[side]));
            if (frame.getLength() <= 1e-6f)
                frame = Quaternion();
            // With unrotated bodies at x = 10 and x = 14 in mode 0, the point is x = 12, stored as
            // 2 for side 0 and -2 for side 1.
            const Vector3 local = inverses[side].transformVector(points[side]);
            forEachConstraint([&](kz::BulletGenericConstraint& c) {
                *c.getPivot(side) = local;
                *c.getFrameRotation(side) = frame.getNormalized();
                // The new frame values are written through pointers into the constraint, so it is
                // rebuilt after them.
                c.rebuild();
            });
        }
    }
    for (int32_t side = 0; side < 2; ++side) {
        // A side whose object stays put in a partial reset also keeps its pivot and its stored
        // pose.
        if (partialReset && connectionPivotKeptByPartialReset(targetObject(side)))
            continue;
        m_pivotRotations[side] = connectionPivotCombine(*master().getFrameRotation(side), connectionPivotRotationOf(worlds[side]));
        m_pivotPositions[side] = points[side];
        if (!keepPivot[side] && m_pivots[side] != nullptr)
            placeObject(m_pivots[side], m_pivotPositions[side], m_pivotRotations[side]);
    }
    if (master().isSpringMode()) {
        // Puts the spring equilibrium of all six axes at zero, relative to the frames as they now
        // are. This also happens when the frames themselves were kept.
        const float zeros[6] = {0, 0, 0, 0, 0, 0};
        forEachConstraint([&](kz::BulletGenericConstraint& c) { c.setEquilibriumPoints(0, 6, zeros); });
    }
}

// Moves only the pivot objects to where the bodies have carried the frames, whatever the pivot
// modes are. The stored m_pivotPositions and m_pivotRotations are left alone, so restorePivots can
// still return to the earlier pose.
void PhysicsConnection::pivotsFromFrames()
{
    for (int32_t side = 0; side < 2; ++side) {
        Matrix world;
        if (m_pivots[side] == nullptr || !unscaledWorld(side, world))
            continue;
        placeObject(m_pivots[side], world.transformVector(*master().getPivot(side)),
                    connectionPivotCombine(*master().getFrameRotation(side), connectionPivotRotationOf(world)));
    }
}

bool PhysicsConnection::hasRider() const
{
    return m_track.getLocalBike(0) != nullptr;
}

// Records the root of each target that is not a world object as an offset from the rider's head in
// world axes, plus its rotation. followRider later rebuilds the pose from these.
void PhysicsConnection::storeTargetPoses()
{
    // Without a local bike there is nothing to be relative to: nothing is stored.
    Bike* bike = m_track.getLocalBike(0);
    if (bike == nullptr)
        return;
    const Vector3 head = bike->getHeadPosition();
    for (int32_t side = 0; side < 2; ++side) {
        kz::BaseObject* target = targetObject(side);
        if (target == nullptr || connectionPivotWorldScene(target))
            continue;
        kz::BaseObject* root = GameUtils::getRootObject(target);
        m_targetOffsets[side] = connectionPivotTranslation(root->getTransformMatrix()) - head;
        m_targetRotations[side] = root->getTransformedRotation();
        m_targetPosesStored = true;
    }
    // Recorded even when no target was. followRider measures the turn of the pivots from this
    // rotation too, and storePivotPoses does not record it, so the two store methods must run
    // together.
    m_bodyRotation = bike->getBodyRotation();
}

// Records the pivots relative to the rider's head, like the targets. The world rotations stored
// here are also what updateFrames builds the constraint frames from. Without a local bike nothing
// changes.
void PhysicsConnection::storePivotPoses()
{
    Bike* bike = m_track.getLocalBike(0);
    if (bike == nullptr)
        return;
    const Vector3 head = bike->getHeadPosition();
    for (int32_t side = 0; side < 2; ++side) {
        if (m_pivots[side] == nullptr)
            continue;
        m_pivotOffsets[side] = connectionPivotTranslation(m_pivots[side]->getTransformMatrix()) - head;
        m_pivotWorldRotations[side] = m_pivots[side]->getTransformedRotation();
    }
    if (m_pivotLock)
        m_pivotWorldRotations[1] = m_pivotWorldRotations[0];
    m_pivotPosesStored = true;
}

// Places the target of one side, unless keepTarget is set, and both pivots as they stood to the
// rider when the poses were stored. Poses are computed from the stored offsets and not from the
// current ones, so a second call for the other side does not add the movement twice.
void PhysicsConnection::followRider(int32_t side, bool keepTarget)
{
    Bike* bike = m_track.getLocalBike(0);
    if (bike == nullptr || !validSide(side))
        return;
    const Vector3 head = bike->getHeadPosition();
    Quaternion back = m_bodyRotation.getNormalized();
    back.conjugate();
    // The turn since storing: undo the stored body rotation, then apply the current one. From 30
    // to 75 degrees about the same axis this is 45. With no turn, a head at (5,1,0) and an offset
    // of (2,0,0) give (7,1,0).
    const Quaternion delta = connectionPivotCombine(back, bike->getBodyRotation());
    kz::BaseObject* target = targetObject(side);
    if (!keepTarget && target != nullptr) {
        kz::BaseObject* root = GameUtils::getRootObject(target);
        m_track.applyObjectTransform(root, head + delta.rotate(m_targetOffsets[side]),
                                     connectionPivotCombine(m_targetRotations[side], delta), root->getScale());
        m_track.notifyObjectMoved(root, false, true);
    }
    // Both pivots are placed whichever side was asked for, except one that is selected in the
    // editor, whose pose belongs to the selection.
    for (int32_t i = 0; i < 2; ++i)
        if (m_pivots[i] != nullptr && !connectionPivotSelected(m_pivots[i]))
            placeObject(m_pivots[i], head + delta.rotate(m_pivotOffsets[i]),
                        connectionPivotCombine(m_pivotWorldRotations[i], delta));
}

// True when a chain of connections leads from either target to a world object. With A joined to B
// and B joined to the world, the connection between A and B is anchored although neither of its
// ends is the world.
bool PhysicsConnection::isAnchored() const
{
    Visited first;
    if (isAnchoredFrom(targetObject(0), first))
        return true;
    Visited second;
    return isAnchoredFrom(targetObject(1), second);
}

bool PhysicsConnection::isAnchoredFrom(kz::BaseObject* object, Visited& visited) const
{
    if (object == nullptr || visited.contains(object))
        return false;
    // Marked before the walk goes on, so loops of joined objects end.
    visited.insert(object, true);
    PhysicsConnectionManager::Connections connections;
    m_manager.collectConnections(object, connections);
    for (PhysicsConnection* connection : connections)
        for (int32_t side = 0; side < 2; ++side)
            if (isAnchoredFrom(connection->targetObject(side), visited))
                return true;
    // Reached only when no connection of the object led to a world object not yet visited; then
    // the object answers for itself.
    return connectionPivotWorldScene(object);
}

// Walks the chain of joined objects and lets each connection's ends follow the rider. The visited
// set is shared along the walk, so each object's connections are expanded once and closed loops
// end.
void PhysicsConnection::propagateMove(kz::BaseObject* object, Visited& visited)
{
    if (object == nullptr || visited.contains(object))
        return;
    visited.insert(object, true);
    PhysicsConnectionManager::Connections connections;
    m_manager.collectConnections(object, connections);
    for (PhysicsConnection* connection : connections) {
        bool handled = false;
        for (int32_t side = 0; side < 2; ++side) {
            kz::BaseObject* target = connection->targetObject(side);
            // World objects stay put, and an object in the selection is being moved by the editor.
            if (target == nullptr || connectionPivotWorldScene(target) || connectionPivotRootSelected(target))
                continue;
            connection->followRider(side, false);
            handled = true;
        }
        if (handled) {
            // Both ends are placed first and the frames computed once afterwards; between the two
            // the frames would see one end moved and the other not.
            connection->updateFrames(false, false, false);
            connection->reenable();
        }
        // The walk also goes on through ends that were skipped above, so objects beyond a selected
        // or world object are still reached.
        for (int32_t side = 0; side < 2; ++side)
            propagateMove(connection->targetObject(side), visited);
    }
}

// Entry point after a change. A moved ordinary object makes its present layout the new reference
// to the rider. A null or world object instead applies the stored reference, carrying anchored
// chains along with the bike. With followFrames both are skipped and the pivots are taken from the
// frames.
void PhysicsConnection::update(kz::BaseObject* movedObject, bool followFrames, bool partialReset)
{
    const bool movedWorld = movedObject != nullptr && connectionPivotWorldScene(movedObject);
    if (!followFrames) {
        if (movedObject != nullptr && !movedWorld) {
            // Must come before updateFrames, which reads the pivot rotations stored here.
            storeTargetPoses();
            storePivotPoses();
        } else if (m_targetPosesStored && m_pivotPosesStored && hasRider()) {
            if (isAnchored())
                for (int32_t side = 0; side < 2; ++side) {
                    kz::BaseObject* target = targetObject(side);
                    if (target != nullptr && !connectionPivotWorldScene(target)) {
                        // Each side starts with a fresh set, otherwise the walk from side 0 could
                        // already have marked side 1's target and its walk would end at once.
                        Visited visited;
                        propagateMove(target, visited);
                    }
                }
            // With world objects at both ends there is no body to move, so only the pivots follow
            // the rider.
            if (connectionPivotWorldScene(targetObject(0)) && connectionPivotWorldScene(targetObject(1))) {
                followRider(0, true);
                followRider(1, true);
            }
        }
    }
    if (!movedWorld)
        // Read records and resets keep the frames they have: the pivots follow them.
        updateFrames(followFrames, followFrames, partialReset);
    reenable();
}

// Puts the pivots back to the poses last stored by updateFrames. In a partial reset one target
// that stays put is enough to leave both pivots alone, whereas updateFrames decides this side by
// side.
void PhysicsConnection::restorePivots(bool partialReset)
{
    if (partialReset && (connectionPivotKeptByPartialReset(targetObject(0)) || connectionPivotKeptByPartialReset(targetObject(1))))
        return;
    for (int32_t side = 0; side < 2; ++side) {
        kz::BaseObject* pivot = m_pivots[side];
        if (pivot == nullptr)
            continue;
        placeObject(pivot, m_pivotPositions[side], m_pivotRotations[side]);
        // A selected pivot starts its next move from here.
        if (Editor* editor = Editor::current(); editor != nullptr && editor->getSelection().contains(pivot))
            editor->getSelection().storeMemberTransform(pivot);
        // Placing the pivot does not go through the track's move notification here, so the trigger
        // system is told directly.
        if (TriggerSystemManager* triggers = TriggerSystemManager::current())
            triggers->notifyObjectMoved(pivot);
    }
}

// Draws the owner to each target in cyan, each pivot to its own target in magenta, and the two
// pivots to each other in cyan. A line with a missing end is left out.
void PhysicsConnection::drawDebugLines(GuideLineSink& lines) const
{
    constexpr int32_t kPhysicsLinkBatch = 11;
    constexpr float kLineWidth = 0.09f;
    const auto line = [&lines](kz::BaseObject* from, kz::BaseObject* to, const float (&colour)[4]) {
        lines.addLine(kPhysicsLinkBatch, connectionPivotTranslation(from->getTransformMatrix()),
                         connectionPivotTranslation(to->getTransformMatrix()), colour, kLineWidth);
    };
    constexpr float cyan[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    constexpr float magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    for (int32_t side = 0; side < 2; ++side)
        if (kz::BaseObject* target = targetObject(side))
            line(m_owner, target, cyan);
    for (int32_t side = 0; side < 2; ++side)
        if (m_pivots[side] != nullptr && targetObject(side) != nullptr)
            line(m_pivots[side], targetObject(side), magenta);
    if (m_pivots[0] != nullptr && m_pivots[1] != nullptr)
        line(m_pivots[0], m_pivots[1], cyan);
}
