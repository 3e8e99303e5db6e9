#pragma once

#include "kz/base/kzTime.h"
#include "kz/network/kzOrderedSendQueueItem.h"
#include "kz/network/kzSendQueue.h"

#include <cstdint>

namespace kz::network {

// The ordered channel's send queue: only the newest datagram matters. Datagrams stay in the
// window until acknowledged, but a time-out resends only the most recent one; after the allowed
// number of time-outs without an acknowledgement the connection is given up.
template <typename Owner>
class OrderedSendQueue : public SendQueue<Owner, OrderedSendQueueItem> {
    using Item = OrderedSendQueueItem;

public:
    void clear()
    {
        this->clearAll();
        m_retries = 0;
    }

    // A new connection: numbers from s, nothing sent.
    void restart(uint16_t s)
    {
        this->m_socket->stopIOTimer(*this);
        this->releaseSent();
        this->setSequence(s);
        m_retries = 0;
    }

    void insert(OutgoingPacket* datagram) override
    {
        Item& item = this->m_window.insert(this->m_window.takeSequence());
        item.m_packet = datagram;
        item.m_size = datagram->getSize();
        item.m_sendTime = time::getMilliseconds32();
        item.m_sendTimeUs = time::getMicroseconds32();
        item.m_resent = 0;
        const int32_t period = this->m_socket->getSocketOption(SocketSettings::OptionResendPeriod);
        if (!this->isPending())
            this->m_socket->startIOTimer(*this, period);
        else
            this->m_socket->moveIOTimer(*this, period);
    }

    void ack(uint16_t n, SendAckStatistics& statistics)
    {
        this->removeAcked(n, statistics, [](Item&) {});
        if (this->isPending()) {
            if (this->m_window.isEmpty()) {
                this->m_socket->stopIOTimer(*this);
            } else {
                const int32_t period = this->m_socket->getSocketOption(SocketSettings::OptionResendPeriod);
                this->m_socket->moveIOTimer(
                    *this, static_cast<int32_t>(this->m_window.newest().m_sendTime + period - time::getMilliseconds32()));
            }
        }
        this->checkFlushed();
    }

    // The newest datagram is resent, up to the allowed number of times in a row.
    void onTimeout(uint32_t now) override
    {
        if (this->m_window.isEmpty())
            return;
        Item& item = this->m_window.newest();
        const int32_t retries = this->m_socket->getSocketOption(SocketSettings::OptionMaxNumRetries);
        const int32_t period = this->m_socket->getSocketOption(SocketSettings::OptionResendPeriod);
        if (static_cast<int32_t>(m_retries) >= retries) {
            this->m_socket->logPrefixed(2, "Maximum number of resends exceeded for %u -- disconnecting!\n",
                                        static_cast<unsigned>(item.m_sequence));
            this->m_socket->sendtimeouted();
            return;
        }
        this->m_socket->logPrefixed(3, "--- Resend timeout expired: id=%u, t=%ums, retry=%d/%d ---\n",
                                    static_cast<unsigned>(item.m_sequence), static_cast<unsigned>(period),
                                    static_cast<int>(m_retries), static_cast<int>(retries));
        item.m_sendTime = now;
        item.m_sendTimeUs = time::getMicroseconds32();
        item.m_resent = 1;
        int32_t result = 0;
        if (item.m_packet != nullptr && (item.m_packet->m_flags & Packet::kFlagSent) != 0)
            result = this->m_socket->resend(item.m_packet);
        ++m_retries;
        if (result > 0) {
            this->m_socket->startIOTimer(*this, period);
            this->m_socket->checkAckSilence(now);
        }
    }

    // An ordered acknowledgement arrived.
    void resetRetries() { m_retries = 0; }
    uint32_t getRetries() const { return m_retries; }

private:
    uint32_t m_retries = 0;
};

} // namespace kz::network
