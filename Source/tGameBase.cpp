#include "Source/tGameBase.h"
#include "Source/tGameBaseListeners.h"
#include "Source/tSystemEventHandler.h"
#include "Source/steam/tSteamWrapper.h"

#include "Source/ContentSupport/tBikeInfoManager.h"
#include "Source/DelayedOperation/tDebrisRemovalList.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/GMVOnlineService/VelbyWin/velbywinManager.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameStates/tGameWorldContext.h"
#include "Source/GameStates/tGameStateMenus.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/UserInterface/tDialogHandler.h"
#include "Source/UserInterface/tMenuProfileNotices.h"
#include "Source/UserInterface/tMenuWorldNotices.h"
#include "Source/content/tAwardInfoManager.h"
#include "Source/content/tDLCHandler.h"
#include "Source/content/tEditorTips.h"
#include "Source/content/tGearInfoManager.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/Editor/States/tEditorState.h"
#include "Source/gameplay/Editor/tEditor.h"
#include "Source/UserInterface/tUserInterfaceBindings.h"
#include "Source/gameplay/Editor/tTutorialHandler.h"
#include "Source/gameplay/camera/tGameCameraController.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/race/tGameInfo.h"
#include "Source/gameplay/race/tGameProcessor.h"
#include "Source/gameplay/race/tTrackResult.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/replay/tBikeMovementRecorder.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/metagame/tMedalManager.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/stats/tDataTranslator.h"
#include "Source/stats/tLeaderboardCaches.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/stats/tTMSHandler.h"
#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/tLoadThread.h"
#include "Source/tMainThread.h"
#include "Source/tProgram.h"
#include "Source/tScreenShotCall.h"
#include "Source/Facebook/tFaceBookTask.h"
#include "Source/Youtube/tYoutubeTask.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/debug/kzLogger.h"
#include "kz/graphics/engine/kzObjectCollection.h"
#include "kz/graphics/engine/kzParticleObject.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzTexture.h"
#include "kz/event/kzEventManager.h"
#include "kz/localization/kzLocalizatorImpl.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/soundsystem/fmod/kzSoundSystemFMOD.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzWindowsLocaleHandler.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzSemaphore.h"
#include "kz/thread/kzWorkManager.h"

#include <chrono>
#include <climits>

namespace {

// What the profile's records tell the menus and the services while the game object lives.
MenuProfileNotices g_menuProfileNotices;
// What the race tells the player through the menus while the game object lives.
MenuWorldNotices g_menuWorldNotices;

} // namespace

// Every line of the game object goes out at level 2.
// Steps whose subsystem is not built yet are private operations with nothing behind them; each
// comment names what fills it.

GameBase::GameBase() : kz::thread::Job("GameBase::GameBase")
{
    m_pTrackInfoManager = new TrackInfoManager();
    m_pRenderSemaphore = kz::thread::Semaphore::create(0, kz::thread::Semaphore::kMaximumCount);
    m_musicLock = kz::thread::Mutex::create(kz::thread::Mutex::TypeNormal);
    m_pScreenShotCall = new ScreenShotCall(this);
    m_worldContext = std::make_unique<GameWorldContext>(*this);
    setProfileNotices(&g_menuProfileNotices);
    setWorldNotices(&g_menuWorldNotices);
}

WorldContext& GameBase::worldContext()
{
    return *m_worldContext;
}

LogicClock& GameBase::logicClock()
{
    return m_pProgram != nullptr ? static_cast<LogicClock&>(*m_pProgram) : LogicClock::absent();
}

GameBase::~GameBase()
{
    // Neither the start-up job nor the loading screen's thread outlives the object they read: a
    // game whose shutdown found the job running is not deleted (Program::shutdown keeps it), so a
    // job still running here is waited out, logged, rather than freed under.
    if (!waitForStartupJob())
        waitForStartupJob(UINT32_MAX);
    clearRaceCounters();
    m_loader.stopAndJoin();
    setProfileNotices(nullptr);
    setWorldNotices(nullptr);
    // A state and a statistics handler left by a game that was not shut down go as in shutdown
    // (the state without its uninit).
    delete m_pGameState;
    m_pGameState = nullptr;
    releaseEditor();
    // The leaderboard caches tell the statistics handler and translate through the mapping.
    delete m_pLeaderboardCaches;
    m_pLeaderboardCaches = nullptr;
    delete m_pStatsHandler;
    m_pStatsHandler = nullptr;
    // Nothing reports to a handler that is gone; the social listeners likewise.
    detachSystemEventHandler();
    unregisterSocialListeners();
    if (m_listening) {
        if (auto* events = kz::getService<kz::event::EventManager>())
            events->removeListener(this);
        m_listening = false;
    }
    // The screenshot provider, the video capture, the capture shaders and the thumbnails (the
    // particle worlds go below).
    releaseCaptureResources();
    delete m_pRenderSemaphore;
    m_pRenderSemaphore = nullptr;
    // Before what its enumeration and its queued additions write to; it waits for a run.
    DLCEnumerateJob::release(m_pDLCHandler);
    m_pDLCHandler = nullptr;
    delete m_pEditorTips;
    m_pEditorTips = nullptr;
    delete m_pAwardInfoManager;
    m_pAwardInfoManager = nullptr;
    delete m_pGearInfoManager;
    m_pGearInfoManager = nullptr;
    delete m_pTrackInfoManager;
    m_pTrackInfoManager = nullptr;
    // Operations still queued are not run.
    delete m_pDelayedOperationQueue;
    m_pDelayedOperationQueue = nullptr;
    delete m_pDebrisRemovalList;
    m_pDebrisRemovalList = nullptr;
    delete m_pGameInfo;
    m_pGameInfo = nullptr;
    delete m_pTrackResult;
    m_pTrackResult = nullptr;
    delete m_pEnduranceState;
    m_pEnduranceState = nullptr;
    // The active track's loader may still be reading: it no longer reaches the sharing manager.
    if (m_pUserContentState != nullptr)
        m_pUserContentState->setSharing(nullptr);
    delete m_pSharingManager;
    m_pSharingManager = nullptr;
    delete m_pGameModeSupport;
    m_pGameModeSupport = nullptr;
    // Its jobs run on the work manager: one still running keeps it.
    UserTrackManager::release(m_pUserTrackManager);
    m_pUserTrackManager = nullptr;
    // After the user-track manager's jobs, which report to its loader.
    delete m_pUserContentState;
    m_pUserContentState = nullptr;
    releaseTutorialHandler();
    delete m_pDialogHandler;
    m_pDialogHandler = nullptr;
    delete m_pLoadingStateHandler;
    m_pLoadingStateHandler = nullptr;
    // The online layer outlives the game: it keeps no mapping that is gone.
    if (m_pDataTranslator != nullptr) {
        kz::online::StatsClient* stats = kz::online::StatsClient::getInstance();
        if (stats != nullptr && stats->getQueryEngine() != nullptr)
            stats->setMapping(nullptr);
        delete m_pDataTranslator;
        m_pDataTranslator = nullptr;
    }
    // The overlay menus go with the main ones below.
    delete m_pTMSHandler;
    m_pTMSHandler = nullptr;
    // The text request lives as long as the game: nothing asks for a text once it is gone.
    delete m_pVirtualKeyboard;
    m_pVirtualKeyboard = nullptr;
    // The profile goes last of the game's own records: the statistics and the state above may
    // still have written to it.
    delete m_pProfile;
    m_pProfile = nullptr;

    // The particle worlds: the track and its emitters are gone by now.
    if (kz::getService<kz::ParticleWorldSlot>() == m_particleWorlds[0].get())
        kz::unregisterService<kz::ParticleWorldSlot>();
    if (kz::getService<kz::BillboardParticleWorldSlot>() == m_particleWorlds[1].get())
        kz::unregisterService<kz::BillboardParticleWorldSlot>();
    for (kz::Ref<kz::graphics::engine::ParticleObject>& world : m_particleWorlds)
        world.reset();

    // The library outlives every instance made from it: the track is gone by now.
    if (m_pObjectCollection != nullptr) {
        if (kz::getService<kz::graphics::engine::ObjectCollection>() == m_pObjectCollection)
            kz::unregisterService<kz::graphics::engine::ObjectCollection>();
        delete m_pObjectCollection;
        m_pObjectCollection = nullptr;
    }

    // The menu host keeps the movies' sources: it goes before the sound service.
    releaseMenus();
    // Every owner of sources (states, track, bikes) is gone; the service's shutdown deletes any
    // source still live.
    releaseMusic();
    delete m_musicLock;
    m_musicLock = nullptr;
    if (m_soundSystem != nullptr) {
        if (kz::getService<kz::soundsystem::SoundSystem>() == m_soundSystem)
            kz::unregisterService<kz::soundsystem::SoundSystem>();
        delete m_soundSystem;
        m_soundSystem = nullptr;
    }

    // The localizator was made by init; nothing reads it once the game object is gone.
    if (m_localizator != nullptr) {
        if (kz::getService<kz::localization::Localizator>() == m_localizator)
            kz::unregisterService<kz::localization::Localizator>();
        delete m_localizator;
        m_localizator = nullptr;
    }
}

int32_t GameBase::millisecondsSinceStart()
{
    return static_cast<int32_t>(static_cast<uint32_t>(kz::time::getMilliseconds()) - MainThread::getInitStartTime());
}

kz::DBNode* GameBase::getConfig() const
{
    return m_pProgram != nullptr ? m_pProgram->getConfigXml() : nullptr;
}

void GameBase::loadConfig()
{
    if (m_pProgram != nullptr)
        m_pProgram->loadConfigXml();
}

bool GameBase::init(Program* program)
{
    // 1.
    KZ_LOG_INFO("Init start!\r\n");
    prepareTextureManager();
    // 2-3.
    chooseLanguage();
    setPlatformLocale(getLocaleCode(m_language));
    // 4.
    m_statisticsTag = 0;
    createMenuManager();
    // 5.
    KZ_LOG_INFO("Init flash & controls!\r\n");
    m_pProgram = program;
    // 6.
    createLocalizator();
    KZ_LOG_INFO("Init lang!\r\n");
    // 7-10.
    createSoundSystem();
    createProfile();
    registerInputDevices();
    startLoaderMusic();
    KZ_LOG_INFO("Init sound!\r\n");
    // 11.
    m_loader.start(createLoadingScreen());
    // 12.
    m_pDelayedOperationQueue = new DelayedOperationQueue();
    m_pDebrisRemovalList = new DebrisRemovalList();
    // Before the library: scenes read from now on compile their scripts.
    createScriptMachine();
    // 13.
    KZ_LOG_INFO("Init collection...\r\n");
    createObjectLibrary();
    // 14-23.
    createGameplayRecords();
    createOnlineHandlers();
    readGameData();
    // 24.
    loadConfig();
    // 25.
    createTrackWorld();
    // 26-28.
    queueStartupJob();
    m_loader.setLoadingDone();
    waitForLoadingScreen();
    // 29.
    KZ_LOG_INFO("Init menu manager...\r\n");
    loadMainMenuMovie();
    KZ_LOG_INFO("Init menu manager...done.\r\n");
    // 30.
    enterMenuState();
    // 31.
    KZ_LOG_INFO("Load time %i ms\r\n", millisecondsSinceStart());
    // 32.
    if (auto* events = kz::getService<kz::event::EventManager>())
        m_listening = events->addListener(this, kEventMask);
    // 33-35.
    prepareCaptureResources();
    registerSocialListeners();
    return true;
}

void GameBase::chooseLanguage()
{
    int32_t systemLanguage = -1;
    if (kz::system::System* system = kz::system::System::getInstance())
        if (system->m_localeHandler != nullptr)
            systemLanguage = system->m_localeHandler->getLanguage();
    m_language = chooseLanguage(getSteamLanguage(), systemLanguage);
}

void GameBase::createLocalizator()
{
    m_localizator = new kz::localization::LocalizatorImpl(kEnglish);
    kz::registerService<kz::localization::Localizator>(m_localizator);
    m_localizator->setBasePath(kz::String("localization/"));
    m_localizator->setLanguage(m_language);
    m_localizator->addLanguageFile(kz::String("strings.xml"));
    m_localizator->addLanguageFile(kz::String("pack0.xml"));
    loadPackStrings(kBaseStringsPack);
}

void GameBase::queueStartupJob()
{
    m_jobQueued = true;
    // Without a work manager the job runs here, before init goes on.
    kz::thread::WorkManager::submit(kz::getService<kz::thread::WorkManager>(), this, false);
}

void GameBase::waitForLoadingScreen()
{
    auto* events = kz::getService<kz::event::EventManager>();
    const bool closed = m_loader.waitUntilClosed(m_loadingScreenBoundMs, kLoadingScreenStepMs, [events] {
        if (events != nullptr)
            events->update();
    });
    if (closed)
        return;
    KZ_LOG_WARNING("The loading screen did not close within %u ms; its thread is stopped\n", m_loadingScreenBoundMs);
    // The menus take the display over from here, so the loader must have ended.
    m_loader.stopAndJoin();
}

int32_t GameBase::run()
{
    // 1.
    loadObjectCollection();
    KZ_LOG_INFO("Init collection...done.\r\n");
    KZ_LOG_INFO("Splash initialization time %i ms\r\n", millisecondsSinceStart());
    // 2-4, with their lines.
    createEditorManagers();
    initTrack();
    loadBaseTrack();
    // 5. Track::postInit does nothing.
    KZ_LOG_INFO("m_pTrack->postInit();!\r\n");
    // 6.
    pollTitleStorage();
    KZ_LOG_INFO("m_pTMSHandler->poll()!\r\n");
    // 7. The frames spent loading are not caught up.
    if (m_pProgram != nullptr)
        m_pProgram->resetLogicTime(0);
    KZ_LOG_INFO("m_pProgram->resetLogicTime();\r\n");
    return 0;
}

void GameBase::onDone()
{
    // The last touch of this object by the worker: notified under the lock, since the owner may
    // delete the object as soon as it sees the change.
    std::lock_guard<std::mutex> hold(m_jobLock);
    m_jobFinished = true;
    m_jobEnded.notify_all();
}

bool GameBase::waitForStartupJob(uint32_t deadlineMs)
{
    if (!m_jobQueued)
        return true;
    {
        std::unique_lock<std::mutex> hold(m_jobLock);
        if (!m_jobEnded.wait_for(hold, std::chrono::milliseconds(deadlineMs), [this] { return m_jobFinished; })) {
            KZ_LOG_ERROR("The start-up job did not end within %u ms\n", deadlineMs);
            return false;
        }
    }
    m_jobQueued = false;
    return true;
}

bool GameBase::shutdown()
{
    // The work manager outlives this call: the track must not be deleted under the job.
    if (!waitForStartupJob()) {
        KZ_LOG_ERROR("The game is not shut down: the start-up job still uses its track and managers\n");
        return false;
    }
    m_loader.stopAndJoin();
    // 1. The trigger system unregisters from the track while the track is still there.
    delete m_pTriggerSystemManager;
    m_pTriggerSystemManager = nullptr;
    releaseTrack();
    m_pTrack = nullptr;
    // 2. The game state goes without its uninit.
    releaseRecorders();
    delete m_pGameState;
    m_pGameState = nullptr;
    // Nothing reaches the editor once the game state is gone; its states go with it.
    releaseEditor();
    // 3-5.
    releaseManagers();
    releaseTutorialHandler();
    // 6.
    unregisterSocialListeners();
    releaseMusic();
    releaseMenus();
    return true;
}

// Texture manager (service 14), its ninth operation with 1: the renderer.
void GameBase::prepareTextureManager() {}
// SteamWrapper's game language: the platform integration; without the client, none.
int32_t GameBase::getSteamLanguage()
{
    const SteamWrapper* steam = SteamWrapper::getInstance();
    return steam != nullptr ? steam->getLanguageId() : SteamWrapper::kLanguageUnknown;
}
// The rewards service's requests carry the game's five-character locale.
void GameBase::setPlatformLocale(const char* localeCode)
{
    Vexmar::Zor_GMVOnline* backEnd = Vexmar::Zor_GMVOnline::getInstance();
    if (backEnd != nullptr && backEnd->getRewardsManager() != nullptr)
        backEnd->getRewardsManager()->setLocale(localeCode, 5);
}
void GameBase::createSoundSystem()
{
    if (m_soundSystem != nullptr)
        return;
    m_soundSystem = new kz::soundsystem::SoundSystemFMOD();
    m_soundSystem->init(kz::String());
    m_soundSystem->loadProject("soundsystem\\win\\", "ZorvanKVQ.fev");
    // Registered silent too: users ask getActiveSoundSystem, which answers null then.
    kz::registerService<kz::soundsystem::SoundSystem>(m_soundSystem);
}
void GameBase::createProfile()
{
    if (m_pProfile != nullptr)
        return;
    m_pProfile = new PlayerProfileData();
    m_pProfile->createSections();
}
void GameBase::createObjectLibrary()
{
    if (m_pObjectCollection != nullptr)
        return;
    m_pObjectCollection = new kz::graphics::engine::ObjectCollection();
    kz::registerService<kz::graphics::engine::ObjectCollection>(m_pObjectCollection);
}
// The on-screen keyboard request, GameInfo, the camera controller, the two recorders (before
// the game modes) and EnduranceState (after the track result): bike and race play, game states.
void GameBase::createGameplayRecords()
{
    m_pVirtualKeyboard = new TextEntryRequest();
    m_pVirtualKeyboard->reset();
    m_pGameInfo = new GameInfo();
    m_pCameraController = new GameCameraController();
    m_pUserInputRecorder = new UserInputRecorder(0);
    m_pBikeMovementRecorder = new BikeMovementRecorder();
    m_pGameModeSupport = new GameModeSupport();
    m_pTrackResult = new TrackResult();
    m_pEnduranceState = new EnduranceState();
    m_pEnduranceState->clear();
}
// LeaderboardCaches (15), DataTranslator (17), UserTrackManager, SharingManager,
// LoadingStateHandler, SystemEventHandler, UserContentState, DialogHandler, TutorialHandler,
// DLCHandler and TMSHandler (18): sharing and content.
void GameBase::createOnlineHandlers()
{
    // 16. The statistics handler registers itself as it is made; its leaderboard listener is
    // given to both cache loaders here once the leaderboard caches exist.
    m_pStatsHandler = new StatsHandler();
    // 17. The statistics mapping of the online layer's query engine and writer.
    m_pDataTranslator = new DataTranslator();
    if (kz::online::StatsClient* stats = kz::online::StatsClient::getInstance())
        stats->setMapping(m_pDataTranslator);
    // 15. The leaderboard caches translate through the mapping and tell the statistics handler.
    m_pLeaderboardCaches = new LeaderboardCaches(m_pDataTranslator, m_pStatsHandler);
    // Its track loader and track are the game's, made after it.
    m_pUserTrackManager = new UserTrackManager();
    m_pLoadingStateHandler = new LoadingStateHandler();
    m_pLoadingStateHandler->attachFriendsListener();
    m_pDialogHandler = new DialogHandler();
    m_pTutorialHandler = new TutorialHandler();
    m_pTMSHandler = new TMSHandler();
    // It reads the title storage's kill switch and feeds.
    m_pSharingManager = new SharingManager(m_pUserTrackManager, m_pTMSHandler);
    m_pUserContentState = new UserContentState(m_pUserTrackManager, m_pSharingManager);
    m_pSharingManager->setUserContentState(m_pUserContentState);
    attachSystemEventHandler();
}
// The media event and the platform managers' reports reach the system event handler.
void GameBase::attachSystemEventHandler()
{
    if (m_pSystemEventHandler != nullptr)
        return;
    m_pSystemEventHandler = new SystemEventHandler();
    if (auto* events = kz::getService<kz::event::EventManager>())
        events->addListener(m_pSystemEventHandler, SystemEventHandler::kEventMask);
    if (kz::system::System* system = kz::system::System::getInstance()) {
        if (system->m_achievementManager != nullptr)
            system->m_achievementManager->setListener(m_pSystemEventHandler);
        if (system->m_profileManager != nullptr)
            system->m_profileManager->addListener(m_pSystemEventHandler);
        if (system->m_storageDeviceManager != nullptr)
            system->m_storageDeviceManager->setListener(m_pSystemEventHandler);
    }
}
void GameBase::detachSystemEventHandler()
{
    if (m_pSystemEventHandler == nullptr)
        return;
    if (kz::system::System* system = kz::system::System::getInstance()) {
        if (system->m_achievementManager != nullptr &&
            system->m_achievementManager->getListener() == m_pSystemEventHandler)
            system->m_achievementManager->setListener(nullptr);
        if (system->m_profileManager != nullptr)
            system->m_profileManager->removeListener(m_pSystemEventHandler);
        if (system->m_storageDeviceManager != nullptr &&
            system->m_storageDeviceManager->getListener() == m_pSystemEventHandler)
            system->m_storageDeviceManager->setListener(nullptr);
    }
    if (auto* events = kz::getService<kz::event::EventManager>())
        events->removeListener(m_pSystemEventHandler);
    delete m_pSystemEventHandler;
    m_pSystemEventHandler = nullptr;
}
// bikes.xml, items.xml, awards.xml, editortips.xml, prizes.csv, mpprizes.csv, tracks.xml and
// events.xml of pack 0: the game content and player profile.
void GameBase::readGameData()
{
    // 19. The bike catalogue.
    m_pBikeInfoManager = new BikeInfoManager();
    m_pBikeInfoManager->readBikes(0, kz::String("pack0/bikes.xml"));
    // The gear descriptions hand their defaults to the profile's gear section, made before this.
    if (m_pGearInfoManager == nullptr)
        m_pGearInfoManager = new GearInfoManager();
    m_pGearInfoManager->readGearPack(0, kz::String("pack0/items.xml"));
    // The catalogue's locks follow the profile's licence; 0 without a profile.
    m_pBikeInfoManager->setLicenceSource([this] {
        const MedalManager* medals = m_pProfile != nullptr ? m_pProfile->m_medals : nullptr;
        return medals != nullptr ? medals->getLicenseLevel() : 0;
    });
    // The awards.
    if (m_pAwardInfoManager == nullptr)
        m_pAwardInfoManager = new AwardInfoManager();
    m_pAwardInfoManager->readAwards(0, kz::String("pack0/awards.xml"));
    // The editor tips.
    if (m_pEditorTips == nullptr)
        m_pEditorTips = new EditorTips();
    m_pEditorTips->readTips(0, kz::String("pack0/editortips.xml"));
    // The prize tables before any events file, then the tracks before the events.
    m_pTrackInfoManager->readPrizes(0, kz::String("pack0/prizes.csv"));
    m_pTrackInfoManager->readMPPrizes(0, kz::String("pack0/mpprizes.csv"));
    m_pTrackInfoManager->addTrackPack(0, kz::String("pack0/tracks.xml"));
    m_pTrackInfoManager->addEventPack(0, kz::String("pack0/events.xml"));
    // The content packs add theirs once pack 0 is read: the first Menu frame enumerates them.
    if (m_pDLCHandler == nullptr)
        m_pDLCHandler = new DLCHandler(*this);
    m_pDLCHandler->requestRefresh();
}
// TrackLoader, Track, TrackRenderer and GameProcessor: the track world here; the track file
// format, the renderer and race play join around it.
void GameBase::createTrackWorld()
{
    m_pTrack = new Track(*m_worldContext);
    m_pTrack->setGhostOpponentDirectory(&GameGhostOpponentDirectory::instance());
    m_pTrackRenderer = new TrackRenderer(*m_pTrack);
    m_pTrackLoader = new TrackLoader(*m_pTrack);
    // Its init adds it to the playback listeners of the input recorder made at step 14.
    m_pGameProcessor = new GameProcessor(*m_pTrack);
    m_pGameProcessor->init();
}
// The first game state: the menus.
void GameBase::enterMenuState()
{
    switchState(new GameStateMenus());
}
// YoutubeListener, the video data callback, FacebookListener and the screenshot provider.
void GameBase::registerSocialListeners()
{
    if (m_pYoutubeListener == nullptr)
        m_pYoutubeListener = new YoutubeListener(this);
    if (m_pYoutubeDataCallback == nullptr)
        m_pYoutubeDataCallback = new VElbyYoutubeDataCallback(this);
    if (m_pFacebookListener == nullptr)
        m_pFacebookListener = new FacebookListener(this);
    SnsGraph::YoutubeGraph* video = SnsGraph::getYoutubeGraph();
    video->setCallback(m_pYoutubeListener);
    video->setDataCallback(m_pYoutubeDataCallback);
    SnsGraph::FacebookGraph* social = SnsGraph::getFacebookGraph();
    social->setCallback(m_pFacebookListener);
    social->setScreenShotCall(m_pScreenShotCall);
}
// TriggerSystemManager, then Editor: the trigger system and the editor.
void GameBase::createEditorManagers()
{
    // The Editor points at the Menu state from its construction on.
    createEditorStates();
    if (m_pTrack != nullptr && m_pTriggerSystemManager == nullptr)
        m_pTriggerSystemManager = new TriggerSystemManager(*m_pTrack);
    if (m_pTrack != nullptr && m_pEditor == nullptr)
        m_pEditor = new Editor();
}
// The track world: the base world "world/main" with the library's objects filed by their game
// groups, on the renderer (none yet).
void GameBase::initTrack()
{
    if (m_pTrack == nullptr)
        return;
    KZ_LOG_INFO("Starting track init %i ms\r\n", millisecondsSinceStart());
    m_pTrack->initWorld(m_pTrackRenderer);
    KZ_LOG_INFO("Track init done! %i ms\r\n", millisecondsSinceStart());
}
// The base track 0 and "Loaded base track! %i ms".
void GameBase::loadBaseTrack()
{
    if (m_pTrackLoader == nullptr)
        return;
    m_pTrackLoader->loadBaseTrack(0);
    KZ_LOG_INFO("Loaded base track! %i ms\r\n", millisecondsSinceStart());
}
// The title-managed storage's download, mount and retries.
void GameBase::pollTitleStorage()
{
    if (m_pTMSHandler != nullptr)
        m_pTMSHandler->poll();
}
// Track::teardown (the track world's removal of objects), then delete.
void GameBase::releaseTrack()
{
    // The editor goes after the track: a preview it shows leaves the track, and its light the
    // track's scene, while both still stand.
    if (m_pEditor != nullptr)
        m_pEditor->endPlacement();
    delete m_pTrackLoader;
    m_pTrackLoader = nullptr;
    // The renderer's graphics leave the track's scene while the track still stands.
    delete m_pTrackRenderer;
    m_pTrackRenderer = nullptr;
    delete m_pTrack;
    // The track tells the processor of its last changes while it goes; the processor stops its
    // leader timeout itself.
    delete m_pGameProcessor;
    m_pGameProcessor = nullptr;
}
void GameBase::releaseEditor()
{
    delete m_pEditor;
    m_pEditor = nullptr;
    deleteEditorStates();
}
// The camera controller and the two recorders.
void GameBase::releaseRecorders()
{
    delete m_pCameraController;
    m_pCameraController = nullptr;
    delete m_pUserInputRecorder;
    m_pUserInputRecorder = nullptr;
    delete m_pBikeMovementRecorder;
    m_pBikeMovementRecorder = nullptr;
}
// LeaderboardCaches, StatsHandler, GearInfoManager, BikeInfoManager, SystemEventHandler (after
// unregistering it) and AwardInfoManager.
void GameBase::releaseManagers()
{
    // 4. The leaderboard caches (their loaders tell the statistics handler), the statistics
    // handler, then the bike catalogue.
    delete m_pLeaderboardCaches;
    m_pLeaderboardCaches = nullptr;
    delete m_pStatsHandler;
    m_pStatsHandler = nullptr;
    delete m_pGearInfoManager;
    m_pGearInfoManager = nullptr;
    delete m_pBikeInfoManager;
    m_pBikeInfoManager = nullptr;
    delete m_pAwardInfoManager;
    m_pAwardInfoManager = nullptr;
    detachSystemEventHandler();
}
// A dialog still open answers nobody once the handler is gone.
void GameBase::releaseTutorialHandler()
{
    if (m_pTutorialHandler == nullptr)
        return;
    if (m_pDialogHandler != nullptr)
        m_pDialogHandler->removeListener(m_pTutorialHandler);
    delete m_pTutorialHandler;
    m_pTutorialHandler = nullptr;
}
// YoutubeListener, the video data callback and FacebookListener.
void GameBase::unregisterSocialListeners()
{
    SnsGraph::YoutubeGraph* video = SnsGraph::getYoutubeGraph();
    video->setCallback(nullptr);
    video->setDataCallback(nullptr);
    // The screenshot provider goes with the game, so the service forgets it too.
    SnsGraph::FacebookGraph* social = SnsGraph::getFacebookGraph();
    social->setCallback(nullptr);
    social->setScreenShotCall(nullptr);
    delete m_pYoutubeListener;
    m_pYoutubeListener = nullptr;
    delete m_pYoutubeDataCallback;
    m_pYoutubeDataCallback = nullptr;
    delete m_pFacebookListener;
    m_pFacebookListener = nullptr;
}
