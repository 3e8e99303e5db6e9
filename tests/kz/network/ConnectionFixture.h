#pragma once

// Connections under test: a System (whose timer manager runs the connections' timers), the
// pumped I/O subsystem with the fake clock, and a network subsystem with the protocol, service
// and connection factories, the reliable socket factory and its descriptors.

#include "kz/io/kzIODriver.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzConnectionFactory.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSubSystem.h"
#include "kz/network/kzProtocolFactory.h"
#include "kz/network/kzProtocolStack.h"
#include "kz/network/kzRDPSocket.h"
#include "kz/network/kzRDPSocketFactory.h"
#include "kz/network/kzServiceFactory.h"
#include "kz/network/kzSocketConnection.h"
#include "kz/system/kzSystem.h"
#include "platform/net/netUdp.h"
#include "tests/kz/network/NetworkTestConfig.h"
#include "tests/kz/network/RDPSocketFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NetLoopback.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace conntest {

using kz::network::Connection;
using kz::network::ConnectionFactory;
using kz::network::ConnectionSettings;
using kz::network::IncomingPacket;
using kz::network::NetworkSubSystem;
using kz::network::OutgoingPacket;
using kz::network::Packet;
using kz::network::PrioritySettings;
using kz::network::ProtocolSettings;
using kz::network::QoSInfo;
using kz::network::RDPSocket;
using kz::network::Socket;
using kz::network::SocketAddress;
using kz::network::SocketConnection;
using kz::network::SocketSettings;

constexpr int32_t kMtu = 1384;

// The options of the reliable sockets the factory makes: those of the socket tests.
inline SocketSettings rdpSettings()
{
    return rdpsocket::settingsWith();
}

inline SocketAddress loopbackAddress()
{
    SocketAddress address(ProtocolSettings::DescRUDP);
    address.setAddress(platform::net::kLoopback);
    return address;
}

// What a connection told one listener, in order: "connected", "disconnected:<reason>",
// "error:<error>", "qos:<kind>".
class Recorder : public Connection::ControlEventListener {
public:
    void onConnected(Connection&) override { m_calls.push_back("connected"); }
    void onDisconnected(Connection&, uint8_t reason) override
    {
        m_calls.push_back("disconnected:" + std::to_string(reason));
    }
    void onConnectionError(Connection&, uint8_t error) override
    {
        m_calls.push_back("error:" + std::to_string(error));
    }
    void onQoSEvent(Connection&, const Connection::QoSEvent& event) override
    {
        m_qos = event;
        // Every new connection probes its bandwidth; a case about something else leaves it out.
        if (m_skipProbing && event.m_kind == QoSInfo::EventProbingFinished)
            return;
        m_calls.push_back("qos:" + std::to_string(event.m_kind));
    }
    std::string joined() const
    {
        std::string text;
        for (const std::string& call : m_calls)
            text += (text.empty() ? "" : ",") + call;
        return text;
    }
    std::vector<std::string> m_calls;
    Connection::QoSEvent m_qos;
    bool m_skipProbing = false;
};

// Keeps the payload of every packet a connection hands up.
class Received : public Connection::DataEventListener {
public:
    void processPackets(Connection& connection, kz::io::IODataQueue& packets) override
    {
        for (int i = 0; i < packets.getCount(); ++i)
            processPacket(connection, *static_cast<IncomingPacket*>(static_cast<Packet*>(packets.at(i))));
        packets.clear();
    }
    void processPacket(Connection&, IncomingPacket& packet) override
    {
        m_payloads.emplace_back(packet.getData(), packet.getData() + packet.getSize());
        m_types.push_back(packet.getType());
    }
    std::vector<std::vector<uint8_t>> m_payloads;
    std::vector<uint8_t> m_types;
};

// A System for the timers; it must exist before the fake clock hooks its timer manager.
class SystemScope {
public:
    SystemScope() { kz::system::System::createInstance(); }
    ~SystemScope() { kz::system::System::destroyInstance(); }
    SystemScope(const SystemScope&) = delete;
    SystemScope& operator=(const SystemScope&) = delete;
};

class ConnectionTest : public testing::Test {
public:
    ConnectionTest()
    {
        m_network = NetworkSubSystem::createInstance();
        ProtocolSettings& rudp = m_network->getNetworkSettings().m_protocols.at(ProtocolSettings::DescRUDP);
        rudp.m_parameters.at(ProtocolSettings::ParameterName) = "rudp";
        rudp.m_parameters.at(ProtocolSettings::ParameterLayer) = "4";
        rudp.m_options.at(ProtocolSettings::OptionSocket).set(SocketSettings::DescRDP);
        rudp.m_properties.at(ProtocolSettings::PropertyPacketOrientation).set(1);
        ProtocolSettings& own = m_network->getNetworkSettings().m_protocols.at(ProtocolSettings::DescConnection);
        own.m_parameters.at(ProtocolSettings::ParameterName) = "connection";
        auto* protocols = new kz::network::ProtocolFactory();
        protocols->setDescriptors(&m_network->getNetworkSettings().m_protocols);
        m_network->setProtocolFactory(protocols);
        auto* services = new kz::network::ServiceFactory();
        services->configure(&m_network->getNetworkSettings().m_services);
        m_network->setServiceFactory(services);
        m_sockets.at(SocketSettings::DescRDP) = rdpSettings();
        m_connection.m_options.at(ConnectionSettings::OptionCloseTimeout).set(2000);
        m_factory = new ConnectionFactory(protocols);
        m_factory->configure(&m_connection, &m_sockets, &m_streams);
        m_factory->addSocketFactory(new kz::network::RDPSocketFactory());
        m_network->setConnectionFactory(m_factory);
    }
    ~ConnectionTest() override
    {
        // The connections own their sockets; all go before the factory and its endpoint.
        m_owned.clear();
        m_listeners.clear();
        NetworkSubSystem::destroyInstance();
    }

    // A reliable socket of the factory listening on the loopback address.
    RDPSocket* listener()
    {
        Socket* socket = m_factory->getSocket(loopbackAddress(), 0);
        auto* rdp = dynamic_cast<RDPSocket*>(socket);
        EXPECT_NE(rdp, nullptr);
        m_listeners.emplace_back(socket);
        if (rdp != nullptr) {
            EXPECT_TRUE(rdp->listen(rdp->getLocalAddress(), 3));
        }
        return rdp;
    }
    Connection* own(Connection* connection)
    {
        if (connection != nullptr)
            m_owned.emplace_back(connection);
        return connection;
    }

    SystemScope m_system;
    zvtest::NetLoopback m_loop;
    NetworkSubSystem* m_network = nullptr;
    ConnectionFactory* m_factory = nullptr;
    ConnectionSettings m_connection;
    ConnectionFactory::SocketDescriptors m_sockets;
    ConnectionFactory::StreamDescriptors m_streams;
    std::vector<std::unique_ptr<Connection>> m_owned;
    std::vector<std::unique_ptr<Socket>> m_listeners;
};

} // namespace conntest

namespace conntest {

// A socket that only records the operations the connection posts to it and the batches it is
// handed; the test plays its events. Its events reach the connection at once.
class StubSocket : public Socket {
public:
    struct Sent {
        uint16_t m_size;
        uint8_t m_sendClass;
    };

    StubSocket() : Socket(SocketSettings::DescVirtual, ProtocolSettings::DescRUDP, ProtocolSettings(), settings())
    {
        init();
    }
    static SocketSettings settings()
    {
        SocketSettings s;
        s.m_options.at(SocketSettings::OptionMTU).set(kMtu);
        s.m_mode.set(kz::io::IODevice::ModeDirect);
        return s;
    }

    void reset() override { m_operations.push_back("reset"); }
    bool connect(void*) override
    {
        m_operations.push_back("connect");
        return true;
    }
    void close(bool hard) override { m_operations.push_back(hard ? "close:1" : "close:0"); }
    int32_t write(void* data, void*) override
    {
        auto* items = static_cast<kz::io::IODataQueue*>(data);
        std::vector<Sent> batch;
        for (int i = 0; i < items->getCount(); ++i) {
            auto* packet = static_cast<OutgoingPacket*>(static_cast<Packet*>(items->at(i)));
            batch.push_back(Sent{packet->getSize(), packet->m_sendClass});
            if (m_ring != nullptr)
                m_ring->release(packet);
        }
        m_batches.push_back(batch);
        return 0;
    }
    std::string operations() const
    {
        std::string text;
        for (const std::string& op : m_operations)
            text += (text.empty() ? "" : ",") + op;
        return text;
    }

    std::vector<std::string> m_operations;
    std::vector<std::vector<Sent>> m_batches;
    kz::PacketRing* m_ring = nullptr;
};

// A connection over a stub socket, with a recorder listening.
class StubConnectionTest : public ConnectionTest {
public:
    StubConnectionTest()
    {
        m_loop.io().getDeviceManager().registerDriver(SocketSettings::DescVirtual, &m_driver);
        m_connection.m_options.at(ConnectionSettings::OptionConnectTimeout).set(500);
    }
    ~StubConnectionTest() override { m_conn.reset(); }

    // Made on first use, so that a test can change the settings first.
    SocketConnection& conn()
    {
        if (!m_conn) {
            m_conn = std::make_unique<SocketConnection>(m_connection, &m_stub);
            m_conn->addControlListener(&m_events);
            m_stub.m_ring = &m_conn->getBuffer().getRing().getRing();
        }
        return *m_conn;
    }
    // The connection's ring packet with size bytes, of a send class, sent reliably.
    OutgoingPacket* packet(uint16_t size, uint8_t sendClass)
    {
        OutgoingPacket* p = conn().allocatePacket();
        EXPECT_NE(p, nullptr);
        std::vector<uint8_t> bytes(size, static_cast<uint8_t>(size));
        EXPECT_EQ(p->append(bytes.data(), size), size);
        p->m_type = OutgoingPacket::TransmissionReliable;
        p->m_sendClass = sendClass;
        return p;
    }
    void event(uint8_t code, uint8_t argument = 0, void* data = nullptr)
    {
        conn().onEvent(kz::io::IOMessage(kz::io::IOEvent(code, argument, data), &m_stub));
    }
    void advance(uint32_t ms)
    {
        m_loop.clock().advance(ms);
        m_loop.round();
    }
    void setPeriod(int sendClass, int32_t ms)
    {
        m_connection.m_packetSendQueue.m_priorityQueues.at(sendClass)
            .m_options.at(kz::network::PriorityQueueSettings::OptionAggregationPeriod)
            .set(ms);
    }

    kz::io::IODriver m_driver;
    StubSocket m_stub;
    Recorder m_events;
    std::unique_ptr<SocketConnection> m_conn;
};

} // namespace conntest
