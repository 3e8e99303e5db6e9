// The main editing state's camera and cursor: the keyboard's fly velocity, the cursor by the right
// stick or the mouse, the camera by the pad (pushed by the cursor in the screen's edge bands), by
// the keyboard and by the mouse's buttons, the selection mode's camera that keeps the pivot in view,
// and the turn towards the selection.
#include "Source/gameplay/Editor/States/tEditorStateMain.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzCamera.h"

#include <algorithm>
#include <cmath>

namespace editor_state_main_camera {

using Vec2 = kz::Vector2<float>;
using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

constexpr int32_t kFirstPerson = 0;
constexpr int32_t kFlying = 1;
constexpr int32_t kCameraObjectView = 2;

// Pad: the look boost per trigger step, the camera move and the cursor move per stick unit, the
// edge bands' turn and move per pixel and stick unit, and the stick reading that counts.
constexpr float kBoostPerTrigger = 0.0044444446f;
constexpr float kMovePerStick = 4.882813e-7f;
constexpr float kCursorPerStick = 3.2552085e-05f;
constexpr float kBandTurn = 1.6276042e-10f;
constexpr float kBandMove = 0.005f;
constexpr float kStickDirection = 0.01f;
// The first camera object's own turn per stick unit.
constexpr float kCameraObjectTurn = 7.324219e-8f;
// Keyboard: the speed per key, the decay and blend of the velocity, a wheel step's impulse.
constexpr float kFlyPerKey = 0.33333334f;
constexpr float kFlyDecay = 0.9f;
constexpr float kFlyBlend = 0.100000024f;
constexpr float kWheelStep = 30.0f;
// Mouse: the pan with both buttons, the turn with the right one, per pixel.
constexpr float kPanPerPixel = 0.1f;
constexpr float kYawPerPixel = 0.005f;
constexpr float kPitchPerPixel = 0.0033333334f;
// The keyboard's velocity from which the turn towards the selection gives way.
constexpr float kFocusGivesWay = 0.3f;
// The pivot's bounds: nearer than 2, farther than its radius and 30, or outside +-0.6 of the
// screen; the first-person follow turns by 0.15 of the screen units it is out.
constexpr float kNearBound = 2.0f;
constexpr float kFarMargin = 30.0f;
constexpr float kScreenBound = 0.6f;
constexpr float kFollowTurn = 0.15f;
// The turn towards the selection: the band of distance ratios the camera keeps, the heights above
// the pivot it settles at, the share of the way it goes per step.
constexpr float kNearRatio = 0.8f;
constexpr float kFarRatio = 1.2f;
constexpr float kFocusHeight = 3.0f;
constexpr float kFocusingHeight = 6.0f;
constexpr float kHeightBand = 0.1f;
constexpr float kFocusSteps = 60.0f;
// A pivot on the camera's own place has no direction: the camera only climbs.
constexpr float kNoDistance = 1e-6f;
constexpr float kPi = 3.14159265f;

const Vec3 kForward(0.0f, 0.0f, 1.0f);
const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kRight(1.0f, 0.0f, 0.0f);

bool isZero(const Vec3& v)
{
    return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f;
}

float wrapAngle(float angle)
{
    return std::remainder(angle, 2.0f * kPi);
}

// The band a cursor coordinate lies in, and how deep: below the low edge (negative side), above
// the high edge (positive side), or 0.
float bandDepth(float at, float low, float high, float stick)
{
    if (at < low && stick < -kStickDirection)
        return low - at;
    if (at > high && stick > kStickDirection)
        return at - high;
    return 0.0f;
}

} // namespace editor_state_main_camera

// ---- The factors ----

float EditorStateMain::speedFactor(int32_t sensitivity)
{
    return std::pow(5.0f, static_cast<float>(sensitivity - 50) * 0.02f);
}

float EditorStateMain::lookBoost(int32_t rightTrigger)
{
    return static_cast<float>(rightTrigger) * editor_state_main_camera::kBoostPerTrigger + 1.0f;
}

float EditorStateMain::moveFactor(int32_t rightTrigger, int32_t leftTrigger)
{
    using namespace editor_state_main_camera;
    return (static_cast<float>(rightTrigger * 4 - leftTrigger) * kBoostPerTrigger + 1.0f) * kMovePerStick;
}

EditorStateMain::PadCameraSteer EditorStateMain::padCameraSteer(int32_t cameraType, const kz::Vector2<float>& cursor,
                                                                const kz::Vector2<float>& look,
                                                                const kz::Vector2<float>& move, int32_t rightTrigger,
                                                                int32_t leftTrigger, float displayWidth,
                                                                float displayHeight)
{
    using namespace editor_state_main_camera;
    PadCameraSteer steer;
    const float factor = moveFactor(rightTrigger, leftTrigger);
    const float across = bandDepth(cursor.x, kBandWidth, displayWidth - kBandWidth, look.x);
    const float down = bandDepth(cursor.y, kBandHeight, displayHeight - kBandHeight, look.y);
    if (cameraType == kFirstPerson) {
        const float boost = lookBoost(rightTrigger);
        steer.yaw = across * boost * look.x * kBandTurn;
        steer.pitch = down * boost * look.y * kBandTurn;
        steer.move = Vec3(move.x * factor, 0.0f, move.y * factor);
    } else if (cameraType == kFlying) {
        steer.move = Vec3(move.x * factor + across * look.x * factor * kBandMove, down * look.y * factor * -kBandMove,
                          move.y * factor);
    }
    return steer;
}

// ---- The keyboard's velocity (prepareTick) ----

void EditorStateMain::updateFlyVelocity(Editor&)
{
    using namespace editor_state_main_camera;
    m_flySpeed = std::clamp(m_flySpeed, kMinFlySpeed, kMaxFlySpeed);
    Vec3 wanted;
    wanted.x = controlHeld(kKeyA) ? -1.0f : (controlHeld(kKeyD) ? 1.0f : 0.0f);
    wanted.y = controlHeld(kKeyE) ? 1.0f : (controlHeld(kKeyQ) ? -1.0f : 0.0f);
    wanted.z = controlHeld(kKeyW) ? 1.0f : (controlHeld(kKeyS) ? -1.0f : 0.0f);
    if (controlPressed(kWheelForward))
        wanted.z = kWheelStep;
    else if (controlPressed(kWheelBack))
        wanted.z = -kWheelStep;
    wanted = wanted * (m_flySpeed * kFlyPerKey);
    m_flyVelocity = m_flyVelocity * kFlyDecay + wanted * kFlyBlend;
}

// ---- The tick's cursor and camera ----

bool EditorStateMain::sticksMoved() const
{
    return m_lookVelocity.getLengthSQ() > 0.0f || m_moveVelocity.getLengthSQ() > 0.0f;
}

void EditorStateMain::steerCursor(Editor& editor)
{
    using namespace editor_state_main_camera;
    float width = 0.0f;
    float height = 0.0f;
    GameUtils::getDisplaySize(width, height);
    // A pad may be used beside the mouse.
    if (!editor.isKeyboardMouse() || m_lookVelocity.getLengthSQ() > 0.0f) {
        const float scale = kCursorPerStick * speedFactor(editor.getSensitivity()) * lookBoost(m_rightTrigger);
        editor.moveCursor(m_lookVelocity * scale, width, height);
        return;
    }
    if (m_mouseMoved || m_pressed || m_clicked)
        editor.setCursorPosition(Vec2(static_cast<float>(m_mouseX), static_cast<float>(m_mouseY)));
}

void EditorStateMain::steerPadCamera(Editor& editor)
{
    using namespace editor_state_main_camera;
    float width = 0.0f;
    float height = 0.0f;
    GameUtils::getDisplaySize(width, height);
    const int32_t type = editor.getCameraType();
    const PadCameraSteer steer = padCameraSteer(type, Vec2(editor.getCursor().x, editor.getCursor().y), m_lookVelocity,
                                                m_moveVelocity, m_rightTrigger, m_leftTrigger, width, height);
    if (steer.yaw != 0.0f || steer.pitch != 0.0f)
        editor.lookAround(steer.yaw, steer.pitch);
    if (isZero(steer.move))
        return;
    if (type == kFirstPerson)
        editor.moveCameraLocal(steer.move);
    else
        editor.moveCameraFlat(steer.move);
}

void EditorStateMain::flyCamera(Editor& editor)
{
    using namespace editor_state_main_camera;
    const Vec3 flat(m_flyVelocity.x, 0.0f, m_flyVelocity.z);
    if (!isZero(flat))
        editor.moveCameraLocal(flat);
    if (m_flyVelocity.y != 0.0f)
        editor.moveCamera(Vec3(0.0f, m_flyVelocity.y, 0.0f));
}

bool EditorStateMain::steerCameraByMouse(Editor& editor, bool rolls)
{
    using namespace editor_state_main_camera;
    const float dx = static_cast<float>(m_mouseX - m_prevMouseX);
    const float dy = static_cast<float>(m_mouseY - m_prevMouseY);
    const bool right = controlHeld(kMouseRight);
    if (right && controlHeld(kMouseLeft)) {
        const Vec3 pan(dx * kPanPerPixel, -dy * kPanPerPixel, 0.0f);
        if (isZero(pan))
            return false;
        editor.moveCameraFlat(pan);
        return true;
    }
    const float yaw = dx * kYawPerPixel;
    const float pitch = dy * kPitchPerPixel;
    if (!right || (yaw == 0.0f && pitch == 0.0f))
        return false;
    if (!rolls)
        editor.lookAround(yaw, pitch);
    else if (yaw != 0.0f)
        editor.rollCamera(-yaw);
    return true;
}

void EditorStateMain::steerCursorAndCamera(Editor& editor)
{
    using namespace editor_state_main_camera;
    steerCursor(editor);
    if (!editor.isKeyboardMouse()) {
        steerPadCamera(editor);
        return;
    }
    // 1-2.
    m_focusSelection = false;
    flyCamera(editor);
    // 3. The left button alone moves nothing.
    steerCameraByMouse(editor, false);
    // 4.
    if (sticksMoved())
        steerPadCamera(editor);
}

// ---- The selection mode's camera ----

kz::Vector3<float> EditorStateMain::boundsCorrection(const kz::graphics::engine::Camera& camera,
                                                     const kz::Vector3<float>& pivot, float radius)
{
    using namespace editor_state_main_camera;
    const Vec3 forward = camera.getRotation().getNormalized().rotate(kForward);
    const float along = (pivot - camera.getPosition()).dotProduct(forward);
    const float far = radius + kFarMargin;
    const float depth = along < kNearBound ? along - kNearBound : (along > far ? along - far : 0.0f);
    const Vec3 screen = camera.getViewProjection().transformProjectVector(pivot);
    const auto outside = [](float at) {
        return at < -kScreenBound ? at + kScreenBound : (at > kScreenBound ? at - kScreenBound : 0.0f);
    };
    return Vec3(outside(screen.x), outside(screen.y), depth);
}

void EditorStateMain::steerSelectionCameraPad(Editor& editor)
{
    using namespace editor_state_main_camera;
    kz::graphics::engine::Camera* camera = editor.getCamera();
    ObjectGroupSelection& selection = editor.getSelection();
    if (camera == nullptr)
        return;
    const float lx = m_lookVelocity.x;
    const float ly = m_lookVelocity.y;
    const float mx = m_moveVelocity.x;
    const float my = m_moveVelocity.y;
    const int32_t type = editor.getCameraType();
    if (type == kCameraObjectView) {
        // A camera that keeps looking at something (a default camera, or one with a target) is
        // only moved; any other also turns.
        Track* world = currentTrack();
        const CameraObjectManager* cameras = world != nullptr ? world->getCameraObjectManager() : nullptr;
        kz::BaseObject* first = selection.getFirstMember();
        const CameraObject* record = cameras != nullptr && first != nullptr ? cameras->findCamera(first) : nullptr;
        const bool aimed = cameras != nullptr && first != nullptr &&
                           (cameras->findDefaultCamera(first) != nullptr ||
                            (record != nullptr && record->getTargetObject() != nullptr));
        if (aimed) {
            const Vec3 move((mx + lx) * kMovePerStick, ly * -kMovePerStick, my * kMovePerStick);
            if (!isZero(move))
                editor.moveCameraLocal(move);
            return;
        }
        if (lx != 0.0f || ly != 0.0f)
            editor.lookAround(lx * kCameraObjectTurn, ly * kCameraObjectTurn);
        const Vec3 move(mx * kMovePerStick, 0.0f, my * kMovePerStick);
        if (!isZero(move))
            editor.moveCameraLocal(move);
        return;
    }
    if (selection.getCount() == 0)
        return;
    const Vec3 out = boundsCorrection(*camera, selection.getPivotPosition(), selection.getRadius());
    if (isZero(out))
        return;
    const Quat orientation = camera->getRotation().getNormalized();
    if (type == kFirstPerson) {
        if (out.z != 0.0f)
            editor.moveCameraLocal(Vec3(0.0f, 0.0f, out.z));
        // Stopped by the pitch limit, the camera climbs or sinks instead.
        if (editor.lookAround(out.x * kFollowTurn, out.y * -kFollowTurn))
            editor.moveCamera(camera->getRotation().getNormalized().rotate(kUp) * out.y);
        return;
    }
    editor.moveCamera(orientation.rotate(kRight) * out.x);
    editor.moveCamera(orientation.rotate(kUp) * out.y);
    editor.moveCamera(orientation.rotate(kForward) * out.z);
}

void EditorStateMain::previewFollowsCamera(Editor& editor, bool takeLook)
{
    kz::graphics::engine::Camera* camera = editor.getCamera();
    if (camera == nullptr)
        return;
    ObjectGroupSelection& selection = editor.getSelection();
    selection.followCamera(*camera);
    // The camera already stands where the object now goes: only the look is taken.
    if (takeLook)
        selection.previewCamera(*camera, false);
}

void EditorStateMain::steerSelectionCameraMouse(Editor& editor)
{
    using namespace editor_state_main_camera;
    // 1-2.
    if (m_flyVelocity.getLength() >= kFocusGivesWay)
        m_focusSelection = false;
    flyCamera(editor);
    // 3-4. Looking through a camera object the mouse rolls it instead of turning it.
    if (steerCameraByMouse(editor, editor.isCameraViewCheck()))
        m_focusSelection = false;
    // 5.
    if (sticksMoved()) {
        steerSelectionCameraPad(editor);
        m_focusSelection = false;
    }
    // 6.
    if (m_focusSelection)
        turnTowardsSelection(editor);
    // 7.
    if (editor.isCameraViewCheck())
        previewFollowsCamera(editor, true);
}

// ---- The turn towards the selection ----

EditorStateMain::FocusStep EditorStateMain::focusStep(const kz::Vector3<float>& cameraPosition,
                                                      const kz::Quaternion<float>& cameraRotation,
                                                      const kz::Vector3<float>& pivot, float radius, bool focusing)
{
    using namespace editor_state_main_camera;
    FocusStep step;
    // 1-2. The camera's angles look along (sin h cos p, -sin p, cos h cos p).
    const Vec3 d = pivot - cameraPosition;
    const float flat = std::sqrt(d.x * d.x + d.z * d.z);
    const Vec3 angles = cameraRotation.getNormalized().toEuler();
    const float yawStep = std::clamp(wrapAngle(std::atan2(d.x, d.z) - angles.x), -kFocusTurnStep, kFocusTurnStep);
    const float pitchStep = std::clamp(wrapAngle(std::atan2(-d.y, flat) - angles.y), -kFocusTurnStep, kFocusTurnStep);
    // 3.
    step.orientation = Editor::cameraOrientation(angles.x + yawStep, angles.y + pitchStep, 0.0f);
    // 4.
    const float distance = d.getLength();
    const float reach = std::max(radius, kFocusLeastRadius);
    float ratio = distance > kNoDistance ? reach / distance : kFarRatio;
    float height = kFocusHeight;
    if (focusing) {
        ratio *= 2.0f;
        height = kFocusingHeight;
    }
    const float up = height + d.y;
    const Vec3 forward = step.orientation.rotate(kForward);
    const Vec3 along = forward * forward.dotProduct(d);
    // 5.
    float share = 0.0f;
    bool moves = true;
    if (ratio < kNearRatio)
        share = (1.0f - ratio * kNearRatio) / kFocusSteps;
    else if (ratio > kFarRatio)
        share = (1.0f - ratio * kFarRatio) / kFocusSteps;
    else if (up < -kHeightBand * height || up > kHeightBand * height)
        share = (1.0f - ratio) / kFocusSteps;
    else
        moves = false;
    if (moves)
        step.move = Vec3(along.x * share, up / kFocusSteps, along.z * share);
    else
        step.arrived = std::fabs(yawStep) <= kFocusArrival && std::fabs(pitchStep) <= kFocusArrival;
    return step;
}

void EditorStateMain::turnTowardsSelection(Editor& editor)
{
    using namespace editor_state_main_camera;
    kz::graphics::engine::Camera* camera = editor.getCamera();
    const ObjectGroupSelection& selection = editor.getSelection();
    if (camera == nullptr || selection.getCount() == 0)
        return;
    const FocusStep step = focusStep(camera->getPosition(), camera->getRotation(), selection.getPivotPosition(),
                                     selection.getRadius(), m_focusSelection);
    camera->setRotation(step.orientation);
    if (!isZero(step.move))
        editor.moveCamera(step.move);
    if (step.arrived)
        m_focusSelection = false;
}
