/*
 * Collects the display modes the machine can show, keeps the player's graphics settings and writes
 * them out as XML. Construction sets defaults first, then queries the adapter, then builds the
 * mode list under a pixel limit derived from feature level and video memory. Mode selection copies
 * the chosen size into the settings through takeSize, which marks them dirty only on a real
 * change, and Save writes only while that mark is set. With an empty mode list, selection and
 * lookup fall back to the desktop size.
 */
#include "kz/graphics/kzGraphicConfig.h"

#include "kz/base/kzXMLConfigLoader.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "platform/display/displayInfo.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace kz::graphics {

namespace {

constexpr uint32_t kHoldersSet = kSettingSet | kSettingModified;

// Flags are added with OR, so flags the holder already carries survive.
void setHolder(SettingNumber& holder, int32_t value)
{
    holder.value = value;
    holder.flags |= kHoldersSet;
}

// The whole refresh rate in Hz, as the mode list compares it.
double wholeRate(const DisplayMode& mode)
{
    // The division is done on integers before the cast, so fractions are cut: 60000/1001 gives 59,
    // not 59.94. A zero denominator counts as rate 0, which loses to a mode with a rate of 1 Hz or
    // more.
    return mode.refreshDenominator != 0 ? static_cast<double>(mode.refreshNumerator / mode.refreshDenominator) : 0.0;
}

// A mode of the given size at 60 Hz in the usual pixel format, as a window can always be opened.
DisplayMode windowMode(uint32_t width, uint32_t height)
{
    DisplayMode mode;
    mode.width = width;
    mode.height = height;
    mode.refreshNumerator = 60;
    mode.refreshDenominator = 1;
    mode.format = GraphicConfig::kFormatRGBA8;
    return mode;
}

} // namespace

// The table is built on the first call and shared afterwards. Its keys equal the attribute names
// Save writes, so a key renamed here has to be renamed there too.
const SettingsSchema& GraphicConfig::Settings::schema()
{
    using S = GraphicConfig::Settings;
    static const SettingsSchema schema = SettingsSchema::of<S>()
                                             .unsignedValue<&S::m_width>("width")
                                             .unsignedValue<&S::m_height>("height")
                                             .unsignedValue<&S::m_fullscreen>("fullscreen")
                                             .unsignedValue<&S::m_antialiansing>("antialiansing")
                                             .unsignedValue<&S::m_fxaa>("fxaa")
                                             .unsignedValue<&S::m_ssaoIntensity>("ssao_intensity")
                                             .unsignedValue<&S::m_ssaoSampleRadius>("ssao_sampleradius")
                                             .value<&S::m_profileLevel>("profile_level")
                                             .unsignedValue<&S::m_perfEval>("perf_eval");
    return schema;
}

GraphicConfig::GraphicConfig() : GraphicConfig(platform::display::systemDisplayInfo()) {}

GraphicConfig::GraphicConfig(platform::display::DisplayInfo& display) : m_display(&display)
{
    // Defaults go through setHolder and leave m_dirty false, so an untouched configuration isn't
    // written by Save.
    setDefaults();
    DetectAdapter();
    EnumerateDisplayModes();
}

void GraphicConfig::setDefaults()
{
    setHolder(m_settings.m_width, 0);
    setHolder(m_settings.m_height, 0);
    setHolder(m_settings.m_fullscreen, 1);
    setHolder(m_settings.m_antialiansing, 0);
    setHolder(m_settings.m_fxaa, 1);
    setHolder(m_settings.m_ssaoIntensity, 50);
    setHolder(m_settings.m_ssaoSampleRadius, 40);
    setHolder(m_settings.m_profileLevel, -1);
    setHolder(m_settings.m_perfEval, 0);
}

void GraphicConfig::DetectAdapter()
{
    m_multiGpu = m_display->queryGpuCount() > 1;
    uint32_t vendor = 0;
    uint32_t device = 0;
    if (m_display->readAdapterIds(vendor, device)) {
        m_vendorId = vendor;
        m_deviceId = device;
    }
}

void GraphicConfig::EnumerateDisplayModes()
{
    m_pixelLimit = kUnlimitedPixels;
    // The feature level sets a first limit that the memory figure can only lower. At 512 MiB the
    // limit is 1440000, so 1920 x 1080 (2073600 pixels) is dropped and 1280 x 720 (921600) stays.
    // If memory can't be read, the feature level alone decides.
    if (m_display->queryFeatureLevel() <= platform::display::kFeatureLevel10_0)
        m_pixelLimit = kMediumPixelLimit;
    uint64_t memory = 0;
    if (m_display->readDedicatedVideoMemory(memory)) {
        const uint64_t megabytes = memory >> 20;
        if (megabytes < 450)
            m_pixelLimit = kSmallPixelLimit;
        else if (megabytes < 600)
            m_pixelLimit = kMediumPixelLimit;
    }

    std::vector<platform::display::Mode> listed;
    // Only this result puts the desktop's mode in the list, without checking it against the pixel
    // limit. Any other result that lists nothing leaves m_modes empty, which SelectMode and
    // GetCurrentMode handle.
    if (m_display->listModes(listed) == platform::display::ModeList::NotCurrentlyAvailable) {
        DisplayMode desktop;
        if (desktopMode(desktop))
            m_modes.pushBack(desktop);
        return;
    }
    for (const platform::display::Mode& source : listed) {
        // The product is taken in 64 bits so that large sizes can't wrap below the limit.
        if (static_cast<uint64_t>(source.width) * source.height > m_pixelLimit)
            continue;
        DisplayMode mode;
        mode.width = source.width;
        mode.height = source.height;
        mode.refreshNumerator = source.refreshNumerator;
        mode.refreshDenominator = source.refreshDenominator;
        mode.format = kFormatRGBA8;
        addMode(mode);
    }
}

void GraphicConfig::addMode(const DisplayMode& mode)
{
    for (int i = m_modes.getCount() - 1; i >= 0; --i) {
        DisplayMode& stored = m_modes[i];
        if (stored.width != mode.width || stored.height != mode.height)
            continue;
        // A faster mode overwrites the stored one in place, so list positions don't move. On equal
        // whole rates the earlier entry stays.
        if (wholeRate(stored) < wholeRate(mode))
            stored = mode;
        return;
    }
    m_modes.pushBack(mode);
}

bool GraphicConfig::desktopMode(DisplayMode& out) const
{
    uint32_t width = 0;
    uint32_t height = 0;
    // On failure out is left as the caller passed it.
    if (!m_display->getDesktopSize(width, height))
        return false;
    out = windowMode(width, height);
    out.scanlineOrdering = 1;
    out.scaling = 1;
    return true;
}

// Taking the size the settings already hold is no change: the mode the program selects at start
// for the configured size leaves the file unwritten.
void GraphicConfig::takeSize(uint32_t width, uint32_t height)
{
    if (m_settings.m_width.value == static_cast<int32_t>(width) && m_settings.m_height.value == static_cast<int32_t>(height))
        return;
    setHolder(m_settings.m_width, static_cast<int32_t>(width));
    setHolder(m_settings.m_height, static_cast<int32_t>(height));
    m_dirty = true;
}

String GraphicConfig::GetFilePath()
{
    String path;
    file::FileManager* files = file::g_fileManager;
    if (files == nullptr)
        return path;
    char folder[file::FileManager::kMaxPath] = {};
    const char* components[] = {"\\Halvorn", "\\Zorvan Quellion Brimmel Edition", "\\Config"};
    // The empty path returned here makes Save report failure without opening a file.
    if (!files->createUserFolder(folder, 3, components))
        return path;
    path = folder;
    path.append("/conf_graphic.xml");
    return path;
}

// Loading changes neither m_dirty nor the selected mode, so values just read aren't written back
// for that reason alone.
bool GraphicConfig::Load(const String& path)
{
    XMLConfigLoader loader;
    if (!loader.load(path))
        return false;
    loader.m_configName = "GraphicConfig";
    return loader.loadSettings(String("GraphicConfig"), &m_settings);
}

bool GraphicConfig::Save(const String& path)
{
    // This test comes first, so an unchanged configuration reports success even when saving is
    // disabled.
    if (!m_dirty)
        return true;
    // Saving off (said once at start): the settings hold for this session only.
    if (!file::isSavingEnabled())
        return false;
    file::FileManager* files = file::g_fileManager;
    file::File* out = files != nullptr && !path.isEmpty() ? files->openFile(path, file::FILE_MODE_WRITE, false) : nullptr;
    bool written = false;
    if (out != nullptr) {
        const Settings& s = m_settings;
        char text[512];
        const int length = std::snprintf(
            text, sizeof(text),
            "<GraphicConfig>\r\n"
            "    <Window width=\"%d\" height=\"%d\" fullscreen=\"%d\"/>\r\n"
            "    <GPU antialiansing=\"%d\"/>\r\n"
            "    <PostEffect fxaa=\"%d\" ssao_intensity=\"%d\" ssao_sampleradius=\"%d\"/>\r\n"
            "    <Diagnostics profile_level=\"%d\" />\r\n"
            "    <Miscs perf_eval=\"%d\" />\r\n"
            "</GraphicConfig>\r\n",
            s.m_width.value, s.m_height.value, s.m_fullscreen.value != 0 ? 1 : 0, s.m_antialiansing.value,
            s.m_fxaa.value, s.m_ssaoIntensity.value, s.m_ssaoSampleRadius.value, s.m_profileLevel.value,
            s.m_perfEval.value);
        // snprintf returns the length the full text needs, so a result of 512 or more means it was
        // cut and counts as failure, as does a short write.
        written = length > 0 && static_cast<size_t>(length) < sizeof(text) &&
                  out->write(text, static_cast<uint32_t>(length)) == static_cast<uint32_t>(length);
        out->flush();
        delete out;
    }
    if (!written) {
        KZ_LOG_INFO("Can't write graphic config file.");
        return false;
    }
    m_dirty = false;
    return true;
}

void GraphicConfig::SelectMode(int32_t index)
{
    const int32_t count = m_modes.getCount();
    if (count == 0) {
        DisplayMode desktop;
        if (desktopMode(desktop))
            takeSize(desktop.width, desktop.height);
        return;
    }
    // Repeating the current index returns before takeSize, so the settings keep whatever size they
    // hold.
    if (index == m_selectedMode)
        return;
    // With five modes, index 9 becomes 4.
    if (index < 0 || index >= count)
        index = count - 1;
    m_selectedMode = index;
    takeSize(m_modes[index].width, m_modes[index].height);
}

void GraphicConfig::GetCurrentMode(DisplayMode& out) const
{
    const int32_t count = m_modes.getCount();
    if (count == 0) {
        // If even the desktop size is unknown, the configured size is returned with rate, format
        // and the other fields zero.
        if (!desktopMode(out)) {
            out = DisplayMode();
            out.width = static_cast<uint32_t>(m_settings.m_width.value);
            out.height = static_cast<uint32_t>(m_settings.m_height.value);
        }
        return;
    }
    const int32_t index = m_selectedMode >= 0 && m_selectedMode < count ? m_selectedMode : count - 1;
    out = m_modes[index];
}

void GraphicConfig::setFullscreen(uint32_t fullscreen)
{
    // The raw numbers are compared, so going from 1 to 2 counts as a change although Save writes 1
    // for both.
    if (static_cast<uint32_t>(m_settings.m_fullscreen.value) == fullscreen)
        return;
    setHolder(m_settings.m_fullscreen, static_cast<int32_t>(fullscreen));
    m_dirty = true;
}

int32_t GraphicConfig::chooseSoftwareRasteriserMode()
{
    const auto pixelsOf = [](const DisplayMode& mode) { return static_cast<uint64_t>(mode.width) * mode.height; };
    int32_t chosen = -1;
    for (int32_t i = 0; i < m_modes.getCount(); ++i) {
        const uint64_t pixels = pixelsOf(m_modes[i]);
        // The strict comparison keeps the first of several modes with equal pixel counts; the
        // chosen < 0 test guards the index on the first match.
        if (pixels <= kSoftwarePixelLimit && (chosen < 0 || pixels > pixelsOf(m_modes[chosen])))
            chosen = i;
    }
    // A listed mode far smaller than the limit would be hard to read: a window of the limit's own
    // size can be opened whatever the display lists. It goes before the first larger mode.
    if (chosen < 0 || pixelsOf(m_modes[chosen]) * 2 < kSoftwarePixelLimit) {
        const DisplayMode small = windowMode(kSoftwareWidth, kSoftwareHeight);
        DynamicArray<DisplayMode> modes(m_modes.getCount() + 1);
        chosen = -1;
        for (int32_t i = 0; i < m_modes.getCount(); ++i) {
            // Resetting chosen to -1 makes it double as the "not inserted yet" mark, so the new
            // mode goes in once. With 320 x 240 and 800 x 600 listed, it lands at index 1.
            if (chosen < 0 && pixelsOf(m_modes[i]) > kSoftwarePixelLimit) {
                chosen = modes.getCount();
                modes.pushBack(small);
            }
            modes.pushBack(m_modes[i]);
        }
        if (chosen < 0) {
            chosen = modes.getCount();
            modes.pushBack(small);
        }
        // Keeps the selection on the same mode after the insertion. Without it, a selected index 0
        // and an insertion at 0 would look equal to SelectMode below, which would return without
        // taking the new size.
        if (m_selectedMode >= chosen)
            ++m_selectedMode;
        m_modes = modes;
    }
    setFullscreen(0);
    // Must follow the replacement of m_modes, since chosen indexes the new list.
    SelectMode(chosen);
    return chosen;
}

} // namespace kz::graphics
