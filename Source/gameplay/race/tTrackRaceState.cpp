// The race state machine: the start request, load completion and the failure path of a load.
#include "Source/gameplay/track/tTrack.h"

#include "Source/gameplay/race/tCheckpoint.h"
#include "Source/gameplay/track/tTrackLoadListener.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/physics/kzBulletShapeCache.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstdlib>

namespace race_state {

constexpr int32_t kGameModeSupercross = 2;

} // namespace race_state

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
        if (m_settings.getGameMode() != race_state::kGameModeSupercross && isEditorGameState())
            putFirstBikeOnDrivingLine();
        // 6-7.
        updateAllObjectPhysics(m_settings.getGameMode() == race_state::kGameModeSupercross);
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
    if (auto* shapes = kz::getServiceAs<kz::BulletShapeCache>(kz::BulletShapeCache::kServiceId))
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
