/*
 * Computes shader constants and colours from the arguments alone, with no shared state. Matrices
 * start as identity rows and have single cells overwritten, and colours are handled byte by byte
 * from the low end. Callers must pass non-zero sizes and a frame with distinct edges, because
 * these are divisors.
 */
#include "kz/gameswf/kzFlashRenderConstants.h"

#include <algorithm>
#include <cstring>

namespace kz {

namespace {

void identityRows(float out[16])
{
    std::memset(out, 0, 16 * sizeof(float));
    out[0] = out[5] = out[10] = out[15] = 1;
}

uint32_t clampedByte(float v)
{
    return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f));
}

} // namespace

void FlashRenderConstants::frameVertex(float out[32], int x, int y, int width, int height, float x0, float x1, float y0, float y1)
{
    float* projection = out;
    identityRows(projection);
    // For x0 = 0 and x1 = 11000 the scale is 2/11000 and the offset -1, so x runs from -1 to 1.
    // The y scale is negative: y0 lands on 1 and y1 on -1.
    projection[0] = 2 / (x1 - x0);
    projection[5] = -2 / (y1 - y0);
    projection[12] = -(x0 + x1) / (x1 - x0);
    projection[13] = (y0 + y1) / (y1 - y0);
    float* viewport = out + 16;
    identityRows(viewport);
    // Clip space is 2 wide, so an x of 64 in a width of 1280 shifts by 0.1.
    viewport[12] = 2.0f * static_cast<float>(x) / static_cast<float>(width);
    viewport[13] = -2.0f * static_cast<float>(y) / static_cast<float>(height);
}

void FlashRenderConstants::framePixel(float out[2], int width, int height)
{
    out[0] = 1.0f / static_cast<float>(width);
    out[1] = 1.0f / static_cast<float>(height);
}

void FlashRenderConstants::shapeMatrix(const gameswf::matrix& m, float out[16])
{
    identityRows(out);
    out[0] = m.a;
    out[1] = m.b;
    out[4] = m.c;
    out[5] = m.d;
    out[12] = m.tx;
    out[13] = m.ty;
}

void FlashRenderConstants::bitmapMatrix(const gameswf::matrix& m, float width, float height, float out[16])
{
    gameswf::matrix scaled = m;
    // With a bitmap 256 wide, a tx of 128 becomes 0.5.
    scaled.a /= width;
    scaled.c /= width;
    scaled.tx /= width;
    scaled.b /= height;
    scaled.d /= height;
    scaled.ty /= height;
    shapeMatrix(scaled, out);
    out[10] = 0;
}

int FlashRenderConstants::techniqueForBlend(int blend)
{
    switch (blend) {
    case 7:
        return 1;
    case 3:
        return 2;
    case 2:
        return 3;
    case 12:
        return 4;
    default:
        return 0;
    }
}

uint32_t FlashRenderConstants::multipliedColor(uint32_t rgba, const gameswf::color_transform& cx)
{
    const float mul[4] = {cx.r_mul, cx.g_mul, cx.b_mul, cx.a_mul};
    uint32_t out = 0;
    // A byte of 200 times 1.5 is 300 and clamps to 255; 101 times 0.5 is 50.5 and becomes 50.
    for (int channel = 0; channel < 4; ++channel)
        out |= clampedByte(static_cast<float>(rgba >> (8 * channel) & 0xFF) * mul[channel]) << (8 * channel);
    return out;
}

uint32_t FlashRenderConstants::additiveColor(const gameswf::color_transform& cx)
{
    const float add[4] = {cx.r_add, cx.g_add, cx.b_add, cx.a_add};
    uint32_t out = 0;
    for (int channel = 0; channel < 4; ++channel)
        out |= clampedByte(add[channel]) << (8 * channel);
    return out;
}

void FlashRenderConstants::unitColor(uint32_t rgba, float out[4])
{
    for (int channel = 0; channel < 4; ++channel)
        out[channel] = static_cast<float>(rgba >> (8 * channel) & 0xFF) / 255.0f;
}

uint64_t FlashRenderConstants::meshHash(const uint8_t* bytes, size_t size)
{
    uint64_t hash = 0;
    // Starting from the size makes the length part of the hash. Bytes 1, 2 give 1 * 2, then m
    // becomes 36000 and adds 72000, in all 72002. No bytes give 0.
    uint64_t m = size;
    for (size_t i = 0; i < size; ++i) {
        hash += bytes[i] * m;
        m = (m % 65536) * 18000 + m / 65536;
    }
    return hash;
}

} // namespace kz
