// The track renderer's frame: prepared on the main thread, culled on the Culler thread, drawn on the
// Render thread, and combined at the end of the deferred frame.

#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/tVisibleBillboardSet.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzParticleRenderer.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzSrRecords.h"
#include "kz/graphics/engine/kzVisibilityManager.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/system/kzServiceRegistry.h"

using kz::graphics::engine::Camera;
using kz::graphics::engine::SceneRendererDeferredX;

namespace track_frame {

constexpr uint32_t kVisibilityBase = 0x21;
constexpr int32_t kTechniqueNormal = 0;
constexpr int32_t kTechniqueVariant = 2;

void refreshCamera(Camera& camera)
{
    camera.updateTransformMatrix();
    camera.updateMatrices();
    camera.updateFrustum();
}

// The display's back buffer, or null without a display.
kz::graphics::Texture* backBuffer()
{
    auto* display = kz::getService<kz::graphics::Display>();
    return display != nullptr ? display->getBackBuffer() : nullptr;
}

} // namespace track_frame

using namespace track_frame;

void TrackRenderer::prepareFrame(bool logicOnly)
{
    // No row runs now: what the last tick posted for the render side reaches the scene, so that
    // this frame's Culler and Render rows read one pose of the world while the next tick runs.
    m_track.getFrameHandOver().applyPosted();
    // The scene table the last frame drew, while it is still the track's, has been caught up with.
    if (m_sceneCaughtUp && m_sceneRoot != nullptr && m_sceneRoot == m_track.getSceneObjectTable())
        m_sceneRoot->resetChanged();
    m_sceneCaughtUp = false;
    if (m_renderer == nullptr)
        return;
    // 1.
    if (kz::graphics::engine::VisibilityManager* visibility = m_renderer->getVisibility())
        visibility->discardStale();
    // 2.
    const bool overrideWasPending = m_overridePending;
    if (overrideWasPending) {
        m_overrideApplied = 1;
        m_forceCut.store(true, std::memory_order_relaxed);
    }
    // 3.
    m_renderer->setMainCamera(m_mainCamera.get());
    m_renderer->setSecondaryCamera(m_predictedCamera.get());
    m_renderer->setScene(m_sceneRoot);
    // 4.
    copyGameplayCamera();
    m_sceneRoot = m_track.getSceneObjectTable();
    // 5.
    takeCut(m_mainCamera->getPosition());
    // 6.
    updateCameras(*m_mainCamera, m_cut != 0, true);
    // 7. The renderers' camera plane; the particle renderer's last fill becomes the one drawn, the
    // billboard renderer's only on drawn frames.
    const Vec3 direction = viewDirectionOf(*m_mainCamera);
    const Vec3& eye = m_mainCamera->getPosition();
    const float planeOffset = direction.x * eye.x + direction.y * eye.y + direction.z * eye.z;
    if (kz::graphics::ParticleRenderer* particles = m_renderer->getParticleRenderer()) {
        particles->setCamera(direction, planeOffset, eye);
        particles->publish();
    }
    if (kz::graphics::ParticleRenderer* billboards = m_renderer->getBillboardRenderer()) {
        billboards->setCamera(direction, planeOffset, eye);
        if (!logicOnly)
            billboards->publish();
    }
    // 8-9.
    if (!logicOnly)
        m_renderer->advanceFrame();
    // Pools and ribbons the Particles row let go are destroyed while nothing reads them.
    for (auto* particles : {kz::getService<kz::ParticleWorldSlot>(), kz::getService<kz::BillboardParticleWorldSlot>()})
        if (particles != nullptr)
            particles->flushPendingChanges();
    clearLineBatches();
    // The terrain latches the cells its foliage draws this frame; the grass is lit by the sun.
    if (kz::graphics::engine::TerrainObject* terrain = firstTerrain())
        terrain->latchDrawList();
    if (kz::graphics::FrameFoliage* foliage = m_renderer->getFoliageRenderer())
        foliage->setFrameLight(m_sun, m_renderer->getPassState().m_view);
    // 10.
    prepareEditorVisuals();
    // 11.
    applyTrackEnvironment();
    if (m_refreshAmount > 0.001f) {
        blendEnvironment(m_blendWeight);
    } else {
        blendSun(m_blendWeight);
        setViewDistances();
    }
    // 12.
    applyCloudOffset();
    // 13.
    m_refreshAmount *= 1.0f - m_blendWeight;
    // 14-15. Without a pending override every world object streams around the main camera (with
    // one, it was told the override camera at step 6).
    if (!overrideWasPending)
        m_track.updateTerrainView(m_mainCamera.get());
    // On drawn frames the billboards of the main view join the set the Particles row works through.
    if (!logicOnly)
        m_visibleBillboards->addVisible(*m_renderer);
}

kz::graphics::engine::TerrainObject* TrackRenderer::firstTerrain() const
{
    const kz::DynamicArray<kz::graphics::engine::TerrainObject*> terrains = m_track.getTerrains();
    return terrains.getCount() > 0 ? terrains[0] : nullptr;
}

TrackRenderer::Vec3 TrackRenderer::viewDirectionOf(const kz::graphics::engine::Camera& camera)
{
    const kz::Matrix<float>& view = camera.getView();
    return Vec3(view.m[0][2], view.m[1][2], view.m[2][2]);
}

void TrackRenderer::takeCut(const Vec3& position)
{
    if ((position - m_lastCutPosition).getLengthSQ() > kCutDistance * kCutDistance)
        m_cut = 1;
    m_lastCutPosition = position;
    if (m_forceCut.exchange(false, std::memory_order_relaxed))
        m_cut = 1;
}

void TrackRenderer::copyGameplayCamera()
{
    GameplayView view;
    if (readGameplayCamera(view)) {
        m_mainCamera->setPosition(view.position);
        m_mainCamera->setUpVector(view.up);
        m_mainCamera->setFieldOfView(view.fieldOfView);
        m_mainCamera->lookAt(view.target);
    }
    m_mainCamera->setMaxViewDistance(m_targets.maxObjectViewDistance);
    refreshCamera(*m_mainCamera);
}

void TrackRenderer::updateCameras(Camera& camera, bool cut, bool allowOverride)
{
    // 1.
    const Vec3 position = camera.getPosition();
    const Vec3 target = camera.getTarget();
    m_cameraMovement = position - m_previousPosition;
    m_targetMovement = target - m_previousTarget;
    m_previousPosition = position;
    m_previousTarget = target;
    // 2.
    const Vec3 positionOffset = cut ? Vec3() : m_cameraMovement * kPredictionFrames;
    const Vec3 targetOffset = cut ? Vec3() : m_targetMovement * kPredictionFrames;
    // 3.
    Camera& predicted = *m_predictedCamera;
    predicted.setAspectFactor(camera.getAspectFactor());
    predicted.setNear(camera.getNear());
    predicted.setUpVector(camera.getUpVector());
    predicted.setMaxViewDistance(camera.getMaxViewDistance());
    // 4.
    if (allowOverride && m_overridePending) {
        predicted.setFieldOfView(m_overrideFieldOfView);
        predicted.setFar(m_overrideFar);
        predicted.setPosition(m_overridePosition);
        predicted.lookAt(m_overridePosition + m_overrideDirection);
        refreshCamera(predicted);
        // Every world object of the track is told the override camera, so that streaming starts there.
        m_track.updateTerrainView(&predicted);
        m_overridePending = false;
        return;
    }
    // 5.
    predicted.setFieldOfView(camera.getFieldOfView());
    predicted.setFar(camera.getFar());
    predicted.setPosition(position + positionOffset);
    predicted.lookAt(target + targetOffset);
    refreshCamera(predicted);
}

void TrackRenderer::renderFrame()
{
    if (m_renderer == nullptr)
        return;
    auto* display = kz::getService<kz::graphics::Display>();
    kz::graphics::Texture* target = backBuffer();
    const int32_t width = target != nullptr ? target->getWidth() : m_renderer->getScreenWidth();
    const int32_t height = target != nullptr ? target->getHeight() : m_renderer->getScreenHeight();
    // 1.
    if (display != nullptr && display->getAspect() != m_mainCamera->getAspectFactor()) {
        m_mainCamera->setAspectFactor(display->getAspect());
        m_mainCamera->updateMatrices();
        m_mainCamera->updateFrustum();
        m_renderer->resizeResources(width, height);
    }
    // 2.
    if (m_renderer->getScreenWidth() != width || m_renderer->getScreenHeight() != height)
        m_renderer->resizeResources(width, height);
    // 3.
    m_track.updateTerrainFrame();
    // 4.
    m_fade = m_fade * 0.95f + 0.05f;
    // 5.
    if (kz::graphics::Renderer* renderer = m_renderer->getRenderer())
        renderer->setRenderTargets(1, &target, nullptr);
    // 6. The first world object is held while the frame draws: the track may drop it meanwhile.
    {
        const kz::Ref<kz::graphics::engine::TerrainObject> held(firstTerrain());
        m_renderer->renderFrame();
    }
    // 7. The table's change mark is cleared at the next prepare, not under a tick that removes.
    m_sceneCaughtUp = m_sceneRoot != nullptr;
}

void TrackRenderer::cullFrame()
{
    if (m_renderer == nullptr)
        return;
    // 1.
    m_renderer->requestVisibility(m_cut != 0, m_overrideApplied != 0);
    m_overrideApplied = 0;
    // 2.
    uint32_t flags = kVisibilityBase;
    if (m_cut != 0 || m_regularTick != 0)
        flags |= SceneRendererDeferredX::kFlagNoShadowReuse;
    if (m_cut != 0)
        flags |= SceneRendererDeferredX::kFlagCameraCut;
    m_lastVisibilityFlags = flags;
    // 3. The track's first world object is the foliage source.
    m_renderer->prepareFrame(kz::getService<kz::ParticleWorldSlot>(), kz::getService<kz::BillboardParticleWorldSlot>(),
                             static_cast<void*>(firstTerrain()), flags);
    // 4.
    if (kz::graphics::engine::VisibilityManager* visibility = m_renderer->getVisibility()) {
        const bool continues = m_cut == 0 && m_regularTick == 0;
        visibility->cull(0, continues ? 1 : 0);
    }
    // 5.
    m_cut = 0;
}

void TrackRenderer::onPostCombine(SceneRendererDeferredX* renderer)
{
    if (renderer == nullptr)
        return;
    // 1.
    kz::graphics::RecordPostEffect block;
    block.m_textures[0] = renderer->getTarget(SceneRendererDeferredX::TargetLighting);
    block.m_textures[1] = renderer->getTarget(SceneRendererDeferredX::TargetLightShaft);
    block.m_textures[2] = renderer->getTarget(SceneRendererDeferredX::TargetParticles);
    block.m_textures[3] = renderer->getTarget(SceneRendererDeferredX::TargetSceneDepth);
    block.m_rectangle[0] = -1.0f;
    block.m_rectangle[1] = -1.0f;
    block.m_rectangle[2] = 2.0f;
    block.m_rectangle[3] = 2.0f;
    // In the garage the frame is seen from the garage's camera.
    block.m_camera = m_garageMode ? renderer->getMainCamera() : m_mainCamera.get();
    block.m_material = renderer->getFogMaterial();
    block.m_fade = m_fade;
    block.m_postMaterial = m_postEffectMaterial;
    block.m_time = renderer->getAnimationTime();
    block.m_underwater = m_underwaterAmount;
    const float* tint = m_underwaterAmount > 0.0f ? m_underwaterTint : m_normalTint;
    for (int32_t i = 0; i < 3; ++i)
        block.m_tint[i] = tint[i];
    // 2.
    kz::graphics::Shader* shader = m_underwaterAmount > 0.0f ? m_underwaterShader.get() : m_combineShader.get();
    kz::graphics::Renderer* device = renderer->getRenderer();
    if (shader == nullptr || device == nullptr)
        return;
    if (shader == m_combineShader.get())
        shader->setTechnique(m_combineVariant ? kTechniqueVariant : kTechniqueNormal);
    device->bindShader(shader);
    // 3.
    if (kz::graphics::ShaderRenderer* pass = shader->getRenderer())
        pass->setupPass(&block, 0);
    device->drawVertices(4, kz::graphics::PrimitiveTriangleStrip);
}
