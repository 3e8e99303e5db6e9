#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/bike/tBike.h"
#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzSort.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <btBulletCollisionCommon.h>
#include <utility>

Track::Track() : Track(WorldContext::absent()) {}

Track::Track(WorldContext& context) : m_worldContext(context), m_activationScratch(new kz::BaseObject*[kActivationScratchSize]())
{
    m_settings.setOwner(this);
    m_frameHandOver.add(m_dynamicPoses);
    m_frameHandOver.add(m_effectPoses);
    m_frameHandOver.add(m_localBikePlacement);
    m_frameHandOver.add(m_remoteBikePlacement);
    m_frameHandOver.add(m_bikeMarkerHandOver);
    readPhysicsSettings();
    createManagers();
    m_terrainModifications = new kz::graphics::engine::TerrainModificationRegistry;
    if (kz::g_serviceRegistry != nullptr)
        kz::registerService<kz::graphics::engine::TerrainModificationRegistry>(m_terrainModifications);
}

Track::~Track()
{
    // The bikes leave first: they take their objects out of the tables below.
    clearRemovedBikes();
    deleteBikeTables();
    stopListeningForEvents();
    deleteEffectPlayer();
    // The bake jobs end and the baked meshes leave the scene while the blocks are still there.
    if (m_buildingSeeds != nullptr)
        m_buildingSeeds->unbakeAll();
    deleteKind2Groups();
    removeBaseWorldObjects();
    clearCheckpoints();
    removeMainObjects();
    removeSecondaryObjects();
    uninstallFoliageFilter();
    deleteManagers();
    releaseAttachedSounds();
    releaseCollisionRecords();
    clearObjectLookups();
    releaseOwnedObjects();
    if (kz::getService<kz::graphics::engine::TerrainModificationRegistry>() == m_terrainModifications)
        kz::unregisterService<kz::graphics::engine::TerrainModificationRegistry>();
    delete std::exchange(m_terrainModifications, nullptr);
}

// Each manager is created here, in this order: glue groups, area clear, area conditions, building
// seeds, physics connections, force objects, area forces, terrain modification, sound objects,
// object groups, camera objects, the physics activation object, vibration objects, particle
// effects.
void Track::createManagers()
{
    m_glueGroups = new GlueGroupManager(*this);
    m_areaClear = new AreaClearManager(*this);
    m_areaConditions = new AreaConditionManager(*this);
    m_buildingSeeds = new BuildingSeedManager(*this);
    m_physicsConnections = new PhysicsConnectionManager(*this);
    m_forceObjectManager = new ForceObjectManager(*this);
    m_areaForces = new AreaForceManager(*this);
    m_terrainModification = new TerrainModificationManager(*this);
    m_soundObjectManager = new SoundObjectManager(*this);
    m_objectGroups = new ObjectGroupTable();
    m_cameraObjects = new CameraObjectManager(*this);
    m_physicsActivation = new PhysicsActivationObject(*this);
    m_vibrationObjects = new VibrationObjectManager(*this);
    m_particleEffects = new ParticleEffectManager();
}

// Deletes the managers in the order of creation (glue groups first), each only when
// its slot is set. Each slot is cleared before its manager goes: a manager's destructor may remove
// objects, and the removal's notices then reach no manager already deleted or being deleted.
void Track::deleteManagers()
{
    delete m_glueGroups;
    m_glueGroups = nullptr;
    delete std::exchange(m_areaClear, nullptr);
    delete std::exchange(m_areaConditions, nullptr);
    delete std::exchange(m_buildingSeeds, nullptr);
    delete std::exchange(m_physicsConnections, nullptr);
    delete std::exchange(m_forceObjectManager, nullptr);
    delete std::exchange(m_areaForces, nullptr);
    delete std::exchange(m_terrainModification, nullptr);
    delete std::exchange(m_soundObjectManager, nullptr);
    delete std::exchange(m_objectGroups, nullptr);
    delete m_cameraObjects;
    m_cameraObjects = nullptr;
    delete std::exchange(m_glueGroups, nullptr);
    delete std::exchange(m_physicsActivation, nullptr);
    delete std::exchange(m_vibrationObjects, nullptr);
    delete std::exchange(m_particleEffects, nullptr);
}

// What the track owns outside its tables. The scene-object table and the effect player are
// normally released by the teardown before the destructor runs.
void Track::releaseOwnedObjects()
{
    if (m_probeObject != nullptr) {
        delete m_probeObject->getCollisionShape();
        delete m_probeObject;
        m_probeObject = nullptr;
    }
    m_sceneObjectTable.reset();
}

void Track::fileWorldObject(uint32_t id, kz::BaseObject* object, uint32_t gameGroupFlags)
{
    if (object == nullptr)
        return;
    m_worldObjectsById.insert(id, object);
    if (gameGroupFlags & kWaterPlaneGroup)
        m_flaggedWorldObjects.insert(object, object);
}

void Track::sortByProgress(BikeProgress* bikes, int count)
{
    kz::sort(bikes, count, [](const BikeProgress& a, const BikeProgress& b) { return b.progress < a.progress; });
}

bool Track::onEvent(const kz::event::Event& event)
{
    (void)event;
    return false;
}

kz::List<Checkpoint*>::Node* Track::checkpointNodeOf(const Checkpoint* checkpoint)
{
    kz::List<Checkpoint*>::Node* node = m_checkpoints.getHead();
    while (node != nullptr && node->m_value != checkpoint)
        node = node->m_next;
    return node;
}

// The race flow's session's players are registered with the network state synchroniser again.
// Without a session: nothing.
void Track::resyncSessionForReset()
{
    kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance();
    kz::online::GameSession* session = MPGameProcessor::currentSession();
    if (multiplayer != nullptr && session != nullptr)
        multiplayer->getStateSynchronizer().addPlayers(*session);
}

// The bike's network image is registered with the state synchroniser.
void Track::setUpNetworkImage(Bike* bike)
{
    bike->setupSynchronization();
}

// The network state synchroniser starts afresh at the race's tick.
void Track::restartStateSynchroniser()
{
    if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
        multiplayer->getStateSynchronizer().start(m_raceTicks);
}

UserInputRecorder* Track::inputRecorder() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pUserInputRecorder : nullptr;
}

// The back end's vertex-buffer and index-buffer pools and the pooled constant buffers are emptied.
void Track::releaseRenderCaches()
{
    kz::graphics::WinDX11VertexBuffer::clearCache();
    kz::graphics::WinDX11FaceBufferData::clearCache();
    if (auto* constants = kz::getService<kz::graphics::engine::ObjectConstantManager>())
        constants->releasePooledBuffers();
}

// Whether the race flow's session is a global (public) one.
bool Track::isGlobalSession() const
{
    MPGameProcessor* processor = MPGameProcessor::getCurrent();
    kz::online::GameSession* session = processor != nullptr ? processor->getSession() : nullptr;
    return session != nullptr && session->getSessionSettings().m_type.value == kz::online::GameSession::TypeGlobal;
}
