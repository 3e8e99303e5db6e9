#pragma once

#include "kz/base/kzRingQueue.h"
#include "kz/base/kzString.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz {

namespace system {
class TimerManager;
}

// Releases text messages one by one to a listener: three priority rings (0 highest), a minimum
// delay after the earlier sends of the same or higher priority, and, once a keep-alive message has
// been set, that message repeated whenever the queue has stayed idle for the keep-alive interval.
// The queue is a software timer on a timer manager and runs on that manager's thread; it has no
// lock.
class MessageQueue : public kz::system::SoftwareTimer {
public:
    struct Message {
        static constexpr uint32_t kFlagDelaySet = 1;
        static constexpr uint32_t kFlagQueued = 2;

        explicit Message(const char* text = "", int32_t value = 0) : m_text(text), m_value(value) {}

        String m_text;
        uint32_t m_flags = 0;
        // Milliseconds that must have passed since the last send of this ring or a higher one.
        int32_t m_delay = 0;
        int32_t m_value;
        int32_t m_ring = 1;
    };

    class EventListener {
    public:
        virtual ~EventListener() = default;
        virtual void onMessage(const Message& message) = 0;
    };

    static constexpr int kRingCount = 3;
    static constexpr int kInitialRingCapacity = 4;

    // Holds back flushing; the timer still pumps.
    static constexpr uint32_t kFlagHoldFlush = 1;
    static constexpr uint32_t kFlagKeepAlive = 2;

    // Without a timer manager nothing is scheduled; the owner then calls pump itself.
    explicit MessageQueue(kz::system::TimerManager* manager = nullptr);
    // Stops the timer: the manager must not keep a pointer to a destroyed queue.
    virtual ~MessageQueue();

    MessageQueue(const MessageQueue&) = delete;
    MessageQueue& operator=(const MessageQueue&) = delete;

    void onTimeout(uint32_t now) override;
    void pump(uint32_t now);

    // Queues a copy in the record's ring (clamped to 0..2), then flushes and reschedules. A record
    // pushed into an idle queue does not wait for the pending keep-alive repeat.
    void push(const Message& message);

    // The head of the first non-empty ring, or ring 0's head slot when all are empty.
    const Message& getFront() const;
    // Copies the front record out and removes it; an empty record when all rings are empty.
    bool take(Message& out);
    // Sends at the clock's current time, as the pump would.
    void send(const Message& message);
    // Sends every front record without a delay, then arms the timer for the next one. Does nothing
    // while the timer is pending or flushing is held back.
    void flushAndReschedule();

    // Replaces the keep-alive message. The first one set is also queued once, after its delay.
    void setKeepAlive(const Message& message);
    // When the queue is idle, what is left of the keep-alive interval since the latest send of the
    // message's ring or a higher one; otherwise the whole interval.
    int32_t computeDelay(const Message& message) const;

    int getPendingCount() const;
    bool isEmpty() const { return getPendingCount() == 0; }

    void setListener(EventListener* listener) { m_listener = listener; }
    EventListener* getListener() const { return m_listener; }
    void setKeepAliveInterval(int32_t milliseconds) { m_keepAliveInterval = milliseconds; }
    int32_t getKeepAliveInterval() const { return m_keepAliveInterval; }
    uint32_t getQueueFlags() const { return m_flags; }
    void setHoldFlush(bool hold);
    const Message& getKeepAlive() const { return m_keepAlive; }
    int32_t getLastSend(int ring) const { return m_rings[ring].m_lastSend; }
    int getRingCapacity(int ring) const { return m_rings[ring].m_items.getCapacity(); }

    void setTimerManager(kz::system::TimerManager* manager) { m_manager = manager; }
    kz::system::TimerManager* getTimerManager() const { return m_manager; }

private:
    struct Ring {
        RingQueue<Message> m_items{kInitialRingCapacity};
        int32_t m_lastSend = 0;
    };

    int frontRing() const;
    int32_t latestSend(int ring) const;
    uint32_t readClock() const;
    void schedule(int32_t interval);
    void sendAt(const Message& message, uint32_t now, bool isKeepAlive);
    void flushAt(uint32_t now);
    void scheduleKeepAliveWhenIdle();

    Ring m_rings[kRingCount];
    int32_t m_keepAliveInterval = 0;
    uint32_t m_flags = 0;
    EventListener* m_listener = nullptr;
    Message m_keepAlive;
    kz::system::TimerManager* m_manager;
};

} // namespace kz
