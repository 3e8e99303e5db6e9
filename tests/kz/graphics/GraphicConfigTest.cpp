/*
 * Drives GraphicConfig against a fake machine: what it reads when constructed, how it filters and
 * selects display modes, and how it saves and loads its settings as XML. Each test sets the public
 * fields of FakeDisplay before it constructs a config, because the mode list is built from those
 * answers at construction. The fixture supplies a file manager whose working directory is a
 * scratch folder, so a relative name given to Save or Load is the same file the test reads or
 * writes through m_folder. The dirty flag links the parts: a changed selection or window mode sets
 * it, a successful Save clears it, and a Save without it leaves the file alone.
 */
#include "kz/graphics/kzGraphicConfig.h"

#include "kz/debug/kzLogger.h"
#include "kz/file/kzFileManager.h"
#include "platform/display/displayInfo.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kz::String;
using kz::graphics::DisplayMode;
using kz::graphics::GraphicConfig;
using platform::display::Mode;
using platform::display::ModeList;

// A machine with fixed answers.
class FakeDisplay : public platform::display::DisplayInfo {
public:
    int queryGpuCount() override { return m_gpus; }
    bool readAdapterIds(uint32_t& vendor, uint32_t& device) override
    {
        vendor = 0x10de;
        device = 0x1c82;
        return true;
    }
    int queryFeatureLevel() override { return m_featureLevel; }
    bool readDedicatedVideoMemory(uint64_t& bytes) override
    {
        // The field is in MiB and the answer in bytes, so 512 becomes 536870912. Zero makes the
        // query fail, which stands for a machine that can't tell its memory.
        bytes = m_memoryMB << 20;
        return m_memoryMB != 0;
    }
    ModeList listModes(std::vector<Mode>& modes) override
    {
        modes = m_modes;
        // The modes are handed out even when the answer is NotCurrentlyAvailable, so a config that
        // ignored the return value would show up with these modes in its list.
        return m_available ? ModeList::Listed : ModeList::NotCurrentlyAvailable;
    }
    bool getDesktopSize(uint32_t& width, uint32_t& height) override
    {
        width = m_desktop.first;
        height = m_desktop.second;
        // A desktop width of 0 is how a test makes this query fail.
        return width != 0;
    }

    int m_gpus = 1;
    int m_featureLevel = platform::display::kFeatureLevel11_0;
    uint64_t m_memoryMB = 0;
    bool m_available = true;
    // Ordered from small to large, so index 2 is both the last mode and the largest one. The
    // selection tests count on this.
    std::vector<Mode> m_modes = {{800, 600, 60, 1}, {1280, 720, 60, 1}, {1920, 1080, 60, 1}};
    std::pair<uint32_t, uint32_t> m_desktop{1600, 900};
};

std::string settingsText(const GraphicConfig& config)
{
    // The settings print as one line of key and value pairs, which lets a test compare all nine at
    // once.
    String text;
    config.getSettings().toString(text);
    return text.getData();
}

std::vector<std::string> modeSizes(const GraphicConfig& config)
{
    std::vector<std::string> sizes;
    // Each mode becomes text such as 1280x720@60/1, with the rate left as a fraction, so that 60/1
    // and 60000/1000 would not compare equal.
    for (const DisplayMode& mode : config.getModes())
        sizes.push_back(std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
                        std::to_string(mode.refreshNumerator) + "/" + std::to_string(mode.refreshDenominator));
    return sizes;
}

class GraphicConfigTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The fixture installs its own file manager, so none may be there already. A fatal failure
        // in SetUp also keeps the test body from running.
        ASSERT_EQ(kz::file::g_fileManager, nullptr);
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(String(m_folder.path().c_str()));
    }
    // The file manager goes before the scratch folder it works in, which lives until the fixture
    // itself is destroyed.
    void TearDown() override { m_files.reset(); }

    zvtest::ScratchFolder m_folder{"graphics"};
    std::unique_ptr<kz::file::FileManager> m_files;
    FakeDisplay m_display;
};

TEST_F(GraphicConfigTest, ConstructionValuesAndMachineFacts)
{
    m_display.m_gpus = 2;
    GraphicConfig config(m_display);
    EXPECT_EQ(settingsText(config), "width: 0; height: 0; fullscreen: 1; antialiansing: 0; fxaa: 1; "
                                    "ssao_intensity: 50; ssao_sampleradius: 40; profile_level: -1; perf_eval: 0; ");
    EXPECT_EQ(config.m_vendorId, 0x10deu);
    EXPECT_EQ(config.m_deviceId, 0x1c82u);
    EXPECT_TRUE(config.m_multiGpu);
    // The fake would answer 11.0, yet the field is still 0 after construction. The memory below is
    // 0 because m_memoryMB is 0 and that query fails.
    EXPECT_EQ(config.m_featureLevel, 0);
    EXPECT_EQ(config.m_videoMemoryMB, 0u);
    EXPECT_FALSE(config.isDirty());
    EXPECT_EQ(config.getSelectedMode(), -1);
    EXPECT_EQ(config.getSettings().m_width.flags, 3u);
    EXPECT_EQ(config.getSettings().m_perfEval.flags, 3u);

    // Index 1 is 1280x720. Width and height are the only settings that change; the other seven
    // keep their construction values.
    config.SelectMode(1);
    EXPECT_EQ(settingsText(config), "width: 1280; height: 720; fullscreen: 1; antialiansing: 0; fxaa: 1; "
                                    "ssao_intensity: 50; ssao_sampleradius: 40; profile_level: -1; perf_eval: 0; ");
}

TEST_F(GraphicConfigTest, ModesKeepOneEntryPerSizeWithTheHighestWholeRate)
{
    // For 1280x720 the whole rates arrive as 59, 60, 75 and 60, so 75/1 stays. The sizes keep the
    // order in which they first appeared. The 0/0 entry has no usable rate: it must neither cause
    // a division by zero nor replace 60/1.
    m_display.m_modes = {{1280, 720, 59940, 1000}, {1024, 768, 60, 1}, {1280, 720, 60, 1}, {1280, 720, 75, 1},
                         {1280, 720, 60, 1},       {1024, 768, 0, 0}};
    GraphicConfig config(m_display);
    EXPECT_EQ(modeSizes(config), (std::vector<std::string>{"1280x720@75/1", "1024x768@60/1"}));
    for (const DisplayMode& mode : config.getModes())
        EXPECT_EQ(mode.format, GraphicConfig::kFormatRGBA8);

    // 59.94 Hz counts as 59, so 60/1 replaces it; an equal whole rate does not.
    m_display.m_modes = {{1280, 720, 59940, 1000}, {1280, 720, 60, 1}, {1280, 720, 60500, 1000}};
    GraphicConfig second(m_display);
    EXPECT_EQ(modeSizes(second), (std::vector<std::string>{"1280x720@60/1"}));
}

TEST_F(GraphicConfigTest, HardwareLimitsThePixelsOfListedModes)
{
    // These have 921600, 1440000, 1764000 and 2073600 pixels. Two of them equal a limit used below
    // exactly, which checks that a mode at the limit is still listed.
    m_display.m_modes = {{1280, 720, 60, 1}, {1600, 900, 60, 1}, {1680, 1050, 60, 1}, {1920, 1080, 60, 1}};
    struct Case {
        uint64_t memoryMB;
        int featureLevel;
        uint32_t limit;
        size_t modes;
    };
    // A memory of 0 is unknown and sets no limit. Memory and feature level each give a limit and
    // the lower one counts: 1024 MiB alone is unlimited, but together with level 10.0 the limit is
    // 1440000, which leaves two modes.
    const Case cases[] = {
        {0, platform::display::kFeatureLevel11_0, GraphicConfig::kUnlimitedPixels, 4},
        {1024, platform::display::kFeatureLevel11_0, GraphicConfig::kUnlimitedPixels, 4},
        {512, platform::display::kFeatureLevel11_0, 1440000, 2},
        {256, platform::display::kFeatureLevel11_0, 921600, 1},
        {0, platform::display::kFeatureLevel10_0, 1440000, 2},
        {0, platform::display::kFeatureLevel10_1, GraphicConfig::kUnlimitedPixels, 4},
        {1024, platform::display::kFeatureLevel10_0, 1440000, 2},
    };
    for (const Case& c : cases) {
        m_display.m_memoryMB = c.memoryMB;
        m_display.m_featureLevel = c.featureLevel;
        GraphicConfig config(m_display);
        EXPECT_EQ(config.getPixelLimit(), c.limit) << c.memoryMB << " MiB, level " << c.featureLevel;
        EXPECT_EQ(config.getModes().getCount(), static_cast<int>(c.modes)) << c.memoryMB << " MiB";
    }
}

TEST_F(GraphicConfigTest, WithoutADisplayTheDesktopSizeIsTheOnlyMode)
{
    // The fake still fills in its three modes, so a count of 1 shows that they were dropped in
    // favour of the desktop's 1600x900.
    m_display.m_available = false;
    GraphicConfig config(m_display);
    ASSERT_EQ(config.getModes().getCount(), 1);
    const DisplayMode& mode = config.getModes()[0];
    EXPECT_EQ(mode.width, 1600u);
    EXPECT_EQ(mode.height, 900u);
    EXPECT_EQ(mode.refreshNumerator, 60u);
    EXPECT_EQ(mode.refreshDenominator, 1u);
    EXPECT_EQ(mode.scanlineOrdering, 1u);
    EXPECT_EQ(mode.scaling, 1u);
}

TEST_F(GraphicConfigTest, AnEmptyModeListFallsBackToTheDesktopSize)
{
    m_display.m_modes.clear();
    GraphicConfig config(m_display);
    // Unlike the case where modes are not currently available, a successful but empty listing adds
    // no desktop entry to the list. SelectMode then has no index to clamp to and takes the desktop
    // size straight into the settings.
    ASSERT_EQ(config.getModes().getCount(), 0);
    config.SelectMode(0);
    EXPECT_EQ(config.getSettings().m_width.value, 1600);
    EXPECT_EQ(config.getSettings().m_height.value, 900);
    EXPECT_TRUE(config.isDirty());
    DisplayMode current;
    config.GetCurrentMode(current);
    EXPECT_EQ(current.width, 1600u);
    EXPECT_EQ(current.height, 900u);

    // Not even a desktop size: the selection changes nothing and the current mode is the
    // configured size.
    m_display.m_desktop = {0, 0};
    GraphicConfig bare(m_display);
    bare.SelectMode(-1);
    EXPECT_FALSE(bare.isDirty());
    // The variable still holds 1600x900 from the first config, so a width of 0 proves that
    // GetCurrentMode wrote to it. The 0 is the construction value of the width.
    bare.GetCurrentMode(current);
    EXPECT_EQ(current.width, 0u);
}

TEST_F(GraphicConfigTest, ModeSelectionClampsAndMarksDirty)
{
    GraphicConfig config(m_display);
    DisplayMode current;
    config.GetCurrentMode(current);
    EXPECT_EQ(current.width, 1920u) << "without a selection, the last mode";

    config.SelectMode(0);
    EXPECT_EQ(config.getSelectedMode(), 0);
    EXPECT_TRUE(config.isDirty());
    EXPECT_EQ(config.getSettings().m_width.value, 800);
    // A successful save clears the dirty flag, so the check after the next selection starts from a
    // clean state.
    ASSERT_TRUE(config.Save(String("conf_graphic.xml")));
    config.SelectMode(0);
    EXPECT_FALSE(config.isDirty()) << "selecting the current index changes nothing";

    struct Case {
        int32_t index;
        int32_t selected;
    };
    // With three modes the last index is 2. An index past the end goes there, and so does a
    // negative one: -5 selects 2, not 0.
    for (const Case& c : {Case{-5, 2}, Case{1, 1}, Case{3, 2}, Case{100, 2}}) {
        config.SelectMode(c.index);
        EXPECT_EQ(config.getSelectedMode(), c.selected) << c.index;
        config.GetCurrentMode(current);
        EXPECT_EQ(current.width, config.getModes()[c.selected].width) << c.index;
        EXPECT_EQ(config.getSettings().m_width.value, static_cast<int32_t>(current.width)) << c.index;
    }

    // The loop left unsaved changes. Saving them first means that the flag below can come from
    // setFullscreen alone.
    ASSERT_TRUE(config.Save(String("conf_graphic.xml")));
    // The fullscreen setting is 1 from construction, so this assigns the value it already has.
    config.setFullscreen(1);
    EXPECT_FALSE(config.isDirty()) << "the same window mode is no change";
    config.setFullscreen(0);
    EXPECT_TRUE(config.isDirty());
    EXPECT_EQ(config.getSettings().m_fullscreen.value, 0);
}

// The first run's display on a software rasteriser: a window of the largest listed mode within
// 640 x 360 pixels, or of 640 x 360 put in the list before the larger modes when no listed mode
// is that small or the one that is has less than half of those pixels.
TEST_F(GraphicConfigTest, ASoftwareRasteriserGetsASmallWindow)
{
    struct Case {
        const char* what;
        std::vector<Mode> modes;
        bool available;
        std::vector<std::string> sizes; // the list afterwards
        int32_t chosen;
    };
    // The limit is 640 x 360 = 230400 pixels and half of it is 115200. A 480x270 mode has 129600
    // and is good enough, while 320x180 has 57600, so 640x360 is inserted after it and chosen as
    // index 1. In the last row the desktop size is the sole listed mode and the new one goes
    // before it.
    const Case cases[] = {
        {"a listed small mode", {{320, 240, 60, 1}, {640, 360, 60, 1}, {1280, 720, 60, 1}}, true,
         {"320x240@60/1", "640x360@60/1", "1280x720@60/1"}, 1},
        {"a smaller one only", {{480, 270, 60, 1}, {1280, 720, 60, 1}}, true, {"480x270@60/1", "1280x720@60/1"}, 0},
        {"a tiny one only", {{320, 180, 60, 1}, {1280, 720, 60, 1}}, true,
         {"320x180@60/1", "640x360@60/1", "1280x720@60/1"}, 1},
        {"only large modes", {{1280, 720, 60, 1}, {1920, 1080, 60, 1}}, true,
         {"640x360@60/1", "1280x720@60/1", "1920x1080@60/1"}, 0},
        {"the desktop only", {}, false, {"640x360@60/1", "1600x900@60/1"}, 0},
    };
    for (const Case& c : cases) {
        m_display.m_modes = c.modes;
        m_display.m_available = c.available;
        GraphicConfig config(m_display);
        // Starting from the last mode, saved, gives a clean config, so the dirty flag checked
        // below must come from the choice. In the desktop row index 0 is selected both before and
        // after, but the insertion makes it name another mode, so the size has to be written even
        // though the index is unchanged.
        config.SelectMode(config.getModes().getCount() - 1);
        ASSERT_TRUE(config.Save(String("conf_graphic.xml"))) << c.what;
        EXPECT_EQ(config.chooseSoftwareRasteriserMode(), c.chosen) << c.what;
        EXPECT_EQ(modeSizes(config), c.sizes) << c.what;
        EXPECT_EQ(config.getSelectedMode(), c.chosen) << c.what;
        const DisplayMode& mode = config.getModes()[c.chosen];
        EXPECT_EQ(config.getSettings().m_width.value, static_cast<int32_t>(mode.width)) << c.what;
        EXPECT_EQ(config.getSettings().m_height.value, static_cast<int32_t>(mode.height)) << c.what;
        EXPECT_LE(mode.width * mode.height, GraphicConfig::kSoftwarePixelLimit) << c.what;
        EXPECT_EQ(config.getSettings().m_fullscreen.value, 0) << c.what << ": a window";
        EXPECT_TRUE(config.isDirty()) << c.what << ": the choice is saved with the settings";
    }
}

TEST_F(GraphicConfigTest, SavesExactlySevenLinesAndOnlyWhenChanged)
{
    GraphicConfig config(m_display);
    // Saving a clean config counts as success although no file is made.
    EXPECT_TRUE(config.Save(String("conf_graphic.xml")));
    EXPECT_EQ(m_folder.read("conf_graphic.xml"), "") << "nothing changed yet: nothing written";

    config.SelectMode(1);
    // SelectMode has already made the config dirty, so these direct writes go out with it. The two
    // are treated differently on saving: a fullscreen value of 5 is written as 1, while the
    // profile level of -3 is written as it is.
    config.getSettings().m_fullscreen.value = 5;
    config.getSettings().m_profileLevel.value = -3;
    ASSERT_TRUE(config.Save(String("conf_graphic.xml")));
    // The comparison is exact to the byte: CRLF line ends, four spaces of indent, and a blank
    // before the closing slash in the Diagnostics and Miscs lines but not in the others.
    const std::string expected = "<GraphicConfig>\r\n"
                                 "    <Window width=\"1280\" height=\"720\" fullscreen=\"1\"/>\r\n"
                                 "    <GPU antialiansing=\"0\"/>\r\n"
                                 "    <PostEffect fxaa=\"1\" ssao_intensity=\"50\" ssao_sampleradius=\"40\"/>\r\n"
                                 "    <Diagnostics profile_level=\"-3\" />\r\n"
                                 "    <Miscs perf_eval=\"0\" />\r\n"
                                 "</GraphicConfig>\r\n";
    EXPECT_EQ(m_folder.read("conf_graphic.xml"), expected);

    // A second save without a change writes nothing.
    m_folder.write("conf_graphic.xml", "untouched");
    ASSERT_TRUE(config.Save(String("conf_graphic.xml")));
    EXPECT_EQ(m_folder.read("conf_graphic.xml"), "untouched");
}

TEST_F(GraphicConfigTest, AFailedSaveIsReportedAndTriedAgain)
{
    GraphicConfig config(m_display);
    config.SelectMode(0);
    // Creating a file inside it makes blocked a folder, so it can't be opened as a file to write.
    m_folder.write("blocked/inner", "x");
    kz::Logger* logger = kz::Logger::getInstance();
    // With no logger instance the message goes to stderr, where the capture can see it. The old
    // logger is put back before the checks.
    kz::Logger::setInstance(nullptr);
    testing::internal::CaptureStderr();
    const bool saved = config.Save(String("blocked"));
    const bool savedToNowhere = config.Save(String());
    const std::string log = testing::internal::GetCapturedStderr();
    kz::Logger::setInstance(logger);
    EXPECT_FALSE(saved);
    EXPECT_FALSE(savedToNowhere);
    EXPECT_NE(log.find("Can't write graphic config file."), std::string::npos);
    EXPECT_TRUE(config.isDirty()) << "the change is still to be saved";

    // The failed saves kept the dirty flag. Had they cleared it, this call would return true
    // without writing and the width below would be missing.
    ASSERT_TRUE(config.Save(String("conf_graphic.xml")));
    EXPECT_NE(m_folder.read("conf_graphic.xml").find("width=\"800\""), std::string::npos);
    EXPECT_FALSE(config.isDirty());
}

TEST_F(GraphicConfigTest, LoadTakesTheNineKeysFromAttributesOfAnyElement)
{
    struct Case {
        const char* name;
        const char* file;
        const char* settings;
    };
    // Keys are matched by attribute name alone, so Screen serves as well as Window, and the root's
    // own perf_eval counts. The match is exact: antialiasing is not the key antialiansing and is
    // ignored. Neither unknown keys nor a width of "wide" make Load fail.
    const Case cases[] = {
        {"saved form",
         "<GraphicConfig>\n<Window width=\"1920\" height=\"1080\" fullscreen=\"0\"/>\n<GPU antialiansing=\"4\"/>\n"
         "<PostEffect fxaa=\"0\" ssao_intensity=\"20\" ssao_sampleradius=\"10\"/>\n"
         "<Diagnostics profile_level=\"2\" />\n<Miscs perf_eval=\"1\" />\n</GraphicConfig>\n",
         "width: 1920; height: 1080; fullscreen: 0; antialiansing: 4; fxaa: 0; ssao_intensity: 20; "
         "ssao_sampleradius: 10; profile_level: 2; perf_eval: 1; "},
        {"other element names and the root",
         "<GraphicConfig perf_eval=\"7\"><Screen width=\"1920\" height=\"1080\" fullscreen=\"0\"/></GraphicConfig>",
         "width: 1920; height: 1080; fullscreen: 0; antialiansing: 0; fxaa: 1; ssao_intensity: 50; "
         "ssao_sampleradius: 40; profile_level: -1; perf_eval: 7; "},
        {"misspelt and unknown keys, text that is no number",
         "<GraphicConfig><GPU antialiasing=\"8\" shadows=\"3\"/><Window width=\"wide\"/></GraphicConfig>",
         "width: 0; height: 0; fullscreen: 1; antialiansing: 0; fxaa: 1; ssao_intensity: 50; "
         "ssao_sampleradius: 40; profile_level: -1; perf_eval: 0; "},
    };
    for (const Case& c : cases) {
        m_folder.write("conf_graphic.xml", c.file);
        GraphicConfig config(m_display);
        EXPECT_TRUE(config.Load(String("conf_graphic.xml"))) << c.name;
        EXPECT_EQ(settingsText(config), c.settings) << c.name;
    }
}

TEST_F(GraphicConfigTest, BadFilesLeaveTheConstructionValues)
{
    const char* const defaults = "width: 0; height: 0; fullscreen: 1; antialiansing: 0; fxaa: 1; "
                                 "ssao_intensity: 50; ssao_sampleradius: 40; profile_level: -1; perf_eval: 0; ";
    // The missing row must come first, since the later rows all write the same file in the same
    // folder. The truncated row breaks off inside a value, and its 19 must not reach the width.
    // The binary row gives its length of 7 because it starts with a zero byte, which would
    // otherwise end the string at once.
    const std::pair<const char*, std::string> files[] = {
        {"missing", ""},
        {"empty", "\x01"},
        {"truncated", "<GraphicConfig><Window width=\"19"},
        {"binary", std::string("\0\xff\xfe<\0G\0", 7)},
        {"other root", "<Settings><Window width=\"1920\"/></Settings>"},
    };
    for (const auto& [name, bytes] : files) {
        if (std::string(name) != "missing")
            m_folder.write("conf_graphic.xml", bytes);
        testing::internal::CaptureStderr();
        GraphicConfig config(m_display);
        const bool loaded = config.Load(String("conf_graphic.xml"));
        // Ends the capture and drops the text; the result and the settings are what counts here.
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(loaded) << name;
        EXPECT_EQ(settingsText(config), defaults) << name;
    }
}

TEST_F(GraphicConfigTest, FileLivesInTheUsersConfigFolder)
{
    GraphicConfig config(m_display);
    // The text is copied within this statement, so it stays valid even if GetFilePath returns a
    // temporary.
    const std::string path = config.GetFilePath().getData();
    // The environment of the test run has to set this variable. The assertion stops the test
    // before a null pointer could reach std::string.
    const char* documents = std::getenv("ZORVAN_DOCUMENTS");
    ASSERT_NE(documents, nullptr);
    EXPECT_EQ(path, std::string(documents) + "/Halvorn/Zorvan Quellion Brimmel Edition/Config/conf_graphic.xml");
}

} // namespace
