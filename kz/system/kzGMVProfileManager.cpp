/*
 * Keeps a fixed set of local profiles that share one settings object and one privileges object,
 * and tells listeners when the active user may have changed. init builds the profiles, settings
 * and privileges; before it runs, their getters return null and saving does nothing. Profiles
 * point back at the manager, so availability and privilege questions put to a profile are answered
 * through the manager. The online marks follow the active index, and init resets both.
 */
#include "kz/system/kzGMVProfileManager.h"

#include "kz/system/kzSaveSlots.h"
#include "kz/system/kzStubAchievementManager.h"
#include "kz/system/kzStubProfileSettings.h"
#include "kz/system/kzSystem.h"
#include "platform/os/osUser.h"

namespace kz::system {

bool Profile::isAvailable() const
{
    return m_manager != nullptr && m_manager->isProfileAvailable(getIndex());
}

int32_t Profile::getPrivilege(uint32_t privilege) const
{
    // A profile without a manager, or a manager before init, yields privilege level 0.
    ProfilePrivileges* privileges = m_manager != nullptr ? m_manager->getPrivileges() : nullptr;
    return privileges != nullptr ? privileges->getPrivilege(privilege, getIndex()) : 0;
}

GMVProfile::GMVProfile(GMVProfileManager* manager, uint32_t index, const String& name)
    : Profile(manager), m_index(index), m_name(name)
{
}

// Ownership depends on the argument: slots passed in stay the caller's, while slots created here
// are deleted by the destructor.
GMVProfileManager::GMVProfileManager(SaveSlots* slots)
    : m_slots(slots != nullptr ? slots : new SaveSlots()), m_ownsSlots(slots == nullptr)
{
}

GMVProfileManager::~GMVProfileManager()
{
    // The settings object was given the slots pointer, so it must go before the slots do.
    releaseProfiles();
    if (m_ownsSlots)
        delete m_slots;
}

void GMVProfileManager::releaseProfiles()
{
    // Iterates by reference so that the null is written back; a repeated release then deletes only
    // null pointers.
    for (GMVProfile*& profile : m_profiles) {
        delete profile;
        profile = nullptr;
    }
    delete m_settings;
    m_settings = nullptr;
    delete m_privileges;
    m_privileges = nullptr;
}

void GMVProfileManager::init()
{
    // Makes init repeatable. Profile and settings pointers handed out earlier are no longer valid
    // after this.
    releaseProfiles();
    m_activeIndex = 0;
    const String name(platform::os::getUserName().c_str());
    for (uint32_t i = 0; i < kMaxProfiles; ++i) {
        m_profiles[i] = new GMVProfile(this, i, name);
        m_online[i] = false;
    }
    m_settings = new StubProfileSettings(this, m_slots);
    m_settings->init();
    m_privileges = new StubProfilePrivileges();
}

// The index only picks the profile for the achievement reset and labels the report, as all
// profiles share one settings block. The loadSettings result goes into the report, not into the
// return value.
bool GMVProfileManager::loadProfile(uint32_t index)
{
    const bool created = m_settings != nullptr && m_settings->loadSettings();
    System* system = System::getInstance();
    if (system != nullptr && system->m_achievementManager != nullptr)
        system->m_achievementManager->resetAchievements(getProfile(index));
    announceUserChange();
    reportCompleted(kOpLoad, index, created);
    return true;
}

void GMVProfileManager::setActiveProfileIndex(uint8_t index)
{
    // Compared before the store but announced after it, so a listener that asks for the active
    // profile already gets the new one.
    const bool changed = index != m_activeIndex;
    m_activeIndex = index;
    if (changed)
        announceUserChange();
}

Profile* GMVProfileManager::getActiveProfile()
{
    return getProfile(m_activeIndex);
}

bool GMVProfileManager::isProfileOnline()
{
    return isOnline(m_activeIndex);
}

void GMVProfileManager::setProfileOnline()
{
    // Read before the marks change, so that only a switch from offline to online is reported. With
    // active index 2, only entry 2 ends up true.
    const bool wasOnline = isOnline(m_activeIndex);
    for (uint32_t i = 0; i < kMaxProfiles; ++i)
        m_online[i] = i == m_activeIndex;
    if (!wasOnline && isOnline(m_activeIndex))
        reportOnlineStatus(m_activeIndex, 1);
}

void GMVProfileManager::clearProfileOnline()
{
    const bool wasOnline = isOnline(m_activeIndex);
    for (bool& online : m_online)
        online = false;
    if (wasOnline)
        reportOnlineStatus(m_activeIndex, 0);
}

void GMVProfileManager::saveProfile(uint32_t index)
{
    // Only a failure is reported here.
    if (m_settings != nullptr && !m_settings->saveSettings())
        reportFailed(kOpWrite, index, 0);
}

Profile* GMVProfileManager::getProfile(uint32_t index)
{
    return index < kMaxProfiles ? m_profiles[index] : nullptr;
}

IProfileSettings* GMVProfileManager::getSettings()
{
    return m_settings;
}

ProfilePrivileges* GMVProfileManager::getPrivileges()
{
    return m_privileges;
}

bool GMVProfileManager::isValidProfileIndex(int32_t index)
{
    return index >= 0 && index < kMaxProfiles;
}

// On failure the caller's name is left untouched.
bool GMVProfileManager::getLocalProfileName(int index, String& name)
{
    Profile* profile = index >= 0 ? getProfile(static_cast<uint32_t>(index)) : nullptr;
    if (profile == nullptr)
        return false;
    String profileName = profile->getName();
    if (profileName.isEmpty())
        return false;
    name = profileName;
    return true;
}

void GMVProfileManager::addListener(UserNameSource::Listener* listener, uint32_t eventType)
{
    if (listener == nullptr)
        return;
    // Registering again replaces the old event type, so a listener is never told twice.
    removeListener(listener);
    m_nameListeners.pushBack(NameListener{listener, eventType});
}

void GMVProfileManager::removeListener(UserNameSource::Listener* listener)
{
    DynamicArray<NameListener> kept;
    for (const NameListener& entry : m_nameListeners)
        if (entry.m_listener != listener)
            kept.pushBack(entry);
    m_nameListeners = kept;
}

void GMVProfileManager::announceUserChange()
{
    // A copy: a listener may remove itself while it is told.
    DynamicArray<NameListener> listeners(m_nameListeners);
    for (const NameListener& entry : listeners)
        if (entry.m_eventType == UserNameSource::kUserEventType)
            entry.m_listener->onEvent(UserNameSource::kUserEventType, UserNameSource::kUserChangedCode);
}

} // namespace kz::system
