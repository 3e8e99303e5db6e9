#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/camera/tCameraObjectManager.h"
#include "Source/gameplay/managers/tAreaClearManager.h"
#include "Source/gameplay/managers/tAreaConditionManager.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"
#include "Source/gameplay/managers/tAreaForceManager.h"
#include "Source/gameplay/managers/tForceObjectManager.h"
#include "Source/gameplay/managers/tParticleEffectManager.h"
#include "Source/gameplay/managers/tPhysicsActivationObject.h"
#include "Source/gameplay/managers/tPhysicsConnectionManager.h"
#include "Source/gameplay/managers/tSoundObjectManager.h"
#include "Source/gameplay/managers/tTerrainModificationManager.h"
#include "Source/gameplay/managers/tVibrationObjectManager.h"
#include "Source/gameplay/Editor/tObjectGroupTable.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/objects/tTrackObjectCategory.h"
#include "kz/base/kzSort.h"
#include "kz/graphics/engine/kzOctreeItem.h"
#include "kz/graphics/engine/terrain/kzTerrainModificationRegistry.h"
#include "kz/system/kzServiceRegistry.h"

#include <utility>

#include <btBulletCollisionCommon.h>

Track::Track() : m_activationScratch(new kz::BaseObject*[kActivationScratchSize]())
{
    m_settings.setOwner(this);
    readPhysicsSettings();
    createManagers();
    m_terrainModifications = new kz::graphics::engine::TerrainModificationRegistry;
    if (kz::g_serviceRegistry != nullptr)
        kz::registerService(m_terrainModifications, kz::ServiceTerrainModificationRegistry);
}

Track::~Track()
{
    // The bikes leave first: they take their objects out of the tables below.
    clearRemovedBikes();
    deleteBikeTables();
    stopListeningForEvents();
    deleteEffectPlayer();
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
    if (kz::getService(kz::ServiceTerrainModificationRegistry) == m_terrainModifications)
        kz::unregisterService(kz::ServiceTerrainModificationRegistry);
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

// [call site] Deletes the managers in the order of creation (glue groups first), each only when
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
