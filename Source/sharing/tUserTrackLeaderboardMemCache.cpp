/*
 * Serves recently viewed leaderboards from a fixed set of items in memory and fills in player
 * names that arrive later. A save overwrites the oldest item; a load copies an item's rows into
 * the caller's board and passes each row to the name look-ups. These name the row at once or start
 * a look-up whose answer comes back through onNameResult. With wantCallback set, the owner is told
 * when no look-up is pending. A generation counter ties answers to the board loaded last, which
 * must stay alive while answers can arrive.
 */
#include "Source/sharing/tUserTrackLeaderboardMemCache.h"

#include "Source/GameUtils/tGameUtils.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <chrono>

LeaderboardClock defaultLeaderboardClock()
{
    return [] { return static_cast<uint32_t>(GameUtils::getCurrentTimeSeconds()); };
}

// ---- Name look-ups -----------------------------------------------------------------------------

namespace {
// 25 bits, so that a generation shifted left by kRowBits (7) just fills the 32-bit cookie and
// compares equal after the shift back.
constexpr uint32_t kGenerationMask = 0x1ffffff;
}

void LeaderboardNameLookups::begin(UserTrackLeaderboardEntry* board, int32_t rows)
{
    std::lock_guard<std::mutex> hold(m_mutex);
    m_generation = (m_generation + 1) & kGenerationMask;
    m_board = board;
    m_rows = rows;
    m_pending = 0;
}

bool LeaderboardNameLookups::name(uint64_t userId, int32_t row, const kz::String& fallback)
{
    kz::online::GamertagCacheClient* cache = kz::online::GamertagCacheClient::getInstance();
    kz::String known;
    if (cache != nullptr)
        known = cache->getName(userId);
    uint32_t cookie = 0;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (m_board == nullptr || row < 0 || row >= m_rows)
            return false;
        m_board[row].name = known.isEmpty() ? fallback : known;
        if (!known.isEmpty() || cache == nullptr)
            return false;
        // Counted before the look-up is started, since its answer can come at once and answer()
        // refuses one when nothing is pending.
        ++m_pending;
        // Row 5 of generation 3 gives 3 * 128 + 5 = 389; answer() gets back 389 & 127 = 5 and 389
        // >> 7 = 3. Row numbers must stay below 128.
        cookie = (m_generation << kRowBits) | static_cast<uint32_t>(row);
    }
    // Outside the lock: a ring that cannot take the look-up answers at once.
    cache->requestName(userId, m_listener, cookie);
    return true;
}

bool LeaderboardNameLookups::answer(const char* name, uint32_t cookie)
{
    bool last = false;
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        const auto row = static_cast<int32_t>(cookie & ((1u << kRowBits) - 1));
        if ((cookie >> kRowBits) != m_generation || m_board == nullptr || row >= m_rows || m_pending <= 0)
            return false;
        m_board[row].name = kz::String(name != nullptr && name[0] != '\0' ? name : kUnknownName);
        last = --m_pending == 0;
    }
    m_answered.notify_all();
    return last;
}

int32_t LeaderboardNameLookups::pending()
{
    std::lock_guard<std::mutex> hold(m_mutex);
    return m_pending;
}

bool LeaderboardNameLookups::wait(int32_t milliseconds)
{
    std::unique_lock<std::mutex> hold(m_mutex);
    const bool all =
        m_answered.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return m_pending == 0; });
    // Only a timeout moves the generation on, which makes answer() drop the late names; their rows
    // keep the fallback.
    if (!all) {
        KZ_LOG_WARNING("%d player names did not arrive in time\n", m_pending);
        m_generation = (m_generation + 1) & kGenerationMask;
        m_pending = 0;
    }
    return all;
}

// ---- Memory cache ------------------------------------------------------------------------------

UserTrackLeaderboardMemCache::UserTrackLeaderboardMemCache() : m_clock(defaultLeaderboardClock())
{
    m_names.setListener(this);
}

void UserTrackLeaderboardMemCache::save(uint64_t trackKey, const UserTrackLeaderboardEntry* rows, int32_t count,
                                        uint64_t key)
{
    m_key = key;
    Item* oldest = &m_items[0];
    // Items not yet saved have time 0 and so are taken first; among equal times the lowest index
    // wins.
    for (Item& item : m_items)
        if (item.saveTime < oldest->saveTime)
            oldest = &item;
    oldest->saveTime = m_clock();
    oldest->trackKey = trackKey;
    const int32_t stored = rows != nullptr ? std::clamp(count, 0, kRowCount) : 0;
    for (int32_t i = 0; i < kRowCount; ++i) {
        Row& row = oldest->rows[i];
        if (i < stored) {
            const UserTrackLeaderboardEntry& entry = rows[i];
            // Score 0x1240 with country 5 is stored as 0x1245, and load() splits it again. This
            // needs the score's low 6 bits to be 0 and a country below 64.
            row.scoreAndCountry = entry.score | (static_cast<uint64_t>(entry.country) & kCountryMask);
            row.userId = entry.playerId;
            row.name = entry.name;
        } else {
            // User id 0 is where load() stops, so rows left from the item's former track cannot
            // show through.
            row.scoreAndCountry = 0;
            row.userId = 0;
            row.name = kz::String(kEmptyName);
        }
    }
    KZ_LOG_INFO("LB Cache written, timeStamp: %u, trackKey: %llu", oldest->saveTime,
                static_cast<unsigned long long>(trackKey));
}

bool UserTrackLeaderboardMemCache::load(uint64_t trackKey, UserTrackLeaderboardEntry* board, int32_t& count,
                                        uint64_t key, bool wantCallback)
{
    m_wantCallback = wantCallback ? 1 : 0;
    count = 0;
    // Done before any check, so that even a miss makes answers for the earlier board void.
    m_names.begin(board, kRowCount);
    // Track key 0 marks a free item, so it must not be searched for.
    if (key != m_key || trackKey == 0 || board == nullptr)
        return false;
    const Item* found = nullptr;
    for (const Item& item : m_items)
        if (item.trackKey == trackKey) {
            found = &item;
            break;
        }
    if (found == nullptr)
        return false;
    // A board saved at 1000 is still served at 1600, as 600 is not above the limit, and refused at
    // 1601.
    if (found->saveTime == 0 || m_clock() - found->saveTime > kFreshSeconds) {
        KZ_LOG_INFO("LB Cache: Track was found but cache value is too old.");
        return false;
    }
    for (int32_t j = 0; j < kRowCount && found->rows[j].userId != 0; ++j) {
        const Row& cached = found->rows[j];
        kz::online::UGCLeaderboardRow& row = board[j];
        row.playerId = cached.userId;
        row.score = cached.scoreAndCountry & ~kCountryMask;
        row.country = static_cast<int32_t>(cached.scoreAndCountry & kCountryMask);
        row.descriptor = 0;
        row.position = j + 1;
        // The cache holds no ghost, replay or skill score, so what the board's row had before must
        // not pass for this player's.
        board[j].ghostState = UserTrackLeaderboardEntry::GhostNotLoaded;
        board[j].hasFullReplay = 0;
        board[j].skillScore = 0;
        ++count;
        m_names.name(cached.userId, j, cached.name);
    }
    // When the name cache knew every player no answer will come, so the owner is told here and not
    // from onNameResult.
    if (m_names.pending() == 0 && m_wantCallback != 0 && m_owner != nullptr)
        m_owner->onlineTrackLBLoadFinished();
    return true;
}

void UserTrackLeaderboardMemCache::invalidate(uint64_t trackKey)
{
    // Goes through all items, as save() picks its item by age and not by track.
    for (Item& item : m_items)
        if (item.trackKey == trackKey) {
            item.trackKey = 0;
            item.saveTime = 0;
        }
}

void UserTrackLeaderboardMemCache::onNameResult(uint64_t /*userId*/, const char* name, uint32_t cookie)
{
    if (m_names.answer(name, cookie) && m_wantCallback != 0 && m_owner != nullptr)
        m_owner->onlineTrackLBLoadFinished();
}
