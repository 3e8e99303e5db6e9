#pragma once

#include <cstdint>

namespace kz::graphics::blocks {

// The 4x4 block formats: 12 (colour), 13 (colour in a 16-byte block), 14 (alpha and colour),
// 33 (one channel) and 34 (two channels). Pixels come and go as format-2 words (blue in bits 0-7,
// green 8-15, red 16-23, alpha 24-31).

constexpr uint32_t kBlockPixels = 16;
// The most bytes one block takes.
constexpr uint32_t kMaxBlockBytes = 16;

bool isBlockFormat(uint32_t format);

// Bytes one 4x4 block of the format takes in a level: 8 for 12 and 33, 16 for 13, 14 and 34.
uint32_t storedBlockBytes(uint32_t format);

// Bytes the decoder takes for one block: format 13 is read as 8-byte colour blocks.
uint32_t decodedBlockBytes(uint32_t format);

// The sixteen pixels of one block, row by row. Format 12 gives alpha 255, format 13 alpha 0,
// formats 33 and 34 blue 0 and alpha 255 (and green 0 for 33).
void decodeBlock(uint32_t format, const uint8_t* block, uint32_t pixels[kBlockPixels]);

// One block of the format from sixteen pixels, into storedBlockBytes bytes. Format 13 gets its
// colour block in the first 8 bytes and leaves the rest as it was.
void encodeBlock(uint32_t format, const uint32_t pixels[kBlockPixels], bool dither, uint8_t* block);

// The 4x4 pixels of a format-2 level of width x height from (x, y); rows and columns past the
// level repeat its last row and column. The level must hold at least one pixel.
void gatherBlock(const uint8_t* level, uint32_t width, uint32_t height, uint32_t x, uint32_t y,
                 uint32_t pixels[kBlockPixels]);

// Writes the pixels of a block that lie inside a format-2 level of width x height at (x, y).
void scatterBlock(const uint32_t pixels[kBlockPixels], uint8_t* level, uint32_t width, uint32_t height, uint32_t x,
                  uint32_t y);

// Blocks across and down a level: sides not a multiple of 4 end in a partial block.
inline uint32_t blocksAcross(uint32_t pixels) { return (pixels + 3) / 4; }

} // namespace kz::graphics::blocks
