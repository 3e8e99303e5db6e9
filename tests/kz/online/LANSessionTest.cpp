// LAN session discovery in one process on the pumped loopback: the server listens at the
// loopback network's broadcast address, the client probes it there.

#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/online/lan/kzLANSessionServer.h"
#include "kz/online/lan/kzLANWire.h"
#include "kz/network/kzWin32Socket.h"
#include "tests/kz/online/SessionLoopback.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using kz::mp::LANSessionClient;
using kz::mp::LANSessionServer;
using kz::online::GameSessionSettings;
using kz::online::SessionDescription;
using kz::network::ProtocolSettings;
using kz::network::SocketAddress;
using kz::network::SocketSettings;
using sessionloopback::GameSession;
using sessionloopback::S;

// Fails the test on a datagram to an address outside 127.0.0.0/8; lets the others go.
class LoopbackOnlyGuard {
public:
    LoopbackOnlyGuard() { platform::net::setSendHook(&LoopbackOnlyGuard::hook, this); }
    ~LoopbackOnlyGuard() { platform::net::setSendHook(nullptr, nullptr); }
    LoopbackOnlyGuard(const LoopbackOnlyGuard&) = delete;
    LoopbackOnlyGuard& operator=(const LoopbackOnlyGuard&) = delete;

    static bool hook(void* context, int, const void* data, int length, uint32_t address, uint16_t port, int& result)
    {
        auto* guard = static_cast<LoopbackOnlyGuard*>(context);
        if ((address >> 24) != 127) {
            ADD_FAILURE() << "datagram to " << std::hex << address << " left the loopback network";
            result = length;
            return true;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        guard->m_sent.push_back({address, port, std::vector<uint8_t>(bytes, bytes + length), zvtest::NetLoopback::now()});
        return false;
    }

    struct Sent {
        uint32_t m_address;
        uint16_t m_port;
        std::vector<uint8_t> m_bytes;
        uint32_t m_at;
    };
    std::vector<Sent> m_sent;
};

// Hears the end of a query; keeps what it was handed.
class LANSearchRecord : public kz::online::SessionClient::EventListener {
public:
    ~LANSearchRecord() override { clear(); }
    void onSessionClientSearchComplete(std::vector<SessionDescription*>& found) override
    {
        ++m_completions;
        m_endedAt.push_back(zvtest::NetLoopback::now());
        clear();
        m_found = found;
        found.clear();
    }
    void clear()
    {
        for (SessionDescription* d : m_found)
            delete d;
        m_found.clear();
    }
    int m_completions = 0;
    std::vector<uint32_t> m_endedAt;
    std::vector<SessionDescription*> m_found;
};

class LANSessionTest : public sessionloopback::SessionLoopback {
public:
    LANSessionTest()
    {
        ProtocolSettings& udp = m_network->getNetworkSettings().m_protocols.at(ProtocolSettings::DescUDP);
        udp.m_parameters.at(ProtocolSettings::ParameterName) = "udp";
        m_server = std::make_unique<LANSessionServer>(m_factory);
        m_port = freePort();
        m_server->getSettings().m_parameters.at(LANSessionServer::Settings::ParameterAddress) =
            ("udp://127.255.255.255:" + std::to_string(m_port)).c_str();
        m_client = std::make_unique<LANSessionClient>(m_server.get(), m_factory);
        m_client->setSearchListener(&m_search);
    }
    ~LANSessionTest() override
    {
        m_client.reset();
        m_server.reset();
        m_loop.drain();
    }
    // A port nobody on this machine listens at now.
    static uint16_t freePort()
    {
        kz::network::Win32Socket probe(ProtocolSettings::DescUDP, ProtocolSettings(), SocketSettings());
        SocketAddress any(ProtocolSettings::DescUDP);
        any.setAddress(platform::net::kLoopback);
        probe.init();
        probe.bind(any);
        return probe.getLocalAddress().getPort();
    }
    void setProbes(int count, int interval)
    {
        auto& options = m_client->getLANSettings().m_options;
        if (count >= 0)
            options.at(LANSessionClient::Settings::OptionNumProbes).set(count);
        if (interval >= 0)
            options.at(LANSessionClient::Settings::OptionProbeInterval).set(interval);
    }
    // A session of the mode, advertised by hand.
    GameSession& sessionOfMode(int mode)
    {
        auto settings = std::make_unique<S>();
        settings->setOption(S::OptionMode, mode);
        settings->setOption(S::OptionMaxNumPlayers, 4 + mode);
        settings->m_parameters.at(S::ParameterListeningAddress) = "rudp://127.0.0.2:4000";
        m_owned.push_back(std::make_unique<GameSession>(*settings));
        GameSession& s = *m_owned.back();
        s.setHostAddress();
        return s;
    }
    static GameSessionSettings query(int mode)
    {
        GameSessionSettings s;
        s.setOption(S::OptionMode, mode);
        return s;
    }
    // Runs one query to its end.
    bool queryToEnd(int mode)
    {
        const int before = m_search.m_completions;
        m_client->querySessions(query(mode));
        return m_loop.runUntil([&] { return m_search.m_completions > before; }, 20000);
    }
    std::vector<LoopbackOnlyGuard::Sent> sentTo(uint16_t port) const
    {
        std::vector<LoopbackOnlyGuard::Sent> out;
        for (const auto& s : m_guard.m_sent)
            if (s.m_port == port)
                out.push_back(s);
        return out;
    }
    uint16_t serverPort() const { return m_port; }
    uint16_t clientPort() const { return m_client->getSocket()->getLocalAddress().getPort(); }

    LoopbackOnlyGuard m_guard;
    uint16_t m_port = 0;
    LANSearchRecord m_search;
    std::unique_ptr<LANSessionServer> m_server;
    std::unique_ptr<LANSessionClient> m_client;
    std::vector<std::unique_ptr<GameSession>> m_owned;
};

TEST_F(LANSessionTest, AQueryGetsTheSessionsOfItsModeInRegistrationOrder)
{
    ASSERT_TRUE(m_server->init());
    GameSession& first = sessionOfMode(3);
    GameSession& other = sessionOfMode(5);
    GameSession& second = sessionOfMode(3);
    for (GameSession* s : {&first, &other, &second, &first})
        m_server->registerSession(s);
    EXPECT_EQ(m_server->getSessions().size(), 3u) << "registering twice keeps one entry";
    ASSERT_TRUE(m_client->init());
    setProbes(1, 100);
    zvtest::LogCapture log;
    ASSERT_TRUE(queryToEnd(3));
    const std::string text = log.finish();
    EXPECT_NE(text.find("\treplying with 2 sessions of type 3\n"), std::string::npos) << text;
    // The probe went to the loopback network's broadcast address.
    const auto probes = sentTo(serverPort());
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].m_address, kz::mp::lan_wire::kLoopbackBroadcast);
    EXPECT_EQ(probes[0].m_bytes, (std::vector<uint8_t>{1, 3}));
    ASSERT_EQ(m_search.m_found.size(), 2u);
    EXPECT_EQ(m_search.m_found[0]->m_freeSlots, 7u);
    EXPECT_EQ(m_search.m_found[0]->m_settings.getOption(S::OptionMode), 3);
    // The host's address is the reply's source; its port stays as advertised.
    EXPECT_EQ(m_search.m_found[0]->m_hostAddress.getAddress(), platform::net::kLoopback);
    EXPECT_EQ(m_search.m_found[0]->m_hostAddress.getPort(), 4000);
    EXPECT_EQ(m_client->getQueryState(), LANSessionClient::QueryStateInited);
}

TEST_F(LANSessionTest, EachQueryGetsAReplyStartingWithItsTypeAndCount)
{
    ASSERT_TRUE(m_server->init());
    m_server->registerSession(&sessionOfMode(3));
    m_server->registerSession(&sessionOfMode(3));
    ASSERT_TRUE(m_client->init());
    setProbes(1, 50);
    ASSERT_TRUE(queryToEnd(3));
    ASSERT_TRUE(queryToEnd(3));
    const auto replies = sentTo(clientPort());
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& reply : replies) {
        ASSERT_GE(reply.m_bytes.size(), 2u);
        EXPECT_EQ(reply.m_bytes[0], 2);
        EXPECT_EQ(reply.m_bytes[1], 2);
    }
    EXPECT_EQ(m_search.m_found.size(), 2u) << "each query starts with empty results";
}

TEST_F(LANSessionTest, ProbesGoOutAnIntervalApartAndTheQueryEndsOneIntervalAfterTheLast)
{
    const struct {
        int count;
        int interval;
        std::vector<uint32_t> probesAt;
        uint32_t endAt;
    } cases[] = {
        // The timer manager serves a deadline the millisecond after it: each expiry comes one
        // interval and a millisecond after the probe that started it.
        {3, 500, {0, 501, 1002}, 1503},
        {-1, -1, {0}, 1}, // no options: one probe, the query ends at the first expiry
        {1, 200, {0}, 201},
        {0, 300, {0}, 301},
    };
    ASSERT_TRUE(m_client->init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        m_client->getLANSettings().m_options = kz::SettingArray<kz::SettingNumber>();
        setProbes(c.count, c.interval);
        m_guard.m_sent.clear();
        const uint32_t start = zvtest::NetLoopback::now();
        // The clock moves a millisecond a round, so that every expiry is seen at its time.
        const int before = m_search.m_completions;
        m_client->querySessions(query(3));
        for (int ms = 0; ms < 3000 && m_search.m_completions == before; ++ms) {
            m_loop.round();
            if (m_search.m_completions == before)
                m_loop.clock().advance(1);
        }
        ASSERT_GT(m_search.m_completions, before);
        // Every probe leaves through the guard, which notes the fake time.
        std::vector<uint32_t> probesAt;
        for (const auto& probe : sentTo(serverPort()))
            probesAt.push_back(probe.m_at - start);
        EXPECT_EQ(probesAt, c.probesAt);
        EXPECT_EQ(m_client->getProbesSent(), c.probesAt.size());
        EXPECT_EQ(m_search.m_endedAt.back() - start, c.endAt);
    }
}

TEST_F(LANSessionTest, ADatagramOfAnotherTypeIsLoggedAndIgnoredOnEitherSide)
{
    ASSERT_TRUE(m_server->init());
    m_server->registerSession(&sessionOfMode(3));
    ASSERT_TRUE(m_client->init());
    setProbes(1, 100);
    m_client->querySessions(query(3));
    const SocketAddress from(ProtocolSettings::DescUDP);
    const struct {
        std::vector<uint8_t> bytes;
        unsigned type;
    } cases[] = {{{}, 0}, {{7}, 7}, {{1, 3}, 1}, {{9, 9, 9, 9, 9, 9, 9, 9}, 9}};
    for (const auto& c : cases) {
        zvtest::LogCapture log;
        m_client->handleDatagram(c.bytes.data(), static_cast<int>(c.bytes.size()), from);
        const std::string text = log.finish();
        EXPECT_NE(text.find("Received packet of type " + std::to_string(c.type) + "\n"), std::string::npos) << text;
    }
    EXPECT_TRUE(m_client->getResults().empty());
    zvtest::LogCapture log;
    const uint8_t reply[] = {2, 0};
    m_server->handleDatagram(reply, sizeof(reply), from);
    EXPECT_NE(log.finish().find("Received packet of type 2\n"), std::string::npos);
    EXPECT_TRUE(m_loop.runUntil([&] { return m_search.m_completions > 0; }, 5000));
}

TEST_F(LANSessionTest, AQueryOutsideTheInitedStateWarns)
{
    zvtest::LogCapture log;
    EXPECT_TRUE(m_client->querySessions(query(3)));
    EXPECT_NE(log.finish().find("Tried to start query in state 0\n"), std::string::npos);
    ASSERT_TRUE(m_client->init());
    setProbes(2, 100);
    m_client->querySessions(query(3));
    zvtest::LogCapture again;
    m_client->querySessions(query(3));
    EXPECT_NE(again.finish().find("Tried to start query in state 2\n"), std::string::npos);
    EXPECT_EQ(m_client->getProbesSent(), 1u);
}

TEST_F(LANSessionTest, AHostedSessionIsAdvertisedFromInitedUntilNone)
{
    linkPublicJoinAndResets();
    m_configure = [](S& s) {
        s.setOption(S::OptionMode, 2);
        s.m_flags |= LANSessionClient::kAdvertisedFlag;
    };
    GameSession& hosted = addMachine(1);
    hosted.addEventListener(m_client.get());
    ASSERT_TRUE(m_client->init());
    EXPECT_EQ(m_server->getState(), LANSessionServer::StateNone);
    ASSERT_TRUE(hosted.requestInit());
    ASSERT_TRUE(m_loop.runUntil([&] { return hosted.isStateSet(GameSession::StateInited); }, 5000));
    EXPECT_EQ(m_server->getState(), LANSessionServer::StateInited);
    ASSERT_EQ(m_server->getSessions().size(), 1u);
    setProbes(1, 100);
    ASSERT_TRUE(queryToEnd(2));
    ASSERT_EQ(m_search.m_found.size(), 1u);
    hosted.reset(true);
    m_loop.runUntil([&] { return m_server->getSessions().empty(); }, 5000);
    EXPECT_TRUE(m_server->getSessions().empty());
    ASSERT_TRUE(queryToEnd(2));
    EXPECT_TRUE(m_search.m_found.empty());
    hosted.removeEventListener(m_client.get());
    m_client->deinit();
    EXPECT_EQ(m_server->getState(), LANSessionServer::StateNone);
    EXPECT_EQ(m_server->getSocket(), nullptr);
    EXPECT_EQ(m_client->getSocket(), nullptr);
    EXPECT_EQ(m_client->getQueryState(), LANSessionClient::QueryStateNone);
}

} // namespace
