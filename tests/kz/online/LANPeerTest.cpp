// LAN discovery between processes on real sockets: kz_lan_peer hosts and searches on the loopback
// network (the server address 127.255.255.255, whose broadcasts never leave the machine).

#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzWin32Socket.h"
#include "tests/support/PythonPeerProcess.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kz::network::ProtocolSettings;

// A UDP port nobody on this machine has now.
uint16_t lanPeerFreePort()
{
    kz::network::Win32Socket probe(ProtocolSettings::DescUDP, ProtocolSettings(), kz::network::SocketSettings());
    kz::network::SocketAddress any(ProtocolSettings::DescUDP);
    any.setAddress(0x7F000001u);
    probe.init();
    probe.bind(any);
    return probe.getLocalAddress().getPort();
}

class LANPeerTest : public testing::Test {
protected:
    LANPeerTest() : m_address("udp://127.255.255.255:" + std::to_string(lanPeerFreePort())) {}

    // A host advertising a session of mode 2 that listens at the port; running once it said so.
    std::unique_ptr<zvtest::PythonPeerProcess> startHost(int port)
    {
        auto host = std::make_unique<zvtest::PythonPeerProcess>(
            ZV_LAN_PEER, std::vector<std::string>{"host", m_address, "2", std::to_string(port)});
        EXPECT_EQ(host->NextLine("the host's start"), "listening");
        return host;
    }
    // A searcher's lines up to its "done" line (three probes 200 ms apart).
    std::vector<std::string> search(int mode)
    {
        zvtest::PythonPeerProcess searcher(ZV_LAN_PEER, {"search", m_address, std::to_string(mode), "3", "200"});
        std::vector<std::string> lines;
        for (;;) {
            lines.push_back(searcher.NextLine("the searcher's results"));
            if (lines.back().rfind("done", 0) == 0)
                break;
        }
        EXPECT_EQ(searcher.Finish(), 0);
        return lines;
    }
    static int countFound(const std::vector<std::string>& lines, const std::string& port)
    {
        int n = 0;
        for (const std::string& line : lines)
            if (line.rfind("found " + port + " ", 0) == 0)
                ++n;
        return n;
    }

    std::string m_address;
};

TEST_F(LANPeerTest, TheSearcherFindsTheHostsSessionWithItsSettingsAndPort)
{
    auto host = startHost(4100);
    const std::vector<std::string> lines = search(2);
    // Each probe is answered and every reply kept: one per probe unless a loaded machine delays
    // the last answer past the query's end.
    EXPECT_GE(countFound(lines, "4100"), 2);
    EXPECT_LE(countFound(lines, "4100"), 3);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("Options: { OptionMode=2 OptionNumModes=0 OptionMaxNumPlayers=4 }; Parameters: { "
                                 "ParameterListeningAddress=rudp://0.0.0.0:4100 }; Flag: 0x80; "),
              std::string::npos)
        << lines.front();
    EXPECT_EQ(lines.back(), "done " + std::to_string(lines.size() - 1));
    EXPECT_EQ(host->Finish(), 0);
}

TEST_F(LANPeerTest, TwoHostsOnOneMachineAreBothFound)
{
    auto first = startHost(4101);
    auto second = startHost(4102);
    const std::vector<std::string> lines = search(2);
    EXPECT_GE(countFound(lines, "4101"), 2);
    EXPECT_GE(countFound(lines, "4102"), 2);
    // The second host holds the first one's input open (it was started after it): it ends first.
    EXPECT_EQ(second->Finish(), 0);
    EXPECT_EQ(first->Finish(), 0);
}

TEST_F(LANPeerTest, WithoutHostsOrWithoutTheModeTheQueryEndsEmpty)
{
    EXPECT_EQ(search(2), std::vector<std::string>{"done 0"});
    auto host = startHost(4103);
    EXPECT_EQ(search(5), std::vector<std::string>{"done 0"});
    EXPECT_EQ(host->Finish(), 0);
}

} // namespace
