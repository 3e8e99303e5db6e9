#pragma once

#include "kz/base/kzTime.h"
#include "kz/io/kzIOEvent.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

// The ordered channel's receiving side: a packet goes up at once unless an equal or newer one
// went up before; gaps are never waited for. Its Acker acknowledges the newest number delivered.
// Owner is the socket, as for the reliable receive queue.
template <typename Owner>
class OrderedRecvQueue {
public:
    // How far ahead of the expected number a packet is still taken as newer.
    static constexpr uint16_t kAhead = 256;

    class Acker : public system::SoftwareTimer {
    public:
        Acker() : system::SoftwareTimer(TypeOneShot) {}
        void onTimeout(uint32_t) override { m_owner->sendAck(); }

        // Starts the delay when nothing is owed yet; sends at once when the owed one is overdue.
        void schedule(uint32_t now)
        {
            Owner socket = m_owner->m_socket;
            if (!isPending()) {
                socket->startIOTimer(*this, static_cast<int32_t>(getPeriod()));
                return;
            }
            const int64_t window = socket->getSocketOption(SocketSettings::OptionRecvWindowSize);
            if (3 * static_cast<int64_t>(m_count) > window || static_cast<int32_t>(now - getDeadline()) >= 0)
                m_owner->sendAck();
        }

        OrderedRecvQueue* m_owner = nullptr;
        uint32_t m_count = 0;
    };

    OrderedRecvQueue() : m_delivery(2) { m_acker.m_owner = this; }
    OrderedRecvQueue(const OrderedRecvQueue&) = delete;
    OrderedRecvQueue& operator=(const OrderedRecvQueue&) = delete;

    void setOwner(Owner socket) { m_socket = socket; }

    // A connection from the peer's open of number s.
    void init(uint16_t s)
    {
        m_nextExpected = s;
        // An acknowledgement owed before anything was delivered waited since the connection.
        m_dueTime = kz::time::getMilliseconds32();
        const int32_t ack = m_socket->getSocketOption(SocketSettings::OptionAckPeriod);
        m_acker.setPeriod(ack > 0 ? static_cast<uint32_t>(ack) : 0u);
    }
    void reset()
    {
        m_socket->stopIOTimer(m_acker);
        m_acker.m_count = 0;
        m_nextExpected = 0;
        m_dueTime = 0;
    }

    // The ordered packet of number r goes up alone when it is newer than every one before.
    void insert(uint16_t r, const IncomingPacket& packet)
    {
        const uint32_t now = kz::time::getMilliseconds32();
        if (!m_socket->getIncomingRing().hasRoomFor(packet.getSize())) {
            dropFull(r, packet.getSize());
            return;
        }
        if (static_cast<uint16_t>(r - m_nextExpected) >= kAhead) {
            m_socket->logPrefixed(3,
                                  "Received old/duplicate packet (expected %u, received=%u) -- discarding and setting "
                                  "ack pending\n",
                                  static_cast<unsigned>(m_nextExpected), static_cast<unsigned>(r));
            m_acker.schedule(now);
            return;
        }
        IncomingPacket* copy = m_socket->copyIncoming(packet);
        if (copy == nullptr) {
            dropFull(r, packet.getSize());
            return;
        }
        m_dueTime = now;
        m_nextExpected = static_cast<uint16_t>(r + 1);
        if ((packet.m_flags & Packet::kFlagUrgent) != 0)
            sendAck();
        else
            m_acker.schedule(now);
        m_delivery.push(copy);
        m_socket->deliver(m_delivery);
        m_delivery.clear();
    }

    uint16_t getNextExpected() const { return m_nextExpected; }
    bool isAckDue() const { return m_acker.isPending(); }
    void takeRecord(uint32_t now, uint16_t& number, uint16_t& delay)
    {
        number = static_cast<uint16_t>(m_nextExpected - 1);
        delay = static_cast<uint16_t>(now - m_dueTime);
        m_socket->stopIOTimer(m_acker);
        m_acker.m_count = 0;
    }
    void sendAck()
    {
        m_socket->stopIOTimer(m_acker);
        m_socket->sendAck(false);
        m_acker.m_count = 0;
    }

    Acker& getAcker() { return m_acker; }

private:
    void dropFull(uint16_t r, uint32_t size)
    {
        const PacketRing& ring = m_socket->getIncomingRing();
        m_socket->logPrefixed(3, "Receive queue full (occupied=%uB, free=%uB)\n", ring.getBuffered(),
                              ring.getFreeAfterDescriptor());
        m_socket->logPrefixed(3, "Dropping packet %u of %uB, next expected is %u\n", static_cast<unsigned>(r), size,
                              static_cast<unsigned>(m_nextExpected));
    }

    Owner m_socket = nullptr;
    io::IODataQueue m_delivery;
    Acker m_acker;
    uint32_t m_dueTime = 0;
    uint16_t m_nextExpected = 0;
};

} // namespace kz::network
