// The reference run of the race, its splits, and the ghost opponents: from the friends' rows, the
// local session scores or a user track's leaderboard.

#include "Source/stats/tStatsHandler.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameStates/tGameState.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/UserInterface/tFlashCallbacksQueue.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/drivingline/tDrivingLine.h"
#include "Source/gameplay/race/tEnduranceState.h"
#include "Source/gameplay/replay/tGhostOpponentDirectory.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/metagame/tMoneyHandler.h"
#include "Source/metagame/tPlayerProfileData.h"
#include "Source/metagame/tProfileStatsHandler.h"
#include "Source/sharing/tUserContentState.h"
#include "Source/stats/tGameStatsLoader.h"
#include "Source/tGameBase.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/online/kzGameSession.h"
#include "kz/online/kzOnlineSubSystem.h"
#include "kz/online/kzSessionManager.h"
#include "kz/system/kzGMVProfileManager.h"
#include "kz/system/kzSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// A null mode counts as not standard, so callers may pass the result of currentGameMode()
// unchecked.
bool isStandardMode(const IGameMode* mode)
{
    return mode != nullptr && (mode->getModeId() == IGameMode::Standard || mode->getModeId() == IGameMode::StandardSecond);
}

// Copies at most capacity - 1 characters and always terminates, so a longer name is cut. A null
// name gives an empty string. The capacity must be at least 1, since 0 would wrap around in the
// subtraction.
void copyName(char* out, size_t capacity, const char* name)
{
    const size_t length = name != nullptr ? strnlen(name, capacity - 1) : 0;
    std::memcpy(out, name, length);
    out[length] = '\0';
}

} // namespace

// Writes whole words only, low byte first whatever the machine's own order, and stops at the word
// array's end or when the next word would not fit. A size of 240 takes words 0 to 29; a size of 20
// takes two words and leaves the last four bytes untouched.
void StatsHandler::splitWordsToBytes(const uint64_t* words, uint8_t* bytes, int32_t size)
{
    kz::ByteWriter out(bytes, size, kz::ByteOrder::Little);
    for (int32_t i = 0; i < StatsRecord::kSplitWords && (i + 1) * 8 <= size; ++i)
        out.u64(words[i]);
}

// ---- Loaded data and ghost fields ----

void StatsHandler::clearGhostFields()
{
    m_ghostCount = 0;
    std::fill(std::begin(m_ghostRows), std::end(m_ghostRows), 0);
    m_singleGhost = false;
    m_opponentName[0] = '\0';
}

// The ghost rows are indices into the friends' rows, so both are emptied together; otherwise the
// ghosts' names and splits would be read from blank rows.
void StatsHandler::resetLoadedData()
{
    m_loadedRecord.clear();
    clearGhostFields();
    m_friendScores.clear();
    m_shownFriendCount = 0;
}

// Drops the borrowed record pointer along with its count, after which userTrackSplit falls back to
// the player's stored record.
void StatsHandler::clearUserTrackGhosts()
{
    m_userTrackGhostCount = 0;
    m_userTrackGhostRecords = nullptr;
    m_skillGameGhostCount = 0;
    for (SkillGameGhost& ghost : m_skillGameGhosts)
        ghost = SkillGameGhost();
}

void StatsHandler::disableGhost(const char* line)
{
    // The text goes through "%s" so that a percent sign in it is not taken for a format. Without a
    // running track the call only logs.
    KZ_LOG_INFO("%s", line);
    if (Track* track = runningTrack())
        track->disableGhost();
}

bool StatsHandler::unpackGhost(int32_t i, const uint8_t* blob, int32_t finishTime)
{
    // Emptied before the checks, so a slot that fails for want of a track or driving line holds no
    // intervals of the ghost that used it before.
    m_ghosts[i].m_intervals.clear();
    const Track* track = runningTrack();
    const DrivingLine* line = track != nullptr ? track->getDrivingLines().getLine(0) : nullptr;
    if (line == nullptr)
        return false;
    return BikeMovementDataPacker::unpackRecordFromLB(m_ghosts[i], finishTime, blob, FriendScores::kGhostBlobSize,
                                                      track->getCheckpoints(), *line, 0);
}

// ---- Ghosts from the friends' rows ----

void StatsHandler::placeComparisonFriend(int32_t* rows, int32_t count, int32_t limit) const
{
    // Puts the comparison friend into an already chosen list by replacing the nearest row, so the
    // count stays the same. An id of 0 means no friend is chosen, and an empty list has no row to
    // replace.
    if (m_comparisonFriend == 0 || count < 1)
        return;
    const int32_t friendRow = m_friendScores.findRow(m_comparisonFriend);
    const int32_t player = m_friendScores.playerRow;
    // Rows are sorted best first, so only a friend ahead of the player is placed; without a player
    // row any listed friend qualifies.
    if (friendRow < 0 || (player >= 0 && friendRow >= player))
        return;
    int32_t nearest = 0;
    // The strict comparison keeps the earlier entry on a tie: for friend row 15 between rows 10
    // and 20, the entry with 10 is replaced.
    for (int32_t k = 1; k < count; ++k)
        if (std::abs(rows[k] - friendRow) < std::abs(rows[nearest] - friendRow))
            nearest = k;
    if (std::abs(rows[nearest] - friendRow) < limit)
        rows[nearest] = friendRow;
}

// Picks rows of the friends' list according to the ghost mode, unpacks the ghost stored in each
// row and hands the set to the track. The friends' rows must be loaded before this, and the chosen
// rows stay in m_ghostRows for the later split, id and name queries.
void StatsHandler::prepareGhost()
{
    clearGhostFields();
    const int32_t rowCount = std::min(m_friendScores.rowCount, FriendScores::kMaxRows);
    // A player row beyond the rows held here is treated as no player row, which keeps the indices
    // derived from it inside the array.
    const int32_t player = m_friendScores.playerRow < rowCount ? m_friendScores.playerRow : -1;
    if (!isStandardMode(currentGameMode()))
        return;
    // A negative row leaves the count at 0, which leads to the ghost being disabled below.
    // m_singleGhost makes gameTrackSplit compare with this row instead of the loaded record.
    auto single = [this](int32_t row) {
        if (row < 0)
            return;
        m_ghostRows[0] = row;
        m_ghostCount = 1;
        m_singleGhost = true;
    };
    auto firstRows = [this](int32_t last) {
        for (int32_t row = 0; row <= last && row < kMaxGhosts; ++row)
            m_ghostRows[m_ghostCount++] = row;
    };
    if (rowCount > 0) {
        switch (m_ghostMode) {
        case GhostOwn:
            single(player);
            break;
        case GhostAbove:
            // The ghost is the next better row. A player already first gets the own row 0, and one
            // without a row gets the last row as the nearest target.
            single(player < 0 ? rowCount - 1 : std::max(player - 1, 0));
            break;
        case GhostFriend:
            single(m_ghostFriend != 0 ? m_friendScores.findRow(m_ghostFriend) : -1);
            break;
        case GhostComparison:
            single(m_comparisonFriend != 0 ? m_friendScores.findRow(m_comparisonFriend) : -1);
            break;
        case GhostSpread:
            // A list shorter than the ghost limit needs no selection: the rows from the best down
            // to the player's own are taken, or the whole list when the player is not in it.
            if (rowCount < kMaxGhosts) {
                firstRows(player < 0 ? rowCount - 1 : player);
            } else if (player < 0 || player >= kMaxGhosts) {
                // Spreads the ghosts over the rows ahead of the player, or over the whole list
                // without a player row. For c = 40 the rows are 0, 10, 20, 30 and 39; at c = 5
                // they are 0 to 4, still without duplicates. A comparison friend at row 12 would
                // then replace row 10.
                const int32_t c = player < 0 ? rowCount : player;
                const int32_t spread[kMaxGhosts] = {0, c / 4, c / 2, c / 4 + c / 2, c - 1};
                std::copy(std::begin(spread), std::end(spread), m_ghostRows);
                m_ghostCount = kMaxGhosts;
                placeComparisonFriend(m_ghostRows, m_ghostCount, c);
            } else {
                firstRows(player);
            }
            break;
        default:
            break;
        }
    }
    if (m_ghostCount == 0) {
        disableGhost("prepareGhost, disableGhost() \n");
        return;
    }
    uint8_t blob[FriendScores::kGhostBlobSize];
    for (int32_t i = 0; i < m_ghostCount; ++i) {
        const FriendScores::Row& row = m_friendScores.rows[m_ghostRows[i]];
        // The ghost is packed in the same words as the splits, so the first 240 bytes of the row's
        // words are the whole blob.
        splitWordsToBytes(row.splits, blob, FriendScores::kGhostBlobSize);
        unpackGhost(i, blob, row.time);
    }
    if (Track* track = runningTrack())
        track->setGhostOpponents(m_ghosts, m_ghostCount, false);
}

// Chooses which friends' rows are shown. A short list, or a player near the top or absent, gives
// the first rows in order; otherwise the best row, eight evenly spaced rows ahead of the player
// and the player's own row are taken.
void StatsHandler::prepareFriendScores()
{
    const int32_t n = std::min(m_friendScores.rowCount, FriendScores::kMaxRows);
    KZ_LOG_INFO("prepare friend scores %d\n", n);
    const int32_t player = m_friendScores.playerRow < n ? m_friendScores.playerRow : -1;
    if (n < kMaxShownFriends || player < kMaxShownFriends) {
        m_shownFriendCount = std::min(n, kMaxShownFriends);
        for (int32_t place = 0; place < m_shownFriendCount; ++place)
            m_shownFriendRows[place] = place;
        return;
    }
    // The eight rows are filled backwards from the one just ahead of the player. For player row 50
    // the step is 6, giving 49, 43, 37 and so on down to 7, between row 0 and row 50. The integer
    // division rounds down, so the lowest of them stays above row 0.
    const int32_t step = (player - 2) / 8;
    m_shownFriendRows[0] = 0;
    for (int32_t k = 0; k < 8; ++k)
        m_shownFriendRows[8 - k] = player - 1 - k * step;
    m_shownFriendRows[9] = player;
    m_shownFriendCount = kMaxShownFriends;
    placeComparisonFriend(m_shownFriendRows, m_shownFriendCount, kMaxShownFriends);
}

// ---- Offline competition ----

void StatsHandler::prepareOfflineCompetition()
{
    Track* track = runningTrack();
    // Before the track reaches this loading state the call changes nothing, so the ghost fields
    // keep their values until a later call can fill them.
    if (track == nullptr || track->getState() < Track::StateLoadingGraphics)
        return;
    clearGhostFields();
    const uint8_t leaderboard = m_leaderboardId;
    if (leaderboard != 0 && m_localSessionScores.getRowCount(leaderboard) > 0) {
        // The best local row takes the place of the online record: its result and splits go into
        // m_loadedRecord, from which gameTrackSplit reads them once m_offlineCompetition is set.
        if (const LocalScoreRow* best = m_localSessionScores.getRow(0, leaderboard)) {
            m_loadedRecord.faults = best->value0;
            m_loadedRecord.time = best->value1;
            copyName(m_opponentName, sizeof(m_opponentName), best->playerName);
        }
        SplitPair pairs[StatsRecord::kSplitWords];
        SplitPair endPosition;
        const int32_t pairCount = m_localSessionScores.getSplits(leaderboard, pairs, endPosition);
        for (int32_t i = 0; i < std::min(pairCount, StatsRecord::kSplitWords); ++i)
            m_loadedRecord.splits[i] = pairs[i].toWord();
        const IGameMode* mode = currentGameMode();
        if (isStandardMode(mode)) {
            uint8_t blob[FriendScores::kGhostBlobSize];
            splitWordsToBytes(m_loadedRecord.splits, blob, FriendScores::kGhostBlobSize);
            unpackGhost(0, blob, m_loadedRecord.time);
            m_ghostCount = 1;
            // The track names the ghost from the local rows of offline competition.
            m_offlineCompetition = true;
            track->setGhostOpponents(m_ghosts, 1, false);
            return;
        }
        // These modes compare with the local result but show no ghost rider, so they set the flag
        // and still fall through to disableGhost.
        if (mode != nullptr && mode->getModeId() == IGameMode::SkillGame) {
            m_offlineCompetition = true;
        } else if (EnduranceState* endurance = activeEndurance()) {
            handLoadedRunToEndurance(*endurance);
            m_offlineCompetition = true;
        }
    }
    disableGhost("prepareOfflineGhost, disableGhost() \n");
}

// ---- User-track ghosts ----

void StatsHandler::prepareUserTrackGhost(int32_t count, const UserTrackGhostRecord* records)
{
    // Keeps the caller's pointer, not a copy: the records must stay alive and unchanged until the
    // next call replaces or clears them, because userTrackSplit reads them during the run.
    if (count < 1 || records == nullptr) {
        clearUserTrackGhosts();
        disableGhost("prepareUserTrackGhost, disableGhost() \n");
        return;
    }
    count = std::min(count, kMaxGhosts);
    KZ_LOG_INFO("Loading %d ghosts.\n", count);
    for (int32_t i = 0; i < count; ++i)
        unpackGhost(i, records[i].data, records[i].time);
    m_userTrackGhostCount = count;
    m_userTrackGhostRecords = records;
    if (Track* track = runningTrack())
        track->setGhostOpponents(m_ghosts, count, true);
}

// A skill game's ghost is its player and score, compared in the menus' bars; the track shows no
// ghost rider for it.
void StatsHandler::prepareUserTrackSkillGameGhosts(int32_t count, const UserTrackGhostRecord* records)
{
    clearUserTrackGhosts();
    if (count < 1 || records == nullptr) {
        KZ_LOG_INFO("SkillGameGhosts disabled\n");
        return;
    }
    count = std::min(count, kMaxGhosts);
    for (int32_t i = 0; i < count; ++i) {
        // The item's data begins with the skill score, least significant byte first.
        kz::ByteReader score(records[i].data, UserTrackGhostRecord::kDataSize, kz::ByteOrder::Little);
        SkillGameGhost& ghost = m_skillGameGhosts[i];
        ghost.name = sharedGhostName(i);
        // Eight bytes are read but only the low 32 bits are kept as the score.
        ghost.score = static_cast<int32_t>(score.u64());
        ghost.position = 0;
    }
    m_skillGameGhostCount = count;
}

std::string StatsHandler::sharedGhostName(int32_t index) const
{
    return GameGhostOpponentDirectory::instance().sharedOpponent(index).name;
}

// ---- Reference splits ----

bool StatsHandler::isLastCheckpoint(int32_t checkpoint) const
{
    // Checkpoints count from 0, so on a track with 12 of them number 11 is the last. Without a
    // track none is.
    const Track* track = runningTrack();
    return track != nullptr && checkpoint + 1 == track->getCheckpoints().getCount();
}

// Returns the reference time at a checkpoint, with 0 standing for nothing to compare with, as in a
// replay. The last checkpoint skips the 1 to 19 range check because its answer is the finish time,
// not a stored split.
int32_t StatsHandler::getSplitTime(int32_t checkpoint)
{
    if (m_replayMode)
        return 0;
    const Track* track = runningTrack();
    const bool last = isLastCheckpoint(checkpoint);
    if (!last && !StatsRecord::hasSplit(checkpoint))
        return 0;
    if (track != nullptr && track->isUserTrack() && gameType() != 4)
        return userTrackSplit(checkpoint, last);
    return gameTrackSplit(checkpoint, last);
}

int32_t StatsHandler::gameTrackSplit(int32_t checkpoint, bool last) const
{
    if (m_loadedRecord.loaded == 0 && !m_offlineCompetition)
        return 0;
    // An endurance run keeps its own comparison times, so they take precedence over the record's
    // splits.
    if (const EnduranceState* endurance = activeEndurance())
        return endurance->getComparisonTime(checkpoint);
    const uint64_t* splits = m_loadedRecord.splits;
    int32_t time = m_loadedRecord.time;
    // With exactly one friend's ghost on the track the splits are that friend's, matching the
    // rider shown. With several ghosts, or in offline competition, the loaded record remains the
    // reference.
    if (m_singleGhost && m_ghostCount == 1 && !m_offlineCompetition) {
        const FriendScores::Row& row = m_friendScores.rows[m_ghostRows[0]];
        splits = row.splits;
        time = row.time;
    }
    return last ? time : static_cast<int32_t>(StatsRecord::splitOf(splits, checkpoint));
}

int32_t StatsHandler::userTrackSplit(int32_t checkpoint, bool last) const
{
    // The first shared ghost is the reference; without one it is the player's stored record, with
    // the finish time taken from m_storedUserTrackTime.
    const UserTrackGhostRecord* record = m_userTrackGhostCount > 0 ? m_userTrackGhostRecords : nullptr;
    int32_t finishTime = record != nullptr ? record->time : m_storedUserTrackTime;
    if (record == nullptr)
        record = storedUserTrackRecord();
    if (record == nullptr)
        return 0;
    if (last)
        return finishTime;
    // The ghost data begins with the split words.
    kz::ByteReader words(record->data, UserTrackGhostRecord::kDataSize, kz::ByteOrder::Little);
    // Each split takes four bytes, so checkpoint 4 starts at byte 12, the high half of the second
    // word, just as splitOf finds it. The checkpoint is at least 1 here, because getSplitTime has
    // turned away others that are not the last.
    words.skip((checkpoint - 1) * 4);
    return static_cast<int32_t>(words.u32() & StatsRecord::kSplitMask);
}

// ---- The players behind the ghosts ----

uint64_t StatsHandler::getGhostOpponentId(int32_t index)
{
    if (m_offlineCompetition) {
        const LocalScoreRow* best = m_localSessionScores.getRow(0, m_leaderboardId);
        return best != nullptr ? best->playerId : 0;
    }
    // An index outside the current ghosts falls back to row 0, which always exists in the fixed
    // array; after a clear its id is 0.
    const int32_t row = index >= 0 && index < m_ghostCount ? m_ghostRows[index] : 0;
    return m_friendScores.rows[row].id;
}

// Must choose its row the same way as getGhostOpponentId, or a ghost's name and id would belong to
// different players.
std::string StatsHandler::getGhostOpponentName(int32_t index)
{
    if (m_offlineCompetition) {
        const LocalScoreRow* best = m_localSessionScores.getRow(0, m_leaderboardId);
        return best != nullptr ? best->playerName : "";
    }
    const int32_t row = index >= 0 && index < m_ghostCount ? m_ghostRows[index] : 0;
    return m_friendScores.rows[row].name;
}

Track* StatsHandler::runningTrack() const
{
    GameBase* game = GameBase::getInstance();
    return game != nullptr ? game->m_pTrack : nullptr;
}

// The kind of the game's current state (2 a replay, 4 the editor's); 0 without one.
int32_t StatsHandler::gameType() const
{
    const GameBase* game = GameBase::getInstance();
    return game != nullptr && game->m_pGameState != nullptr ? static_cast<int32_t>(game->m_pGameState->getTypeId()) : 0;
}

// The active user track state's stored record (owner, time and ghost data) when it has an owner.
const UserTrackGhostRecord* StatsHandler::storedUserTrackRecord() const
{
    const GameBase* game = GameBase::getInstance();
    const UserContentState* state = game != nullptr ? game->m_pUserContentState : nullptr;
    if (state == nullptr || !state->isScoreLoaded() || state->getStoredScore().userId == 0)
        return nullptr;
    const TrackScore& score = state->getStoredScore();
    // The score is copied into one member buffer and its address returned, so the next call
    // overwrites what an earlier result points to. The blob must hold at least the 240 bytes
    // copied.
    m_storedUserTrackRecord.playerId = score.userId;
    m_storedUserTrackRecord.time = score.score0;
    std::memcpy(m_storedUserTrackRecord.data, score.blob, sizeof(m_storedUserTrackRecord.data));
    return &m_storedUserTrackRecord;
}
