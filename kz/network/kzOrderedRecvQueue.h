#pragma once

#include "kz/network/kzNetworkSettings.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

// The ordered channel's receiving side. Here: the expected number, set when a connection is
// made, and the acknowledgement that is due while the Acker's timer runs. Delivery of the newest
// packets fills in the rest.
template <typename Owner>
class OrderedRecvQueue {
public:
    class Acker : public system::SoftwareTimer {
    public:
        Acker() : system::SoftwareTimer(TypeOneShot) {}
        void onTimeout(uint32_t) override { m_owner->sendAck(); }

        OrderedRecvQueue* m_owner = nullptr;
        uint32_t m_count = 0;
    };

    OrderedRecvQueue() { m_acker.m_owner = this; }
    OrderedRecvQueue(const OrderedRecvQueue&) = delete;
    OrderedRecvQueue& operator=(const OrderedRecvQueue&) = delete;

    void setOwner(Owner socket) { m_socket = socket; }

    // A connection from the peer's open of number s.
    void init(uint16_t s)
    {
        m_nextExpected = s;
        m_dueTime = 0;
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

    uint16_t getNextExpected() const { return m_nextExpected; }
    bool isAckDue() const { return m_acker.isPending(); }
    void takeRecord(uint32_t now, uint16_t& number, uint16_t& delay)
    {
        number = static_cast<uint16_t>(m_nextExpected - 1);
        delay = static_cast<uint16_t>(now - m_dueTime);
        m_socket->stopIOTimer(m_acker);
        m_acker.m_count = 0;
    }
    void sendAck() { m_socket->sendAck(false); }

    Acker& getAcker() { return m_acker; }

private:
    Owner m_socket = nullptr;
    Acker m_acker;
    uint32_t m_dueTime = 0;
    uint16_t m_nextExpected = 0;
};

} // namespace kz::network
