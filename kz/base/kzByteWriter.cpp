/*
 * Covers what the header's inline writes cannot do inside the window: setting it up, and placing a
 * piece that does not fit. At the edge put() hands the stream the bytes already in the window,
 * passes the new piece to its write() whole and then takes a fresh window. Bytes between m_start
 * and m_cursor are unknown to the stream until sync() reports them. A failure closes the window,
 * so later writes reach put() and are dropped there.
 */
#include "kz/base/kzByteWriter.h"

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzString.h"
#include "kz/base/kzVector3.h"

#include <algorithm>
#include <cstring>

namespace kz {

ByteWriter::ByteWriter(void* data, int capacity, ByteOrder order)
    : m_bigNarrow(order != ByteOrder::Little), m_bigInt64(order == ByteOrder::Big)
{
    m_start = m_cursor = static_cast<unsigned char*>(data);
    // Null data or a capacity of zero or less gives an empty window, so the first byte written
    // fails the writer.
    m_end = data != nullptr && capacity > 0 ? m_cursor + capacity : m_cursor;
}

ByteWriter::ByteWriter(OutputStream& out)
    : ByteWriter(out, out.isByteSwap() ? ByteOrder::Swapped : ByteOrder::Little)
{
}

ByteWriter::ByteWriter(OutputStream& out, ByteOrder order)
    : m_stream(&out), m_bigNarrow(order != ByteOrder::Little), m_bigInt64(order == ByteOrder::Big)
{
    fetchWindow();
}

// Without a window each value goes through put() to the stream's write(), and a window is asked
// for again after each one.
void ByteWriter::fetchWindow()
{
    int available = 0;
    unsigned char* window = m_stream->getWriteWindow(available);
    if (window == nullptr || available <= 0) {
        window = nullptr;
        available = 0;
    }
    m_start = m_cursor = window;
    m_end = window != nullptr ? window + available : nullptr;
}

void ByteWriter::sync()
{
    // Over memory m_start stays at the block's start, because position() counts from it.
    if (m_stream != nullptr && m_cursor != m_start) {
        m_stream->advanceWrite(static_cast<int>(m_cursor - m_start));
        m_start = m_cursor;
    }
}

void ByteWriter::fail()
{
    sync();
    m_ok = false;
    m_end = m_cursor;
}

void ByteWriter::put(const unsigned char* data, int count)
{
    if (!m_ok || count <= 0)
        return;
    if (m_end - m_cursor >= count) {
        std::memcpy(m_cursor, data, static_cast<size_t>(count));
        m_cursor += count;
        return;
    }
    if (m_stream == nullptr) {
        fail();
        return;
    }
    // At the window's edge the stream takes the bytes itself (a growable stream grows here).
    sync();
    // A 4-byte value with 3 bytes free is not split: write() gets all 4, starting at the position
    // that sync() has just brought up to date.
    const int taken = m_stream->write(data, count);
    if (taken != count) {
        fail();
        return;
    }
    // write() has moved the stream, so the old window no longer matches its position.
    fetchWindow();
}

ByteWriter& ByteWriter::fixedAtEdge(uint64_t value, int size, bool bigEndian)
{
    unsigned char stored[8];
    bytes::store(stored, value, size, bigEndian);
    put(stored, size);
    return *this;
}

ByteWriter& ByteWriter::f32s(const float* values, int count)
{
    for (int i = 0; i < count; ++i)
        f32(values[i]);
    return *this;
}

ByteWriter& ByteWriter::vector(const Vector3<float>& value)
{
    return f32(value.x).f32(value.y).f32(value.z);
}

ByteWriter& ByteWriter::quaternion(const Quaternion<float>& value)
{
    return f32(value.x).f32(value.y).f32(value.z).f32(value.w);
}

ByteWriter& ByteWriter::bytes(const void* data, int count)
{
    put(static_cast<const unsigned char*>(data), count);
    return *this;
}

ByteWriter& ByteWriter::string(const StringBase& text, int lengthBytes)
{
    const int length = text.getLength();
    const long long limit = lengthBytes == 1 ? 0xFF : lengthBytes == 2 ? 0xFFFF : 0xFFFFFFFFLL;
    // Checked before the length goes out, so a text refused here writes nothing: with a 1-byte
    // field 255 bytes pass and 256 fail.
    if (length > limit) {
        fail();
        return *this;
    }
    if (lengthBytes == 1)
        u8(static_cast<uint8_t>(length));
    else if (lengthBytes == 2)
        u16(static_cast<uint16_t>(length));
    else
        u32(static_cast<uint32_t>(length));
    return bytes(text.getData(), length);
}

int ByteWriter::position()
{
    if (m_stream == nullptr)
        return static_cast<int>(m_cursor - m_start);
    // The stream does not count bytes still in the window until they are reported.
    sync();
    return m_stream->getWritePosition();
}

} // namespace kz
