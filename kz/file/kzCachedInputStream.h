#pragma once

#include "kz/base/kzStream.h"

namespace kz {

// A read-ahead buffer in front of another input stream, so that readers taking a few bytes at a
// time (the DB loader, the XML reader) do not reach the file for every one.
//
// The block holds the bytes just before the source's current position. The source must not be
// moved by anyone else while the cached stream is in use; flush() hands the unread bytes back to
// the source (moving it back to the cached stream's position). The source is not owned.
//
// Every position is in the source's own terms.
class CachedInputStream : public InputStream {
public:
    // A block of `capacity` bytes owned by the stream (no block when capacity <= 0: every read
    // then goes straight to the source). `flags` are the stream's mode flags (byte swap for the
    // typed reads).
    CachedInputStream(InputStream* source, int capacity, unsigned flags = 0);
    // The same over a caller's block, which the stream never frees (FLAG_NOT_OWNER is set).
    CachedInputStream(InputStream* source, void* block, int capacity, unsigned flags = 0);
    // Frees an owned block; the source is neither flushed nor deleted.
    ~CachedInputStream() override;

    // BaseStream
    // Bytes of the source left after the position, as counted when the stream was made.
    int getRemaining() override;
    // Moves the source back by the unread buffered bytes and empties the block.
    void flush() override;
    bool isValid() const override { return m_source != nullptr; }

    // InputStream
    int read(void* target, int count) override;
    // Inside the block only the buffer position moves; elsewhere the source is moved.
    bool setReadPosition(int position) override;
    int getReadPosition() override { return m_position; }
    // The next byte as 0 to 255; -1 and false at the end.
    bool peek(int& byte) override;
    // The unread bytes of the block, refilled from the source when it is empty.
    const unsigned char* getReadWindow(int& available) override;
    void advanceRead(int count) override;

    InputStream* getSource() const { return m_source; }
    int getCapacity() const { return m_capacity; }
    // Unread bytes held in the block.
    int getBuffered() const { return m_bufferFill - m_bufferPosition; }

private:
    void emptyBlock() { m_bufferPosition = m_bufferFill = 0; }
    // The source's remaining count, never negative.
    int sourceRemaining();

    InputStream* m_source;
    unsigned char* m_buffer = nullptr;
    int m_capacity = 0;
    bool m_ownsBuffer = false;
    int m_bufferPosition = 0;
    int m_bufferFill = 0;
    int m_initialRemaining = 0;
    int m_initialPosition = 0;
    int m_position = 0;
};

} // namespace kz
