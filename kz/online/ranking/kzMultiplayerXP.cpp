/*
 * Loads and saves a user's total multiplayer XP as one double in the profile settings, under the
 * hash of a fixed name. The load has to come first, because the save does nothing until the load
 * has set its flag.
 */
#include "kz/base/kzHashKey.h"
#include "kz/online/kzUser.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileSettings.h"
#include "kz/system/kzSystem.h"

namespace kz::online {

namespace {

system::IProfileSettings* profileSettings()
{
    system::System* sys = system::System::getInstance();
    return sys != nullptr && sys->m_profileManager != nullptr ? sys->m_profileManager->getSettings() : nullptr;
}

uint32_t multiplayerXPKey()
{
    // Load and save must use the same text, or the stored total is not found again.
    return hashString("MultiplayerXP");
}

} // namespace

void User::loadMultiplayerXP()
{
    system::IProfileSettings* settings = profileSettings();
    if (m_profile == nullptr || settings == nullptr)
        return;
    const uint32_t key = multiplayerXPKey();
    // Zero is the total if the read leaves the value untouched.
    double value = 0.0;
    settings->read(&key, &value, m_profile);
    m_rating.m_totalXP = XPValue(value);
    m_statsFlags |= kFlagTotalXPLoaded;
}

void User::saveMultiplayerXP()
{
    system::IProfileSettings* settings = profileSettings();
    // Without the flag the total in memory did not come from the profile, and writing it would
    // replace the stored one.
    if (m_profile == nullptr || settings == nullptr || (m_statsFlags & kFlagTotalXPLoaded) == 0)
        return;
    const uint32_t key = multiplayerXPKey();
    const double value = m_rating.m_totalXP.m_value;
    settings->write(&key, &value, m_profile);
}

} // namespace kz::online
