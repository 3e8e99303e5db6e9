// The back end's counted start and stop, the client core's life and its protocol map, and the
// protocol registry's ownership.

#include "GmTestSupport.h"

#include "Galdermoot/Core/Common/AnyDataAdapter.h"
#include "Galdermoot/Core/Common/DDLDeclarations.h"
#include "tests/Galdermoot/Core/WireTestDDL.h"

#include "ViroriDeze/Core/OperationManager.h"

namespace gmtest_core {

using namespace Vexmar;

using StartTest = zvtest::SingleThreadedSdkTest;
using ClientCoreTest = gmtest::GmCoreTest;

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

} // namespace gmtest_core
