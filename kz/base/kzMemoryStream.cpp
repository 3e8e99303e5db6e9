/*
 * Implements a byte queue in one contiguous buffer: write appends at m_writePosition, read
 * consumes from m_readPosition, and m_available is the distance between them. The positions
 * callers pass are offset by m_origin, while the members index the buffer. Every change of buffer
 * goes through replaceBuffer, which leaves the positions to its caller; rebase also moves the
 * unread bytes to the front. A changed buffer invalidates pointers from getReadBuffer and
 * getReadPointer. Of the methods here, only write heeds m_growable.
 */
#include "kz/base/kzMemoryStream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace kz {

namespace {

constexpr int MIN_GROWN_CAPACITY = 16;

} // namespace

MemoryStream::MemoryStream(unsigned flags) : BaseStream(flags), m_growable(true) {
    replaceBuffer(MIN_GROWN_CAPACITY, nullptr, 0);
}

// A capacity of 0 or less allocates nothing; a growable stream then gets its buffer at the first
// write.
MemoryStream::MemoryStream(int capacity, bool growable, unsigned flags)
    : BaseStream(flags), m_growable(growable) {
    if (capacity > 0) {
        replaceBuffer(capacity, nullptr, 0);
    }
}

// Wraps the caller's bytes without copying, ready to be read. Without FLAG_NOT_OWNER the stream
// releases them with delete[], so they must come from new unsigned char[]. Null data or a size of
// 0 or less is not taken over.
MemoryStream::MemoryStream(void* data, int size, unsigned flags) : BaseStream(flags) {
    if (data != nullptr && size > 0) {
        m_data = static_cast<unsigned char*>(data);
        m_capacity = size;
        m_owned = (flags & FLAG_NOT_OWNER) == 0;
        m_writePosition = size;
        m_available = size;
    }
}

MemoryStream::~MemoryStream() {
    if (m_owned) {
        delete[] m_data;
    }
}

void MemoryStream::replaceBuffer(int newCapacity, const unsigned char* from, int keep) {
    // Zeroed so that a write position moved past the written data never exposes stale heap bytes.
    unsigned char* block = newCapacity > 0 ? new unsigned char[newCapacity]() : nullptr;
    keep = std::min(keep, newCapacity);
    if (keep > 0 && from != nullptr) {
        std::memcpy(block, from, static_cast<size_t>(keep));
    }
    // Released only after the copy, since from usually points into the old block. A borrowed block
    // is left to its owner, and the new one belongs to the stream.
    if (m_owned) {
        delete[] m_data;
    }
    m_data = block;
    m_capacity = newCapacity;
    m_owned = block != nullptr;
}

// Drops the bytes already read: with read position 10, write position 30 and a new capacity of 48,
// the 20 unread bytes move to the front and writing goes on at 20. A capacity below the unread
// count cuts off the tail.
void MemoryStream::rebase(int newCapacity) {
    const unsigned char* unread = m_data != nullptr ? m_data + m_readPosition : nullptr;
    replaceBuffer(newCapacity, unread, m_available);
    m_readPosition = 0;
    m_writePosition = std::min(m_available, newCapacity);
    m_available = m_writePosition;
}

// Empties the stream but keeps the buffer and its capacity for reuse.
void MemoryStream::flush() {
    m_readPosition = 0;
    m_writePosition = 0;
    m_available = 0;
    m_origin = 0;
}

int MemoryStream::read(void* target, int count) {
    if (target == nullptr || count <= 0) {
        return 0;
    }
    count = std::min(count, m_available);
    if (count > 0) {
        std::memcpy(target, m_data + m_readPosition, static_cast<size_t>(count));
        m_readPosition += count;
        m_available -= count;
    }
    return count;
}

int MemoryStream::readTo(OutputStream* out, int count) {
    if (out == nullptr || count <= 0) {
        return 0;
    }
    count = std::min(count, m_available);
    if (count == 0) {
        return 0;
    }
    // The clamp keeps a negative or oversized result from the output from moving the read position
    // out of range. Bytes the output did not take stay unread.
    const int taken = std::clamp(out->write(m_data + m_readPosition, count), 0, count);
    // The output may be this stream: its write can have moved the unread bytes and the end.
    m_readPosition += taken;
    m_available = m_writePosition - m_readPosition;
    return taken;
}

bool MemoryStream::setReadPosition(int position) {
    const long long relative = static_cast<long long>(position) - m_origin;
    // Bytes already read can be revisited while they are still in the buffer. The write position
    // itself is allowed and leaves nothing to read.
    if (relative < 0 || relative > m_writePosition) {
        return false;
    }
    m_readPosition = static_cast<int>(relative);
    m_available = m_writePosition - m_readPosition;
    return true;
}

// Lends the unread bytes without copying or consuming them.
const unsigned char* MemoryStream::getReadBuffer(int& available) {
    available = m_writePosition - m_readPosition;
    return available > 0 ? m_data + m_readPosition : nullptr;
}

// Unlike getReadBuffer, this gives a pointer even when nothing is unread, so check the available
// count before reading through it.
const unsigned char* MemoryStream::getReadPointer() {
    return m_data != nullptr ? m_data + m_readPosition : nullptr;
}

bool MemoryStream::peek(int& byte) {
    if (m_available <= 0) {
        byte = -1;
        return false;
    }
    byte = m_data[m_readPosition];
    return true;
}

// Takes all count bytes or none. Example: capacity 16, read position 8, write position 12, count
// 6. 18 does not fit, 4 unread + 6 makes needed 10, and the new buffer holds 20 with writing
// resumed at 4.
int MemoryStream::write(const void* data, int count) {
    if (data == nullptr || count <= 0) {
        return 0;
    }
    const unsigned char* source = static_cast<const unsigned char*>(data);
    unsigned char* copy = nullptr;
    if (static_cast<long long>(m_writePosition) + count > m_capacity) {
        const long long needed = static_cast<long long>(m_available) + count;
        if (!m_growable || needed > INT_MAX) {
            return 0;
        }
        // Growth frees the old block, which may be where the bytes come from (readTo onto itself).
        if (m_data != nullptr && source >= m_data && source < m_data + m_capacity) {
            copy = new unsigned char[count];
            std::memcpy(copy, source, static_cast<size_t>(count));
            source = copy;
        }
        // Doubling keeps a run of small writes from reallocating each time. needed is at most
        // INT_MAX here, so the capped capacity still holds it.
        rebase(static_cast<int>(std::clamp<long long>(2 * needed, MIN_GROWN_CAPACITY, INT_MAX)));
    }
    // memmove, because data may point into this same buffer.
    std::memmove(m_data + m_writePosition, source, static_cast<size_t>(count));
    m_writePosition += count;
    m_available += count;
    delete[] copy;
    return count;
}

bool MemoryStream::seekWrite(int offset, int origin) {
    long long target = 0;
    switch (origin) {
    case SEEK_FROM_START:
        target = offset;
        break;
    case SEEK_FROM_CURRENT:
        target = static_cast<long long>(getWritePosition()) + offset;
        break;
    case SEEK_FROM_END:
        target = static_cast<long long>(m_origin) + m_writePosition + offset;
        break;
    default:
        return false;
    }
    if (target < INT_MIN || target > INT_MAX) {
        return false;
    }
    return setWritePosition(static_cast<int>(target));
}

// Moving back discards unread bytes, but not past the read position. Moving forward stops at the
// capacity, does not grow the buffer, and makes the skipped bytes readable as they are.
bool MemoryStream::setWritePosition(int position) {
    const long long relative = static_cast<long long>(position) - m_origin;
    if (relative > m_capacity || relative < m_readPosition) {
        return false;
    }
    m_writePosition = static_cast<int>(relative);
    m_available = m_writePosition - m_readPosition;
    return true;
}

bool MemoryStream::reserve(int n) {
    if (n < 0) {
        return false;
    }
    if (n == m_capacity && m_owned) {
        return true;
    }
    // Copies from the start of the buffer, not from the read position, so both positions stay
    // valid unless a smaller n cuts them. A borrowed buffer becomes an owned copy, even at equal
    // size.
    replaceBuffer(n, m_data, m_capacity);
    m_writePosition = std::min(m_writePosition, n);
    m_readPosition = std::min(m_readPosition, m_writePosition);
    m_available = m_writePosition - m_readPosition;
    return true;
}

// Shrinks the buffer to exactly the unread bytes; with none left, no buffer remains.
void MemoryStream::compact() {
    rebase(m_available);
}

bool MemoryStream::ensureFree(int n) {
    if (n < 0) {
        return false;
    }
    if (n <= m_capacity - m_writePosition) {
        return true;
    }
    const long long capacity = static_cast<long long>(m_writePosition) + n;
    if (capacity > INT_MAX) {
        return false;
    }
    // rebase also drops the bytes already read, so the free room can come out larger than n.
    rebase(static_cast<int>(capacity));
    return true;
}

unsigned MemoryStream::checksum() const {
    unsigned sum = 0;
    for (int i = 0; i < m_available; ++i) {
        // The shift runs from 0 to 23, so a byte reaches bit 30 at most and nothing is shifted
        // out.
        sum ^= static_cast<unsigned>(m_data[i]) << (i % 24);
    }
    return sum;
}

} // namespace kz
