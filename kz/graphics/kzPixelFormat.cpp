/*
 * Answers questions about a stored pixel format code: how many bytes a run of pixels takes, how
 * many pixel rows one row of storage covers, and whether the format counts as having alpha. Each
 * function is a plain switch without state. The first two work together to size an image: the
 * bytes for its width, times its height counted in rows of storage.
 */
#include "kz/graphics/kzPixelFormat.h"

namespace kz::graphics {

uint64_t bytesForPixels(uint32_t format, uint64_t pixelCount)
{
    const uint64_t n = pixelCount;
    switch (format) {
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Palette5A3):
    case code(PixelFormat::Alpha8):
    case code(PixelFormat::R8):
        return n;
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::R5G6B5):
    case code(PixelFormat::Rgba4):
    // A row of n pixels crosses n / 4 blocks of 8 bytes, which is 2 * n: 64 pixels give 16 blocks
    // and 128 bytes. That already covers four pixel rows, so multiply it by block rows, not by the
    // pixel height.
    case code(PixelFormat::Block1):
    case code(PixelFormat::Rgb5A1):
    case code(PixelFormat::R16F):
    case code(PixelFormat::R16):
    case code(PixelFormat::Block4):
    case code(PixelFormat::Rg8):
        return 2 * n;
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Rgb8):
    case code(PixelFormat::JpegLevels):
        return 3 * n;
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Rgba8):
    // With 16 bytes a block, 64 pixels take 16 blocks and 256 bytes.
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
    case code(PixelFormat::Unsupported18):
    case code(PixelFormat::Rgb10A2):
    case code(PixelFormat::Rg16F):
    case code(PixelFormat::R32F):
    case code(PixelFormat::Rg16S):
    case code(PixelFormat::Depth24S8):
    case code(PixelFormat::R11G11B10F):
    case code(PixelFormat::Opaque32):
    case code(PixelFormat::Block5):
    case code(PixelFormat::DepthRead):
        return 4 * n;
    case code(PixelFormat::Rgba16F):
    case code(PixelFormat::Rg32F):
    case code(PixelFormat::Rgba16S):
    case code(PixelFormat::Rg32U):
        return 8 * n;
    case code(PixelFormat::Rgba32F):
    case code(PixelFormat::Rgba32U):
        return 16 * n;
    case code(PixelFormat::Palette4):
        // Rounds up so that a part-filled last byte counts: 5 pixels take 3 bytes.
        return (n + 1) / 2;
    case code(PixelFormat::Palette2):
        return (n + 3) / 4;
    default:
        return 0;
    }
}

uint32_t blockHeight(uint32_t format)
{
    switch (format) {
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
    case code(PixelFormat::Block4):
    case code(PixelFormat::Block5):
        return 4;
    default:
        return 1;
    }
}

bool formatHasAlpha(uint32_t format)
{
    switch (format) {
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Palette5A3):
        return true;
    default:
        return false;
    }
}

} // namespace kz::graphics
