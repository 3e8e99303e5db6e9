/*
 * Turns a device class number into its fixed string; the table is indexed by DeviceClass value, so
 * both must keep the same order.
 */
#include "kz/event/kzDeviceInfo.h"

namespace kz::event {

namespace {
const char* const kClassNames[DeviceInfo::ClassCount] = {
    "ALL", "SYSTEM", "KEYBOARD", "KEYPAD", "MOUSE", "JOYSTICK",
    "GAMEPAD", "WIIMOTE", "PHONE", "MEDIA", "MOTIONSENSOR",
};
} // namespace

const char* DeviceInfo::getClassName(uint32_t deviceClass)
{
    return deviceClass < ClassCount ? kClassNames[deviceClass] : "UNKNOWN";
}

} // namespace kz::event
