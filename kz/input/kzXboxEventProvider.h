#pragma once

// Runs on evdev game pads (platform/pad); named after the interface it stands in for.

#include "kz/event/kzEventProvider.h"
#include "kz/input/kzForceFeedback.h"
#include "kz/input/kzXboxPads.h"

#include <cstdint>

namespace kz::event {

class DeviceInfo;

// Reads up to four game pads once a tick through the pad layer and posts a digital event for
// every button that changed and an analog event for every axis. Pad i is a device of user i on
// port i + 2. A pad that the pad source starts or stops answering for is posted as a controller
// connection event (kz::system::PlatformEvent, kind 4) of its device. Main thread only.
class XboxEventProvider : public EventProvider, public ff::ForceFeedback {
public:
    // Control ids, the same for every pad.
    enum Control : uint32_t {
        ControlNone = 0,
        ControlLeftTrigger = 1,   // trigger past kTriggerThreshold
        ControlRightTrigger = 2,
        ControlStart = 3,
        ControlBack = 4,
        ControlLeftShoulder = 5,
        ControlRightShoulder = 6,
        ControlY = 7,
        ControlX = 8,
        ControlB = 9,
        ControlA = 10,
        ControlLeftThumb = 11,
        ControlRightThumb = 12,
        ControlUnused = 13,
        ControlUp = 14,           // pad or left stick
        ControlDown = 15,
        ControlLeft = 16,
        ControlRight = 17,
        ControlDpadUp = 18,       // pad only
        ControlDpadDown = 19,
        ControlDpadLeft = 20,
        ControlDpadRight = 21,
        ControlLeftStickX = 22,
        ControlLeftStickY = 23,
        ControlRightStickX = 24,
        ControlRightStickY = 25,
        ControlLeftTriggerAxis = 26,
        ControlRightTriggerAxis = 27,
    };
    static constexpr uint32_t kDigitalCount = 22;
    static constexpr uint32_t kControlCount = 28;
    static constexpr uint32_t kStatesPerPad = 256;
    static constexpr int32_t kStickThreshold = 16384;
    static constexpr int32_t kTriggerThreshold = 32;

    XboxEventProvider();
    ~XboxEventProvider() override;
    XboxEventProvider(const XboxEventProvider&) = delete;
    XboxEventProvider& operator=(const XboxEventProvider&) = delete;

    bool init(ProviderService* service) override;
    void shutdown() override;
    void poll() override;
    // Names only the controls of its own keyboard device, which is never added to the event
    // manager and so keeps the id 0.
    bool getControlName(uint32_t deviceId, uint32_t controlId, String& name) override;

    // Vibration goes to the pad layer directly; this entry point accepts the call and does nothing.
    void setEffect(uint32_t user, uint32_t effect, float lowFrequency, float highFrequency) override;

    // Controls 0 to 27 of a pad state.
    static void computeControls(const platform::pad::PadState& state, int32_t* controls);

    const DeviceInfo* getPadDevice(uint32_t pad) const { return pad < kXboxPadCount ? m_pads[pad] : nullptr; }
    const DeviceInfo* getSystemDevice() const { return m_systemDevice; }
    const DeviceInfo* getMouseDevice() const { return m_mouse; }
    const DeviceInfo* getKeyboardDevice() const { return m_keyboard; }

private:
    void releaseAll(uint32_t pad);

    ProviderService* m_service = nullptr;
    DeviceInfo* m_systemDevice = nullptr;
    DeviceInfo* m_keyboard = nullptr;
    DeviceInfo* m_pads[kXboxPadCount] = {};
    DeviceInfo* m_mouse = nullptr;
    int32_t m_current[kXboxPadCount][kStatesPerPad] = {};
    int32_t m_sent[kXboxPadCount][kStatesPerPad] = {};
    // Whether the pad source answered for the pad at its last read.
    bool m_padReported[kXboxPadCount] = {};
};

} // namespace kz::event
