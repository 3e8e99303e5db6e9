/*
 * Sorts outgoing packets into one priority queue per send class and passes flush and clear on to
 * each queue. configure comes first, because it gives the queues their class index and the back
 * pointer through which they reach the connection.
 */
#include "kz/network/kzPacketSendQueue.h"

#include "kz/base/kzLogSink.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzPacket.h"

namespace kz::network {

void PacketSendQueue::configure(Connection* owner, const Settings& settings)
{
    m_owner = owner;
    m_settings = settings;
    static const PriorityQueueSettings unconfigured;
    for (int i = 0; i < kClassCount; ++i) {
        const bool configured = i < m_settings.m_priorityQueues.getCount();
        m_queues[i].configure(i, this, configured ? m_settings.m_priorityQueues[i] : unconfigured);
    }
}

void PacketSendQueue::queue(OutgoingPacket* packet)
{
    if (packet == nullptr)
        return;
    if (packet->m_sendClass >= kClassCount) {
        KZ_LOG_ERROR("Invalid priority class %u -- packet dropped\n", static_cast<unsigned>(packet->m_sendClass));
        // No queue will ever hold a refused packet, so it goes back to the owner here.
        if (m_owner != nullptr)
            m_owner->releaseOutgoing(packet);
        return;
    }
    m_queues[packet->m_sendClass].onPacketQueued(packet);
}

void PacketSendQueue::flushAll()
{
    for (PriorityQueue& queue : m_queues)
        queue.flush();
}

void PacketSendQueue::clearAll()
{
    for (PriorityQueue& queue : m_queues)
        queue.clear();
}

} // namespace kz::network
