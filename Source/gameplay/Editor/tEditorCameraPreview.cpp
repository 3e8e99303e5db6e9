// Looking through a camera object placed in the track: the editor switches to camera type 2, takes
// the object's field of view and look, hides the object's own meshes and lets the game camera
// follow without delay; leaving gives the editor its own view back, without the roll a camera
// object may have, a step behind where the object stands.

#include "Source/gameplay/Editor/tEditor.h"

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectDefault.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/kzCamera.h"

namespace editor_camera_preview {

using Vec3 = kz::Vector3<float>;

// Camera type 2: the view through a camera object.
constexpr int32_t kCameraObjectView = 2;
// How quickly the game camera follows the editor camera while the preview runs, and otherwise.
constexpr float kPreviewFollow = 1.0f;
constexpr float kEditingFollow = 0.18f;
// The editor's own view after the preview: its depth of field and field of view (57 degrees).
constexpr float kEditingFocus[4] = {12.0f, 1.0f, 0.0f, 1.0f};
constexpr float kEditingFieldOfView = 0.9948377f;
// The editor camera leaves the preview this far behind the camera object, along its view.
constexpr float kStepBack = 0.1f;
constexpr float kShortestView = 1e-6f;

void setFollowFactors(float rate)
{
    GameBase* game = GameBase::getInstance();
    if (GameCameraController* camera = game != nullptr ? game->m_pCameraController : nullptr) {
        camera->setPositionRate(rate);
        camera->setTargetRate(rate);
    }
}

// The camera record of the selection's first member; null when it is none.
CameraObject* previewedCamera(const ObjectGroupSelection& selection)
{
    const GameBase* game = GameBase::getInstance();
    const Track* track = game != nullptr ? game->m_pTrack : nullptr;
    const CameraObjectManager* cameras = track != nullptr ? track->getCameraObjectManager() : nullptr;
    kz::BaseObject* first = selection.getFirstMember();
    return cameras != nullptr && first != nullptr ? cameras->findCamera(first) : nullptr;
}

// The render view's look without a camera object: the default post effect, the tint of the global
// default camera, no depth of field.
void restoreEditingLook()
{
    GameBase* game = GameBase::getInstance();
    const Track* track = game != nullptr ? game->m_pTrack : nullptr;
    TrackRenderer* renderer = game != nullptr ? game->m_pTrackRenderer : nullptr;
    if (renderer == nullptr)
        return;
    const CameraObjectManager* cameras = track != nullptr ? track->getCameraObjectManager() : nullptr;
    const CameraObjectDefault* global = cameras != nullptr ? cameras->getDefaultCamera(0) : nullptr;
    const kz::Color colour = global != nullptr ? global->getColorTint() : kz::Color(1.0f, 1.0f, 1.0f, 1.0f);
    const float tint[3] = {colour.r, colour.g, colour.b};
    renderer->setPostEffect(CameraObject::getDefaultPostEffectMaterial(), tint, false);
}

} // namespace editor_camera_preview

void Editor::startCameraViewCheck(bool on)
{
    using namespace editor_camera_preview;
    if (on == m_cameraViewCheck)
        return;
    m_cameraViewCheck = on;
    if (on) {
        // 1.
        m_cameraTypeBeforePreview = m_cameraType;
        if (m_cameraType != kCameraObjectView) {
            m_cameraType = kCameraObjectView;
            addPendingFlags(PendingCameraType);
        }
        updateGizmoMode();
        // 2-8. Without a camera record nothing more changes.
        CameraObject* record = previewedCamera(m_selection);
        if (record == nullptr || m_camera == nullptr)
            return;
        setFollowFactors(kPreviewFollow);
        GameUtils::setObjectMeshesVisible(m_selection.getFirstMember(), false);
        m_selection.previewCamera(*m_camera);
        return;
    }
    // 1.
    if (m_cameraType != m_cameraTypeBeforePreview) {
        m_cameraType = m_cameraTypeBeforePreview;
        addPendingFlags(PendingCameraType);
    }
    // 2-3.
    setFollowFactors(kEditingFollow);
    restoreEditingLook();
    setDepthOfField(kEditingFocus[0], kEditingFocus[1], kEditingFocus[2], kEditingFocus[3]);
    // 4-5.
    CameraObject* record = previewedCamera(m_selection);
    if (record != nullptr && m_camera != nullptr) {
        const Vec3 angles = m_camera->getRotation().toEuler();
        GameUtils::setObjectMeshesVisible(m_selection.getFirstMember(), true);
        Vec3 eye;
        Vec3 target;
        record->getPosition(eye, false);
        record->getTarget(target, false);
        const Vec3 view = target - eye;
        const float length = view.getLength();
        if (length > kShortestView)
            moveCamera(view * (-kStepBack / length));
        m_camera->setRotation(cameraOrientation(angles.x, angles.y, 0.0f));
        m_camera->setFieldOfView(kEditingFieldOfView);
    }
    // 6.
    m_selection.setGizmoAxis(m_activeAxis);
}
