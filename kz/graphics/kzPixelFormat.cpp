#include "kz/graphics/kzPixelFormat.h"

namespace kz::graphics {

uint64_t bytesForPixels(uint32_t format, uint64_t pixelCount)
{
    const uint64_t n = pixelCount;
    switch (format) {
    case 5: case 17: case 26: case 35:
        return n;
    case 3: case 4: case 6: case 9: case 10: case 12: case 15: case 25: case 27: case 33: case 36:
        return 2 * n;
    case 1: case 8: case 38:
        return 3 * n;
    case 2: case 7: case 13: case 14: case 18: case 19: case 23: case 24: case 28: case 30:
    case 31: case 32: case 34: case 37:
        return 4 * n;
    case 21: case 22: case 29: case 39:
        return 8 * n;
    case 20: case 40:
        return 16 * n;
    case 11:
        return (n + 1) / 2;
    case 16:
        return (n + 3) / 4;
    default:
        return 0;
    }
}

uint32_t blockHeight(uint32_t format)
{
    switch (format) {
    case 12: case 13: case 14: case 33: case 34:
        return 4;
    default:
        return 1;
    }
}

bool formatHasAlpha(uint32_t format)
{
    switch (format) {
    case 2: case 4: case 6: case 7: case 10: case 17:
        return true;
    default:
        return false;
    }
}

} // namespace kz::graphics
