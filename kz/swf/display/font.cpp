/*
 * Scales the glyph provider's metrics to a font's pixel size and decides where a line of text may
 * break. The two halves share no state: the font methods ask for the provider on each call, and
 * the break test works from two fixed character tables.
 */
#include "kz/swf/display/font.h"

#include "kz/swf/render/render_handler.h"

#include <algorithm>
#include <iterator>

namespace gameswf {

namespace {

// The glyph provider renders at a 256-pixel em: it answers advances in 1/1024 of that em and
// kerning in its pixels; other sizes scale them.
constexpr float kProviderAdvanceUnits = 1024.0f;
constexpr float kProviderKerningPixels = 256.0f;

// Must stay in ascending code order, here and in the table below, because lookups use a binary
// search; a character put in out of order may not be found.
constexpr char16_t kNoLineStart[] = {u'!', u')', u',', u'.', u':', u';', u'?', u']', u'}', u'\u3001', u'\u3002', u'\u3005', u'\u3009',
    u'\u300B', u'\u300D', u'\u300F', u'\u3011', u'\u3015', u'\u3041', u'\u3043', u'\u3045', u'\u3047', u'\u3049', u'\u3063', u'\u3083',
    u'\u3085', u'\u3087', u'\u308E', u'\u309D', u'\u309E', u'\u30A1', u'\u30A3', u'\u30A5', u'\u30A7', u'\u30A9', u'\u30C3', u'\u30E3',
    u'\u30E5', u'\u30E7', u'\u30EE', u'\u30F5', u'\u30F6', u'\u30FB', u'\u30FC', u'\u30FD', u'\u30FE', u'\uFF01', u'\uFF09', u'\uFF0C',
    u'\uFF0E', u'\uFF1A', u'\uFF1B', u'\uFF1F', u'\uFF3D', u'\uFF5D', u'\uFF61', u'\uFF63', u'\uFF64', u'\uFF65'};
constexpr char16_t kNoLineEnd[] = {u'(', u'[', u'{', u'\u3008', u'\u300A', u'\u300C', u'\u300E', u'\u3010', u'\u3014', u'\uFF08', u'\uFF3B',
    u'\uFF5B', u'\uFF62'};

bool in(const char16_t* begin, const char16_t* end, char16_t c)
{
    return std::binary_search(begin, end, c);
}

} // namespace

// Without a provider the outputs are left untouched, so callers set them first. Only the advance
// is scaled: 512 at 20 pixels becomes 10.
bitmap_info* font::get_glyph(uint32_t code, float pixel_size, float* bounds, float* advance) const
{
    glyph_provider* provider = get_glyph_provider();
    if (provider == nullptr)
        return nullptr;
    bitmap_info* glyph = provider->get_glyph(code, name.c_str(), bold, italic, bounds, advance);
    if (advance != nullptr)
        *advance *= pixel_size / kProviderAdvanceUnits;
    return glyph;
}

// A provider answer of -8 at 32 pixels becomes -1.
float font::get_kerning(uint32_t a, uint32_t b, float pixel_size) const
{
    glyph_provider* provider = get_glyph_provider();
    return provider != nullptr ? provider->get_kerning(a, b, name.c_str(), bold, italic) * pixel_size / kProviderKerningPixels : 0.0f;
}

bool is_break_character(char16_t c)
{
    return c == u'\t' || c == u'\r' || c == u' ' || c == u'\u3000';
}

// The two tables are checked first and win over spaces: a space before "!" gives no break. A break
// comes after a space, not in front of it, so "a" followed by a space answers false.
bool may_break_between(char16_t before, char16_t after)
{
    if (in(std::begin(kNoLineStart), std::end(kNoLineStart), after) || in(std::begin(kNoLineEnd), std::end(kNoLineEnd), before))
        return false;
    if (is_break_character(before))
        return true;
    // Ideographs and kana break anywhere; other scripts at spaces only.
    const auto wide = [](char16_t c) { return c >= 0x2E80 && c <= 0xFFEF; };
    // One wide neighbour is enough: a Latin letter next to a kanji may be split from it, two Latin
    // letters may not.
    return wide(before) || wide(after);
}

} // namespace gameswf
