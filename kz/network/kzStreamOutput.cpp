/*
 * Passes each positive write on to the stream and counts its bytes, so the write position is a
 * running total.
 */
#include "kz/network/kzStreamOutput.h"

#include "kz/network/kzStream.h"

namespace kz::network {

StreamOutput::StreamOutput(Stream& stream) : BaseStream(FLAG_BINARY), m_stream(stream) {}

int StreamOutput::write(const void* data, int count)
{
    if (count <= 0)
        return 0;
    m_stream.write(data, static_cast<uint32_t>(count));
    m_written += count;
    return count;
}

} // namespace kz::network
