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
    // The slot key a typed registration stored each service under (null for an untyped one), and
    // its name for the refusal message.
    const void* m_types[kServiceCount];
    const char* m_typeNames[kServiceCount];
};

extern ServiceRegistry* g_serviceRegistry;

// Stores the service under the id, replacing an earlier one. False, storing nothing, for a null
// service, an id outside the table or when no registry exists (the last two are logged).
bool registerService(void* service, int32_t id);
// False when the slot is empty (or the id is outside the table).
bool unregisterService(int32_t id);
// The service or null.
void* getService(int32_t id);

// What each numbered service holds: ServiceSlot<Key>::Type under ServiceSlot<Key>::kId. The key is
// the service's own class, or a tag where two numbers hold one class (the particle worlds).
// getService<Key>() and registerService<Key>() read the number from here at compile time; a key
// without an entry does not compile.
template <typename Key>
struct ServiceSlot;

#define KZ_SERVICE_SLOT(Key, Object, Id)              \
    template <>                                       \
    struct ServiceSlot<Key> {                         \
        using Type = Object;                          \
        static constexpr ServiceId kId = Id;          \
        static constexpr const char* kName = #Key;    \
    }

// The identity of a slot key, the same in every translation unit.
template <typename Key>
const void* serviceKeyTag()
{
    static const char tag = 0;
    return &tag;
}

// Stores the service under the id for the key. A slot holding a service that was stored under
// another key keeps it: the call is refused and logged as an error.
bool registerKeyedService(void* service, int32_t id, const void* key, const char* keyName);

template <typename Key>
bool registerService(typename ServiceSlot<Key>::Type* service)
{
    using Slot = ServiceSlot<Key>;
    return registerKeyedService(service, Slot::kId, serviceKeyTag<Key>(), Slot::kName);
}

template <typename Key>
bool unregisterService()
{
    return unregisterService(ServiceSlot<Key>::kId);
}

template <typename Key>
typename ServiceSlot<Key>::Type* getService()
{
    return static_cast<typename ServiceSlot<Key>::Type*>(getService(ServiceSlot<Key>::kId));
}

struct CurrentContext;
class BulletWorld;
class BulletShapeCache;
// Tags of the two particle-world slots.
struct ParticleWorldSlot;
struct BillboardParticleWorldSlot;
namespace controls {
class GameControlMapper;
}
namespace event {
class EventManager;
}
namespace ff {
class ForceFeedback;
}
namespace file {
class FileManager;
}
namespace localization {
class Localizator;
}
namespace soundsystem {
class SoundSystem;
}
namespace thread {
class WorkManager;
}
namespace graphics {
class Display;
class FactoryRegistry;
class ImageLoaderManager;
class MaterialManager;
class Renderer;
class RenderStateCache;
class TextureManager;
} // namespace graphics
namespace graphics::engine {
class ObjectCollection;
class ObjectConstantManager;
class ObjectManager;
class ParticleObject;
class TerrainModificationRegistry;
class VirtualTexture;
} // namespace graphics::engine

KZ_SERVICE_SLOT(controls::GameControlMapper, controls::GameControlMapper, ServiceGameControlMapper);
KZ_SERVICE_SLOT(event::EventManager, event::EventManager, ServiceEventManager);
KZ_SERVICE_SLOT(graphics::Display, graphics::Display, ServiceDisplay);
KZ_SERVICE_SLOT(graphics::Renderer, graphics::Renderer, ServiceRenderer);
KZ_SERVICE_SLOT(graphics::TextureManager, graphics::TextureManager, ServiceTextureManager);
KZ_SERVICE_SLOT(graphics::MaterialManager, graphics::MaterialManager, ServiceMaterialManager);
KZ_SERVICE_SLOT(graphics::engine::ObjectManager, graphics::engine::ObjectManager, ServiceObjectManager);
KZ_SERVICE_SLOT(graphics::engine::ObjectCollection, graphics::engine::ObjectCollection, ServiceObjectCollection);
KZ_SERVICE_SLOT(CurrentContext, CurrentContext, ServiceCurrentContext);
KZ_SERVICE_SLOT(graphics::FactoryRegistry, graphics::FactoryRegistry, ServiceFactoryRegistry);
KZ_SERVICE_SLOT(graphics::ImageLoaderManager, graphics::ImageLoaderManager, ServiceImageLoaderManager);
KZ_SERVICE_SLOT(file::FileManager, file::FileManager, ServiceFileManager);
KZ_SERVICE_SLOT(localization::Localizator, localization::Localizator, ServiceLocalizator);
KZ_SERVICE_SLOT(thread::WorkManager, thread::WorkManager, ServiceWorkManager);
KZ_SERVICE_SLOT(soundsystem::SoundSystem, soundsystem::SoundSystem, ServiceSoundSystem);
KZ_SERVICE_SLOT(ff::ForceFeedback, ff::ForceFeedback, ServiceForceFeedback);
KZ_SERVICE_SLOT(BulletWorld, BulletWorld, ServicePhysicsWorld);
KZ_SERVICE_SLOT(BulletShapeCache, BulletShapeCache, ServiceShapeCache);
KZ_SERVICE_SLOT(ParticleWorldSlot, graphics::engine::ParticleObject, ServiceParticleWorld);
KZ_SERVICE_SLOT(BillboardParticleWorldSlot, graphics::engine::ParticleObject, ServiceBillboardParticleWorld);
KZ_SERVICE_SLOT(graphics::engine::VirtualTexture, graphics::engine::VirtualTexture, ServiceVirtualTexture);
KZ_SERVICE_SLOT(graphics::RenderStateCache, graphics::RenderStateCache, ServiceRenderStateCache);
KZ_SERVICE_SLOT(graphics::engine::ObjectConstantManager, graphics::engine::ObjectConstantManager,
                ServiceObjectConstantManager);
KZ_SERVICE_SLOT(graphics::engine::TerrainModificationRegistry, graphics::engine::TerrainModificationRegistry,
                ServiceTerrainModificationRegistry);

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
