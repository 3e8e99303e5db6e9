#pragma once

#include "kz/debug/kzLogger.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSaveSlots.h"
#include "kz/system/kzSystem.h"
#include "kz/thread/kzTaskManager.h"
#include "tests/support/LogCapture.h"

#include <string>

namespace zvtest {

// The process's system for the life of this object, with the platform's profile manager (four
// profiles, profile 0 active, none online) keeping its settings in the folder given.
class ProfileSystem {
public:
    explicit ProfileSystem(const std::string& folder) : m_slots(kz::String(folder.c_str()))
    {
        profiles = new kz::system::GMVProfileManager(&m_slots);
        {
            LogCapture quiet;
            profiles->init();
        }
        m_system.m_profileManager = profiles;
        kz::system::System::setInstance(&m_system);
    }
    ~ProfileSystem()
    {
        kz::system::System::setInstance(nullptr);
        m_system.m_profileManager = nullptr;
        delete profiles;
        // The system made the process's logger and task manager when there were none; they go
        // with it.
        if (!m_hadLogger)
            kz::Logger::destroyInstance();
        if (!m_hadTaskManager)
            kz::thread::TaskManager::destroyInstance();
    }
    ProfileSystem(const ProfileSystem&) = delete;
    ProfileSystem& operator=(const ProfileSystem&) = delete;

    kz::system::System& system() { return m_system; }

    kz::system::GMVProfileManager* profiles = nullptr;

private:
    const bool m_hadLogger = kz::Logger::getInstance() != nullptr;
    const bool m_hadTaskManager = kz::thread::TaskManager::getInstance() != nullptr;
    kz::system::SaveSlots m_slots;
    kz::system::System m_system;
};

} // namespace zvtest
