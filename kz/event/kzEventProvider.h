#pragma once

#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::event {

class ProviderService;

// A source of input: owns its devices, adds them to the event manager in init and polls its
// source once a tick, posting events through the service.
class EventProvider {
public:
    virtual ~EventProvider() = default;

    // Creates and adds the devices; true on success.
    virtual bool init(ProviderService* service) = 0;
    // Removes and deletes the devices.
    virtual void shutdown() = 0;
    virtual void poll() = 0;
    // True when this provider owns the device and wrote the control's name.
    virtual bool getControlName(uint32_t deviceId, uint32_t controlId, String& name) = 0;
};

} // namespace kz::event
