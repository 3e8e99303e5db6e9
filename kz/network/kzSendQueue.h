#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/network/kzDatagramSink.h"
#include "kz/network/kzDynamicPacketQueue.h"
#include "kz/network/kzPacket.h"
#include "kz/network/kzQoSInfo.h"
#include "kz/network/kzSendAckStatistics.h"
#include "kz/network/kzSocket.h"
#include "kz/network/kzTransportWindow.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

// The packets a socket sends on one channel: those waiting to be sent (the unsent queue) and a
// window of sent datagrams that wait for their acknowledgement. Waiting packets are packed into
// datagrams up to the socket's MTU. The queue's timer (a one-shot software timer of the I/O
// subsystem) resends what is not acknowledged in time; the derived queues say what that means.
//
// Owner is the socket (a pointer); everything here runs on the socket's I/O thread.
template <typename Owner, typename Item>
class SendQueue : public system::SoftwareTimer, public DatagramSink {
public:
    using Window = TransportWindow<Item, OutgoingPacket>;
    using Batch = RingQueue<OutgoingPacket*>;
    // A batch is a packet queue of 16 entries, so it holds 15.
    static constexpr int kBatchCapacity = 16;
    static constexpr int kBatchMost = kBatchCapacity - 1;

    SendQueue() : system::SoftwareTimer(TypeOneShot) {}
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    void setOwner(Owner socket) { m_socket = socket; }
    Owner getOwner() const { return m_socket; }

    // Queues the packet behind the others waiting.
    void append(OutgoingPacket* packet) { m_unsent.append(packet); }
    // Queues the packet and sends what the window allows; the number of packets taken.
    int write(OutgoingPacket* packet)
    {
        append(packet);
        return pollUnsent();
    }

    // Sends waiting packets, oldest first, as far as the window's slots and bytes allow, packed
    // into datagrams; returns how many packets were taken. Packets left waiting throttle the
    // queue once (QoS event 9) until the window drains below half.
    int pollUnsent()
    {
        Batch batch(kBatchCapacity);
        const uint32_t capacity = m_window.getByteCapacity();
        // Every packet taken may become a datagram of its own: no more are taken than the window
        // has free slots, and their bytes together must fit beside those in flight. (A window
        // checked only before the batch overflowed when the batch made several datagrams.)
        const int freeSlots = static_cast<int>(Window::kSlots - 1 - m_window.getCount());
        uint32_t bytes = m_window.getRingUse();
        while (batch.getCount() < kBatchMost && batch.getCount() < freeSlots && !m_unsent.isEmpty() &&
               bytes + m_unsent.front()->getSize() <= capacity) {
            OutgoingPacket* packet = nullptr;
            m_unsent.take(packet);
            bytes += packet->getSize();
            batch.push(packet);
        }
        int taken = batch.getCount();
        if (taken > 0) {
            m_socket->sendBatchOf(*this, batch);
            // Packets that found no room in the send ring wait for the next poll, in their order.
            taken -= batch.getCount();
            m_unsent.putBack(batch);
        }
        if (!isThrottled() && !m_unsent.isEmpty()) {
            m_socket->logPrefixed(3, "Throttling packet sending -- sent %d, %u remaining in queue, %uB pkt in turn, full=%u\n",
                                  taken, static_cast<unsigned>(m_unsent.getCount()),
                                  static_cast<unsigned>(m_unsent.front()->getSize()), m_window.isFull() ? 1u : 0u);
            m_socket->logPrefixed(3, "\tsendwin %u/%uB, %u/%upkts\n", m_window.getRingUse(), capacity,
                                  m_window.getCount(), Window::kSlots);
            m_throttled |= 1u;
            m_socket->postQoSEvent(QoSInfo::EventSendWindowFull);
        }
        return taken;
    }

    // Called by the acknowledgement path: posts QoS event 10 when a throttled window has drained
    // below half.
    void checkFlushed()
    {
        if (m_window.getFillRatio() < 0.5f && isThrottled()) {
            m_throttled &= ~1u;
            m_socket->postQoSEvent(QoSInfo::EventSendWindowFlushed);
        }
    }

    // Every waiting packet goes back to the ring it came from.
    void releaseUnsent()
    {
        OutgoingPacket* packet = nullptr;
        while (m_unsent.take(packet))
            m_socket->releaseToOrigin(packet);
        m_unsent.clear();
    }

    // The sequence number the next datagram carries.
    uint16_t getSequence() const { return m_window.getSequence(); }
    uint16_t nextSequence() const override { return m_window.getSequence(); }
    void setSequence(uint16_t s) { m_window.setSequence(s); }

    Window& getWindow() { return m_window; }
    const Window& getWindow() const { return m_window; }
    DynamicPacketQueue<OutgoingPacket*>& getUnsent() { return m_unsent; }
    const DynamicPacketQueue<OutgoingPacket*>& getUnsent() const { return m_unsent; }
    bool isThrottled() const { return (m_throttled & 1u) != 0; }
    // Datagrams waiting for acknowledgement, modulo 32 as the log lines count them.
    uint32_t getPacketCount() const { return m_window.getCount(); }

protected:
    // The end of every acknowledgement: the window's items up to n leave; fills the statistics.
    template <typename Leave>
    void removeAcked(uint16_t n, SendAckStatistics& statistics, Leave leave)
    {
        while (!m_window.isEmpty() &&
               static_cast<uint16_t>(n - m_window.head().m_sequence) < m_window.getCount()) {
            Item& item = m_window.head();
            m_window.advance();
            item.m_inUse = 0;
            ++statistics.m_count;
            if (item.m_packet != nullptr)
                statistics.m_bytes += item.m_packet->getSize();
            statistics.m_sendTime = item.m_sendTime;
            statistics.m_sendTimeUs = item.m_sendTimeUs;
            statistics.m_resent = item.wasResent();
            leave(item);
            if (item.m_packet != nullptr)
                m_socket->releasePacket(item.m_packet);
            item = Item();
        }
    }
    // Every datagram of the window goes back to the socket's ring; the window is cleared.
    void releaseSent()
    {
        for (uint32_t s = 0; s < Window::kSlots; ++s) {
            Item& item = m_window.slot(s);
            if (item.m_inUse != 0 && item.m_packet != nullptr)
                m_socket->releasePacket(item.m_packet);
            item = Item();
        }
        m_window.clear();
    }
    // The queue as a new socket has it: timer stopped, nothing sent or waiting, not throttled.
    void clearAll()
    {
        m_socket->stopIOTimer(*this);
        releaseSent();
        releaseUnsent();
        m_throttled = 0;
    }

    Window m_window;
    DynamicPacketQueue<OutgoingPacket*> m_unsent;
    Owner m_socket = nullptr;
    uint32_t m_throttled = 0;
};

} // namespace kz::network
