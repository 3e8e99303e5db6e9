#pragma once

#include <cstdint>

namespace kz::event {

class DeviceInfo;
class Event;

// What an event provider sees of the event manager.
class ProviderService {
public:
    virtual ~ProviderService() = default;

    // Gives the device the smallest free id (1 or more), lists it and returns the id.
    virtual uint32_t addDevice(DeviceInfo* device) = 0;
    virtual void removeDevice(DeviceInfo* device) = 0;
    // Delivers the event at once on this thread; the last listener's answer.
    virtual bool postEvent(const Event& event) = 0;
};

} // namespace kz::event
