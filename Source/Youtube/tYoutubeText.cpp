/*
 * Turns text into XML-safe text and pulls name and value pairs out of JSON text. The escaper walks
 * its input byte by byte and asks a helper at each ampersand whether a ready-made reference starts
 * there. The scanner keeps its cursor, mode and quote state between calls, so successive calls to
 * next continue through the same text. Its values come back raw, and the two static helpers then
 * turn them into a string or a number.
 */
#include "Source/Youtube/tYoutubeText.h"

#include <climits>
#include <cstdlib>

namespace SnsGraph {

namespace {

const char kHexDigits[] = "0123456789ABCDEF";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The length of the reference "&#xH...;" at text[at] when it names a character XML 1.0 allows;
// 0 otherwise.
size_t allowedReferenceLength(const std::string& text, size_t at)
{
    // Near the end of the text compare sees fewer than three characters, which simply doesn't
    // match.
    if (text.compare(at, 3, "&#x") != 0)
        return 0;
    uint32_t code = 0;
    size_t i = at + 3;
    for (; i < text.size() && hexValue(text[i]) >= 0; ++i) {
        // A seventh digit rejects the reference, leading zeros included, so code stays within 24
        // bits and can't overflow.
        if (i - (at + 3) >= 6)
            return 0;
        code = code * 16 + uint32_t(hexValue(text[i]));
    }
    if (i == at + 3 || i >= text.size() || text[i] != ';')
        return 0;
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                         (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
    return allowed ? i + 1 - at : 0;
}

} // namespace

std::string escapeXml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so bytes from 128 up pass the range tests below and give table indexes from 0
        // to 15.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '&':
            if (const size_t kept = allowedReferenceLength(text, i)) {
                out.append(text, i, kept);
                // The loop's own increment steps over the last character: for "&#x41;" kept is 6,
                // so i moves 5 here and 1 there.
                i += kept - 1;
            } else {
                out += "&amp;";
            }
            continue;
        case '"':
            out += "&quot;";
            continue;
        case '\'':
            out += "&apos;";
            continue;
        case '<':
            out += "&lt;";
            continue;
        case '>':
            out += "&gt;";
            continue;
        default:
            break;
        }
        if (c >= 32 && c <= 127) {
            out += char(c);
        } else if (c == '\t' || c == '\n' || c == '\r' || c >= 128) {
            out += "&#x";
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
            out += ';';
        } else {
            out += "&#xFFFD;";
        }
    }
    return out;
}

void JsonPairScanner::append(char c)
{
    if (m_mode == 0 && m_nameLength < kFieldBytes - 1)
        m_name[m_nameLength++] = c;
    else if (m_mode == 2 && m_valueLength < kFieldBytes - 1)
        m_value[m_valueLength++] = c;
}

// Advances the mode only when the current field has characters, so runs of blanks change nothing.
// Mode 1 is left by a colon alone.
void JsonPairScanner::endField()
{
    if (m_nameLength == 0 && m_valueLength == 0)
        return;
    if (m_mode == 0 && m_nameLength > 0)
        m_mode = 1;
    else if (m_mode == 2 && m_valueLength > 0)
        m_mode = 0;
}

bool JsonPairScanner::next(std::string& name, std::string& value)
{
    m_nameLength = 0;
    m_valueLength = 0;
    // The text's end is never stepped over.
    while (*m_cursor != '\0') {
        const char c = *m_cursor;
        switch (c) {
        case '\n':
        case '\r':
            endField();
            break;
        case '\t':
        case ' ':
        case ',':
            if (m_inQuotes)
                append(c);
            else
                endField();
            break;
        case '"':
            m_inQuotes = !m_inQuotes;
            append(c);
            break;
        case ':':
            if (m_mode == 1) {
                endField();
                m_mode = 2;
            } else {
                append(c);
            }
            break;
        case '{':
            break;
        case '}':
            endField();
            break;
        default:
            append(c);
            break;
        }
        ++m_cursor;
        // Tested after the cursor has moved, so the delimiter that closed the value is already
        // consumed when the next call starts.
        if (m_mode == 0 && m_nameLength > 0 && m_valueLength > 0)
            break;
    }
    // A value cut off by the end of the text still counts as a pair.
    if (m_nameLength == 0 || m_valueLength == 0)
        return false;
    name.assign(m_name, m_nameLength);
    value.assign(m_value, m_valueLength);
    return true;
}

std::string JsonPairScanner::stringValue(const std::string& value)
{
    // substr(1) would throw on an empty string; on a single character it gives an empty one.
    if (value.empty())
        return std::string();
    const size_t end = value.find('"', 1);
    return value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

int32_t JsonPairScanner::numberValue(const std::string& value)
{
    // strtoll saturates at the 64-bit limits, so longer digit runs still clamp correctly:
    // "3000000000" gives INT32_MAX.
    const long long number = std::strtoll(value.c_str(), nullptr, 10);
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

} // namespace SnsGraph
