// The track's one-time start: physics hook, scene-object table, the base game's world, the event
// listener and the probe object.

#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/camera/tCameraObject.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/effects/tEffectManager.h"
#include "Source/gameplay/track/objects/tObjectColourPalettes.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/event/kzEventManager.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/physics/kzPhysicsDynamicsWorld.h"
#include "kz/system/kzServiceRegistry.h"

#include <btBulletCollisionCommon.h>

namespace {

// The event category the track listens to.
constexpr uint32_t kTrackEventMask = 4;
constexpr float kSceneTableHalfSize = 8192.0f;
constexpr float kSceneTableMinimumRadius = 8.0f;
constexpr float kProbeRadius = 0.05f;

kz::BulletWorld* trackPhysicsWorld()
{
    return kz::getService<kz::BulletWorld>();
}

} // namespace

// Runs as the pre-solve hook set by initWorld. It uses none of its arguments and looks the physics
// world up on each call, so it does nothing when that service is absent.
void Track::clearImpactAccumulators(kz::PhysicsDynamicsWorld*, float, void*)
{
    if (kz::BulletWorld* world = trackPhysicsWorld())
        world->resetBodyContactSums();
}

void Track::stopListeningForEvents()
{
    // The flag keeps addListener's answer, so a second call, or one after a refused registration,
    // removes nothing.
    if (!m_listeningForEvents)
        return;
    if (auto* events = kz::getService<kz::event::EventManager>())
        events->removeListener(this);
    m_listeningForEvents = false;
}

// The renderer itself is the sink, so the result is null when initWorld was given none.
GuideLineSink* Track::getGuideLines() const
{
    return m_renderer;
}

// The renderer may be null. A missing physics world or event manager only skips its own step, and
// the result is still true.
bool Track::initWorld(TrackRenderer* renderer)
{
    m_objectSoundsMuted = 0;
    if (kz::BulletWorld* world = trackPhysicsWorld()) {
        // A dynamics world of another type yields null here and runs without the hook.
        if (auto* dynamics = dynamic_cast<kz::PhysicsDynamicsWorld*>(world->getDynamicsWorld()))
            dynamics->setPreSolveHook(&Track::clearImpactAccumulators, this);
    }
    m_sceneObjectTable = std::make_unique<kz::Octree<kz::OctreeItem>>(kSceneTableHalfSize, kSceneTableMinimumRadius);
    CameraObject::initPostEffectMaterials();
    buildObjectColourPalettes();
    GameUtils::initObjectKeys();
    // Must be stored before the effect manager is created below, which receives the pointer as it
    // is then.
    m_renderer = renderer;
    if (m_renderer != nullptr)
        m_renderer->initGraphics();
    loadBaseWorld(baseWorldPath(0).getData(), 0);
    GameUtils::buildGhostMaterialMap();
    for (int32_t& slot : m_controllerToLocalBike)
        slot = -1;
    if (auto* events = kz::getService<kz::event::EventManager>())
        m_listeningForEvents = events->addListener(this, kTrackEventMask);
    // On the first start a game processor hears of this state before the effects and the probe
    // exist.
    setState(StateInited);
    // The particle system joins the effects once it exists.
    if (m_effects == nullptr)
        m_effects = new EffectManager(this, m_renderer, nullptr);
    if (m_probeObject == nullptr) {
        // A Bullet collision object does not own its shape: the sphere must outlive the probe and
        // be deleted separately.
        auto* shape = new btSphereShape(kProbeRadius);
        shape->setMargin(kProbeRadius);
        m_probeObject = new btCollisionObject();
        m_probeObject->setCollisionShape(shape);
        m_probeObject->setUserPointer(nullptr);
    }
    for (Vibration& vibration : m_vibration)
        vibration = Vibration();
    return true;
}
