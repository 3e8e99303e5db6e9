/*
 * Decodes a version packet in wire order, clamping the text to the bytes that remain.
 */
#include "kz/online/kzVersionResponse.h"

namespace kz::online {

void VersionResponse::load(ByteReader& in)
{
    loadHeader(in);
    readField(in, m_response);
    readField(in, m_responseByte0);
    readField(in, m_responseByte1);
    uint16_t count = 0;
    readField(in, count);
    const int available = in.remaining();
    // A count of 10 with 4 bytes left takes 4.
    const int taken = count < available ? count : available;
    m_version = "";
    if (taken <= 0)
        return;
    m_version.reserve(taken);
    in.bytes(m_version.getBuffer(), taken);
    m_version.setLength(taken);
}

} // namespace kz::online
