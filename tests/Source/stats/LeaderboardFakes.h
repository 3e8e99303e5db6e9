#pragma once

// Doubles for the leaderboard manager: a signed-in profile, a query engine that records the
// queries it starts and completes (or fails) each on the next tick, pages of rows by leaderboard
// id as the back end's last read would give them, and a listener that writes down what it hears.

#include "Source/stats/tLeaderboardItem.h"
#include "kz/online/stats/kzLeaderboardDataTranslator.h"
#include "kz/online/stats/kzLeaderboardListener.h"
#include "kz/online/stats/kzLeaderboardManager.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/system/kzProfileManager.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace zvtest::lbfake {

using kz::online::StatsQuery;

class Profile : public kz::system::Profile {
public:
    Profile() : kz::system::Profile(nullptr) {}
    uint32_t getIndex() const override { return 2; }
    uint64_t getId() const override { return 7; }
    uint64_t getOnlineId() const override { return 0x0000000500000077ull; }
    bool isGuest() const override { return false; }
    bool isSignedInOnline() const override { return true; }
    kz::String getName() const override { return kz::String("rider"); }
};

// Records the queries as they start; each completes, or fails when told, on the next tick.
class Engine : public kz::online::StatsQueryEngine {
public:
    std::vector<StatsQuery> started;
    bool fail = false;

    int32_t startQuery(const StatsQuery& query) override
    {
        started.push_back(query);
        return 0;
    }
    bool hasQueryFailed() override { return fail; }
};

class BackEnd : public kz::online::LeaderboardBackEnd {
public:
    Engine queryEngine;
    Profile player;
    kz::online::StatsQueryEngine* engine() override { return &queryEngine; }
    kz::system::Profile* profile() override { return &player; }
};

// Pages by leaderboard id, as the back end's last read would give them.
class Translator : public kz::online::LeaderboardDataTranslator<LeaderboardItem> {
public:
    std::map<uint32_t, std::vector<LeaderboardItem>> pages;
    int32_t total = 0;

    int32_t translateItemsVOZ(uint32_t leaderboardId, LeaderboardItem* items, int32_t capacity) override
    {
        const std::vector<LeaderboardItem>& page = pages[leaderboardId];
        const int32_t count = std::min<int32_t>(static_cast<int32_t>(page.size()), capacity);
        std::copy(page.begin(), page.begin() + count, items);
        return count;
    }
    int32_t totalRowCountVOZ(uint32_t) override { return total; }
    int32_t sortAndFilter(LeaderboardItem*, int32_t count, int32_t index, int32_t& newIndex) override
    {
        newIndex = index;
        return count;
    }
    int32_t copyItemWindow(const LeaderboardItem* source, LeaderboardItem* destination, int32_t count, int32_t capacity,
                           int32_t& position) override
    {
        const int32_t n = std::min(count, capacity);
        std::copy(source, source + n, destination);
        (void)position;
        return n;
    }
};

class Listener : public kz::online::LeaderboardListener {
public:
    std::vector<std::string> heard;
    void onLBLoadStart() override { heard.push_back("start"); }
    void onLBCompletion(int32_t result) override { heard.push_back("completion " + std::to_string(result)); }
    void onPreLBRefresh() override { heard.push_back("refresh"); }
};

inline LeaderboardItem Row(uint32_t rank, uint64_t player)
{
    LeaderboardItem item;
    item.rank = rank;
    item.playerId = player;
    std::strncpy(item.name, ("p" + std::to_string(rank)).c_str(), LeaderboardItem::kNameSize - 1);
    return item;
}

inline std::vector<LeaderboardItem> Ranks(uint32_t first, uint32_t count, uint64_t ownAt = 0)
{
    std::vector<LeaderboardItem> rows;
    for (uint32_t rank = first; rank < first + count; ++rank)
        rows.push_back(Row(rank, rank == ownAt ? 0x77 : 1000 + rank));
    return rows;
}

} // namespace zvtest::lbfake
