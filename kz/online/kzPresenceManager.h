#pragma once

#include <cstdint>

namespace kz::system {
class Profile;
}

namespace kz::online {

// The rich-presence values of the active local user and of the other local users, applied to each
// local user's profile through the two profile operations of a concrete manager.
class PresenceManager {
public:
    static constexpr int32_t kNoContext = -1;

    virtual ~PresenceManager() = default;

    virtual void init() = 0;
    virtual void update() = 0;
    // Stores the active user's values, then applies the active or the other values to every profile.
    virtual void setPresence(uint32_t value, int32_t contextId, int32_t contextValue);
    virtual void setOthersPresence(uint32_t value, int32_t contextId, int32_t contextValue);
    // Applies the active user's values to the active profile, the others' to any other.
    virtual void applyPresence(system::Profile* profile);
    virtual void setProfileContext(system::Profile* profile, int32_t contextId, int32_t contextValue) = 0;
    virtual void setProfilePresence(system::Profile* profile, uint32_t value) = 0;

    uint32_t getPresence() const { return m_active.m_value; }
    int32_t getContextId() const { return m_active.m_contextId; }
    int32_t getContextValue() const { return m_active.m_contextValue; }
    uint32_t getOthersPresence() const { return m_others.m_value; }
    int32_t getOthersContextId() const { return m_others.m_contextId; }
    int32_t getOthersContextValue() const { return m_others.m_contextValue; }

private:
    struct Values {
        uint32_t m_value = 0;
        int32_t m_contextId = kNoContext;
        int32_t m_contextValue = -1;
    };
    void apply(system::Profile* profile, const Values& values);

    Values m_active;
    Values m_others;
};

} // namespace kz::online
