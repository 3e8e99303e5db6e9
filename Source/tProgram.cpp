#include "Source/tProgram.h"

#include "Source/GMVOnlineService/Tracking/tTrackingManager.h"
#include "Source/Velby/tVelbySlotFiles.h"
#include "Source/Velby/tVelbyWrapper.h"
#include "Source/steam/tSteamWrapper.h"
#include "platform/velby/velbySlotStore.h"

#include "Galdermoot/Core/Client/GaldermootInitialize.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GMVOnlineService/GMVOnline.h"
#include "Source/gameplay/render/tTrackRenderer.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/multiplayer/tLANAddresses.h"
#include "Source/multiplayer/tLANGameProcessor.h"
#include "Source/multiplayer/tLocalMPGameProcessor.h"
#include "Source/tDemoRun.h"
#include "Source/tDisplayModeChoice.h"
#include "Source/tGameBase.h"
#include "Source/tMenuInput.h"
#include "Source/tMenuRobot.h"
#include "Source/tOnlineDemoRun.h"
#include "Source/tSharingDemoRun.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/HTTP/HTTPModule.h"
#include "ViroriDeze/SDK.h"
#include "ViroriDeze/Transport/Interface/Network.h"
#include "ViroriDeze/Bridge/eallog.h"
#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzFactoryRegistry.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzXMLConfigLoader.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzCachedInputStream.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/dx11/kzFrameDumper.h"
#include "kz/graphics/dx11/kzWinDX11Display.h"
#include "kz/graphics/dx11/kzWinDX11GraphicsBackEnd.h"
#include "kz/graphics/dx11/kzWinDX11RenderStateCache.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/dx11/kzWinDX11TextureDataFactory.h"
#include "kz/graphics/dx11/kzWinDisplayFactory.h"
#include "kz/graphics/dx11/kzWinRendererFactory.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/engine/kzSceneObjectKinds.h"
#include "kz/graphics/engine/kzObjectManager.h"
#include "kz/graphics/engine/kzSceneRendererDeferredX.h"
#include "kz/graphics/engine/kzShaderRenderers.h"
#include "kz/graphics/engine/terrain/kzTerrainObject.h"
#include "kz/graphics/engine/world/kzWorldRender.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzImageLoaderManager.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPNGImageLoader.h"
#include "kz/graphics/kzTexImageLoader.h"
#include "kz/graphics/kzTextureManagerImpl.h"
#include "kz/graphics/sw/kzTextureDataFactorySW.h"
#include "kz/graphics/virtualtexture/kzVirtualTexture.h"
#include "kz/event/kzEventManager.h"
#include "kz/input/kzGameControlMapper.h"
#include "kz/input/kzWinAPIEventProvider.h"
#include "kz/input/kzXboxEventProvider.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/mp/kzMultiplayerSubSystem.h"
#include "kz/network/kzCommonTechnology.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzWin32Technology.h"
#include "kz/online/contentsharing/gmvclient/kzGMVContentSharingClient.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/friends/gmvclient/kzGMVGametagCacheClient.h"
#include "kz/online/hovservice/kzImplHovServiceClient.h"
#include "kz/online/kzOnlineClientRegistry.h"
#include "kz/online/kzOnlineKeys.h"
#include "Source/Facebook/tFaceBookTask.h"
#include "Source/Youtube/tYoutubeTask.h"
#include "platform/browser/brBrowserHost.h"
#include "kz/online/kzXBoxOnlineSubSystem.h"
#include "kz/online/messaging/kzMessagingClient.h"
#include "kz/online/youtube/kzGMVYouTubeClient.h"
#include "kz/physics/kzBulletConstraint.h"
#include "kz/physics/kzBulletObject.h"
#include "kz/physics/kzPhysicsSetup.h"
#include "kz/script/kzSquirrelVirtualMachine.h"
#include "kz/script/scene/kzScriptSceneApi.h"
#include "kz/soundsystem/kzSoundObject.h"
#include "kz/system/kzPlatformSaveSlots.h"
#include "kz/system/kzSaveSlots.h"
#include "kz/online/kzVelbyPlatform.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"
#include "kz/thread/kzThread.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWorkManager.h"
#include "platform/gfx/gfx.h"
#include "platform/gfx/gfxDeviceName.h"
#include "platform/display/displayInfo.h"
#include "platform/os/osSignal.h"
#include "platform/os/osThread.h"
#include "platform/window/winMessages.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Steps that belong to subsystems not built yet are marked "[call site]": each names what joins
// there; nothing stands in for it, and its registry slots stay empty.

namespace {

const char* const kPacks[][2] = {
    {Program::kDataPack, "data:"},
    {"../build/data/data_tex.pak", "data_tex:"},
    {"../build/data/data_loc.pak", "data_loc:"},
    {"../build/data/data_misc.pak", "data_misc:"},
    {"../build/data/data_shader.pak", "edmedx11:"},
};
const char* const kDataFolder = "../build/data/";
const char* const kDataFolderDrive = "med:";

// Small menu images read once and kept in memory.
const char* const kCachedFiles[] = {
    "images/savingicondisk0.png.tex",
    "images/savingicondisk1.png.tex",
    "images/savingicondiskspin.png.tex",
    "images/savingicondiskspin2.png.tex",
    "images/buttoninfo_x.png.tex",
    "images/buttoninfo_back.png.tex",
    "images/buttoninfo_start.png.tex",
    "images/buttoninfo_a.png.tex",
    "images/buttoninfo_b.png.tex",
    "images/buttoninfo_y.png.tex",
    "images/buttoninfo_ls.png.tex",
    "images/buttoninfo_rs.png.tex",
    "images/buttoninfo_ranalog.png.tex",
    "images/buttoninfo_lanalog.png.tex",
    "images/new_star.png.tex",
    "images/scrollbararrow.png.tex",
    "images/scrollbarcursorbar.png.tex",
    "images/medals.png.tex",
    "images/medals2.png.tex",
    "images/medal_64_0.png.tex",
    "images/medal_64_1.png.tex",
    "images/medal_64_2.png.tex",
    "images/medal_64_3.png.tex",
    "images/medal_64_4.png.tex",
    "images/lock.png.tex",
    "images/tab_arrow_left.png.tex",
    "images/tab_arrow_right.png.tex",
    "images/track_badge_marker.png.tex",
    "images/onoff_off.png.tex",
    "images/onoff_on.png.tex",
    "images/ghost_indicator.png.tex",
    "images/checkmark.png.tex",
    "images/loading_indicator2.png.tex",
    "images/buttoninfo_dpad_horizontal.png.tex",
    "images/editor_icon_arrow_left.png.tex",
    "images/editor_icon_arrow_right.png.tex",
    "images/editor_icon_changepage.png.tex",
    "images/editor_icon_pickobject.png.tex",
    "images/editor_checkbox_checked.png.tex",
    "images/editor_checkbox_checked_selected.png.tex",
    "images/editor_checkbox.png.tex",
    "images/editor_checkbox_selected.png.tex",
};

const char* const kEngineConfiguration = "config/conf_kz.xml";
const char* const kConfigurationName = "qerd";
const char* const kGameConfiguration = "config.xml";
const char* const kVersion = "v1.0.5 -v";

// The online SDK's log lines in the engine's log, at the level the SDK gives them.
class ProgramSdkLogLines : public Vexmar::EalLogSink {
public:
    void Write(std::uint32_t, std::uint32_t level, const char* line) override
    {
        const int engineLevel = level >= Vexmar::EAL_LOG_ERROR ? 4 : level == Vexmar::EAL_LOG_WARNING ? 3 : 2;
        kz::logMessage(1, 1, engineLevel, __FILE__, "Vexmar", __LINE__, "%s\n", line);
    }
};

ProgramSdkLogLines& sdkLogLines()
{
    static ProgramSdkLogLines s_lines;
    return s_lines;
}

// The sink that was in place before the SDK started; put back when it stops.
Vexmar::EalLogSink* s_sdkLogSinkBefore = nullptr;

void logInfo(const char* function, int line, const char* text)
{
    kz::logMessage(1, 1, 2, __FILE__, function, line, "%s", text);
}

// Shutdown of a service the program owns: the line (when given), the service slot emptied, the
// object deleted and forgotten.
template <typename Key, typename T>
void releaseService(T*& service, int line, const char* text)
{
    if (service == nullptr)
        return;
    if (text != nullptr)
        logInfo("Program::shutdown", line, text);
    kz::unregisterService<Key>();
    delete service;
    service = nullptr;
}

} // namespace

int ZorvanFileOperationHandler::onFileOperation(const kz::String& path, int operation, bool failed)
{
    (void)path;
    (void)operation;
    (void)failed;
    (void)m_program;
    return 0;
}

Program::Program()
    : m_loop(*this), m_rows(*this, [] { return static_cast<int64_t>(kz::time::getMicroseconds()); }), m_fileHandler(this)
{
}

Program::~Program()
{
    // Shutdown normally ran already; this only catches a Program deleted without it.
    if (m_initialised)
        shutdown();
    // A shutdown refused (a job still running) left the platform's library with the slot files'
    // store, which goes with this program: the library no longer reaches it.
    if (m_velbySlotFiles != nullptr)
        platform::velby::setSlotStore(nullptr);
}

uint32_t Program::parseMaxFrames(const char* text)
{
    if (text == nullptr || *text == 0)
        return 0;
    uint64_t value = 0;
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9')
            return 0;
        value = value * 10 + static_cast<uint64_t>(*c - '0');
        if (value > 0xFFFFFFFFu)
            return 0;
    }
    return static_cast<uint32_t>(value);
}

bool Program::init(uint8_t* offlineMode)
{
    m_offlineMode = offlineMode;
    m_initialised = true;

    // 1. Kept for the log file, which opens with the logger, rather than put on the console.
    note(2, "============================\n");
    note(2, "--- Initializing Program ---\n");
    note(2, "============================\n");

    // 2. Steam before anything else; without it Steam operations stay disabled and the game goes on.
    SteamWrapper::createInstance()->init();

    // 3. The System with the thread manager and the engine clock.
    kz::system::System* system = kz::system::System::createInstance();
    system->initFacility(kz::system::System::FacilityThreadManager);
    system->initFacility(kz::system::System::FacilityClock);

    // 4-5.
    initFileManager();
    checkDocumentsFolder();

    // 6.
    initConfiguration();
    //    ZORVAN_LOG_STDOUT=1: the log on standard output too, beside its configured outputs.
    if (kz::Logger* logger = kz::Logger::getInstance()) {
        const char* copy = std::getenv("ZORVAN_LOG_STDOUT");
        logger->setCopyToStandardOutput(copy != nullptr && std::strcmp(copy, "1") == 0);
    }

    // 7. The platform wrapper, started with the command line's offline flag. Its save slots live
    //    in the slot files under the user's folder, which the wrapper reaches through the store.
    m_saveSlots = new kz::system::SaveSlots();
    m_velbySlotFiles = std::make_unique<VelbySlotFiles>(*m_saveSlots);
    platform::velby::setSlotStore(m_velbySlotFiles.get());
    VelbyWrapper* velby = VelbyWrapper::createInstance();
    velby->start(isOfflineMode());
    kz::online::VelbyPlatform::install(velby);
    kz::system::PlatformSaveSlots::install(&velby->getSaveGame());

    // 8.
    initSaveSlot();

    // 9.
    system->getSettings().m_parameters.at(kz::system::System::Settings::ParameterVersion) = kVersion;

    // 10. Graphics factory table (service 19) with the display's and the renderer's factories, the
    //     configuration, and the display (service 12) at the chosen size.
    m_factoryRegistry = new kz::graphics::FactoryRegistry();
    kz::registerService<kz::graphics::FactoryRegistry>(m_factoryRegistry);
    m_factoryRegistry->registerDisplayFactory(new kz::graphics::WinDisplayFactory(), 0);
    m_factoryRegistry->registerRendererFactory(new kz::graphics::WinRendererFactory(), 0);
    m_factoryRegistry->registerTextureDataFactoryFactory(new kz::graphics::WinDX11TextureDataFactory::Maker(), 0);
    m_factoryRegistry->registerTextureDataFactoryFactory(new kz::graphics::TextureDataFactorySW::Maker(), 1);
    initGraphicsConfiguration();

    // 11.
    initInput();

    // 12.
    system->init();
    announceLogFile();
    logStartupNotes();
    if (!m_ignoredArguments.empty())
        KZ_LOG_WARNING("Command-line arguments ignored: %s (zorvan --help lists the options)\n", m_ignoredArguments.c_str());

    // 13. The online layer. (The platform achievement manager takes no achievement count: its stub
    //     would ignore one.)
    //     The online SDK starts first: the content-sharing client allocates through its memory.
    startOnlineSdk();
    //     The content-sharing client, handed out as the singleton from now on.
    m_contentSharingClient = std::make_unique<kz::online::GMVContentSharingClient>();
    kz::online::ContentSharingClient::setInstance(m_contentSharingClient.get());
    m_contentSharingClient->init();
    //     The back-end wrapper right after it, with the online configuration fetched at once.
    startOnline();
    //     The video-site and web-services clients, initialised on the online SDK started above.
    //     Neither contacts a service here: without an online configuration they stay offline.
    m_youTubeClient = std::make_unique<kz::online::gmvYouTubeClient>();
    if (!m_youTubeClient->init())
        note(3, "The video-site client could not be initialised\n");
    m_hovServiceClient = std::make_unique<kz::online::implHovServiceClient>();
    if (!m_hovServiceClient->init())
        note(3, "The web-services client could not be initialised\n");

    // 14. Game processors, one each for the whole program: online, which hears the messaging
    //     client's party and invitation events, LAN, and same-screen.
    LiveGameProcessor* live = kz::Singleton<LiveGameProcessor>::createInstance();
    live->setMessaging(kz::online::MessagingClient::getInstance());
    LANGameProcessor::createInstance();
    LocalMPGameProcessor::createInstance();

    // 15.
    m_workManager = kz::thread::WorkManager::create(kWorkManagerThreads);
    kz::registerService<kz::thread::WorkManager>(m_workManager);

    // 16. Resource services. The renderer (13) comes first: without a device the program cannot
    //     go on. The render-state cache (45) follows it, before anything that makes shaders,
    //     textures or constant buffers.
    if (!initRenderer()) {
        setExitStatus(-1);
        return false;
    }
    m_renderStateCache = new kz::graphics::WinDX11RenderStateCache(*m_renderer->getDevice());
    kz::registerService<kz::graphics::RenderStateCache>(m_renderStateCache);
    //     The image loader manager (20) with its loaders.
    initImageLoaders();
    //     The texture manager (14) for the Direct3D 11 back end; its cache has no texture-data
    //     factory until the renderer registers one.
    m_textureManager = new kz::graphics::TextureManagerImpl(0);
    m_textureManager->setSynchronousLoading(false);
    kz::registerService<kz::graphics::TextureManager>(m_textureManager);
    //     The material manager (15) follows the texture manager, with the Direct3D 11 back end's
    //     buffers and meshes.
    kz::graphics::WinDX11GraphicsBackEnd backEnd;
    m_materialManager = new kz::graphics::MaterialManager(0, &backEnd);
    kz::registerService<kz::graphics::MaterialManager>(m_materialManager);
    //     The shader passes, by name, before any shader loads.
    kz::graphics::registerShaderRenderers(*m_materialManager);
    //     The per-object constant buffers (46); they are made through the render-state cache (45)
    //     the renderer registers.
    m_objectConstants = new kz::graphics::engine::ObjectConstantManager();
    kz::registerService<kz::graphics::engine::ObjectConstantManager>(m_objectConstants);
    //     The object manager (16) comes last; the engine reaches it through the mesh-loader and
    //     managed-object hooks.
    m_objectManager = new kz::graphics::engine::ObjectManager();
    kz::registerService<kz::graphics::engine::ObjectManager>(m_objectManager);
    kz::graphics::engine::ObjectManager::installHooks(m_objectManager);
    m_currentContext = new kz::CurrentContext();
    kz::registerService<kz::CurrentContext>(m_currentContext);

    // 17. The virtual texture (44) starts its loader threads; the terrain's detail materials reach
    //     it through the terrain hooks.
    m_virtualTexture = new kz::graphics::engine::VirtualTexture();
    kz::registerService<kz::graphics::engine::VirtualTexture>(m_virtualTexture);
    kz::graphics::engine::VirtualTexture::installTerrainHooks();
    kz::graphics::engine::registerWorldRender();

    // 18.
    m_controlMapper = new kz::controls::GameControlMapper();
    m_eventManager->addListener(m_controlMapper, 0xFFFFFFFFu);
    kz::controls::GameControlMapper::setGlobal(m_controlMapper);
    kz::registerService<kz::controls::GameControlMapper>(m_controlMapper);

    // 19. Physics world (38) and collision-shape cache (39), and the object kinds that object
    //     streams may name.
    kz::graphics::engine::registerSceneObjectKinds();
    kz::graphics::engine::registerTerrainKinds();
    kz::registerPhysicsObjectKinds();
    kz::registerConstraintKinds();
    kz::graphics::engine::registerSoundObjectKinds();
    m_physics = kz::PhysicsSetup::create();
    if (m_physics != nullptr) {
        kz::registerService<kz::BulletWorld>(m_physics->getWorld());
        kz::registerService<kz::BulletShapeCache>(m_physics->getShapeCache());
    }

    // 20. The game; the loading screen runs during its init.
    initGame();

    // 21. No multi-GPU warning: no display driver here reports linked GPUs (the display's GPU
    //     count is always one), so there is no set-up to warn about.

    // 22.
    startThreads();
    if (m_renderer != nullptr)
        m_renderer->finishInit();

    // 23. The mode the platform wrapper was started in.
    const VelbyWrapper* platformWrapper = VelbyWrapper::getInstance();
    KZ_LOG_INFO("Velby is in %s mode\n",
                platformWrapper != nullptr && platformWrapper->isOffline() ? "offline" : "online");
    return true;
}

void Program::note(int32_t level, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    if (m_noteCount < kMaxStartupNotes) {
        StartupNote& entry = m_notes[m_noteCount++];
        entry.m_level = level;
        std::vsnprintf(entry.m_text, sizeof(entry.m_text), format, args);
    }
    va_end(args);
}

void Program::announceLogFile()
{
    const kz::Logger* logger = kz::Logger::getInstance();
    if (logger == nullptr || !logger->isInitialised())
        return;
    const kz::String path = logger->getLogFilePath();
    if (path.isEmpty())
        return;
    std::printf("Log file: %s\n", path.getData());
    std::fflush(stdout);
}

void Program::logStartupNotes()
{
    for (int32_t i = 0; i < m_noteCount; ++i)
        kz::logMessage(1, 1, m_notes[i].m_level, __FILE__, "Program::init", __LINE__, "%s", m_notes[i].m_text);
    m_noteCount = 0;
}

void Program::initFileManager()
{
    if (kz::getService<kz::file::FileManager>() != nullptr) {
        note(4, "Service %d is taken; the file manager is not created\n", static_cast<int>(kz::ServiceFileManager));
        return;
    }
    m_fileManager = kz::file::createFileManager();
    if (m_fileManager == nullptr || !kz::registerService<kz::file::FileManager>(m_fileManager))
        return;

    m_fileManager->setWorkingDirectory(kz::String(""));
    m_fileManager->setPackDirectory(kz::String(""));
    m_fileManager->setFileOperationHandler(&m_fileHandler);
    // Only the data pack is built from data/: the others are optional, their absence an info line.
    for (const auto& pack : kPacks) {
        if (!m_fileManager->mountFilePack(kz::String(pack[0]), kz::String(pack[1]), 0))
            note(std::strcmp(pack[0], kDataPack) == 0 ? 3 : 2, "Pack %s not mounted as %s\n", pack[0], pack[1]);
    }
    if (!m_fileManager->mountDirectory(kz::String(kDataFolder), kz::String(kDataFolderDrive)))
        note(3, "Folder %s not mapped as %s\n", kDataFolder, kDataFolderDrive);
    m_fileManager->addFlag(kz::file::FileManager::SearchAllDrives);

    // The data packs of this build may lack the images: only those present are kept.
    int cached = 0;
    for (const char* path : kCachedFiles) {
        const kz::String name(path);
        if (m_fileManager->fileExists(name, false) && m_fileManager->cacheFile(name))
            ++cached;
    }
    note(2, "%d of %d menu images kept in memory\n", cached, static_cast<int>(sizeof(kCachedFiles) / sizeof(kCachedFiles[0])));
}

void Program::checkDocumentsFolder()
{
    // Said once here; the writers of user files then skip their saves quietly.
    kz::String documents;
    const bool writable = kz::file::canWriteDocumentsFolder(documents);
    kz::file::setSavingEnabled(writable);
    if (writable)
        return;
    const char* shown = documents.isEmpty() ? "(none: HOME is not set)" : documents.getData();
    std::fprintf(stderr, "zorvan: the documents folder %s cannot be written: the game runs with saving off\n", shown);
    note(2, "The documents folder %s cannot be written: saving is off\n", shown);
}

void Program::initConfiguration()
{
    // Subsystem creators are registered here, not by static initialisers, which a static
    // library's unreferenced objects would never run.
    kz::io::registerIOSubSystem();
    kz::network::registerNetworkSubSystem();
    kz::network::registerCommonTechnology();
    kz::network::registerWin32Technology();
    kz::mp::registerMultiplayerSubSystem();
    kz::online::registerOnlineSubSystem();
    kz::online::registerOnlineComponents();
    kz::online::MessagingClient::setPartyButtonsHook(&GameBase::updatePartyButtons);

    kz::XMLConfigLoader loader;
    loader.m_configName = kConfigurationName;
    if (!loader.load(kz::String(kEngineConfiguration)))
        note(4, "Could not read %s\n", kEngineConfiguration);
    kz::system::System::getInstance()->configure(loader);
    // The command line's LAN addresses over the configuration's, before LAN play starts.
    if (kz::mp::MultiplayerSubSystem* multiplayer = kz::mp::MultiplayerSubSystem::getInstance())
        if (multiplayer->getLANSessionServer() != nullptr && multiplayer->getLANSessionClient() != nullptr)
            applyLANAddresses(m_lanAddresses.m_address, m_lanAddresses.m_listen, *multiplayer->getLANSessionServer(),
                              *multiplayer->getLANSessionClient());
}

// The social network's and the video site's hosts from the online keys, and the browser that the
// social network's sign-in opens: the local stand-in, which passes a player who needs not answer
// the dialog and shows a dialog that wants an answer on the game's display, with a notice, until
// it closes it.
void Program::applySocialKeys(const kz::online::OnlineKeys& keys)
{
    static platform::browser::StandInBrowserHost s_browser = [] {
        platform::browser::StandInBrowserHost browser;
        browser.drawOnDisplay(std::string());
        return browser;
    }();
    SnsGraph::SocialHosts hosts;
    hosts.m_webHost = keys.m_socialWebHost.text.getData();
    hosts.m_graphHost = keys.m_socialGraphHost.text.getData();
    hosts.m_appId = keys.m_socialAppId.text.getData();
    hosts.m_pageLink = keys.m_socialPageLink.text.getData();
    SnsGraph::getFacebookGraph()->setHosts(hosts);
    // The video site: absent (every sign-in and upload fails at once) without its OAuth host.
    SnsGraph::YoutubeHosts video;
    video.m_oauthHost = keys.m_videoSiteOAuthHost.text.getData();
    video.m_uploadHost = keys.m_videoSiteUploadHost.text.getData();
    video.m_clientId = keys.m_videoSiteClientId.text.getData();
    video.m_clientSecret = keys.m_videoSiteClientSecret.text.getData();
    video.m_scope = keys.m_videoSiteScope.text.getData();
    video.m_grantType = keys.m_videoSiteGrantType.text.getData();
    video.m_developerKey = keys.m_videoSiteDeveloperKey.text.getData();
    video.m_mediaNamespace = keys.m_videoSiteMediaNamespace.text.getData();
    video.m_siteNamespace = keys.m_videoSiteSiteNamespace.text.getData();
    video.m_categoryScheme = keys.m_videoSiteCategoryScheme.text.getData();
    video.m_homePage = keys.m_videoSiteHomePage.text.getData();
    SnsGraph::getYoutubeGraph()->setHosts(video);
    SnsGraph::HttpSettings::get().m_proxyTarget = keys.m_videoUploadHost.text.getData();
    if (hosts.isComplete())
        platform::browser::setBrowserHost(&s_browser);
}

void Program::startOnlineSdk()
{
    if (m_onlineSdkStarted)
        return;
    kz::XMLConfigLoader loader;
    loader.m_configName = kConfigurationName;
    if (!loader.load(kz::String(kEngineConfiguration)) || !loader.loadSettings(kz::String("online"), &m_onlineKeys))
        note(3, "The configuration's online keys could not be read\n");
    // The SDK's own log lines join the log rather than standard output.
    s_sdkLogSinkBefore = Vexmar::EalLogSetSink(&sdkLogLines());
    // The keys reach the started SDK (which keeps them in its memory) before any of its objects.
    Vexmar::SDKStartUp();
    kz::online::applyOnlineKeys(m_onlineKeys);
    applySocialKeys(m_onlineKeys);
    m_onlineSdkStarted = true;
}

void Program::startOnline()
{
    startOnlineSdk();
    const kz::online::OnlineKeys& keys = m_onlineKeys;
    Vexmar::Core::AcquireCore();
    Vexmar::Network::CreateInstance();
    Vexmar::HTTPModule::Install();
    m_gmvOnline = new Vexmar::Zor_GMVOnline(keys);
    m_gmvOnline->startConnectionWatch();
    kz::online::GMVWrapper::install(m_gmvOnline);
    // The usage tracking right after the wrapper, whose configuration sets it up.
    TrackingManager::createInstance();
    m_gmvOnline->InitConfig();
}

void Program::stopOnline()
{
    // The name cache holds the wrapper's account service and a call context of the online SDK:
    // both go before the wrapper and the SDK do.
    if (auto* names = dynamic_cast<kz::online::GMVGametagCacheClient*>(kz::online::GamertagCacheClient::getInstance()))
        names->releaseService();
    // The usage tracking sends what it holds and ends its client before the wrapper goes.
    if (TrackingManager* tracking = TrackingManager::getInstance()) {
        tracking->shutdown();
        TrackingManager::destroyInstance();
    }
    // The wrapper takes its rewards manager with it, and the manager the rewards client and its
    // holder: SDK objects all, which go before the SDK is finalised.
    if (m_gmvOnline != nullptr) {
        kz::online::GMVWrapper::install(nullptr);
        delete m_gmvOnline;
        m_gmvOnline = nullptr;
    }
    // The statistics component's storage holds SDK buffers: it goes now, not with the online
    // subsystem after the SDK.
    if (kz::online::StatsClient* stats = kz::online::StatsClient::getInstance())
        stats->releaseStorage();
    // Nor runs content-sharing tasks; the main loop no longer updates the client.
    if (m_contentSharingClient != nullptr) {
        m_contentSharingClient->deinit();
        kz::online::ContentSharingClient::setInstance(nullptr);
        m_contentSharingClient.reset();
    }
    if (!m_onlineSdkStarted)
        return;
    if (Vexmar::Network* network = Vexmar::Network::GetInstance())
        network->Release();
    Vexmar::Core::ReleaseCore();
    if (Vexmar::GaldermootInitializeCount() > 0)
        Vexmar::GaldermootFinalize();
    kz::online::clearOnlineKeys();
    SnsGraph::getYoutubeGraph()->stopLocalSite();
    Vexmar::SDKShutDown();
    Vexmar::EalLogSetSink(s_sdkLogSinkBefore);
    s_sdkLogSinkBefore = nullptr;
    m_onlineSdkStarted = false;
}

void Program::initSaveSlot()
{
    // The profile slot's buffer is the wrapper's; the loader reads the slot into it.
    VelbyWrapper::getInstance()->getSaveGame().registerSlot(kProfileSlot, kProfileSlotName, kProfileSlotSize);
    note(2, "Save slot %u \"%s\": %u bytes registered\n", kProfileSlot, kProfileSlotName, kProfileSlotSize);
}

void Program::shutdownPlatform()
{
    VelbyWrapper* velby = VelbyWrapper::getInstance();
    if (velby == nullptr)
        return;
    logInfo("Program::shutdown", __LINE__, "Shutting down: platform wrapper\n");
    velby->gameExitCallback();
    kz::system::PlatformSaveSlots::install(nullptr);
    kz::online::VelbyPlatform::install(nullptr);
    velby->shutdown();
    VelbyWrapper::destroyInstance();
    platform::velby::setSlotStore(nullptr);
    m_velbySlotFiles.reset();
}

void Program::updatePlatformClients()
{
    if (SteamWrapper* steam = SteamWrapper::getInstance())
        steam->update();
    if (VelbyWrapper* velby = VelbyWrapper::getInstance())
        velby->update();
}

void Program::initGraphicsConfiguration()
{
    kz::graphics::GraphicConfig* config = kz::graphics::GraphicConfig::createInstance();
    const kz::String path = config->GetFilePath();
    // A first run has no saved graphics settings yet: the defaults hold, and nothing is wrong.
    std::error_code missing;
    if (!path.isEmpty() && std::filesystem::exists(path.getData(), missing))
        m_graphicsSettingsSaved = config->Load(path);
    else
        note(2, "No saved graphics settings at %s: the defaults hold\n", path.isEmpty() ? "(no folder)" : path.getData());
    // Only a game with a display to show its window in: a run without one draws off screen at the
    // size it is given (the automated run, the tests' pictures).
    platform::display::Mode screen;
    if (!m_graphicsSettingsSaved && platform::display::systemDisplayInfo().readCurrentMode(screen))
        chooseSoftwareRasteriserSettings(*config);

    const kz::graphics::GraphicConfig::Settings& settings = config->getSettings();
    const DisplayModeChoice::Size configured = {static_cast<uint32_t>(settings.m_width.value),
                                                static_cast<uint32_t>(settings.m_height.value)};
    const auto& modes = config->getModes();
    DisplayModeChoice::Size* sizes = new DisplayModeChoice::Size[modes.getCount() > 0 ? modes.getCount() : 1];
    for (int32_t i = 0; i < modes.getCount(); ++i)
        sizes[i] = {modes[i].width, modes[i].height};
    DisplayModeChoice::Size desktop = {platform::display::DisplayInfo::kDefaultDesktopWidth,
                                       platform::display::DisplayInfo::kDefaultDesktopHeight};
    platform::display::systemDisplayInfo().getDesktopSize(desktop.m_width, desktop.m_height);

    const DisplayModeChoice choice =
        DisplayModeChoice::choose(configured, settings.m_fullscreen.value != 0, sizes, modes.getCount(), desktop);
    delete[] sizes;
    if (choice.m_modeIndex >= 0)
        config->SelectMode(choice.m_modeIndex);
    // The display opens the game window; without an X display the game runs without one.
    m_display = m_factoryRegistry->createDisplay(0, choice.m_displaySize.m_width, choice.m_displaySize.m_height,
                                                 kz::graphics::Display::kBackBufferFormat, choice.m_fullscreen);
    if (m_display != nullptr) {
        m_display->setAspect(static_cast<float>(choice.m_displaySize.m_height) /
                             static_cast<float>(choice.m_displaySize.m_width));
        kz::registerService<kz::graphics::Display>(m_display);
    }
    note(2, "Display %ux%u %s (mode %d of %d)%s\n", choice.m_displaySize.m_width, choice.m_displaySize.m_height,
                    choice.m_fullscreen ? "full screen" : "windowed", choice.m_modeIndex,
                    static_cast<int>(modes.getCount()), platform::window::hasGameWindow() ? "" : " without a window");
}

bool Program::initRenderer()
{
    gfx::setLogSink([](gfx::LogLevel level, const std::string& text) {
        const int32_t engineLevel = level == gfx::LogLevel::Error ? 4 : level == gfx::LogLevel::Warning ? 3 : 2;
        kz::logMessage(1, 1, engineLevel, __FILE__, "gfx", __LINE__, "%s\n", text.c_str());
    });
    kz::graphics::Renderer* made = m_factoryRegistry->createRenderer(0, 0);
    m_renderer = dynamic_cast<kz::graphics::WinDX11Renderer*>(made);
    if (m_renderer == nullptr || !m_renderer->isReady()) {
        kz::logMessage(1, 1, 5, __FILE__, "Program::init", __LINE__, "No renderer: the program cannot start\n");
        delete made;
        m_renderer = nullptr;
        return false;
    }
    kz::registerService<kz::graphics::Renderer>(m_renderer);
    m_frameDumper = kz::graphics::FrameDumper::fromEnvironment(*m_renderer);
    return true;
}

void Program::chooseSoftwareRasteriserSettings(kz::graphics::GraphicConfig& config)
{
    // An off-screen device of the kind the renderer tries first tells what draws on this machine;
    // the record device (ZORVAN_GFX=record) draws nothing and changes nothing.
    static const gfx::FeatureLevel kLevels[] = {gfx::FeatureLevel::Level11_0, gfx::FeatureLevel::Level10_1,
                                                gfx::FeatureLevel::Level10_0};
    gfx::Ref<gfx::Device> probe;
    gfx::FeatureLevel level = gfx::FeatureLevel(0);
    if (gfx::createDevice(gfx::DriverKind::Hardware, kLevels, 3, probe, level) != gfx::Result::Ok || !probe ||
        !gfx::drawsOnTheProcessor(*probe))
        return;
    const std::string device = gfx::deviceName(*probe);
    probe.reset();
    config.m_softwareRasteriser = true;
    config.chooseSoftwareRasteriserMode();
    const kz::graphics::GraphicConfig::Settings& settings = config.getSettings();
    note(2, "Software rasteriser (%s): the first run plays in a %dx%d window without anti-aliasing or foliage and "
            "with low shadows, so that the race keeps real time; the Video options change them\n",
         device.c_str(), settings.m_width.value, settings.m_height.value);
}

void Program::initInput()
{
    m_eventManager = kz::event::EventManager::getInstance();
    kz::registerService<kz::event::EventManager>(m_eventManager);
    m_eventManager->addListener(this, 0xFFFFFFFFu);
    m_padProvider = new kz::event::XboxEventProvider();
    m_windowProvider = new kz::event::WinAPIEventProvider(-1);
    m_eventManager->addProvider(m_windowProvider);
    m_eventManager->addProvider(m_padProvider);
    kz::registerService<kz::ff::ForceFeedback>(m_padProvider);
    // Closing the window ends the loop, so that shutdown runs.
    kz::event::setStopHandler([] {
        if (Program* program = Program::getInstance())
            program->stop();
    });
}

void Program::initGame()
{
    GameBase* game = kz::Singleton<GameBase>::createInstance();
    if (game == nullptr)
        return;
    game->init(this);
    // The command line's online race or shared track's run, once the menus are there; otherwise
    // the automated run plays while there is no main menu movie and, with the menus, the menu robot
    // plays them where no one can (no display) or where it is asked for.
    if (m_onlineRace.isAsked())
        m_onlineDemoRun = std::make_unique<OnlineDemoRun>(m_onlineRace, kDemoTrackId, kDemoRecordPath);
    else if (m_sharedTrack.isAsked())
        m_sharingDemoRun = std::make_unique<SharingDemoRun>(m_sharedTrack, kDemoTrackId, kDemoRecordPath);
    else if (game->getMenuMovie() == nullptr)
        m_demoRun = std::make_unique<DemoRun>(kDemoTrackId, kDemoRecordPath);
    else if (MenuRobot::isWanted(std::getenv("ZORVAN_MENU_ROBOT"), platform::window::hasGameWindow()))
        m_menuRobot = std::make_unique<MenuRobot>(kDemoTrackId, MenuRobot::flowFor(std::getenv("ZORVAN_MENU_ROBOT")));
}

void Program::setDemoRun(std::unique_ptr<DemoRun> run)
{
    m_demoRun = std::move(run);
    if (m_demoRun != nullptr)
        m_menuRobot.reset();
}

void Program::setMenuRobot(std::unique_ptr<MenuRobot> robot)
{
    m_menuRobot = std::move(robot);
}

void Program::adoptScriptMachine(std::unique_ptr<kz::SquirrelVirtualMachine> machine)
{
    m_scriptMachine = std::move(machine);
}

void Program::shutdownGame()
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    logInfo("Program::shutdown", __LINE__, "Shutting down: game\n");
    // The start-up job has ended (shutdown waited for it above), so the game goes whole.
    if (game->shutdown())
        kz::Singleton<GameBase>::destroyInstance();
}

int32_t Program::getSpeedRequest()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->getSpeedRequest() : 0;
}

bool Program::isSinglePlayerTrack()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pTrack != nullptr && game->m_pTrack->getGameType() == Track::GameTypeSinglePlayer;
}

bool Program::isAlternateDrawingAllowed()
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameState != nullptr &&
           game->m_pGameState->getTypeId() == GameState::TypePlay && isSinglePlayerTrack();
}

bool Program::startThreads()
{
    return m_rows.start();
}

void Program::run()
{
    m_loop.run();
}

void Program::stop()
{
    m_loop.stop();
}

void Program::loadConfigXml()
{
    if (m_configXml != nullptr)
        return;
    m_configXml = readConfigXml(kz::getService<kz::file::FileManager>());
}

kz::DBNode* Program::readConfigXml(kz::file::FileManager* files)
{
    if (files == nullptr)
        return nullptr;
    kz::file::File* file = files->openFile(kz::String(kGameConfiguration), kz::file::FILE_MODE_READ, false);
    if (file == nullptr)
        return nullptr;
    kz::DBNode* tree = nullptr;
    {
        kz::FileInputStream input(file, kz::BaseStream::FLAG_NOT_OWNER);
        kz::CachedInputStream cached(&input, 4096);
        kz::DBLoader loader;
        tree = loader.load(&cached);
    }
    delete file;
    return tree;
}

bool Program::onEvent(const kz::event::Event& event)
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr)
        MenuInput::apply(*game, MenuInput::translate(event, game->isMenuManagerReady()));
    return false;
}

void Program::initImageLoaders()
{
    m_imageLoaders = new kz::graphics::ImageLoaderManager();
    kz::registerService<kz::graphics::ImageLoaderManager>(m_imageLoaders);
    m_imageLoaders->registerLoader(new kz::graphics::TexImageLoader());
    m_imageLoaders->registerLoader(new kz::graphics::PNGImageLoader());
}

bool Program::shutdown()
{
    if (!m_initialised)
        return true;
    m_initialised = false;
    m_loop.stop();

    // The rows first: their work, the Render row's late work after its done signal among it, may
    // use every service below. A row that does not end keeps every service, and this object.
    logInfo("Program::shutdown", __LINE__, "Shutting down: worker rows\n");
    if (!m_rows.stop()) {
        kz::logMessage(1, 1, 4, __FILE__, "Program::shutdown", __LINE__,
                       "A worker row is still busy; the services it may use are left to the process\n");
        m_initialised = true;
        return false;
    }
    // Then the jobs the services handed to the work manager, which may still be running.
    if (m_workManager != nullptr) {
        logInfo("Program::shutdown", __LINE__, "Shutting down: waiting for the work manager's jobs\n");
        // A job that does not end within the deadline keeps every service, as a busy row does.
        if (!m_workManager->waitUntilIdleFor(m_shutdownDeadlineMs)) {
            kz::logMessage(1, 1, 4, __FILE__, "Program::shutdown", __LINE__,
                           "A work manager's job is still running; the services it may use are left to the process\n");
            m_initialised = true;
            return false;
        }
    }
    // The game's start-up job, handed to whichever work manager stood then, reads the track, the
    // editor and the services; one still running keeps them all in the same way.
    if (GameBase* game = GameBase::getInstance()) {
        game->setStopDeadlineMs(m_shutdownDeadlineMs);
        if (!game->waitForStartupJob()) {
            kz::logMessage(
                1, 1, 4, __FILE__, "Program::shutdown", __LINE__,
                "The game's start-up job is still running; the services it may use are left to the process\n");
            m_initialised = true;
            return false;
        }
    }

    // The usage tracking's exit tags, as the window's exit hook sends them (a headless run has no
    // window): GAME_STOP, the flush and the wait for their delivery, while the profile is there.
    if (TrackingManager* tracking = TrackingManager::getInstance())
        tracking->sendExitTags();

    // 1. The platform wrapper, once a profile write it has in hand is done (as the window's exit
    //    callback waits for it), so that a headless exit does not cut it.
    shutdownPlatform();
    // 2. Steam after the platform.
    if (SteamWrapper* steam = SteamWrapper::getInstance()) {
        steam->shutdown();
        SteamWrapper::destroyInstance();
    }
    // The game processors go while the timers and the sessions they use are still there.
    LocalMPGameProcessor::destroyInstance();
    // The worker rows are stopped: nothing polls the web-services client any more. Both clients
    // hold SDK objects (the facade, the video-site service), which go before the SDK stops.
    if (m_hovServiceClient != nullptr)
        m_hovServiceClient->deinit();
    m_hovServiceClient.reset();
    if (m_youTubeClient != nullptr)
        m_youTubeClient->deinit();
    m_youTubeClient.reset();
    // The back-end wrapper logs out, then the content-sharing client goes, both before the online
    // SDK whose memory they use stops.
    stopOnline();
    logInfo("Program::shutdown", __LINE__, "Shutting down: graphics configuration\n");
    // 3. Not saved: the options menu saves what the player changes.
    kz::graphics::GraphicConfig::destroyInstance();
    // 4.
    delete m_configXml;
    m_configXml = nullptr;
    // 5.
    // The automated run gives the pads back before the game goes.
    m_demoRun.reset();
    m_menuRobot.reset();
    m_onlineDemoRun.reset();
    m_sharingDemoRun.reset();
    shutdownGame();
    // The game processors after the game, before the online subsystem they listen to.
    LANGameProcessor::destroyInstance();
    kz::Singleton<LiveGameProcessor>::destroyInstance();
    // The per-object constant buffers the frames made go while the device that owns them stands.
    if (m_objectConstants != nullptr)
        m_objectConstants->releaseAllBuffers();
    // 6. The world service and the shape cache, then the five world objects.
    if (m_physics != nullptr) {
        logInfo("Program::shutdown", __LINE__, "Shutting down: physics\n");
        kz::unregisterService<kz::BulletWorld>();
        kz::unregisterService<kz::BulletShapeCache>();
        m_physics->shutdown();
        delete m_physics;
        m_physics = nullptr;
    }

    // 7. Program and the mapper stop listening; the manager itself (and with it the providers)
    //    goes after the System, whose platform services listen to it until they are deleted.
    logInfo("Program::shutdown", __LINE__, "Shutting down: input listeners\n");
    kz::event::setStopHandler(nullptr);
    if (m_eventManager != nullptr) {
        m_eventManager->removeListener(this);
        if (m_controlMapper != nullptr)
            m_eventManager->removeListener(m_controlMapper);
        // Applies the removals.
        m_eventManager->update();
    }
    if (m_controlMapper != nullptr) {
        kz::unregisterService<kz::controls::GameControlMapper>();
        kz::controls::GameControlMapper::setGlobal(nullptr);
        delete m_controlMapper;
        m_controlMapper = nullptr;
    }
    // 8.
    if (m_renderer != nullptr)
        m_renderer->shutdown();
    // 9. The current-object record and the image loader manager.
    kz::unregisterService<kz::CurrentContext>();
    delete m_currentContext;
    m_currentContext = nullptr;
    kz::unregisterService<kz::graphics::ImageLoaderManager>();
    delete m_imageLoaders;
    m_imageLoaders = nullptr;
    // 10. The System's time object goes with the System below.
    //     The virtual texture ends its threads and lets its staging textures and materials go.
    if (m_virtualTexture != nullptr)
        kz::graphics::engine::VirtualTexture::removeTerrainHooks();
    releaseService<kz::graphics::engine::VirtualTexture>(m_virtualTexture, __LINE__, "Shutting down: virtual texture\n");
    // 11. Object manager first. Textures still held elsewhere outlive the texture manager, cut
    //     loose from it.
    if (m_objectManager != nullptr) {
        logInfo("Program::shutdown", __LINE__, "Shutting down: object manager\n");
        kz::graphics::engine::ObjectManager::removeHooks();
        kz::unregisterService<kz::graphics::engine::ObjectManager>();
        delete m_objectManager;
        m_objectManager = nullptr;
    }
    //     Every scene object that held a script value is gone: the script machine follows, and
    //     the octree items its scripts made and left.
    if (m_scriptMachine != nullptr) {
        m_scriptMachine.reset();
        kz::script::releaseSceneApi();
    }
    releaseService<kz::graphics::TextureManager>(m_textureManager, __LINE__, "Shutting down: texture manager\n");
    releaseService<kz::graphics::MaterialManager>(m_materialManager, __LINE__, "Shutting down: material manager\n");
    releaseService<kz::graphics::engine::ObjectConstantManager>(m_objectConstants, __LINE__, nullptr);
    //     The renderer closes the main window; the display goes after it.
    m_frameDumper.reset();
    releaseService<kz::graphics::RenderStateCache>(m_renderStateCache, __LINE__, nullptr);
    releaseService<kz::graphics::Renderer>(m_renderer, __LINE__, "Shutting down: renderer\n");
    releaseService<kz::graphics::Display>(m_display, __LINE__, "Shutting down: display\n");
    gfx::setLogSink(nullptr);
    // 12. The graphics factory table with every factory registered in it.
    if (m_factoryRegistry != nullptr) {
        logInfo("Program::shutdown", __LINE__, "Shutting down: graphics factory table\n");
        kz::unregisterService<kz::graphics::FactoryRegistry>();
        m_factoryRegistry->destroyAll();
        delete m_factoryRegistry;
        m_factoryRegistry = nullptr;
    }

    // What the original left to the process.
    delete m_saveSlots;
    m_saveSlots = nullptr;

    if (m_fileManager != nullptr) {
        logInfo("Program::shutdown", __LINE__, "Shutting down: file manager\n");
        m_fileManager->waitForAllRequests();
        kz::unregisterService<kz::file::FileManager>();
        delete m_fileManager;
        m_fileManager = nullptr;
    }
    releaseService<kz::thread::WorkManager>(m_workManager, __LINE__, "Shutting down: work manager\n");
    if (kz::system::System::getInstance() != nullptr) {
        logInfo("Program::shutdown", __LINE__, "Shutting down: System\n");
        // Its subsystems' threads (the I/O thread among them) are waited for by the same deadline.
        kz::system::System::getInstance()->setStopDeadlineMs(m_shutdownDeadlineMs);
        kz::system::System::destroyInstance();
    }
    if (m_eventManager != nullptr) {
        logInfo("Program::shutdown", __LINE__, "Shutting down: event manager and input providers\n");
        kz::unregisterService<kz::ff::ForceFeedback>();
        kz::unregisterService<kz::event::EventManager>();
        kz::event::EventManager::destroyInstance();
        m_eventManager = nullptr;
        m_padProvider = nullptr;
        m_windowProvider = nullptr;
    }
    platform::window::closeGameWindow();
    logInfo("Program::shutdown", __LINE__, "Shutdown complete\n");
    return true;
}

void Program::applyWindowMode()
{
    const kz::graphics::GraphicConfig* config = kz::graphics::GraphicConfig::getInstance();
    if (config == nullptr || m_display == nullptr)
        return;
    const kz::graphics::GraphicConfig::Settings& settings = config->getSettings();
    platform::window::Message message;
    message.type = platform::window::MessageType::SwitchMode;
    message.width = static_cast<uint32_t>(settings.m_width.value);
    message.height = static_cast<uint32_t>(settings.m_height.value);
    message.fullScreen = settings.m_fullscreen.value != 0;
    platform::window::postMessage(message);
    if (message.fullScreen) {
        if (auto* display = dynamic_cast<kz::graphics::WinDX11Display*>(m_display))
            display->setMinimized(false);
    }
}

int32_t Program::getMinimisedCount()
{
    return m_renderer != nullptr ? m_renderer->getMinimizedCount() : 0;
}

void Program::present(uint8_t argument)
{
    if (m_display != nullptr)
        m_display->present(argument != 0);
}

int64_t Program::getMicroseconds()
{
    return static_cast<int64_t>(kz::time::getMicroseconds());
}

void Program::sleepOneMillisecond()
{
    // The main loop's pacing: a sleep is the behaviour asked here.
    kz::thread::sleep(1);
}

void Program::sleepMicroseconds(int64_t microseconds)
{
    if (microseconds > 0)
        platform::os::sleepUs(static_cast<uint64_t>(microseconds));
}

void Program::clearControlFlags()
{
    if (m_controlMapper != nullptr) {
        m_controlMapper->clearPressed();
        m_controlMapper->clearReleased();
    }
}

void Program::updateEvents()
{
    if (m_eventManager != nullptr)
        m_eventManager->update();
}

void Program::dispatchMessages()
{
    if (kz::io::IOSubSystem* io = kz::io::IOSubSystem::getInstance())
        io->dispatchMessages();
}

void Program::pollTimers(uint32_t milliseconds)
{
    // The network's threads read the clock while the main loop sets it.
    std::atomic_ref<uint32_t>(kz::g_currentTime).store(milliseconds, std::memory_order_relaxed);
    if (kz::system::System* system = kz::system::System::getInstance())
        system->getTimerManager().poll(milliseconds);
}

void Program::pollSystemObjects()
{
    if (kz::system::System* system = kz::system::System::getInstance())
        system->pollSystemObjects();
}

void Program::onFrameEnd(uint32_t frameIndex)
{
    if (platform::os::isStopRequested() && !m_stopSignalLogged) {
        m_stopSignalLogged = true;
        logInfo("Program::run", __LINE__, "Stop requested by a signal\n");
        stop();
    }
    if (m_maxFrames != 0 && frameIndex + 1 >= m_maxFrames && isRunning()) {
        KZ_LOG_INFO("Stopping after %u frames\n", m_maxFrames);
        stop();
    }
    if (m_demoRun != nullptr && isRunning())
        m_demoRun->onFrameEnd(*this);
    if (m_menuRobot != nullptr && isRunning())
        m_menuRobot->onFrameEnd(*this, frameIndex);
    if (m_onlineDemoRun != nullptr && isRunning())
        m_onlineDemoRun->onFrameEnd(*this, frameIndex);
    if (m_sharingDemoRun != nullptr && isRunning())
        m_sharingDemoRun->onFrameEnd(*this, frameIndex);
}

void Program::prepareTick(bool logicOnly)
{
    if (GameBase* game = GameBase::getInstance())
        game->prepareTick(logicOnly);
}

namespace {

// The start-up job makes the renderer's graphics: the loop asks it nothing before the job is done.
TrackRenderer* currentTrackRenderer()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr && game->isStartupJobDone() ? game->m_pTrackRenderer : nullptr;
}

} // namespace

bool Program::testFullShadowRefresh(bool drawingResumes)
{
    TrackRenderer* renderer = currentTrackRenderer();
    return renderer != nullptr && renderer->needsShadowRefresh(drawingResumes);
}

// The loop's shadow refresh for the cascades and local shadows, before the frame's rows start.
void Program::tellShadowRefresh(bool refresh)
{
    if (currentTrackRenderer() != nullptr)
        kz::graphics::engine::SceneRendererDeferredX::setShadowRefresh(refresh);
}

// The regular-tick byte, at the tick's end: the next frame's Culler reads it.
void Program::tellTrackRenderer(bool fullFrame)
{
    if (TrackRenderer* renderer = currentTrackRenderer())
        renderer->setRegularTick(fullFrame);
}

void Program::doRowWork(int32_t row)
{
    GameBase* game = GameBase::getInstance();
    if (game == nullptr)
        return;
    switch (row) {
    case WorkerRows::RowMenu:
        game->menuUpdate();
        break;
    case WorkerRows::RowRender: {
        if (m_renderer != nullptr)
            m_renderer->beginThreadFrame();
        // A deferred renderer runs the constant buffers' frame step at the start of the frame it
        // draws; until one exists, it runs here, before anything draws. A frame that does not draw
        // the track (the menus) takes its step at its end, which is the next frame's start.
        const bool deferred = kz::graphics::engine::SceneRendererDeferredX::anyAlive();
        if (m_objectConstants != nullptr && !deferred)
            m_objectConstants->update();
        const auto stepsBefore = m_objectConstants != nullptr ? m_objectConstants->getFrameCounter() : 0;
        game->renderUpdate();
        if (m_objectConstants != nullptr && deferred && m_objectConstants->getFrameCounter() == stepsBefore)
            m_objectConstants->update();
        break;
    }
    case WorkerRows::RowLogic:
        game->logicTick();
        break;
    case WorkerRows::RowParticles:
        game->tickParticles();
        if (game->m_pDelayedOperationQueue != nullptr)
            game->m_pDelayedOperationQueue->processRow(GameBase::kParticlesRow);
        if (m_contentSharingClient != nullptr)
            m_contentSharingClient->updateTasks();
        if (m_hovServiceClient != nullptr)
            m_hovServiceClient->update();
        break;
    case WorkerRows::RowCuller:
        game->tickCuller();
        break;
    case WorkerRows::RowPlatform:
        // The platform wrapper's poll, before the video recording's.
        if (VelbyWrapper* velby = VelbyWrapper::getInstance())
            velby->updateVelbyWin();
        game->pollVideoRecording();
        break;
    default:
        break;
    }
}

void Program::repeatRenderFrame()
{
    if (m_renderer != nullptr)
        m_renderer->skipThreadFrame();
}

void Program::doLateRenderWork()
{
    if (m_virtualTexture != nullptr)
        m_virtualTexture->renderRequests();
}

bool Program::isPerformanceEvaluationOn()
{
    const kz::graphics::GraphicConfig* config = kz::graphics::GraphicConfig::getInstance();
    return config != nullptr && config->getSettings().m_perfEval.value != 0;
}
