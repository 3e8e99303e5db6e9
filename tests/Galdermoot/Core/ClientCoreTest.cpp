// The back end's counted start and stop, the client core's life and its protocol map, and the
// protocol registry's ownership.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/DDLDeclarations.h"
#include "tests/Galdermoot/Core/WireTestDDL.h"

#include "ViroriDeze/Core/OperationManager.h"
#include "ViroriDeze/Core/SdkSwitches.h"
#include "ViroriDeze/Platform/Core/CriticalSection.h"
#include "tests/ViroriDeze/Core/SchedulerTestJobs.h"

#include <atomic>
#include <future>
#include <thread>

namespace gmtest_core {

using namespace Vexmar;

using StartTest = zvtest::SingleThreadedSdkTest;
using ClientCoreTest = gmtest::GmCoreTest;
using ThreadedClientCoreTest = zvtest::ThreadedSdkTest;

TEST_F(StartTest, OnlyTheLastFinalizeStopsTheLayerAndTheSdkStartIsCounted)
{
    const int iSdkStarts = SDKStartCount();
    EXPECT_EQ(AnyDataAdapter::GetInstance(), nullptr);
    EXPECT_EQ(GetGaldermootOperationManager(), nullptr);
    GaldermootInitialize();
    GaldermootInitialize();
    EXPECT_EQ(SDKStartCount(), iSdkStarts + 1);
    ASSERT_NE(AnyDataAdapter::GetInstance(), nullptr);
    ASSERT_NE(GetGaldermootOperationManager(), nullptr);
    GaldermootFinalize();
    EXPECT_NE(AnyDataAdapter::GetInstance(), nullptr);
    EXPECT_TRUE(DDLDeclarations::IsRegistered("Core"));
    GaldermootFinalize();
    EXPECT_EQ(AnyDataAdapter::GetInstance(), nullptr);
    EXPECT_EQ(GetGaldermootOperationManager(), nullptr);
    EXPECT_EQ(DDLDeclarations::GetNbRegistered(), 0u);
    EXPECT_EQ(SDKStartCount(), iSdkStarts);
}

TEST_F(StartTest, TheClientCoreNeedsTheStartAndFinalizeNeedsTheSdkCoreGone)
{
    EXPECT_EQ(GVClientCore::GetInstance(), nullptr);
    EXPECT_EQ(m_checks.take(), std::vector<std::string>{"You need to call GaldermootInitialize() first."});
    GaldermootInitialize();
    Core::AcquireCore();
    GVClientCore* pCore = GVClientCore::GetInstance();
    ASSERT_NE(pCore, nullptr);
    EXPECT_EQ(GVClientCore::GetInstance(), pCore);
    EXPECT_EQ(GVClientCore::GetCurrent(), pCore);
    GVClientCore::ReleaseInstance(pCore);
    EXPECT_EQ(GVClientCore::GetCurrent(), pCore);
    GVClientCore::ReleaseInstance(pCore);
    EXPECT_EQ(GVClientCore::GetCurrent(), nullptr);
    GaldermootInitialize();
    GaldermootFinalize();
    EXPECT_EQ(m_checks.take(),
              std::vector<std::string>{"Core::_GetInstance()==NULL && \"Destroy the tracking client and release every "
                                       "online configuration client, peer-to-peer layer and back-end service object "
                                       "before GaldermootFinalize\""});
    Core::ReleaseCore();
    GaldermootFinalize();
    EXPECT_TRUE(m_checks.take().empty());
}

TEST_F(ClientCoreTest, TheProtocolMapKeepsTheFirstProtocolOfAnId)
{
    auto* pFirst = new EscapedProtocolClient(0);
    auto* pSecond = new EscapedProtocolClient(0);
    // 14 is the notices' server, which the core registers itself.
    EXPECT_TRUE(m_pClientCore->RegisterProtocol(15, pFirst));
    EXPECT_FALSE(m_pClientCore->RegisterProtocol(15, pSecond));
    EXPECT_EQ(m_pClientCore->FindRegisteredProtocol(15), pFirst);
    EXPECT_EQ(m_pClientCore->FindRegisteredProtocol(16), nullptr);
    pFirst->Release();
    pSecond->Release();
}

TEST_F(ClientCoreTest, TheRegistryOwnsItsProtocolsOneMapPerSide)
{
    ProtocolRegistry registry;
    auto* pClient = new EscapedProtocolClient(0);
    pClient->SetProtocolID(40);
    auto* pDuplicate = new EscapedProtocolClient(0);
    pDuplicate->SetProtocolID(40);
    EXPECT_TRUE(registry.Register(pClient));
    // The second of an id goes: the registry deletes it.
    EXPECT_TRUE(registry.Register(pDuplicate));
    EXPECT_EQ(registry.Find(40, Protocol::ClientSide), pClient);
    EXPECT_EQ(registry.Find(40, Protocol::ServerSide), nullptr);
    EXPECT_EQ(registry.GetNbProtocols(Protocol::ClientSide), 1u);
}

// The client core's lock is taken under a core's system lock (a log-in on the worker makes the
// client core) and takes the SDK's global lock under it, so nothing may take the system lock under
// the global lock: here the last release tears the SDK's core down on one thread while a job on
// its worker, holding the system lock, makes and drops the client core. A teardown holding the
// global lock while it waits for the job's system lock ends in a deadlock (and the sanitizer's
// report of the cycle); neither waits for the other now.
TEST_F(ThreadedClientCoreTest, AJobMakesTheClientCoreWhileTheLastReleaseTearsTheCoreDown)
{
    using namespace std::chrono_literals;
    GaldermootInitialize();
    Core* pCore = Core::AcquireCore();
    ASSERT_TRUE(pCore->GetScheduler()->WorkerThreadIsRunning());
    std::vector<std::string> runs;
    std::promise<void> started;
    std::promise<void> go;
    std::shared_future<void> gone = go.get_future().share();
    std::atomic<bool> bMade{false};
    pCore->GetScheduler()->Queue(new vxtest::ScriptedJob("log-in", runs, [&](vxtest::ScriptedJob&) {
        started.set_value();
        gone.wait();
        GVClientCore* pClientCore = GVClientCore::GetInstance();
        bMade = pClientCore != nullptr;
        GVClientCore::ReleaseInstance(pClientCore);
    }));
    started.get_future().wait();

    std::promise<void> released;
    std::future<void> releaseEnded = released.get_future();
    std::thread releaser([&] {
        Core::ReleaseCore();
        released.set_value();
    });
    // The job goes on once the teardown has begun (or a release holds the global lock).
    const CriticalSection* pGlobal = SdkSwitches::GlobalLock();
    zvtest::SeenWithin(2000ms, [&] {
        return Core::_GetInstance() == nullptr || pGlobal->GetOwnerThread() != CriticalSection::kNoOwner;
    });
    go.set_value();
    zvtest::ExpectEndsOrStop(releaseEnded, "the last release");
    releaser.join();
    EXPECT_TRUE(bMade);
    EXPECT_EQ(runs, std::vector<std::string>{"log-in"});
    EXPECT_EQ(GVClientCore::GetCurrent(), nullptr);
    EXPECT_EQ(Core::_GetInstance(), nullptr);
    GaldermootFinalize();
    for (const std::string& check : m_checks.take())
        ADD_FAILURE() << "system check: " << check;
}

} // namespace gmtest_core
