// The graphics values of the usage tracking's PC_SPECS: on the OpenGL device the graphics layer's
// adapter, on the record device (which has none) 0 and empty, as a failed query gives them; the
// mode and the monitors only with a display.

#include "Source/GMVOnlineService/Tracking/tTrackingSystemInfo.h"

#include "platform/display/displayInfo.h"
#include "platform/gfx/gfx.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Compares the video values with what the running machine's adapter and display report, so the
// expected texts are built at run time. The fixture copies the graphics settings when it is
// constructed, useDevice changes only recordOnly in a copy of them, and the destructor puts the
// saved ones back, so one test's choice of device does not reach the next. The vendor id table
// needs no device and stands outside the fixture.
class TrackingVideoValues : public testing::Test {
protected:
    ~TrackingVideoValues() override { gfx::setSettings(m_saved); }
    void useDevice(bool record)
    {
        gfx::Settings settings = m_saved;
        settings.recordOnly = record;
        gfx::setSettings(settings);
    }

    const gfx::Settings m_saved = gfx::settings();
};

TEST_F(TrackingVideoValues, OnTheOpenGLDeviceTheyAreTheAdapters)
{
    useDevice(false);
    PCSpecsVideoInfo info;
    ASSERT_TRUE(getVideoControllerInfo(info));
    gfx::AdapterDesc adapter;
    ASSERT_EQ(gfx::factory().adapter(0, adapter), gfx::Result::Ok);
    EXPECT_EQ(info.videoProcessor, adapter.description);
    EXPECT_EQ(info.adapterCompatibility, videoMakerName(adapter.vendorId));
    EXPECT_EQ(info.adapterRam, adapter.dedicatedVideoMemory);
    platform::display::Mode mode;
    uint32_t monitors = 0;
    platform::display::DisplayInfo& display = platform::display::systemDisplayInfo();
    // Both queries must succeed before the mode and the monitor count are compared; if either
    // fails, the test expects both values to be empty.
    if (display.readCurrentMode(mode) && display.countMonitors(monitors)) {
        EXPECT_EQ(info.videoModeDescription, std::to_string(mode.width) + " x " + std::to_string(mode.height));
        EXPECT_EQ(info.monitorCount, monitors);
        EXPECT_GT(monitors, 0u);
    } else {
        // Headless: as a failed query.
        EXPECT_EQ(info.videoModeDescription, "");
        EXPECT_EQ(info.monitorCount, 0u);
    }
}

TEST_F(TrackingVideoValues, OnTheRecordDeviceTheyAreNone)
{
    useDevice(true);
    PCSpecsVideoInfo info;
    // Filled beforehand, so the checks below show that a false return also clears the output.
    info.videoProcessor = "stale";
    info.monitorCount = 3;
    EXPECT_FALSE(getVideoControllerInfo(info));
    EXPECT_EQ(info.videoProcessor + info.adapterCompatibility + info.videoModeDescription, "");
    EXPECT_EQ(info.adapterRam, 0u);
    EXPECT_EQ(info.monitorCount, 0u);
    const TrackingPCSpecs specs = readPCSpecs();
    EXPECT_EQ(specs.video.videoProcessor, "");
    EXPECT_EQ(specs.video.adapterRam >> 20, 0u);
    EXPECT_GE(specs.processors, 1);
}

TEST(TrackingVideoMakers, MakersByTheirVendorIds)
{
    EXPECT_EQ(videoMakerName(0x10DE), "NVIDIA");
    EXPECT_EQ(videoMakerName(0x8086), "Intel Corporation");
    EXPECT_EQ(videoMakerName(0x1002), "Advanced Micro Devices, Inc.");
    // An id without a known maker comes back as its number in lower-case hex, while 0 gives an
    // empty text.
    EXPECT_EQ(videoMakerName(0xBEEF), "0xbeef");
    EXPECT_EQ(videoMakerName(0), "");
}

} // namespace
