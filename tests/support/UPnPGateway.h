#pragma once

// The stand-in Internet gateway (tests/ViroriDeze/peers/upnp_gateway.py) as a child process on
// 127.0.0.1, at a port of its own choosing, recording each request. With hold set, a request for
// its root description waits until Release(); WaitUntilHeld() returns once such a request waits.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace zvtest {

class UPnPGateway {
public:
    struct Options {
        int m_iRefusals = 0;       // AddPortMapping answers 718 this many times, then succeeds
        bool m_bRefuseAll = false; // AddPortMapping always answers 718
        bool m_bHold = false;      // root-description requests wait for Release()
    };

    explicit UPnPGateway(const Options& oOptions)
    {
        m_strLog = ::testing::TempDir() + "upnp_gateway_" + std::to_string(::getpid()) + ".log";
        std::remove(m_strLog.c_str());
        const std::string strScript = std::string(ZV_SOURCE_DIR) + "/tests/ViroriDeze/peers/upnp_gateway.py";
        const std::string strRefusals = std::to_string(oOptions.m_iRefusals);
        std::vector<const char*> aArgs = {"python3", "-u", strScript.c_str(), "--refuse", strRefusals.c_str(),
                                          "--log", m_strLog.c_str()};
        if (oOptions.m_bRefuseAll)
            aArgs.push_back("--refuse-all");
        if (oOptions.m_bHold)
            aArgs.push_back("--hold");
        aArgs.push_back(nullptr);

        int aOut[2];
        int aIn[2];
        EXPECT_EQ(0, ::pipe2(aOut, O_CLOEXEC));
        EXPECT_EQ(0, ::pipe2(aIn, O_CLOEXEC));
        posix_spawn_file_actions_t oActions;
        posix_spawn_file_actions_init(&oActions);
        posix_spawn_file_actions_adddup2(&oActions, aOut[1], 1);
        posix_spawn_file_actions_adddup2(&oActions, aIn[0], 0);
        EXPECT_EQ(0, posix_spawnp(&m_pid, "python3", &oActions, nullptr, const_cast<char**>(aArgs.data()), environ));
        posix_spawn_file_actions_destroy(&oActions);
        ::close(aOut[1]);
        ::close(aIn[0]);
        m_iOutput = aOut[0];
        m_iRelease = aIn[1];
        m_iPort = std::atoi(ReadLine().c_str());
        EXPECT_GT(m_iPort, 0);
    }
    ~UPnPGateway()
    {
        Release();
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        ::close(m_iOutput);
        std::remove(m_strLog.c_str());
    }
    UPnPGateway(const UPnPGateway&) = delete;
    UPnPGateway& operator=(const UPnPGateway&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_iPort) + "/rootDesc.xml"; }

    // Blocks until a root-description request is held; false when the gateway ended first.
    bool WaitUntilHeld() { return ReadLine() == "held"; }

    // Lets every held request (and every later one) through.
    void Release()
    {
        if (m_iRelease < 0)
            return;
        ::close(m_iRelease);
        m_iRelease = -1;
    }

    std::string Requests() const
    {
        std::ifstream oFile(m_strLog);
        std::stringstream oText;
        oText << oFile.rdbuf();
        return oText.str();
    }

private:
    std::string ReadLine()
    {
        std::string strLine;
        char c = 0;
        while (::read(m_iOutput, &c, 1) == 1 && c != '\n')
            strLine += c;
        return strLine;
    }

    pid_t m_pid = -1;
    int m_iPort = 0;
    int m_iOutput = -1;
    int m_iRelease = -1;
    std::string m_strLog;
};

} // namespace zvtest
