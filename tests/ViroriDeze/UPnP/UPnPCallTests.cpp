/*
 * Follows a mapping request from the public UPnP call down to its job and thread, with the result
 * delivered through a CallContext. A gateway that holds the discovery request keeps the thread
 * blocked at a known point, so that a stop or a discard can be tested while work is under way. The
 * order is always start, wait until held, cancel, check that nothing has ended yet, then release.
 */
#include "ViroriDeze/Core/CallContext.h"
#include "ViroriDeze/Core/Core.h"
#include "ViroriDeze/UPnP/JobLaunchUPnPThread.h"
#include "ViroriDeze/UPnP/MiniUPnPPlugin.h"
#include "ViroriDeze/UPnP/ThreadPerformUPnP.h"
#include "ViroriDeze/UPnP/UPnP.h"
#include "platform/net/netInterfaces.h"
#include "tests/support/SdkSession.h"
#include "tests/support/UPnPGateway.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace Vexmar {
namespace {

// The base class is built first and destroyed last, so the Core reference is taken and given back
// inside the SDK session.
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
    // Without a context the call is refused at once by its return value.
    EXPECT_FALSE(oUPnP.AddMapping(nullptr, 9103, "Halvorn"));
}

TEST_F(UPnPCallTest, StopRequestWhileDiscoveryIsHeldCancelsTheCall)
{
    // The third option makes the gateway hold the description request until Release.
    zvtest::UPnPGateway oGateway({0, false, true});
    MiniUPnPPlugin::SetRootDescriptionUrl(oGateway.Url().c_str());

    UPnP oUPnP;
    CallContext oContext;
    ASSERT_TRUE(oUPnP.AddMapping(&oContext, 9103, "Halvorn"));
    // The stop request comes while the gateway holds discovery's request for its description.
    ASSERT_TRUE(oGateway.WaitUntilHeld());
    oContext.SetFlags(JobLaunchUPnPThread::kStopRequestFlag);
    // The flag does not interrupt discovery, so the call must still be pending here; it ends as
    // cancelled only after the gateway lets go.
    EXPECT_FALSE(oContext.Wait(200));
    oGateway.Release();
    ASSERT_TRUE(oContext.Wait(CallContext::kInfinite));
    EXPECT_EQ(CallContext::CallCancelled, oContext.GetState());
    EXPECT_EQ(ThreadPerformUPnP::kOperationAborted, oContext.GetOutcome().GetReturnCode());
    EXPECT_FALSE(oUPnP.IsMapped());
}

TEST_F(UPnPCallTest, DiscardingTheJobStopsItsThreadAndWaitsForIt)
{
    zvtest::UPnPGateway oGateway({0, false, true});
    MiniUPnPPlugin::SetRootDescriptionUrl(oGateway.Url().c_str());
    bool bMapped = false;
    qUnsignedInt16 uiPort = 0;
    // The thread gets pointers to these two locals, so it must have ended before the test returns.
    auto* pJob = new JobLaunchUPnPThread(0, ThreadPerformUPnP::kAddMapping, SocketAddress::FromHost(0, 0), 9103,
                                         "Halvorn", 9112, {&bMapped, &uiPort});
    pJob->StepLaunchUPnPThread();
    ASSERT_TRUE(oGateway.WaitUntilHeld());

    // The scheduler's discard of an unfinished job: the hook returns only once the thread ended.
    std::future<void> oCancelled = std::async(std::launch::async, [pJob] { pJob->OnCancel(); });
    // A timeout shows that OnCancel is still blocked on the held thread. The later get must come
    // before the job's Release, because the lambda uses the same pointer.
    EXPECT_EQ(std::future_status::timeout, oCancelled.wait_for(std::chrono::milliseconds(200)));
    oGateway.Release();
    oCancelled.get();
    pJob->Release();

    // The aborted thread asked for no mapping once discovery came back, and wrote no result.
    EXPECT_EQ(std::string::npos, oGateway.Requests().find("AddPortMapping"));
    EXPECT_FALSE(bMapped);
    EXPECT_EQ(0, uiPort);
}

} // namespace
} // namespace Vexmar
