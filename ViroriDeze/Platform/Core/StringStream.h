#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

class String;

// The growable text builder with which every log and trace line is composed. Up to 255 characters
// stay in the inline buffer; longer text moves to a heap block that grows by half at a time.
class StringStream {
public:
    static constexpr qUnsignedInt32 kInlineSize = 256;

    StringStream();
    ~StringStream();
    StringStream(const StringStream&) = delete;
    StringStream& operator=(const StringStream&) = delete;

    const qChar* CStr() const { return m_szStart; }
    qUnsignedInt32 GetLength() const { return static_cast<qUnsignedInt32>(m_szEnd - m_szStart); }
    qUnsignedInt32 GetCapacity() const { return m_uiCapacity; }

    // "(null)" for a null text.
    StringStream& operator<<(const qChar* szText);
    StringStream& operator<<(const String& text);
    StringStream& operator<<(const StringStream& other);
    StringStream& operator<<(qUnsignedInt32 value);
    StringStream& operator<<(qInt32 value);
    StringStream& operator<<(qUnsignedInt64 value);
    StringStream& operator<<(qInt64 value);
    // Always hexadecimal, every bit of the address.
    StringStream& operator<<(const void* pointer);
    StringStream& operator<<(bool value);
    StringStream& operator<<(StringStream& (*manipulator)(StringStream&)) { return manipulator(*this); }

    void SetHexMode(bool on) { m_bHexMode = on; }
    bool IsHexMode() const { return m_bHexMode; }
    // "0x" before hexadecimal numbers (on initially).
    void SetShowBase(bool on) { m_bShowBase = on; }
    // "true"/"false" rather than 1/0 (on initially).
    void SetBoolAlpha(bool on) { m_bBoolAlpha = on; }

private:
    void AppendChars(const qChar* szText, qUnsignedInt32 uiLength);
    // Makes room for the text so far plus uiExtra bytes; answers the heap block to release once the
    // append is done (null when none), so that appending the stream's own text stays valid.
    qChar* Reserve(qUnsignedInt32 uiExtra);
    StringStream& AppendNumber(const char* decimalFormat, const char* hexFormat, qUnsignedInt64 bits);

    qChar* m_szStart;
    qUnsignedInt32 m_uiCapacity;
    qChar* m_szEnd;
    qChar m_inline[kInlineSize];
    bool m_bHexMode = false;
    bool m_bShowBase = true;
    bool m_bBoolAlpha = true;
};

// Hexadecimal numbers from here on, and back to decimal.
StringStream& Hex(StringStream& stream);
StringStream& Dec(StringStream& stream);
// A line feed.
StringStream& EndLine(StringStream& stream);

} // namespace Vexmar
