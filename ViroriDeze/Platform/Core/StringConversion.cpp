/*
 * Converts text between Latin-1 and UTF-8 and between bytes and hexadecimal digits, and makes
 * bounded or newly allocated copies. The functions share no state and write into the caller's
 * buffer, except for the one that allocates an array. Text output is bounded by the destination
 * length and ends with a NUL inside it. Most pointer arguments are checked and then tested again,
 * so that nothing is written if execution continues after a failed check.
 */
#include "ViroriDeze/Platform/Core/StringConversion.h"

#include "ViroriDeze/Platform/Core/EventLog.h"
#include "ViroriDeze/Platform/Core/SpecialNewDelete.h"
#include "ViroriDeze/Platform/Core/StringStream.h"
#include "ViroriDeze/Platform/Core/SystemCheck.h"

#include <cstring>

namespace Vexmar {

namespace {

#define _tcslen std::strlen

// Copies as much of the text as fits beside the NUL.
void CopyBounded(const qChar* szSrc, qChar* szDest, qUnsignedInt32 uiDestLength)
{
    if (szSrc == nullptr || szDest == nullptr || uiDestLength == 0)
        return;
    // One byte is held back for the NUL, so "hello" into 4 bytes becomes "hel". The zero test
    // above keeps the subtraction from wrapping.
    const std::size_t length = strnlen(szSrc, uiDestLength - 1);
    std::memcpy(szDest, szSrc, length);
    szDest[length] = 0;
}

int HexDigit(qChar c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

void StringConversion::Latin1ToUtf8(const qChar* szTSrc, qChar* szADest, qUnsignedInt32 uiDestLength)
{
    VX_SYSTEMCHECK(szTSrc && szADest && uiDestLength);
    if (!(szTSrc && szADest && uiDestLength))
        return;
    qUnsignedInt32 out = 0;
    for (const qChar* at = szTSrc; *at != 0; ++at) {
        const qByte b = static_cast<qByte>(*at);
        const qUnsignedInt32 width = b < 0x80 ? 1 : 2;
        // Tests the whole character plus the NUL, so a two-byte sequence is never split. With 4
        // bytes, a first two-byte character fits (0 + 2 + 1 = 3) and a second does not (2 + 2 + 1
        // = 5).
        if (out + width + 1 > uiDestLength)
            break;
        if (width == 1) {
            szADest[out++] = static_cast<qChar>(b);
        } else {
            // Byte 0xE9 becomes 0xC3 0xA9: the top two bits go into the first byte and the low six
            // into the second.
            szADest[out++] = static_cast<qChar>(0xC0 | (b >> 6));
            szADest[out++] = static_cast<qChar>(0x80 | (b & 0x3F));
        }
    }
    szADest[out] = 0;
}

void StringConversion::Utf8ToLatin1(const qChar* szSrc, qChar* szDest, qUnsignedInt32 uiDestLength)
{
    VX_SYSTEMCHECK(szSrc && szDest);
    if (!(szSrc && szDest) || uiDestLength == 0)
        return;
    qUnsignedInt32 out = 0;
    // A full destination ends the loop quietly, so a bad character beyond that point is not
    // reported.
    for (qUnsignedInt32 index = 0; szSrc[index] != 0 && out + 1 < uiDestLength; ++index) {
        const qByte b = static_cast<qByte>(szSrc[index]);
        if (b < 0x80) {
            szDest[out++] = static_cast<qChar>(b);
            continue;
        }
        const qByte following = static_cast<qByte>(szSrc[index + 1]);
        // Requiring a following byte keeps the extra index step from jumping over the source's
        // NUL.
        if (b >= 0xC0 && b <= 0xDF && following != 0) {
            // For 0xC3 0xA9 this is 195 * 64 + 169 - 128 = 12521, whose low eight bits are 0xE9.
            // The mask drops the lead byte's marker bits.
            szDest[out++] = static_cast<qChar>((b * 64 + following - 128) & 0xFF);
            ++index;
            continue;
        }
        // Characters already converted are given up too; the caller sees an empty text rather than
        // a partial one.
        szDest[0] = 0;
        if (EventLog::Admits(EventLog::Warning)) {
            StringStream line;
            line << "Utf8ToLatin1: Index of bad character " << index << ", char = " << Hex << qUnsignedInt32(b);
            EventLog::GetInstance()->Printf(EventLog::Warning, "%s", line.CStr());
        }
        return;
    }
    szDest[out] = 0;
}

void StringConversion::CopyAToT(const qChar* szASrc, qChar* szTDest, qUnsignedInt32 uiDestLength)
{
    VX_SYSTEMCHECK(szASrc && szTDest);
    // The length is measured only when both pointers are set. The comparison is strict because the
    // NUL needs a place as well.
    if (szASrc && szTDest)
        VX_SYSTEMCHECK(_tcslen(szASrc) < uiDestLength);
    CopyBounded(szASrc, szTDest, uiDestLength);
}

void StringConversion::CopyTToA(const qChar* szTSrc, qChar* szADest, qUnsignedInt32 uiDestLength)
{
    VX_SYSTEMCHECK(szADest && szTSrc);
    if (szADest && szTSrc)
        VX_SYSTEMCHECK(_tcslen(szTSrc) < uiDestLength);
    CopyBounded(szTSrc, szADest, uiDestLength);
}

void StringConversion::CopyToNewArray(const qChar* szTSrc, qChar** pszADest)
{
    VX_SYSTEMCHECK(szTSrc && pszADest);
    if (!(szTSrc && pszADest))
        return;
    // The size includes the NUL, so the copy below brings it along.
    const qUnsignedInt32 size = static_cast<qUnsignedInt32>(std::strlen(szTSrc) + 1);
    *pszADest = qSpecialNewArray(size, __FILE__, __LINE__);
    std::memcpy(*pszADest, szTSrc, size);
}

qUnsignedInt32 StringConversion::BytesToHex(const qByte* pBytes, qUnsignedInt32 uiCount, qChar* szDest,
                                            qUnsignedInt32 uiDestLength)
{
    static const qChar kDigits[] = "0123456789ABCDEF";
    if (szDest == nullptr || uiDestLength == 0)
        return 0;
    qUnsignedInt32 out = 0;
    // Both digits and the NUL must fit: 5 bytes take two source bytes, while 4 bytes take only
    // one.
    for (qUnsignedInt32 i = 0; i < uiCount && out + 2 < uiDestLength; ++i) {
        szDest[out++] = kDigits[pBytes[i] >> 4];
        szDest[out++] = kDigits[pBytes[i] & 0xF];
    }
    szDest[out] = 0;
    return out;
}

qUnsignedInt32 StringConversion::HexToBytes(const qChar* szHex, qByte* pDest, qUnsignedInt32 uiDestLength)
{
    if (szHex == nullptr || pDest == nullptr)
        return 0;
    // An odd last digit is ignored, so "1A2" gives the single byte 0x1A (1 * 16 + 10 = 26).
    const std::size_t pairs = std::strlen(szHex) / 2;
    qUnsignedInt32 out = 0;
    for (std::size_t i = 0; i < pairs && out < uiDestLength; ++i) {
        const int high = HexDigit(szHex[2 * i]);
        const int low = HexDigit(szHex[2 * i + 1]);
        // Bytes decoded before the bad pair stay in the destination and are counted in the result.
        if (high < 0 || low < 0)
            break;
        pDest[out++] = static_cast<qByte>(high * 16 + low);
    }
    return out;
}

#undef _tcslen

} // namespace Vexmar
