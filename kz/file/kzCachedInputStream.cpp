#include "kz/file/kzCachedInputStream.h"

#include <algorithm>
#include <cstring>

namespace kz {

CachedInputStream::CachedInputStream(InputStream* source, int capacity, unsigned flags)
    : BaseStream(flags & ~FLAG_NOT_OWNER), m_source(source) {
    if (capacity > 0) {
        m_buffer = new unsigned char[capacity];
        m_capacity = capacity;
        m_ownsBuffer = true;
    }
    if (m_source != nullptr) {
        m_initialRemaining = sourceRemaining();
        m_initialPosition = m_position = m_source->getReadPosition();
    }
}

CachedInputStream::CachedInputStream(InputStream* source, void* block, int capacity, unsigned flags)
    : BaseStream(flags | FLAG_NOT_OWNER), m_source(source) {
    if (block != nullptr && capacity > 0) {
        m_buffer = static_cast<unsigned char*>(block);
        m_capacity = capacity;
    }
    if (m_source != nullptr) {
        m_initialRemaining = sourceRemaining();
        m_initialPosition = m_position = m_source->getReadPosition();
    }
}

// Ownership is fixed at construction rather than read from the flags, which callers may change.
CachedInputStream::~CachedInputStream() {
    if (m_ownsBuffer) {
        delete[] m_buffer;
    }
}

int CachedInputStream::sourceRemaining() {
    return std::max(m_source->getRemaining(), 0);
}

// Counted from where the stream started, so that a source already part-read when the cached
// stream was made does not make the rest look shorter than it is.
int CachedInputStream::getRemaining() {
    const long long consumed = static_cast<long long>(m_position) - m_initialPosition;
    return static_cast<int>(std::max(m_initialRemaining - consumed, 0LL));
}

void CachedInputStream::flush() {
    const int unread = getBuffered();
    if (m_source != nullptr && unread > 0) {
        m_source->seek(-unread, SEEK_FROM_CURRENT);
    }
    emptyBlock();
}

int CachedInputStream::read(void* target, int count) {
    if (target == nullptr || count <= 0) {
        return 0;
    }
    unsigned char* out = static_cast<unsigned char*>(target);

    const int held = getBuffered();
    if (held >= count) {
        std::memcpy(out, m_buffer + m_bufferPosition, static_cast<size_t>(count));
        m_bufferPosition += count;
        m_position += count;
        return count;
    }

    if (held > 0) {
        std::memcpy(out, m_buffer + m_bufferPosition, static_cast<size_t>(held));
    }
    emptyBlock();
    m_position += held;
    const int rest = count - held;
    if (m_source == nullptr) {
        return held;
    }

    // A request larger than the block gains nothing from it: read the rest straight through.
    if (rest > m_capacity) {
        const int wanted = std::min(rest, sourceRemaining());
        const int got = wanted > 0 ? std::clamp(m_source->read(out + held, wanted), 0, wanted) : 0;
        m_position += got;
        return held + got;
    }

    const int wanted = std::min(m_capacity, sourceRemaining());
    const int got = wanted > 0 ? std::clamp(m_source->read(m_buffer, wanted), 0, wanted) : 0;
    if (got == 0) {
        return held;
    }
    const int copied = std::min(rest, got);
    std::memcpy(out + held, m_buffer, static_cast<size_t>(copied));
    m_bufferFill = got;
    m_bufferPosition = copied;
    m_position += copied;
    return held + copied;
}

const unsigned char* CachedInputStream::getReadWindow(int& available) {
    if (getBuffered() == 0 && m_buffer != nullptr && m_source != nullptr) {
        emptyBlock();
        const int wanted = std::min(m_capacity, sourceRemaining());
        m_bufferFill = wanted > 0 ? std::clamp(m_source->read(m_buffer, wanted), 0, wanted) : 0;
    }
    available = getBuffered();
    return m_buffer != nullptr ? m_buffer + m_bufferPosition : nullptr;
}

void CachedInputStream::advanceRead(int count) {
    const int inBlock = std::clamp(count, 0, getBuffered());
    m_bufferPosition += inBlock;
    m_position += inBlock;
    if (count > inBlock) {
        setReadPosition(m_position + (count - inBlock));
    }
}

bool CachedInputStream::setReadPosition(int position) {
    if (position < 0) {
        return false;
    }
    if (m_bufferFill > 0) {
        const long long index = static_cast<long long>(position) - (m_position - m_bufferPosition);
        if (index >= 0 && index < m_bufferFill) {
            m_bufferPosition = static_cast<int>(index);
            m_position = position;
            return true;
        }
    }
    // The block stays valid when the source refuses to move.
    if (m_source == nullptr || !m_source->setReadPosition(position)) {
        return false;
    }
    emptyBlock();
    m_position = position;
    return true;
}

bool CachedInputStream::peek(int& byte) {
    if (m_bufferPosition < m_bufferFill) {
        byte = m_buffer[m_bufferPosition];
        return true;
    }
    emptyBlock();
    byte = -1;
    if (m_source == nullptr) {
        return false;
    }
    m_source->setReadPosition(m_position);
    if (!m_source->peek(byte)) {
        byte = -1;
        return false;
    }
    // Sources differ in the sign they give a byte (a file stream answers -128 to 127); this stream
    // answers alike whether the byte was buffered or not.
    byte &= 0xFF;
    return true;
}

} // namespace kz
