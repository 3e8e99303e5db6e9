/*
 * Looks up the query engine and the active profile through the platform singletons on each call,
 * checking every link for null, so the loaders can ask at any time, even before those services
 * exist.
 */
#include "Source/stats/tStatsQueryAccess.h"

#include "kz/online/stats/kzStatsClient.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

namespace stats_query {

kz::online::StatsQueryEngine* engine()
{
    kz::online::StatsClient* stats = kz::online::StatsClient::getInstance();
    return stats != nullptr ? stats->getQueryEngine() : nullptr;
}

kz::system::Profile* activeProfile()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr ? system->m_profileManager->getActiveProfile()
                                                                     : nullptr;
}

// False can mean offline or no profile manager; callers cannot tell which.
bool activeProfileOnline()
{
    kz::system::System* system = kz::system::System::getInstance();
    return system != nullptr && system->m_profileManager != nullptr && system->m_profileManager->isProfileOnline();
}

} // namespace stats_query
