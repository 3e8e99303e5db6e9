/*
 * Converts the eight-byte packet header from and to its little-endian wire form; read and write
 * must keep the same field order, and read refuses a null or short buffer before it changes a
 * field.
 */
#include "kz/network/kzRDPHeader.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace kz::network {

bool RDPHeader::read(const uint8_t* data, uint32_t length)
{
    if (data == nullptr || length < kSize)
        return false;
    ByteReader in(data, static_cast<int>(kSize), ByteOrder::Little);
    m_sequence = in.u16();
    m_flags = in.u16();
    m_destination = in.u16();
    m_source = in.u16();
    return in.ok();
}

void RDPHeader::write(uint8_t* out) const
{
    ByteWriter writer(out, static_cast<int>(kSize), ByteOrder::Little);
    writer.u16(m_sequence).u16(m_flags).u16(m_destination).u16(m_source);
}

} // namespace kz::network
