/*
 * Keeps the fetched configuration as text and answers lookups from it. Lookups go through find,
 * which copies the value out under the lock, while the kill switches are condensed into one atomic
 * word that can be tested without it. After replaceValues the switches stay as they were until
 * updateKillSwitches is called.
 */
#include "client-sdk/private/hovservices/settings/OnlineSettings.h"

#include "client-sdk/private/hovservices/core/HsTrace.h"

#include <algorithm>
#include <cctype>

namespace hs {

// The order is part of the contract: updateKillSwitches maps index 20 to bit 0, 21 to bit 1 and so
// on, so a key inserted before them shifts the mapping unless kFirstKillSwitchKey moves too.
const char* const OnlineSettings::kKeys[kKeyCount] = {
    "GetWallsPost",   "GetWallPostsByIds", "SharePost",          "InitializeUser",     "Login",
    "Logout",         "LookupVelbyId",     "LookupExternalId",   "LookupVelbyUsername", "RequestFriends",
    "RequestSuggestions", "SyncFriends",   "AcceptSuggestion",   "DeclineSuggestion",  "LikePost",
    "CommentPost",    "GetWalls",          "InsertPost",         "VindleId",           "VelbyGameCode",
    "killSwitch_velby", "killSwitch_friendsRequest", "killSwitch_friendsProposal", "killSwitch_friendsSuggestions",
    "killSwitch_socialFeed", "killSwitch_socialFeedWrites", "killSwitch_contentFiltering",
};

bool OnlineSettings::find(const Vexmar::String& key, std::string* pValue) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // A null key is looked up as "", since the map's std::string keys cannot be built from null.
    const auto it = m_values.find(key.CStr() != nullptr ? key.CStr() : "");
    if (it == m_values.end())
        return false;
    *pValue = it->second;
    return true;
}

Vexmar::String OnlineSettings::getString(const Vexmar::String& key) const
{
    std::string value;
    if (find(key, &value))
        return Vexmar::String(value.c_str());
    HS_TRACE(2, "Core", "Returning empty value for key '" << key << "'");
    return Vexmar::String("");
}

bool OnlineSettings::getBool(const Vexmar::String& key, bool bDefault) const
{
    std::string value;
    if (!find(key, &value)) {
        HS_TRACE(2, "Core", "Returning default value ('" << (bDefault ? "true" : "false") << "') for key '" << key << "'");
        return bDefault;
    }
    // The unsigned char parameter matters: std::tolower is undefined for negative values other
    // than EOF.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value == "true";
}

void OnlineSettings::updateKillSwitches()
{
    // Starts from the current bits, so those outside 0 to 5 are carried over.
    std::uint32_t uiBits = killSwitchBits();
    for (int i = kFirstKillSwitchKey; i < kFirstKillSwitchKey + 6; ++i) {
        const int iBit = i - kFirstKillSwitchKey;
        if (!HS_ASSERT(iBit >= 0 && iBit <= static_cast<int>(ContentFiltering), "Enums not sync"))
            continue;
        // The sense is inverted: a switch set to "True" forbids its feature. For index 21 that
        // clears bit 1, turning 0xFFFFFFFF into 0xFFFFFFFD; a missing key reads as false and
        // allows it.
        if (getBool(kKeys[i], false))
            uiBits &= ~(1u << iBit);
        else
            uiBits |= 1u << iBit;
    }
    m_uiKillSwitchBits.store(uiBits);
}

void OnlineSettings::replaceValues(Values values)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The old map leaves through the parameter, so it is freed after the lock is released.
    m_values.swap(values);
}

} // namespace hs
