/*
 * Turns kernel input events into pad states, one slot per pad index. A folder scan opens each
 * suitable device into a free slot and reads its present axes and buttons, so the state is right
 * before the first event arrives. Later reads drain the queued events of one device through the
 * same translation function. An inotify watch on the folder only raises a flag; the scan itself
 * runs when a state is asked for from an empty slot. One mutex guards the slots, the watch and the
 * flag, and the methods ending in Locked expect it to be held.
 */
#include "platform/pad/padEvdev.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform::pad {

namespace {

constexpr std::size_t kLongBits = sizeof(unsigned long) * 8;

// The kernel fills its capability masks as arrays of unsigned long. With 64-bit longs, bit 304 is
// bit 48 of word 4.
bool testBit(const unsigned long* bits, unsigned bit)
{
    return (bits[bit / kLongBits] >> (bit % kLongBits)) & 1UL;
}

std::int16_t scaleStick(std::int32_t value, const AxisRange& range, bool invert)
{
    // An empty or reversed range would make the division below meaningless or divide by zero, so
    // such an axis reads as centred.
    if (range.maximum <= range.minimum)
        return 0;
    const std::int64_t span = static_cast<std::int64_t>(range.maximum) - range.minimum;
    std::int64_t offset = static_cast<std::int64_t>(value) - range.minimum;
    offset = std::clamp<std::int64_t>(offset, 0, span);
    // For a range of 0 to 255, value 0 gives -32768, 128 gives 128 and 255 gives 32767. The 64-bit
    // arithmetic keeps the product from overflowing on wide ranges.
    std::int64_t scaled = offset * 65535 / span - 32768;
    // Subtracting one more maps -32768 to 32767 and back, so both ends stay within 16 bits; a
    // plain negation would give 32768.
    if (invert)
        scaled = -scaled - 1; // the kernel's Y grows downward, the pads' upward
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(scaled, -32768, 32767));
}

std::uint8_t scaleTrigger(std::int32_t value, const AxisRange& range)
{
    if (range.maximum <= range.minimum)
        return 0;
    const std::int64_t span = static_cast<std::int64_t>(range.maximum) - range.minimum;
    const std::int64_t offset = std::clamp<std::int64_t>(static_cast<std::int64_t>(value) - range.minimum, 0, span);
    // The division rounds down: 512 in a range of 0 to 1023 gives 127, and only the maximum gives
    // 255.
    return static_cast<std::uint8_t>(offset * 255 / span);
}

// Zero means that the code has no place in the button mask, and the caller then ignores the event.
std::uint16_t buttonOf(std::uint16_t code)
{
    switch (code) {
    case BTN_A: return button::A;
    case BTN_B: return button::B;
    case BTN_X: return button::X;
    case BTN_Y: return button::Y;
    case BTN_TL: return button::LeftShoulder;
    case BTN_TR: return button::RightShoulder;
    case BTN_SELECT: return button::Back;
    case BTN_START: return button::Start;
    case BTN_THUMBL: return button::LeftThumb;
    case BTN_THUMBR: return button::RightThumb;
    case BTN_DPAD_UP: return button::DpadUp;
    case BTN_DPAD_DOWN: return button::DpadDown;
    case BTN_DPAD_LEFT: return button::DpadLeft;
    case BTN_DPAD_RIGHT: return button::DpadRight;
    default: return 0;
    }
}

void setBits(std::uint16_t& mask, std::uint16_t bits, bool on)
{
    mask = static_cast<std::uint16_t>(on ? (mask | bits) : (mask & ~bits));
}

} // namespace

bool applyEvdevEvent(PadState& state, const EvdevAxes& axes, std::uint16_t type, std::uint16_t code, std::int32_t value)
{
    // The event is applied to a copy, so the old state remains for the comparison at the end and
    // an ignored event leaves it untouched.
    PadState next = state;
    if (type == EV_KEY) {
        if (code == BTN_TL2 || code == BTN_TR2) {
            // Pads with analog triggers may send these keys as well; taking them would overwrite
            // the finer axis value with 0 or 255.
            if (axes.analogTriggers)
                return false;
            (code == BTN_TL2 ? next.leftTrigger : next.rightTrigger) = value != 0 ? 255 : 0;
        } else {
            const std::uint16_t bit = buttonOf(code);
            if (bit == 0)
                return false;
            setBits(next.buttons, bit, value != 0);
        }
    } else if (type == EV_ABS) {
        switch (code) {
        case ABS_X: next.thumbLX = scaleStick(value, axes.range[AxisLeftX], false); break;
        case ABS_Y: next.thumbLY = scaleStick(value, axes.range[AxisLeftY], true); break;
        case ABS_RX: next.thumbRX = scaleStick(value, axes.range[AxisRightX], false); break;
        case ABS_RY: next.thumbRY = scaleStick(value, axes.range[AxisRightY], true); break;
        case ABS_Z: next.leftTrigger = scaleTrigger(value, axes.range[AxisLeftTrigger]); break;
        case ABS_RZ: next.rightTrigger = scaleTrigger(value, axes.range[AxisRightTrigger]); break;
        // Each hat event sets both directions of its axis: -1 presses left and releases right, 0
        // releases both.
        case ABS_HAT0X:
            setBits(next.buttons, button::DpadLeft, value < 0);
            setBits(next.buttons, button::DpadRight, value > 0);
            break;
        case ABS_HAT0Y:
            setBits(next.buttons, button::DpadUp, value < 0);
            setBits(next.buttons, button::DpadDown, value > 0);
            break;
        default: return false;
        }
    } else {
        return false;
    }
    // Repeated values, or moves too small to survive the scaling, do not count as a change, so the
    // packet number advances only when a visible field differs.
    if (next.buttons == state.buttons && next.leftTrigger == state.leftTrigger && next.rightTrigger == state.rightTrigger &&
        next.thumbLX == state.thumbLX && next.thumbLY == state.thumbLY && next.thumbRX == state.thumbRX &&
        next.thumbRY == state.thumbRY)
        return false;
    next.packetNumber = state.packetNumber + 1;
    state = next;
    return true;
}

EvdevPadSource::EvdevPadSource(std::string folder) : m_folder(std::move(folder)) {}

EvdevPadSource::~EvdevPadSource()
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (Device& device : m_devices)
        closeLocked(device);
    if (m_watchFd >= 0)
        close(m_watchFd);
}

bool EvdevPadSource::openLocked(const std::string& path, Device& device)
{
    // Rumble effects are written to the device, which needs write access; a device that permits
    // only reading still serves as a pad.
    int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    // The sizes round up to hold the highest bit as well: with 64-bit longs, KEY_MAX of 767 gives
    // (767 + 64) / 64 = 12 words, or 768 bits.
    unsigned long typeBits[(EV_MAX + kLongBits) / kLongBits] = {};
    unsigned long keyBits[(KEY_MAX + kLongBits) / kLongBits] = {};
    unsigned long ffBits[(FF_MAX + kLongBits) / kLongBits] = {};
    if (ioctl(fd, EVIOCGBIT(0, sizeof typeBits), typeBits) < 0 || !testBit(typeBits, EV_ABS) || !testBit(typeBits, EV_KEY) ||
        ioctl(fd, EVIOCGBIT(EV_KEY, sizeof keyBits), keyBits) < 0 || !testBit(keyBits, BTN_GAMEPAD)) {
        close(fd);
        return false;
    }

    // The slot is filled only after the checks have passed, so a rejected device leaves it free
    // for the next path.
    device = Device();
    device.fd = fd;
    device.path = path;
    static const unsigned kAbsCodes[AxisCount] = {ABS_X, ABS_Y, ABS_RX, ABS_RY, ABS_Z, ABS_RZ};
    bool hasTriggerAxes = true;
    for (unsigned axis = 0; axis < AxisCount; ++axis) {
        input_absinfo info{};
        if (ioctl(fd, EVIOCGABS(kAbsCodes[axis]), &info) == 0) {
            // The range must be stored before the present value is applied, because the scaling
            // reads it.
            device.axes.range[axis].minimum = info.minimum;
            device.axes.range[axis].maximum = info.maximum;
            applyEvdevEvent(device.state, device.axes, EV_ABS, static_cast<std::uint16_t>(kAbsCodes[axis]), info.value);
        } else if (axis == AxisLeftTrigger || axis == AxisRightTrigger) {
            hasTriggerAxes = false;
        }
    }
    // This must be settled before the held keys are applied below. If either trigger axis is
    // missing, both trigger keys count as 0 or 255.
    device.axes.analogTriggers = hasTriggerAxes;
    for (const unsigned hat : {ABS_HAT0X, ABS_HAT0Y}) {
        input_absinfo info{};
        if (ioctl(fd, EVIOCGABS(hat), &info) == 0)
            applyEvdevEvent(device.state, device.axes, EV_ABS, static_cast<std::uint16_t>(hat), info.value);
    }
    unsigned long keyState[(KEY_MAX + kLongBits) / kLongBits] = {};
    if (ioctl(fd, EVIOCGKEY(sizeof keyState), keyState) >= 0) {
        for (unsigned code = BTN_GAMEPAD; code <= BTN_THUMBR; ++code)
            applyEvdevEvent(device.state, device.axes, EV_KEY, static_cast<std::uint16_t>(code), testBit(keyState, code) ? 1 : 0);
    }
    device.canRumble = testBit(typeBits, EV_FF) && ioctl(fd, EVIOCGBIT(EV_FF, sizeof ffBits), ffBits) >= 0 && testBit(ffBits, FF_RUMBLE);
    return true;
}

// Resetting the whole slot marks it free through the descriptor of -1 and keeps old axes, buttons
// and effect id from reaching the next pad placed there.
void EvdevPadSource::closeLocked(Device& device)
{
    if (device.fd >= 0)
        close(device.fd);
    device = Device();
}

void EvdevPadSource::scanLocked()
{
    m_scanNeeded = false;
    if (m_watchFd < 0) {
        m_watchFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // The watch starts before the folder is listed, so a device that appears during the
        // listing still raises an event. Attribute changes matter because a new node may become
        // accessible only after its permissions are set.
        if (m_watchFd >= 0 && inotify_add_watch(m_watchFd, m_folder.c_str(), IN_CREATE | IN_DELETE | IN_ATTRIB) < 0) {
            close(m_watchFd);
            m_watchFd = -1;
        }
    }
    DIR* dir = opendir(m_folder.c_str());
    if (dir == nullptr)
        return;
    std::vector<std::string> paths;
    while (dirent* entry = readdir(dir)) {
        if (std::strncmp(entry->d_name, "event", 5) == 0)
            paths.push_back(m_folder + "/" + entry->d_name);
    }
    closedir(dir);
    // Numbered order keeps pad indexes stable from one scan to the next.
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        // Shorter names sort first, which puts event2 before event10; plain text order would
        // reverse them.
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const std::string& path : paths) {
        bool known = false;
        Device* freeSlot = nullptr;
        // A device that is already open keeps its slot, and a new one takes the lowest free slot.
        for (Device& device : m_devices) {
            if (device.fd >= 0 && device.path == path)
                known = true;
            else if (device.fd < 0 && freeSlot == nullptr)
                freeSlot = &device;
        }
        if (known)
            continue;
        if (freeSlot == nullptr)
            break;
        // The result is not needed: on failure the slot stays free and the next path tries it.
        openLocked(path, *freeSlot);
    }
}

// Reads until the queue is empty, which the non-blocking descriptor reports as EAGAIN, so the
// state reflects the newest event. False means that the device was closed and its slot is now
// free.
bool EvdevPadSource::readLocked(Device& device)
{
    input_event events[64];
    for (;;) {
        const ssize_t got = read(device.fd, events, sizeof events);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return true;
            closeLocked(device); // ENODEV: unplugged
            m_scanNeeded = true;
            return false;
        }
        if (got == 0) {
            closeLocked(device);
            return false;
        }
        const std::size_t count = static_cast<std::size_t>(got) / sizeof(input_event);
        for (std::size_t i = 0; i < count; ++i)
            applyEvdevEvent(device.state, device.axes, events[i].type, events[i].code, events[i].value);
    }
}

// The events' contents do not matter, since a scan lists the whole folder anyway. Reading all of
// them keeps one burst from being reported again on the next call.
bool EvdevPadSource::drainWatchLocked()
{
    if (m_watchFd < 0)
        return false;
    bool changed = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t got = read(m_watchFd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        changed = true;
    }
    if (changed)
        m_scanNeeded = true;
    return changed;
}

bool EvdevPadSource::getState(unsigned pad, PadState& out)
{
    if (pad >= kMaxPads)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    drainWatchLocked();
    Device& device = m_devices[pad];
    // Only an empty slot can lead to a scan, so polling a connected pad does not list the folder.
    // The watch is drained first because that may raise the flag tested here.
    if (device.fd < 0 && m_scanNeeded)
        scanLocked();
    if (device.fd < 0 || !readLocked(device))
        return false;
    out = device.state;
    return true;
}

bool EvdevPadSource::setVibration(unsigned pad, std::uint16_t leftMotor, std::uint16_t rightMotor)
{
    if (pad >= kMaxPads)
        return false;
    std::lock_guard<std::mutex> guard(m_lock);
    Device& device = m_devices[pad];
    if (device.fd < 0)
        return false;
    // A pad that is present but cannot rumble still answers true; false is kept for a bad index or
    // an empty slot.
    if (!device.canRumble)
        return true;
    ff_effect effect{};
    effect.type = FF_RUMBLE;
    // An id of -1 asks the kernel for a new effect and the ioctl writes back the id it chose.
    // Later calls pass that id to update the same effect instead of using up another.
    effect.id = static_cast<std::int16_t>(device.effectId);
    effect.u.rumble.strong_magnitude = leftMotor; // the left motor is the heavy one
    effect.u.rumble.weak_magnitude = rightMotor;
    effect.replay.length = 0xFFFF;
    if (ioctl(device.fd, EVIOCSFF, &effect) < 0)
        return true;
    device.effectId = effect.id;
    input_event play{};
    play.type = EV_FF;
    play.code = static_cast<std::uint16_t>(device.effectId);
    // Playing with value 0 stops the effect, which is how two zero strengths silence the motors.
    play.value = (leftMotor != 0 || rightMotor != 0) ? 1 : 0;
    const ssize_t written = write(device.fd, &play, sizeof play);
    (void)written;
    return true;
}

bool EvdevPadSource::takeDeviceChange()
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_watchFd < 0 && m_scanNeeded) {
        // The first call sets up the folder watch; pads present at start count as a change.
        scanLocked();
        for (const Device& device : m_devices) {
            if (device.fd >= 0)
                return true;
        }
        return false;
    }
    // Once the watch is in place this only drains it and raises the scan flag; new devices are
    // opened later by getState.
    return drainWatchLocked();
}

} // namespace platform::pad
