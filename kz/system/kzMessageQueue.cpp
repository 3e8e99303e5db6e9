/*
 * Passes queued messages to a listener, at once or after a delay, from rings where the lowest
 * number goes first. push stores a copy and flushes: records without a delay leave immediately,
 * and a delayed one at the front arms a one-shot timer whose timeout runs pump. Each send goes
 * through sendAt, which stamps the ring's last send time, the base for later delays. With
 * keep-alive on, an empty queue repeats a stored message on the same timer.
 */
#include "kz/system/kzMessageQueue.h"

#include "kz/system/kzTimerManager.h"

namespace kz {

namespace {

int clampRing(int32_t ring)
{
    return ring < 0 ? 0 : (ring >= MessageQueue::kRingCount ? MessageQueue::kRingCount - 1 : ring);
}

// Clock readings wrap, so "later" is decided by the signed difference.
int32_t elapsedSince(uint32_t now, int32_t then)
{
    // With then at 0xFFFFFFF0 and now at 0x10 the result is 32, although now is the smaller
    // number.
    return static_cast<int32_t>(now - static_cast<uint32_t>(then));
}

} // namespace

MessageQueue::MessageQueue(kz::system::TimerManager* manager) : m_manager(manager)
{
    setType(TypeOneShot);
}

MessageQueue::~MessageQueue()
{
    if (m_manager != nullptr)
        m_manager->stopTimer(this);
}

void MessageQueue::onTimeout(uint32_t now)
{
    pump(now);
}

int MessageQueue::getPendingCount() const
{
    int count = 0;
    for (const Ring& ring : m_rings)
        count += ring.m_items.getCount();
    return count;
}

// Returns 0 for an empty queue as well, so callers must check isEmpty first.
int MessageQueue::frontRing() const
{
    for (int i = 0; i < kRingCount; ++i) {
        if (!m_rings[i].m_items.isEmpty())
            return i;
    }
    return 0;
}

// A ring is held back by sends on itself and on lower-numbered rings, not by those on higher ones.
int32_t MessageQueue::latestSend(int ring) const
{
    int32_t latest = m_rings[0].m_lastSend;
    for (int i = 1; i <= ring; ++i) {
        if (static_cast<int32_t>(static_cast<uint32_t>(m_rings[i].m_lastSend) - static_cast<uint32_t>(latest)) > 0)
            latest = m_rings[i].m_lastSend;
    }
    return latest;
}

uint32_t MessageQueue::readClock() const
{
    return m_manager != nullptr ? m_manager->getTime() : kz::system::TimerManager::readEngineClock();
}

const MessageQueue::Message& MessageQueue::getFront() const
{
    return m_rings[frontRing()].m_items.front();
}

bool MessageQueue::take(Message& out)
{
    if (isEmpty()) {
        out = Message();
        return false;
    }
    return m_rings[frontRing()].m_items.pop(out);
}

void MessageQueue::push(const Message& message)
{
    const bool wasIdle = isEmpty();
    Message copy = message;
    copy.m_ring = clampRing(message.m_ring);
    copy.m_flags |= Message::kFlagQueued;
    m_rings[copy.m_ring].m_items.push(copy);
    // On an idle queue the timer only waits to repeat the keep-alive; the new record must not
    // wait for it.
    if (wasIdle && (m_flags & kFlagKeepAlive) != 0 && m_manager != nullptr)
        m_manager->stopTimer(this);
    flushAndReschedule();
}

void MessageQueue::pump(uint32_t now)
{
    if ((m_flags & kFlagKeepAlive) != 0 && isEmpty()) {
        // A copy: the listener may replace the keep-alive message while it is being sent.
        const Message keepAlive = m_keepAlive;
        sendAt(keepAlive, now, true);
        scheduleKeepAliveWhenIdle();
        return;
    }
    while (!isEmpty()) {
        const int ring = frontRing();
        // The delay runs from the last relevant send, not from the push: with a delay of 50 and a
        // send 30 ago, the record stays queued.
        if (elapsedSince(now, latestSend(ring)) < m_rings[ring].m_items.front().m_delay)
            break;
        Message message;
        take(message);
        sendAt(message, now, false);
    }
    flushAt(now);
}

void MessageQueue::send(const Message& message)
{
    // Compared by address, so an equal copy of the keep-alive counts as an ordinary message.
    sendAt(message, readClock(), &message == &m_keepAlive);
}

void MessageQueue::sendAt(const Message& message, uint32_t now, bool isKeepAlive)
{
    m_rings[clampRing(message.m_ring)].m_lastSend = static_cast<int32_t>(now);
    if (m_listener != nullptr)
        m_listener->onMessage(message);
    // An ordinary send that leaves the queue empty pushes the next keep-alive back by a full
    // interval. Tested after the listener ran, as it may have pushed records.
    if ((m_flags & kFlagKeepAlive) != 0 && isEmpty() && !isKeepAlive)
        schedule(m_keepAliveInterval);
}

void MessageQueue::flushAndReschedule()
{
    flushAt(readClock());
}

void MessageQueue::flushAt(uint32_t now)
{
    // A pending timer already leads to pump, so flushing now would bypass the wait in progress.
    if (isEmpty() || isPending() || (m_flags & kFlagHoldFlush) != 0)
        return;
    while (!isEmpty() && getFront().m_delay == 0) {
        Message message;
        take(message);
        sendAt(message, now, false);
    }
    if (!isEmpty())
        schedule(getFront().m_delay);
}

void MessageQueue::schedule(int32_t interval)
{
    if (m_manager == nullptr)
        return;
    setPeriod(static_cast<uint32_t>(interval > 0 ? interval : 0));
    if (isPending())
        m_manager->restartTimer(this);
    else
        m_manager->startOneShotTimer(this);
}

// The keep-alive repeats only while the timer is armed for it: a keep-alive sent straight away,
// or sent by the pump itself, would otherwise leave the idle queue without a timer.
void MessageQueue::scheduleKeepAliveWhenIdle()
{
    if ((m_flags & kFlagKeepAlive) != 0 && isEmpty() && !isPending())
        schedule(m_keepAliveInterval);
}

int32_t MessageQueue::computeDelay(const Message& message) const
{
    if (!isEmpty())
        return m_keepAliveInterval;
    // With an interval of 1000 and a last send 300 ago, 700 is left.
    const int32_t left = m_keepAliveInterval - elapsedSince(readClock(), latestSend(clampRing(message.m_ring)));
    return left > 0 ? left : 0;
}

void MessageQueue::setKeepAlive(const Message& message)
{
    m_keepAlive = message;
    // Once keep-alive is on, only the stored message changes; the next repeat uses it.
    if ((m_flags & kFlagKeepAlive) != 0)
        return;
    if ((m_keepAlive.m_flags & Message::kFlagDelaySet) == 0) {
        m_keepAlive.m_delay = computeDelay(m_keepAlive);
        m_keepAlive.m_flags |= Message::kFlagDelaySet;
    }
    push(m_keepAlive);
    // Set after the push, so the first copy travels as a normal record and the call below arms the
    // timer if the queue is already empty.
    m_flags |= kFlagKeepAlive;
    scheduleKeepAliveWhenIdle();
}

// Clearing the hold sends nothing by itself. The hold stops flushAt only, so the loop in pump
// still sends records that are due.
void MessageQueue::setHoldFlush(bool hold)
{
    if (hold)
        m_flags |= kFlagHoldFlush;
    else
        m_flags &= ~kFlagHoldFlush;
}

} // namespace kz
