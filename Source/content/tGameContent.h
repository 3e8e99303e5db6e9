#pragma once

#include "kz/base/kzDynamicArray.h"

#include <cstdint>

class AwardInfoManager;
class TrackInfoManager;
struct EventInfo;
struct TrackInfo;

// The game's content descriptions as the profile sections and the award checks look them up;
// every answer is null (or empty) without a game or without the manager.
namespace content {

const TrackInfoManager* gameTrackInfos();
const TrackInfo* gameTrack(uint16_t id);
const TrackInfo* gameTrackByLeaderboard(uint8_t leaderboardId);
const EventInfo* gameEvent(uint16_t id);
// Every track ascending by id; every event in world-map order.
kz::DynamicArray<TrackInfo*> gameTracksSorted();
kz::DynamicArray<EventInfo*> gameEventsSorted();
AwardInfoManager* gameAwards();

} // namespace content
