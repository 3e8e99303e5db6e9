#pragma once

#include "kz/swf/render/bitmap_info.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {
class Texture;
}

namespace kz {

// A menu bitmap over an engine texture. The texture lives in the bitmap slot table, not in the
// bitmap, so that the displaying thread looks it up under the table's lock while movies load and
// unload on other threads. Images are stored block-compressed at sizes padded to multiples of 32;
// glyph coverage goes into the glyph atlas.
class bitmap_info_kz : public gameswf::bitmap_info {
public:
    // An image's texture size: each side rounded up to a multiple of 32.
    static int paddedSize(int size) { return (size + 31) & ~31; }
    // An image (rows of width x bytesPerPixel bytes, 3 or 4) resampled by nearest neighbour over
    // its padded size, as the four bytes blue, green, red, alpha a texel (alpha 255 without one).
    static std::vector<uint8_t> paddedTexels(const uint8_t* pixels, int width, int height, int bytesPerPixel);

    // Each comes with the one count the caller owns.
    static bitmap_info_kz* createEmpty();
    // width x height coverage bytes, one a pixel.
    static bitmap_info_kz* createAlpha(int width, int height, const uint8_t* bytes);
    // Takes over the caller's reference of the texture.
    static bitmap_info_kz* createOverTexture(graphics::Texture* texture);
    static bitmap_info_kz* createRgb(const gameswf::image_rgb& image);
    static bitmap_info_kz* createRgba(const gameswf::image_rgba& image);
    // The texture the texture manager has under the name; a name it cannot load gives an empty
    // bitmap of size 0 and one log line.
    static bitmap_info_kz* createFromFile(const char* name);

    int get_width() const override { return m_width; }
    int get_height() const override { return m_height; }
    bool isEmpty() const { return m_empty; }
    int slot() const { return m_slot; }
    // False once the render handler that the bitmap was made under has ended: its texture went
    // with it, and its slot may belong to another bitmap now.
    bool isLive() const;
    // The texture in this bitmap's slot, or null.
    graphics::Texture* getTexture() const;

    // Shows what the other bitmap shows: its texture with an added reference, its size and kind.
    void assign(const bitmap_info_kz& other);

private:
    bitmap_info_kz();
    ~bitmap_info_kz() override;

    // The padded device texture of an image in the block format given.
    template <typename Image>
    static bitmap_info_kz* createFromImage(const Image& image, int bytesPerPixel, uint32_t format);
    // Gives back what this bitmap holds in its slot, leaving the entry in place.
    void releaseTexture();

    int m_slot = -1;
    uint32_t m_generation = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_empty = false;
};

} // namespace kz
