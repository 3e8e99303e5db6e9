/*
 * Pins the tables behind the numeric pixel format codes: byte counts, block heights, bits per
 * pixel, and the shift, mask and loss of each channel. The named formats are then checked against
 * those tables, and single channels are moved from one layout to another with them. The last tests
 * cover the palette, whose storage depends on its entry format and whose copy must own separate
 * bytes. Most tests loop over rows, with a trace naming the code at fault.
 */
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzPixelInfo.h"
#include "kz/graphics/kzTexturePalette.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using kz::graphics::PixelInfo;
using kz::graphics::TextureDataSW;
using kz::graphics::TexturePalette;

// Expected sizes for one code. Bytes and bits are listed separately because they do not always
// agree: code 18 takes 20 bytes for five pixels yet has 0 bits per pixel.
struct FormatSizes {
    uint32_t format;
    // Rounded up to whole bytes: five pixels of 4 bits are 20 bits, hence 3 bytes for code 11. For
    // block formats the count covers a strip one block high: code 12 gives 5 * 4 rows * 4 bits =
    // 10 bytes.
    uint64_t bytesFor5;
    uint32_t blockHeight;
    uint32_t bitsPerPixel;
};

// Five pixels show the rounding of the formats of less than a byte a pixel.
constexpr FormatSizes kFormatSizes[] = {
    {0, 0, 1, 0},    {1, 15, 1, 24},  {2, 20, 1, 32},  {3, 10, 1, 16},  {4, 10, 1, 16},  {5, 5, 1, 8},
    {6, 10, 1, 16},  {7, 20, 1, 32},  {8, 15, 1, 24},  {9, 10, 1, 16},  {10, 10, 1, 16}, {11, 3, 1, 4},
    {12, 10, 4, 4},  {13, 20, 4, 8},  {14, 20, 4, 8},  {15, 10, 1, 16}, {16, 2, 1, 2},   {17, 5, 1, 8},
    {18, 20, 1, 0},  {19, 20, 1, 32}, {20, 80, 1, 128}, {21, 40, 1, 64}, {22, 40, 1, 64}, {23, 20, 1, 32},
    {24, 20, 1, 32}, {25, 10, 1, 16}, {26, 5, 1, 8},   {27, 10, 1, 16}, {28, 20, 1, 32}, {29, 40, 1, 64},
    {30, 20, 1, 32}, {31, 20, 1, 32}, {32, 20, 1, 32}, {33, 10, 4, 4},  {34, 20, 4, 8},  {35, 5, 1, 8},
    {36, 10, 1, 16}, {37, 20, 1, 32}, {38, 15, 1, 24}, {39, 40, 1, 64}, {40, 80, 1, 128}, {41, 0, 1, 0},
};

TEST(PixelFormat, BytesBlockHeightAndBitsOfEveryCode)
{
    for (const FormatSizes& c : kFormatSizes) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(kz::graphics::bytesForPixels(c.format, 5), c.bytesFor5);
        EXPECT_EQ(kz::graphics::bytesForPixels(c.format, 0), 0u);
        EXPECT_EQ(kz::graphics::blockHeight(c.format), c.blockHeight);
        // A new capture for each code, so that a message logged for one code cannot count for the
        // next.
        zvtest::LogCapture log;
        EXPECT_EQ(TextureDataSW::definePixelInfo(c.format).m_bitsPerPixel, c.bitsPerPixel);
        // These codes have no bits per pixel, and asking for their layout must log the message.
        // The comparison works both ways, so a supported code that logs it fails as well.
        const bool unsupported = c.format == 0 || c.format == 18 || c.format == 41;
        EXPECT_EQ(log.finish().find("Pixel format not supported\n") != std::string::npos, unsupported);
    }
    // Counts beyond 32 bits stay exact.
    EXPECT_EQ(kz::graphics::bytesForPixels(40, uint64_t(1) << 30), uint64_t(1) << 34);
}

// Expected channel layout of one code, with the arrays in the order alpha, red, green, blue.
struct LayoutCase {
    uint32_t format;
    uint32_t shift[4];
    // A zero mask means that the layout lacks the channel. The shift cannot tell this: formats 3
    // and 9 have an alpha shift of 16 with no alpha.
    uint32_t mask[4];
    // Low bits an 8-bit channel loses in its field, which is 8 minus the field's width: 3 for five
    // bits, 7 for a one-bit alpha. An absent channel has 0.
    uint32_t loss[4];
};

TEST(PixelFormat, PixelInfoRows)
{
    const LayoutCase rows[] = {
        {1, {0, 16, 8, 0}, {0, 0xFF0000, 0xFF00, 0xFF}, {0, 0, 0, 0}},
        {2, {24, 16, 8, 0}, {0xFF000000, 0xFF0000, 0xFF00, 0xFF}, {0, 0, 0, 0}},
        {3, {16, 11, 5, 0}, {0, 0xF800, 0x7E0, 0x1F}, {0, 3, 2, 3}},
        {4, {12, 8, 4, 0}, {0xF000, 0xF00, 0xF0, 0xF}, {4, 4, 4, 4}},
        {6, {15, 10, 5, 0}, {0x8000, 0x7C00, 0x3E0, 0x1F}, {7, 3, 3, 3}},
        {7, {24, 0, 8, 16}, {0xFF000000, 0xFF, 0xFF00, 0xFF0000}, {0, 0, 0, 0}},
        {8, {0, 0, 8, 16}, {0, 0xFF, 0xFF00, 0xFF0000}, {0, 0, 0, 0}},
        {9, {16, 0, 5, 11}, {0, 0x1F, 0x7E0, 0xF800}, {0, 3, 2, 3}},
        {10, {12, 0, 4, 8}, {0xF000, 0xF, 0xF0, 0xF00}, {4, 4, 4, 4}},
        {15, {15, 0, 5, 10}, {0x8000, 0x1F, 0x3E0, 0x7C00}, {7, 3, 3, 3}},
        {36, {0, 0, 8, 0}, {0, 0xFF, 0xFF00, 0}, {0, 0, 0, 0}},
        // Formats without a row keep zeros.
        {5, {}, {}, {}},
        {19, {}, {}, {}},
    };
    for (const LayoutCase& row : rows) {
        SCOPED_TRACE(row.format);
        const PixelInfo info = TextureDataSW::definePixelInfo(row.format);
        // The code is recorded even for formats without a row, whose shifts, masks and losses stay
        // zero.
        EXPECT_EQ(info.m_format, row.format);
        for (int channel = 0; channel < 4; ++channel) {
            SCOPED_TRACE(channel);
            EXPECT_EQ(info.m_shift[channel], row.shift[channel]);
            EXPECT_EQ(info.m_mask[channel], row.mask[channel]);
            EXPECT_EQ(info.m_loss[channel], row.loss[channel]);
        }
    }
}

// The names agree with the layouts: a name whose colour order, alpha or size is not that of its
// code would pick the wrong format wherever it is used.
TEST(PixelFormat, NamesMatchTheirCodesLayouts)
{
    using kz::graphics::PixelFormat;
    // One name with the facts that tell it from its neighbours. Red and blue shifts give the
    // colour order, and the size separates Bgr8 at 12 bytes for four pixels from Bgra8 at 16.
    struct Named {
        PixelFormat format;
        uint32_t code;
        uint32_t redShift; // of the software layout; 0 with blueShift 0 for layouts without a row
        uint32_t blueShift;
        uint64_t bytesFor4;
    };
    const Named rows[] = {
        {PixelFormat::Bgr8, 1, 16, 0, 12},      {PixelFormat::Bgra8, 2, 16, 0, 16},
        {PixelFormat::Rgba8, 7, 0, 16, 16},     {PixelFormat::Rgb8, 8, 0, 16, 12},
        {PixelFormat::B5G6R5, 3, 11, 0, 8},     {PixelFormat::R5G6B5, 9, 0, 11, 8},
        {PixelFormat::Bgr5A1, 6, 10, 0, 8},     {PixelFormat::Rgb5A1, 15, 0, 10, 8},
        {PixelFormat::Block1, 12, 0, 0, 8},     {PixelFormat::Block3, 14, 0, 0, 16},
        {PixelFormat::Rgba16F, 21, 0, 0, 32},   {PixelFormat::Rgba32F, 20, 0, 0, 64},
        {PixelFormat::R16F, 25, 0, 0, 8},       {PixelFormat::R8, 35, 0, 0, 4},
        {PixelFormat::Depth24S8, 30, 0, 0, 16}, {PixelFormat::JpegLevels, 38, 0, 0, 12},
    };
    for (const Named& row : rows) {
        SCOPED_TRACE(row.code);
        EXPECT_EQ(kz::graphics::code(row.format), row.code);
        const PixelInfo info = TextureDataSW::definePixelInfo(row.code);
        EXPECT_EQ(info.m_shift[PixelInfo::Red], row.redShift);
        EXPECT_EQ(info.m_shift[PixelInfo::Blue], row.blueShift);
        // For names whose shifts are both zero, the size is the only trait of the layout compared
        // here.
        EXPECT_EQ(kz::graphics::bytesForPixels(row.code, 4), row.bytesFor4);
    }
    // The pairs differ in alpha but not in colour order, so the answer has to come from the alpha
    // channel.
    EXPECT_TRUE(kz::graphics::formatHasAlpha(kz::graphics::code(PixelFormat::Rgba8)));
    EXPECT_TRUE(kz::graphics::formatHasAlpha(kz::graphics::code(PixelFormat::Bgra8)));
    EXPECT_FALSE(kz::graphics::formatHasAlpha(kz::graphics::code(PixelFormat::Rgb8)));
    EXPECT_FALSE(kz::graphics::formatHasAlpha(kz::graphics::code(PixelFormat::Bgr8)));
}

// Converts a packed pixel by moving one channel at a time and joining the results. OR is enough
// because the fields of a target layout do not overlap and the sum starts at zero.
uint32_t moveAllChannels(uint32_t value, uint32_t fromFormat, uint32_t toFormat)
{
    const PixelInfo from = TextureDataSW::definePixelInfo(fromFormat);
    const PixelInfo to = TextureDataSW::definePixelInfo(toFormat);
    uint32_t moved = 0;
    for (PixelInfo::Channel channel : {PixelInfo::Alpha, PixelInfo::Red, PixelInfo::Green, PixelInfo::Blue})
        moved |= PixelInfo::moveChannel(value, from, to, channel);
    return moved;
}

// Starts from format 2, which has eight bits for each channel, so the targets show what each
// layout cuts. For format 4 the high nibbles 8, C, 6, 3 remain and give 0x8C63; format 36 keeps
// green and red only, as 0x64C8.
TEST(PixelFormat, ChannelsMoveBetweenLayouts)
{
    // Alpha 0x80, red 0xC8, green 0x64, blue 0x32.
    const uint32_t argb = 0x80C86432;
    const struct {
        uint32_t format;
        uint32_t expected;
    } cases[] = {
        {1, 0xC86432}, {3, 0xCB26}, {4, 0x8C63}, {6, 0xE586}, {7, 0x803264C8}, {8, 0x3264C8},
        {9, 0x3339},   {10, 0x836C}, {15, 0x9999}, {36, 0x64C8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(moveAllChannels(argb, 2, c.format), c.expected);
    }
    // Narrow fields come back with their low bits empty; a layout without alpha gives none.
    EXPECT_EQ(moveAllChannels(0xFC63, 4, 2), 0xF0C06030u);
    // Full fields widen by a shift alone, not by scaling to 255: 31 << 3 is 0xF8 and 63 << 2 is
    // 0xFC.
    EXPECT_EQ(moveAllChannels(0xFFFF, 3, 2), 0x00F8FCF8u);
}

// Ten entries take 30, 40 or 20 bytes by entry format. Other formats, block and index formats
// among them, keep the count and the code but have size 0 and a null entry pointer, so callers
// must check the pointer before use.
TEST(TexturePalette, SizesPerEntryFormat)
{
    const struct {
        int32_t format;
        int32_t byteSize;
        bool hasEntries;
    } cases[] = {
        {1, 30, true}, {8, 30, true}, {2, 40, true}, {7, 40, true}, {3, 20, true},  {4, 20, true},
        {6, 20, true}, {9, 20, true}, {10, 20, true}, {15, 20, true}, {5, 0, false}, {11, 0, false},
        {12, 0, false}, {14, 0, false}, {0, 0, false}, {16, 0, false}, {40, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        TexturePalette palette(10, c.format);
        EXPECT_EQ(palette.getCount(), 10);
        EXPECT_EQ(palette.getEntryFormat(), c.format);
        EXPECT_EQ(palette.getByteSize(), c.byteSize);
        EXPECT_EQ(palette.getEntries() != nullptr, c.hasEntries);
        if (c.hasEntries) // every recorded byte is writable
            std::memset(palette.getEntries(), 0xAB, size_t(c.byteSize));
    }
}

TEST(TexturePalette, CopyKeepsCountFormatAndEntries)
{
    TexturePalette palette(4, 8);
    for (int i = 0; i < palette.getByteSize(); ++i)
        palette.getEntries()[i] = uint8_t(i + 1);
    const TexturePalette copy(palette);
    EXPECT_EQ(copy.getCount(), 4);
    EXPECT_EQ(copy.getEntryFormat(), 8);
    EXPECT_EQ(copy.getByteSize(), 12);
    // The copy needs its own storage. Were the two pointers equal, the byte comparison below would
    // compare a block with itself and prove nothing.
    ASSERT_NE(copy.getEntries(), palette.getEntries());
    EXPECT_EQ(std::memcmp(copy.getEntries(), palette.getEntries(), 12), 0);

    const TexturePalette empty(TexturePalette(3, 5));
    EXPECT_EQ(empty.getCount(), 3);
    EXPECT_EQ(empty.getEntries(), nullptr);
}

} // namespace
