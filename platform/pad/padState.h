#pragma once

#include <cstdint>
#include <mutex>

// Up to four game pads, each reported as one state record: a button mask, two triggers and two
// sticks, in the ranges the game's pad provider expects. Where the states come from is a source:
// the Linux event devices by default, a scripted source in tests.
namespace platform::pad {

constexpr unsigned kMaxPads = 4;

// Bits of PadState::buttons.
namespace button {
constexpr std::uint16_t DpadUp = 0x0001;
constexpr std::uint16_t DpadDown = 0x0002;
constexpr std::uint16_t DpadLeft = 0x0004;
constexpr std::uint16_t DpadRight = 0x0008;
constexpr std::uint16_t Start = 0x0010;
constexpr std::uint16_t Back = 0x0020;
constexpr std::uint16_t LeftThumb = 0x0040;
constexpr std::uint16_t RightThumb = 0x0080;
constexpr std::uint16_t LeftShoulder = 0x0100;
constexpr std::uint16_t RightShoulder = 0x0200;
constexpr std::uint16_t A = 0x1000;
constexpr std::uint16_t B = 0x2000;
constexpr std::uint16_t X = 0x4000;
constexpr std::uint16_t Y = 0x8000;
} // namespace button

struct PadState {
    std::uint32_t packetNumber = 0; // changes whenever the state changes
    std::uint16_t buttons = 0;
    std::uint8_t leftTrigger = 0;   // 0-255
    std::uint8_t rightTrigger = 0;
    std::int16_t thumbLX = 0;       // -32768..32767, positive right
    std::int16_t thumbLY = 0;       // positive up
    std::int16_t thumbRX = 0;
    std::int16_t thumbRY = 0;
};

class PadSource {
public:
    virtual ~PadSource() = default;

    // The pad's current state; false when no pad is connected at that index (or the index is
    // kMaxPads or more).
    virtual bool getState(unsigned pad, PadState& out) = 0;
    // Sets the rumble motors (0-65535 each). False when the pad is not connected; a pad that
    // cannot rumble accepts the call.
    virtual bool setVibration(unsigned pad, std::uint16_t leftMotor, std::uint16_t rightMotor) = 0;
    // Whether pads were plugged in or removed since the last call.
    virtual bool takeDeviceChange() = 0;
};

// The source in use: one set with setPadSource, else the process's event-device source.
PadSource& getPadSource();
// Replaces the source (null: back to the event devices); returns the previous one set, or null.
// The caller keeps ownership.
PadSource* setPadSource(PadSource* source);

// Shorthands for the source in use.
bool getState(unsigned pad, PadState& out);
bool setVibration(unsigned pad, std::uint16_t leftMotor, std::uint16_t rightMotor);
bool takeDeviceChange();

// A source whose pads the test plugs, moves and unplugs. Safe from any thread.
class ScriptedPadSource : public PadSource {
public:
    // Connects the pad (if it was not) with this state.
    void setState(unsigned pad, const PadState& state);
    void disconnect(unsigned pad);
    // Makes the next takeDeviceChange answer true.
    void signalDeviceChange();

    bool isConnected(unsigned pad) const;
    // How often getState asked for the pad.
    unsigned getReadCount(unsigned pad) const;
    // The last vibration set on the pad.
    void getVibration(unsigned pad, std::uint16_t& leftMotor, std::uint16_t& rightMotor) const;

    bool getState(unsigned pad, PadState& out) override;
    bool setVibration(unsigned pad, std::uint16_t leftMotor, std::uint16_t rightMotor) override;
    bool takeDeviceChange() override;

private:
    struct Slot {
        bool connected = false;
        PadState state;
        unsigned reads = 0;
        std::uint16_t leftMotor = 0;
        std::uint16_t rightMotor = 0;
    };
    mutable std::mutex m_lock;
    Slot m_slots[kMaxPads];
    bool m_deviceChange = false;
};

} // namespace platform::pad
