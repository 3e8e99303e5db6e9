#pragma once

#include "Source/GameModeSupport/tScoreValue.h"
#include "Source/stats/tLocalScorePlayer.h"
#include "Source/stats/tLocalScoreRow.h"
#include "Source/stats/tLocalScoreTables.h"
#include "Source/stats/tSplitPair.h"
#include "kz/base/kzString.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class IGameMode;

namespace kz::system {
class Profile;
}

// The best local scores of every track leaderboard for the players of this machine: up to 12 rows
// per leaderboard for up to 30 players, and the splits of each leaderboard's best local run. Kept
// in "sessionScoresData.dat" in the user's saved-games folder, loaded at construction and written
// whole after every added score.
class LocalSessionScores {
public:
    static constexpr int kLeaderboardCount = LocalScoreTables::kLeaderboardCount;
    static constexpr int kRowCount = LocalScoreTables::kRowCount;
    static constexpr int kPlayerCount = LocalScoreTables::kPlayerCount;
    static constexpr uint8_t kNoPlayer = LocalScoreTables::kNoPlayer;
    static constexpr uint16_t kNoSplits = LocalScoreTables::kNoSplits;
    // Pairs of a leaderboard's split run: the standard modes, the endurance mode, any other mode.
    static constexpr int kStandardPairCount = 30;
    static constexpr int kEndurancePairCount = 54;
    static constexpr int kOtherPairCount = 1;
    // One run of the longest kind for every leaderboard: the most pairs a file may hold.
    static constexpr uint32_t kMaxPairs = kLeaderboardCount * kEndurancePairCount;

    // The file's layout (little-endian): split starts, the pair count N, N pairs, the row scores,
    // the row players, then 30 player entries {u64 id, u32 sequence, u32 length, name}.
    static constexpr size_t kSplitStartBytes = 2 * kLeaderboardCount;
    static constexpr size_t kPairBytes = 8;
    static constexpr size_t kRowScoreBytes = 8 * kLeaderboardCount * kRowCount;
    static constexpr size_t kRowPlayerBytes = kLeaderboardCount * kRowCount;
    static constexpr size_t kFixedBytes = kSplitStartBytes + 4 + kRowScoreBytes + kRowPlayerBytes;
    static constexpr size_t kMaxPlayerEntryBytes = 16 + LocalScorePlayer::kMaxNameLength;
    static constexpr size_t kMaxFileBytes = kFixedBytes + kPairBytes * kMaxPairs + kPlayerCount * kMaxPlayerEntryBytes;

    static constexpr const char* kFileName = "sessionScoresData.dat";
    // A file that fails its checks is kept under this suffix.
    static constexpr const char* kDamagedSuffix = ".damaged";

    // Why a file was refused: the field and its offset in the file.
    struct FileProblem {
        const char* field = nullptr;
        size_t offset = 0;
    };

    // Empty tables, then loadScores.
    LocalSessionScores();
    virtual ~LocalSessionScores();
    LocalSessionScores(const LocalSessionScores&) = delete;
    LocalSessionScores& operator=(const LocalSessionScores&) = delete;

    // Reads the file; false when there is none, it cannot be read or it is refused. A refused file
    // is logged with its field and offset and moved aside under kDamagedSuffix; the tables stay.
    bool loadScores();
    // Writes the whole file in one atomic replacement; false (and the old file kept) on failure.
    bool saveScores();

    // Ranks the score of the active profile's player on the leaderboard (0: the current one) and
    // saves the file. The splits (30 or 54 pairs by the leaderboard's mode) or, for the skill game,
    // the end position are kept only for a new best row. Returns the save's result (1 written, 0
    // not), or kNoPlayer when no profile has an id: then nothing changes and nothing is written.
    uint8_t addScore(uint8_t leaderboardId, ScoreValue score, const SplitPair* splits, const SplitPair& endPosition);
    // Rows in use (0..12) of the leaderboard (0: the current one).
    int32_t getRowCount(uint8_t leaderboardId) const;
    // The row filled for display, or null when that row is empty. The pointer stays valid until the
    // next call.
    const LocalScoreRow* getRow(int32_t index, uint8_t leaderboardId);
    // The leaderboard's split run: the skill game's one pair goes to endPosition, other modes' 30 or
    // 54 pairs to splits. Returns the pair count, 0 when the leaderboard has no run.
    int32_t getSplits(uint8_t leaderboardId, SplitPair* splits, SplitPair& endPosition) const;
    // The active profile's entry, made (evicting the least recently used player when all 30 are
    // taken) when missing; kNoPlayer when the profile has no id.
    uint8_t findOrAddPlayer();
    // Removes the player's rows from leaderboards 1 to 249; the rows below move up.
    void removePlayerRows(uint8_t player);
    void setCurrentLeaderboard(uint8_t leaderboardId);
    uint8_t getCurrentLeaderboard() const { return m_currentLeaderboard; }

    // The bytes of a whole file, checked before anything is kept: true and the tables replaced when
    // sound, otherwise false with the problem and the tables left as they were.
    bool readScores(const uint8_t* data, size_t size, FileProblem& problem);
    // The tables in the file's layout.
    std::vector<uint8_t> writeScores() const;
    // The file's path in the user's saved-games folder (made when missing); empty without one.
    static kz::String getFilePath();

    // The pairs of a leaderboard's split run by its mode.
    static int32_t getPairCount(const IGameMode* mode);

protected:
    // The profile whose player addScore ranks: the profile manager's active one.
    virtual const kz::system::Profile* getActiveProfile() const;

private:
    uint8_t resolveLeaderboard(uint8_t leaderboardId) const;
    // The leaderboard's run start when its whole run lies in the pool, else kNoSplits.
    uint16_t getSplitStart(uint8_t leaderboard, int32_t pairCount) const;
    void storeSplits(uint8_t leaderboard, const IGameMode* mode, const SplitPair* splits, const SplitPair& endPosition);
    void refuseFile(const kz::String& path, const FileProblem& problem);

    LocalScoreRow m_row;
    uint8_t m_currentLeaderboard = 0;
    uint32_t m_nextSequence = 1;
    LocalScoreTables m_tables;
};
