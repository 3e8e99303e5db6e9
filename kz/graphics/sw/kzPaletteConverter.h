#pragma once

#include <cstdint>

namespace kz::graphics {

class Texture;

// Converts a texture to one of the palette formats: 5 (8-bit index), 11 (4-bit), 16 (2-bit) and
// 17 (5-bit index with 3-bit alpha). One palette serves every level. It holds the image's exact
// colours when they fit and error diffusion is off, and is otherwise learned by NeuQuant; pixels map
// to their nearest entry, with Floyd-Steinberg diffusion of the error when dither is on.
//
// With palette entries of format 15 (one alpha bit) every palette format but 17 keeps entry 0 for
// transparent black, taken by every pixel whose alpha is below 127.
class PaletteConverter {
public:
    PaletteConverter(bool dither, float learningScale, int32_t paletteFormat)
        : m_dither(dither), m_learningScale(learningScale), m_paletteFormat(paletteFormat)
    {
    }

    // A new two-dimensional texture of the source's size and level count whose raw software data
    // owns the palette and is marked as palette-converted. Null, logged, for a target that is not a
    // palette format, a palette format whose entries cannot hold colours, or a source without data.
    Texture* convert(Texture& source, uint32_t format) const;

    // Index bits of a palette format (8, 4, 2, 5); 0 for any other format.
    static int32_t indexBits(uint32_t format);
    // Learning cycles for a palette of that many entries: 16, 32 or 128 scaled, at least 1.
    static int32_t learningCycles(float scale, int32_t entries);
    // Whether palette entries of the format can be written and read back as colours.
    static bool holdsColours(int32_t paletteFormat);

private:
    bool m_dither;
    float m_learningScale;
    int32_t m_paletteFormat;
};

} // namespace kz::graphics
