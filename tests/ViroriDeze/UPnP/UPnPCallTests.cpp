#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/UPnP/JobLaunchUPnPThread.h"
#include "ViroriDeze/UPnP/MiniUPnPPlugin.h"
#include "ViroriDeze/UPnP/ThreadPerformUPnP.h"
#include "ViroriDeze/UPnP/UPnP.h"
#include "platform/net/netInterfaces.h"
#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vexmar {
namespace {

class UPnPCallTest : public zvtest::ThreadedSdkTest {
protected:
    UPnPCallTest()
    {
        Core::AcquireCore();
        m_oFixture.hasBest = true;
        m_oFixture.bestIndex = 3;
        m_oFixture.adapters.push_back({3, "eth0", 0xC0A80105u, 0, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}});
        platform::net::setNetFixture(&m_oFixture);
    }
    ~UPnPCallTest() override
    {
        MiniUPnPPlugin::SetRootDescriptionUrl(nullptr);
        platform::net::setNetFixture(nullptr);
        Core::ReleaseCore();
    }
    platform::net::NetFixture m_oFixture;
};

TEST_F(UPnPCallTest, NoGatewayFailsTheCall)
{
    MiniUPnPPlugin::SetRootDescriptionUrl("http://127.0.0.1:1/rootDesc.xml");
    UPnP oUPnP;
    CallContext oContext;
    ASSERT_TRUE(oUPnP.AddMapping(&oContext, 9103, "Halvorn"));
    ASSERT_TRUE(oContext.Wait(CallContext::kInfinite));
    EXPECT_EQ(CallContext::CallFailure, oContext.GetState());
    EXPECT_EQ(static_cast<qResult>(0x8005000Du), oContext.GetOutcome().GetReturnCode());
    EXPECT_FALSE(oUPnP.IsMapped());
    EXPECT_FALSE(oUPnP.AddMapping(nullptr, 9103, "Halvorn"));
}

TEST_F(UPnPCallTest, StopRequestWhileDiscoveryHangsCancelsTheCall)
{
    // A gateway that accepts the connection and never answers holds discovery.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, ::listen(listener, 4));
    ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length));
    const std::string strUrl = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/rootDesc.xml";
    MiniUPnPPlugin::SetRootDescriptionUrl(strUrl.c_str());

    UPnP oUPnP;
    CallContext oContext;
    ASSERT_TRUE(oUPnP.AddMapping(&oContext, 9103, "Halvorn"));
    // Discovery has reached the gateway once its connection arrives; the stop request comes then.
    const int held = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(held, 0);
    oContext.SetFlags(JobLaunchUPnPThread::kStopRequestFlag);
    EXPECT_FALSE(oContext.Wait(200));
    // Releasing the held request lets the blocked exchange end.
    ::close(held);
    ::close(listener);
    ASSERT_TRUE(oContext.Wait(CallContext::kInfinite));
    EXPECT_EQ(CallContext::CallCancelled, oContext.GetState());
    EXPECT_EQ(ThreadPerformUPnP::kOperationAborted, oContext.GetOutcome().GetReturnCode());
    EXPECT_FALSE(oUPnP.IsMapped());
}

} // namespace
} // namespace Vexmar
