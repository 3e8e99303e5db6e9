#pragma once

// The game's UDP socket as the NAT adapter meets it: a socket of the network layer on 127.0.0.1,
// read by the I/O subsystem on its own thread, whose data listener stands for the network stack
// (it keeps every datagram that reaches it). Made before the back-end wrapper, whose adapter puts
// its filter in front of the socket, and gone after it.

#include "kz/io/kzIOEventListener.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzWin32Socket.h"
#include "platform/net/netUdp.h"

#include "tests/kz/io/IOTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace gmvtest {

using Datagram = std::vector<uint8_t>;

// Datagrams handed on by one thread and waited for on another.
class Arrivals {
public:
    void add(Datagram datagram)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_datagrams.push_back(std::move(datagram));
        m_changed.notify_all();
    }
    // The datagrams once there are at least count of them, or what came within the patience.
    std::vector<Datagram> waitFor(size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, io_test::kPatience, [&] { return m_datagrams.size() >= count; });
        return m_datagrams;
    }
    std::vector<Datagram> all()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_datagrams;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Datagram> m_datagrams;
};

class ServiceSocket : public kz::io::IOEventListener {
public:
    ServiceSocket()
    {
        EXPECT_TRUE(m_ioThread.waitUntilServing());
        kz::network::SocketSettings settings;
        settings.m_options.at(kz::network::SocketSettings::OptionNonblocking).set(1);
        m_socket = std::make_unique<kz::network::Win32Socket>(kz::network::ProtocolSettings::DescUDP,
                                                              kz::network::ProtocolSettings(), settings);
        kz::network::SocketAddress address(kz::network::ProtocolSettings::DescUDP);
        address.setAddress(platform::net::kLoopback);
        address.setPort(0);
        EXPECT_TRUE(m_socket->bind(address));
        m_socket->setListener(kz::io::IOEvent::CategoryData, this);
        s_current = m_socket.get();
    }
    ~ServiceSocket() override
    {
        s_current = nullptr;
        m_socket->setListener(kz::io::IOEvent::CategoryData, nullptr);
        m_socket.reset();
        EXPECT_TRUE(m_ioThread.stop());
    }
    ServiceSocket(const ServiceSocket&) = delete;
    ServiceSocket& operator=(const ServiceSocket&) = delete;

    // The adapter's socket look-up.
    static kz::network::Win32Socket* lookup() { return s_current; }

    uint16_t port() const { return m_socket->getLocalAddress().getPort(); }
    // What reached the network stack.
    Arrivals& stack() { return m_stack; }

    void onEvent(const kz::io::IOMessage& message) override
    {
        if (message.m_event.m_category != kz::io::IOEvent::CategoryData || message.m_event.m_data == nullptr)
            return;
        const auto* queue = static_cast<const kz::io::IODataQueue*>(message.m_event.m_data);
        for (int i = 0; i < queue->getCount(); ++i) {
            const auto* packet = static_cast<const kz::network::IncomingPacket*>(queue->at(i));
            m_stack.add(Datagram(packet->getData(), packet->getData() + packet->getSize()));
        }
    }

private:
    static inline kz::network::Win32Socket* s_current = nullptr;

    io_test::SubSystemScope m_io{1 << 16};
    io_test::IOThread m_ioThread{m_io.get()};
    std::unique_ptr<kz::network::Win32Socket> m_socket;
    Arrivals m_stack;
};

} // namespace gmvtest
