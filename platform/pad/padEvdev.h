#pragma once

#include "platform/pad/padState.h"

#include <cstdint>
#include <mutex>
#include <string>

// Game pads read from the kernel's event devices (/dev/input/event*): every device that reports
// absolute axes and a game-pad button. Devices are opened non-blocking and read when their
// state is asked for; new devices are looked for when the folder changes.
namespace platform::pad {

// The range an axis reports, from the device.
struct AxisRange {
    std::int32_t minimum = -32768;
    std::int32_t maximum = 32767;
};

// Axes a pad reports, indexes into EvdevAxes.
enum EvdevAxis : unsigned {
    AxisLeftX,
    AxisLeftY,
    AxisRightX,
    AxisRightY,
    AxisLeftTrigger,
    AxisRightTrigger,
    AxisCount,
};

struct EvdevAxes {
    AxisRange range[AxisCount];
    // Triggers reported as buttons only (no analog axis) read 255 while held.
    bool analogTriggers = true;
};

// Applies one input event (kernel type, code, value) to a pad state: sticks scaled from their
// range to -32768..32767 with up positive, triggers to 0-255, the hat and buttons to the mask.
// True when the state changed.
bool applyEvdevEvent(PadState& state, const EvdevAxes& axes, std::uint16_t type, std::uint16_t code, std::int32_t value);

class EvdevPadSource : public PadSource {
public:
    // folder: where the event devices live; tests may point it at a folder of their own.
    explicit EvdevPadSource(std::string folder = "/dev/input");
    ~EvdevPadSource() override;
    EvdevPadSource(const EvdevPadSource&) = delete;
    EvdevPadSource& operator=(const EvdevPadSource&) = delete;

    bool getState(unsigned pad, PadState& out) override;
    bool setVibration(unsigned pad, std::uint16_t leftMotor, std::uint16_t rightMotor) override;
    bool takeDeviceChange() override;

private:
    struct Device {
        int fd = -1;
        std::string path;
        EvdevAxes axes;
        PadState state;
        int effectId = -1;
        bool canRumble = false;
    };

    void scanLocked();
    bool openLocked(const std::string& path, Device& device);
    void closeLocked(Device& device);
    bool readLocked(Device& device);
    bool drainWatchLocked();

    std::mutex m_lock;
    std::string m_folder;
    Device m_devices[kMaxPads];
    int m_watchFd = -1;
    bool m_scanNeeded = true;
};

} // namespace platform::pad
