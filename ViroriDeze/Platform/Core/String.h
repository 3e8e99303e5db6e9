#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// The SDK's 8-bit text: one pointer, either null (the null string) or to NUL-terminated characters
// in a block whose hidden word holds the capacity of the character area, NUL included.
class String {
public:
    // The empty text, not the null string.
    String();
    // Copies the text; null gives the null string.
    String(const qChar* szText);
    String(const String& other);
    ~String();

    String& operator=(const qChar* szText);
    String& operator=(const String& other);
    String& operator+=(const qChar* szText);
    String& operator+=(const String& other) { return *this += other.m_szContent; }

    const qChar* CStr() const { return m_szContent; }
    bool IsNull() const { return m_szContent == nullptr; }
    qUnsignedInt32 GetLength() const;
    // The capacity word of the block; 0 for the null string.
    qUnsignedInt32 GetCapacity() const;

    // printf-style, cut to 4095 characters.
    void Format(const qChar* szFormat, ...) __attribute__((format(printf, 2, 3)));

    // The first uiCount characters (all of them when the text is shorter).
    String Prefix(qUnsignedInt32 uiCount) const;
    // Drops the text and makes an empty area of the given capacity.
    void Reserve(qUnsignedInt32 uiCapacity);
    String Copy() const { return String(*this); }
    void ToLowerCase();
    // Byte offset of the first occurrence, or -1 when either text is null or empty or there is none.
    qInt32 Find(const qChar* szText) const;

    // Null counts as the empty text.
    static bool AreEqual(const qChar* szA, const qChar* szB);

    // Adopts characters made by qSpecialNewArray (used by Variant, which keeps only the pointer).
    static String Adopt(qChar* szOwned);
    // Gives up the characters without freeing them; the string becomes null.
    qChar* Detach();

private:
    qChar* m_szContent;
};

// A copy of the first text followed by the second; when either is null or empty, a copy of the
// other (the null string when that one is null).
String operator+(const String& a, const qChar* b);
String operator+(const qChar* a, const String& b);
String operator+(const String& a, const String& b);

} // namespace Vexmar
