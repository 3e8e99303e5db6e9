// The race state machine: the start request, load completion and the failure path of a load.
#include "Source/gameplay/track/tTrack.h"

#include "Source/DelayedOperation/tDOTrackFinished.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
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
#include "Source/gameplay/track/tWorldContext.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/multiplayer/tMPGameProcessor.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/metagame/tUserGearHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"
#include "kz/graphics/engine/kzCamera.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdlib>

void Track::requestStart()
{
    if (getState() > StateLoadingGraphics) {
        m_countdownTicks = 0;
        setState(StateStarting);
        m_startRequested = 0;
        if (m_gameType == GameTypeSinglePlayer && !isReplayGameState())
            restartFrameTiming();
    } else {
        m_startRequested = 1;
    }
}

// A start requested while the track was still loading, performed by the first tick in
// StateLoaded.
void Track::startOnRequest()
{
    KZ_LOG_INFO("Calling start on request\n");
    requestStart();
}

void Track::loadFailed(int32_t result)
{
    setState(StateNone);
    kz::List<ITrackLoadListener*> listeners(m_loadListeners);
    for (ITrackLoadListener* listener : listeners)
        listener->notifyTrackLoadResult(result, false);
}

void Track::setRandomSource(std::function<int()> source)
{
    m_randomSource = std::move(source);
}

int Track::postLoadTrack(int result)
{
    // 1.
    m_recordStream.setReadPosition(0);
    m_recordStream.setWritePosition(0);
    tellRendererLoadCompleted();
    setProcessorCameraBike();
    if (result != 0) {
        // 2.
        setState(StateNone);
    } else {
        // 3.
        if (m_drivingLines.getLineCount() == 0)
            m_drivingLines.setLineCount(1);
        m_drivingLines.update();
        // 4.
        removeSurplusCheckpoints();
        // 5.
        if (m_settings.getGameMode() != Track::kGameModeSupercross && isEditorGameState())
            putFirstBikeOnDrivingLine();
        // 6-7.
        updateAllObjectPhysics(m_settings.getGameMode() == Track::kGameModeSupercross);
        syncCheckpointLineMarkers();
        // 8.
        if (isEditorGameState() || TrackLoader::isOldCheckpointFlag()) {
            restoreObjects(false, true, 0);
            refreshCheckpoints(false);
        }
        // 9-10.
        giveBikesFirstCheckpoint();
        if (!isEditorGameState())
            applyVisibilityMode(1);
        tellTriggersTrackLoaded();
        recomputeComplexity();
        // 11.
        restartMusicPlaylist();
        setState(StateLoadingGraphics);
        m_menuRequestSent = 0;
        m_countdownTicks = 0;
        // 12.
        setDefaultCameraForGameType();
        if ((m_gameType == GameTypeLocalMultiplayer || m_gameType == GameTypeGlobalMultiplayer) &&
            !isEditorGameState())
            endSessionGameLoading();
        else
            KZ_LOG_INFO("not ending session game loading in game type %u\n", static_cast<uint32_t>(m_gameType));
        // 13.
        {
            kz::List<ITrackLoadListener*> listeners(m_loadListeners);
            for (ITrackLoadListener* listener : listeners)
                listener->notifyPostTrackLoad();
        }
        // 14-15.
        refreshTerrainAfterLoad();
        tellAreaClearLoaded();
    }
    // 16.
    const int drawn = m_randomSource ? m_randomSource() : std::rand();
    m_randomSoundSet = drawn % 2;
    // 17.
    {
        kz::List<ITrackLoadListener*> listeners(m_loadListeners);
        for (ITrackLoadListener* listener : listeners)
            listener->notifyTrackLoadResult(result, true);
    }
    // 18.
    if (result == 0 && isReplayGameState())
        startInputPlayback();
    // 19.
    if (auto* shapes = kz::getService<kz::BulletShapeCache>())
        shapes->purge(0);
    return result;
}

// Checkpoints beyond the first 22 go with their objects, from the end of the list backwards;
// the rest are placed on the lines again.
void Track::removeSurplusCheckpoints()
{
    if (m_checkpoints.getCount() <= kMaxCheckpoints)
        return;
    kz::DynamicArray<kz::BaseObject*> surplus(2);
    int32_t kept = m_checkpoints.getCount();
    for (auto* node = m_checkpoints.getTail(); node != nullptr && kept > kMaxCheckpoints; node = node->m_prev) {
        surplus.pushBack(node->m_value->m_object);
        --kept;
    }
    for (int32_t i = 0; i < surplus.getCount(); ++i)
        removeObject(surplus[i], true, false);
    refreshCheckpoints(false);
}

void Track::restartFrameTiming()
{
    worldContext().logicClock().restartFrameTiming();
}

void Track::startInputPlayback()
{
    if (UserInputRecorder* recorder = inputRecorder())
        recorder->startPlayback();
}

bool Track::isReplayGameState() const
{
    return worldContext().gameStateKind() == WorldContext::KindReplay;
}

// The loaded track's environment at once, and the underwater sound anew.
void Track::tellRendererLoadCompleted()
{
    if (m_renderer != nullptr)
        m_renderer->resetEnvironment();
}

// The race processor takes the first local bike (or none) as its camera bike.
void Track::setProcessorCameraBike()
{
    if (GameProcessor* processor = GameProcessor::ofGame())
        processor->setFollowedBike(getLocalBike(0));
}

void Track::putFirstBikeOnDrivingLine()
{
    if (Bike* bike = getLocalBike(0))
        bike->setDrivingLine(0);
}

// Every local, then every remote bike takes the first checkpoint of the list.
void Track::giveBikesFirstCheckpoint()
{
    pointBikesAtFirstCheckpoint();
}

// The nodes remember the state that a restart gives back.
void Track::tellTriggersTrackLoaded()
{
    if (TriggerSystemManager* triggers = TriggerSystemManager::current())
        triggers->captureInitialState();
}

// The camera-object manager makes its default camera 1 current in a same-screen game, its
// default camera 0 in any other.
void Track::setDefaultCameraForGameType()
{
    if (m_cameraObjects != nullptr)
        m_cameraObjects->selectFallbackCamera(m_gameType == GameTypeLocalMultiplayer ? 1 : 0);
}

// The race flow hears that the session's game loading ended.
void Track::endSessionGameLoading()
{
    if (MPGameProcessor* processor = MPGameProcessor::getCurrent())
        processor->endGameLoading();
}

// The base world's terrain rebuilds its foliage: every cell of layer 0, then of layer 1, is
// released to be built again. Nothing without a terrain object.
void Track::refreshTerrainAfterLoad()
{
    for (kz::graphics::engine::TerrainObject* terrain : getTerrains())
        terrain->resetFoliage();
}

// The area-clear manager hears that loading finished: it builds its grid and hides what it covers.
void Track::tellAreaClearLoaded()
{
    if (m_areaClear != nullptr)
        m_areaClear->onTrackLoaded();
}

// Whether GameBase runs the editor game state.
bool Track::isEditorGameState() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->isEditorState();
}
