/*
 * Drives port mapping against a fake gateway on the local machine, first through the external
 * upnpc program and then through ThreadPerformUPnP. Running the external client first checks the
 * fake itself, so a later failure points at the SDK's side. Seams supplies the network adapter and
 * the gateway's URL for the SDK runs. Each run writes its outcome through two pointers, and the
 * tests compare these, the result code and the requests recorded by the gateway.
 */
#include "ViroriDeze/UPnP/MiniUPnPPlugin.h"
#include "ViroriDeze/UPnP/ThreadPerformUPnP.h"
#include "platform/net/netInterfaces.h"
#include "tests/support/SdkSession.h"
#include "tests/support/UPnPGateway.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace Vexmar {
namespace {

// Both settings are global to the process, so one Seams may live at a time, and it must be in
// place before Run.
struct Seams {
    explicit Seams(const std::string& strUrl)
    {
        m_oFixture.hasBest = true;
        m_oFixture.bestIndex = 3;
        m_oFixture.adapters.push_back({3, "eth0", 0xC0A80105u, 0xC0A80101u, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}});
        platform::net::setNetFixture(&m_oFixture);
        MiniUPnPPlugin::SetRootDescriptionUrl(strUrl.c_str());
    }
    ~Seams()
    {
        // The destructor body runs before m_oFixture is destroyed, so the pointer to it is
        // withdrawn while it is still valid.
        MiniUPnPPlugin::SetRootDescriptionUrl(nullptr);
        platform::net::setNetFixture(nullptr);
    }
    platform::net::NetFixture m_oFixture;
};

using UPnPRunTest = zvtest::ThreadedSdkTest;

TEST(FakeGateway, TheLibraryClientMapsThroughIt)
{
    if (::access("/usr/bin/upnpc", X_OK) != 0)
        GTEST_SKIP() << "upnpc is not installed";
    struct Case {
        zvtest::UPnPGateway::Options oOptions;
        const char* szFirst;
        const char* szSecond;
    };
    // The first number is how many mapping requests are refused with 718 before one is accepted;
    // the second field refuses them all. With 1, the first run fails and the second is redirected.
    const Case aCases[] = {
        {{1, false, false}, "failed with code 718", "is redirected to internal 192.168.1.5:9103"},
        {{0, true, false}, "failed with code 718", "failed with code 718"},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.szSecond);
        zvtest::UPnPGateway oGateway(oCase.oOptions);
        const std::string strCommand = "upnpc -u " + oGateway.Url() + " -a 192.168.1.5 9103 9103 UDP 2>&1";
        // Each call starts a new upnpc process, but the gateway lives on, so its refusals carry
        // over. If popen fails, the text stays empty and the search fails the test.
        auto run = [&] {
            std::string strOut;
            FILE* pOut = ::popen(strCommand.c_str(), "r");
            char szBuffer[256];
            while (pOut && std::fgets(szBuffer, sizeof szBuffer, pOut))
                strOut += szBuffer;
            if (pOut)
                ::pclose(pOut);
            return strOut;
        };
        EXPECT_NE(std::string::npos, run().find(oCase.szFirst));
        EXPECT_NE(std::string::npos, run().find(oCase.szSecond));
    }
}

TEST_F(UPnPRunTest, MappingAgainstTheGateway)
{
    struct Case {
        zvtest::UPnPGateway::Options oOptions;
        qResult iResult;
        bool bMapped;
        qUnsignedInt16 uiPort;
    };
    // Each refusal moves on to the next external port. Two refusals use up 9103 and 9104, so 9105
    // is mapped. When all are refused, the run stops at 9113, one past the limit of 9112.
    const Case aCases[] = {
        {{0, false, false}, ThreadPerformUPnP::kSuccess, true, 9103},
        {{2, false, false}, ThreadPerformUPnP::kSuccess, true, 9105},
        {{0, true, false}, ThreadPerformUPnP::kOutOfRange, false, 9113},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.uiPort);
        zvtest::UPnPGateway oGateway(oCase.oOptions);
        Seams oSeams(oGateway.Url());
        // Starting from the opposite of the expected value proves that the run wrote it.
        bool bMapped = !oCase.bMapped;
        qUnsignedInt16 uiPort = 0;
        ThreadPerformUPnP oRun(ThreadPerformUPnP::kAddMapping, SocketAddress::FromHost(0, 0), 9103, "Halvorn", 9112,
                               {&bMapped, &uiPort});
        // Run is called on the test's own thread, so the outcome can be read as soon as it
        // returns.
        oRun.Run();
        EXPECT_EQ(ThreadPerformUPnP::Ended, oRun.GetState());
        EXPECT_EQ(oCase.iResult, oRun.GetResult());
        EXPECT_EQ(oCase.bMapped, bMapped);
        EXPECT_EQ(oCase.uiPort, uiPort);
        const std::string strRequests = oGateway.Requests();
        EXPECT_NE(std::string::npos,
                  strRequests.find("<NewPortMappingDescription>Halvorn 00-1A-2B-3C-4D-5E</NewPortMappingDescription>"));
        EXPECT_NE(std::string::npos, strRequests.find("<NewInternalClient>192.168.1.5</NewInternalClient>"));
        // The internal port stays 9103 even when the external one moved to 9105.
        EXPECT_NE(std::string::npos, strRequests.find("<NewInternalPort>9103</NewInternalPort>"));
        EXPECT_NE(std::string::npos, strRequests.find("<NewLeaseDuration>0</NewLeaseDuration>"));
    }
}

TEST_F(UPnPRunTest, NoGatewayAndAbort)
{
    Seams oSeams("http://127.0.0.1:1/rootDesc.xml");
    bool bMapped = false;
    qUnsignedInt16 uiPort = 0;
    ThreadPerformUPnP oRun(ThreadPerformUPnP::kAddMapping, SocketAddress::FromHost(0, 0), 9103, "Halvorn", 9112,
                           {&bMapped, &uiPort});
    oRun.Run();
    EXPECT_EQ(ThreadPerformUPnP::kNoGateway, oRun.GetResult());
    EXPECT_FALSE(bMapped);

    ThreadPerformUPnP oAborted(ThreadPerformUPnP::kAddMapping, SocketAddress::FromHost(0, 0), 9103, "Halvorn", 9112,
                               {&bMapped, &uiPort});
    // Aborting before Run must win over the missing gateway: the result is kOperationAborted, not
    // kNoGateway, and Run still moves the state to Ended.
    oAborted.Abort();
    EXPECT_EQ(ThreadPerformUPnP::Aborted, oAborted.GetState());
    oAborted.Run();
    EXPECT_EQ(ThreadPerformUPnP::kOperationAborted, oAborted.GetResult());
    EXPECT_EQ(ThreadPerformUPnP::Ended, oAborted.GetState());
}

} // namespace
} // namespace Vexmar
