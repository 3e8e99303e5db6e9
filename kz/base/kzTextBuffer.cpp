/*
 * Builds text in storage the caller supplies, keeping a zero byte at m_data[m_length] after each
 * change. Formatted text goes in whole or not at all, while fills and plain text are cut to the
 * room left. Without usable storage the capacity is 0 and nothing is written.
 */
#include "kz/base/kzTextBuffer.h"

#include "kz/base/kzString.h"

#include <cstring>

namespace kz {

TextBuffer::TextBuffer(char* storage, int capacity, int length)
    : m_data(storage), m_length(0), m_capacity(storage != nullptr && capacity > 0 ? capacity : 0)
{
    if (m_capacity == 0)
        return;
    // A length beyond the storage would put the terminator outside it.
    m_length = length < 0 ? 0 : (length < m_capacity ? length : m_capacity - 1);
    m_data[m_length] = 0;
}

int TextBuffer::appendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = appendFormatV(format, args);
    va_end(args);
    return result;
}

int TextBuffer::appendFormatV(const char* format, va_list args)
{
    // Also true for capacity 0; past this check the maxCount passed below is at least 1.
    if (m_length + 1 >= m_capacity)
        return -1;
    const int room = m_capacity - m_length;
    const int result = formatStringV(m_data + m_length, static_cast<size_t>(room),
                                     static_cast<size_t>(room - 1), format, args);
    // The formatter cuts an oversized text and reports its full length; the rule is all or nothing.
    if (result < 0 || result > room - 1) {
        // A cut text has overwritten the old terminator, so it is put back. With capacity 8 and
        // length 5, room is 3, so a three-character result exceeds 2 and is refused.
        m_data[m_length] = 0;
        return -1;
    }
    m_length += result;
    m_data[m_length] = 0;
    return result;
}

int TextBuffer::appendFill(char c, int count)
{
    const int room = roomLeft();
    if (count > room)
        count = room;
    // Covers a negative count and the room of -1 that capacity 0 gives.
    if (count <= 0)
        return 0;
    std::memset(m_data + m_length, c, static_cast<size_t>(count));
    m_length += count;
    m_data[m_length] = 0;
    return count;
}

int TextBuffer::append(const char* text)
{
    if (text == nullptr)
        return 0;
    const int room = roomLeft();
    if (room <= 0)
        return 0;
    int count = 0;
    while (count < room && text[count] != 0)
        ++count;
    std::memcpy(m_data + m_length, text, static_cast<size_t>(count));
    m_length += count;
    m_data[m_length] = 0;
    return count;
}

void TextBuffer::clear()
{
    m_length = 0;
    if (m_capacity > 0)
        m_data[0] = 0;
}

} // namespace kz
