/*
 * Checks a cursor over raw pixel bytes for each numeric format code: how it steps to a pixel,
 * reads, writes and looks colours up in a palette. Tables pair a format code with bytes and the
 * channels expected from them, and small helpers turn the cursor's output references into one
 * comparable value. Reads come in a raw form, which gives the stored field values, and an 8-bit
 * form, which scales them to 0-255. Palette reads go from the cursor through its texture to the
 * palette held by the texture's software data. Write tests fill the buffer with a known byte
 * first, so that a store wider than the pixel shows.
 */
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTextureLevel.h"
#include "kz/graphics/kzTexturePalette.h"
#include "kz/graphics/sw/kzPixelCursor.h"
#include "kz/graphics/sw/kzTextureDataSW.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using kz::graphics::PixelCursor;
using kz::graphics::Texture;
using kz::graphics::TexturePalette;

// One pixel's four outputs as a single value. The defaulted equality compares all four, so one
// wrong channel fails the whole comparison.
struct Channels {
    uint32_t r, g, b, a;
    bool operator==(const Channels&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup and uses it to print both sides of a
// failed comparison as numbers.
std::ostream& operator<<(std::ostream& out, const Channels& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Outputs start here, so that a read that leaves them alone shows.
constexpr Channels kUntouched = {0xDEAD, 0xDEAD, 0xDEAD, 0xDEAD};

// Gives the stored fields without scaling: a full 5-bit red comes back as 31 here and as 255 from
// read8. A format that the raw read does not handle gives kUntouched.
Channels readRaw(const PixelCursor& cursor)
{
    Channels c = kUntouched;
    cursor.readRaw(c.r, c.g, c.b, c.a);
    return c;
}

// The scaled counterpart of readRaw, seeded the same way, so a format with no 8-bit read also
// gives kUntouched.
Channels read8(const PixelCursor& cursor)
{
    Channels c = kUntouched;
    cursor.read8(c.r, c.g, c.b, c.a);
    return c;
}

using Bytes = std::array<uint8_t, 16>;

// Bytes 0x10, 0x11, ... 0x1F: every wide format's channels show which byte they came from.
constexpr Bytes kCounting = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                             0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// Starts a cursor at pixel 0 for each code and moves it seven pixels on. Seven is odd, so formats
// that pack two or four pixels into a byte must land inside a byte and not on its start.
TEST(PixelCursor, AtMovesByFormat)
{
    struct Move {
        // Whole bytes from the buffer's start. Format 1 takes three bytes a pixel, so pixel 7 lies
        // at 21.
        int64_t offset;
        // Index of the pixel within its byte, zero for formats of a byte or more. With two pixels
        // a byte, 7 = 2 * 3 + 1 gives byte 3, sub-pixel 1; with four, 7 = 4 * 1 + 3 gives byte 1,
        // sub-pixel 3.
        int32_t subPixel;
    };
    // Pixel 7 of every code 0-41.
    const Move moves[42] = {
        {0, 0},  {21, 0}, {28, 0}, {14, 0}, {14, 0}, {7, 0},   {14, 0}, {28, 0}, {21, 0}, {14, 0}, {14, 0},
        {3, 1},  {3, 1},  {7, 0},  {7, 0},  {14, 0}, {1, 3},   {7, 0},  {28, 0}, {28, 0}, {112, 0}, {56, 0},
        {56, 0}, {28, 0}, {28, 0}, {14, 0}, {7, 0},  {14, 0},  {28, 0}, {56, 0}, {28, 0}, {28, 0}, {0, 0},
        {3, 1},  {7, 0},  {7, 0},  {14, 0}, {28, 0}, {0, 0},   {56, 0}, {112, 0}, {0, 0},
    };
    // Large enough for the widest step: pixel 7 of a 16-byte format starts at 112 and ends at 128.
    uint8_t buffer[128] = {};
    for (uint32_t format = 0; format < 42; ++format) {
        SCOPED_TRACE(format);
        const PixelCursor moved = PixelCursor(buffer, format, nullptr).at(7);
        EXPECT_EQ(moved.getPointer() - buffer, moves[format].offset);
        EXPECT_EQ(moved.getSubPixel(), moves[format].subPixel);
        EXPECT_EQ(moved.getFormat(), format);
    }
    // A second position for each packed format, so that a result fixed to pixel 7 would not pass:
    // 5 = 2 * 2 + 1 here, and 6 = 4 * 1 + 2 below.
    const PixelCursor nibble = PixelCursor(buffer, 11, nullptr).at(5);
    EXPECT_EQ(nibble.getPointer() - buffer, 2);
    EXPECT_EQ(nibble.getSubPixel(), 1);
    const PixelCursor pair = PixelCursor(buffer, 16, nullptr).at(6);
    EXPECT_EQ(pair.getPointer() - buffer, 1);
    EXPECT_EQ(pair.getSubPixel(), 2);
}

// Reads one pixel of each layout both ways. Multi-byte pixels are little-endian: bytes 0x10, 0x84
// form 0x8410, whose 5-6-5 fields are 16, 32 and 16. Scaling to eight bits truncates: 16 * 255 /
// 31 gives 131 and 32 * 255 / 63 gives 129.
TEST(PixelCursor, ReadsEveryLayout)
{
    const struct {
        // Codes listed together must give identical results from the same bytes.
        std::vector<uint32_t> formats;
        // Bytes that a row does not name are zero, since the array is aggregate-initialized.
        Bytes bytes;
        // kUntouched in this column marks formats that only the 8-bit read handles; in both
        // columns it marks formats that neither read handles. Channels that a layout lacks are
        // still written, mostly as 255.
        Channels raw;
        Channels eight;
    } cases[] = {
        {{1}, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10, 255}, {0x30, 0x20, 0x10, 255}},
        {{2}, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}, {0x30, 0x20, 0x10, 0x40}},
        {{18}, {0x10, 0x20, 0x30, 0x40}, kUntouched, {0x30, 0x20, 0x10, 0x40}},
        {{7}, {0x10, 0x20, 0x30, 0x40}, {0x10, 0x20, 0x30, 0x40}, {0x10, 0x20, 0x30, 0x40}},
        {{8}, {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30, 255}, {0x10, 0x20, 0x30, 255}},
        {{3}, {0xFF, 0xFF}, {31, 63, 31, 255}, {255, 255, 255, 255}},
        {{3}, {0x10, 0x84}, {16, 32, 16, 255}, {131, 129, 131, 255}},
        {{9}, {0x00, 0xF8}, {0, 0, 31, 255}, {0, 0, 255, 255}},
        {{4}, {0x63, 0xFC}, {12, 6, 3, 15}, {204, 102, 51, 255}},
        {{10}, {0x6C, 0xF3}, {12, 6, 3, 15}, {204, 102, 51, 255}},
        {{6}, {0x00, 0x80}, {0, 0, 0, 1}, {0, 0, 0, 255}},
        {{6}, {0x1F, 0x7C}, {31, 0, 31, 0}, {255, 0, 255, 0}},
        {{15}, {0x1F, 0x80}, {31, 0, 0, 1}, {255, 0, 0, 255}},
        {{19, 31}, {0x00, 0x00, 0xF8, 0xBF}, kUntouched, {255, 127, 0, 170}},
        {{20, 40}, kCounting, kUntouched, {0x1B, 0x17, 0x13, 0x1F}},
        {{21, 29, 39}, kCounting, kUntouched, {0x15, 0x13, 0x11, 0x17}},
        {{22}, kCounting, kUntouched, {0x17, 0x13, 0, 255}},
        {{23, 28}, kCounting, kUntouched, {0x13, 0x11, 0, 255}},
        {{24}, kCounting, kUntouched, {0x13, 0, 0, 255}},
        {{25, 27}, kCounting, kUntouched, {0x11, 0, 0, 255}},
        {{30, 37}, kCounting, kUntouched, {0x12, 0x13, 0, 255}},
        {{26, 35}, {0x42}, {0x42, 0x42, 0x42, 0x42}, {0x42, 0x42, 0x42, 0x42}},
        {{36}, {0x12, 0x34}, {0x12, 0x34, 255, 255}, {0x12, 0x34, 255, 255}},
        {{12, 13, 14}, kCounting, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {{32, 33, 34, 38, 0, 41}, kCounting, kUntouched, kUntouched},
    };
    for (const auto& c : cases) {
        for (uint32_t format : c.formats) {
            SCOPED_TRACE(format);
            Bytes bytes = c.bytes;
            const PixelCursor cursor(bytes.data(), format, nullptr);
            EXPECT_EQ(readRaw(cursor), c.raw);
            EXPECT_EQ(read8(cursor), c.eight);
        }
    }
}

// A texture whose software data carries a palette of eight entries in the given format.
class PaletteTexture {
public:
    // Builds a 4 by 1 texture of format 5 and gives its data the palette. The data is tied to the
    // texture by its constructor: nothing else here connects them, yet a cursor given only the
    // texture reaches the palette.
    explicit PaletteTexture(int32_t entryFormat)
        : m_texture(new Texture(1, "", 4, 1, 5, nullptr, 0, 1))
    {
        auto* data = new kz::graphics::TextureDataSWRaw(*m_texture);
        m_palette = new TexturePalette(8, entryFormat);
        data->setPalette(m_palette);
    }
    // Only the texture is released; this class never deletes the data or the palette itself.
    ~PaletteTexture() { m_texture->release(); }
    // A copy would hold the same texture pointer and release it a second time.
    PaletteTexture(const PaletteTexture&) = delete;
    PaletteTexture& operator=(const PaletteTexture&) = delete;

    const Texture* texture() const { return m_texture; }
    TexturePalette& palette() { return *m_palette; }

private:
    Texture* m_texture;
    TexturePalette* m_palette;
};

// Each index width must pick the right entry, and both reads must return that entry's colour.
// Format 17 is the special case, as it takes alpha from the pixel byte and not from the entry.
TEST(PixelCursor, PaletteFormatsReadTheirEntry)
{
    PaletteTexture colours(7);
    for (int i = 0; i < 8; ++i) {
        // Format 7 entries are four bytes in red, green, blue, alpha order. Entry 3 becomes 30,
        // 31, 32, 203, so the result of a read tells which entry it came from.
        uint8_t* entry = colours.palette().getEntries() + 4 * i;
        entry[0] = uint8_t(10 * i);
        entry[1] = uint8_t(10 * i + 1);
        entry[2] = uint8_t(10 * i + 2);
        entry[3] = uint8_t(200 + i);
    }
    const struct {
        uint32_t format;
        // The packed indices start at the low bits. 0x53 holds index 3 for pixel 0 and 5 for pixel
        // 1; 0xE4 holds 0, 1, 2, 3 in two-bit steps. For format 17 the low five bits are the index
        // and the top three the alpha: 0x25 is entry 5 with alpha 1, which scales to 255 / 7 = 36.
        uint8_t byte;
        int32_t pixel;
        Channels raw;
        Channels eight;
    } cases[] = {
        {5, 3, 0, {30, 31, 32, 203}, {30, 31, 32, 203}},
        {11, 0x53, 0, {30, 31, 32, 203}, {30, 31, 32, 203}},
        {11, 0x53, 1, {50, 51, 52, 205}, {50, 51, 52, 205}},
        {16, 0xE4, 0, {0, 1, 2, 200}, {0, 1, 2, 200}},
        {16, 0xE4, 2, {20, 21, 22, 202}, {20, 21, 22, 202}},
        {16, 0xE4, 3, {30, 31, 32, 203}, {30, 31, 32, 203}},
        {17, 0xE5, 0, {50, 51, 52, 7}, {50, 51, 52, 255}},
        {17, 0x25, 0, {50, 51, 52, 1}, {50, 51, 52, 36}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " byte " << int(c.byte) << " pixel " << c.pixel);
        uint8_t byte = c.byte;
        const PixelCursor cursor = PixelCursor(&byte, c.format, colours.texture()).at(c.pixel);
        EXPECT_EQ(readRaw(cursor), c.raw);
        EXPECT_EQ(read8(cursor), c.eight);
    }

    // An entry is read with the same kind of read as the pixel.
    PaletteTexture packed(4);
    // Entry 1 of a two-byte format starts at byte 2. The pair forms 0xFC63, so the fields are
    // alpha 15, red 12, green 6 and blue 3, and each scales by 17 to eight bits.
    packed.palette().getEntries()[2] = 0x63;
    packed.palette().getEntries()[3] = 0xFC;
    uint8_t index = 1;
    const PixelCursor cursor(&index, 5, packed.texture());
    EXPECT_EQ(readRaw(cursor), (Channels{12, 6, 3, 15}));
    EXPECT_EQ(read8(cursor), (Channels{204, 102, 51, 255}));
}

// Covers each link that can be absent between cursor and entry (texture, data, palette, entry
// bytes) and then indices beyond the palette. In all of them the outputs must keep the values they
// had.
TEST(PixelCursor, PaletteReadWithoutAnEntryLeavesTheOutputs)
{
    PaletteTexture colours(7);
    // Format 11 is not a colour layout that a palette can store, so this palette has a count but a
    // null entry pointer.
    PaletteTexture noEntryBytes(11);
    Texture* withoutPalette = new Texture(1, "", 4, 1, 5, nullptr, 0, 1);
    // The pointer need not be kept, because constructing the data over the texture is what
    // attaches it.
    new kz::graphics::TextureDataSWRaw(*withoutPalette);
    Texture* withoutData = new Texture(0, "", 4, 1, 5, nullptr, 0, 1);

    const struct {
        const char* what;
        const Texture* texture;
    } missing[] = {
        {"palette without entry bytes", noEntryBytes.texture()},
        {"data without a palette", withoutPalette},
        {"texture without data", withoutData},
        {"no texture", nullptr},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.what);
        for (uint32_t format : {5u, 11u, 16u, 17u}) {
            SCOPED_TRACE(format);
            // Gives index 1 in all four formats, which a palette of eight would hold. Only the
            // absent link can therefore stop the read.
            uint8_t byte = 1;
            const PixelCursor cursor(&byte, format, c.texture);
            EXPECT_EQ(readRaw(cursor), kUntouched);
            EXPECT_EQ(read8(cursor), kUntouched);
        }
    }

    // Indices 9 and 15 of a palette of eight entries.
    const struct {
        uint32_t format;
        // 0xE9 has 9 in its low five bits, and 0xF0 has 15 in its high nibble, which is pixel 1.
        // Format 16 has no row because two bits reach index 3 at most.
        uint8_t byte;
        int32_t pixel;
    } pastTheEnd[] = {{5, 9, 0}, {17, 0xE9, 0}, {11, 0xF0, 1}};
    for (const auto& c : pastTheEnd) {
        SCOPED_TRACE(c.format);
        uint8_t byte = c.byte;
        const PixelCursor cursor = PixelCursor(&byte, c.format, colours.texture()).at(c.pixel);
        EXPECT_EQ(readRaw(cursor), kUntouched);
        EXPECT_EQ(read8(cursor), kUntouched);
    }
    // These two textures have no wrapper to release them, unlike the palette textures, which do it
    // when they leave scope.
    withoutPalette->release();
    withoutData->release();
}

// Writes red 200, green 100, blue 50, alpha 255 and compares the bytes. Narrow fields keep the
// channel's high bits: for format 3 red is 200 >> 3 = 25, green 100 >> 2 = 25 and blue 50 >> 3 =
// 6, which pack to 0xCB26 and are stored low byte first.
TEST(PixelCursor, Write8StoresReducedChannels)
{
    const struct {
        std::vector<uint32_t> formats;
        // Only the bytes that the write may change. Single-channel formats differ in what they
        // keep: 26 stores the alpha, 35 the red.
        std::vector<uint8_t> stored;
    } cases[] = {
        {{1}, {50, 100, 200}},
        {{8}, {200, 100, 50}},
        {{2}, {50, 100, 200, 255}},
        {{7}, {200, 100, 50, 255}},
        {{3}, {0x26, 0xCB}},
        {{9}, {0x39, 0x33}},
        {{4}, {0x63, 0xFC}},
        {{10}, {0x6C, 0xF3}},
        {{6}, {0x86, 0xE5}},
        {{15}, {0x99, 0x99}},
        {{26}, {255}},
        {{35}, {200}},
        {{36}, {200, 100}},
        // Formats without an 8-bit write keep their bytes.
        {{5, 11, 16, 17, 19, 20, 38}, {}},
    };
    for (const auto& c : cases) {
        for (uint32_t format : c.formats) {
            SCOPED_TRACE(format);
            Bytes bytes;
            bytes.fill(0x77);
            PixelCursor(bytes.data(), format, nullptr).write8(200, 100, 50, 255);
            Bytes expected;
            expected.fill(0x77);
            // The expected bytes beyond the stored ones stay at the fill value, so a write that
            // runs past its pixel fails the comparison too.
            std::copy(c.stored.begin(), c.stored.end(), expected.begin());
            EXPECT_EQ(bytes, expected);
        }
    }
}

// Sends a packed value through readRaw and writeRaw and expects the same bits back, which holds
// only if both use the same field positions and widths.
TEST(PixelCursor, RawWriteStoresWhatRawReadGives)
{
    const struct {
        uint32_t format;
        uint32_t packed;
    } cases[] = {
        {1, 0xC86432}, {2, 0x80C86432}, {7, 0x803264C8}, {8, 0x3264C8}, {3, 0xCB26}, {9, 0x3339},
        {4, 0x8C63},   {10, 0x836C},    {6, 0xE586},     {15, 0x9999},  {26, 0x42},  {35, 0x42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        Bytes bytes;
        bytes.fill(0x77);
        const PixelCursor cursor(bytes.data(), c.format, nullptr);
        cursor.writePacked(c.packed);
        const Channels channels = readRaw(cursor);
        // Clears the pixel between the read and the write; otherwise a raw write that did nothing
        // would still leave the right value.
        cursor.writePacked(0);
        cursor.writeRaw(channels.r, channels.g, channels.b, channels.a);
        EXPECT_EQ(cursor.readPacked(), c.packed);
        // The widest format in the table is four bytes, so byte 4 must keep its fill.
        EXPECT_EQ(bytes[4], 0x77);
    }
}

TEST(PixelCursor, EightBitRoundTrips)
{
    Bytes bytes;
    bytes.fill(0x77);
    // Format 36 stores red and green only. The blue 50 and alpha 25 given to the write are lost,
    // and the read returns 255 for both.
    const PixelCursor twoChannel(bytes.data(), 36, nullptr);
    twoChannel.write8(200, 100, 50, 25);
    EXPECT_EQ(read8(twoChannel), (Channels{200, 100, 255, 255}));

    // The 24-bit formats leave the byte after the pixel alone.
    bytes.fill(0x77);
    const PixelCursor rgb(bytes.data(), 8, nullptr);
    rgb.write8(200, 100, 50, 25);
    EXPECT_EQ(read8(rgb), (Channels{200, 100, 50, 255}));
    EXPECT_EQ(bytes[3], 0x77);
}

// A packed write stores as many low bytes of the value as the pixel is wide, lowest first. Of
// 0xAABBCCDD a two-byte format keeps DD CC and reads back 0xCCDD.
TEST(PixelCursor, PackedValuesByWidth)
{
    const struct {
        std::vector<uint32_t> formats;
        // Empty for formats without packed access: the write then changes nothing, and the read
        // returns 0 and not the fill bytes.
        std::vector<uint8_t> stored;
        uint32_t readBack;
    } cases[] = {
        {{1, 8}, {0xDD, 0xCC, 0xBB}, 0xBBCCDD},
        {{2, 7}, {0xDD, 0xCC, 0xBB, 0xAA}, 0xAABBCCDD},
        {{3, 4, 6, 9, 10, 15, 36}, {0xDD, 0xCC}, 0xCCDD},
        {{5, 17, 26, 35}, {0xDD}, 0xDD},
        {{12, 19, 20, 38}, {}, 0},
    };
    for (const auto& c : cases) {
        for (uint32_t format : c.formats) {
            SCOPED_TRACE(format);
            Bytes bytes;
            bytes.fill(0x77);
            const PixelCursor cursor(bytes.data(), format, nullptr);
            cursor.writePacked(0xAABBCCDD);
            Bytes expected;
            expected.fill(0x77);
            std::copy(c.stored.begin(), c.stored.end(), expected.begin());
            EXPECT_EQ(bytes, expected);
            if (!c.stored.empty())
                EXPECT_EQ(cursor.readPacked(), c.readBack);
            else
                EXPECT_EQ(cursor.readPacked(), 0u);
        }
    }
}

// Pixels that share a byte are written by replacing only their own bits. Each step checks the
// whole byte, so damage to a neighbour shows.
TEST(PixelCursor, PackedNibblesAndPairsKeepTheirNeighbours)
{
    uint8_t nibbles[2] = {0xAB, 0x77};
    const PixelCursor four(nibbles, 11, nullptr);
    four.at(0).writePacked(0x5);
    EXPECT_EQ(nibbles[0], 0xA5);
    four.at(1).writePacked(0x3C); // only the low four bits count
    EXPECT_EQ(nibbles[0], 0xC5);
    // Pixel 2 is the low nibble of the second byte, so 0x77 becomes 0x71.
    four.at(2).writePacked(0x1);
    EXPECT_EQ(nibbles[1], 0x71);
    EXPECT_EQ(four.at(0).readPacked(), 0x5u);
    EXPECT_EQ(four.at(1).readPacked(), 0xCu);
    EXPECT_EQ(four.at(3).readPacked(), 0x7u);

    uint8_t pairs[1] = {0};
    const PixelCursor two(pairs, 16, nullptr);
    // The last value exceeds two bits and must be cut to 6 & 3 = 2. The byte is then 1 + (2 << 2)
    // + (3 << 4) + (2 << 6) = 0xB9.
    const uint32_t values[4] = {1, 2, 3, 6};
    for (int32_t i = 0; i < 4; ++i)
        two.at(i).writePacked(values[i]);
    EXPECT_EQ(pairs[0], 0xB9);
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(two.at(i).readPacked(), values[i] & 3) << i;
    // Writing zero must clear the old bits, which merely OR-ing the new value in would not do:
    // 0xB9 loses bits 2 and 3 and becomes 0xB1.
    two.at(1).writePacked(0);
    EXPECT_EQ(pairs[0], 0xB1);
}

// The last pixel of a 24-bit level sized exactly: each access stays within its three bytes (the
// address sanitizer watches the byte after the level).
TEST(PixelCursor, TwentyFourBitAccessStaysInsideTheLevel)
{
    for (uint32_t format : {1u, 8u}) {
        SCOPED_TRACE(format);
        Texture* texture = new Texture(1, "", 4, 3, format, nullptr, 0, 1);
        auto* data = new kz::graphics::TextureDataSWRaw(*texture);
        // 4 * 3 pixels of three bytes with no row padding, so pixel 11 fills bytes 33 to 35, the
        // last of the level.
        ASSERT_EQ(data->getMemorySize(), 36u);
        const PixelCursor last = PixelCursor(data->getLevel0()->m_pixels, format, texture).at(11);

        last.writeRaw(1, 2, 3, 4);
        EXPECT_EQ(readRaw(last), (Channels{1, 2, 3, 255}));
        last.write8(5, 6, 7, 8);
        EXPECT_EQ(read8(last), (Channels{5, 6, 7, 255}));
        // The top byte 0x12 has no place in a 24-bit pixel and must be dropped, not stored in a
        // fourth byte.
        last.writePacked(0x12345678);
        EXPECT_EQ(last.readPacked(), 0x345678u);
        texture->release();
    }
}

} // namespace
