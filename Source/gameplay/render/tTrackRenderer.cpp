// The track renderer's life cycle, its small operations and what it asks of the rest of the game.

#include "Source/gameplay/render/tTrackRenderer.h"

#include "Source/GameStates/tGameState.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzOctreeItem.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"

using kz::graphics::engine::Camera;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::SceneRendererDeferredX;

namespace track_renderer {

constexpr float kMainFieldOfView = 0.9948377f;
constexpr float kPredictedFieldOfView = 1.5707964f;
constexpr float kNearDistance = 0.35f;
constexpr float kMainFar = 45.0f;
constexpr float kPredictedFar = 20.0f;
constexpr float kSunRadius = 4096.0f;
constexpr const char* kCombineShader = "shaders/postCombine.sd";
constexpr const char* kUnderwaterCombineShader = "shaders/postCombineUnderwater.sd";
// Shadows of quality 0 are redrawn while the camera falls faster than this per frame.
constexpr float kFallingRefresh = 0.3f;

Camera* makeCamera(float fieldOfView, float aspect, float farDistance)
{
    auto* camera = new Camera();
    camera->setFieldOfView(fieldOfView);
    camera->setAspectFactor(aspect);
    camera->setNear(kNearDistance);
    camera->setFar(farDistance);
    camera->setUpVector(kz::Vector3<float>(0.0f, 1.0f, 0.0f));
    camera->setPosition(kz::Vector3<float>(0.0f, 0.0f, 0.0f));
    camera->lookAt(kz::Vector3<float>(1.0f, 0.0f, 0.0f));
    camera->updateTransformMatrix();
    camera->updateMatrices();
    camera->updateFrustum();
    return camera;
}

void releaseObject(kz::BaseObject*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

template <typename T>
void releaseCounted(T*& object)
{
    if (object != nullptr)
        object->release();
    object = nullptr;
}

} // namespace track_renderer

using namespace track_renderer;

TrackRenderer::TrackRenderer(Track& track) : m_track(track)
{
    m_targets.maxViewDistance = TrackSettings::kDefaultMaxViewDistance;
    m_targets.maxObjectViewDistance = TrackSettings::kDefaultMaxObjectViewDistance;
    m_positionParameter = kz::hashString("position");
    m_track.getSettings().setRenderer(&m_tables);
}

TrackRenderer::~TrackRenderer()
{
    releaseGraphics();
    releaseTrackResources();
    m_track.getSettings().setRenderer(nullptr);
}

void TrackRenderer::initGraphics()
{
    if (m_renderer != nullptr)
        return;
    // [call site] World in the frame: the game's virtual-texture block renderer into service 44.
    createCameras();
    m_sceneRoot = m_track.getSceneObjectTable();
    // [call site] World in the frame: the visible-object updater over the scene.
    auto* display = kz::getServiceAs<kz::graphics::Display>(kz::ServiceDisplay);
    kz::graphics::Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr;
    const int32_t width = backBuffer != nullptr ? backBuffer->getWidth() : 1280;
    const int32_t height = backBuffer != nullptr ? backBuffer->getHeight() : 720;
    m_renderer = new SceneRendererDeferredX(width, height);
    // [call site] World in the frame: the renderer joins the virtual texture's request renderers.
    m_renderer->setBackgroundColour({0.0f, 0.0f, 0.0f, 0.0f});
    m_renderer->setScene(m_sceneRoot);
    m_renderer->setMainCamera(m_mainCamera);
    m_renderer->setSecondaryCamera(m_predictedCamera);
    m_renderer->setPostRenderCallback(this);
    createSun();
    loadCombineShaders();
    m_postEffectMaterial = CameraObject::getDefaultPostEffectMaterial();
    loadEditorVisuals();
    m_fade = 0.0f;
    createSkyObjects();
}

void TrackRenderer::createCameras()
{
    auto* display = kz::getServiceAs<kz::graphics::Display>(kz::ServiceDisplay);
    const float aspect = display != nullptr ? display->getAspect() : 0.5625f;
    m_mainCamera = makeCamera(kMainFieldOfView, aspect, kMainFar);
    m_predictedCamera = makeCamera(kPredictedFieldOfView, 1.0f, kPredictedFar);
}

void TrackRenderer::createSun()
{
    m_sun = new LightObject();
    m_sun->setLightType(LightObject::kTypeDirectional);
    m_sun->setRadius(kSunRadius);
    m_sun->setColor(0, kz::Color(0.0f, 0.0f, 0.0f, 0.0f));
    m_sun->m_intensity = 0.0f;
    m_sun->setStreakMaterialByName(kz::HashKey("SunlightStreak"));
    m_sun->updateTransformMatrix();
    m_sunGroup = new kz::OctreeItem();
    m_sunGroup->attachObject(m_sun);
    m_sunGroup->setPosition(Vec3(0.0f, 0.0f, 0.0f));
    m_sunGroup->setRadius(kSunRadius);
    if (m_sceneRoot != nullptr)
        m_sceneRoot->addObject(m_sunGroup);
}

void TrackRenderer::releaseSun()
{
    if (m_sunGroup == nullptr)
        return;
    if (kz::Octree<kz::OctreeItem>* octree = m_sunGroup->getCurrentOctree())
        octree->removeObject(m_sunGroup);
    m_sunGroup->deleteAttachedObjects();
    delete m_sunGroup;
    m_sunGroup = nullptr;
    m_sun = nullptr;
}

void TrackRenderer::loadCombineShaders()
{
    auto* materials = kz::getServiceAs<kz::graphics::MaterialManager>(kz::ServiceMaterialManager);
    if (materials == nullptr)
        return;
    m_combineShader = materials->getShader(kz::String(kCombineShader));
    m_underwaterShader = materials->getShader(kz::String(kUnderwaterCombineShader));
}

void TrackRenderer::createSkyObjects()
{
    auto* library = kz::getServiceAs<kz::graphics::engine::ObjectCollection>(kz::ServiceObjectCollection);
    if (library == nullptr)
        return;
    const uint32_t ids[3] = {kNightSkyId, kDaySkyId, kSecondSkyId};
    for (int32_t i = 0; i < 3; ++i) {
        kz::BaseObject* made = library->createObject(ids[i], 1, true);
        m_skyObjects[i] = dynamic_cast<MeshObject*>(made);
        if (m_skyObjects[i] == nullptr && made != nullptr)
            made->release();
        if (m_skyObjects[i] != nullptr)
            m_skyObjects[i]->updateTransformMatrix();
    }
    m_renderer->setSkyObject(m_skyObjects[0]);
    m_renderer->setSecondSkyObject(m_skyObjects[2]);
}

void TrackRenderer::releaseSkyObjects()
{
    for (MeshObject*& sky : m_skyObjects)
        releaseCounted(sky);
}

void TrackRenderer::releaseTrackResources()
{
    if (m_underwaterSound != nullptr) {
        m_underwaterSound->stop();
        delete m_underwaterSound;
        m_underwaterSound = nullptr;
    }
    dropVolumeMesh();
}

void TrackRenderer::releaseGraphics()
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setPostRenderCallback(nullptr);
    m_renderer->setSkyObject(nullptr);
    m_renderer->setSecondSkyObject(nullptr);
    releaseCounted(m_combineShader);
    releaseCounted(m_underwaterShader);
    releaseEditorVisuals();
    // The post-effect material belongs to the camera objects' table.
    m_postEffectMaterial = nullptr;
    releaseSkyObjects();
    releaseSun();
    delete m_renderer;
    m_renderer = nullptr;
    m_sceneRoot = nullptr;
    kz::BaseObject* cameras[2] = {m_mainCamera, m_predictedCamera};
    for (kz::BaseObject*& camera : cameras)
        releaseObject(camera);
    m_mainCamera = nullptr;
    m_predictedCamera = nullptr;
}

void TrackRenderer::setCameraOverride(const Vec3& position, const Vec3& direction, float fieldOfView,
                                      float farDistance)
{
    m_overridePosition = position;
    m_overrideDirection = direction;
    m_overrideFieldOfView = fieldOfView;
    m_overrideFar = farDistance;
    m_overridePending = true;
}

void TrackRenderer::setBikePositions(const Vec3* positions, uint32_t count)
{
    m_bikePositionCount = count < kMaxBikePositions ? count : kMaxBikePositions;
    for (uint32_t i = 0; i < m_bikePositionCount; ++i)
        m_bikePositions[i] = positions[i];
}

void TrackRenderer::setShadowFocus(const Vec3& centre, float radius)
{
    if (m_renderer != nullptr)
        m_renderer->setShadowFocus(centre, radius);
}

void TrackRenderer::resetStatistics()
{
    if (m_renderer != nullptr)
        m_renderer->resetDrawStatistics();
}

void TrackRenderer::setPostEffect(kz::graphics::Material* material, const float (&tint)[3], bool variant)
{
    m_postEffectMaterial = material;
    for (int32_t i = 0; i < 3; ++i)
        m_normalTint[i] = tint[i];
    m_combineVariant = variant;
}

bool TrackRenderer::needsShadowRefresh(bool request) const
{
    const int32_t state = currentGameState();
    const bool play = state == GameState::TypePlay;
    const bool lowShadows = m_renderer != nullptr && m_renderer->getShadowQuality() == 0;
    if (lowShadows && play && m_cameraMovement.y < 0.0f && m_cameraMovement.getLength() > kFallingRefresh)
        return true;
    if (!request)
        return false;
    // The editor's test drive runs inside the editor state.
    return (play && lowShadows) || state == GameState::TypeEditor;
}

float TrackRenderer::getUnderwaterVolumeFactor() const
{
    if (m_underwaterSound == nullptr)
        return 1.0f;
    const float factor = 1.0f - m_underwaterSound->getParameter(m_positionParameter).m_value * 0.01f;
    return factor > 0.0f ? factor : 0.0f;
}

void TrackRenderer::onPostRender(SceneRendererDeferredX* renderer, int32_t pass)
{
    if (renderer == nullptr)
        return;
    if (pass == 0)
        drawDrivingLineProjection(*renderer);
    if (pass == 6)
        for (int32_t batch = 0; batch < kLineBatchCount; ++batch)
            drawLineBatch(batch);
}

// [call site] World in the frame: the particle systems' step on the Particles thread.
void TrackRenderer::updateParticles() {}

// [call site] World in the frame: the virtual texture's render-thread update; when pages were
// uploaded the renderer's last-drawn stamp takes the current time.
void TrackRenderer::uploadVirtualTexturePages() {}

// The deferred frame's end-of-frame hook is empty: nothing to forward yet.
void TrackRenderer::finishFrame() {}

// ---- What the renderer asks of the game ----

bool TrackRenderer::readGameplayCamera(GameplayView& view) const
{
    const GameBase* game = GameBase::getInstance();
    const GameCameraController* camera = game != nullptr ? game->m_pCameraController : nullptr;
    if (camera == nullptr)
        return false;
    view.position = camera->getPosition();
    view.target = camera->getTarget();
    view.up = camera->getUp();
    view.fieldOfView = camera->getFov();
    return true;
}

int32_t TrackRenderer::currentGameState() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameState != nullptr ? int32_t(game->m_pGameState->getTypeId()) : -1;
}

bool TrackRenderer::applyAreaConditions(AreaEnvironment& targets)
{
    AreaConditionManager* zones = m_track.getAreaConditionManager();
    const CameraObjectManager* cameras = m_track.getCameraObjectManager();
    if (zones == nullptr || cameras == nullptr || cameras->getActiveCamera() == nullptr)
        return false;
    return zones->applyToEnvironment(targets);
}

bool TrackRenderer::probeWorld(const Vec3& position, ProbeResult& result)
{
    WorldEdgeContactResultCallback contacts;
    if (!m_track.testWorldEdge(position, contacts))
        return false;
    result.flags = contacts.getFlags();
    result.normal = contacts.getPushDirection();
    result.squaredDepthSum = contacts.getSquaredDepthSum();
    for (int32_t i = 0; i < 4; ++i)
        result.waterColourSum[i] = contacts.getWaterColourSum()[i];
    result.waterContacts = contacts.getWaterContactCount();
    return true;
}

const kz::graphics::ShaderData* TrackRenderer::Tables::getSkyParameters() const
{
    const kz::graphics::Material* sky = m_owner.getSkyMaterial();
    return sky != nullptr ? sky->getParameters() : nullptr;
}

const kz::graphics::ShaderData* TrackRenderer::Tables::getFogParameters() const
{
    const kz::graphics::Material* fog = m_owner.m_renderer != nullptr ? m_owner.m_renderer->getFogMaterial() : nullptr;
    return fog != nullptr ? fog->getParameters() : nullptr;
}
