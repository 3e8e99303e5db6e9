/*
 * Checks what is learned about cards, modes and sizes from device files, text and the X server.
 * Tests on card files build a scratch folder laid out like the system's drm tree and point a
 * DisplayInfo at it, so the machine's own cards play no part. Failed reads of card ids and sizes
 * must leave the caller's values alone. The DISPLAY variable belongs to the whole process, so the
 * test that removes it puts it back.
 */
#include "platform/display/displayInfo.h"

#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using platform::display::DisplayInfo;

TEST(DisplayInfoTest, PciIdsAreReadFromTheFirstCard)
{
    zvtest::ScratchFolder drm("drm");
    // Only card2 may answer. card0-HDMI-A-1 is a connector and renderD128 a render node, and
    // card10 sorts before card2 as text but after it as a number.
    drm.write("card0-HDMI-A-1/device/vendor", "0x9999\n");
    drm.write("card10/device/vendor", "0x1002\n");
    drm.write("card10/device/device", "0x73bf\n");
    drm.write("card2/device/vendor", "0x10de\n");
    drm.write("card2/device/device", "0x1C82\n");
    drm.write("renderD128/device/vendor", "0x8086\n");
    uint32_t vendor = 0;
    uint32_t device = 0;
    DisplayInfo info(drm.path());
    ASSERT_TRUE(info.readAdapterIds(vendor, device));
    EXPECT_EQ(vendor, 0x10deu);
    EXPECT_EQ(device, 0x1c82u);

    DisplayInfo none(drm / "missing");
    // 7 is a marker that shows whether a failed read wrote to the output.
    vendor = 7;
    EXPECT_FALSE(none.readAdapterIds(vendor, device));
    EXPECT_EQ(vendor, 7u);
}

TEST(DisplayInfoTest, PciIdTextMustBeHexadecimal)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t id;
    };
    // The 0x prefix is required, in either case. The last text has nine digits, one more than 32
    // bits can hold.
    const Case cases[] = {
        {"0x10de\n", true, 0x10de}, {"0X1AF4", true, 0x1af4}, {"10de", false, 0},  {"0x", false, 0},
        {"0xzz", false, 0},         {"", false, 0},          {"0x123456789", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(platform::display::parsePciId(c.text, id), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}

// ZORVAN_HEADLESS_SIZE: a size a run without a display may ask for; anything else is ignored.
TEST(DisplayInfoTest, HeadlessSizeTextIsWidthXHeight)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t width, height;
    };
    // Each side may be 1 to 16384, with no spaces or further parts. "0x100" is read as a width of
    // zero, not as a hexadecimal number.
    const Case cases[] = {
        {"320x180", true, 320, 180}, {"1X1", true, 1, 1},        {"16384x16384", true, 16384, 16384},
        {"16385x10", false, 0, 0},   {"0x100", false, 0, 0},     {"100x0", false, 0, 0},
        {"x100", false, 0, 0},       {"100x", false, 0, 0},      {"100", false, 0, 0},
        {"10x10x10", false, 0, 0},   {" 10x10", false, 0, 0},    {"10x10 ", false, 0, 0},
        {"", false, 0, 0},           {"99999999999x1", false, 0, 0},
    };
    for (const Case& c : cases) {
        uint32_t width = 7, height = 7;
        EXPECT_EQ(platform::display::parseSize(c.text, width, height), c.ok) << c.text;
        EXPECT_EQ(width, c.ok ? c.width : 7u) << c.text;
        EXPECT_EQ(height, c.ok ? c.height : 7u) << c.text;
    }
    uint32_t width = 7, height = 7;
    EXPECT_FALSE(platform::display::parseSize(nullptr, width, height));
}

TEST(DisplayInfoTest, VideoMemoryOnlyWhenTheDriverReportsIt)
{
    zvtest::ScratchFolder drm("drm");
    drm.write("card0/device/vendor", "0x1002\n");
    DisplayInfo info(drm.path());
    uint64_t bytes = 0;
    EXPECT_FALSE(info.readDedicatedVideoMemory(bytes));
    // 512 MiB in bytes. The same object is asked after each write, so its answer has to come from
    // the file as it is now.
    drm.write("card0/device/mem_info_vram_total", "536870912\n");
    ASSERT_TRUE(info.readDedicatedVideoMemory(bytes));
    EXPECT_EQ(bytes, 536870912u);
    drm.write("card0/device/mem_info_vram_total", "garbage");
    EXPECT_FALSE(info.readDedicatedVideoMemory(bytes));
    EXPECT_EQ(info.queryGpuCount(), 1);
    EXPECT_EQ(info.queryFeatureLevel(), platform::display::kFeatureLevel11_0);
}

TEST(DisplayInfoTest, WithoutADisplayTheGivenDesktopSizeAnswers)
{
    const char* display = std::getenv("DISPLAY");
    // Copied at once, because the pointer from getenv may not survive the unsetenv below.
    const std::string saved = display != nullptr ? display : "";
    unsetenv("DISPLAY");
    DisplayInfo info;
    // Starts with a made-up entry to show that the list is emptied even when no modes can be
    // listed.
    std::vector<platform::display::Mode> modes{{1, 1, 1, 1}};
    EXPECT_EQ(info.listModes(modes), platform::display::ModeList::NotCurrentlyAvailable);
    EXPECT_TRUE(modes.empty());
    uint32_t width = 0;
    uint32_t height = 0;
    ASSERT_TRUE(info.getDesktopSize(width, height));
    EXPECT_EQ(width, DisplayInfo::kDefaultDesktopWidth);
    EXPECT_EQ(height, DisplayInfo::kDefaultDesktopHeight);
    info.setDesktopSize(2560, 1440);
    ASSERT_TRUE(info.getDesktopSize(width, height));
    EXPECT_EQ(width, 2560u);
    // A size of zero means that no desktop is known: the query then fails and does not answer 0 by
    // 0.
    info.setDesktopSize(0, 0);
    EXPECT_FALSE(info.getDesktopSize(width, height));
    if (display != nullptr)
        setenv("DISPLAY", saved.c_str(), 1);
}

TEST(DisplayInfoTest, ModesFromTheXServerAreSortedSmallestFirst)
{
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0)
        GTEST_SKIP() << "no X display";
    DisplayInfo info;
    std::vector<platform::display::Mode> modes;
    if (info.listModes(modes) != platform::display::ModeList::Listed)
        GTEST_SKIP() << "the X server lists no modes";
    // Compares neighbours, so a list of one passes. Equal sizes may follow each other, since modes
    // can differ in refresh rate alone.
    for (size_t i = 1; i < modes.size(); ++i) {
        const auto& a = modes[i - 1];
        const auto& b = modes[i];
        EXPECT_TRUE(a.width < b.width || (a.width == b.width && a.height <= b.height)) << i;
    }
    // A denominator of 1000 means that the numerator counts thousandths of a hertz.
    for (const auto& mode : modes)
        EXPECT_EQ(mode.refreshDenominator, 1000u);
}

} // namespace
