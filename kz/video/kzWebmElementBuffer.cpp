/*
 * Builds EBML elements in memory as id, size and payload, most significant byte first. Appending
 * calls end in track(), which records the length so far, and return the buffer so that they chain
 * in output order. Composite calls such as uintElement go through id() and size(), and master()
 * nests one finished buffer inside another.
 */
#include "kz/video/kzWebmElementBuffer.h"

#include <cstring>

namespace kz::webm {

namespace {

int bytesOfUnsigned(uint64_t value)
{
    int count = 1;
    // Stops at 8 because shifting a 64-bit value by 64 bits is undefined. Zero still takes one
    // byte.
    while (count < 8 && (value >> (8 * count)) != 0)
        ++count;
    return count;
}

} // namespace

ElementBuffer::ElementBuffer(int capacity)
    : m_bytes(static_cast<size_t>(capacity > 0 ? capacity : 1)), m_out(m_bytes.data(), capacity > 0 ? capacity : 1, kz::ByteOrder::Big)
{
}

ElementBuffer& ElementBuffer::track()
{
    m_length = m_out.position();
    return *this;
}

int ElementBuffer::sizeWidth(uint64_t value)
{
    // One byte holds up to 126; 127 would be all ones there, so it takes two.
    int width = 1;
    // All ones in the value bits is reserved for the unknown size.
    while (width < 8 && value >= (uint64_t(1) << (7 * width)) - 1)
        ++width;
    return width;
}

ElementBuffer& ElementBuffer::id(uint32_t elementId)
{
    const int count = bytesOfUnsigned(elementId);
    for (int i = count - 1; i >= 0; --i)
        m_out.u8(static_cast<uint8_t>(elementId >> (8 * i)));
    return track();
}

ElementBuffer& ElementBuffer::size(uint64_t value, int width)
{
    if (width <= 0)
        width = sizeWidth(value);
    // The marker bit sits just above the 7 * width value bits and tells a reader the width: 5 in
    // one byte is 0x85, 300 in two is 0x41 0x2C. A width passed in must be large enough for the
    // value.
    const uint64_t coded = value | (uint64_t(1) << (7 * width));
    for (int i = width - 1; i >= 0; --i)
        m_out.u8(static_cast<uint8_t>(coded >> (8 * i)));
    return track();
}

ElementBuffer& ElementBuffer::unknownSize()
{
    // As wide as the size patched in later, so the real value overwrites it without moving what
    // follows.
    m_out.u8(0x01);
    for (int i = 1; i < kPatchedSizeBytes; ++i)
        m_out.u8(0xFF);
    return track();
}

ElementBuffer& ElementBuffer::uintElement(uint32_t elementId, uint64_t value)
{
    const int count = bytesOfUnsigned(value);
    id(elementId).size(static_cast<uint64_t>(count));
    for (int i = count - 1; i >= 0; --i)
        m_out.u8(static_cast<uint8_t>(value >> (8 * i)));
    return track();
}

ElementBuffer& ElementBuffer::floatElement(uint32_t elementId, double value)
{
    id(elementId).size(8);
    m_out.f64(value);
    return track();
}

ElementBuffer& ElementBuffer::stringElement(uint32_t elementId, const char* text)
{
    const int count = static_cast<int>(std::strlen(text));
    return bytesElement(elementId, text, count);
}

ElementBuffer& ElementBuffer::bytesElement(uint32_t elementId, const void* data, int count)
{
    id(elementId).size(static_cast<uint64_t>(count));
    m_out.bytes(data, count);
    return track();
}

ElementBuffer& ElementBuffer::master(uint32_t elementId, const ElementBuffer& body)
{
    return bytesElement(elementId, body.data(), body.length());
}

ElementBuffer& ElementBuffer::raw(const void* data, int count)
{
    m_out.bytes(data, count);
    return track();
}

ElementBuffer& ElementBuffer::u8(uint8_t value)
{
    m_out.u8(value);
    return track();
}

ElementBuffer& ElementBuffer::i16(int16_t value)
{
    m_out.i16(value);
    return track();
}

ElementBuffer& ElementBuffer::f64(double value)
{
    m_out.f64(value);
    return track();
}

} // namespace kz::webm
