/*
 * Looks up the running game's track, event and award descriptions, so that callers need not test
 * for a missing game or manager themselves. The track and event lookups go through gameTrackInfos,
 * which asks GameBase for its instance on each call; no pointer is kept between calls. A manager
 * that is not set gives the same null or empty answer as a missing game.
 */
#include "Source/content/tGameContent.h"

#include "Source/content/tTrackInfoManager.h"
#include "Source/tGameBase.h"

namespace content {

const TrackInfoManager* gameTrackInfos()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrackInfoManager : nullptr;
}

const TrackInfo* gameTrack(uint16_t id)
{
    const TrackInfoManager* tracks = gameTrackInfos();
    return tracks != nullptr ? tracks->getTrackInfo(id) : nullptr;
}

const TrackInfo* gameTrackByLeaderboard(uint8_t leaderboardId)
{
    const TrackInfoManager* tracks = gameTrackInfos();
    return tracks != nullptr ? tracks->getTrackInfoByLeaderboard(leaderboardId) : nullptr;
}

const EventInfo* gameEvent(uint16_t id)
{
    const TrackInfoManager* tracks = gameTrackInfos();
    return tracks != nullptr ? tracks->getEventInfo(id) : nullptr;
}

kz::DynamicArray<TrackInfo*> gameTracksSorted()
{
    kz::DynamicArray<TrackInfo*> tracks;
    if (const TrackInfoManager* infos = gameTrackInfos())
        infos->getSortedInfos(tracks);
    return tracks;
}

kz::DynamicArray<EventInfo*> gameEventsSorted()
{
    kz::DynamicArray<EventInfo*> events;
    if (const TrackInfoManager* infos = gameTrackInfos())
        infos->getSortedEventInfos(events);
    return events;
}

AwardInfoManager* gameAwards()
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pAwardInfoManager : nullptr;
}

} // namespace content
