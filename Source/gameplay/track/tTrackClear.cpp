#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/tEditor.h"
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
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/physics/tGlueGroupManager.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/scene/kzOctreeItem.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/physics/kzBulletWorld.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzWorkManager.h"

using kz::BaseObject;
using kz::OctreeItem;

namespace {

constexpr const char* kStateNames[] = {
    "StateNone",    "StateInited",          "StateLoading",      "StateLoadingGraphics", "StateLoaded",
    "StateStarting", "StateStarted",        "StateLocallyFinished", "StateRaceFinished", "<invalid>",
};
constexpr int32_t kInvalidStateName = 9;

void showGroupOf(const BaseObject* object)
{
    const TrackObjectData* data = TrackObjectData::of(object);
    if (data != nullptr && data->sceneGroup != nullptr)
        data->sceneGroup->removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
}

} // namespace

const char* Track::getStateName(int32_t state)
{
    return kStateNames[state >= 0 && state < kInvalidStateName ? state : kInvalidStateName];
}

void Track::setState(State state)
{
    KZ_LOG_INFO("Setting state %s --> %s\n", getStateName(getState()), getStateName(state));
    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->onTrackStateChanged(state);
    // A race's start (its countdown, on a restart too) begins a new shot: the cut redraws what the
    // loading left cached and starts the shadows' staggered schedules over, so that a race is
    // drawn alike however long its loading took.
    if (state == StateStarting && m_renderer != nullptr)
        m_renderer->forceCameraCut();
    m_state.store(state, std::memory_order_relaxed);
}

void Track::waitForWorkers()
{
    if (auto* workers = kz::getService<kz::thread::WorkManager>())
        workers->waitUntilIdle();
}

void Track::clearTrack()
{
    if (auto* world = kz::getService<kz::BulletWorld>())
        world->removeFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
    m_resetting = 1;
    m_restoring = 1;
    m_restoreCount = 0;
    m_complexity = 0;
    waitForWorkers();
    // The base world's terrain keeps its height map: the world outlives a clear (only a world
    // switch replaces it), and the next track on it stands on the same ground. Its foliage is
    // rebuilt when that track has loaded.
    setState(StateLoading);
    releaseCollisionRecords();

    kz::List<ITrackLoadListener*> listeners(m_loadListeners);
    for (ITrackLoadListener* listener : listeners)
        listener->notifyPreTrackLoad();
    resetParticleSystem();
    stopVibration(false);

    m_brokenPieces.clear();
    deleteKind2Groups();
    showAndRegisterHiddenGroups();

    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->setFollowedBike(nullptr);
    m_gameCharacterType = 0;
    m_gameCharacterObject = nullptr;

    m_settings.resetTrackOptions();
    m_bikeSettingsRecord.clear();
    // No bake job may outlive the blocks it reads, and the blocks go below.
    if (m_buildingSeeds != nullptr)
        m_buildingSeeds->unbakeAll();
    clearManagers();

    clearCheckpoints();
    removeMainObjects();
    if (isPlayerTrackForSeeds())
        removeSecondaryObjects();
    // The removals took their costs off a total that already started again from 0.
    m_complexity = 0;
    clearGameBrokenObjects();
    clearDebrisRemovalList();
    // Base buildings stay with a world that stays; the blocks were removed with the tables.
    if (m_buildingSeeds != nullptr)
        m_buildingSeeds->reset(isPlayerTrackForSeeds());

    for (BaseObject* object : m_secondaryObjects)
        showGroupOf(object);
    for (auto it = m_removedWorldObjects.begin(); it.isValid(); it.next())
        showGroupOf(it.getValue());
    m_removedWorldObjects.reset();
    // The skill game's state is reset.
    if (GameModeSkillGame* skillGame = m_settings.getSkillGame())
        skillGame->resetScores();
}

void Track::showAndRegisterHiddenGroups()
{
    while (!m_hiddenGroups.isEmpty()) {
        OctreeItem* group = m_hiddenGroups.getValues().getHead()->m_value;
        m_hiddenGroups.erase(group);
        group->removeFlag(kz::OCTREE_ITEM_FLAG_HIDDEN);
        // Back in the tables with the reset pose they were filed with.
        registerGroupObjects(group, false, false);
    }
}

// The managers are cleared in this order: area clear, area conditions, the trigger system, glue
// groups, then the driving lines (with their gap), object groups, terrain modification, forces
// (nothing), cameras, physics connections and the physics activation object. The building seeds
// are unbaked before and reset after the object tables go (Track::clear).
void Track::clearManagers()
{
    if (m_areaClear != nullptr)
        m_areaClear->clear();
    if (m_areaConditions != nullptr)
        m_areaConditions->clear();
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->clear();
    if (m_glueGroups != nullptr)
        m_glueGroups->clear();
    m_drivingLines.reset(true);
    if (m_objectGroups != nullptr)
        m_objectGroups->clear();
    m_objectHandles.clear();
    if (m_terrainModification != nullptr)
        m_terrainModification->clear();
    if (m_forceObjectManager != nullptr)
        m_forceObjectManager->clear();
    // The placed cameras go with their objects; the default cameras stay and are reset.
    if (m_cameraObjects != nullptr)
        m_cameraObjects->createDefaultCameras();
    if (m_physicsConnections != nullptr)
        m_physicsConnections->clear();
    if (m_physicsActivation != nullptr)
        m_physicsActivation->resetToDefaults();
}

// Whether the track loader holds a player's track or the editor's track number is 65000;
// secondary objects are then cleared too.
bool Track::isPlayerTrackForSeeds() const
{
    const TrackLoader* loader = getTrackLoader();
    if (loader != nullptr && loader->isUserTrackLoad())
        return true;
    return m_hasEditorTrack != 0 && m_editorTrackId == kEditorSeedTrackId;
}
