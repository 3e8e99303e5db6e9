#pragma once

#include "ViroriDeze/Platform/Core/String.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace hs {

// The web services' URLs, identity key, game code and kill switches as the online configuration
// gave them at the last successful fetch. One per instance context. The fetch replaces the values
// on the scheduler while the game's client reads them on its own thread: both go through a lock.
class OnlineSettings {
public:
    using Values = std::map<std::string, std::string>;

    // A set bit allows its feature.
    enum KillSwitch : std::uint32_t {
        Login = 0,
        FriendsRequest = 1,
        FriendsProposal = 2,
        FriendsSuggestions = 3,
        SocialFeed = 4,
        SocialFeedWrites = 5,
        ContentFiltering = 6,
    };

    // The keys in the order they are fetched; 20 to 25 are the kill switches of bits 0 to 5.
    static constexpr int kKeyCount = 27;
    static const char* const kKeys[kKeyCount];
    static constexpr int kFirstKillSwitchKey = 20;

    // Empty (with a level-2 trace) when missing.
    Vexmar::String getString(const Vexmar::String& key) const;
    // True exactly when the value, lower-cased, is "true"; the default (traced) when missing.
    bool getBool(const Vexmar::String& key, bool bDefault) const;
    Vexmar::String getLoginUrl() const { return getString("Login"); }
    Vexmar::String getLookupVelbyIdUrl() const { return getString("LookupVelbyId"); }
    Vexmar::String getVindleId() const { return getString("VindleId"); }

    // Bits 0 to 5 from their keys.
    void updateKillSwitches();
    std::uint32_t killSwitchBits() const { return m_uiKillSwitchBits.load(); }
    bool isAllowed(KillSwitch eBit) const { return (killSwitchBits() & (1u << eBit)) != 0; }
    void clearBit(KillSwitch eBit) { m_uiKillSwitchBits.fetch_and(~(1u << eBit)); }

    // Replaces every value (keys not in the new map disappear).
    void replaceValues(Values values);

private:
    bool find(const Vexmar::String& key, std::string* pValue) const;

    mutable std::mutex m_mutex;
    Values m_values;
    std::atomic<std::uint32_t> m_uiKillSwitchBits{0xFFFFFFFFu};
};

} // namespace hs
