/*
 * Turns the 4x4 blocks of formats 12, 13, 14, 33 and 34 into sixteen format-2 words and back.
 * Decoding is done here with integer arithmetic, while encoding reorders the pixels into bytes and
 * hands them to stb_dxt. Two helpers carry the decoding: one for 8-byte blocks of 3-bit indices,
 * one for 8-byte colour blocks, which the formats use alone or in pairs. A caller walking a level
 * uses the gather and scatter functions to move blocks between it and the word array. Nothing is
 * kept between calls.
 */
#include "kz/graphics/sw/kzTextureBlocks.h"

#include "kz/graphics/sw/kzPixelCursor.h"
#include "kz/graphics/kzPixelFormat.h"

#include <stb_dxt.h>

#include <algorithm>

namespace kz::graphics::blocks {

namespace {

// Each channel must already be 0-255, since nothing is masked and a larger value would spill into
// the channel above it.
uint32_t rgbaWord(uint32_t blue, uint32_t green, uint32_t red, uint32_t alpha)
{
    return blue | green << 8 | red << 16 | alpha << 24;
}

// The eight values of an alpha-style block and the value each pixel picks, as 8-bit numbers.
void decodeAlphaBlock(const uint8_t* block, uint8_t values[kBlockPixels])
{
    // The order of the two endpoints selects the table. With a0 = 70 and a1 = 0 the six steps
    // between are 60, 50, 40, 30, 20 and 10. Otherwise, equal endpoints included, there are four
    // steps, and entries 6 and 7 are fixed at 0 and 255.
    const uint32_t a0 = block[0];
    const uint32_t a1 = block[1];
    uint32_t table[8] = {a0, a1};
    if (a1 < a0) {
        for (uint32_t k = 1; k <= 6; ++k)
            table[k + 1] = ((7 - k) * a0 + k * a1) / 7;
    } else {
        for (uint32_t k = 1; k <= 4; ++k)
            table[k + 1] = ((5 - k) * a0 + k * a1) / 5;
        table[6] = 0;
        table[7] = 255;
    }
    // The six index bytes form one 48-bit little-endian number, so the loop starts at the last
    // byte to leave block[2] in the low bits. Pixel 0 then takes bits 0-2 and pixel 15 bits 45-47.
    uint64_t indices = 0;
    for (int i = 5; i >= 0; --i)
        indices = indices << 8 | block[2 + i];
    for (uint32_t p = 0; p < kBlockPixels; ++p)
        values[p] = uint8_t(table[(indices >> (3 * p)) & 7]);
}

// The sixteen colours of a colour block as format-2 words with the given alpha.
void decodeColourBlock(const uint8_t* block, uint32_t alpha, uint32_t pixels[kBlockPixels])
{
    const uint32_t c[2] = {uint32_t(block[0] | block[1] << 8), uint32_t(block[2] | block[3] << 8)};
    uint32_t red[4];
    uint32_t green[4];
    uint32_t blue[4];
    for (int k = 0; k < 2; ++k) {
        // Fields are widened by multiplying only, so a full red or blue field gives 31 * 8 = 248
        // and a full green one 63 * 4 = 252.
        red[k] = (c[k] >> 11) * 8;
        green[k] = ((c[k] >> 5) & 63) * 4;
        blue[k] = (c[k] & 31) * 8;
    }
    // Always four colours, whichever endpoint is larger.
    red[2] = (2 * red[0] + red[1]) / 3;
    green[2] = (2 * green[0] + green[1]) / 3;
    blue[2] = (2 * blue[0] + blue[1]) / 3;
    // Entry 2 lies nearer endpoint 0 and entry 3 nearer endpoint 1: reds of 240 and 0 give 160 and
    // 80.
    red[3] = (red[0] + 2 * red[1]) / 3;
    green[3] = (green[0] + 2 * green[1]) / 3;
    blue[3] = (blue[0] + 2 * blue[1]) / 3;
    for (uint32_t row = 0; row < 4; ++row) {
        const uint32_t bits = block[4 + row];
        for (uint32_t column = 0; column < 4; ++column) {
            // The leftmost pixel sits in the lowest two bits, so a row byte of 0xE4 picks entries
            // 0, 1, 2, 3 from left to right.
            const uint32_t k = (bits >> (2 * column)) & 3;
            pixels[row * 4 + column] = rgbaWord(blue[k], green[k], red[k], alpha);
        }
    }
}

} // namespace

bool isBlockFormat(uint32_t format)
{
    switch (format) {
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
    case code(PixelFormat::Block4):
    case code(PixelFormat::Block5):
        return true;
    default:
        return false;
    }
}

uint32_t storedBlockBytes(uint32_t format)
{
    switch (format) {
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block4):
        return 8;
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
    case code(PixelFormat::Block5):
        return 16;
    default:
        return 0;
    }
}

// The distance between blocks when a level is decoded. A result of 0 marks a format that is not
// made of blocks, and TextureConverter::decodeBlocks stops on it.
uint32_t decodedBlockBytes(uint32_t format)
{
    return format == code(PixelFormat::Block2) ? 8 : storedBlockBytes(format);
}

void decodeBlock(uint32_t format, const uint8_t* block, uint32_t pixels[kBlockPixels])
{
    uint8_t first[kBlockPixels];
    uint8_t second[kBlockPixels];
    switch (format) {
    case code(PixelFormat::Block1):
        decodeColourBlock(block, 255, pixels);
        break;
    case code(PixelFormat::Block2):
        decodeColourBlock(block, 0, pixels);
        break;
    case code(PixelFormat::Block3):
        // The alpha block comes first and the colour block 8 bytes after it. Colours are decoded
        // with alpha 0 so that the OR below can put the alpha in.
        decodeAlphaBlock(block, first);
        decodeColourBlock(block + 8, 0, pixels);
        for (uint32_t p = 0; p < kBlockPixels; ++p)
            pixels[p] |= uint32_t(first[p]) << 24;
        break;
    case code(PixelFormat::Block4):
        decodeAlphaBlock(block, first);
        for (uint32_t p = 0; p < kBlockPixels; ++p)
            pixels[p] = rgbaWord(0, 0, first[p], 255);
        break;
    case code(PixelFormat::Block5):
        decodeAlphaBlock(block, first);
        // Two blocks of the same layout follow each other, red in the first 8 bytes and green in
        // the second.
        decodeAlphaBlock(block + 8, second);
        for (uint32_t p = 0; p < kBlockPixels; ++p)
            pixels[p] = rgbaWord(0, second[p], first[p], 255);
        break;
    default:
        // Gives the caller defined pixels for a format that has no blocks.
        std::fill(pixels, pixels + kBlockPixels, 0u);
        break;
    }
}

void encodeBlock(uint32_t format, const uint32_t pixels[kBlockPixels], bool dither, uint8_t* block)
{
    // The compressor takes red, green, blue and alpha bytes; a format-2 word holds blue first.
    unsigned char bytes[kBlockPixels * 4];
    // Only the colour formats use the mode; the one- and two-channel compressors take none.
    const int mode = dither ? STB_DXT_DITHER : STB_DXT_NORMAL;
    switch (format) {
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
        for (uint32_t p = 0; p < kBlockPixels; ++p) {
            const uint32_t word = pixels[p];
            bytes[4 * p] = uint8_t(word >> 16);
            bytes[4 * p + 1] = uint8_t(word >> 8);
            bytes[4 * p + 2] = uint8_t(word);
            bytes[4 * p + 3] = uint8_t(word >> 24);
        }
        // With the alpha flag set the compressor writes 16 bytes, alpha block first, which is the
        // layout decodeBlock reads for format 14. Without it only 8 bytes are written.
        stb_compress_dxt_block(block, bytes, format == code(PixelFormat::Block3) ? 1 : 0, mode);
        break;
    case code(PixelFormat::Block4):
        // This compressor reads one byte a pixel, so red is packed tightly into the first 16
        // bytes.
        for (uint32_t p = 0; p < kBlockPixels; ++p)
            bytes[p] = uint8_t(pixels[p] >> 16);
        stb_compress_bc4_block(block, bytes);
        break;
    case code(PixelFormat::Block5):
        for (uint32_t p = 0; p < kBlockPixels; ++p) {
            bytes[2 * p] = uint8_t(pixels[p] >> 16);
            bytes[2 * p + 1] = uint8_t(pixels[p] >> 8);
        }
        stb_compress_bc5_block(block, bytes);
        break;
    default:
        break;
    }
}

void gatherBlock(const uint8_t* level, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                 uint32_t pixels[kBlockPixels])
{
    // Byte offsets of the four columns, clamped once for all rows. At x = 4 in a level 6 wide the
    // columns are 4, 5, 5, 5 and the offsets 16, 20, 20, 20.
    uint32_t columns[4];
    for (uint32_t column = 0; column < 4; ++column)
        columns[column] = std::min(x + column, width - 1) * 4;
    for (uint32_t row = 0; row < 4; ++row) {
        // The row is widened before the multiplication so that a large level does not overflow 32
        // bits.
        const uint8_t* line = level + size_t(std::min(y + row, height - 1)) * width * 4;
        for (uint32_t column = 0; column < 4; ++column)
            pixels[row * 4 + column] = pixel_detail::load(line + columns[column], 4);
    }
}

void scatterBlock(const uint32_t pixels[kBlockPixels], uint8_t* level, uint32_t width, uint32_t height, uint32_t x,
                  uint32_t y)
{
    // Clips where gatherBlock repeats: at x = 4 in a level 6 wide only columns 0 and 1 are
    // written, and the rest of the block is dropped.
    for (uint32_t row = 0; row < 4 && y + row < height; ++row) {
        for (uint32_t column = 0; column < 4 && x + column < width; ++column)
            pixel_detail::store(level + (uint64_t(y + row) * width + x + column) * 4, pixels[row * 4 + column], 4);
    }
}

} // namespace kz::graphics::blocks
