/*
 * Copies raw bytes into a vector the object owns and renders them as hexadecimal text.
 */
#include "ViroriDeze/Core/ByteArray.h"

namespace Vexmar {

ByteArray::ByteArray(const qByte* pBytes, qUnsignedInt32 uiLength) { Assign(pBytes, uiLength); }

void ByteArray::Assign(const qByte* pBytes, qUnsignedInt32 uiLength)
{
    // A null pointer or zero length empties the array, so pointer arithmetic never starts from
    // null.
    if (pBytes == nullptr || uiLength == 0)
        m_vBytes.clear();
    else
        m_vBytes.assign(pBytes, pBytes + uiLength);
}

String ByteArray::ToString() const
{
    static constexpr qChar kDigits[] = "0123456789abcdef";
    const qUnsignedInt32 uiLength = GetLength();
    String strText;
    strText.Reserve(2 * uiLength + 1);
    qChar* pOut = const_cast<qChar*>(strText.CStr());
    for (qUnsignedInt32 i = 0; i < uiLength; ++i) {
        // The high four bits come first: 0x3F gives '3', then 'f'.
        pOut[2 * i] = kDigits[m_vBytes[i] >> 4];
        pOut[2 * i + 1] = kDigits[m_vBytes[i] & 0xF];
    }
    pOut[2 * uiLength] = 0;
    return strText;
}

} // namespace Vexmar
