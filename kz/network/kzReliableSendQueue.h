#pragma once

#include "kz/base/kzTime.h"
#include "kz/network/kzReliableSendQueueItem.h"
#include "kz/network/kzSendQueue.h"
#include "kz/system/kzSystem.h"

#include <cstdint>

namespace kz::network {

// The reliable channel's send queue: every datagram stays in the window until acknowledged and
// is resent when its time-out expires (the time-out doubling each time, up to the maximum resend
// period) or when the peer reports it missing; after the allowed number of resends the
// connection is given up. The resend list orders the window's items by their last send, most
// recent first, so the oldest expires first.
template <typename Owner>
class ReliableSendQueue : public SendQueue<Owner, ReliableSendQueueItem> {
    using Base = SendQueue<Owner, ReliableSendQueueItem>;
    using Item = ReliableSendQueueItem;

public:
    // The longest a queue timer is started for.
    static constexpr int32_t kLongestTimeout = 5000;

    ReliableSendQueue() { m_end.m_previous = m_end.m_next = &m_end; }

    // A new connection: a new random first number, nothing sent.
    void reset()
    {
        this->m_socket->stopIOTimer(*this);
        this->releaseSent();
        m_end.m_previous = m_end.m_next = &m_end;
        const uint32_t state = nextRandomState();
        this->setSequence(static_cast<uint16_t>((state >> 8) ^ (state >> 24)));
    }
    // The queue of a socket that is reset: nothing sent or waiting.
    void clear()
    {
        this->clearAll();
        m_end.m_previous = m_end.m_next = &m_end;
    }

    void insert(OutgoingPacket* datagram) override
    {
        Item& item = this->m_window.insert(this->m_window.takeSequence());
        item.m_packet = datagram;
        linkFront(item);
        const int32_t period = this->m_socket->getSocketOption(SocketSettings::OptionResendPeriod);
        item.m_timeout = static_cast<uint16_t>(period);
        item.m_sendTime = time::getMilliseconds32();
        item.m_sendTimeUs = time::getMicroseconds32();
        item.m_resendCount = 0;
        if (!this->isPending())
            this->m_socket->startIOTimer(*this, item.m_timeout);
    }

    // Removes every datagram up to number n; a number outside the window removes nothing.
    void ack(uint16_t n, SendAckStatistics& statistics)
    {
        this->removeAcked(n, statistics, [](Item& item) { unlink(item); });
        if (this->isPending()) {
            if (this->m_window.isEmpty())
                this->m_socket->stopIOTimer(*this);
            else
                moveTimerToOldest();
        }
        this->checkFlushed();
    }

    // Resends a datagram of the window: the write result, 0 when its first send has not left
    // yet, -1 when the item holds no datagram.
    int32_t resend(Item& item)
    {
        if (item.m_packet == nullptr || item.m_inUse == 0) {
            this->m_socket->logPrefixed(3, "Not resending packet since was already acked (only when resend due to nack)\n");
            return -1;
        }
        const bool wasOldest = m_end.m_previous == &item;
        unlink(item);
        linkFront(item);
        item.m_sendTime = time::getMilliseconds32();
        item.m_sendTimeUs = time::getMicroseconds32();
        if (this->isPending() && wasOldest)
            moveTimerToOldest();
        ++item.m_resendCount;
        if ((item.m_packet->m_flags & Packet::kFlagSent) != 0)
            return this->m_socket->resend(item.m_packet);
        this->m_socket->logPrefixed(3, "Not resending packet since was not sent yet initially\n");
        return 0;
    }
    // A resend the peer asked for by number: only a slot in use that holds that very number is
    // resent (a late request finds the slot empty, or holding the number 32 further on).
    int32_t resendNumber(uint16_t sequence)
    {
        Item& item = this->m_window.slot(sequence);
        if (item.m_inUse == 0 || item.m_sequence != sequence) {
            this->m_socket->logPrefixed(3, "Not resending packet since was already acked (only when resend due to nack)\n");
            return -1;
        }
        return resend(item);
    }

    // The timer: resends every datagram whose time-out has expired, oldest first.
    void onTimeout(uint32_t now) override
    {
        int32_t result = 0;
        do {
            if (oldest() == nullptr)
                break;
            result = resendTimeouted(*oldest(), now);
        } while (result >= 0 && oldest() != nullptr &&
                 static_cast<int32_t>(oldest()->getExpiry() - now) <= 1);
        if (result >= 0 && oldest() != nullptr)
            this->m_socket->startIOTimer(*this, static_cast<int32_t>(oldest()->getExpiry() - now));
        this->m_socket->checkAckSilence(now);
    }

    // The datagram sent longest ago, or null.
    Item* oldest() const { return m_end.m_previous != &m_end ? m_end.m_previous : nullptr; }

private:
    int32_t resendTimeouted(Item& item, uint32_t now)
    {
        const uint32_t expiry = item.getExpiry();
        if (static_cast<int32_t>(expiry - now) > 1)
            this->m_socket->logPrefixed(5, "Invalid resend timeout (remaining=%d, ctime=%u, timeoutAt=%u)\n",
                                        static_cast<int32_t>(expiry - now), now, expiry);
        const int32_t retries = this->m_socket->getSocketOption(SocketSettings::OptionMaxNumRetries);
        this->m_socket->logPrefixed(3, "--- Resend timeout expired: id=%u, n=%u/%u, t=%ums ---\n",
                                    static_cast<unsigned>(item.m_sequence), static_cast<unsigned>(item.m_resendCount),
                                    static_cast<unsigned>(retries), static_cast<unsigned>(item.m_timeout));
        int32_t limit = retries;
        if (item.m_packet != nullptr && item.m_packet->isUrgent() && limit < 10)
            limit = 10;
        if (static_cast<int32_t>(item.m_resendCount) < limit) {
            const int32_t result = resend(item);
            if (result >= 0) {
                const int32_t longest = this->m_socket->getSocketOption(SocketSettings::OptionMaxResendPeriod);
                const int32_t doubled = 2 * static_cast<int32_t>(item.m_timeout);
                item.m_timeout = static_cast<uint16_t>(doubled < longest ? doubled : longest);
            }
            return result;
        }
        this->m_socket->logPrefixed(2, "Maximum number of resends exceeded for %u -- disconnecting!\n",
                                    static_cast<unsigned>(item.m_sequence));
        this->m_socket->sendtimeouted();
        return -1;
    }

    void moveTimerToOldest()
    {
        if (Item* first = oldest())
            this->m_socket->moveIOTimer(*this, static_cast<int32_t>(first->getExpiry() - time::getMilliseconds32()));
    }
    void linkFront(Item& item)
    {
        item.m_previous = &m_end;
        item.m_next = m_end.m_next;
        m_end.m_next->m_previous = &item;
        m_end.m_next = &item;
    }
    static void unlink(Item& item)
    {
        if (item.m_previous == nullptr || item.m_next == nullptr)
            return;
        item.m_previous->m_next = item.m_next;
        item.m_next->m_previous = item.m_previous;
        item.m_previous = nullptr;
        item.m_next = nullptr;
    }

    // The end of the resend list; its next is the most recently sent item.
    Item m_end;
};

} // namespace kz::network
