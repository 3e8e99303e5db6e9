#include "kz/network/kzPacketRing.h"

#include "kz/base/kzLogSink.h"
#include "kz/system/kzSystem.h"

#include <atomic>

#include <new>

namespace kz {

namespace {

// The payload capacity is a 16-bit field of the descriptor.
constexpr uint32_t kMaxPayload = 0xFFFC;

uint32_t roundUp4(uint32_t n)
{
    return (n + 3u) & ~3u;
}

// The main loop's current time: reading the clock on every packet would cost more than the
// allocation itself, and the times only serve the diagnostic print. Other threads read it
// while the main thread writes it.
uint32_t now()
{
    return std::atomic_ref<uint32_t>(g_currentTime).load(std::memory_order_relaxed);
}

// Unlocks on every way out of a ring operation.
class RingLock {
public:
    explicit RingLock(thread::SpinCriticalSection& lock) : m_lock(lock) { m_lock.enter(); }
    ~RingLock() { m_lock.leave(); }
    RingLock(const RingLock&) = delete;
    RingLock& operator=(const RingLock&) = delete;

private:
    thread::SpinCriticalSection& m_lock;
};

} // namespace

PacketRing::PacketRing(uint32_t descriptorSize) : m_descriptorSize(descriptorSize) {}

void PacketRing::setStorage(uint8_t* storage, uint32_t capacity)
{
    RingLock lock(m_lock);
    m_storage = storage;
    m_capacity = storage != nullptr ? capacity : 0;
    m_write = 0;
    m_read = 0;
}

bool PacketRing::place(uint32_t& needed, uint32_t& position)
{
    const uint32_t d = m_descriptorSize;
    if (m_write == m_read) {
        // An empty ring starts over at the front: the whole storage is one free run.
        m_write = 0;
        m_read = 0;
    }
    if (m_write < m_read) {
        // Free run between write and read; the slot must not close the gap entirely, or the
        // ring would read as empty. What is left after it reaches the end through slots in use.
        if (m_read - m_write <= needed)
            return false;
        position = m_write;
        return true;
    }
    const uint32_t tail = m_capacity - m_write;
    uint32_t atEnd = needed;
    // A tail shorter than a descriptor could hold no filler: the slot takes it.
    if (tail > atEnd && tail - atEnd < d)
        atEnd = tail;
    // Ending exactly at the end wraps the write position to 0, which must not meet the read one.
    if (tail >= atEnd && !(tail == atEnd && m_read == 0)) {
        needed = atEnd;
        position = m_write;
        return true;
    }
    // Wrap: a released filler covers the tail so that reclaiming jumps over it.
    if (m_read > needed) {
        network::Packet* filler = new (slotAt(m_write)) network::Packet();
        filler->m_capacity = static_cast<uint16_t>(tail - d);
        filler->m_flags = network::Packet::kFlagReleased;
        position = 0;
        return true;
    }
    return false;
}

network::Packet* PacketRing::makePacket(void* at)
{
    return new (at) network::Packet();
}

network::Packet* PacketRing::allocate(uint32_t payloadSize, uint8_t headroom, MakeDescriptor make)
{
    if (payloadSize > kMaxPayload || headroom > payloadSize) {
        KZ_LOG_ERROR("Refused a packet of %uB with %uB of headroom\n", payloadSize, static_cast<unsigned>(headroom));
        return nullptr;
    }
    RingLock lock(m_lock);
    if (m_storage == nullptr)
        return nullptr;
    uint32_t needed = m_descriptorSize + roundUp4(payloadSize);
    uint32_t position = 0;
    if (needed + m_descriptorSize > m_capacity || !place(needed, position)) {
        debugLocked();
        return nullptr;
    }
    network::Packet* packet = make(slotAt(position));
    packet->m_capacity = static_cast<uint16_t>(needed - m_descriptorSize);
    packet->m_flags = network::Packet::kFlagNew;
    packet->m_headroom = headroom;
    packet->m_dataStart = headroom;
    packet->m_dataEnd = headroom;
    m_write = (position + needed) & (m_capacity - 1);
    m_lastAllocation = now();
    return packet;
}

void PacketRing::reclaim()
{
    while (m_read != m_write) {
        const network::Packet* slot = slotAt(m_read);
        if (!slot->isReleased())
            break;
        m_read = (m_read + m_descriptorSize + slot->m_capacity) & (m_capacity - 1);
    }
}

void PacketRing::release(network::Packet* packet)
{
    RingLock lock(m_lock);
    if (m_write == m_read) {
        KZ_LOG_FATAL("Should not release Packet here\n");
        return;
    }
    packet->m_flags |= network::Packet::kFlagReleased;
    reclaim();
    m_lastRelease = now();
}

void PacketRing::takeFlags(network::Packet& packet, uint16_t flags)
{
    constexpr uint16_t kOwn = network::Packet::kFlagReleased | network::Packet::kFlagNew;
    RingLock lock(m_lock);
    packet.m_flags = static_cast<uint16_t>((flags & ~kOwn) | (packet.m_flags & kOwn));
}

void PacketRing::empty()
{
    RingLock lock(m_lock);
    m_write = 0;
    m_read = 0;
}

network::Packet* PacketRing::following(const network::Packet* packet)
{
    if (!contains(packet))
        return nullptr;
    uint32_t position = (positionOf(packet) + m_descriptorSize + packet->m_capacity) & (m_capacity - 1);
    while (position != m_write) {
        network::Packet* slot = slotAt(position);
        if (!slot->isReleased())
            return slot;
        position = (position + m_descriptorSize + slot->m_capacity) & (m_capacity - 1);
    }
    return nullptr;
}

void PacketRing::trimNewest(network::Packet* packet, uint32_t payload)
{
    RingLock lock(m_lock);
    if (!contains(packet))
        return;
    const uint32_t start = positionOf(packet);
    if (((start + m_descriptorSize + packet->m_capacity) & (m_capacity - 1)) != m_write)
        return;
    const uint32_t kept = roundUp4(payload);
    if (kept >= packet->m_capacity)
        return;
    const uint32_t end = start + m_descriptorSize + kept;
    const uint32_t tail = m_capacity - end;
    // A tail too short for a filler, or a write position on the read one (an empty-looking
    // ring), keeps the packet whole.
    if ((tail > 0 && tail < m_descriptorSize) || (end & (m_capacity - 1)) == m_read)
        return;
    packet->m_capacity = static_cast<uint16_t>(kept);
    m_write = end & (m_capacity - 1);
}

void PacketRing::rewindTo(network::Packet* packet)
{
    RingLock lock(m_lock);
    if (contains(packet))
        m_write = positionOf(packet);
}

uint32_t PacketRing::getWritePosition() const
{
    RingLock lock(m_lock);
    return m_write;
}

uint32_t PacketRing::getReadPosition() const
{
    RingLock lock(m_lock);
    return m_read;
}

uint32_t PacketRing::getBuffered() const
{
    RingLock lock(m_lock);
    return bufferedLocked();
}

bool PacketRing::isEmpty() const
{
    RingLock lock(m_lock);
    return m_write == m_read;
}

uint32_t PacketRing::getLargestFreeBlock() const
{
    RingLock lock(m_lock);
    return largestFreeLocked();
}

uint32_t PacketRing::getFreeAfterDescriptor() const
{
    RingLock lock(m_lock);
    const uint32_t used = bufferedLocked() + m_descriptorSize;
    return m_capacity > used ? m_capacity - used : 0u;
}

void PacketRing::debug() const
{
    RingLock lock(m_lock);
    debugLocked();
}

void PacketRing::debugLocked() const
{
    const uint32_t at = now();
    const uint32_t buffered = bufferedLocked();
    KZ_LOG_INFO("====== Packet Allocator Debug  ==========\n");
    KZ_LOG_INFO("%uB buffered, %uB/%uB of total capacity\n", buffered, m_capacity - buffered, m_capacity);
    KZ_LOG_INFO("%ums since last allocation\n", at - m_lastAllocation);
    KZ_LOG_INFO("%ums since last release\n", at - m_lastRelease);
    KZ_LOG_INFO("=======================================\n");
}

} // namespace kz
