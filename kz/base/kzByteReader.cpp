/*
 * Handles the reads that the header's inline paths cannot serve from the window between m_cursor
 * and m_end. Values, float groups and raw bytes caught at the edge end up in gather(), which
 * empties the window, reports the consumed bytes to the stream, takes a new window and finally
 * falls back on the stream's own read(). The bytes from m_start to m_cursor are consumed but not
 * yet known to the stream, so sync() has to run before the stream is asked for its position, its
 * remainder or more data. A failure empties the window, which sends later reads down the slow path
 * where m_ok stops them.
 */
#include "kz/base/kzByteReader.h"

#include "kz/base/kzQuaternion.h"
#include "kz/base/kzStream.h"
#include "kz/base/kzVector3.h"
#include "kz/base/kzString.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kz {

namespace {

ByteOrder streamOrder(const InputStream& in)
{
    return in.isByteSwap() ? ByteOrder::Swapped : ByteOrder::Little;
}

} // namespace

ByteReader::ByteReader(InputStream& in) : ByteReader(in, streamOrder(in)) {}

ByteReader::ByteReader(InputStream& in, ByteOrder order)
    : m_stream(&in), m_order(order), m_bigNarrow(bigNarrow(order)), m_bigInt64(bigInt64(order))
{
    fetchWindow();
}

// A null window is remembered in m_windowless, so the stream is not asked again; one that is
// present but empty leaves the flag alone and is asked for again at the next edge.
void ByteReader::fetchWindow()
{
    int available = 0;
    const unsigned char* window = m_windowless ? nullptr : m_stream->getReadWindow(available);
    if (window == nullptr || available <= 0) {
        // A stream without a window is read value by value through its read().
        if (window == nullptr)
            m_windowless = true;
        window = nullptr;
        available = 0;
    }
    m_start = m_cursor = window;
    m_end = window != nullptr ? window + available : nullptr;
}

void ByteReader::syncStream()
{
    m_stream->advanceRead(static_cast<int>(m_cursor - m_start));
    // Moving m_start up keeps the same bytes from being reported twice.
    m_start = m_cursor;
}

// Dropping the window sends the next read to the edge, where a new one is taken at whatever
// position the nested read left. Over memory nothing is touched.
InputStream* ByteReader::stream()
{
    if (m_stream != nullptr) {
        sync();
        m_start = m_cursor = m_end = nullptr;
    }
    return m_stream;
}

void ByteReader::fail()
{
    sync();
    m_ok = false;
    // With an empty window the inline size tests miss, and the slow path sees m_ok. Over memory
    // m_start stays, so position() still counts the bytes consumed before the failure.
    m_end = m_cursor;
}

bool ByteReader::gather(unsigned char* target, int count, int& got)
{
    got = 0;
    if (!m_ok)
        return false;
    auto fromWindow = [&] {
        const int n = static_cast<int>(std::min<long long>(m_end - m_cursor, count - got));
        if (n > 0) {
            std::memcpy(target + got, m_cursor, static_cast<size_t>(n));
            m_cursor += n;
            got += n;
        }
    };
    // A 4-byte value with 1 byte left in the window takes that byte here and the other 3 from the
    // next window.
    fromWindow();
    if (got < count && m_stream != nullptr) {
        sync();
        if (!m_windowless) {
            fetchWindow();
            fromWindow();
        }
        if (got < count) {
            // read() continues from the stream's own position, so what came from the second window
            // is reported first.
            sync();
            while (got < count) {
                const int n = m_stream->read(target + got, count - got);
                if (n <= 0)
                    break;
                got += std::min(n, count - got);
            }
            // The window held is behind the stream now; the next read takes a new one.
            m_start = m_cursor = m_end = nullptr;
        }
    }
    // got keeps the number of bytes that did arrive; they stay consumed.
    if (got < count) {
        fail();
        return false;
    }
    return true;
}

bool ByteReader::match(const void* expected, int count)
{
    if (!m_ok || count <= 0)
        return false;
    if (m_end - m_cursor >= count) {
        if (std::memcmp(m_cursor, expected, static_cast<size_t>(count)) != 0)
            return false;
        m_cursor += count;
        return true;
    }
    // Too few bytes is a plain mismatch here: remaining() does not fail the reader, unlike need().
    if (remaining() < count)
        return false;
    if (m_stream == nullptr)
        return false;
    // Across the window's edge: read and move back when the bytes differ.
    unsigned char stored[16];
    if (count > static_cast<int>(sizeof(stored)))
        return false;
    const int start = position();
    int got = 0;
    if (!gather(stored, count, got))
        return false;
    if (std::memcmp(stored, expected, static_cast<size_t>(count)) == 0)
        return true;
    // gather() may have left a window from beyond start, so it is dropped before the stream is
    // moved back. If the stream cannot move back, the reader's place is lost and it fails.
    sync();
    m_start = m_cursor = m_end = nullptr;
    if (!m_stream->setReadPosition(start))
        fail();
    return false;
}

bool ByteReader::atEnd()
{
    if (m_cursor < m_end)
        return false;
    return remaining() == 0;
}

uint64_t ByteReader::fixedAtEdge(int size, bool bigEndian)
{
    unsigned char stored[8];
    int got = 0;
    // A value cut short gives 0, not a partial value, and the reader has failed by then.
    if (!gather(stored, size, got))
        return 0;
    return bytes::load(stored, size, bigEndian);
}

float ByteReader::checked(float value)
{
    if (std::isfinite(value))
        return value;
    ++m_replaced;
    return m_replacement;
}

double ByteReader::checked(double value)
{
    if (std::isfinite(value))
        return value;
    ++m_replaced;
    return m_replacement;
}

// Collects the group first, so fields change only when the whole group is accepted. With Replace,
// {1, NaN, 3} leaves all three fields as they were and adds one to m_replaced; its 12 bytes are
// consumed all the same, so the next read starts after the group.
void ByteReader::readF32sChecked(float* fields, int count)
{
    float values[kMaxFloatGroup];
    count = std::clamp(count, 0, kMaxFloatGroup);
    bool finite = true;
    for (int i = 0; i < count; ++i) {
        values[i] = std::bit_cast<float>(u32());
        finite = finite && std::isfinite(values[i]);
    }
    // A group cut short leaves its fields alone.
    if (!m_ok)
        return;
    if (!finite && m_policy == NonFinite::Replace) {
        ++m_replaced;
        return;
    }
    std::copy(values, values + count, fields);
}

void ByteReader::readVector(Vector3<float>& field)
{
    // Loading the current values first means a group that is cut short or refused writes them back
    // unchanged.
    float v[3] = {field.x, field.y, field.z};
    readF32s(v, 3);
    field = Vector3<float>(v[0], v[1], v[2]);
}

void ByteReader::readQuaternion(Quaternion<float>& field)
{
    float q[4] = {field.x, field.y, field.z, field.w};
    readF32s(q, 4);
    field.x = q[0];
    field.y = q[1];
    field.z = q[2];
    field.w = q[3];
}

int ByteReader::bytesAtEdge(void* target, int count)
{
    if (count <= 0 || target == nullptr)
        return 0;
    int got = 0;
    gather(static_cast<unsigned char*>(target), count, got);
    return got;
}

bool ByteReader::skip(int count)
{
    if (count <= 0)
        return m_ok;
    // Over memory a count past the window is refused here, so the stream calls below run only when
    // there is a stream.
    if (!need(count))
        return false;
    if (m_end - m_cursor >= count) {
        m_cursor += count;
        return true;
    }
    const int inWindow = static_cast<int>(m_end - m_cursor);
    m_cursor = m_end;
    sync();
    m_stream->advanceRead(count - inWindow);
    fetchWindow();
    return true;
}

// The count is wide enough to hold a 32-bit length read from the data without turning negative; a
// negative count fails the reader.
bool ByteReader::needAtEdge(long long count)
{
    if (!m_ok)
        return false;
    if (count >= 0 && count <= m_end - m_cursor)
        return true;
    if (count >= 0 && count <= remaining())
        return true;
    fail();
    return false;
}

int ByteReader::length(int lengthBytes, int maxLength)
{
    const uint64_t stored = lengthBytes == 1   ? u8()
                            : lengthBytes == 2 ? u16()
                                               : u32();
    if (!m_ok)
        return 0;
    // The comparison is unsigned, so 0xFFFFFFFF counts as a huge length and not as -1, and a
    // negative maxLength admits only 0. With maxLength 255 a stored 300 fails the reader even when
    // 300 bytes remain.
    if (stored > static_cast<uint64_t>(std::max(maxLength, 0)) ||
        !need(static_cast<long long>(stored))) {
        fail();
        return 0;
    }
    return static_cast<int>(stored);
}

bool ByteReader::string(String& text, int lengthBytes, int maxLength)
{
    const int count = length(lengthBytes, std::min(maxLength, int(String::kMaxLength)));
    text.assign("");
    if (!m_ok || count == 0)
        return m_ok;
    // length() has already checked that count bytes remain, so a corrupt length cannot make the
    // text reserve more than the data holds.
    text.reserve(count);
    if (bytes(text.getBuffer(), count) != count) {
        text.assign("");
        return false;
    }
    text.setLength(count);
    return true;
}

int ByteReader::streamPosition()
{
    sync();
    return m_stream->getReadPosition();
}

int ByteReader::remaining()
{
    if (m_stream == nullptr)
        return static_cast<int>(m_end - m_cursor);
    sync();
    // A failed reader reports 0 even when the stream holds more, which also makes atEnd() true and
    // ends loops built on it.
    return m_ok ? std::max(m_stream->getRemaining(), 0) : 0;
}

void ByteReader::setNonFinite(NonFinite policy, float replacement)
{
    m_policy = policy;
    m_replacement = replacement;
}

int ByteReader::takeReplacedCount()
{
    const int count = m_replaced;
    m_replaced = 0;
    return count;
}

} // namespace kz
