// GameBase's share of every frame on the main thread and the worker rows, and the switching of
// game states.
#include "Source/DelayedOperation/tDOFlashCallBack.h"
#include "Source/Facebook/tFaceBookTask.h"
#include "Source/Youtube/tYoutubeTask.h"
#include "Source/DelayedOperation/tDOMenuCall.h"
#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUGCDataLoader.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/multiplayer/tMPGameCallbacks.h"
#include "Source/multiplayer/tMPMenuData.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/stats/tLeaderboardCaches.h"
#include "Source/tGameBase.h"
#include "Source/tProgram.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/gameswf/kzFlashMenuHost.h"
#include "kz/gameswf/kzFlashMovie.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzRenderer.h"
#include "kz/graphics/kzTexture.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/input/kzMenuKeyStates.h"
#include "kz/online/contentsharing/kzContentSharingClient.h"
#include "kz/soundsystem/kzSoundSystem.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzSemaphore.h"

void GameBase::prepareTick(bool logicOnly)
{
    // 1.
    countDownObjectSoundMute();
    // 2. No worker row runs now; the Menu row sets the flag again next frame.
    m_menuFrameReady.store(0, std::memory_order_relaxed);
    // 3.
    const bool started = isStartupJobDone();
    if (started) {
        prepareTrackFrame();
        if (m_pDelayedOperationQueue != nullptr)
            m_pDelayedOperationQueue->processAll();
        // The multiplayer menus' copy after the requests and the sessions' last events.
        publishMPMenuFrame();
        // The race counters the Menu row shows next frame, as this tick left the race.
        publishRaceCounters();
    }
    // 4-6.
    updateDebrisRemoval();
    clearTriggeredObjects();
    if (isReinitMenusRequested())
        reinitMenusWhenIdle();
    // 7.
    if (started)
        updateCameraController();
    // 8.
    if (m_pGameState != nullptr)
        m_pGameState->prepareTick(logicOnly);
    // 9-11.
    if (started)
        finishTrackFrame();
    processContentSharingQueue();
    if (started)
        pollTitleStorage();
    // 12-14.
    updateMenuHost();
    updateMenuMusic();
    if (started)
        processSocialTasks();
}

void GameBase::logicTick()
{
    if (m_pGameState != nullptr)
        m_pGameState->tickLogic();
    updateVolumeSettings();
    updateSoundSystem(1.0f / 60.0f);
}

void GameBase::menuUpdate()
{
    // 1-2.
    setMenuViewports();
    sendStateMenuInfo();
    // 3.
    if (isMenuManagerReady() && m_pDelayedOperationQueue != nullptr) {
        m_pDelayedOperationQueue->processRow(kFirstMenuRow);
        m_pDelayedOperationQueue->processRow(kSecondMenuRow);
    }
    // 4-5.
    updateMenuKeys();
    advanceMenuMovies();
    // 6. Everything written above is visible to the Render row once it sees the flag.
    m_menuFrameReady.store(1, std::memory_order_release);
    m_menuFrameReady.notify_all();
    if (m_pRenderSemaphore != nullptr)
        m_pRenderSemaphore->signal();
    // 7-8.
    const bool started = isStartupJobDone();
    if (m_pGameState != nullptr && started)
        m_pGameState->tickMenu();
    if (started)
        updateOnlineManagers();
}

void GameBase::updateMenuKeys()
{
    auto* mapper = kz::getService<kz::controls::GameControlMapper>();
    if (mapper == nullptr)
        return;
    for (uint32_t user = 0; user < kz::MenuKeyStates::kUserCount; ++user) {
        for (uint32_t control = 0; control < kMenuDirectionCount; ++control) {
            // Asked every frame, so that the mapper's repeat clock follows the held control.
            bool down = mapper->getRepeat(user, control, kMenuRepeatMs) != 0;
            // A direction from the analog stick alone does not move the menus unless allowed.
            if (down && m_analogMenuNavigation == 0 && mapper->getValue(user, kDigitalPadControl + control) == 0)
                down = false;
            sendMenuKey(user, 255 - control, down);
        }
    }
}

void GameBase::renderUpdate()
{
    // 1-3.
    if (isStartupJobDone())
        updateDeferredRendererSettings();
    beginRenderer();
    if (isStartupJobDone() && m_pTrackRenderer != nullptr) {
        m_pTrackRenderer->uploadVirtualTexturePages();
        // The page uploads draw into the virtual texture's own targets: the back buffer is the
        // target again for what follows (the menus draw into whatever is bound).
        bindBackBuffer();
    }
    if (m_pGameState != nullptr)
        m_pGameState->tickRender();
    // 4.
    waitForMenuFrame();
    // 5-9.
    grabScreen(false);
    drawMenuMovie();
    grabScreen(true);
    captureFrames();
    bindBackBuffer();
    drawOverlayMovie();
    // 10-11.
    if (isStartupJobDone())
        endDeferredFrame();
    endRenderer();
}

void GameBase::waitForMenuFrame()
{
    if (m_pRenderSemaphore != nullptr)
        m_pRenderSemaphore->wait();
    // A count left by a frame whose drawing was skipped passes the semaphore early; the flag,
    // cleared between frames, holds until the Menu row has finished this frame.
    uint8_t ready = m_menuFrameReady.load(std::memory_order_acquire);
    while (ready == 0) {
        m_menuFrameReady.wait(0, std::memory_order_acquire);
        ready = m_menuFrameReady.load(std::memory_order_acquire);
    }
}

void GameBase::tickParticles()
{
    if (m_pGameState != nullptr)
        m_pGameState->tickParticles();
}

void GameBase::tickCuller()
{
    if (m_pGameState != nullptr)
        m_pGameState->tickCuller();
}

bool GameBase::switchState(GameState* state)
{
    if (m_pGameState != nullptr) {
        if (m_pGameState->getTypeId() == state->getTypeId())
            KZ_LOG_WARNING("Switching state to same as current state %u\n", m_pGameState->getTypeId());
        m_pGameState->uninit();
        delete m_pGameState;
    }
    m_pGameState = state;
    return state->init();
}

void GameBase::setMenuManagerReady()
{
    KZ_LOG_INFO("Set MenuManager Ready!\n");
    m_menuManagerReady.store(1, std::memory_order_release);
    m_reinitPollCount = 0;
    if (m_pendingStorageWarning != 0) {
        m_pendingStorageWarning = 0;
        sendStorageWarning();
    }
}

void GameBase::updatePartyButtons(uint32_t memberCount)
{
    GameBase* game = getInstance();
    if (game == nullptr || !game->isMenuManagerReady())
        return;
    // Whether the party lists the active profile comes from the party copy the Menu thread reads;
    // the messaging client has just re-read the party, so the copy follows it first.
    publishMPPartyCopy();
    MPGameCallbacks::updatePartyButtons(static_cast<int32_t>(memberCount),
                                        mpPartyListsLocalUser(*readMPMenuSnapshot()));
}

void GameBase::requestReinitMenus()
{
    m_reinitMenusRequested.store(1, std::memory_order_release);
}

void GameBase::setUsingController(bool usingPad)
{
    const uint8_t value = usingPad ? 1 : 0;
    if (value == m_usingPad)
        return;
    m_usingPad = value;
    sendUsingController(usingPad);
}

// The track's object-sound mute counts frames.
void GameBase::countDownObjectSoundMute()
{
    if (m_pTrack != nullptr)
        m_pTrack->countDownObjectSoundMute();
}
void GameBase::prepareTrackFrame()
{
    if (m_pTrack != nullptr)
        m_pTrack->prepareFrame();
}
// Debris of the short-lived kinds leaves the track a second after it appeared.
void GameBase::updateDebrisRemoval()
{
    if (m_pDebrisRemovalList != nullptr)
        m_pDebrisRemovalList->update(m_pTrack);
}
// The records of the objects that events changed this frame went with row 0.
void GameBase::clearTriggeredObjects()
{
    if (m_pTriggerSystemManager != nullptr)
        m_pTriggerSystemManager->getPendingModifications().clear();
}
// Waits for the menu calls still queued either way, saves the menu states and reloads
// "GameEntry.swf" on a new player; the menus are refused calls until the new movie reports ready.
void GameBase::reinitMenusWhenIdle()
{
    const int32_t pendingCalls = DOMenuCall::getLiveCount();
    if (pendingCalls > 0) {
        KZ_LOG_WARNING("Could not reinit menus due to pending DOMenuCalls (%d)\n", pendingCalls);
        return;
    }
    if (m_pDelayedOperationQueue != nullptr) {
        for (int32_t row : {kFirstMenuRow, kSecondMenuRow})
            if (m_pDelayedOperationQueue->getCount(row) != 0)
                m_pDelayedOperationQueue->processRow(row);
        int32_t pending = static_cast<int32_t>(m_pDelayedOperationQueue->getCount(kFirstMenuRow) +
                                               m_pDelayedOperationQueue->getCount(kSecondMenuRow));
        // Calls waiting on the main thread's rows hold values of the old player as well.
        if (pending == 0)
            pending = DOFlashCallBack::getLiveCount();
        if (pending > 0) {
            KZ_LOG_WARNING("Could not reinit menus due to pending MenuDOs (%d)\n", pending);
            return;
        }
    }
    FlashCallBacks::getMenuStates();
    KZ_LOG_INFO("Starting Reinit after states saved...\n");
    m_reinitMenusRequested.store(0, std::memory_order_release);
    m_menuManagerReady.store(0, std::memory_order_release);
    const kz::MenuKeyStates keys = m_pMenuMovie != nullptr ? m_pMenuMovie->getKeyStates() : kz::MenuKeyStates();
    delete m_pMenuMovie;
    m_pMenuMovie = nullptr;
    if (m_pMenuManager != nullptr) {
        m_pMenuManager->recreatePlayer();
        // Background 0 and the display's viewport.
        loadMainMenuMovie();
    }
    if (m_pMenuMovie != nullptr)
        m_pMenuMovie->setKeyStates(keys);
    KZ_LOG_INFO("Reinit Finished!\n");
}
// The gameplay camera smooths towards its wish while the track runs, while a tutorial popup shows
// over the paused track, or in the editor outside its test drive; never in frame mode 3.
void GameBase::updateCameraController()
{
    if (m_pCameraController == nullptr)
        return;
    const bool running = m_pTrack == nullptr || !m_pTrack->isPaused();
    const bool editing = isEditorState() && !isEditorTestDriving();
    if (!running && !isTutorialPopupShowing() && !editing)
        return;
    if (m_pProgram != nullptr && m_pProgram->getFrameMode() == kCameraFrozenFrameMode)
        return;
    m_pCameraController->update();
}
// None without the handler.
bool GameBase::isTutorialPopupShowing() const
{
    return m_pTutorialHandler != nullptr && m_pTutorialHandler->isMessageOpen();
}
// No editor, no test drive. The start-up job makes the editor: it is read only once the job is done.
bool GameBase::isEditorTestDriving() const
{
    return isStartupJobDone() && m_pEditor != nullptr && m_pEditor->isTestDriving();
}
bool GameBase::isEditorState() const
{
    return m_pGameState != nullptr && m_pGameState->getTypeId() == GameState::TypeEditor;
}
// The track's second frame step: the track world.
void GameBase::finishTrackFrame()
{
    if (m_pTrack != nullptr)
        m_pTrack->finishFrame();
}
// The content-sharing client's queue: listeners of finished operations, then pending ones start.
void GameBase::processContentSharingQueue()
{
    if (kz::online::ContentSharingClient* client = kz::online::ContentSharingClient::getInstance())
        client->update();
}
// One step of the video site's queue, then of the social network's.
void GameBase::processSocialTasks()
{
    SnsGraph::getYoutubeGraph()->update();
    SnsGraph::getFacebookGraph()->update();
}
void GameBase::updateSoundSystem(float step)
{
    if (kz::soundsystem::SoundSystem* sound = kz::soundsystem::getActiveSoundSystem())
        sound->update(step);
}
// In the editor its overlay texts, in play the other bikes' indicators; the replay sends neither.
void GameBase::sendStateMenuInfo()
{
    if (m_pGameState == nullptr)
        return;
    if (m_pGameState->getTypeId() == GameState::TypeEditor)
        sendEditorOverlayTexts();
    else if (m_pGameState->getTypeId() == GameState::TypePlay && m_pTrack != nullptr)
        m_pTrack->sendBikeMarkers();
}
// The frame's overlay texts of the editor's displays to the menus.
void GameBase::sendEditorOverlayTexts()
{
    FlashCallBacks::showOverlayTexts();
}
// The multi-leaderboard cache loader, StatsHandler, UserContentState and SharingManager, around
// the user-track manager: sharing and statistics.
void GameBase::updateOnlineManagers()
{
    if (m_pLeaderboardCaches != nullptr)
        m_pLeaderboardCaches->update(kz::time::getMilliseconds());
    if (m_pDLCHandler != nullptr)
        m_pDLCHandler->update();
    if (m_pUserTrackManager != nullptr)
        m_pUserTrackManager->update();
    if (m_pUserContentState != nullptr)
        m_pUserContentState->getLoader().updateQueries();
    if (m_pSharingManager != nullptr)
        m_pSharingManager->update();
}
// The player's graphics options into the deferred renderer; its own defaults without a profile.
// Anti-aliasing on is FXAA preset 3.
void GameBase::updateDeferredRendererSettings()
{
    constexpr int32_t kFxaaPreset = 3;
    kz::graphics::engine::SceneRendererDeferredX* renderer =
        m_pTrackRenderer != nullptr ? m_pTrackRenderer->getDeferredRenderer() : nullptr;
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    if (renderer == nullptr || options == nullptr)
        return;
    const bool advanced = options->m_advancedEffects != 0;
    renderer->setAdvancedEffectsSsao(advanced);
    renderer->setAdvancedEffectsParticleDepth(advanced);
    renderer->setFxaaPreset(options->m_antiAliasing != 0 ? kFxaaPreset : -1);
    renderer->setShadowQuality(int32_t(options->m_shadowQuality));
    renderer->setFoliage(options->m_foliage != 0);
    renderer->setLowResolutionParticles(!advanced);
}
void GameBase::beginRenderer()
{
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    auto* display = kz::getService<kz::graphics::Display>();
    if (renderer == nullptr)
        return;
    renderer->beginFrame();
    kz::graphics::Texture* backBuffer[1] = {display != nullptr ? display->getBackBuffer() : nullptr};
    if (backBuffer[0] != nullptr)
        renderer->setRenderTargets(1, backBuffer, nullptr);
}
// The back buffer as the one target again, over its whole size, after the capture passes.
void GameBase::bindBackBuffer()
{
    auto* renderer = kz::getService<kz::graphics::Renderer>();
    auto* display = kz::getService<kz::graphics::Display>();
    kz::graphics::Texture* backBuffer[1] = {display != nullptr ? display->getBackBuffer() : nullptr};
    if (renderer == nullptr || backBuffer[0] == nullptr)
        return;
    renderer->setRenderTargets(1, backBuffer, nullptr);
    renderer->setViewport({0, 0, backBuffer[0]->getWidth(), backBuffer[0]->getHeight()});
}
void GameBase::endDeferredFrame()
{
    if (m_pTrackRenderer != nullptr)
        m_pTrackRenderer->finishFrame();
}
void GameBase::endRenderer()
{
    if (auto* renderer = kz::getService<kz::graphics::Renderer>())
        renderer->endFrame();
}
void GameBase::tickProcessorMenu()
{
    if (m_pGameProcessor != nullptr)
        m_pGameProcessor->tickMenu();
}
// The overlay hears it only once the menus are ready, as the main movie does.
void GameBase::sendUsingController(bool usingPad)
{
    FlashCallBacks::setUsingX360Controller(usingPad);
    if (isMenuManagerReady() && m_pOverlayMovie != nullptr)
        m_pOverlayMovie->callFunction("SaveReplayOverlay.setUsingX360Controller", gameswf::as_value(usingPad));
}
// The editor's storage-space warning, kept until the menus were ready.
void GameBase::sendStorageWarning()
{
    if (m_pEditor != nullptr)
        m_pEditor->sendStorageSpaceWarning();
}
