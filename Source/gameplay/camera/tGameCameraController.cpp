#include "Source/gameplay/camera/tGameCameraController.h"

#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/input/kzGameControlMapper.h"

#include <algorithm>
#include <cmath>

using Vec3 = kz::Vector3<float>;

GameCameraController::GameCameraController()
{
    for (Vec3& direction : m_lastDirections)
        direction = Vec3(0.0f, 0.0f, 1.0f);
}

void GameCameraController::snap()
{
    m_position = m_wantedPosition;
    m_target = m_wantedTarget;
    m_up = m_wantedUp;
    m_fov = m_wantedFov;
}

void GameCameraController::update()
{
    if (m_snapOnJump && (m_position - m_wantedPosition).getLengthSQ() > kJumpSnapDistanceSq) {
        snap();
        return;
    }
    m_position = lerp(m_position, m_wantedPosition, m_positionRate);
    m_target = lerp(m_target, m_wantedTarget, m_targetRate);
    m_up = lerp(m_up, m_wantedUp, m_targetRate);
    m_fov = m_fov * (1.0f - m_targetRate) + m_wantedFov * m_targetRate;
}

// ---- Arithmetic ----

Vec3 GameCameraController::lerp(const Vec3& from, const Vec3& to, float t)
{
    return from * (1.0f - t) + to * t;
}

float GameCameraController::splitZoom(float m)
{
    const float over = 10.0f * std::max(m - 0.98f, 0.0f);
    const float z = std::min(0.76f - m, 0.02f) * 8.0f - (std::exp(over * over * over) - 1.0f) * 10.0f;
    // A huge extent makes the exponential infinite; the floor still holds.
    return std::isnan(z) ? -60.0f : std::max(z, -60.0f);
}

float GameCameraController::splitPanFactor(float sum, float spread)
{
    return std::min((std::exp(1.5f * std::fabs(spread)) - 1.0f) * std::max(std::fabs(sum) - 0.15f, 0.0f) * 5.0f,
                    30.0f);
}

float GameCameraController::flyInWeight(int32_t startTicks, bool quickStart)
{
    const float ticks = static_cast<float>(startTicks + (quickStart ? 120 : 0));
    return std::sqrt(std::clamp(ticks / 180.0f, 0.0f, 1.0f));
}

Vec3 GameCameraController::unitOr(const Vec3& v, const Vec3& fallback)
{
    const float lengthSq = v.getLengthSQ();
    if (!(lengthSq > 0.0f) || !std::isfinite(lengthSq))
        return fallback;
    return v / std::sqrt(lengthSq);
}

Vec3 GameCameraController::keepDirection(Direction slot, const Vec3& v)
{
    m_lastDirections[slot] = unitOr(v, m_lastDirections[slot]);
    return m_lastDirections[slot];
}

// ---- The renderer's and the input recorder's share ----
// Until the input recorder is part of the game the camera gets the answer the game gives without
// it: nothing played back.

namespace {

TrackRenderer* gameTrackRenderer()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrackRenderer : nullptr;
}

} // namespace

// The track renderer's main camera: its view-projection, position, look-at point and the right and
// up axes in world space.
bool GameCameraController::renderView(RenderView& out) const
{
    const TrackRenderer* renderer = gameTrackRenderer();
    const kz::graphics::engine::Camera* camera = renderer != nullptr ? renderer->getMainCamera() : nullptr;
    if (camera == nullptr)
        return false;
    const kz::Matrix<float>& view = camera->getView();
    out.viewProjection = camera->getViewProjection();
    out.position = camera->getPosition();
    out.target = camera->getTarget();
    out.right = Vec3(view.m[0][0], view.m[1][0], view.m[2][0]);
    out.up = Vec3(view.m[0][1], view.m[1][1], view.m[2][1]);
    return true;
}

// The track renderer's post-effect material, colour tint and combine variant (depth of field), and
// on its main camera the focus distance, the focus scale, near blur and far blur: set on the Logic row during
// the tick, they reach the renderer at the next frame's prepare, not under the Render row.
void GameCameraController::setRendererValues(kz::graphics::Material* postEffect, const kz::Color& tint, bool dof,
                                             float focusDistance, float nearBlur, float farBlur, float focusScale)
{
    TrackRenderer* renderer = gameTrackRenderer();
    if (renderer == nullptr)
        return;
    TrackRenderer::CameraLook look;
    look.m_postEffect = postEffect;
    look.m_tint[0] = tint.r;
    look.m_tint[1] = tint.g;
    look.m_tint[2] = tint.b;
    look.m_variant = dof;
    look.m_focusDistance = focusDistance;
    look.m_focusScale = focusScale;
    look.m_nearBlur = nearBlur;
    look.m_farBlur = farBlur;
    renderer->postCameraLook(look);
}

void GameCameraController::notifyRendererCut()
{
    if (TrackRenderer* renderer = gameTrackRenderer())
        renderer->forceCameraCut();
}

// While the game's input recorder plays back, controller 0's riding controls 16 and 17 from the
// program's control mapper (the player looks around a replay with the stick the ride leaned with).
bool GameCameraController::replayLookControls(int32_t& sideways, int32_t& upwards) const
{
    GameBase* game = GameBase::getInstance();
    const UserInputRecorder* recorder = game != nullptr ? game->m_pUserInputRecorder : nullptr;
    const kz::controls::GameControlMapper* mapper = kz::controls::GameControlMapper::getGlobal();
    if (recorder == nullptr || !recorder->isPlayingBack() || mapper == nullptr)
        return false;
    sideways = mapper->getValue(0, kReplayLookSidewaysControl);
    upwards = mapper->getValue(0, kReplayLookUpwardsControl);
    return true;
}
