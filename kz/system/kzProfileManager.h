#pragma once

#include "kz/base/kzString.h"
#include "kz/system/kzSoftwareTimer.h"

#include <cstdint>
#include <vector>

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
    // Operation kinds of profileOpCompleted and profileOpFailed.
    static constexpr int32_t kOpCreate = 0;
    static constexpr int32_t kOpLoad = 1;
    static constexpr int32_t kOpWrite = 2;
    // getActiveProfileIndex without an active user.
    static constexpr uint8_t kNoActiveUser = 254;

    // Told of sign-in changes on platforms that have them, and of the profile operations' ends.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void onProfileSignedIn(uint32_t index) = 0;
        virtual void onProfileSignedOut(uint32_t index) = 0;
        virtual void onProfileChanged(uint32_t index) = 0;
        // created: the operation made a new settings block (a load that found none).
        virtual void profileOpCompleted(int32_t kind, uint32_t index, bool created)
        {
            (void)kind;
            (void)index;
            (void)created;
        }
        virtual void profileOpFailed(int32_t kind, uint32_t value0, uint32_t value1)
        {
            (void)kind;
            (void)value0;
            (void)value1;
        }
        virtual void onlineStatusChanged(uint32_t index, int32_t status)
        {
            (void)index;
            (void)status;
        }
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
    // The game forgot the active profile's state (a sign-out); nothing to do on this platform.
    virtual void onActiveProfileCleared() {}
    // Whether the user's own storage media are present; none on this platform.
    virtual bool isUserMediaPresent(uint32_t index)
    {
        (void)index;
        return false;
    }

    // Every listener hears every report, in the order added; a listener is added once.
    void addListener(Listener* listener);
    void removeListener(Listener* listener);
    int32_t getListenerCount() const { return static_cast<int32_t>(m_listeners.size()); }

    ProfileManager(const ProfileManager&) = delete;
    ProfileManager& operator=(const ProfileManager&) = delete;

protected:
    void reportSignedIn(uint32_t index);
    void reportCompleted(int32_t kind, uint32_t index, bool created);
    void reportFailed(int32_t kind, uint32_t value0, uint32_t value1);
    void reportOnlineStatus(uint32_t index, int32_t status);

private:
    // Each report walks a copy: a listener may leave the list while it is told.
    template <typename Call>
    void tellListeners(Call call);

    std::vector<Listener*> m_listeners;
};

} // namespace kz::system
