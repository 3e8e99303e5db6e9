#pragma once

#include "Source/content/tEventInfo.h"
#include "Source/content/tPrizeInfo.h"
#include "Source/content/tTrackInfo.h"
#include "kz/base/kzBucketHashMap.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>

namespace kz {
class XMLNode;
}
class GameModeSupport;
class IGameMode;
class TrackLoader;

// The descriptions of the game's tracks and events and the two money tables, filled pack by pack
// (prizes first, then each pack's tracks before its events); nothing is removed once added.
class TrackInfoManager {
public:
    // Result of preloadTrack for an id without a description.
    static constexpr int kTrackNotFound = 1028;
    static constexpr int kModeCount = 5;
    static const char* const kModeNames[kModeCount];

    TrackInfoManager();
    virtual ~TrackInfoManager();
    TrackInfoManager(const TrackInfoManager&) = delete;
    TrackInfoManager& operator=(const TrackInfoManager&) = delete;

    // The readers answer false when the file is missing, is not XML or has no root element.
    bool addTrackPack(int32_t pack, const kz::String& path);
    bool addEventPack(int32_t pack, const kz::String& path);
    // False for a malformed line (the records before it are kept); a line that does not start
    // with a number ends the table.
    bool readPrizes(int32_t pack, const kz::String& path);
    bool readMPPrizes(int32_t pack, const kz::String& path);

    // Every track, ascending by id.
    void getSortedInfos(kz::DynamicArray<TrackInfo*>& infos) const;
    // Every event, ascending by pack x 10000 + order.
    void getSortedEventInfos(kz::DynamicArray<EventInfo*>& infos) const;
    // Appends the multiplayer tracks of the mode: the harder ones to second, the rest to first.
    void getTrackInfosForMode(kz::DynamicArray<TrackInfo*>& first, kz::DynamicArray<TrackInfo*>& second,
                              int32_t mode) const;
    void getTrackInfosForMode(kz::DynamicArray<TrackInfo*>& list, int32_t mode) const;
    // The game mode of the leaderboard's track, or null; with override the skill game takes the
    // track's score layout.
    IGameMode* getGameModeSupportForLB(const GameModeSupport& modes, uint8_t leaderboardId, bool override) const;
    bool isBasePackTrack(uint8_t leaderboardId) const;
    // Reads the track's file into the loader's buffer and loads its start objects.
    int preloadTrack(uint16_t trackId, TrackLoader& loader) const;

    TrackInfo* getTrackInfo(uint16_t id) const;
    TrackInfo* getTrackInfoByLeaderboard(uint8_t leaderboardId) const;
    EventInfo* getEventInfo(uint16_t id) const;
    const PrizeInfo* getTrackPrize(uint16_t trackId) const;
    const PrizeInfo* getPrizes() const { return m_prizes.getData(); }
    int32_t getPrizeCount() const { return m_prizes.getCount(); }
    const int32_t* getMPPrizes() const { return m_mpPrizes.getData(); }
    int32_t getMPPrizeCount() const { return m_mpPrizes.getCount(); }
    int32_t getTrackCount() const { return m_trackInfos.getCount(); }
    int32_t getEventCount() const { return m_eventInfos.getCount(); }

private:
    // False when a "mode" names no game mode: the track is not added.
    bool readTrack(int32_t pack, const kz::XMLNode& element);
    void readEvent(int32_t pack, uint8_t order, const kz::XMLNode& element);
    // Calls take(values) for each line of count integers; see readPrizes for the results.
    template <typename Take>
    bool readCsv(const kz::String& path, int count, Take take);

    kz::BucketHashMap<uint16_t, PrizeInfo> m_trackPrizes;
    kz::BucketHashMap<uint16_t, TrackInfo*> m_trackInfos;
    kz::BucketHashMap<uint8_t, TrackInfo*> m_leaderboardTrackInfos;
    kz::BucketHashMap<uint16_t, EventInfo*> m_eventInfos;
    kz::DynamicArray<PrizeInfo> m_prizes;
    kz::DynamicArray<int32_t> m_mpPrizes;
};
