#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

// The callers' records that content-sharing operations read and fill: search queries, feed
// definitions, leaderboard requests and rows, replay requests and screenshot cache entries. The
// callers own them; they must outlive the operation that uses them.
namespace kz::online {

// A track search. The date is the "created after" bound (year 1900 or later to take effect).
struct UGCSearchQuery {
    uint32_t flags = 0;
    uint64_t authorId = 0;
    String authorName;
    int32_t sort = 0;
    uint16_t year = 0;
    uint16_t month = 0;
    uint16_t dayOfWeek = 0;
    uint16_t day = 0;
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    int32_t tag = 0;
    uint8_t searchByName = 0;
    String trackName;
};

// One feed of the title-managed feed configuration.
struct UGCFeedDefinition {
    enum Sort : int32_t { SortHighestRated = 0, SortNewest = 1, SortMostDownloaded = 2 };
    static constexpr int32_t kGameTypeAll = 5;
    static constexpr int32_t kGameTypeList = 6;

    String iconId;
    int32_t feedIndex = 0;
    String displayName;
    // 0: all time.
    int32_t days = 0;
    int32_t sort = SortHighestRated;
    // 0-4 one game type, 5 all, 6 the listed tracks.
    int32_t gameType = 0;
    int32_t listedCount = 0;
    const uint64_t* listed = nullptr;
    // Kept for the configuration's callers; the feed task does not read it.
    String nameKey;
};
using UGCFeedDefinitions = DynamicArray<UGCFeedDefinition>;
// Two strings per feed: its display name, then its icon id.
using UGCFeedHeaders = DynamicArray<String>;

// What a leaderboard operation asks for; the task writes the row counts back.
struct UGCLeaderboardRequest {
    enum Mode : int32_t { ModeFriends = 0, ModeGlobal = 1, ModeBoth = 2 };

    int32_t id = 0;
    int32_t friendCount = 0;
    int32_t globalCount = 0;
    int32_t firstRank = 1;
    int32_t lastRank = 1;
    int32_t friendCount2 = 0;
    int32_t globalCount2 = 0;
    int32_t mode = ModeBoth;
};

// One row of a leaderboard as the task writes it.
struct UGCLeaderboardRow {
    uint64_t score = 0;
    // The player's principal id (high half 0).
    uint64_t playerId = 0;
    String name;
    int32_t position = 0;
    // Friend rows only: the descriptor's low 6 bits.
    int32_t country = 0;
    uint64_t descriptor = 0;
    int32_t ghostLength = 0;
    int32_t replayRequested = 0;
};

// A caller's rows: the task writes at most the capacity, further answer rows are dropped.
struct UGCLeaderboardRows {
    UGCLeaderboardRow* rows = nullptr;
    int32_t capacity = 0;
};

struct UGCReplayRequest {
    uint64_t playerId = 0;
    int32_t unused = 0;
    UGCLeaderboardRow* row = nullptr;
};

struct UGCReplayRequests {
    int32_t count = 0;
    UGCReplayRequest* entries = nullptr;
};

// One entry of a screenshot cache. The task gives an entry it downloads an owned buffer of
// kScreenshotSize bytes; the cache releases it.
struct UGCScreenshotEntry {
    static constexpr int32_t kScreenshotSize = 30000;
    enum State : int32_t { StateIdle = 0, StateDownloading = 1, StateDownloaded = 2 };

    uint8_t locked = 0;
    uint64_t contentId = 0;
    int32_t capacity = 0;
    uint8_t* buffer = nullptr;
    uint8_t owned = 0;
    int32_t state = StateIdle;
    int32_t size = 0;
    // The stamp of the task that claimed the entry, 0 for none.
    uint32_t owner = 0;

    // Frees an owned buffer.
    void releaseBuffer()
    {
        if (owned != 0)
            delete[] buffer;
        buffer = nullptr;
        capacity = 0;
        owned = 0;
    }
};

// Hears the replays the replay task downloads (the user-track leaderboards' replay store).
class UGCReplayReceiver {
public:
    virtual ~UGCReplayReceiver() = default;
    virtual void onReplayDownloaded(const uint8_t* data, uint32_t size, UGCLeaderboardRow* row) = 0;
};

// Hears each screenshot download of the screenshot task that ends (a screenshot cache).
class UGCScreenshotReceiver {
public:
    virtual ~UGCScreenshotReceiver() = default;
    virtual void onScreenshotDownloaded(int32_t entryIndex, bool failed) = 0;
};

// One offer of another game, as the cross-promotion load fills it: the load's buffer is a
// std::vector<UGCCrossPromoOffer> that takes at most the load's count.
struct UGCCrossPromoOffer {
    uint64_t offerId = 0;
    // Friends who played the offered game.
    uint32_t friendsCount = 0;
    String title;
    String description;
    // The box art: a DDS file in memory.
    std::vector<uint8_t> image;
};

} // namespace kz::online
