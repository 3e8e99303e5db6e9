/*
 * Builds new 4-byte-per-pixel textures by reading, for each destination pixel, the four source
 * pixels round the position it scales to. sampleLevel does the walking, from per-axis tables made
 * by stepsAcross, and the caller's blend decides between a plain mean and bilinear weights. The
 * mip chain and the resize first convert the source to format 2, then fill a texture from
 * newPixels level by level; the wrapped version reads its source directly. A level whose memory is
 * missing or too small is passed over, and the texture is still returned.
 */
#include "kz/graphics/sw/kzTextureResampling.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzTextureConverter.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace kz::graphics {

using namespace level_access;

namespace {

constexpr uint32_t kPixelBytes = 4;
// A level needs this many pixels a side to keep any after losing its border.
constexpr uint32_t kSmallestBordered = 3;

Texture* newPixels(int32_t width, int32_t height, int32_t levels)
{
    auto* texture = new Texture(TextureStorageCpu, "", width, height, 2, nullptr, 0, levels);
    // The data object attaches itself to the texture, so its pointer is not kept. It clears the
    // pixels to zero, which is what a level passed over later will hold.
    new TextureDataSWRaw(*texture);
    return texture;
}

// The level's pixels when it holds width x height of them at 4 bytes each, else null.
uint8_t* wholeLevel(const Texture& texture, int32_t level, uint32_t width, uint32_t height)
{
    uint8_t* pixels = pixelsOfLevel(texture, level);
    // Multiplied in 64 bits, so large sides cannot wrap to a small product that seems to fit.
    const bool fits = bytesOfLevel(texture, level) >= uint64_t(width) * height * kPixelBytes;
    return pixels != nullptr && fits ? pixels : nullptr;
}

bool holdsFourBytes(const Texture& texture)
{
    if (texture.getData() != nullptr && pixelBits(texture) == 8 * kPixelBytes)
        return true;
    KZ_LOG_ERROR("Texture \"%s\" has no pixels of 4 bytes to resample\n", texture.getName().getData());
    return false;
}

// Where a destination column (or row) falls in the source: the source column its position scales
// to, the next one round the edge, and how far past the first it lies.
struct SourceStep {
    uint32_t first;
    uint32_t second;
    float fraction;
};

// The steps of every destination position; worked out once for a level, not per pixel.
std::vector<SourceStep> stepsAcross(uint32_t fromSide, uint32_t toSide)
{
    std::vector<SourceStep> steps(toSide);
    // A zero source side would divide by zero in the modulo below; the steps then stay all zero.
    if (toSide == 0 || fromSide == 0)
        return steps;
    const float ratio = float(fromSide) / float(toSide);
    // From 4 to 8 pixels the ratio is 0.5: position 7 scales to 3.5, which gives first 3, second 0
    // (round the edge) and fraction 0.5.
    for (uint32_t i = 0; i < toSide; ++i) {
        const float position = float(i) * ratio;
        const uint32_t whole = uint32_t(position);
        // Taken modulo the side as well, in case rounding lands a last position on the side.
        steps[i] = {whole % fromSide, (whole + 1) % fromSide, position - float(whole)};
    }
    return steps;
}

// Calls blend(out, top-left, top-right, bottom-left, bottom-right, fx, fy) for every destination
// pixel with the four source pixels round the position it scales to and how far past the first.
// Both levels are 4 bytes a pixel, rows without padding.
template <class Blend>
void sampleLevel(const uint8_t* from, uint32_t fromWidth, uint32_t fromHeight, uint8_t* to, uint32_t toWidth,
                 uint32_t toHeight, Blend blend)
{
    const std::vector<SourceStep> columns = stepsAcross(fromWidth, toWidth);
    const std::vector<SourceStep> rows = stepsAcross(fromHeight, toHeight);
    // Rows are tightly packed, so the row size comes from the width; callers must check that the
    // level holds that many bytes.
    const uint64_t row = uint64_t(fromWidth) * kPixelBytes;
    for (uint32_t y = 0; y < toHeight; ++y) {
        const uint8_t* top = from + rows[y].first * row;
        const uint8_t* bottom = from + rows[y].second * row;
        uint8_t* out = to + uint64_t(y) * toWidth * kPixelBytes;
        for (uint32_t x = 0; x < toWidth; ++x, out += kPixelBytes) {
            const uint64_t x0 = uint64_t(columns[x].first) * kPixelBytes;
            const uint64_t x1 = uint64_t(columns[x].second) * kPixelBytes;
            blend(out, top + x0, top + x1, bottom + x0, bottom + x1, columns[x].fraction, rows[y].fraction);
        }
    }
}

// Red and blue exchanged.
void storeSwapped(uint8_t* to, const uint8_t* from)
{
    // The two pixels must not overlap: to[0] is written before from[0] is read.
    to[0] = from[2];
    to[1] = from[1];
    to[2] = from[0];
    to[3] = from[3];
}

// Fills the level of `to` from the same level of `from` by the box filter.
void boxFilterLevel(const Texture& from, Texture& to, int32_t level)
{
    const uint32_t fromWidth = sideOfLevel(from.getWidth(), level);
    const uint32_t fromHeight = sideOfLevel(from.getHeight(), level);
    const uint32_t toWidth = sideOfLevel(to.getWidth(), level);
    const uint32_t toHeight = sideOfLevel(to.getHeight(), level);
    const uint8_t* source = wholeLevel(from, level, fromWidth, fromHeight);
    uint8_t* target = wholeLevel(to, level, toWidth, toHeight);
    // If either level is missing or too small, the target level keeps its content.
    if (source != nullptr && target != nullptr)
        boxFilter(source, fromWidth, fromHeight, target, toWidth, toHeight);
}

} // namespace

void boxFilter(const uint8_t* from, uint32_t fromWidth, uint32_t fromHeight, uint8_t* to, uint32_t toWidth,
               uint32_t toHeight)
{
    // With a zero source side the steps would be all zero and still point at a pixel that the
    // source does not have.
    if (fromWidth == 0 || fromHeight == 0 || toWidth == 0 || toHeight == 0)
        return;
    sampleLevel(from, fromWidth, fromHeight, to, toWidth, toHeight,
                [](uint8_t* out, const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11, float,
                   float) {
                    // The sum is an int, up to 1020, so it cannot overflow a byte before the
                    // shift: 10, 11, 12 and 14 make 47, and 47 >> 2 is 11. At an exact halving the
                    // four pixels are a 2 x 2 block; at stronger reductions the pixels between are
                    // not read.
                    for (uint32_t k = 0; k < kPixelBytes; ++k)
                        out[k] = uint8_t((p00[k] + p10[k] + p01[k] + p11[k]) >> 2);
                });
}

bool resampleLevel(Texture& texture, uint32_t width, uint32_t height, int32_t level, uint8_t* out)
{
    if (out == nullptr || !holdsFourBytes(texture))
        return false;
    TextureData& data = *texture.getData();
    const uint32_t fromWidth = sideOfLevel(texture.getWidth(), level);
    const uint32_t fromHeight = sideOfLevel(texture.getHeight(), level);
    uint32_t pitch = 0;
    const uint8_t* from = data.lockLevel(level, &pitch, 1);
    const bool whole = from != nullptr && fromWidth != 0 && fromHeight != 0 &&
                       bytesOfLevel(texture, level) >= uint64_t(fromWidth) * fromHeight * kPixelBytes;
    // The level is unlocked on this path too, so both ways out after the lock release it.
    if (!whole) {
        data.unlockLevel(level);
        KZ_LOG_ERROR("Level %d of \"%s\" does not hold its pixels\n", level, texture.getName().getData());
        return false;
    }
    // Truncating each term can darken a flat area: four bytes of 255 with both fractions 0.5 give
    // 63.75 each, kept as 63, so the result is 252. With both fractions 0 the top-left byte comes
    // through unchanged.
    sampleLevel(from, fromWidth, fromHeight, out, width, height,
                [](uint8_t* to, const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11, float fx,
                   float fy) {
                    // Each weighted term truncated on its own; the byte keeps the sum's low eight bits.
                    for (uint32_t k = 0; k < kPixelBytes; ++k)
                        to[k] = uint8_t(int32_t(float(p11[k]) * fx * fy) + int32_t(float(p01[k]) * (1 - fx) * fy) +
                                        int32_t(float(p10[k]) * fx * (1 - fy)) +
                                        int32_t(float(p00[k]) * (1 - fx) * (1 - fy)));
                });
    data.unlockLevel(level);
    return true;
}

int32_t mipLevelCount(int32_t width, int32_t height)
{
    int32_t levels = 0;
    // For 64 x 64 the sides 32, 16 and 8 pass and 4 stops the loop, so the result is 3.
    // buildMipChain uses it as the whole level count, level 0 included: 64, 32 and 16.
    for (int32_t k = 1; k < kMaxLevels && int32_t(sideOfLevel(width, k)) > 4 && int32_t(sideOfLevel(height, k)) > 4; ++k)
        ++levels;
    return levels;
}

Texture* buildMipChain(Texture& texture)
{
    if (texture.getType() != TextureType2D) {
        KZ_LOG_ERROR("Texture \"%s\" is not two-dimensional: no mip chain\n", texture.getName().getData());
        return nullptr;
    }
    // The converter's reference is adopted, so the converted texture is released on each way out.
    const Ref<Texture> pixels = Ref<Texture>::adopt(TextureConverter().asFormat2(texture));
    if (pixels == nullptr)
        return nullptr;
    const int32_t width = pixels->getWidth();
    const int32_t height = pixels->getHeight();
    Texture* chain = newPixels(width, height, std::max(mipLevelCount(width, height), 1));
    copyRegions(texture, *chain);
    const uint32_t w = sideOfLevel(width, 0);
    const uint32_t h = sideOfLevel(height, 0);
    const uint8_t* from = wholeLevel(*pixels, 0, w, h);
    uint8_t* to = wholeLevel(*chain, 0, w, h);
    // Level 0 has the same size in both textures, so it is copied as one block.
    if (from != nullptr && to != nullptr)
        std::memcpy(to, from, uint64_t(w) * h * kPixelBytes);
    // Must run upwards: each level is filtered from the one written just before it.
    for (int32_t level = 1; level < chain->getLevelCount(); ++level) {
        const uint8_t* above = pixelsOfLevel(*chain, level - 1);
        uint8_t* below = pixelsOfLevel(*chain, level);
        if (above != nullptr && below != nullptr)
            boxFilter(above, sideOfLevel(width, level - 1), sideOfLevel(height, level - 1), below,
                      sideOfLevel(width, level), sideOfLevel(height, level));
    }
    return chain;
}

Texture* resizeTexture(Texture& texture, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) {
        KZ_LOG_ERROR("Texture \"%s\" cannot be resized to %d x %d\n", texture.getName().getData(), width, height);
        return nullptr;
    }
    Ref<Texture> pixels = Ref<Texture>::adopt(TextureConverter().asFormat2(texture));
    // detach hands the reference to the caller. A failed conversion takes the same way out and
    // returns null.
    if (pixels == nullptr || (width == pixels->getWidth() && height == pixels->getHeight()))
        return pixels.detach();
    // Integer halves: 101 x 50 to 50 x 25 counts, although 101 / 50 is slightly above 2.
    const bool halves = width == pixels->getWidth() / 2 && height == pixels->getHeight() / 2;
    Texture* resized = newPixels(width, height, levelsOf(*pixels));
    copyRegions(*pixels, *resized);
    for (int32_t level = 0; level < levelsOf(*resized); ++level) {
        const uint32_t w = sideOfLevel(width, level);
        const uint32_t h = sideOfLevel(height, level);
        if (halves) {
            boxFilterLevel(*pixels, *resized, level);
            continue;
        }
        // resampleLevel cannot check its output buffer, so wholeLevel first confirms that it has
        // room for w x h pixels.
        if (uint8_t* to = wholeLevel(*resized, level, w, h); to != nullptr && w != 0 && h != 0)
            resampleLevel(*pixels, w, h, level, to);
    }
    return resized;
}

Texture* resampleWrapped(Texture& texture)
{
    if (!holdsFourBytes(texture))
        return nullptr;
    Texture* wrapped = newPixels(texture.getWidth(), texture.getHeight(), levelsOf(texture));
    std::vector<uint8_t> scratch;
    for (int32_t level = 0; level < levelsOf(*wrapped); ++level) {
        const uint32_t w = sideOfLevel(texture.getWidth(), level);
        const uint32_t h = sideOfLevel(texture.getHeight(), level);
        uint8_t* to = wholeLevel(*wrapped, level, w, h);
        if (to == nullptr || w == 0 || h == 0)
            continue;
        // Below 3 the inner side would be 0, or wrap round as an unsigned number for a side of 1.
        if (w < kSmallestBordered || h < kSmallestBordered) {
            const uint8_t* from = wholeLevel(texture, level, w, h);
            for (uint64_t p = 0; from != nullptr && p < uint64_t(w) * h; ++p)
                storeSwapped(to + p * kPixelBytes, from + p * kPixelBytes);
            continue;
        }
        const uint32_t innerWidth = w - 2;
        const uint32_t innerHeight = h - 2;
        // One buffer serves all levels. The resampled pixels need a place of their own because the
        // border reads them a second time.
        scratch.assign(size_t(innerWidth) * innerHeight * kPixelBytes, 0);
        if (!resampleLevel(texture, innerWidth, innerHeight, level, scratch.data()))
            continue;
        // For h = 6 the inner height is 4, and rows 0 to 5 take inner rows 3, 0, 1, 2, 3, 0: the
        // outer two repeat the opposite edges. Adding the inner height before subtracting 1 keeps
        // row 0 from going below zero in unsigned arithmetic.
        for (uint32_t y = 0; y < h; ++y) {
            // (y - 1) mod the inner height, from 0 up.
            const uint32_t sy = (y + innerHeight - 1) % innerHeight;
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t sx = (x + innerWidth - 1) % innerWidth;
                storeSwapped(to + (uint64_t(y) * w + x) * kPixelBytes,
                             &scratch[(size_t(sy) * innerWidth + sx) * kPixelBytes]);
            }
        }
    }
    return wrapped;
}

} // namespace kz::graphics
