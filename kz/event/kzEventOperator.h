/*
 * Abstract interface for registering listeners and providers, looking up devices and driving the
 * regular update without depending on the concrete manager. Events reach listeners through
 * ProviderService instead.
 */
#pragma once

#include "kz/base/kzList.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz::event {

class DeviceInfo;
class EventListener;
class EventProvider;

// The listener and provider side of the event manager.
class EventOperator {
public:
    virtual ~EventOperator() = default;

    virtual bool addListener(EventListener* listener, uint32_t typeMask) = 0;
    virtual void removeListener(EventListener* listener) = 0;
    virtual const List<EventListener*>& getListeners(uint32_t type) const = 0;
    virtual bool addProvider(EventProvider* provider) = 0;
    virtual void removeProvider(EventProvider* provider) = 0;
    virtual void shutdownProviders() = 0;
    // Unlike shutdownProviders, this also deletes each listed provider, so pointers to them must
    // not be used afterwards.
    virtual void deleteProviders() = 0;
    virtual DeviceInfo* getDevice(uint32_t id) const = 0;
    virtual const List<DeviceInfo*>& getDevices() const = 0;
    virtual String getControlName(uint32_t deviceId, uint32_t controlId) const = 0;
    virtual void update() = 0;
};

} // namespace kz::event
