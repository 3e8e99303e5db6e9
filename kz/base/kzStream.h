#pragma once

#include <cstdarg>

namespace kz {

class String;
class OutputStream;

// The common virtual base of the stream interfaces. A stream that reads and writes (the memory
// stream) inherits it once, so both sides share one set of mode flags.
//
// Concrete streams initialise this base themselves (it is virtual): `: BaseStream(flags)`.
class BaseStream {
public:
    // Typed writes produce raw bytes and strings keep their NUL; clear: decimal text, no NUL.
    static constexpr unsigned FLAG_BINARY = 1u << 0;
    // The stream does not delete the file object it wraps / free the memory block it was given.
    static constexpr unsigned FLAG_NOT_OWNER = 1u << 1;
    // Typed values are stored little-endian; with this flag 16-bit, 32-bit and floating-point
    // values are stored big-endian (8-byte integers stay little-endian).
    static constexpr unsigned FLAG_BYTE_SWAP = 1u << 2;

    // Bits 28-31: the text encoding used by line reading.
    static constexpr int ENCODING_SHIFT = 28;
    static constexpr unsigned ENCODING_MASK = 0xFu << ENCODING_SHIFT;
    static constexpr int ENCODING_SINGLE_BYTE = 0; // also every value not listed here
    static constexpr int ENCODING_NO_LINES = 1;    // line reading refused
    static constexpr int ENCODING_UTF16 = 2;       // 16-bit characters

    // Origins of seek.
    static constexpr int SEEK_FROM_START = 0;
    static constexpr int SEEK_FROM_CURRENT = 1;
    static constexpr int SEEK_FROM_END = 2;

    explicit BaseStream(unsigned flags = 0) : m_flags(flags) {}
    virtual ~BaseStream() = default;

    BaseStream(const BaseStream&) = delete;
    BaseStream& operator=(const BaseStream&) = delete;

    // Input streams: bytes that can still be read. Output streams: the size of what they write to.
    virtual int getRemaining() = 0;
    virtual void flush() = 0;
    // True when the stream has something to work on (an open file, a memory block, a source).
    virtual bool isValid() const = 0;

    void setByteSwap(bool swap) {
        m_flags = swap ? (m_flags | FLAG_BYTE_SWAP) : (m_flags & ~FLAG_BYTE_SWAP);
    }
    bool isByteSwap() const { return (m_flags & FLAG_BYTE_SWAP) != 0; }
    bool isBinary() const { return (m_flags & FLAG_BINARY) != 0; }
    unsigned getFlags() const { return m_flags; }
    // Writers that need text mode for one write clear FLAG_BINARY and restore the old flags after.
    void setFlags(unsigned flags) { m_flags = flags; }
    int getEncoding() const {
        return static_cast<int>((m_flags & ENCODING_MASK) >> ENCODING_SHIFT);
    }
    void setEncoding(int encoding) {
        m_flags = (m_flags & ~ENCODING_MASK) |
                  ((static_cast<unsigned>(encoding) << ENCODING_SHIFT) & ENCODING_MASK);
    }

protected:
    unsigned m_flags;
};

// Reading side. Typed reads always read raw bytes (the binary/text bit does not apply to them) and
// return the stream so that calls can be chained. They do not report a short read: the target then
// holds only the bytes that arrived. Callers reading data from outside check getRemaining() before
// trusting a length or a count taken from the stream.
class InputStream : public virtual BaseStream {
public:
    InputStream() = default;

    // 16/32-bit and floating-point reads honour the swap flag; 8-byte integers never do.
    InputStream& readDouble(double& value);
    InputStream& readFloat(float& value);
    InputStream& readUInt64(unsigned long long& value);
    InputStream& readInt64(long long& value);
    InputStream& readUInt32(unsigned& value);
    InputStream& readInt32(int& value);
    InputStream& readUInt16(unsigned short& value);
    InputStream& readInt16(short& value);
    InputStream& readUInt8(unsigned char& value);
    InputStream& readInt8(signed char& value);
    InputStream& readChar(char& value);
    InputStream& readBool(bool& value);              // true for any non-zero byte

    // Passes up to count bytes to out; returns the number out took. Bytes out refused are put back.
    virtual int readTo(OutputStream* out, int count);

    // Raw read; returns the number of bytes delivered, 0 at the end.
    virtual int read(void* target, int count) = 0;

    // Origin SEEK_FROM_START, SEEK_FROM_CURRENT or SEEK_FROM_END; the end is that of the readable
    // data. The virtual slot has its own name so that a stream that is also an OutputStream can
    // give each side its own positioning.
    bool seek(int offset, int origin) { return seekRead(offset, origin); }
    virtual bool seekRead(int offset, int origin);

    virtual bool setReadPosition(int position) = 0;
    virtual int getReadPosition() = 0;

    // Directly readable bytes and their number; null and 0 when the stream has no such buffer.
    virtual const unsigned char* getReadBuffer(int& available);
    virtual const unsigned char* getReadPointer();

    // The next byte without consuming it; false at the end.
    virtual bool peek(int& byte) = 0;

    // The read window: bytes at the read position that the stream holds in memory, read in place
    // by ByteReader. A stream that reads ahead fills it here. Null and 0 when the stream has none
    // (the default: getReadBuffer). advanceRead consumes bytes of the window (by default through
    // a seek from the current position).
    virtual const unsigned char* getReadWindow(int& available) { return getReadBuffer(available); }
    virtual void advanceRead(int count) { seekRead(count, SEEK_FROM_CURRENT); }

    // Appends one line to `line`, reading at most maxChars characters. A line feed ends the line
    // and is consumed but not stored; carriage returns are consumed and dropped. With the encoding
    // ENCODING_UTF16 the characters are 16-bit units (big-endian with the swap flag), stored as
    // UTF-8.
    // Returns the characters consumed; 0 (nothing read) in binary mode, for maxChars <= 0 and for
    // ENCODING_NO_LINES. The line stops early, unconsumed, when the string is full.
    int readLine(String& line, int maxChars);

private:
    // Reads size bytes in the stored byte order (swappable: the width honours the swap flag).
    void readValue(void* value, int size, bool swappable);
};

// Writing side. Typed writes follow the binary bit: raw bytes (swapped with the swap flag, except
// 8-byte integers) or decimal text without separators.
class OutputStream : public virtual BaseStream {
public:
    OutputStream() = default;

    // Raw write, never swapped; returns the number of bytes taken.
    virtual int write(const void* data, int count) = 0;

    // Formats and writes the text without a NUL; returns the bytes written.
    virtual int printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual int vprintf(const char* format, va_list args) __attribute__((format(printf, 2, 0)));

    // Origins as for input; SEEK_FROM_END counts from getRemaining(), the output's size.
    bool seek(int offset, int origin) { return seekWrite(offset, origin); }
    virtual bool seekWrite(int offset, int origin);

    virtual bool setWritePosition(int position) = 0;
    virtual int getWritePosition() = 0;

    // The write window: free bytes at the write position that ByteWriter fills in place; null and
    // 0 when the stream has none (the default). advanceWrite takes count of them as written.
    virtual unsigned char* getWriteWindow(int& available)
    {
        available = 0;
        return nullptr;
    }
    virtual void advanceWrite(int count) { seekWrite(count, SEEK_FROM_CURRENT); }

    OutputStream& writeFloat(float value);     // binary only; text mode writes nothing
    OutputStream& writeDouble(double value);   // binary only; text mode writes nothing
    OutputStream& writeInt64(long long value);
    OutputStream& writeUInt64(unsigned long long value);
    OutputStream& writeInt32(int value);
    OutputStream& writeUInt32(unsigned value);
    OutputStream& writeInt16(short value);
    OutputStream& writeUInt16(unsigned short value);
    OutputStream& writeInt8(signed char value);
    OutputStream& writeUInt8(unsigned char value);
    OutputStream& writeBool(bool value);
    // Binary: the text and its NUL; text mode: the text alone. Null counts as the empty text.
    OutputStream& writeString(const char* text);

private:
    void writeValue(const void* value, int size, bool swappable);
};

} // namespace kz
