/*
 * Keeps ranked local scores per leaderboard, the players they belong to and the split run of each
 * best row. addScore() finds or makes the player's entry, inserts the row, stores the splits if it
 * came first, then saves. Rows refer to players by index, so reusing a player entry means removing
 * its old rows first. Rows in use stay packed from the top, and both the row count and the ranking
 * depend on that. Leaderboard id 0 stands for the current leaderboard throughout.
 */
#include "Source/stats/tLocalSessionScores.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/UserInterface/tFlashCallbacks.h"
#include "Source/stats/tLeaderboardGameMode.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cstring>

LocalSessionScores::LocalSessionScores()
{
    // The result is not needed: without a usable file the tables simply stay empty.
    loadScores();
}

LocalSessionScores::~LocalSessionScores() = default;

// The count fixes both the length of a stored run and how many pairs callers must supply: 30 for
// standard, 54 for endurance, 1 otherwise.
int32_t LocalSessionScores::getPairCount(const IGameMode* mode)
{
    // Without the game's modes every leaderboard is laid out as the standard mode's.
    const int32_t id = mode != nullptr ? mode->getModeId() : IGameMode::Standard;
    if (id == IGameMode::Standard || id == IGameMode::StandardSecond)
        return kStandardPairCount;
    return id == IGameMode::Endurance ? kEndurancePairCount : kOtherPairCount;
}

const kz::system::Profile* LocalSessionScores::getActiveProfile() const
{
    kz::system::System* system = kz::system::System::getInstance();
    if (system == nullptr || system->m_profileManager == nullptr)
        return nullptr;
    return system->m_profileManager->getActiveProfile();
}

uint8_t LocalSessionScores::resolveLeaderboard(uint8_t leaderboardId) const
{
    return leaderboardId == 0 ? m_currentLeaderboard : leaderboardId;
}

void LocalSessionScores::setCurrentLeaderboard(uint8_t leaderboardId)
{
    // Set before the refresh below, so menus that pass id 0 get the new leaderboard.
    m_currentLeaderboard = leaderboardId;
    // The leaderboard menus read the rows of the selected table again.
    FlashCallBacks::onPreLBRefresh();
}

int32_t LocalSessionScores::getRowCount(uint8_t leaderboardId) const
{
    const uint8_t board = resolveLeaderboard(leaderboardId);
    if (board >= kLeaderboardCount)
        return 0;
    const uint8_t* players = m_tables.rowPlayers[board];
    // The first free row ends the list; a full leaderboard has none, so the search stops at the
    // end and gives 12.
    return static_cast<int32_t>(std::find(players, players + kRowCount, kNoPlayer) - players);
}

const LocalScoreRow* LocalSessionScores::getRow(int32_t index, uint8_t leaderboardId)
{
    const uint8_t board = resolveLeaderboard(leaderboardId);
    if (board >= kLeaderboardCount || index < 0 || index >= kRowCount)
        return nullptr;
    const uint8_t player = m_tables.rowPlayers[board][index];
    // Also catches an empty row, as kNoPlayer is 255 and player indexes end at 29.
    if (player >= kPlayerCount)
        return nullptr;
    const LocalScorePlayer& entry = m_tables.players[player];
    const ScoreValue score = m_tables.rowScores[board][index];
    // Starting from a blank row keeps the name terminated: at most 15 of its 16 bytes are copied
    // over zeros. Without a mode both values stay 0.
    m_row = LocalScoreRow();
    m_row.rank = index + 1;
    std::memcpy(m_row.playerName, entry.name, std::min<int>(entry.nameLength, LocalScoreRow::kShownNameLength));
    if (const IGameMode* mode = LeaderboardGameMode::get(board, false)) {
        m_row.value0 = mode->decodeFirstValue(score);
        if (IGameMode::raisesSortKey(board))
            m_row.value0 -= IGameMode::kSortKeyRaise;
        m_row.value1 = mode->decodeSecondValue(score);
    }
    m_row.playerId = entry.id;
    if (const GameBase* game = GameBase::getInstance())
        m_row.country = static_cast<uint16_t>(game->m_statisticsTag);
    return &m_row;
}

uint16_t LocalSessionScores::getSplitStart(uint8_t leaderboard, int32_t pairCount) const
{
    // For example, a start of 10 with 54 pairs needs a pool of 64; in a pool of 40 the run counts
    // as missing.
    const uint16_t start = m_tables.splitStart[leaderboard];
    // A run stored for a mode with fewer pairs may not hold this mode's count.
    if (start == kNoSplits || static_cast<size_t>(start) + static_cast<size_t>(pairCount) > m_tables.splitPool.size())
        return kNoSplits;
    return start;
}

int32_t LocalSessionScores::getSplits(uint8_t leaderboardId, SplitPair* splits, SplitPair& endPosition) const
{
    const uint8_t board = resolveLeaderboard(leaderboardId);
    if (board >= kLeaderboardCount)
        return 0;
    const IGameMode* mode = LeaderboardGameMode::get(board, false);
    const int32_t count = getPairCount(mode);
    const uint16_t start = getSplitStart(board, count);
    if (start == kNoSplits)
        return 0;
    const SplitPair* run = m_tables.splitPool.data() + start;
    if (mode != nullptr && mode->getModeId() == IGameMode::SkillGame)
        endPosition = run[0];
    else if (splits != nullptr)
        std::copy(run, run + count, splits);
    // The count is returned even when splits is null and nothing was copied.
    return count;
}

void LocalSessionScores::storeSplits(uint8_t leaderboard, const IGameMode* mode, const SplitPair* splits,
                                     const SplitPair& endPosition)
{
    const int32_t count = getPairCount(mode);
    uint16_t start = getSplitStart(leaderboard, count);
    std::vector<SplitPair>& pool = m_tables.splitPool;
    if (start == kNoSplits) {
        // A file holds at most kMaxPairs: a longer pool would not load again.
        if (pool.size() + static_cast<size_t>(count) > kMaxPairs) {
            KZ_LOG_WARNING("No room left for the splits of leaderboard %u\n", leaderboard);
            return;
        }
        // The pool is capped at 250 * 54 = 13500 pairs, so a start fits 16 bits and cannot equal
        // kNoSplits.
        start = static_cast<uint16_t>(pool.size());
        pool.resize(pool.size() + static_cast<size_t>(count));
        m_tables.splitStart[leaderboard] = start;
    }
    // Taken only after the resize, which may move the pool's storage.
    SplitPair* run = pool.data() + start;
    if (mode != nullptr && mode->getModeId() == IGameMode::SkillGame)
        run[0] = endPosition;
    else if (splits != nullptr)
        std::copy(splits, splits + count, run);
}

uint8_t LocalSessionScores::findOrAddPlayer()
{
    const kz::system::Profile* profile = getActiveProfile();
    if (profile == nullptr)
        return kNoPlayer;
    // The online id comes first and the local id stands in when it is 0. An id of 0 would look
    // like a free entry, so it is refused.
    uint64_t id = profile->getOnlineId();
    if (id == 0)
        id = profile->getId();
    if (id == 0)
        return kNoPlayer;

    LocalScorePlayer* players = m_tables.players;
    // The player's own entry wins over a free one that comes before it.
    int found = -1;
    for (int i = 0; i < kPlayerCount && found < 0; ++i) {
        if (players[i].id == id)
            found = i;
    }
    // Picks the first free entry, or else the lowest sequence: with all entries taken, sequences
    // 8, 3 and 5 would give up the one with 3.
    int oldest = -1;
    for (int i = 0; i < kPlayerCount && found < 0; ++i) {
        if (players[i].id == 0)
            found = i;
        else if (oldest < 0 || players[i].sequence < players[oldest].sequence)
            oldest = i;
    }
    if (found < 0) {
        found = oldest;
        // The old player's rows must go before the index is reused, or they would show under the
        // new player's name.
        removePlayerRows(static_cast<uint8_t>(oldest));
    }
    const kz::String name = profile->getName();
    LocalScorePlayer& entry = players[found];
    entry.id = id;
    entry.setName(name.getData(), name.getLength());
    // Renewed for known players too, so the sequence orders entries by last use, not by creation.
    entry.sequence = m_nextSequence++;
    return static_cast<uint8_t>(found);
}

void LocalSessionScores::removePlayerRows(uint8_t player)
{
    // Leaderboard 0 is not a track's and keeps its rows.
    for (int board = 1; board < kLeaderboardCount; ++board) {
        uint8_t* players = m_tables.rowPlayers[board];
        ScoreValue* scores = m_tables.rowScores[board];
        for (int row = 0; row < kRowCount;) {
            if (players[row] != player) {
                ++row;
                continue;
            }
            // The rows below move up one and the last is freed. The row index stays put, because
            // the next row now sits there and may belong to the same player.
            std::copy(players + row + 1, players + kRowCount, players + row);
            std::copy(scores + row + 1, scores + kRowCount, scores + row);
            players[kRowCount - 1] = kNoPlayer;
            scores[kRowCount - 1] = 0;
        }
    }
}

uint8_t LocalSessionScores::addScore(uint8_t leaderboardId, ScoreValue score, const SplitPair* splits,
                                     const SplitPair& endPosition)
{
    const uint8_t board = resolveLeaderboard(leaderboardId);
    if (board >= kLeaderboardCount) {
        KZ_LOG_ERROR("No session scores for leaderboard %u\n", board);
        return 0;
    }
    int32_t rows = getRowCount(board);
    KZ_LOG_INFO("Session score rows %d, score \n", rows);
    ScoreValue* scores = m_tables.rowScores[board];
    uint8_t* players = m_tables.rowPlayers[board];
    const auto ranked = static_cast<int64_t>(score);
    // A full leaderboard takes only a score strictly above its last row. A score that misses
    // leaves the rows and players untouched, though the file is still written.
    if (rows < kRowCount || ranked > static_cast<int64_t>(scores[kRowCount - 1])) {
        const uint8_t player = findOrAddPlayer();
        if (player == kNoPlayer)
            return kNoPlayer;
        // Making room for a new player may have removed rows of this leaderboard.
        rows = getRowCount(board);
        // Starts at the first free row, or at the last row of a full leaderboard, whose score is
        // then dropped. Adding 70 to 90, 70, 50 starts at slot 3, moves 50 down and lands in slot
        // 2.
        int32_t slot = std::min(rows, kRowCount - 1);
        // Equal scores stop the move: the new row lands below the older one.
        while (slot > 0 && ranked > static_cast<int64_t>(scores[slot - 1])) {
            scores[slot] = scores[slot - 1];
            players[slot] = players[slot - 1];
            --slot;
        }
        scores[slot] = score;
        players[slot] = player;
        // Each leaderboard has one split run and it belongs to the top row, so lower placings
        // leave it alone.
        if (slot == 0)
            storeSplits(board, LeaderboardGameMode::get(board, false), splits, endPosition);
    }
    const bool saved = saveScores();
    if (!saved)
        KZ_LOG_ERROR("Fail to save scores\n");
    return saved ? 1 : 0;
}
