#include "Source/tProgram.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameStates/tGameStateMenus.h"
#include "Source/GameStates/tTextEntryRequest.h"
#include "Source/tGameBase.h"
#include "Source/tDemoRun.h"
#include "Source/tMenuRobot.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzJob.h"
#include "kz/thread/kzThreadLife.h"
#include "kz/thread/kzWorkManager.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzFactoryRegistry.h"
#include "kz/graphics/dx11/kzWinDX11TextureDataFactory.h"
#include "kz/graphics/kzDisplay.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureManager.h"
#include "platform/gfx/gfx.h"
#include "platform/velby/velby.h"
#include "kz/debug/kzLogger.h"
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/online/hovservice/kzImplHovServiceClient.h"
#include "kz/online/youtube/kzGMVYouTubeClient.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/system/kzSystem.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzPacketAllocator.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

// A process layout as run.sh makes it: the game runs in game/ and finds its data in
// ../build/data/, here as loose files (no packs: their absence must not stop start-up).
class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_previous = fs::current_path();
        fs::create_directories(m_root.root() / "game");
        fs::create_directories(m_root.root() / "build" / "data" / "config");
        std::ofstream(m_root.root() / "build" / "data" / "config" / "conf_kz.xml")
            << "<kz><system name=\"Zorvan\" logging=\"no\"><components>"
               "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" threadname=\"io_thread\"/>"
               "</components></system></kz>\n";
        fs::current_path(m_root.root() / "game");
    }
    void TearDown() override
    {
        fs::current_path(m_previous);
        // The System leaves the logger to the process; later tests expect none.
        kz::Logger::destroyInstance();
    }

    void writeConfigXml()
    {
        std::ofstream(m_root.root() / "build" / "data" / "config.xml")
            << "<config><physics subSteps=\"1\" iterations=\"16\"/><gravity x=\"0\" y=\"-10\" z=\"0\"/></config>\n";
    }

    zvtest::ScratchFolder m_root{"program"};
    fs::path m_previous;
};

TEST_F(ProgramTest, InitFillsTheServicesThatExistAndShutdownReleasesThem)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    ASSERT_TRUE(program->init(&offline));

    // The sound service (36) is registered even without an output device, silent.
    for (int32_t id : {9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 23, 28, 36, 37, 38, 39, 44, 45, 46})
        EXPECT_NE(kz::getService(id), nullptr) << id;
    // Subsystems not built yet leave their slots empty rather than holding stand-ins.
    for (int32_t id : {43})
        EXPECT_EQ(kz::getService(id), nullptr) << id;
    // The display and renderer factories are the only back end in the table, under index 0.
    auto* factories = kz::getService<kz::graphics::FactoryRegistry>();
    for (uint32_t type = 1; type < kz::graphics::FactoryRegistry::kSlotCount; ++type) {
        EXPECT_EQ(factories->createRenderer(type, 2), nullptr) << type;
        EXPECT_EQ(factories->createDisplay(type, 640, 480, 0, false), nullptr) << type;
    }
    // Texture data comes from the device back end (0) and the software one (1).
    for (uint32_t type = 0; type < kz::graphics::FactoryRegistry::kSlotCount; ++type) {
        std::unique_ptr<kz::graphics::TextureDataFactory> made(factories->createTextureDataFactory(type, nullptr));
        EXPECT_EQ(made != nullptr, type < 2) << type;
    }
    // The display is made at the configured mode; without an X display, with no window.
    auto* display = kz::getService<kz::graphics::Display>();
    ASSERT_NE(display, nullptr);
    EXPECT_FLOAT_EQ(display->getAspect(), float(display->getBackBuffer()->getHeight()) /
                                              float(display->getBackBuffer()->getWidth()));
    // So the texture manager's textures get device data.
    auto* textures = kz::getService<kz::graphics::TextureManager>();
    EXPECT_NE(dynamic_cast<kz::graphics::WinDX11TextureDataFactory*>(textures->getFactory()), nullptr);
    EXPECT_TRUE(program->getWorkerRows().isStarted());
    // The video-site and web-services clients are initialised on the online SDK, offline: the
    // configuration names no online configuration, and the start did not wait for one.
    ASSERT_NE(kz::online::gmvYouTubeClient::getInstance(), nullptr);
    EXPECT_NE(kz::online::gmvYouTubeClient::getInstance()->getService(), nullptr);
    ASSERT_NE(kz::online::implHovServiceClient::getInstance(), nullptr);
    EXPECT_NE(kz::online::implHovServiceClient::getInstance()->getFacade(), nullptr);
    EXPECT_FALSE(kz::online::implHovServiceClient::getInstance()->isLoggedIn());

    // Headless the program plays its automated run, or the menu robot once the menus exist; these
    // frames are about the rows.
    EXPECT_NE(program->getDemoRun() != nullptr, program->getMenuRobot() != nullptr);
    program->setDemoRun(nullptr);
    program->setMenuRobot(nullptr);
    // A few real frames through every worker row.
    program->setMaxFrames(3);
    program->run();
    EXPECT_EQ(program->getMainLoop().getFrameIndex(), 3u);
    // The Render row starts each frame with the constant buffers' frame step.
    const auto* constants =
        kz::getService<kz::graphics::engine::ObjectConstantManager>();
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ(constants->getFrameCounter(), 3u);

    program->shutdown();
    EXPECT_FALSE(program->getWorkerRows().isStarted());
    EXPECT_EQ(kz::system::System::getInstance(), nullptr);
    EXPECT_EQ(kz::online::gmvYouTubeClient::getInstance(), nullptr);
    EXPECT_EQ(kz::online::implHovServiceClient::getInstance(), nullptr);
    for (int32_t id : {9, 11, 12, 13, 14, 15, 16, 18, 19, 20, 22, 23, 28, 36, 37, 38, 39, 44, 45, 46})
        EXPECT_EQ(kz::getService(id), nullptr) << id;
    kz::Singleton<Program>::destroyInstance();
}

// What the shutdown test's job and log sink share; the sink is a plain function.
struct ShutdownOrder {
    std::atomic<bool> m_release{false};
    std::atomic<bool> m_jobDone{false};
    std::atomic<bool> m_physicsSeenByJob{false};
    std::atomic<bool> m_physicsGoneWhileJobRan{false};
};
ShutdownOrder* s_order = nullptr;

void watchShutdown(int, int, int, const char*, const char*, int, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    const std::string line(text);
    // The job is let go once shutdown waits for it, or, when it would not wait, at the latest
    // when the services start to go.
    if (line.find("waiting for the work manager") != std::string::npos) {
        s_order->m_release = true;
        s_order->m_release.notify_all();
    }
    if (line.find("Shutting down: physics") != std::string::npos) {
        s_order->m_physicsGoneWhileJobRan = !s_order->m_jobDone.load();
        s_order->m_release = true;
        s_order->m_release.notify_all();
    }
}

// Shutdown stops the worker rows and lets the work manager's jobs end before any service goes:
// a job still running when shutdown starts finds the physics world it uses.
TEST_F(ProgramTest, ShutdownLetsRunningJobsEndBeforeTheServicesGo)
{
    class PhysicsJob : public kz::thread::Job {
    public:
        PhysicsJob() : Job("PhysicsJob::PhysicsJob") {}
        int32_t run() override
        {
            s_order->m_release.wait(false);
            s_order->m_physicsSeenByJob = kz::getService(kz::ServicePhysicsWorld) != nullptr;
            s_order->m_jobDone = true;
            return 0;
        }
    };

    ShutdownOrder order;
    s_order = &order;
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    ASSERT_TRUE(program->init(&offline));
    auto* pool = kz::getService<kz::thread::WorkManager>();
    ASSERT_NE(pool, nullptr);
    PhysicsJob job;
    pool->addJob(&job, true);
    // The order is what is checked, not the deadline: the start-up's own jobs get a loaded
    // machine's time to end.
    program->setShutdownDeadlineMs(6 * kz::thread::ThreadLife::kDefaultDeadlineMs);

    const kz::LogSink previous = kz::setLogSink(&watchShutdown);
    EXPECT_TRUE(program->shutdown());
    kz::setLogSink(previous);
    kz::Singleton<Program>::destroyInstance();
    s_order = nullptr;

    EXPECT_TRUE(order.m_jobDone.load());
    EXPECT_TRUE(order.m_physicsSeenByJob.load());
    EXPECT_FALSE(order.m_physicsGoneWhileJobRan.load());
}

// A job that runs until it is let go.
class StuckJob : public kz::thread::Job {
public:
    StuckJob() : Job("StuckShutdownJob") {}
    int32_t run() override
    {
        m_running = true;
        m_running.notify_all();
        m_release.wait(false);
        return 0;
    }
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_release{false};
};

// A job that does not end: shutdown gives up on it by its deadline, names it and keeps every
// service it may use; called again once the job has ended, shutdown goes on and releases them.
TEST_F(ProgramTest, ShutdownWithAStuckJobEndsByItsDeadlineAndGoesOnOnceTheJobHasEnded)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    ASSERT_TRUE(program->init(&offline));
    auto* pool = kz::getService<kz::thread::WorkManager>();
    ASSERT_NE(pool, nullptr);
    StuckJob job;
    pool->addJob(&job, true);
    job.m_running.wait(false);

    program->setShutdownDeadlineMs(50);
    std::string printed;
    {
        zvtest::LogCapture log;
        EXPECT_FALSE(program->shutdown());
        printed = log.finish();
    }
    EXPECT_NE(printed.find("The work pool was not idle within 50 ms"), std::string::npos) << printed;
    EXPECT_NE(printed.find("still running: StuckShutdownJob"), std::string::npos) << printed;
    EXPECT_NE(printed.find("A work manager's job is still running"), std::string::npos) << printed;
    EXPECT_NE(kz::getService(kz::ServicePhysicsWorld), nullptr) << "the job may still use it";
    EXPECT_NE(kz::system::System::getInstance(), nullptr);

    job.m_release = true;
    job.m_release.notify_all();
    // Only the outcome counts here, so the deadline leaves a loaded machine room.
    program->setShutdownDeadlineMs(6 * kz::thread::ThreadLife::kDefaultDeadlineMs);
    {
        zvtest::LogCapture log;
        const bool ended = program->shutdown();
        printed = log.finish();
        EXPECT_TRUE(ended) << printed;
    }
    EXPECT_EQ(kz::getService(kz::ServicePhysicsWorld), nullptr);
    EXPECT_EQ(kz::system::System::getInstance(), nullptr);
    kz::Singleton<Program>::destroyInstance();
}

// The main loop sets the engine clock every tick while the network's threads allocate packets,
// which the packet rings stamp with that clock.
TEST_F(ProgramTest, TheTicksSetTheClockWhileAnotherThreadStampsPackets)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    ASSERT_TRUE(program->init(&offline));
    program->setDemoRun(nullptr);
    program->setMenuRobot(nullptr);
    kz::PacketAllocator<kz::network::Packet> ring;
    ring.init(4096);
    std::atomic<bool> done{false};
    uint32_t refused = 0;
    std::thread network([&] {
        while (!done.load()) {
            kz::network::Packet* packet = ring.allocate(64, 0);
            refused += packet == nullptr;
            if (packet != nullptr)
                ring.release(packet);
        }
    });
    program->setMaxFrames(8);
    program->run();
    done = true;
    network.join();
    EXPECT_EQ(refused, 0u);
    bool down = program->shutdown();
    for (int again = 0; !down && again < 10; ++again)
        down = program->shutdown();
    EXPECT_TRUE(down);
    kz::Singleton<Program>::destroyInstance();
}

// A program deleted after its shutdown was refused (a job still running) takes its save-slot files
// with it: the platform's library then serves its save calls without a store rather than through
// the freed one. In a child process, since the refused shutdown leaves the services it kept to the
// process.
TEST_F(ProgramTest, AProgramDeletedAfterARefusedShutdownLeavesThePlatformWithoutItsSlotStore)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            kz::ServiceRegistry registry;
            Program* program = kz::Singleton<Program>::createInstance();
            uint8_t offline = 1;
            if (!program->init(&offline))
                std::_Exit(2);
            StuckJob job;
            kz::getService<kz::thread::WorkManager>()->addJob(&job, true);
            job.m_running.wait(false);
            program->setShutdownDeadlineMs(50);
            if (program->shutdown())
                std::_Exit(3);
            kz::Singleton<Program>::destroyInstance();
            platform::velby::VELBY_Overlapped record;
            platform::velby::VELBY_SaveList* list = nullptr;
            platform::velby::VELBY_SAVE_GetSavegames(&list, &record);
            int32_t result = -1;
            platform::velby::VELBY_GetOverlappedOperationResult(&record, &result);
            std::_Exit(result == platform::velby::kResultNotAvailable && list == nullptr ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

// The I/O thread stuck inside what it runs for a caller: shutdown ends by its deadline, naming
// the thread, and leaves the thread with the I/O subsystem it still uses; once let go, the thread
// ends on it. The thread is held by a call rather than a device's record, since the game's
// configuration may give the device dispatcher no record pool.
TEST_F(ProgramTest, ShutdownWithTheIOThreadStuckInAHandlerEndsByItsDeadline)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    ASSERT_TRUE(program->init(&offline));
    kz::io::IOSubSystem* io = kz::io::IOSubSystem::getInstance();
    ASSERT_NE(io, nullptr);
    const kz::thread::ThreadRef ioThread =
        kz::system::System::getInstance()->getSlot(kz::system::SubSystem::DescIO).m_thread;
    ASSERT_TRUE(ioThread);
    // The game's start-up jobs end first: only the I/O thread is to be stuck.
    auto* pool = kz::getService<kz::thread::WorkManager>();
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(pool->waitUntilIdleFor(30000));
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const std::function<void()> stuckOperation = [&entered, released] {
        entered.set_value();
        released.wait();
    };
    std::future<bool> caller = std::async(std::launch::async, [io, &stuckOperation] {
        return io->getDeviceDispatcher().call(stuckOperation, kz::thread::ThreadLife::kDefaultDeadlineMs);
    });
    if (entered.get_future().wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the I/O thread did not take the call";
        release.set_value();
        caller.wait();
        EXPECT_TRUE(program->shutdown());
        kz::Singleton<Program>::destroyInstance();
        return;
    }

    program->setShutdownDeadlineMs(50);
    std::string printed;
    {
        zvtest::LogCapture log;
        EXPECT_TRUE(program->shutdown());
        printed = log.finish();
    }
    EXPECT_NE(printed.find("Thread 'io_thread'"), std::string::npos) << printed;
    EXPECT_NE(printed.find("did not end within 50 ms"), std::string::npos) << printed;
    EXPECT_EQ(kz::system::System::getInstance(), nullptr);
    kz::Singleton<Program>::destroyInstance();

    release.set_value();
    EXPECT_TRUE(caller.get()) << "a call the thread took is waited for to its end";
    EXPECT_TRUE(ioThread->joinFor(30000));
    // The kept subsystem stays the process's; later tests start without one.
    kz::Singleton<kz::io::IOSubSystem>::setInstance(nullptr);
}

// The game's start-up ends in the menus; the game goes with the program's shutdown.
TEST_F(ProgramTest, TheGameStartsInTheMenusAndGoesWithTheProgram)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    ASSERT_TRUE(program->init(&offline));
    GameBase* game = GameBase::getInstance();
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->m_pGameState, nullptr);
    EXPECT_EQ(game->m_pGameState->getTypeId(), static_cast<uint32_t>(GameState::TypeMenus));
    ASSERT_NE(game->m_pVirtualKeyboard, nullptr);
    EXPECT_FALSE(game->m_pVirtualKeyboard->isOpen());
    EXPECT_NE(game->m_pGameModeSupport, nullptr);
    EXPECT_NE(game->m_pStatsHandler, nullptr);

    // Into the menus again: switched all the same, with the warning.
    {
        zvtest::LogCapture log;
        EXPECT_TRUE(game->switchState(new GameStateMenus()));
        EXPECT_NE(log.finish().find("Switching state to same as current state 0\n"), std::string::npos);
    }
    EXPECT_EQ(game->m_pGameState->getTypeId(), static_cast<uint32_t>(GameState::TypeMenus));

    // The start-up's jobs may still run on a loaded machine: they get the time a stuck job test
    // gives, so that the game goes with the program rather than with a busy job.
    program->setShutdownDeadlineMs(6 * kz::thread::ThreadLife::kDefaultDeadlineMs);
    EXPECT_TRUE(program->shutdown());
    EXPECT_EQ(GameBase::getInstance(), nullptr);
    kz::Singleton<Program>::destroyInstance();
}

// What the services held when the renderer logged its device line.
struct StartupOrder {
    bool seen = false;
    bool displayBefore = false;
    bool rendererAlready = false;
    bool textureManagerAlready = false;
};
StartupOrder* s_startup = nullptr;

void watchStartup(int, int, int, const char*, const char*, int, const char* format, va_list args)
{
    char text[256];
    std::vsnprintf(text, sizeof(text), format, args);
    if (std::string(text).find("Graphics device: ") == std::string::npos || s_startup->seen)
        return;
    s_startup->seen = true;
    s_startup->displayBefore = kz::getService(kz::ServiceDisplay) != nullptr;
    s_startup->rendererAlready = kz::getService(kz::ServiceRenderer) != nullptr;
    s_startup->textureManagerAlready = kz::getService(kz::ServiceTextureManager) != nullptr;
}

// The display (12) exists when the renderer (13) makes its device, and the texture manager (14)
// comes after it.
TEST_F(ProgramTest, TheDisplayComesBeforeTheRendererAndTheRendererBeforeTheTextureManager)
{
    StartupOrder order;
    s_startup = &order;
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    // The System takes a logger that exists already, and the sink stays this test's.
    kz::Logger::createInstance();
    const kz::LogSink previous = kz::setLogSink(&watchStartup);
    const bool started = program->init(&offline);
    kz::setLogSink(previous);
    s_startup = nullptr;
    EXPECT_TRUE(started);
    EXPECT_TRUE(order.seen);
    EXPECT_TRUE(order.displayBefore);
    EXPECT_FALSE(order.rendererAlready);
    EXPECT_FALSE(order.textureManagerAlready);
    EXPECT_NE(kz::getService(kz::ServiceRenderer), nullptr);
    program->shutdown();
    kz::Singleton<Program>::destroyInstance();
}

// No driver gives a device: init ends with the exit status -1 and shutdown still releases what it
// made.
TEST_F(ProgramTest, WithoutAnyGraphicsDriverInitFailsAndShutsDownCleanly)
{
    const gfx::Settings before = gfx::settings();
    gfx::Settings failing = before;
    failing.recordOnly = true;
    failing.failHardware = failing.failWarp = failing.failReference = true;
    gfx::setSettings(failing);

    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 1;
    std::string text;
    kz::Logger::createInstance();
    {
        zvtest::LogCapture log;
        EXPECT_FALSE(program->init(&offline));
        text = log.finish();
    }
    gfx::setSettings(before);
    EXPECT_EQ(program->getExitStatus(), -1);
    EXPECT_NE(text.find("No graphics device could be made"), std::string::npos) << text;
    EXPECT_EQ(kz::getService(kz::ServiceRenderer), nullptr);
    EXPECT_FALSE(program->getWorkerRows().isStarted());
    EXPECT_TRUE(program->shutdown());
    for (int32_t id : {11, 12, 13, 14, 19, 22})
        EXPECT_EQ(kz::getService(id), nullptr) << id;
    EXPECT_EQ(kz::system::System::getInstance(), nullptr);
    kz::Singleton<Program>::destroyInstance();
}

TEST_F(ProgramTest, ConfigXmlIsReadOnceAndRetriedWhileMissing)
{
    kz::ServiceRegistry registry;
    Program* program = kz::Singleton<Program>::createInstance();
    uint8_t offline = 0;
    ASSERT_TRUE(program->init(&offline));

    program->loadConfigXml();
    EXPECT_EQ(program->getConfigXml(), nullptr);
    writeConfigXml();
    program->loadConfigXml();
    kz::DBNode* first = program->getConfigXml();
    ASSERT_NE(first, nullptr);
    program->loadConfigXml();
    EXPECT_EQ(program->getConfigXml(), first);

    program->shutdown();
    kz::Singleton<Program>::destroyInstance();
}

} // namespace
