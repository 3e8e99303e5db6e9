// Pad vibration: what the race asks of each controller's two motors during a tick, sent to the
// connected pads once per tick.
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tOptionsHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "kz/input/kzXboxPads.h"
#include "platform/pad/padState.h"

namespace {

constexpr float kMaxMotorSpeed = 65535.0f;

// A requested strength as a motor speed: limited to the motor's range (a negative or undefined
// request stops the motor).
uint16_t motorSpeed(float strength)
{
    if (!(strength > 0.0f))
        return 0;
    return static_cast<uint16_t>(strength < kMaxMotorSpeed ? strength : kMaxMotorSpeed);
}

} // namespace

void Track::addVibration(int32_t controller, float left, float right)
{
    if (controller < 0 || controller >= kMaxBikes)
        return;
    Vibration& motors = m_vibration[controller];
    if (!vibrationEnabled()) {
        motors = Vibration();
        return;
    }
    motors.left += left;
    motors.right += right;
}

void Track::updateVibration()
{
    if (m_vibrationSuspended != 0 || !vibrationEnabled())
        return;
    for (uint32_t pad = 0; pad < kMaxBikes; ++pad) {
        if (kz::event::isXboxPadConnected(pad))
            sendPadVibration(pad, m_vibration[pad].left, m_vibration[pad].right);
        // The tick's requests are used up, also those of a pad that is not there.
        m_vibration[pad] = Vibration();
    }
}

void Track::stopVibration(bool suspend)
{
    for (uint32_t pad = 0; pad < kMaxBikes; ++pad) {
        if (!kz::event::isXboxPadConnected(pad))
            continue;
        m_vibration[pad] = Vibration();
        sendPadVibration(pad, 0.0f, 0.0f);
    }
    m_vibrationSuspended = suspend ? 1 : 0;
}

void Track::setPadVibration(int32_t controller, float left, float right)
{
    if (controller < 0 || controller >= kMaxBikes || !kz::event::isXboxPadConnected(static_cast<uint32_t>(controller)))
        return;
    const auto pad = static_cast<uint32_t>(controller);
    m_vibration[pad] = Vibration();
    const bool on = m_vibrationSuspended == 0 && vibrationEnabled();
    sendPadVibration(pad, on ? left : 0.0f, on ? right : 0.0f);
}

void Track::sendPadVibration(uint32_t pad, float left, float right)
{
    platform::pad::setVibration(pad, motorSpeed(left), motorSpeed(right));
}

// The player's vibration option. Without a profile: on.
bool Track::vibrationEnabled() const
{
    const OptionsHandler* options = PlayerProfileData::gameOptions();
    return options == nullptr || options->m_vibration != 0;
}
