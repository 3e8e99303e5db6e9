#pragma once

#include <cstdint>

namespace kz::graphics {

class Texture;

// Textures of 32-bit pixels (format 2: bytes blue, green, red, alpha) at a new size or with a mip
// chain, made from a texture with software data. Results are new textures of storage kind 1 with
// an empty name, no load handler and flags 0, returned with their initial reference; null, logged,
// when there is nothing to make them from. A source of another format is first converted to format
// 2 without dither.

// Each byte of a destination pixel is the mean, rounded down, of that byte in the four source
// pixels from the one its position scales to, right and down, wrapping past the last row and
// column. Both levels are 4 bytes a pixel, rows without padding.
void boxFilter(const uint8_t* from, uint32_t fromWidth, uint32_t fromHeight, uint8_t* to, uint32_t toWidth,
               uint32_t toHeight);

// Bilinear resampling of a level of 4 bytes a pixel to width x height pixels at `out` (rows width
// x 4 bytes apart), each weighted term truncated on its own. False, logged, for a texture whose
// pixels are not 4 bytes or whose level does not hold them all.
bool resampleLevel(Texture& texture, uint32_t width, uint32_t height, int32_t level, uint8_t* out);

// Levels of a mip chain for that size: one for each halving that leaves both sides above 4.
int32_t mipLevelCount(int32_t width, int32_t height);

// A two-dimensional texture with every level box-filtered from the one before; null for other
// types. A texture too small to halve even once (a side below 10) gets a one-level copy.
Texture* buildMipChain(Texture& texture);

// The texture at a new size, each level at its share of it: box-filtered for integer halves,
// bilinear otherwise. The same size gives the format-2 texture itself with a reference added.
Texture* resizeTexture(Texture& texture, int32_t width, int32_t height);

// For textures that wrap: each level resampled two pixels smaller on each axis and framed by a
// one-pixel border from the opposite edges, with red and blue exchanged. Levels below 3 pixels a
// side, which have no room for a border, are copied with the channels exchanged. The source must
// hold 4 bytes a pixel and is not converted.
Texture* resampleWrapped(Texture& texture);

} // namespace kz::graphics
