#pragma once

#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzTransportWindow.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

// The reliable channel's receiving side. Here: the expected number, set when a connection is
// made, the acknowledgement that is due while the Acker's timer runs, and the close request that
// waits in its number's slot for a gap to be filled. Delivery in order, the out-of-order slots
// and negative acknowledgements fill in the rest.
template <typename Owner>
class ReliableRecvQueue {
public:
    struct Item {
        static constexpr uint32_t kFlagNacked = 1u << 0;
        static constexpr uint32_t kFlagClose = 1u << 1;

        IncomingPacket* m_packet = nullptr;
        uint32_t m_flags = 0;
        uint32_t m_receiveTime = 0;
        uint16_t m_sequence = 0;
        uint16_t m_inUse = 0;
    };

    // While its timer runs an acknowledgement is owed; expiry sends it on its own.
    class Acker : public system::SoftwareTimer {
    public:
        Acker() : system::SoftwareTimer(TypeOneShot) {}
        void onTimeout(uint32_t) override { m_owner->sendAck(); }

        ReliableRecvQueue* m_owner = nullptr;
        uint32_t m_count = 0;
    };

    // Reports gaps once later packets have waited long enough.
    class NAcker : public system::SoftwareTimer {
    public:
        NAcker() : system::SoftwareTimer(TypeOneShot) {}
        void onTimeout(uint32_t) override {}

        ReliableRecvQueue* m_owner = nullptr;
        uint16_t m_nackUntil = 0;
    };

    ReliableRecvQueue()
    {
        m_acker.m_owner = this;
        m_nacker.m_owner = this;
    }
    ReliableRecvQueue(const ReliableRecvQueue&) = delete;
    ReliableRecvQueue& operator=(const ReliableRecvQueue&) = delete;

    void setOwner(Owner socket) { m_socket = socket; }

    // A connection from the peer's open of number s: s + 1 is expected next.
    void init(uint16_t s)
    {
        m_window.setSequence(static_cast<uint16_t>(s + 1));
        m_dueTime = 0;
        const int32_t ack = m_socket->getSocketOption(SocketSettings::OptionAckPeriod);
        const int32_t nack = m_socket->getSocketOption(SocketSettings::OptionNAckPeriod);
        m_acker.setPeriod(ack > 0 ? static_cast<uint32_t>(ack) : 0u);
        m_nacker.setPeriod(nack > 0 ? static_cast<uint32_t>(nack) : 0u);
    }
    void reset()
    {
        m_socket->stopIOTimer(m_acker);
        m_socket->stopIOTimer(m_nacker);
        m_acker.m_count = 0;
        for (uint32_t s = 0; s < TransportWindow<Item, IncomingPacket>::kSlots; ++s)
            m_window.slot(s) = Item();
        m_window.clear();
        m_dueTime = 0;
    }

    uint16_t getNextExpected() const { return m_window.getSequence(); }
    bool isAckDue() const { return m_acker.isPending(); }
    // The record an outgoing packet carries for this channel; the acknowledgement is then paid.
    void takeRecord(uint32_t now, uint16_t& number, uint16_t& delay)
    {
        number = static_cast<uint16_t>(getNextExpected() - 1);
        delay = static_cast<uint16_t>(now - m_dueTime);
        m_socket->stopIOTimer(m_acker);
        m_acker.m_count = 0;
    }
    // The Acker's expiry: the owed acknowledgement goes out alone.
    void sendAck() { m_socket->sendAck(true); }

    // A close of number s arrived before every earlier packet: it completes when they are in.
    void markClose(uint16_t s)
    {
        Item& item = m_window.slot(s);
        item.m_sequence = s;
        item.m_flags |= Item::kFlagClose;
    }
    // Whether the slot of the next expected number carries a close request.
    bool isCloseDue() { return (m_window.slot(getNextExpected()).m_flags & Item::kFlagClose) != 0; }

    TransportWindow<Item, IncomingPacket>& getWindow() { return m_window; }
    Acker& getAcker() { return m_acker; }
    NAcker& getNAcker() { return m_nacker; }
    uint32_t getDueTime() const { return m_dueTime; }

private:
    Owner m_socket = nullptr;
    // Over the socket's incoming ring once received packets are kept there.
    TransportWindow<Item, IncomingPacket> m_window;
    Acker m_acker;
    NAcker m_nacker;
    uint32_t m_dueTime = 0;
};

} // namespace kz::network
