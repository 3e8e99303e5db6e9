#pragma once

#include "kz/swf/render/bitmap_info.h"

#include <cstdint>
#include <string>

namespace gameswf {

// A text field's font: its name and style, with glyphs and kerning from the host's glyph
// provider at a pixel size. Glyph coordinates are in pixels of that size unless
// `glyphs_in_twips` says twentieths.
struct font {
    std::string name;
    bool bold = false;
    bool italic = false;
    float descent = 0;
    float leading = 0;
    bool glyphs_in_twips = false;

    // A counted glyph bitmap (owned by the caller) or null; bounds x0, x1, y0, y1 as fractions of
    // the bitmap and the advance in pixels at `pixel_size`.
    bitmap_info* get_glyph(uint32_t code, float pixel_size, float* bounds, float* advance) const;
    // The kerning between two codes in pixels at `pixel_size`; 0 without a provider.
    float get_kerning(uint32_t a, uint32_t b, float pixel_size) const;
};

// Where a line may break: after tab, carriage return, space and U+3000, and between two
// characters unless the second may not start a line (closing punctuation, small kana, prolonged
// sound marks) or the first may not end one (opening brackets).
bool is_break_character(char16_t c);
bool may_break_between(char16_t before, char16_t after);

} // namespace gameswf
