/*
 * Fills, clears and reads the table of service pointers in the registry that g_serviceRegistry
 * points to. Both registration functions check their arguments through canRegister and write
 * through storeService, so a slot's pointer, key and key name change together. Registration
 * succeeds only while a registry object exists; lookups without one give null.
 */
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

ServiceRegistry::ServiceRegistry() : m_services{}, m_types{}, m_typeNames{}
{
    g_serviceRegistry = this;
}

ServiceRegistry::~ServiceRegistry()
{
    // A registry that was superseded by a newer one must not clear the newer one's pointer.
    if (g_serviceRegistry == this)
        g_serviceRegistry = nullptr;
}

namespace {

bool canRegister(const void* service, int32_t id)
{
    if (service == nullptr)
        return false;
    if (!isValidId(id) || g_serviceRegistry == nullptr) {
        KZ_LOG_ERROR("Cannot register service %d: %s\n", id, isValidId(id) ? "no service registry" : "id out of range");
        return false;
    }
    return true;
}

void storeService(void* service, int32_t id, const void* key, const char* keyName)
{
    g_serviceRegistry->m_services[id] = service;
    g_serviceRegistry->m_types[id] = key;
    g_serviceRegistry->m_typeNames[id] = keyName;
}

} // namespace

bool registerService(void* service, int32_t id)
{
    if (!canRegister(service, id))
        return false;
    storeService(service, id, nullptr, nullptr);
    return true;
}

bool registerKeyedService(void* service, int32_t id, const void* key, const char* keyName)
{
    if (!canRegister(service, id))
        return false;
    const ServiceRegistry& registry = *g_serviceRegistry;
    // Refuses only when the slot is filled under a different non-null key. An untyped service has
    // a null key and can be replaced, and so can a service stored under the same key.
    if (registry.m_services[id] != nullptr && registry.m_types[id] != nullptr && registry.m_types[id] != key) {
        KZ_LOG_ERROR("Cannot register a %s as service %d: it holds a %s\n", keyName, id, registry.m_typeNames[id]);
        return false;
    }
    storeService(service, id, key, keyName);
    return true;
}

bool unregisterService(int32_t id)
{
    if (!isValidId(id) || g_serviceRegistry == nullptr || g_serviceRegistry->m_services[id] == nullptr)
        return false;
    storeService(nullptr, id, nullptr, nullptr);
    return true;
}

void* getService(int32_t id)
{
    if (!isValidId(id) || g_serviceRegistry == nullptr)
        return nullptr;
    return g_serviceRegistry->m_services[id];
}

} // namespace kz
