#pragma once

// Two endpoints on 127.0.0.1 pumped by the test, with the sockets, scripted peers and wire helpers
// the reliable-socket tests share.

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/io/kzIOEventListener.h"
#include "kz/network/kzPacketAllocator.h"
#include "kz/system/kzSystem.h"
#include "tests/kz/network/RDPTestPeers.h"
#include "tests/support/NetLoopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace rdpsocket {

using namespace rdptest;
using kz::network::DynamicPacketQueue;
using kz::network::OutgoingPacket;
using kz::network::Packet;
using kz::network::QoSInfo;
using Options = std::vector<std::pair<int32_t, int32_t>>;

// The options every socket of these tests starts from; a case overrides some.
inline SocketSettings settingsWith(const Options& overrides = {})
{
    SocketSettings s;
    const Options base = {
        {SocketSettings::OptionMTU, 1384},
        {SocketSettings::OptionSendBufferSize, 1 << 16},
        {SocketSettings::OptionSendWindowSize, 1 << 16},
        {SocketSettings::OptionMaxNumRetries, 5},
        {SocketSettings::OptionMinResendPeriod, 100},
        {SocketSettings::OptionMaxResendPeriod, 1600},
        {SocketSettings::OptionAckPeriod, 50},
        {SocketSettings::OptionSendTimeout, 30000},
        {SocketSettings::OptionPingPeriod, 1000},
        {SocketSettings::OptionRecvBufferSize, 1 << 16},
        {SocketSettings::OptionRecvWindowSize, 1 << 16},
        {SocketSettings::OptionNAckPeriod, 100},
    };
    for (const Options* list : {&base, &overrides})
        for (const auto& [option, value] : *list)
            s.m_options.at(option).set(value);
    // Events reach their listener through the main thread's dispatcher, as in the game.
    s.m_mode.set(kz::io::IODevice::ModeBuffered);
    return s;
}

// The control events a socket posted (code and argument), and the data it handed up: each read
// of the socket's input is one batch of packets, given back to the socket's ring unless held.
class Events : public kz::io::IOEventListener {
public:
    void onEvent(const kz::io::IOMessage& message) override
    {
        const kz::io::IOEvent& event = message.m_event;
        auto* socket = dynamic_cast<Socket*>(message.m_device);
        if (event.m_category == kz::io::IOEvent::CategoryData) {
            // Handed over at once (direct delivery): the items stay in the sender's queue.
            const auto* items = static_cast<const kz::io::IODataQueue*>(event.m_data);
            std::vector<IncomingPacket*> batch;
            for (int i = 0; i < items->getCount(); ++i)
                batch.push_back(static_cast<IncomingPacket*>(static_cast<kz::network::Packet*>(items->at(i))));
            take(socket, batch);
            return;
        }
        m_events.emplace_back(event.m_code, event.m_argument);
        if (event.m_code == kz::io::IOEvent::CodeInputAvailable && socket != nullptr) {
            // The reader takes everything buffered: what it leaves is announced no more.
            std::vector<IncomingPacket*> batch;
            kz::io::IODataQueue items(4);
            while (socket->readBuffered(items) > 0) {
                kz::io::IOData* item = nullptr;
                while (items.pop(item))
                    batch.push_back(static_cast<IncomingPacket*>(static_cast<kz::network::Packet*>(item)));
            }
            take(socket, batch);
        }
    }
    int count(uint8_t code, int argument = -1) const
    {
        int n = 0;
        for (const auto& [c, a] : m_events)
            if (c == code && (argument < 0 || a == argument))
                ++n;
        return n;
    }

    // The payloads of every batch, oldest first.
    std::vector<std::vector<std::vector<uint8_t>>> m_batches;
    // Keeps the packets in the ring (a reader that has not got to them yet).
    bool m_hold = false;
    // Gives the held packets back.
    void releaseHeld()
    {
        for (const auto& [socket, packet] : m_held)
            socket->releasePacket(packet);
        m_held.clear();
    }

private:
    void take(Socket* socket, const std::vector<IncomingPacket*>& batch)
    {
        std::vector<std::vector<uint8_t>> payloads;
        for (IncomingPacket* packet : batch) {
            payloads.emplace_back(packet->getData(), packet->getData() + packet->getSize());
            if (socket == nullptr)
                continue;
            if (m_hold)
                m_held.emplace_back(socket, packet);
            else
                socket->releasePacket(packet);
        }
        m_batches.push_back(std::move(payloads));
    }

    std::vector<std::pair<uint8_t, uint8_t>> m_events;
    std::vector<std::pair<Socket*, IncomingPacket*>> m_held;
};

// A socket whose state and peer a test may also set directly.
class TestSocket : public RDPSocket {
public:
    TestSocket(RDP* endpoint, const SocketSettings& settings)
        : RDPSocket(endpoint, ProtocolSettings::DescRUDP, ProtocolSettings(), settings)
    {
        init();
        setListener(kz::io::IOEvent::CategoryControl, &m_events);
        setListener(kz::io::IOEvent::CategoryData, &m_events);
    }
    void enter(uint8_t state, const SocketAddress& remote)
    {
        setSocketState(state);
        setRemoteAddress(remote);
    }
    Events m_events;
};

inline SocketAddress loopback(uint16_t virtualPort = 0)
{
    SocketAddress address(ProtocolSettings::DescRUDP);
    address.setAddress(platform::net::kLoopback);
    address.setVirtualPort(virtualPort);
    return address;
}

inline uint16_t u16At(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline std::vector<uint8_t> record(uint16_t number, uint16_t delay)
{
    std::vector<uint8_t> bytes(4);
    kz::ByteWriter(bytes.data(), 4, kz::ByteOrder::Little).u16(number).u16(delay);
    return bytes;
}

// The expected bytes of a header.
inline std::vector<uint8_t> headerBytes(uint16_t sequence, uint16_t flags, uint16_t destination, uint16_t source)
{
    std::vector<uint8_t> bytes(RDPHeader::kSize);
    header(flags, destination, source, sequence).write(bytes.data());
    return bytes;
}

inline std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class RDPSocketTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_a.init(loopback()));
        ASSERT_TRUE(m_b.init(loopback()));
        m_connection.init(1 << 16);
    }

    TestSocket& make(RDP& endpoint, const Options& overrides = {})
    {
        m_sockets.push_back(std::make_unique<TestSocket>(&endpoint, settingsWith(overrides)));
        TestSocket& s = *m_sockets.back();
        EXPECT_TRUE(s.bind(loopback()));
        s.setConnectionRing(&m_connection.getRing());
        return s;
    }
    // A socket of endpoint A connected to the scripted peer's virtual port 40, its next
    // reliable and ordered number s.
    TestSocket& scripted(RawPeer& peer, uint16_t s, const Options& overrides = {})
    {
        TestSocket& socket = make(m_a, overrides);
        socket.enter(Socket::StateConnected, peer.address(40));
        socket.getReliableSendQueue().setSequence(s);
        socket.getOrderedSendQueue().setSequence(s);
        return socket;
    }
    // A packet of the connection's ring with size bytes (0, 1, 2, ...) of the transmission type.
    OutgoingPacket* packet(uint32_t size, uint8_t type = OutgoingPacket::TransmissionReliable, bool urgent = false)
    {
        OutgoingPacket* p = m_connection.allocate(size, 0);
        EXPECT_NE(p, nullptr);
        for (uint32_t i = 0; i < size; ++i)
            p->getPayload()[i] = static_cast<uint8_t>(i);
        p->m_dataEnd = static_cast<uint16_t>(size);
        p->m_type = type;
        if (urgent)
            p->m_flags = static_cast<uint16_t>(p->m_flags | Packet::kFlagUrgent);
        return p;
    }
    // Sends hand-made datagrams to a socket of endpoint A and lets it read them.
    void sendTo(RawPeer& peer, const RDPSocket& socket, uint16_t flags, const std::vector<uint8_t>& payload = {},
                uint16_t sequence = 0, uint16_t source = 40)
    {
        peer.send(header(flags, socket.getLocalAddress().getVirtualPort(), source, sequence), udpPort(m_a), payload);
        m_loop.drain();
    }
    static uint16_t udpPort(const RDP& endpoint) { return endpoint.getUdpSocket()->getLocalAddress().getPort(); }

    // Listening on A, connecting from B, accepted: the three sockets.
    struct Connected {
        TestSocket* listener;
        TestSocket* client;
        RDPSocket* accepted;
        Events* acceptedEvents;
    };
    Connected connectPair(const Options& overrides = {})
    {
        TestSocket& listener = make(m_a, overrides);
        listener.listen(3);
        m_loop.drain();
        EXPECT_EQ(listener.getState(), Socket::StateListening);
        TestSocket& client = make(m_b, overrides);
        client.requestConnect(listener.getLocalAddress());
        EXPECT_TRUE(m_loop.runUntil([&] { return listener.getBacklogCount() == 1; }));
        Events* events = nullptr;
        RDPSocket* accepted = accept(listener, events);
        EXPECT_TRUE(m_loop.runUntil([&] {
            return client.getState() == Socket::StateConnected && accepted != nullptr &&
                   accepted->getReliableSendQueue().getWindow().isEmpty();
        }));
        return Connected{&listener, &client, accepted, events};
    }
    // The accepted socket, which the test owns, with a listener of its own.
    RDPSocket* accept(TestSocket& listener, Events*& events)
    {
        RDPSocket* socket = listener.acceptSocket();
        if (socket == nullptr)
            return nullptr;
        m_accepted.emplace_back(socket);
        m_acceptedEvents.push_back(std::make_unique<Events>());
        events = m_acceptedEvents.back().get();
        socket->setListener(kz::io::IOEvent::CategoryControl, events);
        socket->setListener(kz::io::IOEvent::CategoryData, events);
        socket->setConnectionRing(&m_connection.getRing());
        return socket;
    }

    zvtest::NetLoopback m_loop;
    RDP m_a;
    RDP m_b;
    kz::PacketAllocator<OutgoingPacket> m_connection;
    std::vector<std::unique_ptr<Events>> m_acceptedEvents;
    std::vector<std::unique_ptr<TestSocket>> m_sockets;
    std::vector<std::unique_ptr<RDPSocket>> m_accepted;
};

} // namespace rdpsocket
