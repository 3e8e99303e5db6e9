#pragma once

#include "kz/base/kzString.h"
#include "kz/network/kzMessagingGroup.h"
#include "kz/online/kzOnlineSettings.h"
#include "kz/online/kzUserRating.h"

#include <cstdint>

namespace kz::system {
class Profile;
}

namespace kz::online {

// A player: a local user or guest of this machine, or a remote member's user.
class User : public network::MessagingGroup::User {
public:
    using Settings = UserSettings;

    // The local index that means no active user.
    static constexpr int32_t kNoIndex = 254;

    User() = default;
    User(uint64_t id, int32_t index, const String& name, system::Profile* profile)
        : m_id(id), m_index(index), m_name(name), m_profile(profile)
    {
    }

    const char* getName() const override { return m_name.getData(); }
    uint32_t getLocalIndex() const override { return static_cast<uint32_t>(m_index); }

    uint64_t m_id = 0;
    int32_t m_index = 0;
    String m_name;
    Settings m_settings;
    // Set by the game sessions: 2 out of a session, 4 joining, 5 joined.
    int32_t m_state = 0;
    // The profile the user was made from; null for a guest and a remote user.
    system::Profile* m_profile = nullptr;
    UserRating m_rating;
    // The row score on each multiplayer leaderboard; -1 until a statistics query filled it.
    int64_t m_score[UserRating::kBoards] = {-1, -1, -1};
    // kFlagTotalXPLoaded once the total experience came from the profile.
    uint32_t m_statsFlags = 0;

    static constexpr uint32_t kFlagTotalXPLoaded = 0x10;

    // The total multiplayer experience from the profile's "MultiplayerXP" entry (0 when absent);
    // nothing without a profile. Saving writes it back, once it was loaded.
    void loadMultiplayerXP();
    void saveMultiplayerXP();
};

} // namespace kz::online
