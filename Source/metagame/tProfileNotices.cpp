/*
 * Holds the one set of notices that the profile code calls and lets the game replace it. Every
 * base method has an empty body, so a subclass overrides just the notices it wants.
 */
#include "Source/metagame/tProfileNotices.h"

#include <atomic>

namespace {

ProfileNotices g_defaultProfileNotices;
std::atomic<ProfileNotices*> g_profileNotices{nullptr};

} // namespace

void ProfileNotices::showSavingIndicator(uint16_t) {}

void ProfileNotices::hideSavingIndicator(uint16_t) {}

void ProfileNotices::moneyEarned(int32_t, int32_t, int32_t) {}

void ProfileNotices::eventUnlocked(uint16_t) {}

void ProfileNotices::trackUnlocked(uint16_t) {}

void ProfileNotices::bikeUnlocked(uint16_t) {}

void ProfileNotices::licenseUnlocked(uint16_t) {}

void ProfileNotices::platinumClubUnlocked(int32_t, int32_t) {}

void ProfileNotices::riderGearUnlocked(uint16_t) {}

void ProfileNotices::bikePartUnlocked(uint16_t) {}

void setProfileNotices(ProfileNotices* notices)
{
    g_profileNotices.store(notices);
}

ProfileNotices& profileNotices()
{
    ProfileNotices* notices = g_profileNotices.load();
    // Null means nothing was put in, so callers get a usable object and need no check of their
    // own.
    return notices != nullptr ? *notices : g_defaultProfileNotices;
}
