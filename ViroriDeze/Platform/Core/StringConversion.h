#pragma once

#include "ViroriDeze/Platform/Core/PlatformTypes.h"

namespace Vexmar {

// Conversions between Latin-1 and UTF-8, copies between the SDK's two character types (the same
// 8-bit type here), and between bytes and hexadecimal text. Destinations keep one byte for the NUL.
class StringConversion {
public:
    // Each byte from 0x80 up becomes two bytes; stops before a character that does not fit.
    static void Latin1ToUtf8(const qChar* szTSrc, qChar* szADest, qUnsignedInt32 uiDestLength);
    // Two-byte sequences become one byte. Any other non-ASCII byte is a bad character: the
    // destination becomes empty and the index is logged as a warning.
    static void Utf8ToLatin1(const qChar* szSrc, qChar* szDest, qUnsignedInt32 uiDestLength);

    // The text must fit with its NUL; text that does not is cut to fit after the failed check.
    static void CopyAToT(const qChar* szASrc, qChar* szTDest, qUnsignedInt32 uiDestLength);
    static void CopyTToA(const qChar* szTSrc, qChar* szADest, qUnsignedInt32 uiDestLength);
    // A new array (with its size word) holding a copy; release it with qSpecialDeleteArray.
    static void CopyToNewArray(const qChar* szTSrc, qChar** pszADest);

    // Two upper-case digits per byte, as many whole bytes as fit beside the NUL; answers the
    // characters written.
    static qUnsignedInt32 BytesToHex(const qByte* pBytes, qUnsignedInt32 uiCount, qChar* szDest,
                                     qUnsignedInt32 uiDestLength);
    // Each pair of digits, high digit first, gives one byte; stops at a pair that is not
    // hexadecimal or when the destination is full. Answers the bytes written.
    static qUnsignedInt32 HexToBytes(const qChar* szHex, qByte* pDest, qUnsignedInt32 uiDestLength);
};

} // namespace Vexmar
