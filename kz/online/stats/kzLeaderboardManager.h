/*
 * Keeps the leaderboard rows the game shows and fetches them through the statistics query engine.
 * In single mode a fetch is queued at once and fills a window of rows; in event mode a request
 * names a track slot, waits for a quiet moment in update() and fills slots of the event cache. A
 * loader queues its query with itself as listener, and on the answer has the translator write the
 * rows before the game's listener is told. Both loaders match answers by query id, with 0 for none
 * pending. The manager owns the window, the cache and the loaders; translator, listener and a
 * passed back end stay the caller's.
 */
#pragma once

#include "kz/base/kzLogSink.h"
#include "kz/base/kzTime.h"
#include "kz/online/stats/kzLeaderboardDataTranslator.h"
#include "kz/online/stats/kzLeaderboardListener.h"
#include "kz/online/stats/kzQueryResultListener.h"
#include "kz/online/stats/kzStatsClient.h"
#include "kz/online/stats/kzStatsQuery.h"
#include "kz/online/stats/kzStatsQueryEngine.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cstdint>

namespace kz::online {

// Completion codes the loaders give the listener.
enum LeaderboardLoadResult : int32_t {
    LoadRows = 0,
    LoadEmpty = 1,
    LoadFailed = 2,
    LoadCancelled = 3,
};

// The statistics component's query engine and the signed-in profile, as the loaders reach them.
class LeaderboardBackEnd {
public:
    virtual ~LeaderboardBackEnd() = default;
    virtual StatsQueryEngine* engine()
    {
        // Looked up on each call and not kept, so an absent component gives null, which the
        // loaders handle like a refused query.
        StatsClient* stats = StatsClient::getInstance();
        return stats != nullptr ? stats->getQueryEngine() : nullptr;
    }
    virtual system::Profile* profile()
    {
        system::System* system = system::System::getInstance();
        return system != nullptr && system->m_profileManager != nullptr ? system->m_profileManager->getActiveProfile()
                                                                        : nullptr;
    }
};

// One online leaderboard seen through a window of cached rows.
template <typename Item>
struct LeaderboardWindow {
    static constexpr int32_t kCapacity = 101;

    // Read both when a query is sent and when its answer is translated, so it must not change
    // while a load runs. Neither the manager nor the loaders write it: it is set through
    // getWindow(), and clearCounts() keeps it.
    uint32_t leaderboardId = 0;
    // The leaderboard index of cached row 0.
    int32_t firstIndex = 0;
    // Valid rows at the start of items; entries past this count may still hold rows of an earlier
    // load.
    int32_t cachedCount = 0;
    // While this is 0, getLeaderboardItem() returns null without fetching, so a load through
    // startFetch() has to fill the window first.
    int32_t totalCount = 0;
    // The highlighted row within the cache, -1 until known.
    int32_t highlightOffset = -1;
    Item items[kCapacity] = {};

    void clearCounts()
    {
        firstIndex = 0;
        cachedCount = 0;
        totalCount = 0;
        highlightOffset = -1;
    }
    const Item* cached(int32_t index) const
    {
        // With firstIndex 70 and 100 cached rows, index 120 is items[50], while 69 gives -1 and
        // 170 gives 100, both outside and therefore null.
        const int32_t at = index - firstIndex;
        return at >= 0 && at < cachedCount ? &items[at] : nullptr;
    }
};

// The friends' rows of every track of one event: one slot per track in the event's order, and a
// ring of the tracks' leaderboard ids in slot order.
template <typename Item, int32_t Rows, int32_t Slots>
struct EventLeaderboardCache {
    // Indexed by slot directly, as are rowCount, highlighted and loaded. The ids go through head
    // instead, so read them with idAt().
    Item rows[Slots][Rows] = {};
    int32_t rowCount[Slots] = {};
    int32_t highlighted[Slots] = {};
    // Set once an answer has covered the slot, even one without rows, so selecting an empty
    // leaderboard again does not cause another query.
    bool loaded[Slots] = {};
    uint32_t ids[Slots] = {};
    int32_t head = 0;
    int32_t tail = 0;
    int32_t count = 0;
    int32_t selectedSlot = -1;

    // Every slot empty and unloaded, the ring empty; the selected slot stays.
    void reset()
    {
        for (int32_t i = 0; i < Slots; ++i) {
            rowCount[i] = 0;
            // A zero would mark row 0 as highlighted, and zero is what the array starts with,
            // which is why the manager calls reset() on a new cache.
            highlighted[i] = -1;
            loaded[i] = false;
            ids[i] = 0;
        }
        head = tail = count = 0;
    }
    // False when the ring is full.
    bool appendId(uint32_t id)
    {
        if (count >= Slots)
            return false;
        // With 3 slots the ids land at 0, 1 and 2 and tail wraps to 0, equal to head again; count
        // is what tells a full ring from an empty one.
        ids[tail] = id;
        tail = (tail + 1) % Slots;
        ++count;
        return true;
    }
    bool validSlot(int32_t slot) const { return slot >= 0 && slot < count; }
    // An id of 0 stands for no leaderboard: a slot out of range gives it, and so does an unfilled
    // one, as reset() zeroes the ids.
    uint32_t idAt(int32_t slot) const { return slot >= 0 && slot < Slots ? ids[(head + slot) % Slots] : 0; }
    // The slot of a leaderboard id, -1 when the ring does not hold it.
    int32_t slotOf(uint32_t id) const
    {
        for (int32_t slot = 0; slot < count; ++slot)
            if (idAt(slot) == id)
                return slot;
        return -1;
    }
    // The slot of that leaderboard is fetched again when next selected.
    void markStale(uint32_t id)
    {
        const int32_t slot = slotOf(id);
        if (slot >= 0)
            loaded[slot] = false;
    }
};

// Loads rows of one leaderboard into the window through the statistics query engine.
template <typename Item>
class LeaderboardCacheLoader : public QueryResultListener {
public:
    static constexpr uint32_t kMaxRows = 100;

    LeaderboardCacheLoader(LeaderboardWindow<Item>* window, LeaderboardDataTranslator<Item>* translator,
                           LeaderboardListener* listener, LeaderboardBackEnd* backEnd)
        : m_window(window), m_translator(translator), m_listener(listener), m_backEnd(backEnd)
    {
    }
    // A pending query was queued with this object as its listener, so it is cancelled before the
    // object goes away.
    ~LeaderboardCacheLoader() override { cancelPending(); }
    LeaderboardCacheLoader(const LeaderboardCacheLoader&) = delete;
    LeaderboardCacheLoader& operator=(const LeaderboardCacheLoader&) = delete;

    void loadData(uint32_t view, uint32_t rank, uint32_t pivot, uint32_t leaderboardId, uint32_t account,
                  uint32_t extra)
    {
        KZ_LOG_INFO("Load Data (view %d, rank %d pivot %d)\n", static_cast<int32_t>(view), static_cast<int32_t>(rank),
                    static_cast<int32_t>(pivot));
        // One load at a time: the earlier query is dropped, its late answer no longer matches
        // m_queryId, and the listener hears no completion for it.
        cancelPending();
        m_loading = true;
        m_view = view;
        m_pivot = pivot;
        StatsQueryEngine* engine = m_backEnd != nullptr ? m_backEnd->engine() : nullptr;
        const uint32_t boards[StatsQuery::kParamCount] = {leaderboardId, 0, 0, 0, 0};
        // Rank in the low half, pivot in the high half: the online id of the views near the player.
        const uint64_t start = (static_cast<uint64_t>(pivot) << 32) | rank;
        const uint32_t id = engine != nullptr ? engine->queueQuery(view, start, boards, account, this, extra, kMaxRows)
                                              : StatsQueryEngine::kRefused;
        // Told before the refusal is looked at, so that a load refused at once still gives the
        // listener a start followed by a completion.
        if (m_listener != nullptr)
            m_listener->onLBLoadStart();
        if (id == StatsQueryEngine::kRefused) {
            // Nothing will answer: the load fails at once.
            failLoad();
            return;
        }
        m_queryId = id;
    }

    void queryCompleted(const StatsQuery& query, QueryResultSet*) override
    {
        // The answer to a replaced or cancelled query must not overwrite the window of the newer
        // load.
        if (query.id != m_queryId)
            return;
        m_queryId = 0;
        LeaderboardWindow<Item>& window = *m_window;
        // The rows come from the translator, not from the result set argument. They are written
        // straight into the window, so an item pointer handed out earlier may now show a different
        // row.
        const int32_t rows = m_translator != nullptr
                                 ? m_translator->translateItemsVOZ(window.leaderboardId, window.items,
                                                                   LeaderboardWindow<Item>::kCapacity)
                                 : 0;
        if (rows <= 0) {
            KZ_LOG_INFO("GMV leaderboard result is empty\n");
            window.clearCounts();
            finishLoad(LoadEmpty);
            return;
        }
        window.cachedCount = rows;
        // Ranks count from 1 and indexes from 0, so a first row of rank 71 makes firstIndex 70.
        // The view by players numbers its rows from 0 whatever their ranks are.
        window.firstIndex = m_view == StatsQuery::TypeLeaderboardByPlayers
                                ? 0
                                : std::max<int32_t>(static_cast<int32_t>(window.items[0].rank) - 1, 0);
        const int32_t total = m_translator != nullptr ? m_translator->totalRowCountVOZ(window.leaderboardId) : 0;
        // A translator that does not know the total answers 0. The rows at hand then give a lower
        // bound: firstIndex 70 with 100 rows makes 170.
        window.totalCount = std::max(total, window.firstIndex + rows);
        window.highlightOffset = -1;
        const uint64_t own = ownId();
        for (int32_t i = 0; i < rows && window.highlightOffset < 0; ++i) {
            // By rank, the row to mark is the one whose rank is the pivot. In the other views it
            // is the player's own row, matched on the low 32 bits of the online id; without a
            // profile nothing matches and the offset stays -1.
            const bool hit = m_view == StatsQuery::TypeLeaderboardByRank
                                 ? window.items[i].rank == m_pivot
                                 : own != 0 && window.items[i].playerId == (own & 0xFFFFFFFFu);
            if (hit)
                window.highlightOffset = i;
        }
        finishLoad(window.totalCount == 0 ? LoadEmpty : LoadRows);
    }

    void queryCancelled(const StatsQuery& query) override
    {
        if (query.id != m_queryId)
            return;
        m_queryId = 0;
        KZ_LOG_INFO("Query cancelled\n");
        m_window->clearCounts();
        finishLoad(LoadCancelled);
    }

    void queryFailed(const StatsQuery& query) override
    {
        KZ_LOG_INFO("Query failed\n");
        if (query.id != m_queryId)
            return;
        failLoad();
    }

    bool isLoading() const { return m_loading; }
    uint32_t getQueryId() const { return m_queryId; }

private:
    void failLoad()
    {
        // firstIndex and highlightOffset keep their old values. With both counts at 0 the rows
        // read as null, and getLeaderboardItem() does not start the failed load again.
        m_window->cachedCount = 0;
        m_window->totalCount = 0;
        m_queryId = 0;
        finishLoad(LoadFailed);
    }
    void finishLoad(int32_t result)
    {
        // Cleared before the call, so a listener that asks isLoading() or starts another load from
        // onLBCompletion() finds this loader idle.
        m_loading = false;
        if (m_listener != nullptr)
            m_listener->onLBCompletion(result);
    }
    void cancelPending()
    {
        // The id is cleared before the engine is called: should queryCancelled() arrive from
        // within cancelQuery(), it no longer matches and the listener is not told.
        const uint32_t id = m_queryId;
        m_queryId = 0;
        if (id != 0)
            if (StatsQueryEngine* engine = m_backEnd != nullptr ? m_backEnd->engine() : nullptr)
                engine->cancelQuery(id);
    }
    uint64_t ownId()
    {
        system::Profile* profile = m_backEnd != nullptr ? m_backEnd->profile() : nullptr;
        return profile != nullptr ? profile->getOnlineId() : 0;
    }

    LeaderboardWindow<Item>* m_window;
    LeaderboardDataTranslator<Item>* m_translator;
    LeaderboardListener* m_listener;
    LeaderboardBackEnd* m_backEnd;
    bool m_loading = false;
    uint32_t m_queryId = 0;
    uint32_t m_view = 0;
    // The rank to highlight in the view by rank. For the views near the player it carries the
    // upper half of the online id and is not compared with rows.
    uint32_t m_pivot = 0;
};

// Loads the friends' rows of the event's tracks into the event cache, one request at a time: the
// newest request replaces the pending one, and a request is sent once it has been quiet a moment.
template <typename Item, int32_t Rows, int32_t Slots>
class MultiCacheLoader : public QueryResultListener {
public:
    // A request waits this long for a newer one before it is sent (the menu scrolls through tracks).
    static constexpr uint64_t kQuietMs = 250;
    // A query asks for the pending slot and the unloaded slots after it, at most this many.
    static constexpr int32_t kBoardsPerQuery = static_cast<int32_t>(StatsQuery::kParamCount);
    static constexpr uint32_t kMaxRows = 100;
    using Cache = EventLeaderboardCache<Item, Rows, Slots>;

    MultiCacheLoader(Cache* cache, LeaderboardDataTranslator<Item>* translator, LeaderboardListener* listener,
                     LeaderboardBackEnd* backEnd)
        : m_cache(cache), m_translator(translator), m_listener(listener), m_backEnd(backEnd)
    {
    }
    ~MultiCacheLoader() override { cancel(); }
    MultiCacheLoader(const MultiCacheLoader&) = delete;
    MultiCacheLoader& operator=(const MultiCacheLoader&) = delete;

    // Each request restarts the quiet period, a repeat of the pending slot included. Requests for
    // slots 1, 2 and 3 at 0, 100 and 200 ms leave slot 3 pending, due at 450 ms.
    void addLoadRequest(int32_t slot)
    {
        const uint64_t now = time::getMilliseconds();
        if (!m_loading) {
            KZ_LOG_INFO("New load\n");
            m_loading = true;
            m_requestTime = now;
        } else {
            m_requestTime = now;
            if (m_pendingCount > 0 && m_pending[m_pendingHead] == slot)
                return;
        }
        KZ_LOG_INFO("Enqueing\n");
        // Writing entry 0 drops an older pending slot, so the count is 0 or 1 although the array
        // has room for more.
        m_pendingHead = 0;
        m_pendingCount = 1;
        m_pending[0] = slot;
    }

    // Sends the pending request once it has been quiet for kQuietMs and no query runs.
    void update(uint64_t nowMs)
    {
        // nowMs has to come from the same clock as time::getMilliseconds(), which stamps the
        // requests. A request made while a query runs is held here until the answer clears
        // m_queryId.
        if (!m_loading || m_queryId != 0 || m_pendingCount == 0 || nowMs < m_requestTime + kQuietMs)
            return;
        const int32_t slot = m_pending[m_pendingHead];
        // Emptied before send(), because endLoad() reads the count: a send that fails at once then
        // ends the load, and a count above 0 later means that a newer request has come.
        m_pendingCount = 0;
        send(slot);
    }

    void queryCompleted(const StatsQuery& query, QueryResultSet*) override
    {
        if (query.id != m_queryId)
            return;
        m_queryId = 0;
        KZ_LOG_INFO("Loader completed\n");
        bool any = false;
        const uint64_t own = ownId() & 0xFFFFFFFFu;
        // One query covers several tracks, with 0 in the unused places. The slot is looked up
        // again by id, so a leaderboard that left the cache while the query ran is skipped.
        for (uint32_t board : query.params) {
            const int32_t slot = board != 0 ? m_cache->slotOf(board) : -1;
            if (slot < 0)
                continue;
            // The answer may hold more rows than a slot can take, so it is sorted here first and a
            // window of it is copied to the cache.
            Item page[kMaxRows] = {};
            const int32_t count = m_translator != nullptr ? m_translator->translateItemsVOZ(board, page, kMaxRows) : 0;
            int32_t position = -1;
            for (int32_t i = 0; i < count && position < 0; ++i)
                if (own != 0 && page[i].playerId == own)
                    position = i;
            int32_t sorted = count;
            int32_t placed = position;
            // Sorting moves the player's own row, so placed follows it. Only the ranked rows,
            // counted in sorted, are offered to the window.
            if (m_translator != nullptr && count > 0)
                sorted = m_translator->sortAndFilter(page, count, position, placed);
            // Without an own row the window is taken around the top. copyItemWindow() turns
            // inWindow from a place in the page into a place in the window, which is what gets
            // highlighted.
            int32_t inWindow = std::max(placed, 0);
            const int32_t copied = m_translator != nullptr && sorted > 0
                                       ? m_translator->copyItemWindow(page, m_cache->rows[slot], sorted, Rows, inWindow)
                                       : 0;
            // getLeaderboardItem() relies on this count as its bound, so it must not exceed the
            // slot's row array.
            m_cache->rowCount[slot] = std::min(copied, Rows);
            m_cache->highlighted[slot] = placed >= 0 ? inWindow : -1;
            m_cache->loaded[slot] = true;
            any = any || count > 0;
        }
        if (!any)
            KZ_LOG_INFO("GMV leaderboard result is empty\n");
        endLoad();
    }
    void queryFailed(const StatsQuery& query) override
    {
        if (query.id != m_queryId)
            return;
        // The slots keep their loaded flags, so a track not yet loaded is requested again when
        // next selected.
        m_queryId = 0;
        endLoad();
    }
    void queryCancelled(const StatsQuery& query) override { queryFailed(query); }

    void cancel()
    {
        const uint32_t id = m_queryId;
        // Cleared first, so a cancellation reported from within cancelQuery() is ignored. The
        // pending request goes too, and the listener is not told.
        m_queryId = 0;
        m_pendingCount = 0;
        m_loading = false;
        if (id != 0)
            if (StatsQueryEngine* engine = m_backEnd != nullptr ? m_backEnd->engine() : nullptr)
                engine->cancelQuery(id);
    }

    bool isLoading() const { return m_loading; }
    int32_t getPendingCount() const { return m_pendingCount; }
    int32_t getPendingSlot() const { return m_pendingCount > 0 ? m_pending[m_pendingHead] : -1; }
    uint32_t getQueryId() const { return m_queryId; }

private:
    void send(int32_t slot)
    {
        uint32_t boards[StatsQuery::kParamCount] = {};
        int32_t used = 0;
        // The requested slot is sent even when loaded, later ones only when not, to fetch ahead.
        // With 6 tracks and slot 3 loaded, a request for slot 2 asks for 2, 4 and 5.
        for (int32_t s = slot; s < m_cache->count && used < kBoardsPerQuery; ++s)
            if (s == slot || !m_cache->loaded[s])
                if (const uint32_t id = m_cache->idAt(s); id != 0)
                    boards[used++] = id;
        StatsQueryEngine* engine = m_backEnd != nullptr ? m_backEnd->engine() : nullptr;
        system::Profile* profile = m_backEnd != nullptr ? m_backEnd->profile() : nullptr;
        // The query starts from the player's online id, so it needs a profile. The request is
        // dropped here, and the track has to be selected again to retry.
        if (used == 0 || engine == nullptr || profile == nullptr) {
            endLoad();
            return;
        }
        const uint32_t id = engine->queueQuery(StatsQuery::TypeLeaderboardByPlayers, profile->getOnlineId(), boards,
                                               profile->getIndex(), this, 0, kMaxRows);
        if (id == StatsQueryEngine::kRefused) {
            endLoad();
            return;
        }
        m_queryId = id;
    }
    void endLoad()
    {
        // A newer request that came while the query ran is sent on a later update.
        m_loading = m_pendingCount > 0;
        // Success, failure and refusal all end here, so the listener has to look at the rows and
        // not take the call as a sign of new ones.
        if (m_listener != nullptr)
            m_listener->onPreLBRefresh();
    }
    uint64_t ownId()
    {
        system::Profile* profile = m_backEnd != nullptr ? m_backEnd->profile() : nullptr;
        return profile != nullptr ? profile->getOnlineId() : 0;
    }

    Cache* m_cache;
    LeaderboardDataTranslator<Item>* m_translator;
    LeaderboardListener* m_listener;
    LeaderboardBackEnd* m_backEnd;
    bool m_loading = false;
    uint64_t m_requestTime = 0;
    uint32_t m_queryId = 0;
    int32_t m_pending[Slots] = {};
    int32_t m_pendingHead = 0;
    int32_t m_pendingCount = 0;
};

// The game's leaderboards: one online leaderboard through a window of cached rows, or the friends'
// rows of every track of one event.
template <typename Item, int32_t Rows, int32_t Slots>
class LeaderboardManager {
public:
    enum Mode : uint8_t { ModeSingle = 0, ModeEvent = 1 };
    using Window = LeaderboardWindow<Item>;
    using Cache = EventLeaderboardCache<Item, Rows, Slots>;

    LeaderboardManager(LeaderboardDataTranslator<Item>* translator, LeaderboardListener* listener,
                       LeaderboardBackEnd* backEnd = nullptr)
        : m_backEnd(backEnd != nullptr ? backEnd : &m_defaultBackEnd), m_window(new Window()), m_cache(new Cache()),
          m_cacheLoader(new LeaderboardCacheLoader<Item>(m_window, translator, listener, m_backEnd)),
          m_multiLoader(new MultiCacheLoader<Item, Rows, Slots>(m_cache, translator, listener, m_backEnd)),
          m_listener(listener)
    {
        m_cache->reset();
    }
    ~LeaderboardManager()
    {
        // The loaders go first: their destructors cancel running queries through the back end, and
        // they hold pointers to the window and the cache.
        delete m_multiLoader;
        delete m_cacheLoader;
        delete m_cache;
        delete m_window;
    }
    LeaderboardManager(const LeaderboardManager&) = delete;
    LeaderboardManager& operator=(const LeaderboardManager&) = delete;

    void startFetch(int32_t filter, uint32_t extra)
    {
        m_mode = ModeSingle;
        // Kept for the fetches that getLeaderboardItem() starts later on its own.
        m_extra = extra;
        if (m_cacheLoader == nullptr)
            return;
        system::Profile* profile = m_backEnd->profile();
        const uint64_t online = profile != nullptr ? profile->getOnlineId() : 0;
        const uint32_t account = profile != nullptr ? profile->getIndex() : 0;
        // loadData() takes the online id in two halves and joins them again: 0x0000000500000007
        // goes in as rank 7 and pivot 5.
        const auto low = static_cast<uint32_t>(online & 0xFFFFFFFFu);
        const auto high = static_cast<uint32_t>(online >> 32);
        switch (filter) {
        case 0:
            m_cacheLoader->loadData(StatsQuery::TypeLeaderboardByPlayers, low, high, m_window->leaderboardId, account,
                                    extra);
            break;
        case 1:
            m_cacheLoader->loadData(StatsQuery::TypeLeaderboardNearPlayer, low, high, m_window->leaderboardId, account,
                                    extra);
            break;
        // The top of the leaderboard; with pivot 1, the row of rank 1 is the highlighted one.
        case 2:
            m_cacheLoader->loadData(StatsQuery::TypeLeaderboardByRank, 1, 1, m_window->leaderboardId, account, extra);
            break;
        // For other filters, extra itself names the view and is passed on as the extra argument as
        // well.
        default:
            m_cacheLoader->loadData(extra, 0, 0, m_window->leaderboardId, account, extra);
            break;
        }
    }

    // The row, or null while it is not at hand; a row of the window outside the cache is fetched.
    const Item* getLeaderboardItem(int32_t index)
    {
        if (m_mode == ModeEvent) {
            const int32_t slot = m_cache->selectedSlot;
            if (slot < 0 || slot >= Slots || index < 0 || index >= m_cache->rowCount[slot])
                return nullptr;
            return &m_cache->rows[slot][index];
        }
        // Null during a load even for a row still cached, which also keeps repeated calls from
        // restarting the fetch.
        if (m_cacheLoader->isLoading() || index < 0 || index >= m_window->totalCount)
            return nullptr;
        if (const Item* item = m_window->cached(index))
            return item;
        KZ_LOG_INFO("getRow initiated a fetch, itemIndex = %d\n", index);
        // Places the row near the middle of the page: index 120 asks for rank 71 with pivot 121,
        // and 100 rows from there cover indexes 70 to 169. Below index 50 the rank stays 1, as the
        // subtraction would give 0 or less.
        const uint32_t rank = index < 50 ? 1u : static_cast<uint32_t>(index - 49);
        system::Profile* profile = m_backEnd->profile();
        m_cacheLoader->loadData(StatsQuery::TypeLeaderboardByRank, rank, static_cast<uint32_t>(index + 1),
                                m_window->leaderboardId, profile != nullptr ? profile->getIndex() : 0, m_extra);
        return nullptr;
    }

    void selectEventTrack(int32_t slot)
    {
        m_mode = ModeEvent;
        m_cache->selectedSlot = slot;
        // Loaded rows need no query, so the listener is called from within this call; otherwise it
        // hears the same call when the load ends.
        if (slot >= 0 && slot < Slots && m_cache->loaded[slot]) {
            if (m_listener != nullptr)
                m_listener->onPreLBRefresh();
            return;
        }
        m_multiLoader->addLoadRequest(slot);
    }

    // Needs regular calls in event mode, since nothing else sends a pending request. Loads of the
    // single leaderboard do not pass through here.
    void update(uint64_t nowMs) { m_multiLoader->update(nowMs); }

    // The window's id in single-leaderboard mode, the selected slot's id in event mode.
    uint32_t getCurrentLeaderboardId() const
    {
        // Gives 0 in event mode while no slot is selected.
        return m_mode == ModeEvent ? m_cache->idAt(m_cache->selectedSlot) : m_window->leaderboardId;
    }
    // The loader of the source the rows come from is loading.
    bool isLoading() const { return m_mode == ModeEvent ? m_multiLoader->isLoading() : m_cacheLoader->isLoading(); }

    Mode getMode() const { return m_mode; }
    Window& getWindow() { return *m_window; }
    Cache& getEventCache() { return *m_cache; }
    LeaderboardCacheLoader<Item>& getCacheLoader() { return *m_cacheLoader; }
    MultiCacheLoader<Item, Rows, Slots>& getMultiLoader() { return *m_multiLoader; }

private:
    // The order of these members matters: they are initialised as declared, and the loaders copy
    // the pointers to the back end, window and cache.
    LeaderboardBackEnd m_defaultBackEnd;
    LeaderboardBackEnd* m_backEnd;
    Window* m_window;
    Cache* m_cache;
    LeaderboardCacheLoader<Item>* m_cacheLoader;
    MultiCacheLoader<Item, Rows, Slots>* m_multiLoader;
    LeaderboardListener* m_listener;
    Mode m_mode = ModeSingle;
    uint32_t m_extra = 0;
};

} // namespace kz::online
