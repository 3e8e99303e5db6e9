/*
 * Holds UTF-8 text in a heap area that each conversion from Latin-1 replaces, and converts it back
 * into a caller's buffer. A pointer from GetText is valid only until the area is next replaced or
 * the object is destroyed.
 */
#include "ViroriDeze/Platform/Core/StringConverter.h"

#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/StringConversion.h"

#include <cstring>

namespace Vexmar {

StringConverter::StringConverter(qUnsignedInt32 uiLength)
{
    MakeArea(3 * uiLength);
}

StringConverter::~StringConverter()
{
    qSpecialDeleteArray(m_szArea);
}

void StringConverter::MakeArea(qUnsignedInt32 uiCapacity)
{
    qSpecialDeleteArray(m_szArea);
    // Never empty: even the empty text needs its NUL.
    m_uiCapacity = uiCapacity != 0 ? uiCapacity : 1;
    m_szArea = qSpecialNewArray(m_uiCapacity, __FILE__, __LINE__);
    m_szArea[0] = 0;
}

void StringConverter::FromLatin1(const qChar* szText, bool bForceNul)
{
    const qUnsignedInt32 length = szText != nullptr ? static_cast<qUnsignedInt32>(std::strlen(szText)) : 0;
    // Each Latin-1 byte needs at most two, so 3 characters get 7 bytes with the NUL. The old area
    // is released here, before the text is read, so szText must not point into it.
    MakeArea(2 * length + 1);
    StringConversion::Latin1ToUtf8(szText, m_szArea, m_uiCapacity);
    if (bForceNul)
        m_szArea[m_uiCapacity - 1] = 0;
}

void StringConverter::ToLatin1(qChar* szDest, qUnsignedInt16 uiDestSize, bool bForceNul) const
{
    StringConversion::Utf8ToLatin1(m_szArea != nullptr ? m_szArea : "", szDest, uiDestSize);
    if (bForceNul && szDest != nullptr && uiDestSize != 0)
        szDest[uiDestSize - 1] = 0;
}

qUnsignedInt16 StringConverter::CutTo(qUnsignedInt16 n)
{
    // n counts the NUL: CutTo(4) turns "abcdef" into "abc". Without an area the capacity is 0, so
    // the null pointer is not touched.
    if (n != 0 && n < m_uiCapacity)
        m_szArea[n - 1] = 0;
    return n;
}

} // namespace Vexmar
