/*
 * Builds text by appending at an end pointer, first in an inline buffer and later in a heap block.
 * Appends obtain space from Reserve, write at m_szEnd, move it forward, and only then release the
 * block that Reserve replaced. The text stays NUL-terminated between calls, so CStr can be read at
 * any point, but an append that grows the buffer invalidates earlier pointers. Number format flags
 * persist in the stream until they are changed.
 */
#include "ViroriDeze/Platform/Core/StringStream.h"

#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/String.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace Vexmar {

namespace {
// Enough for any 64-bit number: at most 20 decimal characters with the sign, or "0x" and 16
// digits, plus the NUL.
constexpr qUnsignedInt32 kNumberRoom = 32;
}

StringStream::StringStream() : m_szStart(m_inline), m_uiCapacity(kInlineSize), m_szEnd(m_inline)
{
    m_inline[0] = 0;
}

StringStream::~StringStream()
{
    if (m_szStart != m_inline)
        qSpecialDeleteArray(m_szStart);
}

qChar* StringStream::Reserve(qUnsignedInt32 uiExtra)
{
    const qUnsignedInt32 length = GetLength();
    const qUnsignedInt32 needed = length + uiExtra;
    if (m_uiCapacity >= needed)
        return nullptr;
    qUnsignedInt32 capacity = m_uiCapacity;
    // Grows by half until the need is met: from 256, a need of 450 passes 384 and stops at 576.
    while (capacity < needed)
        capacity += capacity / 2;
    qChar* block = qSpecialNewArray(capacity, __FILE__, __LINE__);
    std::memcpy(block, m_szStart, length + 1);
    // The inline buffer is part of the object and must not be released, so null is returned for
    // it.
    qChar* previous = m_szStart != m_inline ? m_szStart : nullptr;
    m_szStart = block;
    m_szEnd = block + length;
    m_uiCapacity = capacity;
    return previous;
}

void StringStream::AppendChars(const qChar* szText, qUnsignedInt32 uiLength)
{
    // The extra byte is for the NUL. szText may lie in the old block, which therefore lives until
    // the copy is done.
    qChar* previous = Reserve(uiLength + 1);
    std::memmove(m_szEnd, szText, uiLength);
    m_szEnd += uiLength;
    *m_szEnd = 0;
    qSpecialDeleteArray(previous);
}

StringStream& StringStream::operator<<(const qChar* szText)
{
    if (szText == nullptr)
        szText = "(null)";
    AppendChars(szText, static_cast<qUnsignedInt32>(std::strlen(szText)));
    return *this;
}

StringStream& StringStream::operator<<(const String& text)
{
    // A null string therefore appends "(null)", while an empty one appends nothing.
    return *this << text.CStr();
}

StringStream& StringStream::operator<<(const StringStream& other)
{
    AppendChars(other.m_szStart, other.GetLength());
    return *this;
}

StringStream& StringStream::AppendNumber(const char* decimalFormat, const char* hexFormat, qUnsignedInt64 bits)
{
    qChar* previous = Reserve(kNumberRoom);
    qChar* at = m_szEnd;
    if (m_bHexMode && m_bShowBase) {
        *at++ = '0';
        *at++ = 'x';
    }
    // The limit shrinks by the two prefix characters when they were written, leaving 30 of the 32
    // bytes.
    const int written = std::snprintf(at, kNumberRoom - (at - m_szEnd), m_bHexMode ? hexFormat : decimalFormat, bits);
    m_szEnd = at + (written > 0 ? written : 0);
    qSpecialDeleteArray(previous);
    return *this;
}

StringStream& StringStream::operator<<(qUnsignedInt32 value)
{
    return AppendNumber("%" PRIu64, "%" PRIx64, value);
}

// In decimal -1 prints as -1; in hexadecimal, with the base shown, it prints as 0xffffffff.
StringStream& StringStream::operator<<(qInt32 value)
{
    // Hexadecimal shows the 32-bit pattern, as the number's own width.
    if (m_bHexMode)
        return AppendNumber("", "%" PRIx64, static_cast<qUnsignedInt32>(value));
    return AppendNumber("%" PRId64, "", static_cast<qUnsignedInt64>(static_cast<qInt64>(value)));
}

StringStream& StringStream::operator<<(qUnsignedInt64 value)
{
    return AppendNumber("%" PRIu64, "%" PRIx64, value);
}

StringStream& StringStream::operator<<(qInt64 value)
{
    return AppendNumber("%" PRId64, "%" PRIx64, static_cast<qUnsignedInt64>(value));
}

StringStream& StringStream::operator<<(const void* pointer)
{
    // The caller's number mode is restored afterwards, so printing an address does not affect
    // later numbers.
    const bool hex = m_bHexMode;
    m_bHexMode = true;
    AppendNumber("", "%" PRIx64, reinterpret_cast<std::uintptr_t>(pointer));
    m_bHexMode = hex;
    return *this;
}

StringStream& StringStream::operator<<(bool value)
{
    if (m_bBoolAlpha)
        return *this << (value ? "true" : "false");
    // The digit follows the number mode, so true can print as 0x1 in hexadecimal.
    return *this << static_cast<qUnsignedInt32>(value ? 1 : 0);
}

// Passed without parentheses, as in stream << Hex; the mode then lasts until Dec.
StringStream& Hex(StringStream& stream)
{
    stream.SetHexMode(true);
    return stream;
}

StringStream& Dec(StringStream& stream)
{
    stream.SetHexMode(false);
    return stream;
}

StringStream& EndLine(StringStream& stream)
{
    return stream << "\n";
}

} // namespace Vexmar
