#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"
#include "kz/debug/kzUserNameSource.h"
#include "kz/system/kzProfileManager.h"

#include <cstdint>

namespace kz::system {

class GMVProfileManager;
class SaveSlots;
class StubProfileSettings;

// One of the four local profiles: all carry the operating-system user's name and id 1.
class GMVProfile : public Profile {
public:
    GMVProfile(GMVProfileManager* manager, uint32_t index, const String& name);

    uint32_t getIndex() const override { return m_index; }
    uint64_t getId() const override { return m_id; }
    uint64_t getOnlineId() const override { return m_onlineId; }
    bool isGuest() const override { return false; }
    bool isSignedInOnline() const override { return false; }
    String getName() const override { return m_name; }

    // The back-end log-in names the profile after the account and gives it the account's id.
    void setName(const String& name) { m_name = name; }
    void setOnlineId(uint64_t id) { m_onlineId = id; }

private:
    uint32_t m_index;
    String m_name;
    uint64_t m_id = 1;
    uint64_t m_onlineId = 1;
};

// The profile manager of this platform: four fixed profiles named after the operating-system
// user, every privilege granted, one settings block in save slot 1. It is also where the
// logger's "$USER" rule learns the local user's name.
class GMVProfileManager : public ProfileManager, public UserNameSource {
public:
    static constexpr int32_t kMaxProfiles = 4;

    // The save slots hold the settings block; null makes the manager use its own slots in the
    // default folder.
    explicit GMVProfileManager(SaveSlots* slots = nullptr);
    ~GMVProfileManager() override;

    void update() override {}
    void init() override;
    int32_t getPrivilege(uint32_t) override { return StubProfilePrivileges::kLevel; }
    int32_t getMaxProfiles() override { return kMaxProfiles; }
    bool loadProfile(uint32_t index) override;
    void setActiveProfileIndex(uint8_t index) override;
    uint8_t getActiveProfileIndex() override { return m_activeIndex; }
    Profile* getActiveProfile() override;
    bool isProfileOnline() override;
    void setProfileOnline() override;
    void clearProfileOnline() override;
    void saveProfile(uint32_t index) override;
    Profile* getProfile(uint32_t index) override;
    bool isProfileAvailable(uint32_t) override { return true; }
    bool isValidProfileIndex(int32_t index) override;
    IProfileSettings* getSettings() override;
    ProfilePrivileges* getPrivileges() override;

    StubProfileSettings* getStubSettings() { return m_settings; }
    bool isOnline(uint32_t index) const { return index < kMaxProfiles && m_online[index]; }

    // Both the profile listeners' and the user-name listeners' lists.
    using ProfileManager::addListener;
    using ProfileManager::removeListener;

    // UserNameSource
    bool getLocalProfileName(int index, String& name) override;
    void addListener(UserNameSource::Listener* listener, uint32_t eventType) override;
    void removeListener(UserNameSource::Listener* listener) override;
    int getUserNameListenerCount() const { return m_nameListeners.getCount(); }

private:
    struct NameListener {
        UserNameSource::Listener* m_listener;
        uint32_t m_eventType;
    };

    void releaseProfiles();
    // Tells the "$USER" listeners that the local user may have changed.
    void announceUserChange();

    GMVProfile* m_profiles[kMaxProfiles] = {};
    bool m_online[kMaxProfiles] = {};
    StubProfileSettings* m_settings = nullptr;
    StubProfilePrivileges* m_privileges = nullptr;
    uint8_t m_activeIndex = 0;
    SaveSlots* m_slots;
    bool m_ownsSlots;
    DynamicArray<NameListener> m_nameListeners;
};

} // namespace kz::system
