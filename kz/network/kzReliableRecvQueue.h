#pragma once

#include "kz/base/kzTime.h"
#include "kz/io/kzIOEvent.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzTransportWindow.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

// The reliable channel's receiving side: delivers every packet exactly once and in sequence
// order, keeping up to 30 early packets in their slots of the window. Received packets are copied
// into the socket's incoming ring. The Acker sends delayed cumulative acknowledgements, the
// NAcker reports gaps that later packets have waited on for long enough.
//
// Owner is the socket: it supplies its options, its incoming ring and copies into it, the I/O
// timers, delivery of a data event, the acknowledgement and negative-acknowledgement sends, and
// its prefixed log lines.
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
    using Window = TransportWindow<Item, IncomingPacket>;

    // Farthest ahead of the expected number a packet may be kept: a window of 32 slots holds the
    // expected number and 30 more. One more would wrap the window onto its own head.
    static constexpr uint16_t kMostAhead = Window::kSlots - 2;

    // While its timer runs an acknowledgement is owed; expiry sends it on its own.
    class Acker : public system::SoftwareTimer {
    public:
        Acker() : system::SoftwareTimer(TypeOneShot) {}
        void onTimeout(uint32_t) override { m_owner->sendAck(); }

        // Starts the delay when nothing is owed yet; sends at once when a third of the receive
        // window went up unacknowledged or the owed acknowledgement is overdue.
        void schedule(int32_t ms, uint32_t now)
        {
            Owner socket = m_owner->m_socket;
            if (!isPending()) {
                socket->startIOTimer(*this, ms > 0 ? ms : 0);
                return;
            }
            const int64_t window = socket->getSocketOption(SocketSettings::OptionRecvWindowSize);
            if (3 * static_cast<int64_t>(m_count) > window || static_cast<int32_t>(now - getDeadline()) >= 0)
                m_owner->sendAck();
        }

        ReliableRecvQueue* m_owner = nullptr;
        uint32_t m_count = 0;
    };

    // Reports gaps once later packets have waited long enough.
    class NAcker : public system::SoftwareTimer {
    public:
        NAcker() : system::SoftwareTimer(TypeOneShot) {}
        void onTimeout(uint32_t now) override { m_owner->nack(now); }

        void start(int32_t ms)
        {
            if (isPending())
                return;
            m_nackUntil = m_owner->getLastReceived();
            m_owner->m_socket->startIOTimer(*this, ms > 0 ? ms : 0);
        }

        ReliableRecvQueue* m_owner = nullptr;
        uint16_t m_nackUntil = 0;
    };

    ReliableRecvQueue() : m_delivery(2)
    {
        m_acker.m_owner = this;
        m_nacker.m_owner = this;
    }
    ReliableRecvQueue(const ReliableRecvQueue&) = delete;
    ReliableRecvQueue& operator=(const ReliableRecvQueue&) = delete;

    void setOwner(Owner socket)
    {
        m_socket = socket;
        m_window.setRing(&socket->getIncomingRing());
    }

    // A connection from the peer's open of number s: s + 1 is expected next.
    void init(uint16_t s)
    {
        m_window.setSequence(static_cast<uint16_t>(s + 1));
        // An acknowledgement owed before anything was delivered waited since the connection.
        m_dueTime = time();
        const int32_t ack = m_socket->getSocketOption(SocketSettings::OptionAckPeriod);
        const int32_t nack = m_socket->getSocketOption(SocketSettings::OptionNAckPeriod);
        m_acker.setPeriod(ack > 0 ? static_cast<uint32_t>(ack) : 0u);
        m_nacker.setPeriod(nack > 0 ? static_cast<uint32_t>(nack) : 0u);
    }
    // Stops the timers and gives every kept packet back to the incoming ring.
    void reset()
    {
        m_socket->stopIOTimer(m_acker);
        m_socket->stopIOTimer(m_nacker);
        m_acker.m_count = 0;
        io::IOData* packet = nullptr;
        while (m_delivery.pop(packet))
            m_socket->releasePacket(static_cast<IncomingPacket*>(packet));
        for (uint32_t s = 0; s < Window::kSlots; ++s) {
            Item& item = m_window.slot(s);
            if (item.m_inUse != 0 && item.m_packet != nullptr)
                m_socket->releasePacket(item.m_packet);
            item = Item();
        }
        m_window.clear();
        m_dueTime = 0;
    }

    // The reliable packet of number r: delivered with whatever it completes, kept when early,
    // discarded when old or too far ahead. The packet itself stays the caller's.
    void insert(uint16_t r, const IncomingPacket& packet)
    {
        const uint32_t size = packet.getSize();
        const uint16_t next = getNextExpected();
        if (r == next && !hasRoom(size))
            dropEarly(r);
        if (!hasRoom(size)) {
            dropFull(r, size);
            return;
        }
        const uint32_t now = time();
        if (r == next) {
            IncomingPacket* copy = m_socket->copyIncoming(packet);
            if (copy == nullptr) {
                dropFull(r, size);
                return;
            }
            keep(r, copy, now);
            m_dueTime = now;
            deliverFromHead();
            if ((packet.m_flags & Packet::kFlagUrgent) != 0)
                sendAck();
            else
                m_acker.schedule(m_socket->getSocketOption(SocketSettings::OptionAckPeriod), now);
            m_socket->deliver(m_delivery);
            m_delivery.clear();
            return;
        }
        if (static_cast<uint16_t>(r - next) <= kMostAhead && leavesRoomForExpected(size)) {
            insertOutOfOrder(r, packet, now);
            return;
        }
        m_socket->logPrefixed(3,
                              "Received old duplicate packet (expected %u, received=%u) -- discarding and setting ack "
                              "pending\n",
                              static_cast<unsigned>(next), static_cast<unsigned>(r));
        const int32_t period = m_socket->getSocketOption(SocketSettings::OptionAckPeriod);
        m_acker.schedule(static_cast<int32_t>(0.3 * period), now);
    }

    // An early packet into its slot; a second copy of one kept already is answered at once.
    void insertOutOfOrder(uint16_t r, const IncomingPacket& packet, uint32_t now)
    {
        if (m_window.slot(r).m_inUse != 0) {
            m_socket->logPrefixed(3, "Received out-of-order duplicate packet (expected %u, received=%u) -- discarding\n",
                                  static_cast<unsigned>(getNextExpected()), static_cast<unsigned>(r));
            sendAck();
            return;
        }
        IncomingPacket* copy = m_socket->copyIncoming(packet);
        if (copy == nullptr) {
            dropFull(r, packet.getSize());
            return;
        }
        keep(r, copy, now);
        m_socket->logPrefixed(2, "Received out-of-order packet (next=%u, received=%u) within send window -- queuing\n",
                              static_cast<unsigned>(getNextExpected()), static_cast<unsigned>(r));
        m_nacker.start(m_socket->getSocketOption(SocketSettings::OptionNAckPeriod));
    }

    // The NAcker's expiry: the gaps before the packet that waited longest are reported, then
    // the timer is set for the next packet that will have waited long enough.
    void nack(uint32_t now)
    {
        const int32_t period = m_socket->getSocketOption(SocketSettings::OptionNAckPeriod);
        // Each pass moves nack-until past at least one slot, so the window bounds the passes.
        for (uint32_t pass = 0; pass <= Window::kSlots; ++pass) {
            const uint16_t next = getNextExpected();
            const uint16_t last = getLastReceived();
            uint16_t& until = m_nacker.m_nackUntil;
            m_socket->logPrefixed(2, "Nacking (nackuntil=%u, nextrecv=%u, lastrecv=%u)\n", static_cast<unsigned>(until),
                                  static_cast<unsigned>(next), static_cast<unsigned>(last));
            if (((until - next) & Window::kMask) < m_window.getCount())
                nackBefore(until);
            ++until;
            while (static_cast<uint16_t>(last - until) < Window::kSlots && m_window.slot(until).m_inUse != 0)
                ++until;
            if (static_cast<uint16_t>(last - until) >= Window::kSlots)
                return;
            bool found = false;
            int32_t wait = 0;
            uint16_t first = until;
            for (uint16_t e = until; static_cast<uint16_t>(last - e) < Window::kSlots; ++e) {
                const Item& item = m_window.slot(e);
                if (item.m_inUse == 0)
                    continue;
                const int32_t w = static_cast<int32_t>(item.m_receiveTime + static_cast<uint32_t>(period) - now);
                if (!found || w < wait) {
                    found = true;
                    wait = w;
                    first = e;
                }
                if (e == last)
                    break;
            }
            if (!found)
                return;
            until = first;
            if (wait > 10) {
                m_socket->logPrefixed(2, "Setting nack until %u after %umsecs\n", static_cast<unsigned>(until),
                                      static_cast<unsigned>(wait));
                m_socket->startIOTimer(m_nacker, wait);
                return;
            }
            m_socket->logPrefixed(2, "Calling recursively on nackuntil=%u since timeout %dmsecs (<10)\n",
                                  static_cast<unsigned>(until), static_cast<int>(wait));
        }
    }

    uint16_t getNextExpected() const { return m_window.getSequence(); }
    // The newest number the window reaches.
    uint16_t getLastReceived() const
    {
        return static_cast<uint16_t>(getNextExpected() + m_window.getCount() - 1);
    }
    bool isAckDue() const { return m_acker.isPending(); }
    // The record an outgoing packet carries for this channel; the acknowledgement is then paid.
    void takeRecord(uint32_t now, uint16_t& number, uint16_t& delay)
    {
        number = static_cast<uint16_t>(getNextExpected() - 1);
        delay = static_cast<uint16_t>(now - m_dueTime);
        m_socket->stopIOTimer(m_acker);
        m_acker.m_count = 0;
    }
    // The owed acknowledgement goes out alone, now.
    void sendAck()
    {
        m_socket->stopIOTimer(m_acker);
        m_socket->sendAck(true);
        m_acker.m_count = 0;
    }

    // A close of number s arrived before every earlier packet: it completes when they are in.
    void markClose(uint16_t s)
    {
        Item& item = m_window.slot(s);
        item.m_sequence = s;
        item.m_flags |= Item::kFlagClose;
    }
    // Whether the slot of the next expected number carries a close request.
    bool isCloseDue() { return (m_window.slot(getNextExpected()).m_flags & Item::kFlagClose) != 0; }

    Window& getWindow() { return m_window; }
    Acker& getAcker() { return m_acker; }
    NAcker& getNAcker() { return m_nacker; }
    uint32_t getDueTime() const { return m_dueTime; }

private:
    static uint32_t time() { return kz::time::getMilliseconds32(); }

    int32_t clampedOption(int32_t option) const
    {
        const int32_t value = m_socket->getSocketOption(option);
        return value > 0 ? value : 0;
    }

    // The largest contiguous free block of the incoming ring holds size bytes and a descriptor.
    // The window itself always has the slot: the expected number is its head, and an early one
    // is taken only within kMostAhead of it, so a window spanning all 31 numbers still takes the
    // packet that lets it move on.
    bool hasRoom(uint32_t size) const { return m_socket->getIncomingRing().hasRoomFor(size); }

    // Early packets wait on the expected one, which alone can free them: one is kept only when a
    // datagram of a full MTU still finds its place in the ring after it, so that the expected
    // packet is taken without giving the early ones back (dropEarly) in the common case.
    bool leavesRoomForExpected(uint32_t size) const
    {
        const uint32_t mtu = static_cast<uint32_t>(clampedOption(SocketSettings::OptionMTU));
        return m_socket->getIncomingRing().hasRoomForBoth(m_socket->copiedSize(size), m_socket->copiedSize(mtu));
    }

    void dropFull(uint16_t r, uint32_t size)
    {
        const PacketRing& ring = m_socket->getIncomingRing();
        m_socket->logPrefixed(3, "Receive queue full (occupied=%u/%uB, free=%uB, %u/%upkts)\n", ring.getBuffered(),
                              m_window.getByteCapacity(), ring.getFreeAfterDescriptor(), m_window.getCount(),
                              Window::kSlots);
        m_socket->logPrefixed(3, "Dropping packet %u of %uB, next expected is %u\n", static_cast<unsigned>(r), size,
                              static_cast<unsigned>(getNextExpected()));
    }

    // The ring reclaims a slot only once every older one is released, so the awaited packets
    // that arrive after early ones use room that no release gives back while the early ones
    // wait: with two or more packets missing, the room kept behind the early ones can be gone
    // before the last missing one comes. When the awaited packet finds no room, the early
    // packets go back to the ring. Acknowledgements are cumulative, so the sender still holds
    // them and sends them again; close marks stay.
    void dropEarly(uint16_t r)
    {
        uint32_t dropped = 0;
        for (uint32_t s = 0; s < Window::kSlots; ++s) {
            Item& item = m_window.slot(s);
            if (item.m_inUse == 0)
                continue;
            m_socket->releasePacket(item.m_packet);
            item.m_packet = nullptr;
            item.m_inUse = 0;
            item.m_flags &= Item::kFlagClose;
            ++dropped;
        }
        if (dropped == 0)
            return;
        m_window.truncate();
        m_socket->stopIOTimer(m_nacker);
        m_socket->logPrefixed(3, "Giving back %u early packets to take packet %u\n", static_cast<unsigned>(dropped),
                              static_cast<unsigned>(r));
    }

    void keep(uint16_t r, IncomingPacket* copy, uint32_t now)
    {
        Item& item = m_window.insert(r);
        item.m_packet = copy;
        item.m_receiveTime = now;
    }

    // Every packet from the head on that is in; they go up together.
    void deliverFromHead()
    {
        while (m_window.head().m_inUse != 0) {
            Item& item = m_window.head();
            m_window.takeSequence();
            m_window.advance();
            item.m_inUse = 0;
            m_acker.m_count += item.m_packet->getSize();
            m_delivery.push(item.m_packet);
            item.m_packet = nullptr;
            item.m_flags = 0;
        }
    }

    // Marks the numbers from the expected one up to (not including) until that are missing and
    // not reported yet, and reports them; those beyond what one negative acknowledgement holds
    // are left to the sender's time-out.
    void nackBefore(uint16_t until)
    {
        uint16_t missing[Window::kSlots];
        uint32_t count = 0;
        for (uint16_t s = getNextExpected(); s != until && count < Window::kSlots; ++s) {
            Item& item = m_window.slot(s);
            if (item.m_inUse != 0 || (item.m_flags & Item::kFlagNacked) != 0)
                continue;
            item.m_flags |= Item::kFlagNacked;
            missing[count++] = s;
        }
        m_socket->logPrefixed(2, "Nacking %u packets\n", count);
        if (count > 0)
            m_socket->sendnack(missing, count);
    }

    Owner m_socket = nullptr;
    // Over the socket's incoming ring.
    Window m_window;
    // The packets one arrival delivers, handed up in one data event.
    io::IODataQueue m_delivery;
    Acker m_acker;
    NAcker m_nacker;
    uint32_t m_dueTime = 0;
};

} // namespace kz::network
