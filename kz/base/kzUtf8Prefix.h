#pragma once

#include <cstddef>

namespace kz {

// The length of the text's longest start of at most max bytes that ends between two UTF-8
// characters: the whole length when it fits, else max moved back off continuation bytes.
inline size_t utf8PrefixLength(const char* text, size_t length, size_t max)
{
    if (length <= max)
        return length;
    size_t cut = max;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

} // namespace kz
