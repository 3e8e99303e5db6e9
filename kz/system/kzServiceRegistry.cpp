#include "kz/system/kzServiceRegistry.h"

#include "kz/base/kzLogSink.h"

namespace kz {

ServiceRegistry* g_serviceRegistry = nullptr;

namespace {

bool isValidId(int32_t id)
{
    return id >= 0 && id < ServiceRegistry::kServiceCount;
}

} // namespace

ServiceRegistry::ServiceRegistry() : m_services{}
{
    g_serviceRegistry = this;
}

ServiceRegistry::~ServiceRegistry()
{
    if (g_serviceRegistry == this)
        g_serviceRegistry = nullptr;
}

bool registerService(void* service, int32_t id)
{
    if (service == nullptr)
        return false;
    if (!isValidId(id) || g_serviceRegistry == nullptr) {
        KZ_LOG_ERROR("Cannot register service %d: %s\n", id, isValidId(id) ? "no service registry" : "id out of range");
        return false;
    }
    g_serviceRegistry->m_services[id] = service;
    return true;
}

bool unregisterService(int32_t id)
{
    if (!isValidId(id) || g_serviceRegistry == nullptr || g_serviceRegistry->m_services[id] == nullptr)
        return false;
    g_serviceRegistry->m_services[id] = nullptr;
    return true;
}

void* getService(int32_t id)
{
    if (!isValidId(id) || g_serviceRegistry == nullptr)
        return nullptr;
    return g_serviceRegistry->m_services[id];
}

} // namespace kz
