// The main editing state's manipulation of the selection: the mouse's movement seen along the
// gizmo's three axes, the handle under the mouse and the start of a drag (along an axis, free in
// the view, of the user pivot, or of a copy), the drags each logic tick (move, turn, curve, scale
// and height), the pad's sticks and triggers, and the settling that asks for the follow-up work once
// a continuous manipulation has stopped.
#include "Source/gameplay/Editor/States/tEditorStateMain.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"

#include <cmath>

namespace editor_state_main_gizmo {

using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// The mouse moves the selection by the same apparent distance at any camera distance: a pixel is
// this share of the distance.
constexpr float kDragPerPixel = 0.0013888889f;
// The pick distance a handle starts with, and the share of the selection's radius within which a
// handle beats the selection under it.
constexpr float kNoHandle = 9999.0f;
constexpr float kHandleReach = 0.1f;
// The picks of the drags: the user pivot's reach.
constexpr float kPivotPickReach = 270.0f;
constexpr float kSelectionPickReach = 90.0f;
// Per pixel: the free drag (per distance factor), the turn, the curve.
constexpr float kFreeDragPerPixel = 0.02f;
constexpr float kTurnPixels = 60.0f;
constexpr float kCurvePerPixel = 0.1f;
constexpr float kDecalDragShare = 0.2f;
// Per trigger step and distance factor: turn, height and decal size; scale; per stick unit: the
// decal's sides, the selection's move.
constexpr float kTurnPerTrigger = 0.00016666666f;
constexpr float kScalePerTrigger = 0.00033333333f;
constexpr float kCurvePerTrigger = 0.002f;
constexpr float kCurvePerKey = 0.4f;
constexpr float kDecalSidePerStick = 5e-7f;
constexpr float kMovePerStickUnit = 3.2552083e-7f;
constexpr float kDistanceGrowth = 0.033333335f;
constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

bool isZero(const Vec3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

// The component of the axis alone.
Vec3 alongAxis(const Vec3& v, int32_t axis)
{
    switch (axis) {
    case 0:
        return Vec3(v.x, 0.0f, 0.0f);
    case 1:
        return Vec3(0.0f, v.y, 0.0f);
    case 2:
        return Vec3(0.0f, 0.0f, v.z);
    default:
        return Vec3();
    }
}

// The scene renderer that draws and hit-tests the gizmo (the selection sends it there); null
// without graphics.
const kz::graphics::engine::SceneRendererDeferredX* gizmoRenderer()
{
    const GameBase* game = GameBase::getInstance();
    const Track* world = game != nullptr ? game->m_pTrack : nullptr;
    const TrackRenderer* renderer = world != nullptr ? world->getRenderer() : nullptr;
    return renderer != nullptr ? renderer->getDeferredRenderer() : nullptr;
}

// A move in the camera's heading frame turned into the world.
Vec3 headingTurn(const Editor& editor, const Vec3& v)
{
    return Editor::cameraOrientation(editor.getCameraHeading(), 0.0f, 0.0f).rotate(v);
}

} // namespace editor_state_main_gizmo

// ---- The mouse along the gizmo's axes (prepareTick) ----

kz::Vector2<float> EditorStateMain::axisScreenDirection(const kz::Quaternion<float>& cameraRotation,
                                                        const kz::Vector3<float>& axis)
{
    using namespace editor_state_main_gizmo;
    // The camera's rotation turns its own frame into the world's; the view takes the world back.
    Quat toView = cameraRotation.getNormalized();
    toView.conjugate();
    const Vec3 seen = toView.rotate(axis);
    const kz::Vector2<float> direction(seen.x, seen.y);
    return direction.getLengthSQ() > 0.0f ? direction.getNormalized() : direction;
}

void EditorStateMain::updateGizmoDelta(Editor& editor)
{
    using namespace editor_state_main_gizmo;
    const ObjectGroupSelection& selection = editor.getSelection();
    const kz::graphics::engine::Camera* camera = editor.getCamera();
    if (selection.getCount() == 0 || camera == nullptr) {
        m_gizmoDelta = Vec3();
        return;
    }
    const Vec3 pivot = selection.getPivotPosition();
    const float perPixel = (camera->getPosition() - pivot).getLength() * kDragPerPixel;
    const float mx = static_cast<float>(m_mouseX - m_prevMouseX) * perPixel;
    const float my = static_cast<float>(m_prevMouseY - m_mouseY) * perPixel;
    float delta[3];
    const Vec3 units[3] = {Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f)};
    for (int axis = 0; axis < 3; ++axis) {
        // The gizmo's axes in its space (world, the selection's, or turned with the camera).
        const Vec2 u = axisScreenDirection(camera->getRotation(), selection.frameVector(units[axis]));
        delta[axis] = mx * u.x + my * u.y;
    }
    m_gizmoDelta = Vec3(delta[0], delta[1], delta[2]);
}

// ---- Hover and the start of a drag (prepareTick, selection mode) ----

void EditorStateMain::hoverAndStartDrag(Editor& editor)
{
    using namespace editor_state_main_gizmo;
    ObjectGroupSelection& selection = editor.getSelection();
    // 1.
    m_ctrlHeld = controlHeld(kKeyCtrl);
    m_ctrlPressed = controlPressed(kKeyCtrl);
    // 2-3.
    const kz::graphics::engine::SceneRendererDeferredX* handles = gizmoRenderer();
    const float x = static_cast<float>(m_mouseX);
    const float y = static_cast<float>(m_mouseY);
    m_pivotClickArmed = handles != nullptr && handles->pickHandleCentre(x, y);
    float distance = kNoHandle;
    const int32_t handle = handles != nullptr ? handles->pickHandleAxis(x, y, distance) : -1;
    const bool selectionFirst = editor.isHoverWithinSelection() && distance > kHandleReach * selection.getRadius();
    // 4. Forcing the axis rebuilds the gizmo: only a change is passed on.
    if (!m_held) {
        const int32_t forced = selectionFirst || m_pivotClickArmed ? -1 : handle;
        const bool same =
            forced < 0 ? !editor.isActiveAxisForced() : editor.isActiveAxisForced() && editor.getActiveAxis() == forced;
        if (!same)
            editor.forceActiveAxis(forced);
        editor.setGizmoDragging(m_pivotClickArmed);
        if (editor.isPivotHandleHovered() != m_pivotClickArmed) {
            editor.setPivotHandleHovered(m_pivotClickArmed);
            selection.updateGizmo();
        }
    }
    // 5.
    if (m_pressed) {
        m_focusSelection = false;
        m_rotateAnchorX = m_mouseX;
        m_dragAxis = m_dragFree = m_dragPivot = false;
        if (editor.isPivotEditing()) {
            if (m_pivotClickArmed)
                m_dragFree = true;
            else if (handle >= 0)
                m_dragAxis = true;
        } else if (m_pivotClickArmed && editor.getPivotMode() == ObjectGroupSelection::PivotUser) {
            m_dragPivot = true;
        } else if (selectionFirst) {
            m_dragFree = true;
        } else if (handle >= 0) {
            m_dragAxis = true;
        }
    }
    // 6. The copy is what the drag moves.
    if (((m_held && m_ctrlPressed) || (m_pressed && m_ctrlHeld)) && (m_dragFree || m_dragAxis) && !m_pivotClickArmed &&
        !editor.isPivotEditing() && editor.hasMouseTools() && onPage(editor, Editor::ActionCopy))
        editor.copySelection();
    // 7.
    if (m_clicked)
        m_dragAxis = m_dragFree = m_dragPivot = false;
}

// ---- The tick in selection mode ----

float EditorStateMain::distanceFactor(Editor& editor)
{
    const kz::graphics::engine::Camera* camera = editor.getCamera();
    const float distance =
        camera != nullptr ? (camera->getPosition() - editor.getSelection().getPivotPosition()).getLength() : 0.0f;
    return distance * editor_state_main_gizmo::kDistanceGrowth + 1.0f;
}

bool EditorStateMain::turnsRollTheView(Editor& editor)
{
    return editor.isCameraViewCheck() && editor.getSelection().hasCameras(true);
}

void EditorStateMain::manipulateSelection(Editor& editor)
{
    using namespace editor_state_main_gizmo;
    ObjectGroupSelection& selection = editor.getSelection();
    if (editor.isKeyboardMouse()) {
        // 1.
        steerCursor(editor);
        pickUnderCursor(editor, kSelectionPickReach, false, true);
        steerSelectionCameraMouse(editor);
        // 2-4.
        bool changed = runMouseDrags(editor);
        changed = runPadManipulations(editor, true) || changed;
        settleManipulation(editor, changed, true);
        return;
    }
    // 0.
    if (selection.hasAreaSelectors(false)) {
        editor.clearHoverGroup();
        editor.hoverAreaSelectorContents();
    }
    steerSelectionCameraPad(editor);
    // 1-7.
    const bool changed = runPadManipulations(editor, false);
    settleManipulation(editor, changed, false);
}

bool EditorStateMain::runMouseDrags(Editor& editor)
{
    using namespace editor_state_main_gizmo;
    bool changed = false;
    if (onPage(editor, Editor::ActionMove) || onPage(editor, Editor::ActionChangeDecalMode))
        changed = dragMove(editor) || changed;
    if (onPage(editor, Editor::ActionRotate))
        changed = dragTurn(editor) || changed;
    if (onPage(editor, Editor::ActionAdjustCurveTriggers) && m_dragAxis && !editor.hasMouseTools() && m_dragging &&
        m_mouseMoved) {
        const float curve = static_cast<float>(m_mouseX - m_prevMouseX) * kCurvePerPixel;
        if (curve != 0.0f) {
            editor.setFreshCopy(false);
            editor.adjustSelectionCurves(curve);
            changed = true;
        }
    }
    if (onPage(editor, Editor::ActionScaleUniformDecal) || onPage(editor, Editor::ActionScaleNonUniformDecal) ||
        onPage(editor, Editor::ActionAdjustHeight))
        changed = dragScale(editor, true) || changed;
    else if (onPage(editor, Editor::ActionScale))
        changed = dragScale(editor, false) || changed;
    return changed;
}

bool EditorStateMain::dragMove(Editor& editor)
{
    using namespace editor_state_main_gizmo;
    if (!selectionDragRuns() || !(editor.hasMouseTools() || m_dragFree || m_dragPivot) || !m_dragging || !m_mouseMoved)
        return false;
    ObjectGroupSelection& selection = editor.getSelection();
    if (m_dragAxis) {
        const Vec3 move = alongAxis(m_gizmoDelta, editor.getActiveAxis());
        if (isZero(move))
            return false;
        editor.translateSelection(move);
        return true;
    }
    if (m_dragPivot) {
        kz::BaseObject* part = nullptr;
        Vec3 hitPoint;
        Vec3 direction;
        kz::BaseObject* hit = pickAt(Vec2(static_cast<float>(m_mouseX), static_cast<float>(m_mouseY)), kPivotPickReach,
                                     false, true, part, hitPoint, direction);
        if (hit == nullptr ||
            !(selection.contains(hit, true) || selection.contains(GameUtils::getTrackObjectRoot(hit), true)))
            return false;
        selection.setGizmoPosition(hitPoint);
        selection.placeGizmoObject();
        selection.updateGizmo();
        return true;
    }
    const float d = distanceFactor(editor) * kFreeDragPerPixel;
    const Vec3 move(d * static_cast<float>(m_mouseX - m_prevMouseX), d * static_cast<float>(m_prevMouseY - m_mouseY),
                    0.0f);
    if (isZero(move))
        return false;
    editor.moveSelectionBy(headingTurn(editor, move), true);
    return true;
}

bool EditorStateMain::dragTurn(Editor& editor)
{
    using namespace editor_state_main_gizmo;
    if (m_ctrlPressed)
        m_rotateAnchorX = m_mouseX;
    if (!m_dragAxis || editor.hasMouseTools() || !m_dragging || !m_mouseMoved)
        return false;
    float angle = static_cast<float>(m_mouseX - m_prevMouseX) / kTurnPixels;
    if (m_ctrlHeld) {
        // Stepped: a whole step once the mouse has gone a step's worth from where it last stepped.
        const float travelled = static_cast<float>(m_mouseX - m_rotateAnchorX) / kTurnPixels;
        const float step = static_cast<float>(editor.getRotateDegrees()) * kRadiansPerDegree;
        angle = travelled > step ? step : (travelled < -step ? -step : 0.0f);
        if (angle != 0.0f)
            m_rotateAnchorX = m_mouseX;
    }
    if (angle == 0.0f)
        return false;
    if (turnsRollTheView(editor))
        editor.rollCamera(-angle);
    else
        editor.turnSelection(angle);
    return true;
}

bool EditorStateMain::dragScale(Editor& editor, bool decal)
{
    using namespace editor_state_main_gizmo;
    if (!m_dragAxis || editor.hasMouseTools() || !m_dragging || !m_mouseMoved)
        return false;
    Vec3 amount = alongAxis(m_gizmoDelta, editor.getActiveAxis());
    if (isZero(amount))
        return false;
    editor.setFreshCopy(false);
    ObjectGroupSelection& selection = editor.getSelection();
    if (decal) {
        amount = amount * kDecalDragShare;
        if (amount.x != 0.0f || amount.z != 0.0f)
            selection.resize(0.0f, amount.x, amount.z);
        if (amount.y != 0.0f)
            selection.adjustTerrainModificationHeight(amount.y);
    } else if (amount.x != 0.0f) {
        // Only the first axis's handle scales.
        selection.addToScale(amount.x);
    }
    return true;
}

bool EditorStateMain::stickMove(Editor& editor, bool bothSticks)
{
    using namespace editor_state_main_gizmo;
    const float k = speedFactor(editor.getSensitivity()) * distanceFactor(editor) * kMovePerStickUnit;
    Vec3 move(m_moveVelocity.x * k, 0.0f, m_moveVelocity.y * k);
    if (bothSticks) {
        move.y = m_lookVelocity.y * -k;
        move.x += m_lookVelocity.x * k;
    }
    if (isZero(move))
        return false;
    editor.moveSelectionBy(headingTurn(editor, move), false);
    return true;
}

bool EditorStateMain::runPadManipulations(Editor& editor, bool withKeys)
{
    using namespace editor_state_main_gizmo;
    ObjectGroupSelection& selection = editor.getSelection();
    const float triggers = static_cast<float>(m_rightTrigger - m_leftTrigger);
    const float distance = distanceFactor(editor);
    bool changed = false;
    // 1.
    if (onPage(editor, Editor::ActionRotate)) {
        const float angle = triggers * distance * kTurnPerTrigger;
        if (angle != 0.0f) {
            if (turnsRollTheView(editor))
                editor.rollCamera(-angle);
            else
                editor.rotateSelection(angle);
            changed = true;
        }
    }
    // 2.
    if (onPage(editor, Editor::ActionAdjustCurveTriggers)) {
        float curve = triggers * kCurvePerTrigger;
        if (withKeys && controlHeld(kKeyComma))
            curve -= kCurvePerKey;
        if (withKeys && controlHeld(kKeyFullStop))
            curve += kCurvePerKey;
        if (curve != 0.0f) {
            editor.setFreshCopy(false);
            editor.adjustSelectionCurves(curve);
            changed = true;
        }
    }
    // 3.
    if (onPage(editor, Editor::ActionMove))
        changed = stickMove(editor, true) || changed;
    // 4.
    if (onPage(editor, Editor::ActionScaleUniformDecal) || onPage(editor, Editor::ActionScaleNonUniformDecal)) {
        const float uniform = triggers * distance * kTurnPerTrigger;
        const float sideways = m_lookVelocity.x * kDecalSidePerStick;
        const float lengthways = m_lookVelocity.y * -kDecalSidePerStick;
        if (uniform != 0.0f || sideways != 0.0f || lengthways != 0.0f) {
            editor.setFreshCopy(false);
            selection.resize(uniform, sideways, lengthways);
            changed = true;
        }
        changed = stickMove(editor, false) || changed;
    }
    // 5.
    if (onPage(editor, Editor::ActionScale)) {
        const float amount = triggers * distance * kScalePerTrigger;
        if (amount != 0.0f) {
            editor.setFreshCopy(false);
            selection.addToScale(amount);
            changed = true;
        }
    }
    // 6.
    if (onPage(editor, Editor::ActionAdjustHeight)) {
        const float height = triggers * distance * kTurnPerTrigger;
        if (height != 0.0f) {
            editor.setFreshCopy(false);
            selection.adjustTerrainModificationHeight(height);
            changed = true;
        }
    }
    return changed;
}

void EditorStateMain::settleManipulation(Editor& editor, bool changed, bool withMouse)
{
    ObjectGroupSelection& selection = editor.getSelection();
    if (m_manipulationSettled || changed) {
        m_manipulationSettled = !changed;
        if (changed && turnsRollTheView(editor))
            previewFollowsCamera(editor, withMouse);
        return;
    }
    // The first tick without a change after changes: the follow-up work runs once.
    uint32_t flags = 0;
    if (selection.hasDrivingLinePoints(false))
        flags |= Editor::PendingCheckpointPlacement;
    if (selection.hasAreaClearObjects(false))
        flags |= Editor::PendingAreaClear;
    if (selection.hasTerrainModifications(false))
        flags |= Editor::PendingDecals;
    editor.addPendingFlags(flags);
    m_manipulationSettled = true;
}
