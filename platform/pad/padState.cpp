/*
 * Routes pad reads, rumble and device-change queries through one replaceable source, and
 * implements a source whose pads are driven by method calls. The free functions look the source up
 * on each call, so a swap takes effect from the next call on. The scripted source keeps one slot
 * per pad and a change flag behind a single mutex: setState, disconnect and signalDeviceChange
 * write them, and the three overrides answer from them.
 */
#include "platform/pad/padState.h"

#include "platform/pad/padEvdev.h"

#include <atomic>

namespace platform::pad {

namespace {

// Null stands for the event devices. The atomic covers only the pointer, so a replaced source must
// outlive calls that have already fetched it.
std::atomic<PadSource*> s_source{nullptr};

PadSource& eventDevices()
{
    // Constructed on first use, so a program that sets its own source first does not create this
    // one until it falls back to it.
    static EvdevPadSource s_devices;
    return s_devices;
}

} // namespace

PadSource& getPadSource()
{
    PadSource* source = s_source.load();
    return source != nullptr ? *source : eventDevices();
}

PadSource* setPadSource(PadSource* source)
{
    // Swapping and fetching are one step, so passing the result back later restores exactly what
    // was set before, including the null default.
    return s_source.exchange(source);
}

bool getState(unsigned pad, PadState& out)
{
    return getPadSource().getState(pad, out);
}

bool setVibration(unsigned pad, std::uint16_t leftMotor, std::uint16_t rightMotor)
{
    return getPadSource().setVibration(pad, leftMotor, rightMotor);
}

bool takeDeviceChange()
{
    return getPadSource().takeDeviceChange();
}

void ScriptedPadSource::setState(unsigned pad, const PadState& state)
{
    if (pad >= kMaxPads)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    Slot& slot = m_slots[pad];
    // Numbering continues from the slot and the caller's packetNumber is overwritten: the first
    // setState gives 1, the second 2, even with identical input.
    const std::uint32_t packet = slot.state.packetNumber + 1;
    slot.state = state;
    slot.state.packetNumber = packet;
    slot.connected = true;
}

void ScriptedPadSource::disconnect(unsigned pad)
{
    if (pad >= kMaxPads)
        return;
    std::lock_guard<std::mutex> guard(m_lock);
    // The state stays in the slot, so numbering goes on after a reconnect.
    m_slots[pad].connected = false;
}

void ScriptedPadSource::signalDeviceChange()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_deviceChange = true;
}

bool ScriptedPadSource::isConnected(unsigned pad) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return pad < kMaxPads && m_slots[pad].connected;
}

unsigned ScriptedPadSource::getReadCount(unsigned pad) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return pad < kMaxPads ? m_slots[pad].reads : 0;
}

void ScriptedPadSource::getVibration(unsigned pad, std::uint16_t& leftMotor, std::uint16_t& rightMotor) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    leftMotor = pad < kMaxPads ? m_slots[pad].leftMotor : 0;
    rightMotor = pad < kMaxPads ? m_slots[pad].rightMotor : 0;
}

bool ScriptedPadSource::getState(unsigned pad, PadState& out)
{
    if (pad >= kMaxPads)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    Slot& slot = m_slots[pad];
    // Counted before the connection check, so polls of an unplugged pad show up too.
    ++slot.reads;
    if (!slot.connected)
        return false;
    out = slot.state;
    return true;
}

bool ScriptedPadSource::setVibration(unsigned pad, std::uint16_t leftMotor, std::uint16_t rightMotor)
{
    if (pad >= kMaxPads)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    Slot& slot = m_slots[pad];
    if (!slot.connected)
        return false;
    slot.leftMotor = leftMotor;
    slot.rightMotor = rightMotor;
    return true;
}

bool ScriptedPadSource::takeDeviceChange()
{
    std::lock_guard<std::mutex> guard(m_lock);
    const bool changed = m_deviceChange;
    // Taking clears the flag under the same lock, so several signals before one call collapse into
    // a single true.
    m_deviceChange = false;
    return changed;
}

} // namespace platform::pad
