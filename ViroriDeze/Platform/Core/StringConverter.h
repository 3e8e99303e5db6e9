#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// A heap character area for Latin-1/UTF-8 conversions.
class StringConverter {
public:
    StringConverter() = default;
    // An area for a text of the given length in UTF-8 (3 bytes a character).
    explicit StringConverter(qUnsignedInt32 uiLength);
    ~StringConverter();
    StringConverter(const StringConverter&) = delete;
    StringConverter& operator=(const StringConverter&) = delete;

    // Replaces the area with one of 2 x length + 1 bytes holding the UTF-8 form of the Latin-1 text.
    void FromLatin1(const qChar* szText, bool bForceNul = false);
    // The area's text in Latin-1 into the caller's buffer.
    void ToLatin1(qChar* szDest, qUnsignedInt16 uiDestSize, bool bForceNul = false) const;
    // When n is below the capacity, the byte at n - 1 becomes NUL; answers n.
    qUnsignedInt16 CutTo(qUnsignedInt16 n);

    const qChar* GetText() const { return m_szArea; }
    qUnsignedInt32 GetCapacity() const { return m_uiCapacity; }

private:
    void MakeArea(qUnsignedInt32 uiCapacity);

    qChar* m_szArea = nullptr;
    qUnsignedInt32 m_uiCapacity = 0;
};

} // namespace Vexmar
