#pragma once

#include <cstdint>

// The player's statistics block (104 bytes) as statistics rows and total records carry it: one
// field per statistics property 160-176, each at its fixed little-endian offset.
class StatsBlock {
public:
    static constexpr int kSize = 104;
    static constexpr uint32_t kFirstId = 160;
    static constexpr uint32_t kLastId = 176;
    static constexpr int kFieldCount = static_cast<int>(kLastId - kFirstId + 1);
    // The statistics a comparison looks at: the counters 160-172, in block order.
    static constexpr int kComparableCount = 13;

    enum Type : uint8_t { TypeU64, TypeI32, TypeDouble };

    // Property ids of the block's fields.
    enum Id : uint32_t {
        Playtime = 160,
        MultiplayerPlaytime = 161,
        MultiplayerXP = 162,
        MultiplayerWins = 163,
        MultiplayerRaces = 164,
        CheckpointRestarts = 165,
        TimesPlayed = 166,
        TracksPlayed = 167,
        TimesDied = 168,
        Distance = 169,
        GearValue = 170,
        MoneyEarned = 171,
        MoneySpent = 172,
        DifficultyMedals = 173,
        Licence = 174,
        MedalCounts = 175,
        Completion = 176,
    };

    static bool has(uint32_t id) { return id >= kFirstId && id <= kLastId; }
    static Type typeOf(uint32_t id);
    // The field i (0-based) of the block order.
    static uint32_t idAt(int index) { return kFirstId + static_cast<uint32_t>(index); }

    // Integer fields as 64-bit numbers (a 32-bit field sign-extended); a double field truncated.
    static int64_t getInteger(const uint8_t* block, uint32_t id);
    static double getDouble(const uint8_t* block, uint32_t id);
    // Stores the value in the field's own width; ids outside the block change nothing.
    static void setInteger(uint8_t* block, uint32_t id, int64_t value);
    static void setDouble(uint8_t* block, uint32_t id, double value);
    // a's field against b's: -1, 0 or 1, in the field's own type.
    static int compare(const uint8_t* a, const uint8_t* b, uint32_t id);
};
