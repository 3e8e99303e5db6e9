/*
 * Sets and advances the bounds of a packet's data within its payload.
 */
#include "kz/network/kzIncomingPacket.h"

#include "kz/base/kzLogSink.h"

namespace kz::network {

void IncomingPacket::setSize(uint32_t size)
{
    m_dataStart = 0;
    if (size > m_capacity) {
        KZ_LOG_WARNING("Trying to set size to %u+%u when capacity %u\n", 0u, size, static_cast<unsigned>(m_capacity));
        size = m_capacity;
    }
    // Already clamped to the 16-bit capacity, so the cast loses nothing.
    m_dataEnd = static_cast<uint16_t>(size);
}

uint16_t IncomingPacket::skip(uint16_t n)
{
    // With 10 bytes left, skip(4) moves 4 and a following skip(8) only 6.
    const uint16_t moved = n < getDataLength() ? n : getDataLength();
    m_dataStart = static_cast<uint16_t>(m_dataStart + moved);
    return moved;
}

} // namespace kz::network
