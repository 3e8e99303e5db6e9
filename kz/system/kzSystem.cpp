#include "kz/system/kzSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzDate.h"
#include "kz/base/kzTime.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/thread/kzTaskManager.h"
#include "kz/thread/kzThreadManager.h"

#include <cstdlib>

namespace kz {

uint32_t g_currentTime = 0;
uint32_t g_randomState = 0;

namespace system {

namespace {

const uint32_t kFacilityOrder[] = {
    System::FacilityClock,
    System::FacilityDate,
    System::FacilityReserved,
    System::FacilityRandomSeed,
    System::FacilityThreadManager,
    System::FacilityTaskProcessors,
    System::FacilityProfileManager,
    System::FacilityLogger,
    System::FacilityAchievementManager,
    System::FacilityStorageDeviceManager,
    System::FacilityLocaleHandler,
    System::FacilityWordFilter,
};

template <typename T>
T* existingOrNew()
{
    if (T* instance = T::getInstance())
        return instance;
    return T::createInstance();
}

} // namespace

const SettingsSchema& System::Settings::schema()
{
    using S = System::Settings;
    static const SettingsSchema schema =
        SettingsSchema::of<S>().flags<&S::m_flags>(S::kFlagNames).table<&S::m_parameters>(S::kParameterNames);
    return schema;
}

System::System()
    : m_taskManager(existingOrNew<thread::TaskManager>()),
      m_logger(existingOrNew<Logger>()),
      m_clock(new time::TimeWin32())
{
}

System::~System()
{
    destroyComponents();
    delete m_clock;
    if (getInstance() == this)
        setInstance(nullptr);
}

void System::initFacility(uint32_t kind)
{
    if (kind >= kFacilityKindCount) {
        Logger::log(1, 1, 3, __FILE__, "kz::system::System::initFacility", __LINE__,
                    "Unknown facility %u\n", kind);
        return;
    }
    const uint32_t bit = 1u << kind;
    if ((m_facilityMask & bit) != 0)
        return;

    switch (kind) {
    case FacilityThreadManager:
        // The constructing thread becomes the main thread.
        existingOrNew<thread::ThreadManager>();
        break;
    case FacilityRandomSeed:
        g_randomState = static_cast<uint32_t>(time::getMicroseconds());
        srand(static_cast<unsigned>(time::getMicroseconds()));
        break;
    case FacilityTaskProcessors:
        m_taskManager->createProcessors();
        break;
    case FacilityLogger:
        if (Component::parameterText(m_settings.m_parameters, Settings::ParameterLogging).equals("yes"))
            m_logger->init();
        break;
    case FacilityClock:
        time::initClock();
        g_currentTime = static_cast<uint32_t>(time::getMilliseconds());
        break;
    case FacilityDate:
        time::Date::initShared();
        break;
    default:
        // The platform services (profiles, achievements, storage devices, locale, word filter)
        // are not part of this build yet: their kinds only set their bits.
        break;
    }
    m_facilityMask |= bit;
    m_facilityHistory.pushBack(kind);
}

void System::initFacilities()
{
    for (uint32_t kind : kFacilityOrder)
        initFacility(kind);
}

void System::configure(ConfigLoader& loader)
{
    loader.loadSettings(kSectionName, &m_settings);
    loader.loadSettings(kSectionName, &m_storageSettings);

    for (int32_t d = 0; d < SubSystem::DescCount; ++d) {
        const ComponentSettings* section = m_storageSettings.find(String(SubSystem::getConfigName(d)));
        const ComponentRegistry::Entry* entry = ComponentRegistry::getEntry(d);
        if (section == nullptr || !Component::parameterIs(*section, ComponentSettings::ParameterActive, "yes") ||
            entry == nullptr || entry->m_registered == 0 || entry->m_factory == nullptr)
            continue;
        SubSystem* component = entry->m_factory();
        if (component == nullptr)
            continue;
        if (m_slots[d].m_state != SlotEmpty) {
            // A second configure must not lose the subsystem already in the slot.
            delete component;
            continue;
        }
        m_slots[d].m_state = SlotCreated;
        m_slots[d].m_component = component;
    }

    for (int32_t d = 0; d < SubSystem::DescCount; ++d) {
        Slot& slot = m_slots[d];
        if (slot.m_state != SlotCreated)
            continue;
        const String name(SubSystem::getConfigName(d));
        if (const ComponentSettings* section = m_storageSettings.find(name))
            slot.m_component->getSettings() = *section;
        slot.m_component->configure(name, loader);
    }

    m_taskManager->registerSettings(loader);
    m_logger->registerSettings(loader);
    m_name = loader.m_configName;
}

bool System::init()
{
    m_systemObjects.add(&m_systemObjects);
    m_systemObjects.rebuild();

    initFacilities();

    int32_t order[SubSystem::DescCount] = {};
    for (int32_t d = 0; d < SubSystem::DescCount; ++d) {
        const ComponentSettings* section = m_storageSettings.find(String(SubSystem::getConfigName(d)));
        if (section == nullptr)
            continue;
        const int o = parseInt(Component::parameterText(*section, ComponentSettings::ParameterOrder).getData());
        if (o < 0 || o >= SubSystem::DescCount) {
            Logger::log(1, 1, 3, __FILE__, "kz::system::System::init", __LINE__,
                        "Order %d of component '%s' is outside 0 to 8; it is not initialised\n", o,
                        SubSystem::getConfigName(d));
            continue;
        }
        if (order[o] == 0)
            order[o] = d;
    }
    for (int32_t d : order) {
        if (m_slots[d].m_state != SlotCreated)
            continue;
        m_initOrder.pushBack(d);
        initComponent(d);
    }
    return true;
}

} // namespace system
} // namespace kz
