#pragma once

#include "Source/tControlLayout.h"
#include "Source/tLoaderThread.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"
#include "kz/event/kzEventListener.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

namespace kz::soundsystem {
class Source;
class SoundSystemFMOD;
}

class DelayedOperationQueue;
class Program;

// Gameplay classes that GameBase owns once they exist; until then their members stay null.
class AwardInfoManager;
class BikeInfoManager;
class BikeMovementRecorder;
class DebrisRemovalList;
class DialogHandler;
class DLCHandler;
class Editor;
class EditorTips;
class EnduranceState;
class GameCameraController;
class GameInfo;
class GameModeSupport;
class GameProcessor;
class GameState;
class GameWorldContext;
class GearInfoManager;
class LeaderboardCaches;
class DataTranslator;
class LoadingStateHandler;
class PlayerProfileData;
class ScreenShotCall;
class SharingManager;
class StatsHandler;
class SystemEventHandler;
class TMSHandler;
class TextEntryRequest;
class Track;
class TrackInfoManager;
class TrackLoader;
class TrackRenderer;
class TrackResult;
class TriggerSystemManager;
class TutorialHandler;
class UserContentState;
class UserInputRecorder;
class UserTrackManager;
class LogicClock;
class WorldContext;
class YoutubeListener;
class FacebookListener;
class VElbyYoutubeDataCallback;

namespace kz {
class BaseObject;
class DBNode;
class VideoEncoder;
class YUV420VideoFrame;
class InputStream;
class FlashMenuHost;
class FlashMovie;
namespace graphics {
class Shader;
class Texture;
}
namespace graphics::engine {
class ObjectCollection;
class ParticleObject;
}
namespace localization {
class LocalizatorImpl;
}
namespace event {
class DeviceInfo;
}
namespace thread {
class Mutex;
class Semaphore;
}
} // namespace kz

// The one object of the game itself: it creates and owns the gameplay managers, the current game
// state, the track world, the menus and the delayed-operation queue. Program creates it and calls
// init once on the main thread; init queues the object itself as a work-manager job whose body,
// run, builds the track world on a worker. The job's done flag (isDone) is "start-up job done":
// nothing touches the track, the editor or the trigger system before it is set.
class GameBase : public kz::Singleton<GameBase>, public kz::event::EventListener, public kz::thread::Job {
public:
    // Language ids of the table every part of the game shares.
    static constexpr int32_t kEnglish = 126;
    // m_pendingInviteUser when no invitation is pending.
    static constexpr uint32_t kNoInviteUser = 254;
    // Events GameBase listens to: 2, 4 and 8192.
    static constexpr uint32_t kEventMask = 0x2006;
    // Highest content-pack number with an object collection of its own.
    static constexpr int32_t kLastPack = 256;
    // The pack whose strings init loads besides the base files.
    static constexpr int32_t kBaseStringsPack = 98;
    // How long init waits for the loading screen to close, and the longest of its single waits.
    static constexpr uint32_t kLoadingScreenBoundMs = 30000;
    static constexpr uint32_t kLoadingScreenStepMs = 1;

    GameBase();
    ~GameBase() override;

    GameBase(const GameBase&) = delete;
    GameBase& operator=(const GameBase&) = delete;

    // What the world asks of this game; handed to the track the game makes, and to a test's.
    WorldContext& worldContext();
    // The logic clock of the program init was given; the absent one before init and without one.
    LogicClock& logicClock();

    // Main thread, once, from Program::init. Always true.
    bool init(Program* program);
    // The start-up job, on a worker of the work manager. Returns 0.
    int32_t run() override;
    // Wakes a shutdown that waits for the job; nothing else.
    void onDone() override;
    // Main thread, before the object is deleted. Waits for the start-up job first, until the stop
    // deadline: a job still running then is logged and everything it reads is kept (false); a
    // later call, once it has ended, shuts down.
    bool shutdown();

    // Main thread, from the event manager: a profile's sign-out (8192, sub-kind 3), the platform
    // guide (2) and controllers (4) become menu calls and, for the active profile, a reset of its
    // game state; every event is logged, other sub-kinds only that.
    bool onEvent(const kz::event::Event& event) override;
    // Forgets the active profile's game state: the statistics session, the endurance flag, the
    // tutorial messages, the multiplayer processor, the matchmaking statistics and the track's
    // pause requests.
    void clearActiveProfileState();

    // Whether the start-up job has run: until then no delayed operation of rows 0 to 5 runs and
    // the state's menu tick and the track's frame steps wait.
    bool isStartupJobDone() const { return isDone(); }
    // Whether what the start-up job builds (the track, its renderer, the editor) may be read from
    // any row: the job has run, or none was ever queued (a game put together without it).
    bool isStartupWorldReadable() const { return !m_jobQueued.load(std::memory_order_acquire) || isDone(); }
    // Main thread: waits until the start-up job has run (at once when it was never queued), for at
    // most the deadline; false, logged, when it still runs then. init returns once the loading
    // screen has closed, which may be before the job's last steps.
    bool waitForStartupJob(uint32_t deadlineMs);
    bool waitForStartupJob() { return waitForStartupJob(m_stopDeadlineMs); }

    // The frame's work. Main thread between frames, with no worker row running (not in frames
    // that only repeat the last drawing).
    void prepareTick(bool logicOnly);
    // Logic row.
    void logicTick();
    // Menu row: the menu movies, delayed-operation rows 6 and 7, the pads' menu keys; it hands the
    // finished menu frame to the Render row.
    void menuUpdate();
    // Render row: the state's drawing, then, once the Menu row has finished its frame, the menus.
    void renderUpdate();
    // Particles and Culler rows: forwarded to the current state.
    void tickParticles();
    void tickCuller();
    // Platform-client row, after the platform update: the video capture's encoding, and the end
    // of a recording whose stop the Render row has seen. The encoder's result, else 0.
    int32_t pollVideoRecording();

    // Makes the state current and owns it from then on; the previous state is uninitialised and
    // deleted first. Main thread, between frames. Returns the new state's init.
    bool switchState(GameState* state);
    // The race processor's share of a state's menu tick (GameState::tickMenu).
    virtual void tickProcessorMenu();
    // Leaves the running game (the menus' "exitInGame"): the track's pause requests are dropped
    // between frames, the main loop paces freely, the race state goes back to StateInited, and
    // then a single-player run is closed by the statistics handler, a multiplayer one by its race
    // flow. Main thread, between frames (tGameBaseInGame.cpp).
    void exitInGame();

    // From the menu functions "menuManagerReady" and "reInitFlash" (Menu row).
    void setMenuManagerReady();
    // The messaging component's party re-read: the menus' party buttons follow the member count
    // once the menus are up.
    static void updatePartyButtons(uint32_t memberCount);
    void requestReinitMenus();
    bool isMenuManagerReady() const { return m_menuManagerReady.load(std::memory_order_acquire) != 0; }
    // Whether a tutorial popup shows over the game.
    bool isTutorialPopupShowing() const;
    bool isReinitMenusRequested() const { return m_reinitMenusRequested.load(std::memory_order_acquire) != 0; }
    // Main thread: whether the player now uses a pad rather than the mouse and keyboard.
    void setUsingController(bool usingPad);

    // Menu input from Program::onEvent (main thread); each goes to the main menu movie and, when
    // present, the overlay movie. A key reaches them as user 0's and only when its state changes.
    void sendMouseButton(uint32_t button, bool pressed);
    void sendMouseMove(int32_t x, int32_t y);
    void sendMouseWheel(int32_t delta);
    void sendKey(uint32_t key, bool pressed);

    // The control layouts: which device controls drive which game controls of the control mapper
    // (service 9) on every device that the event manager (service 11) lists at the call. Main
    // thread, from game-state, editor-state and menu transitions. Every unregister operation but
    // the object picker's first clears the mapper's flags and values of all users.
    // The menus' pad layout.
    void registerPadControls();
    void unregisterPadControls();
    // The menus' keyboard layout; the replay has its own few keys.
    void registerKeyboardControls();
    void unregisterKeyboardControls();
    // Riding with the bindings each player chose in the options; registering assigns the device
    // slots to their players, unregistering gives every device back to its default player.
    void registerGameplayControls();
    void unregisterGameplayControls();
    // Mouse and keyboard in the editor and in the garage.
    void registerEditorControls();
    void unregisterEditorControls();
    void registerGarageControls();
    void unregisterGarageControls();
    // The editor's object picker takes Esc from the editor's menu key; leaving gives it back only
    // when restoreMenuKey is set.
    void enterObjectPickerControls();
    void leaveObjectPickerControls(bool restoreMenuKey);
    // Whether the current state shows a replay, which changes the keyboard and riding layouts.
    bool isReplayState() const;
    // Whether the current state is the editor's.
    bool isEditorState() const;

    // Whether the main menu movie was last told the key is down (false without the movie).
    bool isMenuKeyDown(uint32_t user, uint32_t key) const;

    // Game controls the menus read: the four directions (0 left, 1 right, 2 up, 3 down), their
    // digital-pad twins from kDigitalPadControl on, and the interval of their auto-repeat.
    static constexpr uint32_t kMenuDirectionCount = 4;
    static constexpr uint32_t kDigitalPadControl = 22;
    static constexpr uint32_t kMenuRepeatMs = 100;
    // Rows the Menu row runs while the menus are ready, and the Particles row's row.
    static constexpr int32_t kFirstMenuRow = 6;
    static constexpr int32_t kSecondMenuRow = 7;
    static constexpr int32_t kParticlesRow = 8;

    kz::FlashMenuHost* getMenuManager() const { return m_pMenuManager; }
    // "GameEntry.swf", or null while it is missing.
    kz::FlashMovie* getMenuMovie() const { return m_pMenuMovie; }
    kz::FlashMovie* getOverlayMovie() const { return m_pOverlayMovie; }
    // The video-recording overlay "SaveReplayOverlay.swf" on a host of its own, made when absent;
    // hidden, the movie goes before its host.
    void showRecordingOverlay();
    void hideRecordingOverlay();
    // The program's "config.xml" tree, and the request to read it once.
    kz::DBNode* getConfig() const;
    void loadConfig();
    bool hasPendingInvite() const { return m_pendingInviteUser != kNoInviteUser; }

    // The language table: the ids the game supports, the locale code each hands to the platform
    // client and the font file its menus use.
    static bool isSupportedLanguage(int32_t language);
    static const char* getLocaleCode(int32_t language);
    static const char* getMenuFontFile(int32_t language);
    // The Steam client's language if supported, else the system's, else English.
    static int32_t chooseLanguage(int32_t steamLanguage, int32_t systemLanguage);

    // The object library, pack strings and sound projects of the base game and the content packs.
    void loadObjectCollection();
    void loadPackObjectCollections();
    void loadObjectCollectionFile(const kz::String& path, int32_t pack);
    void loadPackStrings(int32_t pack);
    void loadSoundProject(const kz::String& path);
    // Whether the object-collection file has been read (its path hash is in the loaded set).
    bool isObjectCollectionFileLoaded(const kz::String& path) const;
    int32_t getLoadedObjectCollectionCount() const { return m_loadedCollectionFiles.getCount(); }
    // The name of the event project a sound-project tree names: the value "file" of the first
    // node "soundproject" anywhere below the root; empty when there is none.
    static kz::String findSoundProjectFile(const kz::DBNode* tree);

    // Read by the main loop on odd frames: above 0 logic only, below 0 drawing only.
    int32_t getSpeedRequest() const { return m_speedRequest.load(std::memory_order_relaxed); }
    void setSpeedRequest(int32_t request) { m_speedRequest.store(request, std::memory_order_relaxed); }

    int32_t getLanguage() const { return m_language; }
    LoaderThread& getLoaderThread() { return m_loader; }
    // How long init waits for the loading screen to close.
    void setLoadingScreenBound(uint32_t milliseconds) { m_loadingScreenBoundMs = milliseconds; }
    // How long shutdown waits for the start-up job.
    void setStopDeadlineMs(uint32_t milliseconds) { m_stopDeadlineMs = milliseconds; }

    // Members, read and called directly by the rest of the game.
    Program* m_pProgram = nullptr;
    GameState* m_pGameState = nullptr;
    Track* m_pTrack = nullptr;
    // The object library (service 17), made by init.
    kz::graphics::engine::ObjectCollection* m_pObjectCollection = nullptr;
    // The particle worlds of the emitters and ribbons (service 40) and of the billboards
    // (service 41), made by init and kept for the game's life.
    kz::Ref<kz::graphics::engine::ParticleObject> m_particleWorlds[2];
    TrackRenderer* m_pTrackRenderer = nullptr;
    TrackResult* m_pTrackResult = nullptr;
    GameCameraController* m_pCameraController = nullptr;
    UserInputRecorder* m_pUserInputRecorder = nullptr;
    BikeMovementRecorder* m_pBikeMovementRecorder = nullptr;
    GameInfo* m_pGameInfo = nullptr;
    GameModeSupport* m_pGameModeSupport = nullptr;
    GameProcessor* m_pGameProcessor = nullptr;
    DelayedOperationQueue* m_pDelayedOperationQueue = nullptr;
    DebrisRemovalList* m_pDebrisRemovalList = nullptr;
    Editor* m_pEditor = nullptr;
    TriggerSystemManager* m_pTriggerSystemManager = nullptr;
    TrackLoader* m_pTrackLoader = nullptr;
    TrackInfoManager* m_pTrackInfoManager = nullptr;
    GearInfoManager* m_pGearInfoManager = nullptr;
    BikeInfoManager* m_pBikeInfoManager = nullptr;
    // The pending request for a text from the player; made by init.
    TextEntryRequest* m_pVirtualKeyboard = nullptr;
    PlayerProfileData* m_pProfile = nullptr;
    EnduranceState* m_pEnduranceState = nullptr;
    SharingManager* m_pSharingManager = nullptr;
    LoadingStateHandler* m_pLoadingStateHandler = nullptr;
    UserTrackManager* m_pUserTrackManager = nullptr;
    UserContentState* m_pUserContentState = nullptr;
    AwardInfoManager* m_pAwardInfoManager = nullptr;
    DialogHandler* m_pDialogHandler = nullptr;
    TutorialHandler* m_pTutorialHandler = nullptr;
    DLCHandler* m_pDLCHandler = nullptr;
    EditorTips* m_pEditorTips = nullptr;
    TMSHandler* m_pTMSHandler = nullptr;
    LeaderboardCaches* m_pLeaderboardCaches = nullptr;
    StatsHandler* m_pStatsHandler = nullptr;
    // The statistics mapping of the online layer's query engine and writer.
    DataTranslator* m_pDataTranslator = nullptr;
    SystemEventHandler* m_pSystemEventHandler = nullptr;
    kz::FlashMenuHost* m_pMenuManager = nullptr;
    kz::FlashMovie* m_pMenuMovie = nullptr;
    kz::FlashMenuHost* m_pOverlayHost = nullptr;
    kz::FlashMovie* m_pOverlayMovie = nullptr;
    kz::thread::Semaphore* m_pRenderSemaphore = nullptr;
    // Set by the Menu row once its frame is finished (released with everything written before),
    // acquired by the Render row before it draws the menus, cleared between frames.
    std::atomic<uint8_t> m_menuFrameReady{0};
    uint8_t m_musicAllowed = 1;
    uint8_t m_analogMenuNavigation = 1;
    kz::String m_musicName;
    int32_t m_language = -1;
    uint32_t m_statisticsTag = 0;
    float m_musicFadeOutStep = 0.0f;
    float m_musicFadeInStep = 0.0f;
    float m_musicFadeLevel = 1.0f;
    float m_smoothedMusicVolume = 1.0f;
    float m_smoothedGameVolume = 1.0f;
    // Kept by the Logic row's volume step; the menus' first entry of a profile (a Menu row native)
    // sets them from the profile's options.
    std::atomic<uint32_t> m_lastVoiceOver{0};
    std::atomic<uint8_t> m_lastSoundFXVolume{0};
    std::atomic<int32_t> m_volumeIndicatorCountdown{-1};
    // Written by the Menu row and the main thread, read by the other: released and acquired.
    std::atomic<uint8_t> m_menuManagerReady{0};
    uint8_t m_reinitPollCount = 0;
    uint8_t m_vibrationInMenus = 0;
    uint32_t m_pendingInviteUser = kNoInviteUser;
    std::atomic<uint8_t> m_reinitMenusRequested{0};
    kz::String m_savedMusicName;
    kz::String m_currentMenuName;
    uint8_t m_pendingStorageWarning = 0;
    YoutubeListener* m_pYoutubeListener = nullptr;
    VElbyYoutubeDataCallback* m_pYoutubeDataCallback = nullptr;
    FacebookListener* m_pFacebookListener = nullptr;
    ScreenShotCall* m_pScreenShotCall = nullptr;
    uint8_t m_usingPad = 0;

    // ---- Screen capture: replay video, result thumbnails and screenshots (tGameBaseCapture.cpp) ----
    // The Menu row asks for a recording to start or stop; the Render row applies the request and
    // captures; the platform-client row encodes and, once the Render row has seen a stop, finishes
    // the file and releases everything. These atomics are all that passes between them.
    enum RecordingState : uint8_t { RecordingIdle = 0, RecordingRunning = 1, RecordingStopped = 2 };
    enum StartRequest : uint8_t { StartNone = 0, StartWaiting = 1, StartApplying = 2 };
    static constexpr uint32_t kThumbnailCount = 32;
    static constexpr int32_t kThumbnailWidth = 240;
    static constexpr int32_t kThumbnailHeight = 150;
    static constexpr int32_t kHighestRecordingQuality = 2;
    static constexpr const char* kCaptureShader = "shaders/gpuRGB2YUV.sd";
    static constexpr const char* kStretchShader = "shaders/stretch.sd";

    // Menu row ("requestReplayRender"): with overlayOnly the overlay alone is shown and given the
    // input recording's length; else the recording starts at the Render row's next frame. 0, or
    // -1 while one is recording or waits to start.
    int32_t startVideoRecording(const char* path, int32_t width, int32_t height, int32_t quality,
                                float framesPerSecond, bool overlayOnly);
    // Menu row ("requestRenderVideoCancel"), also the normal end: the overlay goes at once, the
    // file is finished by the platform-client row. 0.
    int32_t stopVideoRecording();
    // The end of the stream to the encoder and the resources released; -1 when not recording.
    int32_t finishVideoRecording();
    void releaseVideoCapture();
    // Thumbnails of the ridden track every interval; -1 for an interval of 0.
    int32_t startThumbnailCapture(uint32_t intervalMs);
    // The count and the pictures stay for the results menu. 0.
    int32_t stopThumbnailCapture();
    uint32_t getThumbnailCount() const { return m_thumbnailCount; }
    uint32_t getThumbnailRingIndex() const { return m_thumbnailRingIndex; }
    // The ring's texture at the index; null from kThumbnailCount on.
    kz::graphics::Texture* getThumbnail(uint32_t index) const;
    // The next drawn frame is grabbed without the menus (the editor's track pictures).
    void requestScreenshot() { m_grabWithoutMenusRequested.store(1, std::memory_order_release); }
    // The next drawn frame is grabbed with the menus (the social layer's screenshot).
    void requestScreenshotWithMenus() { m_grabWithMenusRequested.store(1, std::memory_order_release); }
    // The last grab, handed over to the caller (who releases it); null when there is none.
    kz::graphics::Texture* takeScreenshot();
    // Whether a grab waits to be taken.
    bool hasScreenshot() const { return bool(m_pScreenshotTexture); }
    // init's step: the two capture shaders and the 32 thumbnail textures, those not loaded yet.
    void prepareCaptureResources();
    // Render-row steps of renderUpdate: the requests applied, then the capture sources, the video
    // frame, the thumbnail and the screenshot file, in this order.
    void captureFrames();
    void updateCaptureSources();
    void captureVideoFrame();
    void captureThumbnail();
    void grabScreenshot();
    uint8_t getRecordingState() const { return m_recording.load(std::memory_order_acquire); }
    bool isStopRecordingRequested() const { return m_stopRecordingRequested.load(std::memory_order_acquire) != 0; }
    kz::VideoEncoder* getVideoEncoder() const { return m_pVideoEncoder; }
    // The conversion targets (0 Y, 1 U, 2 V) and the capture source, for the Render row and tests.
    kz::graphics::Texture* getConversionTarget(int32_t plane) const { return m_pConversionTargets[plane].get(); }
    kz::graphics::Texture* getVideoCaptureSource() const { return m_pVideoCaptureSource.get(); }
    uint64_t getFrameInterval() const { return m_frameInterval; }

    std::atomic<uint8_t> m_recording{RecordingIdle};
    std::atomic<uint8_t> m_stopRecordingRequested{0};

    // ---- Music, sound categories and volume (tGameBaseMusic.cpp) ----
    // The music is switched from the main and Menu threads while the Logic thread plays, tests and
    // sets parameters on it: m_musicLock guards the current music, the paused ones and the
    // stopping ones in every operation, and none of them is deleted outside it.
    // Switches to the named event: a paused one of that name resumes, else a new one starts; a
    // name without an event plays nothing but is kept as asked for.
    void playMusic(const char* name);
    // The current music is paused and kept for a later playMusic of its name.
    void pauseMusic();
    // The current music stops and is deleted once a tick finds it silent.
    void stopMusic();
    void setMusicParameter(const char* name, float value);
    bool isMusicPlaying();
    // A fade-out step of 0.0 silences the music at once.
    void setMusicFade(float fadeOutStep, float fadeInStep);
    // The name last asked for by playMusic; empty after a pause or a stop.
    kz::String getMusicName() const;
    // The main movie's "MenuManager.currentMenuName"; false when there is none.
    bool readCurrentMenuName(kz::String& name) const;
    // Logic row, every tick: the four category volumes from the options.
    void updateVolumeSettings();
    // Both motors of every connected pad to 0.
    static void stopPadVibration();
    // The track renderer's camera object, which the voice-overs sound from.
    virtual kz::BaseObject* getVoiceOverObject() const;
    // The current, paused and stopping music deleted; before the sound service goes.
    void releaseMusic();
    kz::soundsystem::Source* m_pMusicEvent = nullptr;
    // Leaving a public race: the telemetry record of the quit (not for a user track).
    void recordQuitTelemetry();

protected:
    // The riding bindings of a device slot (0 and 1 the keyboards, 2 to 5 the pads), read from
    // the options section of the profile; ten zero bytes while there is none.
    virtual ControlLayout::RidingBindings readRidingBindings(uint32_t deviceSlot) const;

    // The loading screen's body for the "Loader" thread: the movie and the display join here.
    virtual LoadThreadClass* createLoadingScreen();

    // The recording's encoder: VP8 into a WebM file.
    virtual kz::VideoEncoder* createVideoEncoder();

private:
    // The steps of init whose subsystems are not built yet; each is filled by that subsystem.
    void prepareTextureManager();
    int32_t getSteamLanguage();
    void setPlatformLocale(const char* localeCode);
    void createMenuManager();
    void createSoundSystem();
    void createProfile();
    void registerInputDevices();
    // The control layouts' steps over the options section of the profile.
    void storeInputDevice(kz::event::DeviceInfo* device);
    void assignDevicesToPlayers();
    void restoreDefaultPlayers();
    void startLoaderMusic();
    // The script machine in the sandbox profile with the engine's interface, from the <script>
    // settings of the engine configuration, handed to the Program; none when scripts are off.
    void createScriptMachine();
    void createObjectLibrary();
    void createGameplayRecords();
    void createOnlineHandlers();
    // Made, registered and attached by createOnlineHandlers; detached, unregistered and deleted
    // by releaseManagers.
    void attachSystemEventHandler();
    void detachSystemEventHandler();
    void readGameData();
    void createTrackWorld();
    void loadMainMenuMovie();
    void enterMenuState();
    void registerSocialListeners();
    // The event kinds of onEvent.
    void onProfileSignedOut(uint32_t user);
    void onControllerDisconnected(uint32_t user, uint32_t value);
    void onControllerConnected(uint32_t user, uint32_t value);

    // init's own steps.
    void chooseLanguage();
    void createLocalizator();
    void queueStartupJob();
    void waitForLoadingScreen();

    // The steps of run, filled by the object library, the trigger system, the editor and the
    // track world.
    void createParticleServices();
    void setObjectLibraryReady(bool ready);
    void readCollection(kz::InputStream& stream, int32_t pack);
    void buildAtlases();
    void createEditorManagers();
    void initTrack();
    void loadBaseTrack();
    void pollTitleStorage();

    // shutdown's steps for members of classes not built yet.
    void releaseTrack();
    void releaseRecorders();
    void releaseEditor();
    void releaseManagers();
    void releaseTutorialHandler();
    // The overlay, the main movie and the main host, in that order.
    void releaseMenus();
    void unregisterSocialListeners();

    // Per-frame steps whose subsystems are not built yet; each is filled by that subsystem.
    void countDownObjectSoundMute();
    void prepareTrackFrame();
    void updateDebrisRemoval();
    void clearTriggeredObjects();
    void reinitMenusWhenIdle();
    void updateCameraController();
    bool isEditorTestDriving() const;
    // The program's frame mode in which the gameplay camera stands still.
    static constexpr uint32_t kCameraFrozenFrameMode = 3;
    void finishTrackFrame();
    void processContentSharingQueue();
    void updateMenuHost();
    void updateMenuMusic();
    void reapStoppedMusic();
    // What the volume work reads from the display and the track renderer.
    bool isApplicationActive() const;
    float getUnderwaterVolumeFactor() const;
    void processSocialTasks();
    void updateSoundSystem(float step);
    void setMenuViewports();
    void sendStateMenuInfo();
    void sendEditorOverlayTexts();
    void sendMenuKey(uint32_t user, uint32_t key, bool down);
    void advanceMenuMovies();
    void updateOnlineManagers();
    void updateDeferredRendererSettings();
    void beginRenderer();
    void grabScreen(bool withMenus);
    void drawMenuMovie();
    void drawOverlayMovie();
    void bindBackBuffer();
    void endDeferredFrame();
    void endRenderer();
    void sendUsingController(bool usingPad);
    void sendStorageWarning();

    // exitInGame's last step by game type.
    void exitInGameStatistics();
    void leaveMultiplayerSession();

    // menuUpdate's pad keys and renderUpdate's wait for the menu frame.
    void updateMenuKeys();
    void waitForMenuFrame();

    // The milliseconds since the program's start-up time stamp.
    static int32_t millisecondsSinceStart();

    // Whether the start-up job was handed over, and its end (onDone has let go of the lock: the
    // worker's last touch of this object).
    std::atomic<bool> m_jobQueued{false};
    std::mutex m_jobLock;
    std::condition_variable m_jobEnded;
    bool m_jobFinished = false;
    uint32_t m_stopDeadlineMs = kz::thread::ThreadLife::kDefaultDeadlineMs;
    bool m_listening = false;
    uint32_t m_loadingScreenBoundMs = kLoadingScreenBoundMs;
    std::atomic<int32_t> m_speedRequest{0};
    kz::localization::LocalizatorImpl* m_localizator = nullptr;
    kz::thread::Mutex* m_musicLock = nullptr;
    kz::HashMap<uint32_t, kz::soundsystem::Source*> m_musicCache;
    kz::List<kz::soundsystem::Source*> m_stoppingMusic;
    // The sound service this object made (service 36 while it lives).
    kz::soundsystem::SoundSystemFMOD* m_soundSystem = nullptr;
    LoaderThread m_loader;
    kz::HashMap<uint32_t, uint8_t> m_loadedCollectionFiles;
    std::unique_ptr<GameWorldContext> m_worldContext;

    // Screen capture's own steps and records (tGameBaseCapture.cpp).
    void applyRecordingRequests();
    // The destructor's share: the screenshot provider, the video capture, the shaders, the
    // thumbnails and the last grab.
    void releaseCaptureResources();
    void startRecordingNow();
    void showOverlayForRecording(bool withController);
    // The parameters of the start the Menu row asked for; read by the Render row once published.
    struct RecordingRequest {
        kz::String path;
        int32_t width = 0;
        int32_t height = 0;
        int32_t quality = 0;
        float framesPerSecond = 0.0f;
    };
    RecordingRequest m_recordingRequest;
    std::atomic<uint8_t> m_startRecordingRequested{StartNone};
    kz::Ref<kz::graphics::Texture> m_pVideoCaptureSource;
    kz::Ref<kz::graphics::Texture> m_pConversionTargets[3];
    kz::Ref<kz::graphics::Texture> m_pStagingCopies[3];
    kz::YUV420VideoFrame* m_pVideoFrame = nullptr;
    kz::VideoEncoder* m_pVideoEncoder = nullptr;
    kz::Ref<kz::graphics::Shader> m_pCaptureShader;
    uint64_t m_frameInterval = 0;
    uint64_t m_recordingStart = 0;
    uint64_t m_lastCapturedFrame = 0;
    uint32_t m_thumbnailInterval = 0;
    uint32_t m_thumbnailCount = 0;
    uint32_t m_thumbnailRingIndex = 0;
    uint32_t m_lastThumbnailTime = 0;
    kz::Ref<kz::graphics::Texture> m_pThumbnailSource;
    kz::Ref<kz::graphics::Texture> m_pReductionTarget;
    kz::Ref<kz::graphics::Texture> m_thumbnails[kThumbnailCount];
    kz::Ref<kz::graphics::Shader> m_pStretchShader;
    kz::Ref<kz::graphics::Texture> m_pScreenshotTexture;
    std::atomic<uint8_t> m_grabWithoutMenusRequested{0};
    std::atomic<uint8_t> m_grabWithMenusRequested{0};
    bool m_overlayMissingReported = false;
};
