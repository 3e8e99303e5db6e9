/*
 * Shows the transform gizmo for a selected group of objects and stages the group's moves and
 * turns. The gizmo's own position and orientation are kept apart from the group's pivot, so the
 * handle can sit away from it. Moves shift the gizmo by as much as the pivot really moved, while
 * turns first hand the gizmo's pose to the group and then read the orientation back. setGizmoAxis
 * builds the gizmo object, placeGizmoObject poses it, and updateGizmo works out what the
 * renderer's overlay shows. Editor settings are read afresh through gizmoEditorView wherever they
 * are needed.
 */
#include "Source/DelayedOperation/tObjectModification.h"
#include "Source/GameUtils/tLibraryTypes.h"
#include "Source/gameplay/Editor/Properties/tTerrainStampRows.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tObjectGroupMembers.h"
#include "Source/gameplay/Editor/tObjectGroupSelection.h"
#include "Source/gameplay/drivingline/tDrivingLineSet.h"
#include "Source/gameplay/managers/tTerrainModificationRecord.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzRef.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include <cmath>

namespace object_group_selection_gizmo {

using object_group::clampForMember;
using object_group::currentTrack;
using object_group::typeOf;
using object_group::uprightRule;
using object_group::worldPositionOf;
using Vec3 = ObjectGroupSelection::Vec3;
using Quat = ObjectGroupSelection::Quat;

// A member of this kind shows the scale of the object two levels below it.
constexpr uint32_t kCloneAll = 0x3FFFFFFFu;
// Gizmo variations: axis gizmo small and large, its other axes small and large, free move.
constexpr uint32_t kVariationAxisSmall = 2;
constexpr uint32_t kVariationAxisLarge = 8;
constexpr uint32_t kVariationChildSmall = 1;
constexpr uint32_t kVariationChildLarge = 4;
constexpr uint32_t kVariationFreeMove = 1;
// Activation kind of the gizmo object's scene group.
constexpr int32_t kGizmoActivation = 4;
constexpr float kBoxGizmoScale = 3.0f;
// The limits apply to each component on its own, so clamping can change the proportions of a
// scale.
constexpr float kGizmoScaleMin = 0.2f;
constexpr float kGizmoScaleMax = 2.0f;
constexpr float kLinePointScale = 0.05f;
// A mean member scale is brought into this length range by doubling or halving.
constexpr float kFitLow = 0.5f;
constexpr float kFitHigh = 2.0f;
// Shared by the doubling and the halving loop, so a scale that can never be fitted still ends the
// search.
constexpr int kFitSteps = 64;
// A quaternion no longer than this is treated as having no usable direction and is not divided by
// its length.
constexpr float kGizmoNormalisable = 1e-6f;

// A snapshot of the editor's settings. The defaults are what the rest of the code sees when there
// is no editor: axis 0, screen frame, average pivot and no overlay.
struct EditorView {
    int32_t axis = 0;
    int32_t frame = ObjectGroupSelection::FrameScreen;
    int32_t pivotMode = ObjectGroupSelection::PivotAverage;
    bool editingUserPivot = false;
    bool pivotHandleHovered = false;
    bool axisHovered = false;
    bool moveTool = false;
    bool overlay = false;
    bool simulating = false;
};

EditorView gizmoEditorView()
{
    EditorView v;
    const Editor* editor = Editor::current();
    if (editor == nullptr)
        return v;
    v.axis = editor->getActiveAxis();
    // Later code picks a matrix column and shifts a mask bit by this value, so it must stay within
    // 0 to 2.
    if (v.axis < 0 || v.axis > 2)
        v.axis = 0;
    v.frame = editor->getGizmoSpace();
    v.pivotMode = editor->getPivotMode();
    v.editingUserPivot = editor->isPivotEditing();
    v.pivotHandleHovered = editor->isPivotHandleHovered();
    v.axisHovered = editor->isActiveAxisForced();
    v.moveTool = editor->hasMouseTools();
    v.overlay = editor->hasGizmoHandles();
    v.simulating = editor->isSimulationEnabled();
    return v;
}

// The frame that draws the gizmo; null without a track renderer with graphics.
kz::graphics::engine::SceneRendererDeferredX* deferredRenderer()
{
    const Track* track = currentTrack();
    const TrackRenderer* renderer = track != nullptr ? track->getRenderer() : nullptr;
    return renderer != nullptr ? renderer->getDeferredRenderer() : nullptr;
}

// The editing flag counts only in user pivot mode; left on in another mode it has no effect.
bool userPivotEdited(const EditorView& v)
{
    return v.pivotMode == ObjectGroupSelection::PivotUser && v.editingUserPivot;
}

Quat normalisedOrIdentity(const Quat& q)
{
    return q.getLength() > kGizmoNormalisable ? q.getNormalized() : Quat();
}

// R(q)^T v: the engine's matrices turn row vectors, so this is v times the rotation matrix.
Vec3 transposedTurn(const Quat& q, const Vec3& v)
{
    kz::Matrix<float> matrix;
    matrix.setRotation(q);
    return matrix.transformVector3x3(v);
}

// A quaternion about Y is built from half the angle: a yaw of 90 degrees gives roughly (0, 0.707,
// 0, 0.707).
Quat yawOnlyTurn(float yaw)
{
    return Quat(0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f));
}

float vectorLength(const Vec3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// With fmax applied first, a NaN comes out as the lower limit instead of spreading into the
// gizmo's scale.
float clampGizmoScale(float value)
{
    return std::fmin(std::fmax(value, kGizmoScaleMin), kGizmoScaleMax);
}

Vec3 clampGizmoScale(const Vec3& s)
{
    return Vec3(clampGizmoScale(s.x), clampGizmoScale(s.y), clampGizmoScale(s.z));
}

// The scale a member shows on the gizmo.
Vec3 shownScale(const kz::BaseObject* member)
{
    if (typeOf(member) == librarytypes::kAreaCondition) {
        const kz::BaseObject* first = member->getFirstChild();
        const kz::BaseObject* second = first != nullptr ? first->getFirstChild() : nullptr;
        if (second != nullptr)
            return second->getScale();
    }
    return member->getScale();
}

// The stamp height of the member's record; false for a member that is no stamp.
bool stampHeightOf(const kz::BaseObject* member, float& height)
{
    // The output is left untouched when there is no record, so callers set it beforehand and look
    // at the result before using it.
    const TerrainModificationRecord* record = TerrainStampRows::stampOf(member);
    if (record != nullptr)
        height = record->getHeightAmount();
    return record != nullptr;
}

// The editor's copy of the template, in its base colours.
kz::BaseObject* cloneTemplate(Track& track, kz::BaseObject* made, uint32_t variation)
{
    kz::BaseObject* clone = made != nullptr ? Editor::cloneTrackObject(track, made) : nullptr;
    if (clone != nullptr)
        clone->setVariation(variation);
    return clone;
}

void addTemplateChild(kz::BaseObject* gizmo, kz::BaseObject* made, uint32_t variation)
{
    if (gizmo == nullptr || made == nullptr)
        return;
    const kz::Ref<kz::BaseObject> child = kz::Ref<kz::BaseObject>::adopt(made->clone(true, kCloneAll));
    if (!child)
        return;
    child->setVariation(variation);
    gizmo->addChild(child.get());
}

bool holdsEither(const kz::DynamicArray<int32_t>& capabilities, int32_t a, int32_t b)
{
    for (int32_t capability : capabilities)
        if (capability == a || capability == b)
            return true;
    return false;
}

} // namespace object_group_selection_gizmo
using namespace object_group_selection_gizmo;

// ---- Frames and turns ----

Vec3 ObjectGroupSelection::frameVector(const Vec3& offset) const
{
    // Turns an offset along the gizmo's axes into a world offset. In the screen frame a camera yaw
    // of 90 degrees takes (1, 0, 0) to (0, 0, 1); height is unaffected by yaw. The world frame
    // passes the offset through.
    switch (gizmoEditorView().frame) {
    case FrameLocal:
        return transposedTurn(m_gizmoOrientation, offset);
    case FrameScreen: {
        const float c = std::cos(m_cameraYaw);
        const float s = std::sin(m_cameraYaw);
        return Vec3(offset.x * c - offset.z * s, offset.y, offset.x * s + offset.z * c);
    }
    default:
        return offset;
    }
}

// Builds the turn about the editor's active axis as seen in the current frame. The chosen column
// of basis is that axis in world space. In the world frame, axis 0 with 90 degrees uses column (0,
// 1, 0) and a half angle of -45 degrees, giving about (0, -0.707, 0, 0.707).
ObjectGroupSelection::Quat ObjectGroupSelection::turnQuaternion(float angle, const Quat& orientation) const
{
    const EditorView v = gizmoEditorView();
    kz::Matrix<float> basis;
    basis.setIdentity();
    if (v.frame == FrameLocal) {
        // With row vectors, the rows of a rotation matrix are the turned axes. The inverse moves
        // them into columns, which is where the axis is read below.
        kz::Matrix<float> rotation;
        rotation.setRotation(orientation);
        basis = rotation.getInverseAffine();
    } else if (v.frame == FrameScreen) {
        // The inverse of the yaw matrix is its transpose.
        const float c = std::cos(m_cameraYaw);
        const float s = std::sin(m_cameraYaw);
        basis.m[0][0] = c;
        basis.m[0][2] = -s;
        basis.m[2][0] = s;
        basis.m[2][2] = c;
    }
    // Axis 0 (Y) takes column 1 and axis 1 (X) column 0, both turning by -angle; axis 2 (Z)
    // column 2 by +angle.
    const int column = v.axis == 0 ? 1 : (v.axis == 1 ? 0 : 2);
    const float half = (v.axis == 2 ? angle : -angle) * 0.5f;
    const float s = std::sin(half);
    return Quat(basis.m[0][column] * s, basis.m[1][column] * s, basis.m[2][column] * s, std::cos(half));
}

ObjectGroupSelection::Quat ObjectGroupSelection::cameraYawTurn() const
{
    return yawOnlyTurn(m_cameraYaw);
}

// Drops whatever offset or turn moveGizmo and rotateGizmo have given the handle.
void ObjectGroupSelection::resetGizmoToGroup()
{
    m_gizmoPosition = getPivotPosition();
    m_gizmoOrientation = getOrientation();
}

// ---- The gizmo object and the overlay ----

void ObjectGroupSelection::removeGizmoObject()
{
    // The member is cleared before the track is asked to remove the object, so it does not point
    // at a gizmo that is going away.
    kz::BaseObject* gizmo = m_gizmoObject;
    m_gizmoObject = nullptr;
    Track* track = currentTrack();
    if (gizmo != nullptr && track != nullptr)
        track->removeObject(gizmo, true, false);
}

// Rebuilds the gizmo object from scratch for the given axis and the current gizmo kind. The old
// object goes first, so a kind of GizmoNone leaves none behind.
void ObjectGroupSelection::setGizmoAxis(int32_t axis)
{
    if (axis < 0 || axis > 2)
        axis = 0;
    const EditorView v = gizmoEditorView();
    const bool editing = userPivotEdited(v);
    removeGizmoObject();
    const int32_t kind = getGizmoKind();
    Track* track = currentTrack();
    if (kind == GizmoNone || track == nullptr)
        return;
    kz::BaseObject* gizmo = nullptr;
    if (kind == GizmoAxes || kind == GizmoSingleAxis || editing) {
        // The active axis is the root and the other two become its children, so one transform
        // moves all three. For axis 2 the root is template 2 and the children are templates 0 and
        // 1.
        const bool large = getRadius() > kLargeRadius;
        gizmo = cloneTemplate(*track, m_templates[axis].get(), large ? kVariationAxisLarge : kVariationAxisSmall);
        if (kind == GizmoAxes || editing)
            for (int step = 1; step <= 2; ++step)
                addTemplateChild(gizmo, m_templates[(axis + step) % 3].get(),
                                 large ? kVariationChildLarge : kVariationChildSmall);
    } else if (kind == GizmoFreeMove) {
        // Free move templates start at index 3, in the same axis order: axis 1 takes template 4 as
        // root, then 5 and 3 as children.
        gizmo = cloneTemplate(*track, m_templates[3 + axis].get(), kVariationFreeMove);
        for (int step = 1; step <= 2; ++step)
            addTemplateChild(gizmo, m_templates[3 + (axis + step) % 3].get(), kVariationFreeMove);
    } else if (kind == GizmoScaleBox || kind == GizmoHeightBox) {
        // Boxes are created by the track, not cloned from a template. The scale set here lasts,
        // because placeGizmoObject passes a box's own scale back unchanged.
        gizmo = track->createObject(
            kind == GizmoScaleBox ? librarytypes::kScaleGizmoBox : librarytypes::kHeightGizmoBox, 1, false);
        if (gizmo != nullptr)
            gizmo->setScale(Vec3(kBoxGizmoScale, kBoxGizmoScale, kBoxGizmoScale));
    }
    // Stays null for a kind with no object of its own, such as GizmoLinePoint outside pivot
    // editing. placeGizmoObject then does nothing, but updateGizmo still feeds the overlay.
    m_gizmoObject = gizmo;
    if (gizmo != nullptr)
        track->activateObject(gizmo, kGizmoActivation, false, true);
    placeGizmoObject();
    updateGizmo();
}

void ObjectGroupSelection::placeGizmoObject()
{
    Track* track = currentTrack();
    if (m_gizmoObject == nullptr || track == nullptr)
        return;
    // Boxes follow the stored orientation in every frame and keep their scale; the axis gizmos
    // below follow the editor's frame and take the group's radius as scale.
    const uint32_t type = typeOf(m_gizmoObject);
    if (type == librarytypes::kScaleGizmoBox || type == librarytypes::kHeightGizmoBox) {
        track->setObjectTransformAndNotify(m_gizmoObject, m_gizmoPosition, m_gizmoOrientation, m_gizmoObject->getScale());
        return;
    }
    const EditorView v = gizmoEditorView();
    // With the overlay on and no pivot editing, the world frame matches neither branch and keeps
    // the default rotation.
    Quat rotation;
    if (userPivotEdited(v) || !v.overlay || v.frame == FrameLocal)
        rotation = m_gizmoOrientation;
    else if (v.frame == FrameScreen)
        rotation = cameraYawTurn();
    const float r = getRadius();
    track->applyObjectTransform(m_gizmoObject, m_gizmoPosition, rotation, Vec3(r, r, r));
}

// Works out style, mask, turn and scale from the gizmo kind and the members, then sends them to
// the overlay. It changes neither the gizmo's pose nor the members, so it can be called again
// whenever a setting or a member has changed.
void ObjectGroupSelection::updateGizmo()
{
    const EditorView v = gizmoEditorView();
    // Without the overlay the gizmo object itself is the visible handle, so its hidden flag is
    // cleared and the overlay gets style -1 with an empty mask.
    if (!v.overlay) {
        sendGizmo(m_gizmoPosition, m_gizmoOrientation, Vec3(), -1, 0, 0, 0);
        if (m_gizmoObject != nullptr)
            clearObjectFlagsRecursively(m_gizmoObject, kHiddenFlag);
        return;
    }
    const int32_t kind = getGizmoKind();
    kz::DynamicArray<int32_t> shared(2);
    getSharedCapabilities(shared);
    // Sharing either capability switches GizmoAxes to another style and mask, and also enables the
    // fitted scale further down.
    const bool scales = holdsEither(shared, 7, 8);
    int32_t style = -1;
    int32_t mask = 0;
    switch (kind) {
    case GizmoAxes:
        style = scales ? 2 : 0;
        mask = scales ? 1 : 7;
        break;
    case GizmoSingleAxis:
        style = 0;
        // One bit for each axis: axis 0 gives 1, axis 1 gives 2 and axis 2 gives 4, so the 7 used
        // for GizmoAxes covers all three.
        mask = 1 << v.axis;
        break;
    case GizmoScaleBox:
        style = 2;
        mask = 13;
        break;
    case GizmoHeightBox:
        style = 2;
        mask = 2;
        break;
    case GizmoFreeMove:
        style = 1;
        break;
    case GizmoLinePoint:
        style = 2;
        mask = 1;
        break;
    default:
        break;
    }

    // Kept apart from turn, which some kinds replace below: the member gizmos at the end still
    // need the plain frame rotation.
    const Quat frameTurn = v.frame == FrameLocal ? m_gizmoOrientation : (v.frame == FrameScreen ? cameraYawTurn() : Quat());
    Quat turn = frameTurn;
    Vec3 scale(1.0f, 1.0f, 1.0f);
    const int count = getCount();
    if (kind == GizmoScaleBox) {
        turn = m_gizmoOrientation;
        if (count > 0) {
            Vec3 sum;
            for (const kz::BaseObject* member : getMembers())
                sum = sum + member->getScale();
            // Half the mean scale, clamped: two members with x scales 1 and 3 give 4 * 0.5 / 2 =
            // 1.
            scale = clampGizmoScale(sum * (0.5f / static_cast<float>(count)));
        }
    } else if (kind == GizmoHeightBox) {
        turn = m_gizmoOrientation;
        float sum = 0.0f;
        // Only members with a stamp record count towards the mean. Heights of 1 and 3 beside a
        // member without a record give 4 * 0.5 / 2 = 1, not a third of the sum.
        int heights = 0;
        for (const kz::BaseObject* member : getMembers()) {
            float height = 0.0f;
            if (stampHeightOf(member, height)) {
                sum += height;
                ++heights;
            }
        }
        if (heights > 0) {
            const float half = clampGizmoScale(sum * 0.5f / static_cast<float>(heights));
            scale = Vec3(half, half, half);
        }
    } else if (kind == GizmoLinePoint) {
        turn = cameraYawTurn();
        Track* track = currentTrack();
        float sum = 0.0f;
        for (kz::BaseObject* member : getMembers()) {
            // A member that is no control point adds a length of 0 but still counts in the mean,
            // so lengths of 20 and none average 10.
            const DrivingLine::PointNode* node = track != nullptr ? track->getDrivingLines().findControlPoint(member) : nullptr;
            sum += node != nullptr ? node->m_value.tangentLength : 0.0f;
        }
        const float mean = count > 0 ? sum / static_cast<float>(count) : 0.0f;
        // A mean tangent length of 20 gives an x scale of 1; below 4 or above 40 the clamp takes
        // over. The y and z values lie under the lower limit and come out as 0.2.
        scale = clampGizmoScale(Vec3(kLinePointScale * mean, kLinePointScale, kLinePointScale));
    } else if (!v.moveTool && scales) {
        // Reached only by kinds not handled above, when the members share a scaling capability and
        // the move tool is off.
        turn = cameraYawTurn();
        if (count > 0) {
            Vec3 sum;
            for (const kz::BaseObject* member : getMembers())
                sum = sum + shownScale(member);
            // The fit changes all components by the same factor, so the proportions of the mean
            // survive. A length of 0.1 is doubled three times to 0.8, and a length of 5 is halved
            // twice to 1.25.
            scale = sum * (1.0f / static_cast<float>(count));
            // A zero or endless scale cannot be fitted: the gizmo keeps its own size.
            int steps = 0;
            for (; steps < kFitSteps && vectorLength(scale) < kFitLow; ++steps)
                scale = scale * 2.0f;
            for (; steps < kFitSteps && vectorLength(scale) > kFitHigh; ++steps)
                scale = scale * 0.5f;
            // A NaN length fails both loop comparisons and leaves steps at 0, so it needs the
            // separate finite test.
            if (steps >= kFitSteps || !std::isfinite(vectorLength(scale)))
                scale = Vec3(1.0f, 1.0f, 1.0f);
        }
    }

    if (m_gizmoObject != nullptr) {
        // With the overlay on, the object shows only while the user pivot is being edited;
        // otherwise the overlay's handles stand in for it and both would be seen at once.
        if (userPivotEdited(v))
            clearObjectFlagsRecursively(m_gizmoObject, kHiddenFlag);
        else
            setObjectFlagsRecursively(m_gizmoObject, kHiddenFlag);
    }
    // 0 outside user pivot mode. Within it, 1 is the idle pivot, 2 is editing, 3 is a hovered
    // handle and 4 is both together.
    int32_t state = 0;
    if (v.pivotMode == PivotUser)
        state = 1 + (v.editingUserPivot ? 1 : 0) + (v.pivotHandleHovered ? 2 : 0);
    sendGizmo(m_gizmoPosition, turn, scale, style, v.axisHovered ? v.axis : -1, mask, state);

    // Both lists stay empty outside solo mode and are sent all the same, which replaces the member
    // gizmos of an earlier solo selection.
    kz::DynamicArray<Vec3> positions(2);
    kz::DynamicArray<Quat> rotations(2);
    if (v.pivotMode == PivotSolo) {
        for (kz::BaseObject* member : getMembers()) {
            positions.pushBack(object_group::memberPosition(member));
            rotations.pushBack(v.frame == FrameLocal ? member->getTransformedRotation() : frameTurn);
        }
    }
    sendMemberGizmos(positions, rotations);
}

void ObjectGroupSelection::sendGizmo(const Vec3& position, const Quat& rotation, const Vec3& scale, int32_t style,
                                     int32_t hoveredAxis, int32_t mask, int32_t state)
{
    // The values are recorded before the renderer is looked up, so m_overlay holds the latest
    // request and its count even when there is nothing to draw with.
    m_overlay.position = position;
    m_overlay.rotation = rotation;
    m_overlay.scale = scale;
    m_overlay.style = style;
    m_overlay.hoveredAxis = hoveredAxis;
    m_overlay.mask = mask;
    m_overlay.state = state;
    ++m_overlay.sends;
    if (kz::graphics::engine::SceneRendererDeferredX* frame = deferredRenderer())
        frame->setTransformHandles(position, rotation, scale, style, hoveredAxis, mask, state);
}

void ObjectGroupSelection::sendMemberGizmos(const kz::DynamicArray<Vec3>& positions, const kz::DynamicArray<Quat>& rotations)
{
    // The two lists run in parallel: entry i of each describes the same member.
    m_overlay.memberPositions = positions;
    m_overlay.memberRotations = rotations;
    if (kz::graphics::engine::SceneRendererDeferredX* frame = deferredRenderer())
        frame->setSelectionPivots(positions.getData(), positions.getCount(), rotations.getData(), rotations.getCount());
}

void ObjectGroupSelection::setObjectFlagsRecursively(kz::BaseObject* object, uint16_t mask)
{
    if (object == nullptr)
        return;
    // The flag goes on the whole subtree because the other axes of a gizmo are children of its
    // root.
    object->addFlag(mask);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        setObjectFlagsRecursively(object->getChild(i), mask);
}

void ObjectGroupSelection::clearObjectFlagsRecursively(kz::BaseObject* object, uint16_t mask)
{
    if (object == nullptr)
        return;
    object->removeFlag(mask);
    for (int32_t i = 0; i < object->getChildrenCount(); ++i)
        clearObjectFlagsRecursively(object->getChild(i), mask);
}

// ---- Moves and turns ----

void ObjectGroupSelection::translate(const Vec3& offset)
{
    // The gizmo follows the distance the pivot really moved, not the requested offset, so the gap
    // between the two stays the same even if the move is altered on the way.
    const Vec3 before = getPivotPosition();
    ObjectGroup::translate(offset);
    m_gizmoPosition = m_gizmoPosition + (getPivotPosition() - before);
    placeGizmoObject();
    updateGizmo();
}

void ObjectGroupSelection::rotate(float angle)
{
    // The group takes over the gizmo's pose first, so the turn happens about the handle the user
    // sees. Setting these after the turn would rotate about the old pivot.
    assignOrientation(m_gizmoOrientation);
    setPivotPosition(m_gizmoPosition);
    if (gizmoEditorView().simulating)
        rotateByVelocity(angle);
    else
        rotateRigid(angle);
    // The new orientation is read back for the gizmo, and the pivot is put on the gizmo again
    // before the centre is updated.
    m_gizmoOrientation = getOrientation();
    setPivotPosition(m_gizmoPosition);
    updateCentre();
}

void ObjectGroupSelection::snap()
{
    const Vec3 before = getPivotPosition();
    ObjectGroup::snap();
    // Derived data is refreshed before the orientation and pivot are read, so the gizmo follows
    // the snapped group and not its earlier state.
    updateDerivedData();
    m_gizmoOrientation = getOrientation();
    m_gizmoPosition = m_gizmoPosition + (getPivotPosition() - before);
}

void ObjectGroupSelection::moveSelection(const Vec3& offset)
{
    const EditorView v = gizmoEditorView();
    const Vec3 before = getPivotPosition();
    // Only solo pivots in the local frame let each member move along its own axes. In the other
    // cases frameVector turns the offset once and the whole group shares it.
    const bool memberFrames = v.pivotMode == PivotSolo && v.frame == FrameLocal;
    // While the simulation runs, members are pushed by velocity instead of being given new
    // positions.
    if (v.simulating) {
        if (memberFrames)
            pushMembersLocally(offset);
        else
            ObjectGroup::translateByVelocity(frameVector(offset));
    } else if (memberFrames) {
        moveMembersLocally(offset);
    } else {
        translateRigid(frameVector(offset));
    }
    m_gizmoPosition = m_gizmoPosition + (getPivotPosition() - before);
    placeGizmoObject();
    updateGizmo();
}

void ObjectGroupSelection::pushMembersLocally(const Vec3& offset)
{
    for (kz::BaseObject* member : getMembers()) {
        Vec3 d = transposedTurn(member->getRotation(), offset);
        if (member->getParent() != nullptr)
            d = normalisedOrIdentity(member->getParent()->getRotation()).rotate(d);
        ObjectModification* record = getStagedModification(member);
        // A fresh record starts without spin. A record already staged keeps its angular velocity,
        // so a push does not cancel a turn staged earlier; only the linear velocity is replaced.
        if (record == nullptr) {
            record = stageModification(member);
            record->setAngularVelocity(Vec3());
        }
        record->setLinearVelocity(d * kPushFactor);
    }
}

void ObjectGroupSelection::moveMembersLocally(const Vec3& offset)
{
    // Also protects the division by the member count at the end.
    if (getCount() == 0)
        return;
    Track* track = currentTrack();
    // Every member takes the largest correction any member needs on each axis.
    Vec3 correction;
    // The first pass only gathers corrections. Nothing is staged until all members have been
    // looked at, since a later member may need a larger correction than the earlier ones.
    for (kz::BaseObject* member : getMembers()) {
        const Vec3 wanted = worldPositionOf(member) + transposedTurn(member->getRotation(), offset);
        Vec3 clamped = wanted;
        clampForMember(track, member, clamped);
        keepLargerCorrection(correction, clamped - wanted);
    }
    Vec3 sum;
    for (kz::BaseObject* member : getMembers()) {
        Vec3 d = transposedTurn(member->getRotation(), offset) + correction;
        // Summed before the parent's rotation is applied to d, so the pivot moves by the mean of
        // these offsets: 2 and 4 along x move it by 3.
        sum = sum + d;
        if (member->getParent() != nullptr)
            d = normalisedOrIdentity(member->getParent()->getRotation()).rotate(d);
        stageLocalMove(member, d);
    }
    setPivotPosition(getPivotPosition() + sum * (1.0f / static_cast<float>(getCount())));
}

void ObjectGroupSelection::rotateSelection(float angle)
{
    // Put back at the end, so the handle stays where it was and takes on only the new orientation.
    const Vec3 remembered = m_gizmoPosition;
    assignOrientation(m_gizmoOrientation);
    setPivotPosition(m_gizmoPosition);
    if (gizmoEditorView().simulating)
        rotateByVelocity(angle);
    else
        rotateMembers(angle);
    m_gizmoOrientation = getOrientation();
    m_gizmoPosition = remembered;
}

// Turns the members in two phases: all results are worked out first and staged only if none of
// them had to be clamped. One member at its limit therefore stops the turn for the whole group,
// which would otherwise lose its shape.
void ObjectGroupSelection::rotateMembers(float angle)
{
    struct Turned {
        Vec3 position;
        Quat rotation;
    };
    const EditorView v = gizmoEditorView();
    const Quat turn = turnQuaternion(angle, getOrientation());
    const bool solo = v.pivotMode == PivotSolo;
    Track* track = currentTrack();
    kz::DynamicArray<Turned> turned(getCount() > 0 ? getCount() : 1);
    for (kz::BaseObject* member : getMembers()) {
        // In solo mode with the local frame each member turns about its own axis; otherwise all
        // share the turn taken from the group's orientation.
        const Quat q = solo && v.frame == FrameLocal ? turnQuaternion(angle, member->getRotation()) : turn;
        const Vec3 position = worldPositionOf(member);
        const Vec3 centre = solo ? object_group::memberPosition(member) : getPivotPosition();
        // rotate turns the opposite way to the engine's row vector matrices, so the conjugate
        // makes the position follow the same turn that own * q gives the rotation.
        Quat back = q;
        back.conjugate();
        const Vec3 moved = centre + back.rotate(position - centre);
        Vec3 clamped = moved;
        // Leaves before anything is staged and before the group's orientation changes, so
        // rotateSelection reads back the orientation it set.
        if (clampForMember(track, member, clamped))
            return;
        const Quat own = member->getRotation();
        Turned result{moved, own * q};
        // A child's record is relative to its parent. The position is taken from the parent's
        // origin into its axes, and the world turn q is placed between the parent's rotation and
        // its inverse so that it acts in the parent's space.
        if (const kz::BaseObject* parent = member->getParent()) {
            const Quat raw = parent->getRotation();
            const Quat unit = normalisedOrIdentity(raw);
            Quat unitBack = unit;
            unitBack.conjugate();
            result.position = unit.rotate(moved - parent->getPosition());
            result.rotation = own * (raw * q * unitBack);
        }
        if (result.rotation.getLength() > kGizmoNormalisable)
            result.rotation.normalize();
        // Applied after normalising, so the rule has the last word on the rotation that is staged.
        result.rotation = uprightRule(member, result.rotation);
        turned.pushBack(result);
    }
    // Entry i belongs to member i, because the loop above adds exactly one result per member or
    // leaves the method.
    for (int i = 0; i < getCount(); ++i) {
        ObjectModification* record = stageModification(getMember(i));
        record->setPosition(turned[i].position);
        record->setRotation(turned[i].rotation);
    }
    assignOrientation(getOrientation() * turn);
}

void ObjectGroupSelection::moveGizmo(const Vec3& offset)
{
    // Moves the handle alone; the members and the group's pivot stay put.
    m_gizmoPosition = m_gizmoPosition + offset;
    clampGizmoToRadius();
}

void ObjectGroupSelection::rotateGizmo(float angle)
{
    // The turn is built from the gizmo's orientation, not the group's, as the two may already
    // differ.
    m_gizmoOrientation = m_gizmoOrientation * turnQuaternion(angle, m_gizmoOrientation);
}

void ObjectGroupSelection::clampGizmoToRadius()
{
    // Pivot and radius must be current before the distance is measured.
    updateDerivedData();
    const Vec3 offset = m_gizmoPosition - getPivotPosition();
    const float distance = vectorLength(offset);
    const float radius = getRadius();
    // Pulls the gizmo back along its own direction: with radius 5, an offset of length 10 is
    // scaled by 0.5. At a distance of 0 and a radius of 0 the test fails, so there is no division
    // by zero.
    if (distance > radius)
        m_gizmoPosition = getPivotPosition() + offset * (radius / distance);
}
