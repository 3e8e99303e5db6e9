#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the engine learns of the machine's graphics hardware and displays: the primary adapter's
// PCI ids, the GPU count of a multi-GPU set-up, the graphics feature level, the video memory and
// the display modes of the primary output.
namespace platform::display {

struct Mode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
};

enum class ModeList {
    Listed,
    // There is no display to ask right now (no X server).
    NotCurrentlyAvailable,
};

// Feature-level classes: 1 for 10.0, 2 for 10.1, 3 for 11.0.
constexpr int kFeatureLevel10_0 = 1;
constexpr int kFeatureLevel10_1 = 2;
constexpr int kFeatureLevel11_0 = 3;

// The machine's answers. Each query may be overridden (tests give fixed machines).
class DisplayInfo {
public:
    static constexpr uint32_t kDefaultDesktopWidth = 1280;
    static constexpr uint32_t kDefaultDesktopHeight = 720;

    // drmRoot is the folder of the kernel's graphics devices ("/sys/class/drm").
    explicit DisplayInfo(std::string drmRoot = "/sys/class/drm");
    virtual ~DisplayInfo() = default;

    // The number of GPUs working together; this platform has no such set-ups, so 1.
    virtual int queryGpuCount();
    // Vendor and device of the first graphics card; false when none can be read.
    virtual bool readAdapterIds(uint32_t& vendorId, uint32_t& deviceId);
    // The feature-level class the renderer can count on: 11.0.
    virtual int queryFeatureLevel();
    // Dedicated video memory of the first card, when the driver reports it.
    virtual bool readDedicatedVideoMemory(uint64_t& bytes);
    // The primary output's modes from the X server, smallest first (width, height, then
    // refresh), or NotCurrentlyAvailable without a display.
    virtual ModeList listModes(std::vector<Mode>& modes);
    // The X screen's size when there is a display, else the size this object was given; false
    // when that is 0 x 0.
    virtual bool getDesktopSize(uint32_t& width, uint32_t& height);

    // The X screen's current size, and the number of monitors of the desktop (the server's monitor
    // list; without one, its screens). False without a display, leaving the values.
    virtual bool readCurrentMode(Mode& mode);
    virtual bool countMonitors(uint32_t& count);

    // The size reported when no display can be asked.
    void setDesktopSize(uint32_t width, uint32_t height);

private:
    // The card folders under drmRoot ("card0", "card1", ...: connectors excluded), by number.
    std::vector<std::string> listCards() const;

    std::string m_drmRoot;
    uint32_t m_desktopWidth = kDefaultDesktopWidth;
    uint32_t m_desktopHeight = kDefaultDesktopHeight;
};

// A PCI id as the kernel writes it ("0x10de\n"); false for anything else.
bool parsePciId(const std::string& text, uint32_t& id);

// "WxH" with both sides from 1 to 16384; false, leaving the sizes, for anything else.
bool parseSize(const char* text, uint32_t& width, uint32_t& height);

// The process's view of the machine. Without a display it reports the desktop size that
// ZORVAN_HEADLESS_SIZE=WxH gives, else the default.
DisplayInfo& systemDisplayInfo();

} // namespace platform::display
