/*
 * Implements an owning text value whose characters live in one block from qSpecialNewArray.
 * Constructors, assignment and concatenation go through a few helpers that allocate a fresh block,
 * so no two strings share characters. Null and empty are distinct states: copying preserves the
 * difference, while comparison and searching treat them alike. Adopt and Detach move a block in or
 * out without copying, and whoever holds the block must release it with qSpecialDeleteArray.
 */
#include "ViroriDeze/Platform/Core/String.h"

#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Vexmar {

namespace {

// The source needs no NUL at length, which lets Prefix copy from the middle of a text; the copy
// gets its own.
qChar* CopyChars(const qChar* szText, std::size_t length)
{
    qChar* chars = qSpecialNewArray(static_cast<qUnsignedInt32>(length + 1), __FILE__, __LINE__);
    std::memcpy(chars, szText, length);
    chars[length] = 0;
    return chars;
}

qChar* DuplicateChars(const qChar* szText)
{
    return szText != nullptr ? CopyChars(szText, std::strlen(szText)) : nullptr;
}

bool IsNullOrEmpty(const qChar* szText)
{
    return szText == nullptr || *szText == 0;
}

String Concatenate(const qChar* a, const qChar* b)
{
    // With both texts null this returns the null string, because b is passed on as it is.
    if (IsNullOrEmpty(a))
        return String(b);
    if (IsNullOrEmpty(b))
        return String(a);
    const std::size_t lengthA = std::strlen(a);
    const std::size_t lengthB = std::strlen(b);
    qChar* chars = qSpecialNewArray(static_cast<qUnsignedInt32>(lengthA + lengthB + 1), __FILE__, __LINE__);
    std::memcpy(chars, a, lengthA);
    // The extra byte copies b's NUL, which ends the joined text.
    std::memcpy(chars + lengthA, b, lengthB + 1);
    return String::Adopt(chars);
}

} // namespace

String::String() : m_szContent(CopyChars("", 0)) {}

String::String(const qChar* szText) : m_szContent(DuplicateChars(szText)) {}

String::String(const String& other) : m_szContent(DuplicateChars(other.m_szContent)) {}

String::~String()
{
    qSpecialDeleteArray(m_szContent);
}

String& String::operator=(const qChar* szText)
{
    // The same pointer means self-assignment, or null assigned to null; releasing the block would
    // destroy the source.
    if (szText == m_szContent)
        return *this;
    // Copied first: the text may lie inside the block about to be released.
    qChar* chars = DuplicateChars(szText);
    qSpecialDeleteArray(m_szContent);
    m_szContent = chars;
    return *this;
}

String& String::operator=(const String& other)
{
    return *this = other.m_szContent;
}

String& String::operator+=(const qChar* szText)
{
    // The joined text is complete before the old block is released, so szText may point into this
    // string.
    String joined = Concatenate(m_szContent, szText);
    qSpecialDeleteArray(m_szContent);
    // Detach leaves joined null, so its destructor does not release the block now held here.
    m_szContent = joined.Detach();
    return *this;
}

qUnsignedInt32 String::GetLength() const
{
    return m_szContent != nullptr ? static_cast<qUnsignedInt32>(std::strlen(m_szContent)) : 0;
}

qUnsignedInt32 String::GetCapacity() const
{
    return m_szContent != nullptr ? qSpecialArraySize(m_szContent) : 0;
}

void String::Format(const qChar* szFormat, ...)
{
    qChar area[4096];
    va_list arguments;
    va_start(arguments, szFormat);
    // Formatting into the local area first lets an argument point at this string's own characters.
    std::vsnprintf(area, sizeof(area), szFormat, arguments);
    va_end(arguments);
    *this = area;
}

String String::Prefix(qUnsignedInt32 uiCount) const
{
    if (m_szContent == nullptr)
        return String(nullptr);
    // strnlen stops at the NUL, so asking for 5 characters of "ab" copies 2.
    return Adopt(CopyChars(m_szContent, strnlen(m_szContent, uiCount)));
}

void String::Reserve(qUnsignedInt32 uiCapacity)
{
    // Pointers obtained earlier from CStr become invalid. The capacity includes the NUL, so
    // Reserve(10) leaves room for 9 characters.
    qSpecialDeleteArray(m_szContent);
    // Room for the NUL even when no capacity is asked for.
    m_szContent = qSpecialNewArray(uiCapacity != 0 ? uiCapacity : 1, __FILE__, __LINE__);
    m_szContent[0] = 0;
}

void String::ToLowerCase()
{
    if (m_szContent == nullptr)
        return;
    // The cast to unsigned char matters where qChar is signed: tolower is undefined for negative
    // values other than EOF.
    for (qChar* c = m_szContent; *c != 0; ++c)
        *c = static_cast<qChar>(std::tolower(static_cast<unsigned char>(*c)));
}

qInt32 String::Find(const qChar* szText) const
{
    if (IsNullOrEmpty(m_szContent) || IsNullOrEmpty(szText))
        return -1;
    const qChar* found = std::strstr(m_szContent, szText);
    return found != nullptr ? static_cast<qInt32>(found - m_szContent) : -1;
}

bool String::AreEqual(const qChar* szA, const qChar* szB)
{
    return std::strcmp(szA != nullptr ? szA : "", szB != nullptr ? szB : "") == 0;
}

String String::Adopt(qChar* szOwned)
{
    // Starting from null avoids allocating an empty text that the next line would lose.
    String adopted(nullptr);
    adopted.m_szContent = szOwned;
    return adopted;
}

qChar* String::Detach()
{
    qChar* chars = m_szContent;
    m_szContent = nullptr;
    return chars;
}

String operator+(const String& a, const qChar* b)
{
    return Concatenate(a.CStr(), b);
}

String operator+(const qChar* a, const String& b)
{
    return Concatenate(a, b.CStr());
}

String operator+(const String& a, const String& b)
{
    return Concatenate(a.CStr(), b.CStr());
}

} // namespace Vexmar
