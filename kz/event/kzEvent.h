#pragma once

#include <cstdint>

namespace kz::event {

class DeviceInfo;

// Every input event: a type bit and the device it came from. Providers build events on their
// stack; an event lives only while it is posted, so listeners copy what they keep.
class Event {
public:
    enum Type : uint32_t {
        TypeNone = 0,
        TypeSystem = 1,
        TypeDigitalControl = 8,
        TypeAnalogControl = 16,
        TypeMouse = 32,
    };
    static constexpr uint32_t kAllTypes = 0xFFFFFFFFu;

    Event(uint32_t type, const DeviceInfo* device) : m_type(type), m_device(device) {}
    virtual ~Event() = default;

    uint32_t getType() const { return m_type; }
    const DeviceInfo* getDevice() const { return m_device; }

    // Listener list of a type value: 0 for 0, else the highest set bit's position plus one.
    static uint32_t typeIndex(uint32_t type)
    {
        if (type == 0)
            return 0;
        uint32_t index = 32u - static_cast<uint32_t>(__builtin_clz(type));
        return index >= 32 ? 0 : index;
    }

    uint32_t m_type;
    const DeviceInfo* m_device;
};

} // namespace kz::event
