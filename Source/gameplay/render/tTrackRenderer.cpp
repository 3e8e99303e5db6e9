// The track renderer's life cycle, its small operations and what it asks of the rest of the game.

#include "Source/gameplay/render/tTrackRenderer.h"

#include "Source/GameUtils/tMaterialNames.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/tVisibleBillboardSet.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/objects/tTrackObjectData.h"
#include "Source/gameplay/track/physics/tWorldEdgeContactResultCallback.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/tGameBase.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzString.h"
#include "kz/base/kzTime.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzLightObject.h"
#include "kz/graphics/engine/kzMeshObject.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzLWParticlePool.h"
#include "kz/graphics/engine/scene/kzObjectKinds.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleEffectorObject.h"
#include "kz/graphics/engine/kzParticleEmitterObject.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/kzParticleRenderer.h"
#include "kz/graphics/engine/kzPostRenderStage.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzMaterial.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPolygonMesh.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/virtualtexture/kzVTBlockRendererGame.h"
#include "kz/graphics/virtualtexture/kzVTSystem.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/soundsystem/kzSource.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <memory>

using kz::graphics::engine::Camera;
using kz::graphics::engine::LightObject;
using kz::graphics::engine::MeshObject;
using kz::graphics::engine::PostRenderStage;
using kz::graphics::engine::SceneRendererDeferredX;

namespace track_renderer {

// GameplayView in the header starts with the same field of view, written out there a second time,
// so a change here does not reach it.
constexpr float kMainFieldOfView = 0.9948377f;
constexpr float kPredictedFieldOfView = 1.5707964f;
constexpr float kNearDistance = 0.35f;
constexpr float kMainFar = 45.0f;
constexpr float kPredictedFar = 20.0f;
// Shared by the sun light and the octree item that carries it, so that the item's bounds reach as
// far as the light does.
constexpr float kSunRadius = 4096.0f;
constexpr const char* kCombineShader = "shaders/postCombine.sd";
constexpr const char* kUnderwaterCombineShader = "shaders/postCombineUnderwater.sd";
// Shadows of quality 0 are redrawn while the camera falls faster than this per frame.
constexpr float kFallingRefresh = 0.3f;
// The particle step, the warm-up after a load or reset, and the phase the emitters see.
constexpr float kParticleStep = 1.0f / 60.0f;
// Twenty steps of 1/60 s put a third of a second of particle life behind an effect before it is
// first seen.
constexpr int32_t kParticleWarmUpSteps = 20;
constexpr float kParticleTimeWrap = 32.0f;
// An emitter emits only within this far beyond its radius along the view, and when the camera sees
// its sphere grown by the margin.
constexpr float kEmitterViewReach = 250.0f;
constexpr float kEmitterSphereMargin = 5.0f;
constexpr float kEffectorSphereMargin = 10.0f;
// The pool octree's root sphere: an effector beyond it meets no pool.
constexpr float kPoolOctreeReach = 8192.0f * 2.1213202f;
// Game-data flag of an emitter that runs during the countdown and the warm-up.
constexpr uint16_t kEmitsInCountdown = 0x20;

// Every emitter below the object emits the window into the world, children before their parents'
// later siblings.
void emitDescendants(kz::BaseObject* object, kz::graphics::engine::ParticleObject& world, float t1, float t0)
{
    // The object passed in does not emit here; updateParticleEmitters does that itself after this
    // walk. A child of another kind emits nothing but is still descended into, so an emitter
    // nested under a plain group is reached.
    for (int32_t i = 0; i < object->getChildrenCount(); ++i) {
        kz::BaseObject* child = object->getChild(i);
        if (child->getSubTypeByte() == kz::OBJECT_TYPE_PARTICLE_EMITTER)
            static_cast<kz::graphics::engine::ParticleEmitterObject*>(child)->emit(&world, t1, t0, 0);
        emitDescendants(child, world, t1, t0);
    }
}

// The camera starts at the origin looking along +x. The three update calls follow the setters
// because they rebuild what derives from them; moved up, they would leave matrices and frustum
// built from older values.
kz::Ref<Camera> makeCamera(float fieldOfView, float aspect, float farDistance)
{
    kz::Ref<Camera> camera = kz::makeRef<Camera>();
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

} // namespace track_renderer

using namespace track_renderer;

// Only ties the renderer to its track; cameras and drawing objects wait for initGraphics. The
// settings and the hand-over keep pointers to members of this object, so the destructor has to
// take each of them back.
TrackRenderer::TrackRenderer(Track& track) : m_track(track)
{
    m_targets.maxViewDistance = TrackSettings::kDefaultMaxViewDistance;
    m_targets.maxObjectViewDistance = TrackSettings::kDefaultMaxObjectViewDistance;
    m_positionParameter = kz::hashString("position");
    m_track.getSettings().setRenderer(&m_tables);
    // Entries apply in the order they are added: emitter and effector list changes, then the
    // camera look, then the shadow focus.
    m_track.getFrameHandOver().add(m_emitterHandOver);
    m_track.getFrameHandOver().add(m_cameraLookHandOver);
    m_track.getFrameHandOver().add(m_shadowFocusHandOver);
}

TrackRenderer::~TrackRenderer()
{
    m_track.getFrameHandOver().remove(m_shadowFocusHandOver);
    m_track.getFrameHandOver().remove(m_cameraLookHandOver);
    m_track.getFrameHandOver().remove(m_emitterHandOver);
    // With its entry removed, the hand-over no longer reaches this queue. Applying it here lets go
    // of the references the pending changes hold, before the two lists drop theirs.
    applyEmitterChanges();
    m_emitters.clear();
    m_effectors.clear();
    releaseGraphics();
    releaseTrackResources();
    // The tables are a member and end with this object. Between releaseGraphics and this line
    // getFogParameters already answers null, because it checks the renderer first.
    m_track.getSettings().setRenderer(nullptr);
}

// Builds in order of need: the cameras and the scene table before the renderer that is pointed at
// them, the scene table before createSun adds its group to it, and the renderer before
// createSkyObjects, which uses it unchecked. The renderer pointer doubles as the mark that
// graphics exist, so a repeated call returns at once.
void TrackRenderer::initGraphics()
{
    if (m_renderer != nullptr)
        return;
    // The game's block renderer goes into the virtual texture (service 44), which keeps it: a
    // second initialisation finds one there, still in use by the loader, and leaves it.
    auto* virtualTexture = kz::getService<kz::graphics::engine::VirtualTexture>();
    if (virtualTexture != nullptr && virtualTexture->getSystem().getBlockRenderer() == nullptr)
        virtualTexture->keepBlockRenderer(std::make_unique<kz::graphics::engine::VTBlockRendererGame>());
    createCameras();
    m_sceneRoot = m_track.getSceneObjectTable();
    m_visibleBillboards = new VisibleBillboardSet();
    auto* display = kz::getService<kz::graphics::Display>();
    kz::graphics::Texture* backBuffer = display != nullptr ? display->getBackBuffer() : nullptr;
    // Without a display or back buffer the renderer is made at 1280 x 720, which agrees with the
    // 0.5625 aspect createCameras falls back to.
    const int32_t width = backBuffer != nullptr ? backBuffer->getWidth() : 1280;
    const int32_t height = backBuffer != nullptr ? backBuffer->getHeight() : 720;
    m_renderer = new SceneRendererDeferredX(width, height);
    if (virtualTexture != nullptr)
        virtualTexture->addRequestRenderer(m_renderer);
    m_renderer->setBackgroundColour({0.0f, 0.0f, 0.0f, 0.0f});
    m_renderer->setScene(m_sceneRoot);
    m_renderer->setMainCamera(m_mainCamera.get());
    m_renderer->setSecondaryCamera(m_predictedCamera.get());
    // From here the deferred frame calls onPostRender and onPostCombine on this object;
    // releaseGraphics withdraws the callback before anything those calls use is released.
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
    auto* display = kz::getService<kz::graphics::Display>();
    // The aspect is height over width: 720 / 1280 = 0.5625.
    const float aspect = display != nullptr ? display->getAspect() : 0.5625f;
    m_mainCamera = makeCamera(kMainFieldOfView, aspect, kMainFar);
    // The predicted camera looks ahead of the main one, with a wider, square view and a shorter
    // far distance (20 against 45).
    m_predictedCamera = makeCamera(kPredictedFieldOfView, 1.0f, kPredictedFar);
}

// The sun starts black with intensity 0, so it adds no light until other code gives it a colour
// and an intensity. m_sun is a plain view of the light: the group it is attached to answers for
// its lifetime.
void TrackRenderer::createSun()
{
    m_sun = new LightObject();
    m_sun->setLightType(LightObject::kTypeDirectional);
    m_sun->setRadius(kSunRadius);
    m_sun->setColor(0, kz::Color(0.0f, 0.0f, 0.0f, 0.0f));
    m_sun->m_intensity = 0.0f;
    m_sun->setStreakMaterialByName(kz::HashKey(materialnames::kSunlightStreak));
    m_sun->updateTransformMatrix();
    m_sunGroup = new kz::OctreeItem();
    m_sunGroup->attachObject(m_sun);
    m_sunGroup->setPosition(Vec3(0.0f, 0.0f, 0.0f));
    m_sunGroup->setRadius(kSunRadius);
    // Without a scene table the group is still made but stands in no octree, a case releaseSun
    // copes with.
    if (m_sceneRoot != nullptr)
        m_sceneRoot->addObject(m_sunGroup);
}

void TrackRenderer::releaseSun()
{
    if (m_sunGroup == nullptr)
        return;
    // The group is asked for its own octree instead of using m_sceneRoot, so a group that was
    // never added is simply not removed. Leaving the octree comes before the deletes, or the scene
    // would keep a pointer to a dead item.
    if (kz::Octree<kz::OctreeItem>* octree = m_sunGroup->getCurrentOctree())
        octree->removeObject(m_sunGroup);
    m_sunGroup->deleteAttachedObjects();
    delete m_sunGroup;
    m_sunGroup = nullptr;
    // The light went with the group's attached objects, so this pointer must be cleared too;
    // getSun() would otherwise hand out a deleted light.
    m_sun = nullptr;
}

void TrackRenderer::loadCombineShaders()
{
    auto* materials = kz::getService<kz::graphics::MaterialManager>();
    // Without a material manager the method returns and the two shader references stay as they
    // are, null on a first initialisation.
    if (materials == nullptr)
        return;
    m_combineShader = kz::Ref<kz::graphics::Shader>::adopt(materials->getShader(kz::String(kCombineShader)));
    m_underwaterShader =
        kz::Ref<kz::graphics::Shader>::adopt(materials->getShader(kz::String(kUnderwaterCombineShader)));
}

// Fills the slots in the order night, day, second sky. The renderer begins with the night sky
// (slot 0) and the second sky object (slot 2); the day sky is loaded but not yet handed to it.
void TrackRenderer::createSkyObjects()
{
    auto* library = kz::getService<kz::graphics::engine::ObjectCollection>();
    if (library == nullptr)
        return;
    const uint32_t ids[3] = {kNightSkyId, kDaySkyId, kSecondSkyId};
    for (int32_t i = 0; i < 3; ++i) {
        const kz::Ref<kz::BaseObject> made = kz::Ref<kz::BaseObject>::adopt(library->createObject(ids[i], 1, true));
        // An object that is not a mesh, or none at all, leaves its slot null. The slot takes its
        // own reference, since the one in `made` ends with this pass of the loop.
        if (auto* sky = dynamic_cast<MeshObject*>(made.get())) {
            m_skyObjects[i] = kz::Ref<MeshObject>(sky);
            sky->updateTransformMatrix();
        }
    }
    m_renderer->setSkyObject(m_skyObjects[0].get());
    m_renderer->setSecondSkyObject(m_skyObjects[2].get());
}

void TrackRenderer::releaseSkyObjects()
{
    for (kz::Ref<MeshObject>& sky : m_skyObjects)
        sky.reset();
}

// The sound pointer is cleared after the delete, so a second call finds nothing to stop. The
// destructor calls this after releaseGraphics, which leaves the sound alone.
void TrackRenderer::releaseTrackResources()
{
    if (m_underwaterSound != nullptr) {
        m_underwaterSound->stop();
        delete m_underwaterSound;
        m_underwaterSound = nullptr;
    }
    dropVolumeMesh();
}

// Undoes initGraphics and returns at once when there are no graphics. The renderer is first cut
// off from this object and the sky, then what it pointed to is released, then the renderer itself
// is deleted.
void TrackRenderer::releaseGraphics()
{
    if (m_renderer == nullptr)
        return;
    m_renderer->setPostRenderCallback(nullptr);
    m_renderer->setSkyObject(nullptr);
    m_renderer->setSecondSkyObject(nullptr);
    m_combineShader.reset();
    m_underwaterShader.reset();
    releaseEditorVisuals();
    // The post-effect material belongs to the camera objects' table.
    m_postEffectMaterial = nullptr;
    releaseSkyObjects();
    releaseSun();
    // The members' references go back before the set does.
    m_visibleBillboards->clear();
    delete m_visibleBillboards;
    m_visibleBillboards = nullptr;
    // Out of the virtual texture's request renderers first: the Render row's request step would
    // reach it otherwise.
    if (auto* virtualTexture = kz::getService<kz::graphics::engine::VirtualTexture>())
        virtualTexture->removeRequestRenderer(m_renderer);
    delete m_renderer;
    m_renderer = nullptr;
    m_sceneRoot = nullptr;
    // The renderer was given the cameras as plain pointers, so their references are dropped only
    // after it is gone.
    m_mainCamera.reset();
    m_predictedCamera.reset();
}

// Only stores the request; a second call before a prepared frame takes it replaces the first.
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
    // Six bikes store four positions and a count of 4. With a count of 0 the source is not read.
    // Slots beyond the count keep older positions, so a reader has to stay below
    // getBikePositionCount(), as getBikePosition does not check its index.
    m_bikePositionCount = count < kMaxBikePositions ? count : kMaxBikePositions;
    for (uint32_t i = 0; i < m_bikePositionCount; ++i)
        m_bikePositions[i] = positions[i];
}

// The values go into the entry before the post: its release store makes them visible to whoever
// sees the entry posted. The renderer is untouched until the entry is applied.
void TrackRenderer::setShadowFocus(const Vec3& centre, float radius)
{
    m_shadowFocusHandOver.m_centre = centre;
    m_shadowFocusHandOver.m_radius = radius;
    FrameHandOver::post(m_shadowFocusHandOver);
}

void TrackRenderer::ShadowFocusHandOver::applyHandOver()
{
    // Without a renderer the focus is dropped, not kept for later: a renderer made afterwards gets
    // one with the next post.
    if (m_owner.m_renderer != nullptr)
        m_owner.m_renderer->setShadowFocus(m_centre, m_radius);
}

void TrackRenderer::resetStatistics()
{
    if (m_renderer != nullptr)
        m_renderer->resetDrawStatistics();
}

void TrackRenderer::setPostEffect(kz::graphics::Material* material, const float (&tint)[3], bool variant)
{
    m_postEffectMaterial = material;
    // Three of the four tint components are written; the fourth keeps its initial 1.
    for (int32_t i = 0; i < 3; ++i)
        m_normalTint[i] = tint[i];
    m_combineVariant = variant;
}

void TrackRenderer::postCameraLook(const CameraLook& look)
{
    m_cameraLookHandOver.m_look = look;
    FrameHandOver::post(m_cameraLookHandOver);
}

void TrackRenderer::applyCameraLook(const CameraLook& look)
{
    // The post effect is taken even without a main camera. The focus values live in the camera
    // itself, so without one they are lost until the next post.
    setPostEffect(look.m_postEffect, look.m_tint, look.m_variant);
    if (m_mainCamera == nullptr)
        return;
    m_mainCamera->m_focusDistance = look.m_focusDistance;
    m_mainCamera->m_focusScale = look.m_focusScale;
    m_mainCamera->m_nearBlur = look.m_nearBlur;
    m_mainCamera->m_farBlur = look.m_farBlur;
}

bool TrackRenderer::needsShadowRefresh(bool request) const
{
    const int32_t state = currentGameState();
    const bool play = state == WorldContext::KindPlay;
    const bool lowShadows = m_renderer != nullptr && m_renderer->getShadowQuality() == 0;
    // Holds even when no refresh was requested. The downward test looks at y alone but the speed
    // test at the whole movement: (0.3, -0.1, 0) has a length of about 0.316 and passes, (0, -0.2,
    // 0) does not.
    if (lowShadows && play && m_cameraMovement.y < 0.0f && m_cameraMovement.getLength() > kFallingRefresh)
        return true;
    if (!request)
        return false;
    // The editor's test drive runs inside the editor state.
    return (play && lowShadows) || state == WorldContext::KindEditor;
}

float TrackRenderer::getUnderwaterVolumeFactor() const
{
    if (m_underwaterSound == nullptr)
        return 1.0f;
    // The parameter counts in hundredths: a position of 40 gives 0.6 and 100 gives 0. Beyond that,
    // 130 would give -0.3, which the next line holds at 0.
    const float factor = 1.0f - m_underwaterSound->getParameter(m_positionParameter).m_value * 0.01f;
    return factor > 0.0f ? factor : 0.0f;
}

// The deferred frame calls this with the number of the pass it has reached. Two passes draw
// something: the driving-line projection after the billboards, and the line batches, in index
// order, after the post meshes.
void TrackRenderer::onPostRender(SceneRendererDeferredX* renderer, int32_t pass)
{
    if (renderer == nullptr)
        return;
    if (pass == passOf(PostRenderStage::AfterBillboards))
        drawDrivingLineProjection(*renderer);
    if (pass == passOf(PostRenderStage::AfterPostMeshes))
        for (int32_t batch = 0; batch < kLineBatchCount; ++batch)
            drawLineBatch(batch);
}

void TrackRenderer::updateParticles()
{
    if (m_renderer == nullptr || m_mainCamera == nullptr)
        return;
    // The request stays up through the warm-up: its steps emit as the countdown does.
    if (isParticleWarmUpPending()) {
        // The warm-up runs even while the track is paused and comes on top of the normal step, so
        // an unpaused frame with a pending request makes 21 steps.
        for (int32_t step = 0; step < kParticleWarmUpSteps; ++step)
            stepParticles();
        m_particleWarmUp.store(0, std::memory_order_release);
    }
    m_visibleBillboards->processFrame(*m_renderer, *m_mainCamera);
    // In the editor's own states particles keep running while the track is paused.
    if (!m_track.isPaused() || currentGameState() == WorldContext::KindEditor)
        stepParticles();
    // Comes after the stepping, so that pools are chosen by where this frame's particles have left
    // them, and runs on paused frames too, so that standing particles are still drawn.
    collectVisibleParticlePools();
}

// Emission comes first, then the effectors push the pools, then the world moves on by the same
// step. The emitters get the window from the current time to 1/60 s later.
void TrackRenderer::stepParticles()
{
    updateParticleEmitters(m_particleTime + kParticleStep, m_particleTime);
    applyParticleEffectors(kParticleStep);
    if (auto* world = kz::getService<kz::ParticleWorldSlot>())
        world->update(kParticleStep, 0, 0);
    m_particleTime += kParticleStep;
    // Subtracting instead of zeroing keeps the remainder: 32.01 becomes 0.01. The last window
    // before the wrap may therefore end slightly past 32.
    if (m_particleTime >= kParticleTimeWrap)
        m_particleTime -= kParticleTimeWrap;
}

void TrackRenderer::updateParticleEmitters(float t1, float t0)
{
    auto* world = kz::getService<kz::ParticleWorldSlot>();
    if (world == nullptr || m_mainCamera == nullptr)
        return;
    const Track::State state = m_track.getState();
    // During the start countdown and a warm-up only the emitters meant for it run (the editor's
    // placement exception is the editor's own).
    const bool restricted = state == Track::StateStarting || isParticleWarmUpPending() ||
                            (currentGameState() == WorldContext::KindEditor && m_track.isPaused());
    const Vec3 direction = viewDirectionOf(*m_mainCamera);
    const Vec3& eye = m_mainCamera->getPosition();
    // The eye's own depth along the view direction, taken once; subtracting it from an emitter's
    // depth gives the distance in front of the camera.
    const float eyeDepth = direction.x * eye.x + direction.y * eye.y + direction.z * eye.z;
    for (const kz::Ref<kz::BaseObject>& held : m_emitters) {
        kz::BaseObject* object = held.get();
        // The cast is unchecked, so whoever lists an object through addParticleEmitter must pass a
        // ParticleEmitterObject.
        auto* emitter = static_cast<kz::graphics::engine::ParticleEmitterObject*>(object);
        const TrackObjectData* data = TrackObjectData::of(GameUtils::getTrackObjectRoot(object));
        // An emitter whose root carries no object data is not held back by the countdown or
        // warm-up.
        if (restricted && data != nullptr && (data->flags & kEmitsInCountdown) == 0)
            continue;
        // Where it stands in the world: an emitter inside a track object keeps its place relative to it.
        const Vec3 p = emitter->getTransformedPosition();
        const float r = emitter->getRadius();
        const float depth = direction.x * p.x + direction.y * p.y + direction.z * p.z - eyeDepth;
        // With a radius of 10 an emitter passes from depth -10, just touching the eye's plane, to
        // 260, where its near side is 250 away. This cheap test spares the frustum test for the
        // rest.
        if (depth < -r || depth - r > kEmitterViewReach)
            continue;
        if (m_mainCamera->isSphereVisible(p, r + kEmitterSphereMargin) == kz::graphics::engine::Camera::kOutside)
            continue;
        // The descendants follow the listed emitter's verdict: neither their own position nor
        // their own flags are tested.
        emitDescendants(object, *world, t1, t0);
        emitter->emit(world, t1, t0, 0);
    }
}

void TrackRenderer::collectVisibleParticlePools()
{
    kz::graphics::ParticleRenderer* particles = m_renderer != nullptr ? m_renderer->getParticleRenderer() : nullptr;
    auto* world = kz::getService<kz::ParticleWorldSlot>();
    if (particles == nullptr || m_mainCamera == nullptr)
        return;
    // The list is rebuilt each time. Clearing it before the world is checked means that without a
    // particle world the renderer is filled from an empty list and not from the last frame's
    // pools.
    particles->clearPools();
    // Pools without capacity or slots are passed over before the costlier sphere test.
    if (world != nullptr)
        for (kz::graphics::engine::ParticlePool* pool : world->getPools())
            if (pool->m_maxParticles > 0 && pool->getSlotCount() > 0 &&
                m_mainCamera->isSphereVisible(pool->m_position, pool->m_radius) != kz::graphics::engine::Camera::kOutside)
                particles->addPool(pool);
    const Vec3 direction = viewDirectionOf(*m_mainCamera);
    const Vec3& eye = m_mainCamera->getPosition();
    // The renderer takes the view as direction, eye depth along it, and eye. Pools and camera both
    // have to be set before fill() runs.
    particles->setCamera(direction, direction.x * eye.x + direction.y * eye.y + direction.z * eye.z, eye);
    particles->fill();
}

void TrackRenderer::applyParticleEffectors(float dt)
{
    auto* world = kz::getService<kz::ParticleWorldSlot>();
    if (world == nullptr || m_mainCamera == nullptr)
        return;
    const AreaForceManager* forces = m_track.getAreaForceManager();
    kz::DynamicArray<kz::graphics::engine::ParticlePool*> pools(2);
    for (const kz::Ref<kz::BaseObject>& held : m_effectors) {
        kz::BaseObject* object = held.get();
        // Unchecked as for the emitters: addParticleEffector must be given a
        // ParticleEffectorObject.
        auto* effector = static_cast<kz::graphics::engine::ParticleEffectorObject*>(object);
        const Vec3 p = effector->getTransformedPosition();
        const float r = effector->getRadius();
        if (m_mainCamera->isSphereVisible(p, r + kEffectorSphereMargin) == kz::graphics::engine::Camera::kOutside)
            continue;
        const AreaForceObject* force = forces != nullptr ? forces->findByEffector(effector) : nullptr;
        // An effector that belongs to no area force has no switch to obey and depends on
        // actsOnParticles() alone.
        if ((force != nullptr && !force->isEnabled()) || !effector->actsOnParticles())
            continue;
        const TrackObjectData* data = TrackObjectData::of(GameUtils::getTrackObjectRoot(object));
        // The root object's factor scales the push, 1 without object data. A factor of 2 over a
        // 1/60 s step passes 1/30 to each pool.
        const float strength = data != nullptr ? data->objectFactor : 1.0f;
        // Taken anew for each effector that gets this far and held through the octree query and
        // the pushes, so the pools found cannot change in between. It is released at the end of
        // the pass, also on the early continue below.
        kz::thread::LockGuard guard(world->getLock());
        const float reach = kPoolOctreeReach + r;
        // Compares squares to spare a root. Written as a negated less-than, it also skips an
        // effector whose position is not a number, which a plain >= would let through.
        if (!(p.x * p.x + p.y * p.y + p.z * p.z < reach * reach))
            continue;
        // One array serves the whole loop, so the previous effector's pools have to go before the
        // next query.
        pools.clear();
        world->getOctree().collectInSphere(p, r, pools);
        for (int32_t i = 0; i < pools.getCount(); ++i) {
            kz::graphics::engine::ParticlePool* pool = pools[i];
            // Only a lightweight pool can name its emitter. For another kind the emitter stays
            // null, the exclusion cannot apply, and the effector acts on it.
            auto* lightweight = dynamic_cast<kz::graphics::engine::LWParticlePool*>(pool);
            kz::BaseObject* emitter = lightweight != nullptr ? lightweight->getEmitter() : nullptr;
            if (force != nullptr && emitter != nullptr && force->excludes(emitter))
                continue;
            effector->applyToPool(pool, strength * dt);
        }
    }
}

void TrackRenderer::addParticleEmitter(kz::BaseObject* emitter)
{
    queueEmitterChange(emitter, true);
}

void TrackRenderer::addParticleEffector(kz::BaseObject* effector)
{
    queueEmitterChange(effector, true, true);
}

void TrackRenderer::removeParticleEffector(kz::BaseObject* effector)
{
    queueEmitterChange(effector, false, true);
}

void TrackRenderer::removeParticleEmitter(kz::BaseObject* emitter)
{
    queueEmitterChange(emitter, false);
}

// The lists are left alone here, since the Particles row may be walking them. The change keeps a
// reference, so the object lives until the change is applied even if its owner lets go first.
void TrackRenderer::queueEmitterChange(kz::BaseObject* emitter, bool add, bool effector)
{
    if (emitter == nullptr)
        return;
    m_emitterChanges.push_back({kz::Ref<kz::BaseObject>(emitter), add, effector});
    FrameHandOver::post(m_emitterHandOver);
}

bool TrackRenderer::hasParticleEmitter(const kz::BaseObject* emitter) const
{
    // Looks at the applied list alone: an emitter added during this tick is not found until the
    // hand-over has run.
    return std::find(m_emitters.begin(), m_emitters.end(), emitter) != m_emitters.end();
}

// Each change holds a reference until it is applied; a listed emitter holds one while listed.
void TrackRenderer::applyEmitterChanges()
{
    // Changes run in the order they were queued, and repeats do no harm: add, add, remove of one
    // emitter leaves it unlisted, and removing an unlisted one does nothing.
    for (EmitterChange& change : m_emitterChanges) {
        std::vector<kz::Ref<kz::BaseObject>>& list = change.m_effector ? m_effectors : m_emitters;
        const auto at = std::find(list.begin(), list.end(), change.m_emitter.get());
        if (change.m_add && at == list.end())
            list.push_back(change.m_emitter);
        else if (!change.m_add && at != list.end())
            list.erase(at);
        // Dropped only after the list has taken its own reference; for a removal this may be the
        // last one and end the object.
        change.m_emitter.reset();
    }
    m_emitterChanges.clear();
}

// The virtual texture's Render-thread update; a frame that uploaded pages stamps the renderer's
// last-drawn time, which a loading track waits to see quiet.
void TrackRenderer::uploadVirtualTexturePages()
{
    const uint32_t uploaded = updateVirtualTexture();
    if (uploaded > 0 && m_renderer != nullptr)
        m_renderer->setLastDrawnTime(m_pageClock != nullptr ? m_pageClock() : kz::time::getMilliseconds32());
}

uint32_t TrackRenderer::updateVirtualTexture()
{
    auto* virtualTexture = kz::getService<kz::graphics::engine::VirtualTexture>();
    return virtualTexture != nullptr ? virtualTexture->update() : 0;
}

// The deferred frame's end-of-frame hook is empty: nothing to forward yet.
void TrackRenderer::finishFrame() {}

// ---- What the renderer asks of the game ----

bool TrackRenderer::readGameplayCamera(GameplayView& view) const
{
    // On false the view is left untouched, so the caller must not read it as a camera.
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
    const uint32_t kind = m_track.worldContext().gameStateKind();
    return kind != WorldContext::kNoGameState ? static_cast<int32_t>(kind) : -1;
}

bool TrackRenderer::applyAreaConditions(AreaEnvironment& targets)
{
    AreaConditionManager* zones = m_track.getAreaConditionManager();
    const CameraObjectManager* cameras = m_track.getCameraObjectManager();
    if (zones == nullptr || cameras == nullptr || cameras->getActiveCamera() == nullptr)
        return false;
    // False thus has two meanings: no zone applied, or there was no manager or active camera to
    // ask.
    return zones->applyToEnvironment(targets);
}

bool TrackRenderer::probeWorld(const Vec3& position, ProbeResult& result)
{
    // The callback gathers the contacts while the world is tested. On false the result keeps what
    // the caller put in; on true the depth and water colour are passed on as sums, with the water
    // contact count beside them, not divided.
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
    // Looked up on every call, so the settings see the material that is current now and not one
    // remembered from an earlier set of graphics.
    const kz::graphics::Material* sky = m_owner.getSkyMaterial();
    return sky != nullptr ? sky->getParameters() : nullptr;
}

const kz::graphics::ShaderData* TrackRenderer::Tables::getFogParameters() const
{
    const kz::graphics::Material* fog = m_owner.m_renderer != nullptr ? m_owner.m_renderer->getFogMaterial() : nullptr;
    return fog != nullptr ? fog->getParameters() : nullptr;
}
