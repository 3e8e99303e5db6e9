#pragma once

#include "Source/metagame/tPlayerProfileData.h"
#include "tests/Source/stats/ProfileSystem.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include "kz/base/kzHashKey.h"
#include "kz/system/kzStubProfileSettings.h"

#include <string>

namespace profiletest {

// The profile's saving steps counted instead of shown.
class CountingProfileData : public PlayerProfileData {
public:
    int m_shown = 0;
    int m_hidden = 0;
    int m_sharingResets = 0;

protected:
    void showSavingIndicator() override { ++m_shown; }
    void hideSavingIndicator() override { ++m_hidden; }
    void resetContentSharingState() override { ++m_sharingResets; }
};

// A system whose profile manager keeps its save slot in a scratch folder, and the profile data
// with its sections and keys registered over it. signIn loads the stored block as the platform's
// sign-in does (a first start gets every default).
class ProfileWorld {
public:
    explicit ProfileWorld(const std::string& folder) : m_system(folder)
    {
        zvtest::LogCapture quiet;
        profile.createSections();
    }
    explicit ProfileWorld(const zvtest::ScratchFolder& folder) : ProfileWorld(folder.path()) {}

    void signIn()
    {
        zvtest::LogCapture quiet;
        m_system.profiles->loadProfile(0);
    }
    // No profile is current: the active index names none.
    void signOut() { m_system.profiles->setActiveProfileIndex(9); }

    kz::system::StubProfileSettings& settings() { return *m_system.profiles->getStubSettings(); }
    kz::system::Profile* current() { return m_system.profiles->getActiveProfile(); }
    uint32_t readInt(const char* name) { return settings().readInt(&(m_key = kz::hashString(name)), current()); }
    void writeInt(const char* name, uint32_t value)
    {
        settings().writeInt(&(m_key = kz::hashString(name)), value, current());
    }

    zvtest::ProfileSystem m_system;
    CountingProfileData profile;

private:
    uint32_t m_key = 0;
};

} // namespace profiletest
