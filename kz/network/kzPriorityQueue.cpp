/*
 * Holds the packets of one send class until they may go, and limits the class by the bytes it sent
 * in the last second. onPacketQueued either flushes at once or arms a one-shot timer whose timeout
 * flushes. flush moves packets from the queue into the batch, charges them to the rate window,
 * lets topUp add packets of lower classes and hands the batch to the connection. The batch is
 * empty again when flush returns, so between calls packets wait only in the queue.
 */
#include "kz/network/kzPriorityQueue.h"

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/network/kzConnection.h"
#include "kz/network/kzPacket.h"
#include "kz/network/kzPacketSendQueue.h"
#include "kz/system/kzTimerManager.h"

namespace kz::network {

// --- RateWindow ---

void RateWindow::open(uint32_t start)
{
    // With all ten slots in use the next slot is also the oldest, so the oldest is given up before
    // it is overwritten.
    if (m_used == kSlots) {
        m_oldest = (m_oldest + 1) % kSlots;
        --m_used;
    }
    m_slots[m_next] = Slot{0, start};
    m_next = (m_next + 1) % kSlots;
    ++m_used;
}

void RateWindow::advance(uint32_t now)
{
    uint32_t start = m_slots[(m_next + kSlots - 1) % kSlots].m_start;
    // The signed difference stays correct when the millisecond counter wraps. A time before the
    // newest slot gives a negative gap and opens nothing.
    const int32_t gap = static_cast<int32_t>(now - start);
    if (m_used == 0 || gap / static_cast<int32_t>(kSlotMs) > kSlots) {
        m_oldest = 0;
        m_next = 0;
        m_used = 0;
        open(now);
        return;
    }
    // New slots start in steps of 100 ms from the last start, not at now: after a slot at 1000, a
    // call at 1250 opens 1100 and 1200, and the next one is due at 1300.
    while (static_cast<int32_t>(now - start) >= static_cast<int32_t>(kSlotMs)) {
        start += kSlotMs;
        open(start);
    }
}

void RateWindow::add(uint32_t bytes)
{
    if (m_used > 0)
        m_slots[(m_next + kSlots - 1) % kSlots].m_bytes += bytes;
}

uint32_t RateWindow::getSum() const
{
    uint32_t sum = 0;
    for (int i = 0; i < m_used; ++i)
        sum += m_slots[(m_oldest + i) % kSlots].m_bytes;
    return sum;
}

// --- PriorityQueue ---

PriorityQueue::PriorityQueue() : system::SoftwareTimer(TypeOneShot), m_queue(2), m_batch(kBatchMost + 1) {}

PriorityQueue::~PriorityQueue()
{
    stopTimer();
}

void PriorityQueue::configure(int32_t sendClass, PacketSendQueue* owner, const Settings& settings)
{
    m_class = sendClass;
    m_owner = owner;
    m_settings = settings;
}

const char* PriorityQueue::getTypeName(int32_t type)
{
    static const SettingEnumeration names(Settings::kTypeNames);
    return names.getName(type);
}

void PriorityQueue::armTimer()
{
    system::TimerManager* timers = Connection::getTimerManager();
    // A pending timer keeps its deadline, so the period runs from the packet that armed it and
    // later packets do not postpone the flush.
    if (timers == nullptr || isPending())
        return;
    const int32_t period = Settings::optionAt(m_settings.m_options, Settings::OptionAggregationPeriod).value;
    setPeriod(period > 0 ? static_cast<uint32_t>(period) : 0u);
    m_scheduledOn = timers;
    timers->startOneShotTimer(this);
}

void PriorityQueue::stopTimer()
{
    system::TimerManager* timers = m_scheduledOn != nullptr ? m_scheduledOn : Connection::getTimerManager();
    if (timers != nullptr && isPending())
        timers->stopTimer(this);
}

void PriorityQueue::onPacketQueued(OutgoingPacket* packet)
{
    m_queue.push(packet);
    m_types = static_cast<uint8_t>(m_types | packet->m_type);
    m_bytes += packet->getSize();
    switch (m_class) {
    case PrioritySettings::ClassCritical:
        flush();
        break;
    case PrioritySettings::ClassHigh:
    case PrioritySettings::ClassNormal:
    case PrioritySettings::ClassLow:
        armTimer();
        break;
    case PrioritySettings::ClassNone:
    case PrioritySettings::ClassLow + 1: {
        static const SettingEnumeration names(PrioritySettings::kClassNames);
        KZ_LOG_FATAL("Invalid priority class %s\n", names.getName(m_class));
        break;
    }
    default:
        break;
    }
}

OutgoingPacket* PriorityQueue::takeFront()
{
    OutgoingPacket* packet = nullptr;
    if (!m_queue.pop(packet))
        return nullptr;
    m_bytes -= packet->getSize();
    // The type bits are merged with OR, so one packet's bits cannot be taken out again; they are
    // reset only once the queue is empty.
    if (m_queue.isEmpty())
        m_types = 0;
    return packet;
}

void PriorityQueue::moveToBatch()
{
    // The queue must not be empty, since the packet is used unchecked; flush tests this before
    // each call.
    OutgoingPacket* packet = takeFront();
    m_batch.push(packet);
    m_batchBytes += packet->getSize();
    m_batchTypes = static_cast<uint8_t>(m_batchTypes | packet->m_type);
}

void PriorityQueue::topUp()
{
    // The lowest class has nothing beneath it to draw from.
    if (m_class < PrioritySettings::ClassCritical || m_class > PrioritySettings::ClassNormal || m_owner == nullptr)
        return;
    Connection* connection = m_owner->getOwner();
    const int32_t mtu = connection != nullptr ? connection->getMTU() : 0;
    // Besides meaning that no size is known, a zero MTU would break the modulo below.
    if (mtu <= 0)
        return;
    for (int k = m_class + 1; k < PacketSendQueue::kClassCount; ++k) {
        PriorityQueue& lower = m_owner->at(k);
        if (lower.isEmpty())
            break;
        const uint32_t room = static_cast<uint32_t>(mtu) - m_batchBytes % static_cast<uint32_t>(mtu);
        const uint32_t sum = lower.m_window.getSum();
        const uint32_t rate = sum < kBytesPerSecond ? kBytesPerSecond - sum : 0u;
        const uint32_t budget = room < rate ? room : rate;
        while (m_batch.getCount() < kBatchMost && !lower.isEmpty() &&
               lower.m_queue.front()->getSize() + m_batchBytes + 3u < budget) {
            OutgoingPacket* packet = lower.takeFront();
            m_batch.push(packet);
            m_batchBytes += packet->getSize();
            m_batchTypes = static_cast<uint8_t>(m_batchTypes | packet->m_type);
        }
        // An emptied lower queue has nothing left for its timer to flush.
        if (lower.isEmpty())
            lower.stopTimer();
    }
}

void PriorityQueue::flush()
{
    const uint32_t now = time::getMilliseconds32();
    m_window.advance(now);
    // The sum is tested before the next packet is added: at 1,048,575 bytes one more packet still
    // goes, whatever its size, and then the loop stops.
    while (!m_queue.isEmpty() && m_window.getSum() < kBytesPerSecond && m_batch.getCount() < kBatchMost) {
        // The size is read first because the packet leaves the queue in moveToBatch.
        const uint32_t size = m_queue.front()->getSize();
        moveToBatch();
        m_window.advance(now);
        m_window.add(size);
    }
    if (!m_batch.isEmpty()) {
        topUp();
        Connection* connection = m_owner != nullptr ? m_owner->getOwner() : nullptr;
        if (connection != nullptr)
            connection->sendPackets(m_batch);
        m_batch.clear();
        m_batchBytes = 0;
        m_batchTypes = 0;
    }
    if (m_queue.isEmpty()) {
        stopTimer();
        return;
    }
    KZ_LOG_WARNING("[%s]: Packet send queue not flushed completely, %u remaining -- adding timer for later flush\n",
                   getTypeName(m_class), static_cast<unsigned>(m_queue.getCount()));
    // Leftovers wait for the timer even in the critical class, which otherwise flushes as soon as
    // a packet arrives.
    armTimer();
}

void PriorityQueue::clear()
{
    stopTimer();
    Connection* connection = m_owner != nullptr ? m_owner->getOwner() : nullptr;
    OutgoingPacket* packet = nullptr;
    while (m_queue.pop(packet))
        if (connection != nullptr)
            connection->releaseOutgoing(packet);
    // The packets were popped without takeFront, so the byte count and types are reset by hand.
    // The rate window is kept: bytes already sent still count after a clear.
    m_bytes = 0;
    m_types = 0;
}

} // namespace kz::network
