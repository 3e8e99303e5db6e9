#pragma once

#include <cstdint>

namespace kz {

// The services the application registers, by id.
enum ServiceId : int32_t {
    ServiceGameControlMapper = 9,
    ServiceEventManager = 11,
    ServiceDisplay = 12,
    ServiceRenderer = 13,
    ServiceTextureManager = 14,
    ServiceMaterialManager = 15,
    ServiceObjectManager = 16,
    ServiceObjectCollection = 17,
    ServiceCurrentContext = 18,
    ServiceFactoryRegistry = 19,
    ServiceImageLoaderManager = 20,
    ServiceFileManager = 22,
    ServiceLocalizator = 23,
    ServiceWorkManager = 28,
    ServiceSoundSystem = 36,
    ServiceForceFeedback = 37,
    ServicePhysicsWorld = 38,
    ServiceShapeCache = 39,
    ServiceParticleWorld = 40,
    ServiceBillboardParticleWorld = 41,
    ServiceVirtualTexture = 44,
    ServiceRenderStateCache = 45,
    ServiceObjectConstantManager = 46,
    ServiceTerrainModificationRegistry = 47,
};

// The process-wide table of engine services by id. The process entry function keeps one on its
// stack from start-up to the end; the functions below reach it through g_serviceRegistry. It is
// written during start-up and read afterwards without a lock.
class ServiceRegistry {
public:
    static constexpr int32_t kServiceCount = 1073;

    // Clears the table and becomes the process's registry.
    ServiceRegistry();
    ~ServiceRegistry();

    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    void* m_services[kServiceCount];
};

extern ServiceRegistry* g_serviceRegistry;

// Stores the service under the id, replacing an earlier one. False, storing nothing, for a null
// service, an id outside the table or when no registry exists (the last two are logged).
bool registerService(void* service, int32_t id);
// False when the slot is empty (or the id is outside the table).
bool unregisterService(int32_t id);
// The service or null.
void* getService(int32_t id);

template <typename T>
T* getServiceAs(int32_t id)
{
    return static_cast<T*>(getService(id));
}

// Service 18: what the script functions read about the script object whose update is running.
struct CurrentContext {
    // Set by the scene renderer each frame; per-frame caches look up by it.
    uint32_t m_frameKey = 0;
    void* m_currentObject = nullptr;
    float m_currentValue = 0.0f;
    float m_currentTickLength = 0.0f;
    // Bit 0 read by the object loader, bit 1 by the texture loader.
    uint32_t m_flags = 0;
};

} // namespace kz
