#pragma once

#include "kz/base/kzByteOrder.h"

#include <bit>
#include <cstdint>

namespace kz {

class OutputStream;
class StringBase;
template <typename T>
class Vector3;
template <typename T>
class Quaternion;

// The one writer of binary data, the counterpart of ByteReader: explicit widths, the writer's
// byte order, and a failure that sticks (a write that does not fit fails the writer; later writes
// are dropped and ok() stays false). Every binary format is written through it.
//
// Over an output stream the writer fills the stream's write window (the free bytes it holds at
// its position) in place and calls the stream only at the window's edge; the stream's position is
// brought up to date there, by sync() and by the destructor. Bytes always go out binary, whatever
// the stream's text mode.
class ByteWriter {
public:
    // Into a block of memory of `capacity` bytes the caller keeps alive.
    ByteWriter(void* data, int capacity, ByteOrder order = ByteOrder::Little);
    // Into a stream, in its stored byte order (ByteOrder::Swapped with the swap flag).
    explicit ByteWriter(OutputStream& out);
    ByteWriter(OutputStream& out, ByteOrder order);
    ~ByteWriter() { sync(); }

    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;

    bool ok() const { return m_ok; }

    ByteWriter& u8(uint8_t value) { return fixed(value, 1, false); }
    ByteWriter& u16(uint16_t value) { return fixed(value, 2, m_bigNarrow); }
    ByteWriter& u32(uint32_t value) { return fixed(value, 4, m_bigNarrow); }
    ByteWriter& u64(uint64_t value) { return fixed(value, 8, m_bigInt64); }
    ByteWriter& i8(int8_t value) { return u8(static_cast<uint8_t>(value)); }
    ByteWriter& i16(int16_t value) { return u16(static_cast<uint16_t>(value)); }
    ByteWriter& i32(int32_t value) { return u32(static_cast<uint32_t>(value)); }
    ByteWriter& i64(int64_t value) { return u64(static_cast<uint64_t>(value)); }
    ByteWriter& boolean(bool value) { return u8(value ? 1 : 0); }
    ByteWriter& f32(float value) { return u32(std::bit_cast<uint32_t>(value)); }
    ByteWriter& f64(double value) { return fixed(std::bit_cast<uint64_t>(value), 8, m_bigNarrow); }
    ByteWriter& f32s(const float* values, int count);
    // x, y, z (and w) as floats.
    ByteWriter& vector(const Vector3<float>& value);
    ByteWriter& quaternion(const Quaternion<float>& value);

    // Raw bytes.
    ByteWriter& bytes(const void* data, int count);
    // A counted text: its length in `lengthBytes` (1, 2 or 4) bytes, then its bytes without a NUL.
    // A text longer than the length field can count fails the writer.
    ByteWriter& string(const StringBase& text, int lengthBytes);

    // Bytes written from the start of the block, or the stream's write position.
    int position();
    // Hands the written bytes to the stream (a no-op over memory).
    void sync();

private:
    ByteWriter& fixed(uint64_t value, int size, bool bigEndian)
    {
        if (m_end - m_cursor >= size) {
            bytes::store(m_cursor, value, size, bigEndian);
            m_cursor += size;
            return *this;
        }
        return fixedAtEdge(value, size, bigEndian);
    }
    ByteWriter& fixedAtEdge(uint64_t value, int size, bool bigEndian);
    void put(const unsigned char* data, int count);
    void fetchWindow();
    void fail();

    unsigned char* m_cursor = nullptr;
    unsigned char* m_end = nullptr;
    unsigned char* m_start = nullptr;
    OutputStream* m_stream = nullptr;
    bool m_ok = true;
    bool m_bigNarrow = false;
    bool m_bigInt64 = false;
};

} // namespace kz
