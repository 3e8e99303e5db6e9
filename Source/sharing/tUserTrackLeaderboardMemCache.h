#pragma once

#include "Source/sharing/tUserTrackLeaderboardEntry.h"
#include "kz/base/kzString.h"
#include "kz/online/friends/kzGamertagCacheClient.h"

#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>

// The game clock in whole seconds, replaceable by tests.
using LeaderboardClock = std::function<uint32_t()>;
LeaderboardClock defaultLeaderboardClock();

// Name look-ups of a board being filled: each started look-up carries the row and the board's
// generation, so that an answer for a board that has been filled again since is ignored.
class LeaderboardNameLookups {
public:
    static constexpr const char* kUnknownName = "Unknown Player";

    // The board the answers name; starts a new generation with no look-up pending.
    void begin(UserTrackLeaderboardEntry* board, int32_t rows);
    // The row's name from the name cache when it knows the user; otherwise a look-up is started
    // and the row reads `fallback` until it answers. True when a look-up was started.
    bool name(uint64_t userId, int32_t row, const kz::String& fallback);
    // Writes an answer into its row: the name, or kUnknownName for none. False for an answer of an
    // earlier generation or a row outside the board. True when it was the last one pending.
    bool answer(const char* name, uint32_t cookie);
    int32_t pending();
    // Waits up to `milliseconds` for every answer; then ends the generation, so later answers are
    // ignored. True when all arrived.
    bool wait(int32_t milliseconds);

    void setListener(kz::online::GamertagCacheClient::SingleResultListener* listener) { m_listener = listener; }

private:
    static constexpr uint32_t kRowBits = 7;

    kz::online::GamertagCacheClient::SingleResultListener* m_listener = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    UserTrackLeaderboardEntry* m_board = nullptr;
    int32_t m_rows = 0;
    uint32_t m_generation = 0;
    int32_t m_pending = 0;
};

// The top rows of recently viewed leaderboards of tracks that are not on the player's storage:
// 30 tracks of 20 rows, fresh for ten minutes after their save. Only the ids, names, scores and
// countries are kept. One key (the friend cache key, or 0 for global boards) holds for the whole
// cache: a board saved under another key is never served.
class UserTrackLeaderboardMemCache : public kz::online::GamertagCacheClient::SingleResultListener {
public:
    static constexpr int32_t kItemCount = 30;
    static constexpr int32_t kRowCount = 20;
    static constexpr uint32_t kFreshSeconds = 600;
    static constexpr uint64_t kCountryMask = 0x3f;
    static constexpr const char* kEmptyName = "UnkownName";

    // Told when every name of a board loaded with wantCallback is resolved.
    class Owner {
    public:
        virtual ~Owner() = default;
        virtual void onlineTrackLBLoadFinished() = 0;
    };

    struct Row {
        // The packed score (its low 6 bits are free) with the country in those bits.
        uint64_t scoreAndCountry = 0;
        uint64_t userId = 0;
        kz::String name;
    };
    struct Item {
        // The track's online id; 0 for a free item.
        uint64_t trackKey = 0;
        Row rows[kRowCount];
        // 0: never saved.
        uint32_t saveTime = 0;
    };

    UserTrackLeaderboardMemCache();

    void save(uint64_t trackKey, const UserTrackLeaderboardEntry* rows, int32_t count, uint64_t key);
    // Fills the board's first rows; false (count 0) for another key, an unknown track or a board
    // older than ten minutes.
    bool load(uint64_t trackKey, UserTrackLeaderboardEntry* board, int32_t& count, uint64_t key, bool wantCallback);
    void invalidate(uint64_t trackKey);
    void setOwner(Owner* owner) { m_owner = owner; }
    void setClock(LeaderboardClock clock) { m_clock = std::move(clock); }

    void onNameResult(uint64_t userId, const char* name, uint32_t cookie) override;

    const Item& item(int32_t index) const { return m_items[index]; }
    uint64_t key() const { return m_key; }
    int32_t pendingNames() { return m_names.pending(); }

private:
    Item m_items[kItemCount];
    LeaderboardNameLookups m_names;
    uint64_t m_key = 0;
    Owner* m_owner = nullptr;
    uint8_t m_wantCallback = 0;
    LeaderboardClock m_clock;
};
