#pragma once

#include "kz/base/kzString.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>

namespace kz::system {

class IProfileSettings;
class ProfileManager;

// A local player's profile.
class Profile {
public:
    virtual ~Profile() = default;

    virtual uint32_t getIndex() const = 0;
    virtual uint64_t getId() const = 0;
    // The id as the online services know it.
    virtual uint64_t getOnlineId() const = 0;
    virtual bool isGuest() const = 0;
    virtual bool isSignedInOnline() const = 0;
    virtual String getName() const = 0;

    // The manager's availability answer for this profile's index; false without a manager.
    bool isAvailable() const;
    // The level the manager's privileges object grants this profile; 0 without a manager.
    int32_t getPrivilege(uint32_t privilege) const;

protected:
    explicit Profile(ProfileManager* manager) : m_manager(manager) {}

    ProfileManager* m_manager;
};

// Answers what a profile may do.
class ProfilePrivileges {
public:
    virtual ~ProfilePrivileges() = default;
    virtual int32_t getPrivilege(uint32_t privilege, uint32_t profileIndex) = 0;
};

// Every privilege at level 2: sharing allowed, the friend privilege (level 1) not active.
class StubProfilePrivileges : public ProfilePrivileges {
public:
    static constexpr int32_t kLevel = 2;
    int32_t getPrivilege(uint32_t, uint32_t) override { return kLevel; }
};

// Who the local players are, which one is active and where their settings live. A software timer
// so that platforms with sign-in events can poll them; the System runs it every 16 ms.
class ProfileManager : public SoftwareTimer {
public:
    // Told of sign-in changes on platforms that have them.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onProfileSignedIn(uint32_t index) = 0;
        virtual void onProfileSignedOut(uint32_t index) = 0;
        virtual void onProfileChanged(uint32_t index) = 0;
    };

    ProfileManager() : SoftwareTimer(TypeInactive, 0) {}
    virtual ~ProfileManager() = default;

    void onTimeout(uint32_t) override { update(); }

    virtual void update() = 0;
    virtual void init() = 0;
    virtual int32_t getPrivilege(uint32_t privilege) = 0;
    virtual int32_t getMaxProfiles() = 0;
    virtual bool loadProfile(uint32_t index) = 0;
    virtual void setActiveProfileIndex(uint8_t index) = 0;
    virtual uint8_t getActiveProfileIndex() = 0;
    virtual Profile* getActiveProfile() = 0;
    virtual bool isProfileOnline() = 0;
    virtual void setProfileOnline() {}
    virtual void clearProfileOnline() {}
    virtual void saveProfile(uint32_t index) = 0;
    virtual Profile* getProfile(uint32_t index) = 0;
    virtual bool isProfileAvailable(uint32_t index) = 0;
    virtual bool isValidProfileIndex(int32_t index) = 0;
    virtual IProfileSettings* getSettings() = 0;
    virtual ProfilePrivileges* getPrivileges() = 0;

    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;
};

} // namespace kz::system
