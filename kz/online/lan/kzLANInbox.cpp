/*
 * Carries received datagrams from the socket's thread to the owner's through one queue under a
 * lock. Data events reach onEvent, which copies the packets in with hold and posts one control
 * event for the batch; that event comes back to onEvent, where drain empties the queue into the
 * handler. attach starts this flow and detach ends it.
 */
#include "kz/online/lan/kzLANInbox.h"

#include "kz/base/kzLogSink.h"
#include "kz/io/kzIODevice.h"
#include "kz/io/kzIOSubSystem.h"
#include "kz/network/kzIncomingPacket.h"
#include "kz/network/kzSocket.h"

namespace kz::mp::lan_wire {

void DatagramInbox::attach(network::Socket& socket)
{
    socket.setListener(io::IOEvent::CategoryData, this);
    socket.setListener(io::IOEvent::CategoryControl, this);
}

void DatagramInbox::detach(network::Socket& socket)
{
    // The listeners go before the queue is cleared; in the other order a late data event could
    // fill it again.
    socket.setListener(io::IOEvent::CategoryData, nullptr);
    socket.setListener(io::IOEvent::CategoryControl, nullptr);
    std::lock_guard<std::mutex> guard(m_lock);
    m_held.clear();
}

bool DatagramInbox::hold(const uint8_t* data, int length, const network::SocketAddress& from)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_held.size() >= kMostHeld) {
        // Only the first drop is logged, while the count goes on: with 64 held, the 65th datagram
        // is refused.
        if (m_dropped++ == 0)
            KZ_LOG_WARNING("LAN datagrams arrive faster than they are read: dropping\n");
        return false;
    }
    m_held.push_back({std::vector<uint8_t>(data, data + (length > 0 ? length : 0)), from});
    return true;
}

void DatagramInbox::onEvent(const io::IOMessage& message)
{
    const io::IOEvent& event = message.m_event;
    if (event.m_category == io::IOEvent::CategoryControl) {
        // The event carries the inbox that posted it, so a control event meant for another
        // receiver does not drain this one.
        if (event.m_code == io::IOEvent::CodeInputAvailable && event.m_data == this)
            drain();
        return;
    }
    auto* queue = static_cast<io::IODataQueue*>(event.m_data);
    if (event.m_category != io::IOEvent::CategoryData || queue == nullptr)
        return;
    bool tell = false;
    for (int i = 0; i < queue->getCount(); ++i)
        if (io::IOData* item = queue->at(i)) {
            auto& packet = *static_cast<network::IncomingPacket*>(item);
            // hold stands left of the || so that it runs for each packet, even after tell is
            // already true.
            tell = hold(packet.getData(), static_cast<int>(packet.getSize()), packet.getAddress()) || tell;
        }
    if (!tell)
        return;
    io::IOSubSystem* subsystem = io::IOSubSystem::getInstance();
    if (subsystem == nullptr || message.m_device == nullptr) {
        drain();
        return;
    }
    io::IOEvent available(io::IOEvent::CodeInputAvailable, 0, this);
    available.m_operation = io::IOEvent::OperationDeliver;
    subsystem->getMessageDispatcher().addMessage(io::IOMessage(available, message.m_device));
}

int DatagramInbox::drain()
{
    // One batch: what arrives while it is handled posts again, so a flood cannot hold the
    // owner's thread here.
    std::deque<HeldDatagram> taken;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapping keeps the lock short: the handler runs without it, so it may call getHeldCount,
        // and the reading thread can go on storing datagrams.
        taken.swap(m_held);
    }
    for (const HeldDatagram& datagram : taken)
        m_handler(datagram.m_bytes.data(), static_cast<int>(datagram.m_bytes.size()), datagram.m_from);
    return static_cast<int>(taken.size());
}

size_t DatagramInbox::getHeldCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_held.size();
}

uint32_t DatagramInbox::getDroppedCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_dropped;
}

} // namespace kz::mp::lan_wire
