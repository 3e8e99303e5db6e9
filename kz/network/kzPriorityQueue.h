#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/io/kzIOEvent.h"
#include "kz/network/kzNetworkSettings.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::network {

class PacketSendQueue;
struct OutgoingPacket;

// The bytes one send class sent during the last second, in ten slots of 100 ms.
class RateWindow {
public:
    static constexpr int kSlots = 10;
    static constexpr uint32_t kSlotMs = 100;

    // Opens the slots up to now; a gap of 1,100 ms or more restarts the window at now.
    void advance(uint32_t now);
    // Adds to the newest slot.
    void add(uint32_t bytes);
    uint32_t getSum() const;
    int getUsed() const { return m_used; }

private:
    struct Slot {
        uint32_t m_bytes = 0;
        uint32_t m_start = 0;
    };
    void open(uint32_t start);

    Slot m_slots[kSlots];
    int m_oldest = 0;
    int m_next = 0;
    int m_used = 0;
};

// One send class of a connection's send queue. Packets wait here until the class's policy lets
// them go: a critical packet at once, the others after the class's aggregation period. A flush
// moves up to 15 packets into a batch, tops it up from the lower classes and hands it to the
// connection's socket in one piece; each class sends at most 1 MiB per sliding second. The timer
// runs on the System's timer manager.
class PriorityQueue : public system::SoftwareTimer {
public:
    using Settings = PriorityQueueSettings;

    // Packets in one batch (its ring holds one more slot).
    static constexpr int kBatchMost = 15;
    static constexpr uint32_t kBytesPerSecond = 0x100000;

    PriorityQueue();
    ~PriorityQueue();
    PriorityQueue(const PriorityQueue&) = delete;
    PriorityQueue& operator=(const PriorityQueue&) = delete;

    void configure(int32_t sendClass, PacketSendQueue* owner, const Settings& settings);

    // Appends the packet and applies the class's policy.
    void onPacketQueued(OutgoingPacket* packet);
    // Sends what the rate allows, one batch, and arms the timer for what is left.
    void flush();
    // Disarms the timer and gives every queued packet back to the connection's ring.
    void clear();
    void onTimeout(uint32_t) override { flush(); }

    int getCount() const { return m_queue.getCount(); }
    uint32_t getByteCount() const { return m_bytes; }
    uint8_t getTypes() const { return m_types; }
    int32_t getClass() const { return m_class; }
    RateWindow& getRateWindow() { return m_window; }
    Settings& getSettings() { return m_settings; }
    bool isEmpty() const { return m_queue.isEmpty(); }

    // "TypeCritical", ...; "<invalid>" outside the table.
    static const char* getTypeName(int32_t type);

private:
    void armTimer();
    void stopTimer();

    // The manager the aggregation timer was scheduled on: stopped there even while the System
    // that owns it is being torn down.
    system::TimerManager* m_scheduledOn = nullptr;
    // Moves the oldest packet into the batch.
    void moveToBatch();
    // Fills the batch's room from the classes below this one.
    void topUp();
    // Takes the packet from the front of this queue into the other queue's batch.
    OutgoingPacket* takeFront();

    RingQueue<OutgoingPacket*> m_queue;
    uint8_t m_types = 0;
    uint32_t m_bytes = 0;
    int32_t m_class = 0;
    PacketSendQueue* m_owner = nullptr;
    io::IODataQueue m_batch;
    uint8_t m_batchTypes = 0;
    uint32_t m_batchBytes = 0;
    RateWindow m_window;
    Settings m_settings;
};

} // namespace kz::network
