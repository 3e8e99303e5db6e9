/*
 * Collects the body of a download in memory: successive Write calls append at m_position, and
 * copyTo hands the bytes to a destination of limited size. Reusing a writer needs reset first, or
 * the new bytes land after the old ones.
 */
#include "kz/online/stats/gmvclient/kzBufferHTTPWriter.h"

#include "ViroriDeze/Core/Buffer.h"

#include <cstring>

namespace kz::online {

namespace {
constexpr Vexmar::qUnsignedInt32 kWriterCapacity = 1024;
}

BufferHTTPWriter::BufferHTTPWriter() : m_buffer(std::make_unique<Vexmar::Buffer>(kWriterCapacity)) {}

BufferHTTPWriter::~BufferHTTPWriter() = default;

bool BufferHTTPWriter::Write(const void* data, Vexmar::qUnsignedInt32 length)
{
    if (!m_buffer->Write(data, length, m_position))
        return false;
    m_position += length;
    return true;
}

void BufferHTTPWriter::reset()
{
    m_buffer->Clear();
    m_position = 0;
}

bool BufferHTTPWriter::copyTo(void* destination, uint32_t capacity, uint32_t* size) const
{
    const uint32_t length = getSize();
    // An empty body fits even a null destination and answers true with size 0; 1500 bytes against
    // a capacity of 1024 answer false, also with size 0, so only the return value tells the two
    // apart.
    const bool fits = length <= capacity && (length == 0 || destination != nullptr);
    if (fits && length != 0)
        std::memcpy(destination, getData(), length);
    if (size != nullptr)
        *size = fits ? length : 0u;
    return fits;
}

const uint8_t* BufferHTTPWriter::getData() const { return m_buffer->GetData(); }

uint32_t BufferHTTPWriter::getSize() const { return m_buffer->GetContentSize(); }

} // namespace kz::online
