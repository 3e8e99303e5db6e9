#pragma once

#include "kz/network/kzNetworkSettings.h"

#include <cstdint>

namespace kz::network {

class Connection;
class Service;

// Attaches the configured services to new connections. No service class exists in this stack,
// so getService yields none.
class ServiceFactory {
public:
    using Descriptors = SettingArray<ServiceSettings>;

    ServiceFactory() = default;
    virtual ~ServiceFactory() = default;
    ServiceFactory(const ServiceFactory&) = delete;
    ServiceFactory& operator=(const ServiceFactory&) = delete;

    // The configured service descriptors; not owned.
    virtual void configure(Descriptors* services) { m_services = services; }
    virtual bool init() { return true; }
    // Null for every service; the ping-ponger is reported as not implemented.
    virtual Service* getService(int32_t index);

    // Adds to the connection the service of every descriptor whose "ParameterActive" is
    // non-zero, when getService yields one.
    void attachServices(Connection& connection);

    Descriptors* getServices() const { return m_services; }

private:
    Descriptors* m_services = nullptr;
};

} // namespace kz::network
