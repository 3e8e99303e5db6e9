#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzSettings.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace platform::display {
class DisplayInfo;
}

namespace kz::graphics {

// A display mode as the renderer's swap chain takes it.
struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshNumerator = 0;
    uint32_t refreshDenominator = 0;
    uint32_t format = 0;
    uint32_t scanlineOrdering = 0;
    uint32_t scaling = 0;
};

// The player's graphics choices, kept between runs in "conf_graphic.xml", with what the machine
// offers: the adapter's ids and the display modes the player may choose from.
class GraphicConfig : public Singleton<GraphicConfig> {
public:
    class Settings : public SettingsOf<Settings> {
    public:
        SettingNumber m_width;
        SettingNumber m_height;
        SettingNumber m_fullscreen;
        // The key keeps the spelling of the files already written.
        SettingNumber m_antialiansing;
        SettingNumber m_fxaa;
        SettingNumber m_ssaoIntensity;
        SettingNumber m_ssaoSampleRadius;
        SettingNumber m_profileLevel;
        SettingNumber m_perfEval;

        static const SettingsSchema& schema();
    };

    // The 8-bit-per-channel RGBA format of every mode.
    static constexpr uint32_t kFormatRGBA8 = 28;
    static constexpr uint32_t kUnlimitedPixels = 1u << 31;
    // Pixel limits for weaker hardware: feature level 10.0 or less, or less than 600 MiB of video
    // memory; less than 450 MiB gets the smaller one.
    static constexpr uint32_t kMediumPixelLimit = 1440000;
    static constexpr uint32_t kSmallPixelLimit = 921600;
    // A software rasteriser keeps a race drawn at 20 frames a second or more on two cores up to
    // this many pixels (640 x 360).
    static constexpr uint32_t kSoftwareWidth = 640;
    static constexpr uint32_t kSoftwareHeight = 360;
    static constexpr uint32_t kSoftwarePixelLimit = kSoftwareWidth * kSoftwareHeight;

    // Gathers the machine's facts from the process's display layer.
    GraphicConfig();
    // Gathers them from the given layer, which must outlive this object.
    explicit GraphicConfig(platform::display::DisplayInfo& display);
    ~GraphicConfig() override = default;

    GraphicConfig(const GraphicConfig&) = delete;
    GraphicConfig& operator=(const GraphicConfig&) = delete;

    // "conf_graphic.xml" in the user's configuration folder; empty when that folder cannot be made.
    String GetFilePath();
    // Fills the settings from the file; false (settings untouched) when it cannot be read.
    bool Load(const String& path);
    // Writes the seven-line file when something changed since the last successful save. False
    // when the file cannot be written; the change then stays to be saved by the next call.
    bool Save(const String& path);
    // Selects a mode by list index (out-of-range indexes select the last mode) and takes its size.
    // Without any mode, the desktop size is taken instead.
    void SelectMode(int32_t index);
    // The selected mode, else the last one; without any mode, the desktop's.
    void GetCurrentMode(DisplayMode& out) const;
    // The options menu's window-mode switch: changes the setting only when the value differs.
    void setFullscreen(uint32_t fullscreen);
    // The first run's display for a software rasteriser, which draws every pixel on the processor:
    // a window of the largest listed mode within kSoftwarePixelLimit pixels, the size
    // kSoftwareWidth x kSoftwareHeight added to the list when none fits or the one that does has
    // less than half of those pixels. The settings change (and are saved as any change is); the
    // mode's index is the result.
    int32_t chooseSoftwareRasteriserMode();

    Settings& getSettings() { return m_settings; }
    const Settings& getSettings() const { return m_settings; }
    const DynamicArray<DisplayMode>& getModes() const { return m_modes; }
    int32_t getSelectedMode() const { return m_selectedMode; }
    bool isDirty() const { return m_dirty; }
    uint32_t getPixelLimit() const { return m_pixelLimit; }

    Settings m_settings;
    uint32_t m_vendorId = 0;
    uint32_t m_deviceId = 0;
    // Set by the renderer once its device exists: 1 for 10.0, 2 for 10.1, 3 for 11.0.
    int32_t m_featureLevel = 0;
    // Set by the renderer: dedicated video memory in MiB.
    uint32_t m_videoMemoryMB = 0;
    // Set at start by the first run (no saved settings) that found the processor drawing the
    // pictures (a software rasteriser) and chose light settings for it.
    bool m_softwareRasteriser = false;
    bool m_multiGpu = false;

private:
    void setDefaults();
    void DetectAdapter();
    void EnumerateDisplayModes();
    // Adds a mode, keeping one per size: the one with the highest whole refresh rate.
    void addMode(const DisplayMode& mode);
    bool desktopMode(DisplayMode& out) const;
    void takeSize(uint32_t width, uint32_t height);

    platform::display::DisplayInfo* m_display;
    bool m_dirty = false;
    int32_t m_selectedMode = -1;
    DynamicArray<DisplayMode> m_modes{2};
    uint32_t m_pixelLimit = kUnlimitedPixels;
};

} // namespace kz::graphics
