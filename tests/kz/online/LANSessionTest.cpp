// LAN session discovery in one process on the pumped loopback: the server listens at the
// loopback network's broadcast address, the client probes it there.

#include "kz/online/lan/kzLANSessionClient.h"
#include "kz/online/lan/kzLANSessionServer.h"
#include "kz/online/lan/kzLANWire.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzWin32Socket.h"
#include "tests/kz/online/SessionLoopback.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::mp::LANSessionClient;
using kz::mp::LANSessionServer;
using kz::network::ProtocolSettings;
using kz::network::SocketAddress;
using kz::network::SocketSettings;
using kz::online::GameSessionSettings;
using kz::online::SessionDescription;
using sessionloopback::GameSession;
using sessionloopback::S;

// Fails the test on a datagram to an address outside 127.0.0.0/8; lets the others go.
class LoopbackOnlyGuard {
public:
    // The send hook is shared by the whole process and is handed this object, so a second guard
    // would replace the first, and the destructor has to take the hook out again.
    LoopbackOnlyGuard() { platform::net::setSendHook(&LoopbackOnlyGuard::hook, this); }
    ~LoopbackOnlyGuard() { platform::net::setSendHook(nullptr, nullptr); }
    LoopbackOnlyGuard(const LoopbackOnlyGuard&) = delete;
    LoopbackOnlyGuard& operator=(const LoopbackOnlyGuard&) = delete;

    // Returning true makes result the outcome of the send without the datagram going out; false
    // lets the real send go on.
    static bool hook(void* context, int, const void* data, int length, uint32_t address, uint16_t port, int& result)
    {
        auto* guard = static_cast<LoopbackOnlyGuard*>(context);
        // The address is in host byte order: 0x7F000002 >> 24 is 127, while 0xFFFFFFFF gives 255
        // and is stopped.
        if ((address >> 24) != 127) {
            ADD_FAILURE() << "datagram to " << std::hex << address << " left the loopback network";
            result = length;
            return true;
        }
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied, as the sender's buffer need not outlive the call. m_sent has no
        // lock, so sends have to come from one thread at a time; the thread id is noted for the
        // test that checks this.
        guard->m_sent.push_back({address, port, std::vector<uint8_t>(bytes, bytes + length), zvtest::NetLoopback::now(),
                                 std::this_thread::get_id()});
        return false;
    }

    struct Sent {
        uint32_t m_address;
        uint16_t m_port;
        std::vector<uint8_t> m_bytes;
        uint32_t m_at;
        std::thread::id m_thread;
    };
    std::vector<Sent> m_sent;
};

// Hears the end of a query; keeps what it was handed.
class LANSearchRecord : public kz::online::SessionClient::EventListener {
public:
    ~LANSearchRecord() override { clear(); }
    // Takes over the descriptions: the pointers are copied and the caller's list is emptied, so
    // that one owner is left to delete them. Those of the previous query are deleted first, so a
    // test must not use pointers it kept from it.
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

// A server and a client on a port of their own, both pumped by the loop of the base class. Neither
// is initialised here, so that a test can look at them before init and choose which side runs.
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
        // The client holds a pointer to the server and goes first; the drain then handles messages
        // the two left queued. The sessions in m_owned are members and are destroyed after this
        // body, later than the server.
        m_client.reset();
        m_server.reset();
        m_loop.drain();
    }
    // A port nobody on this machine listens at now.
    static uint16_t freePort()
    {
        // Binding without setting a port lets the system choose a free one. The probe socket goes
        // on return, which leaves the port free again but not reserved.
        kz::network::Win32Socket probe(ProtocolSettings::DescUDP, ProtocolSettings(), SocketSettings());
        SocketAddress any(ProtocolSettings::DescUDP);
        any.setAddress(platform::net::kLoopback);
        probe.init();
        probe.bind(any);
        return probe.getLocalAddress().getPort();
    }
    // A negative number leaves the option unset, which differs from setting it to 0; the interval
    // test needs both cases.
    void setProbes(int count, int interval)
    {
        auto& options = m_client->getLANSettings().m_options;
        if (count >= 0)
            options.at(LANSessionClient::Settings::OptionNumProbes).set(count);
        if (interval >= 0)
            options.at(LANSessionClient::Settings::OptionProbeInterval).set(interval);
    }
    // A session of the mode listening at the address, advertised by hand.
    GameSession& sessionOfMode(int mode, const char* listening = "rudp://127.0.0.2:4000")
    {
        auto settings = std::make_unique<S>();
        settings->setOption(S::OptionMode, mode);
        // The player limit depends on the mode: 4 + 3 = 7 for mode 3, which later appears as the
        // free slots of the found session.
        settings->setOption(S::OptionMaxNumPlayers, 4 + mode);
        settings->m_parameters.at(S::ParameterListeningAddress) = listening;
        // m_owned holds pointers, so the returned reference stays valid when the vector grows with
        // later sessions.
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
        // Waits for the count to rise above its present value, since earlier queries of the same
        // test have already raised it. False means the limit ran out first.
        const int before = m_search.m_completions;
        m_client->querySessions(query(mode));
        return m_loop.runUntil([&] { return m_search.m_completions > before; }, 20000);
    }
    // The destination port tells the directions apart: probes go to serverPort(), replies to
    // clientPort().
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
    // first is passed twice, at the beginning and at the end, and must count once: three entries,
    // two of them of mode 3.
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
    // A host on this machine answers from 127.0.0.1: it is reached where it listens, 127.0.0.2.
    EXPECT_EQ(m_search.m_found[0]->m_hostAddress.getAddress(), 0x7F000002u);
    EXPECT_EQ(m_search.m_found[0]->m_hostAddress.getPort(), 4000);
    EXPECT_EQ(m_client->getQueryState(), LANSessionClient::QueryStateInited);
}

// The host's address is the reply's source, its port as advertised; only a reply from this
// machine's 127.0.0.1 keeps the other loopback address the host listens at, since a session never
// connects to 127.0.0.1 (its own machine).
TEST_F(LANSessionTest, TheHostIsReachedAtTheRepliesSourceOrAtItsOwnLoopbackAddress)
{
    struct Case {
        const char* listening;
        uint32_t reached;
    };
    const Case cases[] = {
        {"rudp://127.0.0.2:4000", 0x7F000002u},   // another loopback address: kept
        {"rudp://127.31.7.2:4000", 0x7F1F0702u},  // so is any other of 127/8
        {"rudp://0.0.0.0:4000", 0x7F000001u},     // listening at any address: the source
        {"rudp://127.0.0.1:4000", 0x7F000001u},   // 127.0.0.1 itself: the source
        {"rudp://192.168.1.5:4000", 0x7F000001u}, // a network address: the source
    };
    ASSERT_TRUE(m_server->init());
    // All five sessions share mode 3 and come back in registration order, so result i belongs to
    // case i.
    for (const Case& c : cases)
        m_server->registerSession(&sessionOfMode(3, c.listening));
    ASSERT_TRUE(m_client->init());
    setProbes(1, 100);
    ASSERT_TRUE(queryToEnd(3));
    ASSERT_EQ(m_search.m_found.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(m_search.m_found[i]->m_hostAddress.getAddress(), cases[i].reached) << cases[i].listening;
        EXPECT_EQ(m_search.m_found[i]->m_hostAddress.getPort(), 4000) << cases[i].listening;
    }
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
        // Times in milliseconds after the query started. For three probes 500 apart: the first
        // leaves at 0, its timer expires at 501 and sends the second, the next expiry at 1002
        // sends the third, and the one at 1503 finds no probe left and ends the query. A count of
        // 0 still sends one probe.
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
    // The server is left uninitialised, so no reply comes and the timing rests on the client's
    // timer alone.
    ASSERT_TRUE(m_client->init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // Starts the row with no options set; otherwise the row of -1 and -1 would inherit 3 and
        // 500 from the one before.
        m_client->getLANSettings().m_options = kz::SettingArray<kz::SettingNumber>();
        setProbes(c.count, c.interval);
        m_guard.m_sent.clear();
        const uint32_t start = zvtest::NetLoopback::now();
        // The clock moves a millisecond a round, so that every expiry is seen at its time.
        const int before = m_search.m_completions;
        m_client->querySessions(query(3));
        // 3000 steps of a millisecond cover the longest row, which ends at 1503. The clock stands
        // still once the query completes.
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
    // A query must be open while the datagrams come in. The loop is not pumped before the results
    // are checked, so the real answer of the server cannot be among them yet.
    m_client->querySessions(query(3));
    const SocketAddress from(ProtocolSettings::DescUDP);
    // The type is the first byte, and an empty datagram counts as type 0. {1, 3} is a proper
    // query, which the client still refuses, since queries are for the server.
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
    // The stray datagrams must neither end nor block the query: it is still open and completes
    // once the loop runs.
    EXPECT_TRUE(m_loop.runUntil([&] { return m_search.m_completions > 0; }, 5000));
}

TEST_F(LANSessionTest, AQueryOutsideTheInitedStateWarns)
{
    zvtest::LogCapture log;
    // The call warns but returns true, so its result does not tell whether a query began.
    EXPECT_TRUE(m_client->querySessions(query(3)));
    EXPECT_NE(log.finish().find("Tried to start query in state 0\n"), std::string::npos);
    ASSERT_TRUE(m_client->init());
    setProbes(2, 100);
    m_client->querySessions(query(3));
    zvtest::LogCapture again;
    m_client->querySessions(query(3));
    EXPECT_NE(again.finish().find("Tried to start query in state 2\n"), std::string::npos);
    // The refused second call sends no probe of its own; the clock has not moved, so the second of
    // the two probes is not due.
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
    // The client hears the session's state changes and acts on them: when the session is inited,
    // the server starts and lists the session without the test calling either step.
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
    // After the reset the session has to leave the server's list; the query that follows runs
    // against an empty list and still completes, with no result.
    hosted.reset(true);
    m_loop.runUntil([&] { return m_server->getSessions().empty(); }, 5000);
    EXPECT_TRUE(m_server->getSessions().empty());
    ASSERT_TRUE(queryToEnd(2));
    EXPECT_TRUE(m_search.m_found.empty());
    // Taken off the session while the client exists, since the client is destroyed in the
    // fixture's destructor and the session would go on pointing to it.
    hosted.removeEventListener(m_client.get());
    // Stops the server as well, as the checks on its state and socket show.
    m_client->deinit();
    EXPECT_EQ(m_server->getState(), LANSessionServer::StateNone);
    EXPECT_EQ(m_server->getSocket(), nullptr);
    EXPECT_EQ(m_client->getSocket(), nullptr);
    EXPECT_EQ(m_client->getQueryState(), LANSessionClient::QueryStateNone);
}

// What the I/O thread does with a datagram it read: hands it to the socket's data listener.
void deliverLANDatagramAsTheIOThread(kz::mp::lan_wire::DatagramInbox& inbox, kz::network::Socket* socket,
                                     std::vector<uint8_t> bytes, const SocketAddress& from)
{
    // bytes is passed by value, and it, the packet and the queue end with this call, so the inbox
    // must have copied what it holds by then.
    kz::network::IncomingPacket packet(bytes.data(), static_cast<uint16_t>(bytes.size()));
    packet.setSize(static_cast<uint32_t>(bytes.size()));
    packet.getAddress() = from;
    kz::io::IODataQueue queue(2);
    queue.push(&packet);
    inbox.onEvent(kz::io::IOMessage(kz::io::IOEvent(kz::io::IOEvent::CategoryData, &queue), socket));
}

TEST_F(LANSessionTest, QueriesReadOnAnotherThreadAreAnsweredOnTheOwnersThread)
{
    ASSERT_TRUE(m_server->init());
    m_server->registerSession(&sessionOfMode(3));
    ASSERT_TRUE(m_client->init());
    SocketAddress asker(ProtocolSettings::DescUDP);
    asker.setAddress(platform::net::kLoopback);
    asker.setPort(clientPort());
    constexpr int kQueries = 40;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        for (int i = 0; i < kQueries; ++i)
            deliverLANDatagramAsTheIOThread(m_server->getInbox(), m_server->getSocket(), {1, 3}, asker);
        done = true;
    });
    // The owner drains its queue while the other thread delivers.
    while (!done)
        m_loop.io().dispatchMessages();
    // Joined first, then drained: queries delivered after the last dispatch of the loop above are
    // still waiting and would be missing from the count.
    reader.join();
    m_loop.drain();
    const auto replies = sentTo(clientPort());
    ASSERT_EQ(replies.size(), static_cast<size_t>(kQueries));
    for (const auto& reply : replies) {
        EXPECT_EQ(reply.m_thread, std::this_thread::get_id());
        EXPECT_EQ(reply.m_bytes.size() >= 2 ? reply.m_bytes[1] : 0, 1);
    }
    EXPECT_EQ(m_server->getInbox().getHeldCount(), 0u);
    EXPECT_EQ(m_server->getInbox().getDroppedCount(), 0u);
}

TEST_F(LANSessionTest, RepliesReadOnAnotherThreadReachTheQueryOnTheOwnersThread)
{
    ASSERT_TRUE(m_server->init());
    GameSession& session = sessionOfMode(3);
    ASSERT_TRUE(m_client->init());
    setProbes(1, 100);
    m_client->querySessions(query(3));
    // A reply as the server would build it, read by the client's socket on another thread.
    m_server->registerSession(&session);
    // Built after the query went out, and the session is unregistered before the loop runs: the
    // server's own answer to the probe then holds no session, so the one result in the end comes
    // from the reply delivered by hand.
    const int length = m_server->buildReply(3);
    ASSERT_GT(length, 0);
    const std::vector<uint8_t> reply(m_server->getReply(), m_server->getReply() + length);
    m_server->unregisterSession(&session);
    SocketAddress host(ProtocolSettings::DescUDP);
    host.setAddress(platform::net::kLoopback);
    std::thread reader(
        [&] { deliverLANDatagramAsTheIOThread(m_client->getInbox(), m_client->getSocket(), reply, host); });
    reader.join();
    EXPECT_TRUE(m_client->getResults().empty()) << "nothing is read on the delivering thread";
    ASSERT_TRUE(m_loop.runUntil([&] { return m_search.m_completions > 0; }, 5000));
    ASSERT_EQ(m_search.m_found.size(), 1u);
    EXPECT_EQ(m_search.m_found[0]->m_settings.getOption(S::OptionMode), 3);
}

TEST_F(LANSessionTest, AFloodOfDatagramsWaitsUpToTheInboxBoundAndTheRestIsDropped)
{
    std::vector<uint8_t> handed;
    // An inbox of its own, so nothing but the drain below empties it; the server is initialised
    // just to provide a socket for the messages. A datagram without bytes would be noted as 0xFF.
    kz::mp::lan_wire::DatagramInbox inbox(
        [&](const uint8_t* data, int length, const SocketAddress&) { handed.push_back(length > 0 ? data[0] : 0xFF); });
    ASSERT_TRUE(m_server->init());
    const SocketAddress from(ProtocolSettings::DescUDP);
    constexpr int kSent = 100;
    for (int i = 0; i < kSent; ++i)
        deliverLANDatagramAsTheIOThread(inbox, m_server->getSocket(), {static_cast<uint8_t>(i)}, from);
    // The bound keeps the oldest: with kMostHeld = n, datagrams 0 to n - 1 are handed over in
    // order and the other 100 - n are counted as dropped.
    const size_t most = kz::mp::lan_wire::DatagramInbox::kMostHeld;
    EXPECT_EQ(inbox.getHeldCount(), most);
    EXPECT_EQ(inbox.getDroppedCount(), kSent - most);
    EXPECT_TRUE(handed.empty());
    EXPECT_EQ(inbox.drain(), static_cast<int>(most));
    ASSERT_EQ(handed.size(), most);
    for (size_t i = 0; i < most; ++i)
        EXPECT_EQ(handed[i], i) << "oldest first";
    EXPECT_EQ(inbox.getHeldCount(), 0u);
}

TEST_F(LANSessionTest, ADeletedSessionIsNoLongerAdvertised)
{
    ASSERT_TRUE(m_server->init());
    m_server->registerSession(&sessionOfMode(3));
    GameSession& kept = sessionOfMode(3);
    m_server->registerSession(&kept);
    // Deleted while registered: the server must not describe it afterwards.
    m_owned.front().reset();
    ASSERT_EQ(m_server->getSessions().size(), 1u);
    EXPECT_EQ(m_server->getSessions()[0], &kept);
    ASSERT_TRUE(m_client->init());
    setProbes(1, 100);
    ASSERT_TRUE(queryToEnd(3));
    EXPECT_EQ(m_search.m_found.size(), 1u);

    // A session the client made and advertised goes the same way.
    GameSessionSettings settings = query(3);
    settings.m_flags |= LANSessionClient::kAdvertisedFlag;
    // createSession gives the session to the caller, who deletes it; the server's list just refers
    // to it while it lives.
    std::unique_ptr<kz::online::GameSession> made(m_client->createSession(settings));
    ASSERT_NE(made, nullptr);
    m_client->registerSession(made.get());
    ASSERT_EQ(m_server->getSessions().size(), 2u);
    made.reset();
    EXPECT_EQ(m_server->getSessions().size(), 1u);
}

TEST_F(LANSessionTest, ASessionOutlivingTheServerAndClientDoesNotReachThem)
{
    GameSessionSettings settings = query(3);
    settings.m_flags |= LANSessionClient::kAdvertisedFlag;
    std::unique_ptr<kz::online::GameSession> made(m_client->createSession(settings));
    ASSERT_NE(made, nullptr);
    m_client->registerSession(made.get());
    ASSERT_EQ(m_server->getSessions().size(), 1u);
    // Client before server, as in the fixture's destructor; from here on the session must not hold
    // on to either.
    m_client.reset();
    m_server.reset();
    // The sanitizers see any call into the deleted server or client here.
    made.reset();
}

} // namespace
