#include "kz/base/kzUtf8.h"

namespace kz {

namespace {

// Number of bytes a sequence starting with this byte claims: 1 for single bytes and for bytes that
// cannot lead (they are taken alone), 2 to 4 for lead bytes.
inline int sequenceLength(unsigned char lead)
{
    if (lead < 0xC0)
        return 1;
    if (lead < 0xE0)
        return 2;
    if (lead < 0xF0)
        return 3;
    if (lead < 0xF8)
        return 4;
    return 1;
}

} // namespace

int utf8Encode(char* buffer, char16_t unit)
{
    const unsigned value = unit;
    if (value < 0x80) {
        buffer[0] = static_cast<char>(value);
        return 1;
    }
    if (value < 0x800) {
        buffer[0] = static_cast<char>(0xC0 | (value >> 6));
        buffer[1] = static_cast<char>(0x80 | (value & 0x3F));
        return 2;
    }
    buffer[0] = static_cast<char>(0xE0 | (value >> 12));
    buffer[1] = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
    buffer[2] = static_cast<char>(0x80 | (value & 0x3F));
    return 3;
}

int utf8Decode(const char* text, char16_t& result)
{
    const unsigned char lead = static_cast<unsigned char>(text[0]);
    if (lead == 0) {
        result = 0;
        return 0;
    }
    const int length = sequenceLength(lead);
    if (length == 1) {
        result = static_cast<char16_t>(lead < 0x80 ? lead : (lead & 0x3F));
        return 1;
    }
    unsigned value = lead & (0x7Fu >> length);
    int consumed = 1;
    while (consumed < length && text[consumed] != 0) {
        value = (value << 6) | (static_cast<unsigned char>(text[consumed]) & 0x3F);
        ++consumed;
    }
    result = static_cast<char16_t>(value);
    return consumed;
}

int utf8Length(const char* text)
{
    if (text == nullptr)
        return 0;
    int count = 0;
    while (*text != 0) {
        const int length = sequenceLength(static_cast<unsigned char>(*text));
        ++text;
        // The skipped bytes are not checked for being continuation bytes, but the terminator is
        // never skipped.
        for (int i = 1; i < length && *text != 0; ++i)
            ++text;
        ++count;
    }
    return count;
}

} // namespace kz
