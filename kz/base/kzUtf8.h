#pragma once

namespace kz {

// UTF-8 coding of 16-bit units. Characters beyond U+FFFF are not represented: surrogate halves are
// encoded one by one, and decoded characters keep only their low 16 bits.

// Writes one unit as 1 to 3 bytes (no terminator) and returns the number of bytes written.
int utf8Encode(char* buffer, char16_t unit);

// Decodes one character at text. Returns the bytes consumed: 0 at the terminator, otherwise the
// lead byte and as many of its continuation bytes as come before the terminator. A byte that
// cannot start a sequence (a stray continuation byte, 0xF8..0xFF) decodes alone to its low six bits.
int utf8Decode(const char* text, char16_t& result);

// Number of characters up to the terminator, counted the way utf8Decode consumes them; 0 for null.
int utf8Length(const char* text);

} // namespace kz
