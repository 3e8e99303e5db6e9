#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::event {

// An input device as the event manager knows it. Providers create and own their devices; the
// event manager gives each one its id when the provider adds it.
class DeviceInfo {
public:
    enum DeviceClass : uint32_t {
        ClassAll = 0,
        ClassSystem = 1,
        ClassKeyboard = 2,
        ClassKeypad = 3,
        ClassMouse = 4,
        ClassJoystick = 5,
        ClassGamepad = 6,
        ClassWiimote = 7,
        ClassPhone = 8,
        ClassMedia = 9,
        ClassMotionSensor = 10,
        ClassCount = 11,
    };

    DeviceInfo(uint32_t deviceClass, uint32_t user, uint32_t port)
        : m_user(user), m_id(0), m_class(deviceClass), m_name("Default"), m_driverName("Default"),
          m_port(port)
    {
    }
    virtual ~DeviceInfo() = default;

    uint32_t getUser() const { return m_user; }
    uint32_t getId() const { return m_id; }
    uint32_t getClass() const { return m_class; }
    uint32_t getPort() const { return m_port; }
    const String& getName() const { return m_name; }
    const String& getDriverName() const { return m_driverName; }

    // The name binding descriptions use ("KEYBOARD", "GAMEPAD", ...); "UNKNOWN" past the table.
    static const char* getClassName(uint32_t deviceClass);

    // The player the device belongs to, 0 to 3.
    uint32_t m_user;
    // 0 until the event manager adds the device.
    uint32_t m_id;
    uint32_t m_class;
    String m_name;
    String m_driverName;
    uint32_t m_port;
};

} // namespace kz::event
