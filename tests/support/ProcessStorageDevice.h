#pragma once

#include "kz/debug/kzLogger.h"
#include "kz/system/kzSystem.h"
#include "kz/system/kzWin32StorageDeviceManager.h"
#include "kz/thread/kzTaskManager.h"

namespace zvtest {

// The process's system with a storage device manager of its own for the duration of a test; no
// device is selected until select().
class ProcessStorageDevice {
public:
    ProcessStorageDevice()
    {
        m_system.m_storageDeviceManager = &m_device;
        kz::system::System::setInstance(&m_system);
    }
    ~ProcessStorageDevice()
    {
        kz::system::System::setInstance(nullptr);
        m_system.m_storageDeviceManager = nullptr;
        // The system made the process's logger and task manager when there were none; they go
        // with it, or the idle logger would swallow every later test's log lines.
        if (!m_hadLogger)
            kz::Logger::destroyInstance();
        if (!m_hadTaskManager)
            kz::thread::TaskManager::destroyInstance();
    }
    ProcessStorageDevice(const ProcessStorageDevice&) = delete;
    ProcessStorageDevice& operator=(const ProcessStorageDevice&) = delete;

    // Completes a selection as the platform does a tick after it was asked for.
    void select()
    {
        m_device.requestDeviceSelection(0, 0, 0, nullptr);
        m_device.update();
    }
    kz::system::Win32StorageDeviceManager& device() { return m_device; }
    // Another device stands in for the process's own until the end of the test.
    void install(kz::system::Win32StorageDeviceManager& device) { m_system.m_storageDeviceManager = &device; }

private:
    const bool m_hadLogger = kz::Logger::getInstance() != nullptr;
    const bool m_hadTaskManager = kz::thread::TaskManager::getInstance() != nullptr;
    kz::system::System m_system;
    kz::system::Win32StorageDeviceManager m_device;
};

} // namespace zvtest
