/*
 * Turns a one-bit glyph into a small signed-distance bitmap by searching, from each sample point,
 * for the nearest pixel of the other kind. The build unpacks the glyph into a work image with a
 * wide empty margin, then walks a shared table of offsets sorted by length for each sample. Offset
 * and root tables are made once, at first use, and only read afterwards.
 */
#include "kz/gameswf/kzMenuDistanceField.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace kz {

namespace {

constexpr int kReach = 63;
constexpr int kRootTableSize = 32768;
constexpr int kGroup = 5;
// Samples sit this far inside the padded area's corner of the work image.
constexpr int kSampleOrigin = 100;

// Angle from the positive x axis in [-pi, pi): the offsets at equal length go by decreasing angle.
double offsetAngle(const MenuDistanceField::Offset& o)
{
    const double angle = std::atan2(static_cast<double>(o.dy), static_cast<double>(o.dx));
    // Moves the direction straight left from pi to -pi, so (-1, 0) comes last among the four
    // offsets of length 1.
    return angle >= 3.14159265358979 ? angle - 2 * 3.14159265358979 : angle;
}

std::vector<MenuDistanceField::Offset> makeOffsets()
{
    std::vector<MenuDistanceField::Offset> all;
    for (int dx = -kReach; dx <= kReach; ++dx)
        for (int dy = -kReach; dy <= kReach; ++dy)
            all.push_back({static_cast<int8_t>(dx), static_cast<int8_t>(dy)});
    // The order of equal lengths matters too: the search probes by index, so another order would
    // probe other pixels and change the distances.
    std::stable_sort(all.begin(), all.end(), [](const MenuDistanceField::Offset& a, const MenuDistanceField::Offset& b) {
        const int la = a.dx * a.dx + a.dy * a.dy, lb = b.dx * b.dx + b.dy * b.dy;
        if (la != lb)
            return la < lb;
        return offsetAngle(a) > offsetAngle(b);
    });
    // Keeps the shortest 12672 of the 127 x 127 = 16129 offsets, which cuts off the corners of the
    // square.
    all.resize(MenuDistanceField::kOffsetCount);
    return all;
}

std::vector<uint16_t> makeRoots()
{
    std::vector<uint16_t> roots(kRootTableSize);
    int root = 0;
    for (int i = 0; i < kRootTableSize; ++i) {
        // The root carries over from one entry to the next and steps up at each perfect square:
        // entries 4 to 8 hold 2, entry 9 holds 3.
        while ((root + 1) * (root + 1) <= i)
            ++root;
        roots[static_cast<size_t>(i)] = static_cast<uint16_t>(root);
    }
    return roots;
}

// The distance from (row, column) of the work image to the nearest examined pixel of the other kind.
int searchDistance(const std::vector<uint8_t>& work, int stride, int row, int column)
{
    const std::vector<MenuDistanceField::Offset>& offsets = MenuDistanceField::offsets();
    const uint8_t inside = work[static_cast<size_t>(row * stride + column)];
    auto differs = [&](const MenuDistanceField::Offset& o) {
        return work[static_cast<size_t>((row + o.dy) * stride + column + o.dx)] != inside;
    };
    // Probes the last offset of each group of five: 4, 9, 14 and so on. When offset 9 differs,
    // offsets 5 to 9 are tried in order and the first that differs gives the distance. A differing
    // pixel in a group whose probe does not differ is passed over.
    for (size_t probe = kGroup - 1; probe < offsets.size(); probe += kGroup) {
        if (!differs(offsets[probe]))
            continue;
        for (size_t i = probe + 1 - kGroup; i <= probe; ++i) {
            if (differs(offsets[i]))
                return MenuDistanceField::isqrt(offsets[i].dx * offsets[i].dx + offsets[i].dy * offsets[i].dy);
        }
    }
    return MenuDistanceField::kUnreached;
}

} // namespace

const std::vector<MenuDistanceField::Offset>& MenuDistanceField::offsets()
{
    static const std::vector<Offset> table = makeOffsets();
    return table;
}

int MenuDistanceField::isqrt(int value)
{
    static const std::vector<uint16_t> roots = makeRoots();
    return roots[static_cast<size_t>(std::clamp(value, 0, kRootTableSize - 1))];
}

MenuDistanceField::Bitmap MenuDistanceField::build(const uint8_t* bits, int pitch, int width, int height)
{
    Bitmap out;
    if (bits == nullptr || width <= 0 || height <= 0)
        return out;
    // The glyph with a margin of 128 pixels on every side, one byte a pixel.
    const int stride = width + 2 * kMargin;
    std::vector<uint8_t> work(static_cast<size_t>(stride) * static_cast<size_t>(height + 2 * kMargin), 0);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = bits + static_cast<ptrdiff_t>(y) * pitch;
        // The leftmost pixel is the top bit of its byte: x = 10 reads byte 1 shifted right by 5.
        for (int x = 0; x < width; ++x)
            work[static_cast<size_t>((y + kMargin) * stride + x + kMargin)] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    const int paddedWidth = width + kPadding, paddedHeight = height + kPadding;
    out.width = paddedWidth / kStep;
    out.height = paddedHeight / kStep;
    out.bytes.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
    // The bounds give exactly as many steps as the bitmap has rows and columns: a glyph 100 wide
    // is padded to 164, and j runs from 0 to 152, which is 20 samples.
    for (int i = 0; i < paddedHeight - (kStep - 1); i += kStep) {
        for (int j = 0; j < paddedWidth - (kStep - 1); j += kStep) {
            // The origin is 128 - 32 + 4, the middle of the first 8-pixel cell of the padding.
            // With offsets up to 63 the search reads from 37 up to at most height + 219, inside
            // the height + 256 rows; columns work the same way. That is why it needs no bounds
            // checks.
            const int row = i + kSampleOrigin, column = j + kSampleOrigin;
            const int d = searchDistance(work, stride, row, column);
            const bool inside = work[static_cast<size_t>(row * stride + column)] != 0;
            // At distance 10 a sample is 147 inside and 107 outside. An unreached one, 128, gives
            // 383 or -129 and is clamped to 255 or 0.
            const int value = inside ? 127 + 2 * d : 127 - 2 * d;
            out.bytes[static_cast<size_t>((i / kStep) * out.width + j / kStep)] = static_cast<uint8_t>(std::clamp(value, 0, 255));
        }
    }
    return out;
}

} // namespace kz
