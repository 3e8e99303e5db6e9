/*
 * Starts and tears down the engine's process-wide services and takes the configured subsystems
 * through creation, configuration and initialisation. configure has to come before init, because
 * init reads the logging parameter and initialises the subsystems that configure created. init
 * registers the object table, runs the facilities in a fixed order and then initialises the
 * subsystems. A bit per facility makes a repeated run do nothing, and services that need polling
 * become periodic timers on the System's timer manager. Destruction takes the subsystems first,
 * then the services, then the clock.
 */
#include "kz/system/kzSystem.h"

#include "kz/base/kzConfigLoader.h"
#include "kz/base/kzDate.h"
#include "kz/base/kzTime.h"
#include "kz/base/kzLogSink.h"
#include "kz/debug/kzLogger.h"
#include "kz/system/kzComponentRegistry.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzStubAchievementManager.h"
#include "kz/system/kzWin32StorageDeviceManager.h"
#include "kz/system/kzWindowsLocaleHandler.h"
#include "kz/system/kzWordFilter.h"
#include "kz/thread/kzTaskManager.h"
#include "kz/thread/kzThreadManager.h"

#include <atomic>
#include <cstdlib>

namespace kz {

uint32_t g_currentTime = 0;
uint32_t g_randomState = 0;

namespace system {

namespace {

// Start-up order, which is not the numeric order of the kinds. The profile manager precedes the
// logger because its case hands over the name source that the logger asks for when it starts.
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

// The platform services poll on the System's timer manager every tick of this length.
constexpr uint32_t kServicePeriod = 16;

void startPeriodic(TimerManager& manager, SoftwareTimer* timer)
{
    // Type and period are set before the start because startTimer computes the deadline from the
    // period: started at 1000, the first deadline is 1016.
    timer->setType(SoftwareTimer::TypePeriodic);
    timer->setPeriod(kServicePeriod);
    manager.startTimer(timer);
}

// Profile managers that outlived their System; kept reachable for the rest of the process.
DynamicArray<GMVProfileManager*>& retiredProfileManagers()
{
    // Allocated with new and not deleted, so no static destructor frees the array at process exit.
    static DynamicArray<GMVProfileManager*>* retired = new DynamicArray<GMVProfileManager*>();
    return *retired;
}

template <typename T>
T* existingOrNew()
{
    if (T* instance = T::getInstance())
        return instance;
    return T::createInstance();
}

// Null stands for three cases: a descriptor without an entry, an entry that is not registered, and
// an entry without a factory.
SubSystem* createRegistered(int32_t desc)
{
    const ComponentRegistry::Entry* entry = ComponentRegistry::getEntry(desc);
    if (entry == nullptr || entry->m_registered == 0 || entry->m_factory == nullptr)
        return nullptr;
    return entry->m_factory();
}

} // namespace

const SettingsSchema& System::Settings::schema()
{
    using S = System::Settings;
    // Built on the first call only; later calls return the same object.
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
    // Both calls run in the destructor body, while the timer manager member still exists for the
    // stopTimer calls.
    destroyComponents();
    destroyServices();
    delete m_clock;
    // Cleared only when this object is the registered instance, so destroying another System
    // leaves the pointer alone.
    if (getInstance() == this)
        setInstance(nullptr);
}

void System::initFacility(uint32_t kind)
{
    // Also guards the shift below: shifting a 32-bit value by 32 or more is undefined.
    if (kind >= kFacilityKindCount) {
        KZ_LOG_WARNING("Unknown facility %u\n", kind);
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
        // The logger object exists either way; without "yes" it is just not initialised here, and
        // the facility still counts as run.
        if (Component::parameterText(m_settings.m_parameters, Settings::ParameterLogging).equals("yes"))
            m_logger->init();
        break;
    case FacilityClock:
        time::initClock();
        // Other code reads this plain variable, so the store is atomic; relaxed order is enough
        // because no other data is published with it.
        std::atomic_ref<uint32_t>(g_currentTime)
            .store(static_cast<uint32_t>(time::getMilliseconds()), std::memory_order_relaxed);
        break;
    case FacilityDate:
        time::Date::initShared();
        break;
    case FacilityProfileManager:
        m_profileManager = new GMVProfileManager();
        m_profileManager->init();
        startPeriodic(m_timerManager, m_profileManager);
        // The logger's "$USER" rules ask for the local profile's name when the logger starts.
        m_logger->setUserNameSource(m_profileManager);
        break;
    case FacilityAchievementManager:
        m_achievementManager = new StubAchievementManager();
        m_achievementManager->init();
        startPeriodic(m_timerManager, m_achievementManager);
        break;
    case FacilityStorageDeviceManager:
        m_storageDeviceManager = new Win32StorageDeviceManager();
        m_storageDeviceManager->init();
        startPeriodic(m_timerManager, m_storageDeviceManager);
        break;
    case FacilityLocaleHandler:
        m_localeHandler = new WindowsLocaleHandler();
        m_localeHandler->init();
        break;
    case FacilityWordFilter:
        m_wordFilter = new StubWordFilter();
        m_wordFilter->init();
        startPeriodic(m_timerManager, m_wordFilter);
        break;
    default:
        // Kinds 0, 7, 9 and 14 to 31 end here: they do no work but still get their bit and history
        // entry.
        break;
    }
    m_facilityMask |= bit;
    // The mask test at the top turns repeats away, so a kind appears here at most once.
    m_facilityHistory.pushBack(kind);
}

// Takes the services down in the reverse of their start-up order. Timers are stopped before their
// objects are deleted because the timer heap holds bare pointers, which a later poll would follow.
// Null members belong to facilities that did not run and are passed over.
void System::destroyServices()
{
    if (m_wordFilter != nullptr) {
        m_timerManager.stopTimer(m_wordFilter);
        m_wordFilter->uninit();
        delete m_wordFilter;
        m_wordFilter = nullptr;
    }
    delete m_localeHandler;
    m_localeHandler = nullptr;
    if (m_storageDeviceManager != nullptr) {
        m_timerManager.stopTimer(m_storageDeviceManager);
        m_storageDeviceManager->uninit();
        delete m_storageDeviceManager;
        m_storageDeviceManager = nullptr;
    }
    if (m_achievementManager != nullptr) {
        m_timerManager.stopTimer(m_achievementManager);
        delete m_achievementManager;
        m_achievementManager = nullptr;
    }
    if (m_profileManager != nullptr) {
        // Stopped before the listener test, since a retired manager outlives this timer manager as
        // well.
        m_timerManager.stopTimer(m_profileManager);
        if (m_profileManager->getUserNameListenerCount() > 0) {
            // Log rules of the logger, which outlives the System, still ask it for the user's
            // name: it stays for the rest of the process, as the service always did.
            retiredProfileManagers().pushBack(m_profileManager);
            m_profileManager = nullptr;
            // Leaves the logger's name source pointing at the retired manager, which is not
            // deleted. The profile manager comes last, so this return skips no other service.
            return;
        }
        // Detached before the delete, or the logger would keep a pointer to a freed object.
        if (m_logger != nullptr)
            m_logger->setUserNameSource(nullptr);
        delete m_profileManager;
        m_profileManager = nullptr;
    }
}

void System::initFacilities()
{
    for (uint32_t kind : kFacilityOrder)
        initFacility(kind);
}

void System::configure(ConfigLoader& loader)
{
    // One section fills two objects: the System's own settings and the inherited
    // m_storageSettings. Both are read before any subsystem is created.
    loader.loadSettings(kSectionName, &m_settings);
    loader.loadSettings(kSectionName, &m_storageSettings);

    createComponents(&SubSystem::getConfigName, &createRegistered);
    configureComponents(&SubSystem::getConfigName, loader);

    m_taskManager->registerSettings(loader);
    m_logger->registerSettings(loader);
    m_name = loader.m_configName;
}

bool System::init()
{
    // The table holds itself, so another thread can wake the waiting thread by signalling it. The
    // rebuild is needed because add stores only the object; until the handles are copied, a wait
    // on an empty array answers kWaitError.
    m_systemObjects.add(&m_systemObjects);
    m_systemObjects.rebuild();

    // Run before the subsystems, so that clock, thread manager and services are there when those
    // initialise.
    initFacilities();

    initComponents(&SubSystem::getConfigName, &m_initOrder);
    return true;
}

} // namespace system
} // namespace kz
