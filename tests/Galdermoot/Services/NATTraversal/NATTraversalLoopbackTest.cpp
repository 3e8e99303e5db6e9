// The NAT traversal client logged in through both roles of the loopback back end: the secure
// role's InitiateProbe reaches the engine, the engine's relay requests reach the back end, and the
// back end's echo tells the engine its public URL.

#include "tests/Galdermoot/Services/ServiceLoopbackTest.h"
#include "tests/ViroriDeze/Transport/NATTestDoubles.h"

#include "Galdermoot/Core/Client/Credentials.h"
#include "Galdermoot/Services/NATTraversal/src/Client/NATTraversalClient.h"

#include "ViroriDeze/Transport/Interface/ConnectivityManager.h"

namespace gmservicetest {
namespace {

// Runs the NAT traversal client against live back-end processes. SetUp logs in and binds the
// client, then registers a UDP adapter that the tests read and pump directly. One test follows a
// probe from the secure role into the engine and a relay request back out; the other compares the
// fetched public URL with the adapter's port and the login's connection ID. Keep-alives are off.
class NATTraversalLoopbackTest : public ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        LogInAndBind(&m_client);
        m_pEngine = Network::GetInstance()->GetNATTraversalEngine();
        ASSERT_TRUE(ConnectivityManager::RegisterNATTransportAdapter(StationURL::UDP, &m_adapter));
        m_pEngine->SetKeepAlivePeriod(NATTraversalEngine::kNoKeepAlive);
    }
    // TearDown runs before the fixture's members are destroyed, so the adapter is unregistered
    // while it still exists.
    void TearDown() override { m_pEngine->UnregisterNATTransportAdapter(StationURL::UDP); }

    NATTraversalClient m_client;
    nattest::UdpNATAdapter m_adapter;
    NATTraversalEngine* m_pEngine = nullptr;
};

TEST_F(NATTraversalLoopbackTest, ProbesGoBothWaysThroughTheBackEnd)
{
    // The reply only acknowledges the command; the probe itself reaches the engine during the
    // pumping below.
    ASSERT_EQ(AskSecure("probe 1234 udp:/address=127.0.0.1;port=40001;GVCID=99", "probing"), "probing 1234");
    for (int i = 0; i < 400 && m_pEngine->GetNbProbes() == 0; ++i)
        Pump(1);
    EXPECT_EQ(m_pEngine->GetNbProbes(), 1u);

    StationURLList targets{StationURL("udp:/address=127.0.0.1;port=40002;GVCID=98")};
    ASSERT_TRUE(m_pEngine->PrepareNATTraversal(targets));
    m_adapter.m_oPublicURL.SetText("udp:/address=9.8.7.6;port=1234");
    // Six updates, each after a 100 ms step, move the manual clock 600 ms.
    for (int i = 0; i < 6; ++i) {
        m_pClock->advance(100);
        m_pEngine->Update();
    }
    Pump(6);
    const std::string request = NextRequest(3);
    // Member prints the value as JSON, so the name keeps its quotes.
    EXPECT_EQ(Member(request, "name"), "\"RequestProbeInitiationExt\"");
    EXPECT_NE(Member(request, "args").find("udp:/address=127.0.0.1;port=40002;GVCID=98"), std::string::npos) << request;
}

TEST_F(NATTraversalLoopbackTest, TheBackEndsEchoGivesThePublicURL)
{
    CallContext* pFetch = new CallContext();
    ASSERT_TRUE(ConnectivityManager::FetchPublicURL(pFetch, StationURL::UDP, 0));
    // Both sides need pumping; a fetch still in progress after 600 rounds fails the state check
    // below.
    for (int i = 0; i < 600 && pFetch->GetState() == CallContext::CallInProgress; ++i) {
        Pump(1);
        m_adapter.Pump(2);
    }
    EXPECT_EQ(pFetch->GetState(), CallContext::CallSuccess);
    StationURL oPublic;
    ASSERT_TRUE(ConnectivityManager::GetPublicURL(StationURL::UDP, &oPublic));
    const std::string expected = "udp:/address=127.0.0.1;port=" + std::to_string(m_adapter.GetPort()) +
                                 ";GVCID=" + std::to_string(m_client.GetCredentials()->GetConnectionID());
    EXPECT_EQ(std::string(oPublic.GetText().CStr()), expected);
    pFetch->Release();
}

} // namespace
} // namespace gmservicetest
