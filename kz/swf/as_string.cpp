/*
 * Creates and frees the shared text and converts between its UTF-8 bytes and UTF-16 units. Both
 * converters walk the input once, one code point at a time. Malformed input is carried over rather
 * than refused, so neither reports an error.
 */
#include "kz/swf/as_string.h"

namespace gameswf {

void as_string::destroy() const
{
    delete this;
}

// The new string starts with a count of one, which the caller owns and gives up through release().
as_string* as_string::make(std::string_view text)
{
    return new as_string(text);
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t code = c;
        if (c >= 0xF0 && c < 0xF8) {
            extra = 3;
            code = c & 0x07;
        } else if (c >= 0xE0) {
            extra = c < 0xF0 ? 2 : 0;
            code = c & 0x0F;
        } else if (c >= 0xC0) {
            extra = 1;
            code = c & 0x1F;
        }
        // The last continuation byte must lie inside the text: E2 82 at the end fails and becomes
        // two units, 00E2 and 0082.
        bool valid = c < 0x80 || (extra > 0 && i + static_cast<size_t>(extra) < text.size());
        for (int k = 1; valid && k <= extra; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                valid = false;
            else
                code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back(static_cast<char16_t>(c));
            ++i;
            continue;
        }
        i += 1 + static_cast<size_t>(extra);
        if (code >= 0x10000) {
            // The bytes F0 9F 98 80 decode to 1F600; less 10000 that is F600, split into D83D and
            // DE00 (all hexadecimal).
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        // Only a high surrogate followed by a low one is joined; a lone one falls to the
        // three-byte form, D800 becoming ED A0 80.
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (code < 0x80) {
            out.push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (code >> 6)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (code >> 12)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (code >> 18)));
            out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    return out;
}

} // namespace gameswf
