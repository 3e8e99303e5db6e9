#pragma once

#include "Source/tCommandLine.h"
#include "Source/tGameControlNames.h"
#include "Source/tFrameStatistics.h"
#include "Source/tMainLoop.h"
#include "Source/tWorkerThreads.h"
#include "Source/gameplay/track/tWorldContext.h"
#include "kz/base/kzSingleton.h"
#include "kz/file/kzFileManager.h"
#include "kz/event/kzEventListener.h"
#include "kz/online/kzOnlineKeys.h"
#include "kz/thread/kzThreadLife.h"

#include <cstdint>
#include <memory>
#include <string>

class VelbySlotFiles;

namespace kz {
class DBNode;
class PhysicsSetup;
class SquirrelVirtualMachine;
struct CurrentContext;
namespace controls {
class GameControlMapper;
}
namespace graphics {
class Display;
class GraphicConfig;
class FactoryRegistry;
class FrameDumper;
class WinDX11Renderer;
class WinDX11RenderStateCache;
class ImageLoaderManager;
class MaterialManager;
class TextureManagerImpl;
namespace engine {
class ObjectConstantManager;
class ObjectManager;
class VirtualTexture;
}
} // namespace graphics
namespace event {
class EventManager;
class WinAPIEventProvider;
class XboxEventProvider;
} // namespace event
namespace system {
class SaveSlots;
}
namespace online {
class GMVContentSharingClient;
class gmvYouTubeClient;
class implHovServiceClient;
} // namespace online
} // namespace kz
namespace Vexmar {
class Zor_GMVOnline;
}
namespace kz {
namespace thread {
class WorkManager;
}
} // namespace kz

// The file manager's answer to every open attempt and memory-file read: 0, so that no open is
// repeated and reads are only reported.
class DemoRun;
class MenuRobot;
class OnlineDemoRun;
class SharingDemoRun;

class ZorvanFileOperationHandler : public kz::file::FileOperationHandler {
public:
    explicit ZorvanFileOperationHandler(class Program* program) : m_program(program) {}
    int onFileOperation(const kz::String& path, int operation, bool failed) override;

private:
    class Program* m_program;
};

// The process-wide object that builds the engine around the game: init creates the runtime
// services into the numbered service registry and starts the worker rows, run is the 60 Hz main
// loop, stop ends it after the frame in progress, and shutdown releases everything init made.
class Program : public kz::Singleton<Program>,
                public kz::event::EventListener,
                public LogicClock,
                private MainLoopHost,
                private WorkerRowWork {
public:
    // The platform save slot that holds the player's profile, and its size.
    static constexpr uint32_t kProfileSlot = 1;
    static constexpr const char* kProfileSlotName = "ZorvanPCProfile";
    static constexpr uint32_t kProfileSlotSize = 3000;
    static constexpr int32_t kWorkManagerThreads = 16;
    // The data pack the game cannot start without, from the folder the game runs in (game/).
    static constexpr const char* kDataPack = "../build/data/data.pak";

    Program();
    ~Program() override;

    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Builds everything, in the start-up order; the offline-mode byte stays the caller's. False,
    // with the exit status -1, when no graphics driver gives a device: shutdown then releases
    // what was made.
    bool init(uint8_t* offlineMode);
    // The main loop; returns once stop has been asked and the frame in progress has ended.
    void run();
    // Any thread: the loop leaves after the current frame.
    void stop();
    // Stops and joins the worker rows and waits for the work manager's jobs, then releases what
    // init made, in order, waits for the file manager's requests and deletes it, deletes the work
    // manager and last the System (which stops its subsystems' threads). Safe to call once init
    // has run, also when init stopped early.
    // False when a worker row or a work manager's job did not end by the deadline: the services
    // (and this object) are then left to the process, since the row or job may still use them.
    // Called again once it has ended, shutdown goes on from there.
    bool shutdown();
    // How long shutdown waits for the work manager's jobs and the System's subsystem threads; the
    // stop deadline unless changed.
    void setShutdownDeadlineMs(uint32_t deadlineMs) { m_shutdownDeadlineMs = deadlineMs; }

    // Reads "config.xml" once into a data tree; a missing file leaves the tree null and is tried
    // again by the next call.
    void loadConfigXml();
    kz::DBNode* getConfigXml() const { return m_configXml; }
    // The "config.xml" tree as the files give it (the caller's to delete); null without one.
    static kz::DBNode* readConfigXml(kz::file::FileManager* files);

    // Menu input forwarding; nothing happens while there is no game.
    bool onEvent(const kz::event::Event& event) override;
    // The names by which the menus address game controls, hashed when the program is created.
    const GameControlNames& getControlNames() const { return m_controlNames; }

    // The options menu's commit: the display takes the configured window mode and size.
    void requestWindowMode() { applyWindowMode(); }

    // The logic clock the world steers: the main loop's, and its render monitor's timing.
    void stepLogicTime(int32_t ticks) override { m_loop.stepLogicTime(ticks); }
    int32_t logicTicksBehind() override { return m_loop.ticksBehind(); }
    void resetLogicTime(int32_t milliseconds) override { m_loop.resetLogicTime(milliseconds); }
    bool isMainThread() const override { return m_loop.isOwnerThread(); }
    void restartFrameTiming() override { m_rows.getRenderMonitor().reset(); }
    int64_t frameStart() const override { return m_loop.getFrameStart(); }

    // Creates the semaphores and the six worker threads; the last step of init.
    bool startThreads();
    bool beginRowWork(int32_t row) { return m_rows.beginRowWork(row); }
    void endRowWork(int32_t row) { m_rows.endRowWork(row); }

    uint32_t getPacingMode() const { return m_loop.getPacingMode(); }
    void setPacingMode(uint32_t mode) override { m_loop.setPacingMode(mode); }
    uint8_t getPresentArgument() const { return m_loop.getPresentArgument(); }
    void setPresentArgument(uint8_t argument) { m_loop.setPresentArgument(argument); }
    uint32_t getFrameMode() const { return m_loop.getFrameMode(); }
    bool isRunning() const { return m_loop.isRunning(); }

    MainLoop& getMainLoop() { return m_loop; }
    WorkerRows& getWorkerRows() { return m_rows; }
    RenderMonitor& getRenderMonitor() { return m_rows.getRenderMonitor(); }
    // Whether the platform client was asked to run offline ("-velby_offline_mode").
    bool isOfflineMode() const { return m_offlineMode != nullptr && *m_offlineMode != 0; }

    // Frames after which the loop stops by itself (0: no limit); from ZORVAN_MAX_FRAMES.
    void setMaxFrames(uint32_t frames) { m_maxFrames = frames; }
    // The automated online race of the command line; when asked, init makes it in place of the
    // automated run and the menu robot.
    void setOnlineRace(const CommandLine::OnlineRace& race) { m_onlineRace = race; }
    OnlineDemoRun* getOnlineDemoRun() const { return m_onlineDemoRun.get(); }
    // The shared track's run of the command line; when asked, init makes it in place of the
    // automated run and the menu robot.
    void setSharedTrack(const CommandLine::SharedTrack& shared) { m_sharedTrack = shared; }
    // Where LAN play meets, in place of the engine configuration's; read with the configuration.
    void setLANAddresses(const CommandLine::LANAddresses& lan) { m_lanAddresses = lan; }
    SharingDemoRun* getSharingDemoRun() const { return m_sharingDemoRun.get(); }
    // The command-line arguments the game does not use, as one text; init logs them once.
    void setIgnoredArguments(const std::string& text) { m_ignoredArguments = text; }
    uint32_t getMaxFrames() const { return m_maxFrames; }
    // A positive decimal count; anything else gives 0 (no limit).
    static uint32_t parseMaxFrames(const char* text);

    // The status the process ends with: 0 unless a run set another.
    void setExitStatus(int32_t status) { m_exitStatus = status; }
    int32_t getExitStatus() const { return m_exitStatus; }
    // The automated run, which init makes when the game has no menu host (bundled track 1 and its
    // recorded run); a caller may put another in place before run, or none.
    void setDemoRun(std::unique_ptr<DemoRun> run);
    DemoRun* getDemoRun() const { return m_demoRun.get(); }
    // The menu robot, which init makes instead of the automated run once the menus exist and the
    // robot is wanted (MenuRobot::isWanted over ZORVAN_MENU_ROBOT and the display); setting an
    // automated run removes it.
    MenuRobot* getMenuRobot() const { return m_menuRobot.get(); }
    // Puts another robot in place before run (a test's), or none.
    void setMenuRobot(std::unique_ptr<MenuRobot> robot);
    // The writer of shown frames (ZORVAN_FRAME_DUMP); null when none is asked for.
    const kz::graphics::FrameDumper* getFrameDumper() const { return m_frameDumper.get(); }
    // The script machine the game made at start-up; it goes after the object manager, when no
    // scene object is left to hold one of its values.
    void adoptScriptMachine(std::unique_ptr<kz::SquirrelVirtualMachine> machine);
    kz::SquirrelVirtualMachine* getScriptMachine() const { return m_scriptMachine.get(); }
    static constexpr uint32_t kDemoTrackId = 1;
    static constexpr const char* kDemoRecordPath = "replays/track1.rep";

private:
    // Lines of the start-up steps that run before the logger is live; logged once it is.
    struct StartupNote {
        int32_t m_level;
        char m_text[240];
    };
    static constexpr int32_t kMaxStartupNotes = 16;
    void note(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void logStartupNotes();
    // Prints the path of the log file once on standard output, when the logger opened one.
    void announceLogFile();

    void initFileManager();
    // Switches saving off, saying so once, when the user's documents folder cannot be written.
    void checkDocumentsFolder();
    void initConfiguration();
    void initSaveSlot();
    // Waits for a profile write in progress, then stops and destroys the platform wrapper.
    void shutdownPlatform();
    // The online SDK with the keys of the configuration's online element (once), before anything
    // that allocates through it.
    void startOnlineSdk();
    static void applySocialKeys(const kz::online::OnlineKeys& keys);
    // The online SDK when not started yet, and the back-end wrapper over it with its online
    // configuration; stopOnline undoes them in reverse, with the content-sharing client between.
    void startOnline();
    void stopOnline();
    // Loads the graphics configuration, selects the starting mode and creates the display
    // (service 12) through display factory 0.
    void initGraphicsConfiguration();
    // The renderer (service 13) through renderer factory 0; false when it has no device.
    bool initRenderer();
    // The first run (no saved graphics settings) on a software rasteriser: a small window (and
    // light effects for the profile's defaults), told in the log.
    void chooseSoftwareRasteriserSettings(kz::graphics::GraphicConfig& config);
    void initInput();
    void initGame();
    void shutdownGame();
    // The image loader manager (service 20) with the .tex loader, then the PNG loader.
    void initImageLoaders();

    // MainLoopHost
    void applyWindowMode() override;
    int32_t getMinimisedCount() override;
    void present(uint8_t argument) override;
    int64_t getMicroseconds() override;
    void sleepOneMillisecond() override;
    void sleepMicroseconds(int64_t microseconds) override;
    int32_t getSpeedRequest() override;
    void signalRow(int32_t row) override { m_rows.signalRow(row); }
    void waitRow(int32_t row) override { m_rows.waitRow(row); }
    void waitFrameGate() override { m_rows.waitFrameGate(); }
    void setRenderOnlyRequest() override { m_rows.setRenderOnlyRequest(); }
    bool isSlowRendering() override { return m_rows.getRenderMonitor().isSlowRendering(); }
    // The current game state is the play state (riding, not a replay) on a single-player track.
    bool isAlternateDrawingAllowed() override;
    bool isSinglePlayerTrack() override;
    void clearControlFlags() override;
    void updateEvents() override;
    void dispatchMessages() override;
    void pollTimers(uint32_t milliseconds) override;
    void pollSystemObjects() override;
    void reportFrameStatistics() override { m_frameStatistics.reportLiveFromOnline(); }
    // After every frame: the Steam client, then the platform wrapper.
    void updatePlatformClients() override;
    void onFrameEnd(uint32_t frameIndex) override;
    void prepareTick(bool logicOnly) override;
    bool testFullShadowRefresh(bool drawingResumes) override;
    void tellShadowRefresh(bool refresh) override;
    void tellTrackRenderer(bool fullFrame) override;

    // WorkerRowWork
    void doRowWork(int32_t row) override;
    // A frame the main loop marks as not rendered: the renderer hears it skipped.
    void repeatRenderFrame() override;
    // After the Render row's done signal: the virtual texture's request pass.
    void doLateRenderWork() override;
    bool isPerformanceEvaluationOn() override;

    MainLoop m_loop;
    WorkerRows m_rows;
    GameControlNames m_controlNames;
    uint8_t* m_offlineMode = nullptr;
    kz::DBNode* m_configXml = nullptr;
    kz::file::FileManager* m_fileManager = nullptr;
    ZorvanFileOperationHandler m_fileHandler;
    kz::system::SaveSlots* m_saveSlots = nullptr;
    // The platform's save slots in the slot files of m_saveSlots.
    std::unique_ptr<VelbySlotFiles> m_velbySlotFiles;
    kz::event::EventManager* m_eventManager = nullptr;
    kz::event::XboxEventProvider* m_padProvider = nullptr;
    kz::event::WinAPIEventProvider* m_windowProvider = nullptr;
    kz::controls::GameControlMapper* m_controlMapper = nullptr;
    kz::thread::WorkManager* m_workManager = nullptr;
    kz::CurrentContext* m_currentContext = nullptr;
    // The graphics back ends' factories (19): the display's and the renderer's under index 0.
    kz::graphics::FactoryRegistry* m_factoryRegistry = nullptr;
    kz::graphics::Display* m_display = nullptr;
    kz::graphics::WinDX11Renderer* m_renderer = nullptr;
    kz::graphics::WinDX11RenderStateCache* m_renderStateCache = nullptr;
    // Writes shown frames to files when ZORVAN_FRAME_DUMP asks for it.
    std::unique_ptr<kz::graphics::FrameDumper> m_frameDumper;
    kz::graphics::ImageLoaderManager* m_imageLoaders = nullptr;
    kz::graphics::TextureManagerImpl* m_textureManager = nullptr;
    kz::graphics::MaterialManager* m_materialManager = nullptr;
    kz::graphics::engine::ObjectConstantManager* m_objectConstants = nullptr;
    kz::graphics::engine::ObjectManager* m_objectManager = nullptr;
    kz::graphics::engine::VirtualTexture* m_virtualTexture = nullptr;
    // The physics world objects, the world service (38) and the shape cache (39).
    kz::PhysicsSetup* m_physics = nullptr;
    StartupNote m_notes[kMaxStartupNotes] = {};
    int32_t m_noteCount = 0;
    uint32_t m_maxFrames = 0;
    std::string m_ignoredArguments;
    int32_t m_exitStatus = 0;
    std::unique_ptr<DemoRun> m_demoRun;
    std::unique_ptr<MenuRobot> m_menuRobot;
    CommandLine::OnlineRace m_onlineRace;
    std::unique_ptr<OnlineDemoRun> m_onlineDemoRun;
    CommandLine::SharedTrack m_sharedTrack;
    CommandLine::LANAddresses m_lanAddresses;
    std::unique_ptr<SharingDemoRun> m_sharingDemoRun;
    std::unique_ptr<kz::SquirrelVirtualMachine> m_scriptMachine;
    // The web-services and video-site clients: made at start-up; the web-services client's tasks
    // are polled by the particle worker.
    std::unique_ptr<kz::online::implHovServiceClient> m_hovServiceClient;
    // The one content-sharing client: its update runs each tick, its tasks on the particle worker.
    std::unique_ptr<kz::online::GMVContentSharingClient> m_contentSharingClient;
    std::unique_ptr<kz::online::gmvYouTubeClient> m_youTubeClient;
    // The back-end wrapper (its NAT adapter goes with it), while the online SDK runs.
    Vexmar::Zor_GMVOnline* m_gmvOnline = nullptr;
    bool m_onlineSdkStarted = false;
    // The graphics settings came from the player's saved file (not the first run).
    bool m_graphicsSettingsSaved = false;
    // The configuration's online keys, read when the SDK starts.
    kz::online::OnlineKeys m_onlineKeys;
    bool m_initialised = false;
    uint32_t m_shutdownDeadlineMs = kz::thread::ThreadLife::kDefaultDeadlineMs;
    bool m_stopSignalLogged = false;
    FrameStatistics m_frameStatistics;
};
