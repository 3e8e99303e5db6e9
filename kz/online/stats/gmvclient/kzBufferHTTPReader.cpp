/*
 * Serves an upload body from memory: setData stores a copy and rewinds, then repeated reads hand
 * it out in pieces until they return 0.
 */
#include "kz/online/stats/gmvclient/kzBufferHTTPReader.h"

#include "ViroriDeze/Core/Buffer.h"

#include <algorithm>
#include <cstring>

namespace kz::online {

namespace {
constexpr Vexmar::qUnsignedInt32 kReaderCapacity = 1024;
}

BufferHTTPReader::BufferHTTPReader() : m_buffer(std::make_unique<Vexmar::Buffer>(kReaderCapacity)) {}

BufferHTTPReader::~BufferHTTPReader() = default;

Vexmar::qUnsignedInt32 BufferHTTPReader::Read(void* destination, Vexmar::qUnsignedInt32 max)
{
    const uint32_t size = m_buffer->GetContentSize();
    // Capping the position at the size keeps the unsigned subtraction from wrapping; with size 10,
    // position 8 and max 4, 2 bytes are copied.
    const uint32_t count = std::min(max, size - std::min(m_position, size));
    if (count != 0)
        std::memcpy(destination, m_buffer->GetData() + m_position, count);
    m_position += count;
    return count;
}

Vexmar::qUnsignedInt32 BufferHTTPReader::GetSize() { return m_buffer->GetContentSize(); }

void BufferHTTPReader::setData(const void* data, uint32_t size)
{
    m_buffer->Clear();
    if (data != nullptr && size != 0)
        m_buffer->Write(data, size);
    m_position = 0;
}

} // namespace kz::online
