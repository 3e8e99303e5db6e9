/*
 * Boots a whole system from a small XML configuration and checks that the I/O subsystem gets a
 * thread of its own, serves a request there and goes away with the system. The configuration is
 * read through a file manager working in a scratch folder, and the subsystem is registered before
 * the system is configured, since the system creates it from that registration. One interrupt sent
 * to a test device shows that the thread serves. Deleting the system on a helper thread, with a
 * time limit on the wait, shows that it stops.
 */
#include "tests/kz/io/IOTestSupport.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/debug/kzLogger.h"
#include "kz/file/kzFileManager.h"
#include "kz/io/kzIODispatcher.h"
#include "kz/io/kzIODriver.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/system/kzSystem.h"
#include "kz/thread/kzTaskManager.h"
#include "kz/thread/kzThreadManager.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace {

using io_test::RecordingListener;
using io_test::TestDevice;
using kz::io::IODevice;
using kz::io::IOEvent;
using kz::io::IOSubSystem;
using kz::system::ComponentRegistry;
using kz::system::SubSystem;

// The System creates the I/O subsystem from its registration, runs it on its own thread and
// stops that thread when it is destroyed.
TEST(IOSubSystemInSystem, RunsOnItsThreadAndStopsWithTheSystem)
{
    // Noted before anything starts, so that the end of the test destroys just the singletons that
    // came up during it.
    const bool hadLogger = kz::Logger::getInstance() != nullptr;
    const bool hadTasks = kz::thread::TaskManager::getInstance() != nullptr;
    const bool hadThreads = kz::thread::ThreadManager::getInstance() != nullptr;
    zvtest::ScratchFolder scratch("io-system");
    scratch.write("conf.xml", "<config>\n"
                              "<system name=\"Zorvan\"><components>\n"
                              "<io name=\"io\" active=\"yes\" order=\"0\" linking=\"1\" threaded=\"yes\" "
                              "threadname=\"io_thread\"/>\n"
                              "</components></system>\n"
                              "<io><dispatcher messagebuffersize=\"3000\"/></io>\n"
                              "</config>\n");
    ASSERT_EQ(kz::file::g_fileManager, nullptr);
    std::unique_ptr<kz::file::FileManager> files(kz::file::createFileManager());
    files->setWorkingDirectory(kz::String(scratch.path().c_str()));
    ASSERT_TRUE(kz::io::registerIOSubSystem());

    // Declared outside the block to outlive the system, whose I/O thread calls the listener.
    RecordingListener listener;
    std::future<bool> stopped;
    {
        kz::XMLConfigLoader loader;
        ASSERT_TRUE(loader.load("conf.xml"));
        auto system = std::make_unique<kz::system::System>();
        system->configure(loader);
        system->init();

        IOSubSystem* io = IOSubSystem::getInstance();
        ASSERT_NE(io, nullptr);
        EXPECT_EQ(static_cast<SubSystem*>(io), system->getComponent(SubSystem::DescIO));
        // The configured 3000 bytes come out as 4096: the pool size is rounded up, and both
        // dispatchers take it from the one setting.
        EXPECT_EQ(io->getDeviceDispatcher().getPool().m_capacity, 4096u);
        EXPECT_EQ(io->getMessageDispatcher().getPool().m_capacity, 4096u);
        ASSERT_NE(system->getSlot(SubSystem::DescIO).m_thread, nullptr);

        // Interrupts find their driver by device type, so driver and device both use 3.
        kz::io::IODriver driver;
        io->getDeviceManager().registerDriver(3, &driver);
        TestDevice device(IODevice::ModeDirect, 3);
        device.listenTo(listener);
        IOEvent event(9, 0, nullptr);
        event.m_operation = IOEvent::OperationDeliver;
        kz::io::IODispatcher::requestInterrupt(&device, kz::io::IOInterrupt::TypeIOThread, event);
        EXPECT_TRUE(listener.waitFor(1));
        // A different thread id rules out delivery inside the requesting call itself.
        EXPECT_NE(listener.events()[0].thread, std::this_thread::get_id());

        // Shutdown must end the I/O thread; a hang fails the test instead of blocking it.
        kz::system::System* raw = system.release();
        // The pointer was released from its owner first, so this is the one deletion of the
        // system.
        stopped = std::async(std::launch::async, [raw] {
            delete raw;
            return true;
        });
        ASSERT_EQ(stopped.wait_for(io_test::kPatience), std::future_status::ready);
    }
    EXPECT_TRUE(stopped.get());
    EXPECT_EQ(IOSubSystem::getInstance(), nullptr);

    ComponentRegistry::unregisterComponent(SubSystem::DescIO);
    // The logger goes last and still exists while the other two are destroyed.
    if (!hadThreads)
        kz::thread::ThreadManager::destroyInstance();
    if (!hadTasks)
        kz::thread::TaskManager::destroyInstance();
    if (!hadLogger)
        kz::Logger::destroyInstance();
}

} // namespace
