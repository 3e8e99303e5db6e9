#include "kz/online/youtube/kzEscapeXml.h"

#include "kz/base/kzString.h"

#include <cstdio>
#include <cstring>

namespace kz::online {

namespace {


// A code point an XML document may hold.
bool isXmlChar(unsigned long code)
{
    return code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
           (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
}

// The length of the hexadecimal character reference at text ("&#x", one to six hex digits, ";",
// naming a character XML allows), or 0 when there is none: anything else would leave the entry
// unreadable, so its "&" is escaped.
std::size_t referenceLength(const char* text)
{
    if (std::strncmp(text, "&#x", 3) != 0)
        return 0;
    std::size_t digits = 0;
    unsigned long code = 0;
    for (int value = kz::hexDigitValue(text[3]); value >= 0 && digits < 7; value = kz::hexDigitValue(text[3 + ++digits]))
        code = code * 16 + static_cast<unsigned long>(value);
    if (digits == 0 || digits > 6 || text[3 + digits] != ';' || !isXmlChar(code))
        return 0;
    return 3 + digits + 1;
}

} // namespace

std::string escapeXml(const char* text)
{
    std::string out;
    if (text == nullptr)
        return out;
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte < 32) {
            // XML has no way to carry the other control characters: they show as U+FFFD.
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "&#x%02X;", byte);
            out += isXmlChar(byte) ? escaped : "&#xFFFD;";
            continue;
        }
        switch (byte) {
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': {
            const std::size_t length = referenceLength(c);
            if (length == 0) {
                out += "&amp;";
                break;
            }
            out.append(c, length);
            c += length - 1;
            break;
        }
        default: out += *c; break;
        }
    }
    return out;
}

} // namespace kz::online
