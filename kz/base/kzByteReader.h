#pragma once

#include "kz/base/kzByteOrder.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace kz {

class InputStream;
class String;
template <typename T>
class Vector3;
template <typename T>
class Quaternion;

// What a reader does with a float that arrives as NaN or infinity.
enum class NonFinite : uint8_t {
    Keep,     // the value as stored
    Replace,  // f32()/f64() give the reader's replacement value; readF32s() keeps the fields
};

// The one checked reader of binary data: every binary format of the engine and the game is read
// through ByteReader (and written through ByteWriter), never by hand-counted stream reads.
//
// Reads have explicit widths and the reader's byte order. The first read that runs past the end,
// and every read a caller refuses through fail(), makes the reader fail for good: ok() stays
// false, every later read yields zero and consumes nothing. Callers read a whole record and check
// ok() once.
//
// Over an input stream the reader works on the stream's read window (the bytes it holds in
// memory at its position) and calls the stream only at the window's edge. The stream's own
// position is brought up to date at those edges, by sync() and by the destructor: between them
// the stream is the reader's alone.
class ByteReader {
public:
    static constexpr int kMaxFloatGroup = 16;

    // Over a block of memory the caller keeps alive.
    ByteReader(const void* data, int size, ByteOrder order = ByteOrder::Little)
        : m_order(order), m_bigNarrow(bigNarrow(order)), m_bigInt64(bigInt64(order))
    {
        m_start = m_cursor = static_cast<const unsigned char*>(data);
        m_end = data != nullptr && size > 0 ? m_cursor + size : m_cursor;
    }
    // Over a stream, in its stored byte order (ByteOrder::Swapped with the swap flag).
    explicit ByteReader(InputStream& in);
    ByteReader(InputStream& in, ByteOrder order);
    ~ByteReader() { sync(); }

    ByteReader(const ByteReader&) = delete;
    ByteReader& operator=(const ByteReader&) = delete;

    bool ok() const { return m_ok; }
    // Makes the reader fail (a value the caller found invalid); later reads yield zero.
    void fail();

    uint8_t u8() { return static_cast<uint8_t>(fixed(1, false)); }
    uint16_t u16() { return static_cast<uint16_t>(fixed(2, m_bigNarrow)); }
    uint32_t u32() { return static_cast<uint32_t>(fixed(4, m_bigNarrow)); }
    uint64_t u64() { return fixed(8, m_bigInt64); }
    int8_t i8() { return static_cast<int8_t>(u8()); }
    int16_t i16() { return static_cast<int16_t>(u16()); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    // One byte; true for any non-zero byte.
    bool boolean() { return u8() != 0; }
    // With NonFinite::Replace a non-finite value gives the replacement and is counted.
    float f32()
    {
        const float value = std::bit_cast<float>(u32());
        return m_policy == NonFinite::Keep ? value : checked(value);
    }
    double f64()
    {
        const double value = std::bit_cast<double>(fixed(8, m_bigNarrow));
        return m_policy == NonFinite::Keep ? value : checked(value);
    }
    // Reads `count` floats (at most kMaxFloatGroup) into fields; a group cut short leaves them. With NonFinite::Replace, when any of them is not finite,
    // every field keeps the value it held (a vector is taken whole or not at all) and one
    // replacement is counted.
    void readF32s(float* fields, int count)
    {
        if (m_policy == NonFinite::Keep && count >= 0 && m_end - m_cursor >= 4 * static_cast<long long>(count)) {
            for (int i = 0; i < count; ++i)
                fields[i] = std::bit_cast<float>(u32());
            return;
        }
        readF32sChecked(fields, count);
    }
    void readF32(float& field) { readF32s(&field, 1); }
    void readVector(Vector3<float>& field);
    void readQuaternion(Quaternion<float>& field);

    // Copies `count` raw bytes. A short read delivers the bytes that arrived, fails the reader and
    // returns their number.
    int bytes(void* target, int count)
    {
        if (count > 0 && target != nullptr && m_end - m_cursor >= count) {
            std::memcpy(target, m_cursor, static_cast<size_t>(count));
            m_cursor += count;
            return count;
        }
        return bytesAtEdge(target, count);
    }
    // True when the next `count` bytes lie in the reader's window, so that reading them takes
    // the fast path (false once the reader has failed).
    bool inWindow(int count) const { return m_end - m_cursor >= count; }
    // Passes over `count` bytes; false (and failed) when fewer remain.
    bool skip(int count);
    // True when `count` more bytes remain; otherwise the reader fails. For checking a length or a
    // count read from the data before acting on it.
    bool need(long long count)
    {
        if (m_ok && count >= 0 && count <= m_end - m_cursor)
            return true;
        return needAtEdge(count);
    }
    // True (and the bytes consumed) when the next `count` bytes (at most 16) equal `expected`;
    // otherwise nothing is consumed.
    bool match(const void* expected, int count);
    // True when nothing is left to read (or the reader has failed).
    bool atEnd();
    // A length stored in `lengthBytes` (1, 2 or 4) bytes; a length above maxLength, or above what
    // remains, fails the reader and gives 0.
    int length(int lengthBytes, int maxLength);
    // A counted text: its length (as length() reads it) and its bytes, stored without a NUL.
    // A refused or short text leaves `text` empty and fails the reader.
    bool string(String& text, int lengthBytes, int maxLength);

    // Bytes consumed from the start of the block, or the stream's read position.
    int position() { return m_stream == nullptr ? static_cast<int>(m_cursor - m_start) : streamPosition(); }
    // Bytes left to read.
    int remaining();
    // Hands the consumed bytes to the stream (a no-op over memory).
    void sync()
    {
        if (m_stream != nullptr && m_cursor != m_start)
            syncStream();
    }
    // The stream brought up to date, for a nested read that takes a stream (null over memory).
    // The reader lets go of its window and picks up wherever the stream is at its next read.
    InputStream* stream();

    void setNonFinite(NonFinite policy, float replacement = 0.0f);
    // Non-finite values replaced since the reader was made (or the count was taken).
    int replacedCount() const { return m_replaced; }
    int takeReplacedCount();

    ByteOrder order() const { return m_order; }

private:
    // Whether 16- and 32-bit values, and 64-bit ones, are stored high byte first.
    static constexpr bool bigNarrow(ByteOrder order) { return order != ByteOrder::Little; }
    static constexpr bool bigInt64(ByteOrder order) { return order == ByteOrder::Big; }
    // The fast path: the value lies inside the window.
    uint64_t fixed(int size, bool bigEndian)
    {
        if (m_end - m_cursor >= size) {
            const uint64_t value = bytes::load(m_cursor, size, bigEndian);
            m_cursor += size;
            return value;
        }
        return fixedAtEdge(size, bigEndian);
    }
    uint64_t fixedAtEdge(int size, bool bigEndian);
    int bytesAtEdge(void* target, int count);
    void syncStream();
    int streamPosition();
    // Copies count bytes across the window's edge; false when they did not all arrive.
    bool gather(unsigned char* target, int count, int& got);
    void fetchWindow();
    bool needAtEdge(long long count);
    void readF32sChecked(float* fields, int count);
    float checked(float value);
    double checked(double value);

    const unsigned char* m_cursor = nullptr;
    const unsigned char* m_end = nullptr;
    // Memory: the block's start. Stream: the window's start (consumed bytes are synced from here).
    const unsigned char* m_start = nullptr;
    InputStream* m_stream = nullptr;
    bool m_windowless = false;
    bool m_ok = true;
    ByteOrder m_order;
    bool m_bigNarrow = false;
    bool m_bigInt64 = false;
    NonFinite m_policy = NonFinite::Keep;
    float m_replacement = 0.0f;
    int m_replaced = 0;
};

} // namespace kz
