#pragma once

#include "kz/base/kzStream.h"

namespace kz {

// A stream over one block of memory: what is written at the write position is read back from the
// read position. Serves as a growable output buffer and as a reader over memory a caller holds.
//
// Growth (a growable stream whose write does not fit) moves the unread bytes to the start of a new
// block of twice (unread + new) bytes, at least 16; bytes already read are dropped and later
// positions count from the start of the kept data.
//
// Both sides have a `seek`; on a MemoryStream itself call seekRead or seekWrite.
class MemoryStream : public InputStream, public OutputStream {
public:
    // An owned, growable, empty buffer of 16 bytes.
    explicit MemoryStream(unsigned flags = 0);
    // An owned buffer of `capacity` bytes (no buffer when capacity <= 0), empty.
    MemoryStream(int capacity, bool growable, unsigned flags);
    // Reads the caller's block of `size` bytes (all of it readable); never growable. The stream
    // frees the block with delete[] (it must come from new unsigned char[] / new char[]) unless
    // FLAG_NOT_OWNER is set. Null data or size <= 0 gives a stream without a buffer.
    MemoryStream(void* data, int size, unsigned flags);
    ~MemoryStream() override;

    // BaseStream
    int getRemaining() override { return m_available; }
    // Empties the stream; the buffer stays.
    void flush() override;
    bool isValid() const override { return m_data != nullptr; }

    // InputStream
    int read(void* target, int count) override;
    int readTo(OutputStream* out, int count) override;
    bool setReadPosition(int position) override;
    int getReadPosition() override { return m_origin + m_readPosition; }
    const unsigned char* getReadBuffer(int& available) override;
    const unsigned char* getReadPointer() override;
    // The next byte as 0 to 255; false (and -1) when nothing is available.
    bool peek(int& byte) override;

    const unsigned char* getReadWindow(int& available) override
    {
        available = m_available;
        return m_data != nullptr ? m_data + m_readPosition : nullptr;
    }
    void advanceRead(int count) override
    {
        count = count < 0 ? 0 : (count > m_available ? m_available : count);
        m_readPosition += count;
        m_available -= count;
    }

    // OutputStream
    int write(const void* data, int count) override;
    // The free bytes up to the capacity; a growable stream grows when a write passes them.
    unsigned char* getWriteWindow(int& available) override
    {
        available = m_capacity - m_writePosition;
        return m_data != nullptr ? m_data + m_writePosition : nullptr;
    }
    void advanceWrite(int count) override
    {
        count = count < 0 ? 0 : (count > m_capacity - m_writePosition ? m_capacity - m_writePosition : count);
        m_writePosition += count;
        m_available += count;
    }
    // SEEK_FROM_END counts from the write position.
    bool seekWrite(int offset, int origin) override;
    bool setWritePosition(int position) override;
    int getWritePosition() override { return m_origin + m_writePosition; }

    void reset() { flush(); }
    int getFreeSpace() const { return m_capacity - m_writePosition; }
    // Sets the buffer to n bytes keeping its first n; positions beyond n are pulled back to n.
    bool reserve(int n);
    // Shrinks the buffer to exactly the unread bytes, moved to the start.
    void compact();
    // Makes room for n more bytes after the write position (unread bytes moved to the start).
    bool ensureFree(int n);
    // XOR over the first getRemaining() bytes of the buffer (from its start) of each byte shifted
    // left by its index modulo 24.
    unsigned checksum() const;

    // The buffer's start; with nothing read yet, the data written so far begins here.
    unsigned char* getData() { return m_data; }
    const unsigned char* getData() const { return m_data; }
    int getCapacity() const { return m_capacity; }
    // Bytes from the buffer's start to the write position.
    int getSize() const { return m_writePosition; }
    bool isGrowable() const { return m_growable; }

private:
    // Moves to a new owned block of newCapacity bytes holding `keep` bytes taken from `from`
    // (which may lie inside the old block); the old block is freed when owned.
    void replaceBuffer(int newCapacity, const unsigned char* from, int keep);
    // Moves the unread bytes to the start of a new block of newCapacity bytes.
    void rebase(int newCapacity);

    // The byte block {capacity, data, owned}.
    int m_capacity = 0;
    unsigned char* m_data = nullptr;
    bool m_owned = false;

    int m_readPosition = 0;
    int m_writePosition = 0;
    int m_available = 0;
    int m_origin = 0;
    bool m_growable = false;
};

} // namespace kz
