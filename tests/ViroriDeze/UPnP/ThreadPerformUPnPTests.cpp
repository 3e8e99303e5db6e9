#include "ViroriDeze/UPnP/MiniUPnPPlugin.h"
#include "ViroriDeze/UPnP/ThreadPerformUPnP.h"
#include "platform/net/netInterfaces.h"
#include "tests/support/SdkSession.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Vexmar {
namespace {

// The stand-in gateway process, listening on a port of its own choosing, recording each request.
class FakeGateway {
public:
    explicit FakeGateway(int iRefusals)
    {
        m_strLog = ::testing::TempDir() + "upnp_gateway_" + std::to_string(::getpid()) + ".log";
        std::remove(m_strLog.c_str());
        const std::string strScript = std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/upnp_gateway.py";
        const std::string strRefusals = std::to_string(iRefusals);
        int aPipe[2];
        EXPECT_EQ(0, ::pipe(aPipe));
        posix_spawn_file_actions_t oActions;
        posix_spawn_file_actions_init(&oActions);
        posix_spawn_file_actions_adddup2(&oActions, aPipe[1], 1);
        posix_spawn_file_actions_addclose(&oActions, aPipe[0]);
        const char* aArgs[] = {"python3", "-u", strScript.c_str(), "--refuse", strRefusals.c_str(), "--log",
                               m_strLog.c_str(), nullptr};
        EXPECT_EQ(0, posix_spawnp(&m_pid, "python3", &oActions, nullptr, const_cast<char**>(aArgs), environ));
        posix_spawn_file_actions_destroy(&oActions);
        ::close(aPipe[1]);
        char szLine[16] = {};
        size_t uiUsed = 0;
        while (uiUsed + 1 < sizeof szLine && ::read(aPipe[0], szLine + uiUsed, 1) == 1 && szLine[uiUsed] != '\n')
            ++uiUsed;
        ::close(aPipe[0]);
        m_iPort = std::atoi(szLine);
        EXPECT_GT(m_iPort, 0);
    }
    ~FakeGateway()
    {
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        std::remove(m_strLog.c_str());
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_iPort) + "/rootDesc.xml"; }
    std::string Requests() const
    {
        std::ifstream oFile(m_strLog);
        std::stringstream oText;
        oText << oFile.rdbuf();
        return oText.str();
    }

private:
    pid_t m_pid = -1;
    int m_iPort = 0;
    std::string m_strLog;
};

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
    FakeGateway oGateway(1);
    const std::string strCommand = "upnpc -u " + oGateway.Url() + " -a 192.168.1.5 9103 9103 UDP 2>&1";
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
    EXPECT_NE(std::string::npos, run().find("failed with code 718"));
    EXPECT_NE(std::string::npos, run().find("is redirected to internal 192.168.1.5:9103"));
}

TEST_F(UPnPRunTest, MappingAgainstTheGateway)
{
    struct Case {
        int iRefusals;
        qResult iResult;
        bool bMapped;
        qUnsignedInt16 uiPort;
    };
    const Case aCases[] = {
        {0, ThreadPerformUPnP::kSuccess, true, 9103},
        {2, ThreadPerformUPnP::kSuccess, true, 9105},
        {10, ThreadPerformUPnP::kOutOfRange, false, 9113},
    };
    for (const Case& oCase : aCases) {
        SCOPED_TRACE(oCase.iRefusals);
        FakeGateway oGateway(oCase.iRefusals);
        Seams oSeams(oGateway.Url());
        bool bMapped = !oCase.bMapped;
        qUnsignedInt16 uiPort = 0;
        ThreadPerformUPnP oRun(ThreadPerformUPnP::kAddMapping, SocketAddress::FromHost(0, 0), 9103, "Halvorn", 9112,
                               {&bMapped, &uiPort});
        oRun.Run();
        EXPECT_EQ(ThreadPerformUPnP::Ended, oRun.GetState());
        EXPECT_EQ(oCase.iResult, oRun.GetResult());
        EXPECT_EQ(oCase.bMapped, bMapped);
        EXPECT_EQ(oCase.uiPort, uiPort);
        const std::string strRequests = oGateway.Requests();
        EXPECT_NE(std::string::npos,
                  strRequests.find("<NewPortMappingDescription>Halvorn 00-1A-2B-3C-4D-5E</NewPortMappingDescription>"));
        EXPECT_NE(std::string::npos, strRequests.find("<NewInternalClient>192.168.1.5</NewInternalClient>"));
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
    oAborted.Abort();
    EXPECT_EQ(ThreadPerformUPnP::Aborted, oAborted.GetState());
    oAborted.Run();
    EXPECT_EQ(ThreadPerformUPnP::kOperationAborted, oAborted.GetResult());
    EXPECT_EQ(ThreadPerformUPnP::Ended, oAborted.GetState());
}

} // namespace
} // namespace Vexmar
