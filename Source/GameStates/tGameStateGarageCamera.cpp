/*
 * Steers the garage camera each tick and draws the frame. prepareTick turns pad and mouse input
 * into yaw, pitch and stick values, chooses a framing by garage type, and builds a goal position
 * and target by camera mode. moveCamera then blends the camera part of the way to that goal, so
 * motion is spread over many ticks and the camera itself holds the current state. The highlight
 * light is updated before the camera moves, while focus distance and mouse picking come after it
 * and use the new view. tickRender separately fits the aspect factor to the display and draws.
 */
#include "Source/GameStates/tGameStateGarage.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzMatrix.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzSerializedObject.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzTexture.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/system/kzServiceRegistry.h"

#include <algorithm>
#include <cmath>

using kz::BaseObject;
using kz::graphics::engine::Camera;

namespace {

constexpr float kCameraPi = 3.14159265358979f;
constexpr float kGarageStickRange = 32768.0f;
constexpr float kMinCameraHeight = 0.35f;
constexpr float kSideLiftHeight = 2.2f;
constexpr float kSpotPhaseStep = 0.1f;
constexpr float kSpotPhaseEnd = 180.0f;
constexpr float kGarageNoHit = 1e30f;
constexpr float kNearBlur = 0.4f;
constexpr float kFarBlur = 2.0f;

TrackRenderer* garageView()
{
    // Null when there is no game instance or it holds no renderer, so callers test the result
    // before use.
    GameBase* base = GameBase::getInstance();
    return base != nullptr ? base->m_pTrackRenderer : nullptr;
}

kz::controls::GameControlMapper* cameraMapper()
{
    return kz::getService<kz::controls::GameControlMapper>();
}

// What the active player's controls read this frame; all 0 without a player or a mapper.
struct GarageControls {
    kz::controls::GameControlMapper* mapper = nullptr;
    uint32_t player = GameUtils::kNoActivePlayer;

    // The player is looked up at construction, so each user builds a fresh instance per call
    // instead of keeping one.
    GarageControls() : mapper(cameraMapper()), player(GameUtils::getActivePlayer()) {}
    bool ready() const { return mapper != nullptr && player != GameUtils::kNoActivePlayer; }
    int32_t value(uint32_t control) const { return ready() ? mapper->getValue(player, control) : 0; }
    bool held(uint32_t control) const { return value(control) != 0; }
    bool pressed(uint32_t control) const { return ready() && mapper->wasPressed(player, control); }
};

// A stick value as -1..1; 0 inside the dead zone.
float garageStickValue(int32_t value)
{
    // The raw reading is tested before scaling, so the result steps straight from 0 to the scaled
    // value at the edge of the dead zone. Outside the zone a reading of 16384 gives 0.5.
    return std::abs(value) < GameStateGarage::kStickDeadZone ? 0.0f : static_cast<float>(value) / kGarageStickRange;
}

// A pad angle that leaves [-pi, pi] is negated.
float foldGarageAngle(float angle)
{
    return angle < -kCameraPi || angle > kCameraPi ? -angle : angle;
}

// The framing of each garage type.
struct GarageFraming {
    // Radius of the orbit, and also the upper limit of the sideways framing offset.
    float distance;
    // Raises the orbit centre above the target, but not in slot focus or close view.
    float height;
    // Field of view taken away per unit of m_zoom.
    float zoomFactor;
    // Sideways offset at a field of view of 1.0, before the limits apply.
    float base;
    // Lean of the up vector per unit of yaw stick.
    float roll;
};

GameStateGarage::Vec3 blendTowards(const GameStateGarage::Vec3& from, const GameStateGarage::Vec3& to, float b)
{
    return from * (1.0f - b) + to * b;
}

} // namespace

// Does nothing while the mouse look control is held, so pad and mouse never both turn the camera
// in one tick.
void GameStateGarage::applyPadInput()
{
    const GarageControls controls;
    if (controls.held(kMouseLookControl))
        return;
    // A close-up opened with the mouse must survive here: without this test the pad control, not
    // being held, would close it on the next tick.
    if (!m_mouseCloseUp) {
        if (controls.held(kPadCloseUpControl))
            enterCloseUp();
        else
            leaveCloseUp();
    }
    m_yawStick = garageStickValue(controls.value(kPadYawControl));
    m_pitchStick = -garageStickValue(controls.value(kPadPitchControl));
    m_yaw = foldGarageAngle(m_yaw + m_inputSensitivity * m_yawStick);
    m_pitch = foldGarageAngle(m_pitch + m_inputSensitivity * m_pitchStick);
}

void GameStateGarage::applyMouseInput()
{
    const GarageControls controls;
    // Leaving is handled before entering, so when both controls are pressed in the same tick the
    // close-up ends up open.
    if (controls.pressed(kMouseLeaveCloseUpControl)) {
        leaveCloseUp();
        m_mouseCloseUp = false;
    }
    if (controls.pressed(kMouseCloseUpControl)) {
        enterCloseUp();
        m_mouseCloseUp = true;
    }
    // Each press starts from a level pitch, whatever angle the pad had built up.
    if (controls.pressed(kMouseLookControl))
        m_pitch = 0.0f;
    m_looking = controls.held(kMouseLookControl);
    if (!m_looking || !controls.ready())
        return;
    const kz::controls::GameControlMapper::PointerState& pointer = controls.mapper->getPointerState();
    // Pointer movement is scaled to stick units: a dx of 30 gives -1, and so does a dy of 20. The
    // result is not limited to -1..1, so a fast movement gives larger values than a stick can.
    m_yawStick = static_cast<float>(pointer.m_dx) * (-1.0f / 30.0f);
    m_pitchStick = static_cast<float>(pointer.m_dy) * -0.05f;
    m_yaw += m_inputSensitivity * m_yawStick;
    // Yaw wraps by jumping to the opposite end and dropping the excess: 3.2 becomes -pi.
    if (m_yaw < -kCameraPi)
        m_yaw = kCameraPi;
    else if (m_yaw > kCameraPi)
        m_yaw = -kCameraPi;
    // Looking is limited to a quarter turn one way and an eighth of a turn the other, so pitch
    // stops at its ends where yaw wraps.
    m_pitch = std::clamp(m_pitch + m_inputSensitivity * m_pitchStick, -kCameraPi / 2.0f, kCameraPi / 4.0f);
}

// beginGarageFrame runs whenever there is a renderer, even if visuals are skipped or no camera
// exists; the rest of the tick needs a camera.
void GameStateGarage::prepareTick(bool skipVisuals)
{
    TrackRenderer* view = garageView();
    if (view != nullptr)
        view->beginGarageFrame();
    if (skipVisuals) {
        KZ_LOG_WARNING("SKIP VISUALS IS DEPRECATED!!\n");
        return;
    }
    if (m_camera == nullptr)
        return;
    if (view != nullptr)
        view->setGarageView(m_camera.get(), m_sceneTable);
    if (m_cameraControlEnabled) {
        applyPadInput();
        applyMouseInput();
    } else {
        // Losing control in the middle of a look would otherwise leave the flag set, and the orbit
        // would go on using m_pitch.
        m_looking = false;
    }
    if (m_rider != nullptr) {
        const float now = static_cast<float>(static_cast<uint32_t>(static_cast<double>(kz::time::getMilliseconds()) * 0.001));
        m_rider->update(now - m_rider->getTime());
        m_rider->animateContent();
        m_rider->updateTransformMatrix();
    }

    GarageFraming framing;
    switch (m_garageType) {
    case kTypeBike:
        // For the bike, the lean follows the pitch stick in close view mode and is fixed at -0.4
        // otherwise. It is multiplied by the yaw stick later, so a centred yaw stick gives no
        // lean.
        framing = {1.8f, 0.8f, 0.3f, 0.5f,
                   m_cameraMode == kModeCloseView && !m_closeViewActive ? 0.2f * m_pitchStick : -0.4f};
        break;
    case kTypeLineUp: framing = {3.5f, 0.6f, 0.3f, 0.8f, 0.3f}; break;
    default: framing = {2.5f, 1.0f, 0.8f, 1.0f, -0.3f}; break;
    }
    // m_zoom still holds the previous tick's value, because this tick's zoom is stored only after
    // the goal is built. A zoom of 2 with a factor of 0.8 takes off 1.6 before the limits apply.
    float fieldOfView = std::clamp(kFieldOfView - m_zoom * framing.zoomFactor, 0.5f, 1.6f);
    // Added after the clamp, so the line-up can go outside 0.5 to 1.6.
    if (m_garageType == kTypeLineUp)
        fieldOfView += 0.2f * m_pitchStick;
    // A narrower view gets a smaller sideways offset. For the bike, a field of view of 1.0 gives
    // 0.5, while 0.6 gives 0.1, which the floor raises to 0.2.
    float offset = std::max(std::min(framing.distance, framing.base - (1.0f - fieldOfView)), 0.2f);
    float lift = 0.0f;
    // The fixed field of view replaces the zoomed one only after the offset was derived from it.
    // The floor of 0.2 no longer holds here: 0.2 - 0.6 is -0.4, which shifts the framing to the
    // other side.
    if (m_closeViewActive) {
        fieldOfView = 0.5f;
        if (m_garageType == kTypeRider)
            lift = 0.4f;
        offset -= m_garageType == kTypeBike ? 0.2f : 0.6f;
    }
    updateSpot(offset, lift);

    // The camera goal by mode.
    const Quat cameraRotation = m_camera->getTransformedRotation();
    const auto turned = [&cameraRotation](const Vec3& v) { return cameraRotation.transformVector(v); };
    // Mouse look uses the accumulated pitch, while the pad uses the momentary stick deflection, so
    // the goal returns to its rest height when the stick is released.
    const float p = m_looking ? m_pitch : m_pitchStick;
    const float d = framing.distance;
    float zoom = 0.0f;
    float shift = 1.0f;
    Vec3 goalTarget;
    Vec3 goalPosition;
    // Pitch changes only the height; the horizontal radius stays d. With d = 2.5, yaw pi and pitch
    // 0 the camera goal lies at the centre plus (0, 0, -2.5).
    const auto orbit = [&](const Vec3& centre, float pitch) {
        return centre + Vec3(d * std::sin(m_yaw), d * std::sin(pitch), d * std::cos(m_yaw));
    };
    if (m_cameraMode == kModeSlotFocus && m_garageType == kTypeRider) {
        goalTarget = m_cameraTarget;
        // Right after focusing, the goal stays at m_cameraPosition until a stick value is nonzero.
        // The yaw and pitch are reset meanwhile, so the orbit that takes over on the next tick
        // starts from known angles.
        if (m_justFocused) {
            shift = 0.5f;
            m_yaw = kCameraPi;
            m_pitch = kCameraPi / 4.0f;
            goalPosition = m_cameraPosition;
            if (m_yawStick != 0.0f || m_pitchStick != 0.0f)
                m_justFocused = false;
        } else {
            zoom = 2.0f - m_pitchStick;
            goalPosition = orbit(goalTarget, p);
        }
    } else if (m_cameraMode == kModeSlotFocus) {
        zoom = -2.0f * m_pitchStick;
        goalTarget = m_cameraTarget;
        goalPosition = orbit(goalTarget, p);
    } else if (m_cameraMode == kModeCloseView) {
        // Close view does not orbit. The sticks slide the target and the position by different
        // amounts along axes turned with the camera, so the view also swings slightly.
        goalTarget = m_cameraTarget + turned(Vec3(0.2f * m_yawStick, -0.2f * m_pitchStick, 0.0f));
        goalPosition = m_cameraPosition - turned(Vec3(0.1f * m_yawStick, -0.05f * m_pitchStick, 0.0f));
    } else {
        const Vec3 centre = m_cameraTarget + Vec3(0.0f, framing.height, 0.0f);
        goalTarget = centre;
        // Bikes are seen from above at rest: with d = 1.8 a level stick gives 1.8 * sin(pi / 4),
        // about 1.27 over the centre. The rider is seen level.
        goalPosition = orbit(centre, m_garageType == kTypeRider ? p : p + kCameraPi / 4.0f);
    }
    m_zoom = zoom;

    // Common framing.
    const Vec3 roll = turned(Vec3(-(m_yawStick * framing.roll), 0.0f, 0.0f));
    const Vec3 goalUp(roll.x, 1.0f, roll.z);
    // The same shift goes to position and target, so the picture slides sideways without the view
    // turning.
    const Vec3 framingShift = turned(Vec3(-offset * shift, lift, 0.0f));
    goalPosition = goalPosition + framingShift;
    goalTarget = goalTarget + framingShift;
    // Applied after the shift, since the lift and the orbit can both change the height.
    goalPosition.y = std::max(goalPosition.y, kMinCameraHeight);

    // Side lift: the camera rises over the scene's side walls in these windows only.
    const bool inWindow = (m_yaw > 1.15f && m_yaw < 1.65f) || (m_yaw > -2.05f && m_yaw < -1.55f);
    bool lifted = false;
    // The rider gets the lift only in the window of positive yaw. In the line-up the first bike
    // has none for negative yaw and the last none for positive yaw, so a single bike is never
    // lifted. The bike type has no lift at all.
    if (m_garageType == kTypeRider)
        lifted = m_yaw >= 0.0f;
    else if (m_garageType == kTypeLineUp)
        lifted = (m_cameraMode == kModeCircling || m_cameraMode == kModeSlotFocus) &&
                 !(m_selectedBike == 0 && m_yaw < 0.0f) && !(m_selectedBike + 1 >= m_bikeCount && m_yaw > 0.0f);
    if (lifted && inWindow)
        goalPosition.y = std::max(goalPosition.y, kSideLiftHeight);

    m_goalPosition = goalPosition;
    moveCamera(goalPosition, goalTarget, goalUp, fieldOfView);
    // Set after the move, so a blend rate left by other code is used for one tick before the
    // mode's own rate returns.
    m_cameraBlend = m_cameraMode == kModeCircling ? 0.08f : 0.05f;
    updateFocusDistance();
    // The frame's view constants (the camera's direction and position) are taken from the
    // renderer's main camera, which is the garage camera.
    if (m_sceneChanged) {
        // The cut is requested once per scene change, after the camera has its new placement.
        if (view != nullptr)
            view->forceCameraCut();
        m_sceneChanged = false;
    }
    // Done last, so the ray is built from the view just computed.
    if (m_garageType == kTypeLineUp)
        pickWithMouse();
}

void GameStateGarage::updateSpot(float framingOffset, float framingLift)
{
    // Static, so the name is hashed on the first call only.
    static const kz::HashKey spotName("HIGHLIGHT_SPOT");
    BaseObject* spot = m_garageScene != nullptr ? m_garageScene->findObject(spotName) : nullptr;
    if (spot == nullptr)
        return;
    const bool circling = m_cameraMode == kModeCircling && !m_closeViewActive;
    const float pulse = std::sin(m_spotPhase);
    // While circling, the intensity swings between 0.3 and 1.3; otherwise it is a steady 0.2.
    const float intensity = circling ? 0.5f * pulse + 0.8f : 0.2f;
    const float c = circling ? 0.2f : 0.8f;
    const float values[3] = {intensity, 0.2f * c, c + 0.005f * pulse};
    // Each call keeps m_spotSmoothing of the old value and takes the rest from the new one, so a
    // change of mode fades in instead of jumping.
    for (int i = 0; i < 3; ++i)
        m_spotValues[i] = m_spotValues[i] * m_spotSmoothing + values[i] * (1.0f - m_spotSmoothing);
    if (auto* light = dynamic_cast<kz::graphics::engine::LightObject*>(spot)) {
        light->m_intensity = m_spotValues[0];
        light->setParameter(0, m_spotValues[1]);
        light->setParameter(1, m_spotValues[2]);
    }
    // The sine completes a pulse in about 63 calls (2 pi / 0.1). The speed therefore depends on
    // the tick rate, and the reset keeps the phase bounded.
    m_spotPhase += kSpotPhaseStep;
    if (m_spotPhase >= kSpotPhaseEnd)
        m_spotPhase = 0.0f;
    const Vec3 v = m_closeViewActive ? Vec3(framingOffset, -framingLift, 0.0f) : Vec3();
    const bool followCamera = m_garageType == kTypeRider &&
                              (m_cameraMode == kModeSlotFocus || m_cameraMode == kModeCloseView) && !m_justFocused;
    // When following, this is the camera's position from before this tick's move.
    const Vec3 position = followCamera ? m_camera->getTransformedPosition() : m_spotGoalPosition + v;
    kz::Matrix<float> look;
    look.setLookAt(position, m_spotGoalTarget + v, Vec3(0.0f, 1.0f, 0.0f));
    Quat rotation = Quat::fromMatrix(look);
    // A quaternion of almost zero length is left alone, as normalising would divide by that
    // length.
    if (rotation.getLength() > 1e-6f)
        rotation.normalize();
    // The look-at matrix turns world into view, while the object needs the opposite rotation. The
    // conjugate is the inverse only for a unit quaternion, hence the normalising first.
    rotation.conjugate();
    spot->setPosition(position);
    spot->setRotation(rotation);
    spot->updateTransformMatrix();
}

void GameStateGarage::moveCamera(const Vec3& goalPosition, const Vec3& goalTarget, const Vec3& goalUp,
                                 float fieldOfView)
{
    // The share of the remaining gap closed per call: with 0.08, a gap of 10 shrinks by 0.8, then
    // by 0.736.
    const float b = m_cameraBlend;
    Vec3 position;
    Vec3 look;
    // A snap places the camera near the goal, not on it, so the following ticks glide in. The goal
    // was built from the old yaw and pitch; the reset angles count from the next tick. Up vector
    // and field of view are blended even now.
    if (m_snapCamera) {
        m_yaw = kCameraPi;
        m_pitch = kCameraPi / 4.0f;
        m_snapCamera = false;
        position = m_garageType == kTypeLineUp ? goalTarget + Vec3(-1.0f, 8.0f, -3.0f)
                                               : goalPosition + Vec3(1.0f, 2.0f, 0.0f);
        look = goalTarget + Vec3(-1.0f, -2.0f, 0.0f);
    } else {
        position = blendTowards(m_camera->getTransformedPosition(), goalPosition, b);
        look = blendTowards(m_camera->getTarget(), goalTarget, b);
    }
    m_camera->setUpVector(blendTowards(m_camera->getUpVector(), goalUp, b));
    m_camera->setFieldOfView((1.0f - b) * m_camera->getFieldOfView() + b * fieldOfView);
    m_camera->setPosition(position);
    m_camera->lookAt(look);
    // Matrices and frustum depend on the position, look and field of view set above, so they are
    // refreshed before the renderer receives the camera.
    m_camera->updateTransformMatrix();
    m_camera->updateMatrices();
    m_camera->updateFrustum();
    if (TrackRenderer* view = garageView())
        view->updateView(*m_camera);
}

// The garage camera is the frame's camera: its depth of field focuses on the camera's target.
void GameStateGarage::updateFocusDistance()
{
    m_camera->m_focusDistance = (m_camera->getTarget() - m_camera->getTransformedPosition()).getLength();
    m_camera->m_focusTargetType = 0;
    m_camera->m_nearBlur = kNearBlur;
    m_camera->m_farBlur = kFarBlur;
}

void GameStateGarage::pickWithMouse()
{
    const GarageControls controls;
    if (!controls.pressed(kMousePickControl))
        return;
    float width = 0.0f;
    float height = 0.0f;
    displaySize(width, height);
    float x = 0.0f;
    float y = 0.0f;
    mousePosition(x, y);
    Vec3 origin;
    Vec3 direction;
    screenRay(*m_camera, x, y, width, height, origin, direction);
    const int32_t picked = pickBike(origin, direction);
    // A click that hits no bike returns -1 and leaves the selection as it is.
    if (picked >= 0)
        sendSelectedBike(picked);
}

// Slab test against an axis-aligned box around each bike's position. On each axis the ray is
// inside the box between two distances; it hits when the three intervals overlap. Returns the
// index of the hit bike, or -1.
int32_t GameStateGarage::pickBike(const Vec3& origin, const Vec3& direction) const
{
    int32_t best = -1;
    float bestDistance = 0.0f;
    for (int32_t i = 0; i < m_bikeObjects.getCount(); ++i) {
        if (m_bikeObjects[i] == nullptr)
            continue;
        const Vec3 centre = m_bikeObjects[i]->getTransformedPosition();
        const float o[3] = {origin.x, origin.y, origin.z};
        const float dir[3] = {direction.x, direction.y, direction.z};
        const float c[3] = {centre.x, centre.y, centre.z};
        float nearest = -kGarageNoHit;
        float farthest = kGarageNoHit;
        for (int axis = 0; axis < 3; ++axis) {
            const float low = c[axis] - kPickHalfSize;
            const float high = c[axis] + kPickHalfSize;
            if (dir[axis] == 0.0f) {
                // Parallel to the slab: inside it or no hit.
                if (o[axis] < low || o[axis] > high)
                    farthest = -kGarageNoHit;
                // Skips the division by zero below. After a miss the negative farthest value makes
                // the final test reject the bike.
                continue;
            }
            float t0 = (low - o[axis]) / dir[axis];
            float t1 = (high - o[axis]) / dir[axis];
            // With a negative direction the ray meets the high side first, so the two distances
            // are put in order.
            if (t0 > t1)
                std::swap(t0, t1);
            nearest = std::max(nearest, t0);
            farthest = std::min(farthest, t1);
        }
        // Entering after leaving means a miss, and a negative exit means the box is behind the
        // origin. An origin inside the box still counts as a hit.
        if (nearest > farthest || farthest < 0.0f)
            continue;
        // Bikes are ranked by the distance to their centre, not to the point of entry; on a tie
        // the lower index stays.
        const float distance = (centre - origin).getLength();
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

void GameStateGarage::screenRay(const Camera& camera, float x, float y, float width, float height, Vec3& origin,
                                Vec3& direction)
{
    // Undoes the perspective projection. On a 1280 x 720 display, x = 960 gives nx = 0.5 and y = 0
    // gives ny = 1, the top edge. The horizontal part is also divided by the height-to-width
    // factor, which widens it by about 1.78.
    const float c = 1.0f / std::tan(camera.getFieldOfView() * 0.5f);
    const float nx = 2.0f * x / width - 1.0f;
    const float ny = 1.0f - 2.0f * y / height;
    const Vec3 inView(nx / (c * camera.getAspectFactor()), ny / c, 1.0f);
    origin = camera.getTransformedPosition();
    direction = camera.getTransformedRotation().rotate(inView).getNormalized();
}

void GameStateGarage::tickRender()
{
    TrackRenderer* view = garageView();
    // The garage shows at once: no fade in.
    if (view != nullptr)
        view->setFade(1.0f);
    if (m_camera == nullptr)
        return;
    float width = 0.0f;
    float height = 0.0f;
    displaySize(width, height);
    // Height over width, 0.5625 for 1280 x 720; screenRay relies on this direction of the ratio.
    const float aspect = height / width;
    if (aspect != m_camera->getAspectFactor()) {
        m_camera->setAspectFactor(aspect);
        m_camera->updateMatrices();
        m_camera->updateFrustum();
    }
    // The renderer takes the display's size over as it draws.
    if (view != nullptr)
        view->renderGarageFrame(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

// The display's back buffer; 1280 x 720 without a display.
void GameStateGarage::displaySize(float& width, float& height) const
{
    GameUtils::getDisplaySize(width, height);
}

// The pointer of the control mapper.
void GameStateGarage::mousePosition(float& x, float& y) const
{
    const kz::controls::GameControlMapper* controls = cameraMapper();
    x = controls != nullptr ? static_cast<float>(controls->getPointerState().m_x) : 0.0f;
    y = controls != nullptr ? static_cast<float>(controls->getPointerState().m_y) : 0.0f;
}
