#include "Source/metagame/tProfileNotices.h"

#include <atomic>

namespace {

ProfileNotices g_defaultProfileNotices;
std::atomic<ProfileNotices*> g_profileNotices{nullptr};

} // namespace

void ProfileNotices::showSavingIndicator(uint16_t) {}

void ProfileNotices::hideSavingIndicator(uint16_t) {}

void ProfileNotices::moneyEarned(int32_t, int32_t, int32_t) {}

void setProfileNotices(ProfileNotices* notices)
{
    g_profileNotices.store(notices);
}

ProfileNotices& profileNotices()
{
    ProfileNotices* notices = g_profileNotices.load();
    return notices != nullptr ? *notices : g_defaultProfileNotices;
}
