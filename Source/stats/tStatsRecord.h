#pragma once

#include <cstdint>
#include <cstring>

// One run as the online statistics keep it: the player's stored result of a track, or the run
// that just ended.
struct StatsRecord {
    static constexpr int kSplitWords = 54;
    // Splits of checkpoints 1..19 are shown; a split keeps the low 22 bits of its half word.
    static constexpr int32_t kFirstSplit = 1;
    static constexpr int32_t kLastSplit = 19;
    static constexpr uint32_t kSplitMask = 0x3FFFFF;

    // A player's running total with the player's statistics, written to its own leaderboard.
    struct TotalBlock {
        static constexpr int kStatsBytes = 104;
        uint64_t total = 0;
        uint8_t stats[kStatsBytes] = {};
    };

    int32_t leaderboardId = 0;
    int32_t loaded = 0;
    int32_t faults = 0;
    int32_t time = 0;
    uint64_t endPosition = 0;
    int32_t replaySize = 0;
    int32_t globalScore = 0;
    uint64_t sortKey = 0;
    uint64_t splits[kSplitWords] = {};
    // Leaderboard 1: the total of the tracks that count for it.
    TotalBlock firstTotal;
    // Leaderboard 2: the total of all tracks.
    TotalBlock secondTotal;

    void clear() { *this = StatsRecord(); }

    // Split i (1-based) of split words: two splits per word, the odd ones in the low half.
    static uint32_t splitOf(const uint64_t* words, int32_t split)
    {
        const int32_t i = split - 1;
        return static_cast<uint32_t>(words[i / 2] >> (32 * (i % 2))) & kSplitMask;
    }
    static bool hasSplit(int32_t split) { return split >= kFirstSplit && split <= kLastSplit; }
};

static_assert(sizeof(StatsRecord::TotalBlock) == 112, "a total block is 112 bytes");

// A ghost of a user track's leaderboard as the sharing services hand it over: the run's finish time
// and its 240-byte ghost data, whose first words are the run's splits.
struct UserTrackGhostRecord {
    static constexpr int kDataSize = 240;
    uint64_t playerId = 0;
    int32_t time = 0;
    uint8_t data[kDataSize] = {};
};

// A player's statistics row: the player's own card, or a friend's.
struct StatsRow {
    static constexpr int kMaxName = 32;
    uint64_t id = 0;
    char name[kMaxName + 1] = {};
    // The row has statistics.
    bool valid = false;
    // The row's rank on the statistics leaderboard, 0 when the player has no statistics.
    uint32_t rank = 0;
    uint8_t stats[StatsRecord::TotalBlock::kStatsBytes] = {};
};

// The statistics rows of the player and the friends that the statistics comparison shows: the
// player's row first, then the comparison friend's, then the others.
struct StatsRows {
    static constexpr int kMaxRows = 101;

    int32_t rowCount = 0;
    // The player's row, -1 when the list has none.
    int32_t playerRow = -1;
    StatsRow rows[kMaxRows];

    void clear()
    {
        rowCount = 0;
        playerRow = -1;
        for (StatsRow& row : rows)
            row = StatsRow();
    }
};

// The leaderboard rows of the player and the friends on the running track, best first.
struct FriendScores {
    static constexpr int kMaxRows = 101;
    static constexpr int kMaxName = StatsRow::kMaxName;
    // Standard-mode ghosts travel in the first 30 split words.
    static constexpr int kGhostBlobSize = 240;

    struct Row {
        uint64_t id = 0;
        char name[kMaxName + 1] = {};
        bool valid = false;
        uint32_t rank = 0;
        int32_t faults = 0;
        int32_t time = 0;
        uint64_t endPosition = 0;
        // The checkpoint splits, followed by the packed ghost (the first kGhostBlobSize bytes in
        // little-endian order are the ghost blob).
        uint64_t splits[StatsRecord::kSplitWords] = {};
    };

    // The player's row, -1 when the player has none.
    int32_t playerRow = -1;
    // The row of the friend selected in the menus, -1 for none.
    int32_t selectedRow = -1;
    int32_t rowCount = 0;
    Row rows[kMaxRows];

    void clear()
    {
        playerRow = -1;
        selectedRow = -1;
        rowCount = 0;
        for (Row& row : rows)
            row = Row();
    }
    // The row whose id this is, -1 when none.
    int32_t findRow(uint64_t id) const
    {
        for (int32_t i = 0; i < rowCount && i < kMaxRows; ++i)
            if (rows[i].id == id)
                return i;
        return -1;
    }
};
