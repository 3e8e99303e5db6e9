// The editor's own camera: flying, looking and rolling inside the world limits, the per-world
// camera presets, the check against the world's edge with the hand-over to the game's camera, and
// where a group being placed floats in front of it.

#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tGroundHeading.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackDataFile.h"
#include "Source/tGameBase.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/localization/kzLocalizator.h"
#include "kz/localization/kzLocalizedFormat.h"
#include "kz/system/kzServiceRegistry.h"

#include <cmath>

namespace editor_camera {

using Vec3 = kz::Vector3<float>;
using Quat = kz::Quaternion<float>;

// Half of the side view's downward pitch of a sixteenth turn.
constexpr float kSideViewHalfPitch = 0.19634954f;
// How long the near-the-edge warning stays up.
constexpr float kEdgeWarningSeconds = 3.0f;
// The minimap follows every fourth frame.
constexpr uint32_t kMinimapPeriod = 4;
// Half the turn the object browser gives its preview each frame.
constexpr float kSpinHalfAngle = -0.005f;

// The camera looks along its local +z, with +y up and +x to the right.
const Vec3 kForward(0.0f, 0.0f, 1.0f);
const Vec3 kUp(0.0f, 1.0f, 0.0f);
const Vec3 kRight(1.0f, 0.0f, 0.0f);

// The game's camera, which the renderer draws with; null without a game.
GameCameraController* gameCamera()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pCameraController : nullptr;
}

kz::String localised(const char* id)
{
    auto* texts = kz::getService<kz::localization::Localizator>();
    return texts != nullptr ? kz::localization::shownText(texts, id) : kz::String(id);
}

float valueOf(const kz::DBNode& node, const char* key)
{
    const kz::DBValue* value = node.getValue(kz::HashKey(key));
    return value != nullptr ? value->getFloat() : 0.0f;
}

} // namespace editor_camera
using namespace editor_camera;

void Editor::loadWorldData(int32_t world)
{
    loadAreaVolumes(world);
    loadCameraPresets(world);
    loadEnvironmentPresets(world);
}

void Editor::loadCameraPresets(int32_t world)
{
    m_cameraPresetPositions.clear();
    m_cameraPresetTargets.clear();
    const std::unique_ptr<kz::DBNode> tree =
        trackdata::loadFile(trackdata::fileName("editorcamera", static_cast<uint32_t>(world)));
    const kz::DBNode* document = trackdata::firstElement(tree.get());
    if (document == nullptr) {
        KZ_LOG_INFO("No editor camera presets for world %d\n", world);
        return;
    }
    static const kz::HashKey posX("posX");
    for (const kz::DBNode* preset = trackdata::firstElement(document); preset != nullptr;
         preset = trackdata::nextElement(preset)) {
        if (preset->getValue(posX) == nullptr)
            continue;
        m_cameraPresetPositions.pushBack(
            Vec3(valueOf(*preset, "posX"), valueOf(*preset, "posY"), valueOf(*preset, "posZ")));
        m_cameraPresetTargets.pushBack(
            Vec3(valueOf(*preset, "targetX"), valueOf(*preset, "targetY"), valueOf(*preset, "targetZ")));
    }
}

void Editor::stepCameraPreset(int32_t step)
{
    const int32_t count = m_cameraPresetPositions.getCount();
    if (count == 0)
        return;
    m_cameraPresetIndex = wrapStep(m_cameraPresetIndex, step, count);
    m_camera->setPosition(m_cameraPresetPositions[m_cameraPresetIndex]);
    m_camera->lookAt(m_cameraPresetTargets[m_cameraPresetIndex]);
    updateCamera();
    if (GameCameraController* game = gameCamera())
        game->snap();
}

void Editor::updateCamera()
{
    if (Track* world = track()) {
        WorldEdgeContactResultCallback edge;
        world->testWorldEdge(m_camera->getPosition(), edge);
        const uint32_t flags = edge.getFlags();
        if (flags & WorldEdgeContactResultCallback::FlagHardLimit)
            m_camera->setPosition(edge.getHardPoint());
        if (flags & (WorldEdgeContactResultCallback::FlagSoftLimit | WorldEdgeContactResultCallback::FlagHardLimit))
            FlashCallBacks::editorWarningMessage(localised("EDITOR_UI_WARNING_CAMERA_NEAR_LIMIT"), kEdgeWarningSeconds,
                                                 false);
    }
    m_camera->updateMatrices();
    m_camera->updateFrustum();
    const Quat orientation = m_camera->getRotation().getNormalized();
    const Vec3 position = m_camera->getPosition();
    const Vec3 direction = orientation.rotate(kForward);
    const Vec3 up = orientation.rotate(kUp);
    if (m_minimapOn && m_frameCounter % kMinimapPeriod == kMinimapPeriod - 1)
        FlashCallBacks::showMiniMap(position, direction);
    // The selection's Screen frame turns with the camera: its yaw runs the other way round.
    m_selection.setCameraYaw(-getCameraHeading());
    if (GameCameraController* game = gameCamera()) {
        game->setWantedPosition(position);
        game->setWantedTarget(position + direction);
        game->setWantedUp(up);
        game->setWantedFov(m_camera->getFieldOfView());
    }
}

Quat Editor::cameraOrientation(float heading, float pitch, float roll)
{
    Quat q(heading, pitch, roll);
    q.conjugate();
    return q;
}

float Editor::getCameraHeading() const
{
    return m_camera->getRotation().toEuler().x;
}

void Editor::moveCamera(const Vec3& offset)
{
    Vec3 position = m_camera->getPosition() + offset;
    if (Track* world = track())
        world->clampToWorldLimits(position, false, 1.0f, 0.0f);
    m_camera->setPosition(position);
}

void Editor::moveCameraLocal(const Vec3& offset)
{
    moveCamera(m_camera->getRotation().getNormalized().rotate(offset));
}

void Editor::moveCameraFlat(const Vec3& offset)
{
    moveCamera(cameraOrientation(getCameraHeading(), 0.0f, 0.0f).rotate(offset));
}

bool Editor::lookAround(float yaw, float pitch)
{
    // A pitch that would carry the view over the vertical would come out of the angles as a small
    // pitch with the heading turned round: it stops at the limit instead.
    const float wanted = m_camera->getRotation().toEuler().y + pitch;
    if (wanted > kMaxCameraPitch || wanted < -kMaxCameraPitch) {
        const Vec3 heading = (Quat(kUp, yaw) * m_camera->getRotation()).toEuler();
        m_camera->setRotation(cameraOrientation(heading.x, wanted > 0.0f ? kMaxCameraPitch : -kMaxCameraPitch, 0.0f));
        return true;
    }
    const Quat turned = Quat(kUp, yaw) * m_camera->getRotation() * Quat(kRight, pitch);
    const Vec3 angles = turned.toEuler();
    float clampedPitch = angles.y;
    bool clamped = false;
    if (clampedPitch > kMaxCameraPitch) {
        clampedPitch = kMaxCameraPitch;
        clamped = true;
    } else if (clampedPitch < -kMaxCameraPitch) {
        clampedPitch = -kMaxCameraPitch;
        clamped = true;
    }
    m_camera->setRotation(cameraOrientation(angles.x, clampedPitch, 0.0f));
    return clamped;
}

void Editor::rollCamera(float angle)
{
    m_camera->setRotation(m_camera->getRotation() * Quat(kForward, angle));
}

void Editor::resetCameraView()
{
    kz::Vector2<float> direction;
    if (const Track* world = track()) {
        kz::Vector2<float> point;
        int32_t hint = 0;
        world->projectOnNearestDrivingLine(point, hint, m_camera->getPosition(), direction);
    }
    m_camera->setRotation(sideViewOrientation(direction.x, direction.y));
}

Quat Editor::sideViewOrientation(float dx, float dz)
{
    const float heading = groundHeading(dx, dz);
    const float a = -heading * 0.5f;
    const float b = kSideViewHalfPitch;
    return Quat(std::cos(a) * std::sin(b), std::sin(a) * std::cos(b), -std::sin(a) * std::sin(b),
                std::cos(a) * std::cos(b));
}

Vec3 Editor::getPreviewPosition(const Quat& orientation) const
{
    // A turn of no length is used as it is.
    Quat q = orientation;
    q.invert();
    const Vec3 a = q.rotate(m_previewOffset);
    Quat c = m_camera->getRotation();
    c.normalize();
    Quat inverseCamera = c;
    inverseCamera.conjugate();
    const Vec3 b = inverseCamera.rotate(a);
    const float d = 2.0f * std::pow(m_placementGroup.getRadius(), 0.8f) + 0.5f;
    const Vec3 local(0.25f * d - b.x, -0.05f * d - b.y, d - b.z);
    return m_camera->getPosition() + c.rotate(local);
}

namespace editor_camera {

// The placement group may turn when it has members and none that lie on the ground.
bool previewTurns(const ObjectGroup& group)
{
    return group.getCount() > 0 && !group.hasTerrainModifications(false);
}

} // namespace editor_camera

void Editor::rotatePreview(float yaw, float pitch)
{
    if (!previewTurns(m_placementGroup))
        return;
    const Quat camera = m_camera->getRotation().getNormalized();
    const Quat turned =
        Quat(camera.rotate(kRight), pitch) * (Quat(camera.rotate(kUp), yaw) * m_placementGroup.getOrientation());
    m_placementGroup.setOrientation(turned);
    if (m_placementGroup.getCount() == 1)
        m_placementGroup.moveTo(getPreviewPosition(turned));
}

void Editor::spinPreview()
{
    if (!previewTurns(m_placementGroup))
        return;
    const Quat orientation = m_placementGroup.getOrientation();
    // The group's own up axis, as its rotation matrix places it.
    const Vec3 up = orientation.transformVector(kUp);
    const float s = std::sin(kSpinHalfAngle);
    const Quat turned = Quat(up.x * s, up.y * s, up.z * s, std::cos(kSpinHalfAngle)) * orientation;
    m_placementGroup.setOrientation(turned);
    if (m_placementGroup.getCount() == 1)
        m_placementGroup.moveTo(getPreviewPosition(turned));
}
