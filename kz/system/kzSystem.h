#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzProfiler.h"
#include "kz/base/kzSettings.h"
#include "kz/base/kzSingleton.h"
#include "kz/base/kzString.h"
#include "kz/system/kzComponentStorage.h"
#include "kz/system/kzSubSystem.h"
#include "kz/system/kzSystemObjectManager.h"
#include "kz/system/kzTimerManager.h"

#include <cstdint>

namespace kz {

class ConfigLoader;
class Logger;

namespace thread {
class TaskManager;
}
namespace time {
class TimeWin32;
}

// Milliseconds of the engine clock: set by the System's clock facility and by the main loop once
// a tick; read by network and live-game code.
extern uint32_t g_currentTime;
// State of the engine's linear-congruential random numbers, seeded by the System.
extern uint32_t g_randomState;

// Advances the engine's random state one step (state * 1664525 + 1013904223, modulo 2^32) and
// returns the new state; callers take the bits they need from it.
inline uint32_t nextRandomState()
{
    g_randomState = g_randomState * 1664525u + 1013904223u;
    return g_randomState;
}

namespace system {

class GMVProfileManager;
class StubAchievementManager;
class Win32StorageDeviceManager;
class WindowsLocaleHandler;
class StubWordFilter;

// The root of the engine's runtime: starts the process-wide facilities, creates, configures and
// initialises the configured subsystems, and owns the main loop's timer manager and objects.
class System : public Singleton<System>, public ComponentStorage<SubSystem, SubSystem::DescCount> {
public:
    class Settings : public SettingsOf<Settings> {
    public:
        KZ_SETTING_ENUM(Flag, FlagNone, FlagDebugMode);
        KZ_SETTING_ENUM(Parameter, ParameterNone, ParameterName, ParameterTitleId, ParameterVersion,
                        ParameterLogging, ParameterLogConfigName);

        uint32_t m_flags = 0;
        SettingArray<SettingValue> m_parameters;

        static const SettingsSchema& schema();
    };

    enum Facility : uint32_t {
        FacilityThreadManager = 1,
        FacilityRandomSeed = 2,
        FacilityTaskProcessors = 3,
        FacilityLogger = 4,
        FacilityClock = 5,
        FacilityDate = 6,
        FacilityReserved = 7,
        FacilityProfileManager = 8,
        FacilityAchievementManager = 10,
        FacilityStorageDeviceManager = 11,
        FacilityLocaleHandler = 12,
        FacilityWordFilter = 13,
    };
    // Kinds are bits of a 32-bit mask.
    static constexpr uint32_t kFacilityKindCount = 32;

    static constexpr const char* kSectionName = "system";

    // Uses the task manager and the logger that already exist, else creates them as the
    // process's instances; they outlive the System.
    System();
    // Stops and joins the subsystems' threads, then deletes the subsystems and the platform
    // services.
    ~System() override;

    System(const System&) = delete;
    System& operator=(const System&) = delete;

    // Runs one facility unless it already ran; its bit is set either way. A kind outside the
    // mask is refused with a log line.
    void initFacility(uint32_t kind);
    // Every facility not yet run, in the start-up order.
    void initFacilities();

    // Reads the "system" section, creates the active, registered subsystems and configures them.
    void configure(ConfigLoader& loader);
    // Registers the System's objects, runs the facilities, initialises the subsystems in their
    // configured order. Returns true.
    bool init();

    // Checks the System's objects without waiting and serves the first signalled one; its slot,
    // else a negative SystemObjectManager answer. For the main loop.
    int32_t pollSystemObjects() { return m_systemObjects.waitAndDispatch(0); }

    uint32_t getFacilityMask() const { return m_facilityMask; }
    bool isFacilityInitialised(uint32_t kind) const
    {
        return kind < kFacilityKindCount && (m_facilityMask & (1u << kind)) != 0;
    }
    // The kinds that did work, in the order they ran (kinds that only set their bit included).
    const DynamicArray<uint32_t>& getFacilityHistory() const { return m_facilityHistory; }
    // The descriptors in the order init initialised them (failed ones included).
    const DynamicArray<int32_t>& getInitOrder() const { return m_initOrder; }

    Settings& getSettings() { return m_settings; }
    const String& getName() const { return m_name; }
    TimerManager& getTimerManager() { return m_timerManager; }
    SystemObjectManager& getSystemObjects() { return m_systemObjects; }
    thread::TaskManager* getTaskManager() const { return m_taskManager; }
    Logger* getLogger() const { return m_logger; }
    time::TimeWin32* getClock() const { return m_clock; }
    Profiler& getProfiler() { return m_profiler; }

    GMVProfileManager* m_profileManager = nullptr;
    StubAchievementManager* m_achievementManager = nullptr;
    Win32StorageDeviceManager* m_storageDeviceManager = nullptr;
    WindowsLocaleHandler* m_localeHandler = nullptr;
    StubWordFilter* m_wordFilter = nullptr;

private:
    // Stops the services' timers and deletes them; a profile manager that the logger's rules
    // still listen to is left to the process.
    void destroyServices();

    Profiler m_profiler;
    thread::TaskManager* m_taskManager;
    Logger* m_logger;
    time::TimeWin32* m_clock;
    TimerManager m_timerManager;
    uint32_t m_facilityMask = 0;
    Settings m_settings;
    String m_name;
    SystemObjectManager m_systemObjects;
    DynamicArray<uint32_t> m_facilityHistory;
    DynamicArray<int32_t> m_initOrder;
};

} // namespace system
} // namespace kz
