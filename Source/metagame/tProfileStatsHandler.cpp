/*
 * Keeps the lifetime counters in memory and moves them to and from the current profile through the
 * store. load clears and reads them, play code changes them, and writeData puts all ten back under
 * the same key names. That only fills the profile's keys; committing them to storage is a separate
 * step of the store. The nemesis goes one step further, to the game's statistics handler after
 * each successful load.
 */
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/Velby/tVelbyWrapper.h"

#include "Source/metagame/tProfileStore.h"
#include "Source/stats/tStatsHandler.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

ProfileStatsHandler::ProfileStatsHandler(ProfileStore& store) : m_store(store) {}

void ProfileStatsHandler::clear()
{
    m_playtime = 0;
    m_multiplayerPlaytime = 0;
    m_multiplayerWins = 0;
    m_multiplayerRaces = 0;
    m_bPresses = 0;
    m_timesPlayed = 0;
    m_tracksPlayed = 0;
    m_timesDied = 0;
    m_distanceDriven = 0;
    m_nemesis = 0;
}

void ProfileStatsHandler::load()
{
    // Clearing first keeps a previous profile's numbers from surviving when there is no profile or
    // a key can't be read, since a failed read leaves its counter untouched.
    clear();
    kz::system::Profile* profile = ProfileStore::getCurrentProfile();
    if (profile == nullptr)
        return;
    m_store.readU64("Playtime", m_playtime, profile);
    m_store.readU64("MultiplayerPlaytime", m_multiplayerPlaytime, profile);
    m_store.readInt("MultiplayerWins", m_multiplayerWins, profile);
    m_store.readInt("MultiplayerRaces", m_multiplayerRaces, profile);
    m_store.readInt("BPresses", m_bPresses, profile);
    m_store.readInt("TimesPlayed", m_timesPlayed, profile);
    m_store.readInt("TracksPlayed", m_tracksPlayed, profile);
    m_store.readInt("TimesDied", m_timesDied, profile);
    m_store.readU64("DistanceDriven", m_distanceDriven, profile);
    m_store.readU64("nemesis", m_nemesis, profile);
    // Must follow the nemesis read above, or the statistics would get the cleared 0.
    handNemesisToStatistics();
}

int32_t ProfileStatsHandler::writeData()
{
    if (ProfileStore::getCurrentProfile() == nullptr)
        return 0;
    KZ_LOG_INFO("Updated to %lld\n", static_cast<long long>(m_playtime));
    m_store.writeU64("Playtime", m_playtime);
    m_store.writeU64("MultiplayerPlaytime", m_multiplayerPlaytime);
    m_store.writeInt("MultiplayerWins", m_multiplayerWins);
    m_store.writeInt("MultiplayerRaces", m_multiplayerRaces);
    m_store.writeInt("BPresses", m_bPresses);
    m_store.writeInt("TimesPlayed", m_timesPlayed);
    m_store.writeInt("TracksPlayed", m_tracksPlayed);
    m_store.writeInt("TimesDied", m_timesDied);
    m_store.writeU64("DistanceDriven", m_distanceDriven);
    m_store.writeU64("nemesis", m_nemesis);
    return 1;
}

bool ProfileStatsHandler::isCounting()
{
    GameBase* game = GameBase::getInstance();
    // Without a game object there is no replay to exclude, so counting stays on.
    return game == nullptr || !game->isReplayState();
}

void ProfileStatsHandler::addTicksToPlaytime(uint32_t ticks)
{
    if (!isCounting())
        return;
    KZ_LOG_INFO("------Ticks added %d\n", static_cast<int32_t>(ticks));
    m_playtime += ticks;
}

bool ProfileStatsHandler::checkWinsAchievement()
{
    // With 4 wins this returns false; with 5 or more it asks again on every call, so true does not
    // mean newly earned.
    if (m_multiplayerWins < kWinsForAchievement)
        return false;
    unlockWinsAchievement();
    return true;
}

void ProfileStatsHandler::reset()
{
    clear();
    // Writes the zeros to the profile's keys at once; without a current profile only the counters
    // in memory are reset.
    writeData();
}

// The platform ignores one already earned or pending. Without the platform: nothing.
void ProfileStatsHandler::unlockWinsAchievement()
{
    VelbyWrapper::unlockIfRunning(static_cast<int32_t>(kWinsAchievement));
}

// The nemesis is the statistics pages' comparison friend. Without the game's statistics handler
// the pages show none.
void ProfileStatsHandler::handNemesisToStatistics()
{
    GameBase* game = GameBase::getInstance();
    if (game != nullptr && game->m_pStatsHandler != nullptr)
        game->m_pStatsHandler->setComparisonFriend(m_nemesis);
}
