#pragma once

#include <cstdint>

namespace kz::graphics {

class Texture;

// What the software texture tools ask of a texture's levels, each answer safe for textures without
// data, levels past the ones they have and sizes that halve to nothing.
namespace level_access {

// Levels are halved at most this often before every side is 0.
constexpr int32_t kMaxLevels = 32;

// A side of level 0 halved `level` times; 0 for a negative side or a level past kMaxLevels.
uint32_t sideOfLevel(int32_t side, int32_t level);
// The texture's level count, at least 1 and at most kMaxLevels.
int32_t levelsOf(const Texture& texture);
// Bytes a level of the texture's data holds: what the data allocated when it owns its pixels, else
// what a level of that size and format takes.
uint64_t bytesOfLevel(const Texture& texture, int32_t level);
// The level's pixel memory, or null.
uint8_t* pixelsOfLevel(const Texture& texture, int32_t level);
// Pixels of a level that its bytes hold whole.
uint64_t pixelsThatFit(const Texture& texture, int32_t level);
// Bits a pixel of the texture's data takes; 0 without data.
uint32_t pixelBits(const Texture& texture);
void copyRegions(const Texture& from, Texture& to);

} // namespace level_access

} // namespace kz::graphics
