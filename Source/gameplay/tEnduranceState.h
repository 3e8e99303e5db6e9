#pragma once

#include <cstdint>

// The results of the running endurance event (a series of tracks, the legs, ridden one after the
// other and scored by their summed faults and times) and of one comparison run. The game object
// holds one for the life of the process.
//
// What is here: the result sets, the active flag and the sums the endurance game mode reads.
// [call site] The event's information record (between m_active and m_legIndex), start,
// isFinished, recordLegResult, the last leg's values, the current and comparison times at a
// checkpoint and the leaderboard buffer join here with the endurance results buffer.
class EnduranceState {
public:
    static constexpr int32_t kMaxLegs = 24;
    static constexpr int32_t kMaxCheckpoints = 20;

    // The results of one run, leg by leg; times are milliseconds.
    struct ResultSet {
        // Per leg, the time since the leg's start at which the bike on driving line 0 passed
        // intermediate checkpoint j + 1 (0: not passed).
        int32_t m_checkpointTimes[kMaxLegs][kMaxCheckpoints] = {};
        // Per leg, its number of intermediate checkpoints (the track's checkpoints less 2).
        uint8_t m_checkpointCounts[kMaxLegs] = {};
        uint32_t m_legTimes[kMaxLegs] = {};
        uint16_t m_legFaults[kMaxLegs] = {};
    };

    // Inactive, no leg completed, no comparison.
    void clear();

    bool isActive() const { return m_active; }

    // Sums of the current run's leg times and fault counts over the completed legs. The time sum
    // stops at the largest int instead of wrapping.
    int32_t getTotalTime() const;
    int32_t getTotalFaults() const;

private:
    friend struct EnduranceStateTestAccess;

    // Legs completed, within the storage.
    int32_t completedLegs() const;

    bool m_active = false;
    int32_t m_legIndex = 0;
    ResultSet m_current;
    bool m_comparisonValid = false;
    ResultSet m_comparison;
};
