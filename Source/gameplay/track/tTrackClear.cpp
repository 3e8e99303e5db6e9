#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/managers/tBuildingSeedManager.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/engine/kzBaseObject.h"
#include "kz/graphics/engine/kzOctreeItem.h"
#include "kz/physics/kzBulletWorld.h"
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
    m_state.store(state, std::memory_order_relaxed);
}

void Track::waitForWorkers()
{
    if (auto* workers = kz::getServiceAs<kz::thread::WorkManager>(kz::ServiceWorkManager))
        workers->waitUntilIdle();
}

void Track::clearTrack()
{
    if (auto* world = kz::getServiceAs<kz::BulletWorld>(kz::ServicePhysicsWorld))
        world->removeFlags(kz::BulletWorld::kFlagBodyCreationSuspended);
    m_resetting = 1;
    m_restoring = 1;
    m_restoreCount = 0;
    m_complexity = 0;
    waitForWorkers();
    // [call site] The terrain object releases its height data and clears its changed mark.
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
    clearManagers();

    clearCheckpoints();
    removeMainObjects();
    if (isPlayerTrackForSeeds())
        removeSecondaryObjects();
    // The removals took their costs off a total that already started again from 0.
    m_complexity = 0;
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
