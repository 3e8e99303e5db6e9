#pragma once

#include "kz/network/kzNetworkSettings.h"
#include "kz/network/kzPriorityQueue.h"

#include <cstdint>

namespace kz::network {

class Connection;

// The outgoing side of a connection between the streams and the socket: one priority queue per
// send class (ClassNone, ClassCritical, ClassHigh, ClassNormal, ClassLow).
class PacketSendQueue {
public:
    using Settings = PacketSendQueueSettings;
    using PriorityQueue = network::PriorityQueue;

    static constexpr int kClassCount = 5;

    PacketSendQueue() = default;
    PacketSendQueue(const PacketSendQueue&) = delete;
    PacketSendQueue& operator=(const PacketSendQueue&) = delete;

    // The owner, a copy of the settings, and each queue its class, owner and settings (the i-th
    // "PriorityQueue" entry configures class i; a missing entry leaves the options at 0).
    void configure(Connection* owner, const Settings& settings);

    // Queues the packet in the queue of its send class; a class beyond the table is refused.
    void queue(OutgoingPacket* packet);
    // Flushes the queues in class order.
    void flushAll();
    // Clears every queue: timers disarmed, packets back to the ring.
    void clearAll();

    PriorityQueue& at(int sendClass) { return m_queues[sendClass]; }
    Connection* getOwner() const { return m_owner; }
    Settings& getSettings() { return m_settings; }

private:
    PriorityQueue m_queues[kClassCount];
    Connection* m_owner = nullptr;
    Settings m_settings;
};

} // namespace kz::network
