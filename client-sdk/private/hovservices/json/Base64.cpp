/*
 * Converts between raw bytes and Base64 text, three bytes to four characters of six bits each.
 * Both directions share one alphabet string: encoding indexes it, decoding searches it. The
 * decoder collects its bytes in a std::string, and the byte-vector form is a copy of that result.
 */
#include "client-sdk/private/hovservices/json/Base64.h"

#include <cstring>

namespace hs {

namespace {

const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Letters and digits as the C locale classifies them, whatever the process's locale.
bool isBase64Character(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

Vexmar::String base64Encode(const std::uint8_t* pBytes, std::size_t uiCount)
{
    std::string text;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    text.reserve((uiCount + 2) / 3 * 4);
    for (std::size_t i = 0; i < uiCount; i += 3) {
        const std::size_t uiGroup = uiCount - i < 3 ? uiCount - i : 3;
        std::uint8_t group[3] = {};
        std::memcpy(group, pBytes + i, uiGroup);
        const char characters[4] = {kAlphabet[group[0] >> 2], kAlphabet[((group[0] & 0x03) << 4) | (group[1] >> 4)],
                                    kAlphabet[((group[1] & 0x0F) << 2) | (group[2] >> 6)], kAlphabet[group[2] & 0x3F]};
        // A group of n bytes fills n + 1 characters: the single byte 0x4D gives the indices 19 and
        // 16, so "TQ", and then "==".
        text.append(characters, uiGroup + 1);
        text.append(3 - uiGroup, '=');
    }
    return Vexmar::String(text.c_str());
}

std::string base64Decode(const Vexmar::qChar* szText)
{
    std::string bytes;
    if (szText == nullptr)
        return bytes;
    std::uint8_t group[4] = {};
    std::size_t uiFilled = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(szText); *p != '\0' && isBase64Character(*p); ++p) {
        // The loop condition admits alphabet characters only, so find() yields 0 to 63.
        group[uiFilled++] = static_cast<std::uint8_t>(kAlphabet.find(static_cast<char>(*p)));
        if (uiFilled < 4)
            continue;
        bytes.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
        bytes.push_back(static_cast<char>((group[1] << 4) | (group[2] >> 2)));
        bytes.push_back(static_cast<char>((group[2] << 6) | group[3]));
        uiFilled = 0;
    }
    // One leftover character holds just six bits and gives no byte; two give one byte and three
    // give two, so "TQ" decodes to (19 << 2) | (16 >> 4) = 77.
    if (uiFilled >= 2) {
        for (std::size_t i = uiFilled; i < 4; ++i)
            group[i] = 0;
        bytes.push_back(static_cast<char>((group[0] << 2) | (group[1] >> 4)));
        if (uiFilled == 3)
            bytes.push_back(static_cast<char>((group[1] << 4) | (group[2] >> 2)));
    }
    return bytes;
}

std::vector<std::uint8_t> base64DecodeBytes(const Vexmar::String& text)
{
    const std::string bytes = base64Decode(text.CStr());
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace hs
