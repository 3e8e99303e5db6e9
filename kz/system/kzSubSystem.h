#pragma once

#include "kz/system/kzComponent.h"
#include "kz/system/kzSystemObjectManager.h"
#include "kz/system/kzTimer.h"
#include "kz/system/kzTimerManager.h"
#include "kz/base/kzSpinCriticalSection.h"
#include "kz/thread/kzThreadLife.h"

#include <atomic>
#include <cstdint>

namespace kz::system {

// A configurable part of the engine's runtime, optionally on a thread of its own. It keeps its
// own software timers, a waitable timer that wakes its thread when the next one falls due, and
// the table of objects its thread waits on.
class SubSystem : public Component, public TimerManager, public Timer {
public:
    using Settings = ComponentSettings;

    // The component slots of the System.
    enum Desc : int32_t {
        DescNone = 0,
        DescIO = 1,
        DescMenu = 2,
        DescGraphics = 3,
        DescAudio = 4,
        DescNetwork = 5,
        DescOnline = 6,
        DescMultiplayer = 7,
        DescDatabase = 8,
        DescCount = 9,
    };

    enum RunMode : int32_t {
        RunModeNone = 0,     // before init
        RunModeMain = 1,     // served by the main thread
        RunModeThreaded = 2, // has a thread of its own
    };

    explicit SubSystem(int32_t desc);
    ~SubSystem() override;

    SubSystem(const SubSystem&) = delete;
    SubSystem& operator=(const SubSystem&) = delete;

    int32_t run() override { return 0; }
    // Fills the settings from the loader's section of that name.
    void configure(const String& name, ConfigLoader& loader) override;
    // Derived subsystems add their own objects first, then call this. Always true.
    bool init() override;
    // Raises the stop request; derived subsystems that override it call this too.
    void uninit() override;

    // The waitable timer fired: serve the software timers that are due.
    void onSignal() override { pollSoftwareTimers(*this); }

    // Asks the subsystem's thread to end and wakes it.
    void requestStop();
    bool isStopRequested() const { return m_life.isStopRequested(); }

    // A thread body for derived subsystems: waits on the table and serves what is signalled
    // until the stop request. Returns 0.
    int32_t serveSystemObjects();

    int32_t getDesc() const { return m_desc; }
    int32_t getRunMode() const { return m_runMode; }
    Settings& getSettings() { return m_settings; }
    const Settings& getSettings() const { return m_settings; }
    SystemObjectManager& getSystemObjects() { return m_systemObjects; }
    thread::SpinCriticalSection& getSubSystemLock() { return m_lock; }

    // "DescIO", ...; "<invalid>" for a value outside the table.
    static const char* getDescName(int32_t desc);
    // The descriptor name without "Desc", in lower case ("io", ...); empty outside the table.
    static const char* getConfigName(int32_t desc);

protected:
    SystemObjectManager m_systemObjects;
    int32_t m_desc;
    int32_t m_runMode = RunModeNone;
    Settings m_settings;
    thread::SpinCriticalSection m_lock;
    // The stop request of the subsystem's thread; uninit requests it.
    thread::ThreadLife m_life;
};

} // namespace kz::system
