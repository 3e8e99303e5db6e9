#pragma once

#include <cstdint>

class ProfileStore;

// The player's lifetime play statistics. The gameplay, statistics and multiplayer code change the
// counters directly; they reach the profile only through writeData, at each progress save.
class ProfileStatsHandler {
public:
    // Multiplayer wins from which the platform's achievement is asked for.
    static constexpr uint32_t kWinsForAchievement = 5;
    static constexpr uint32_t kWinsAchievement = 11;

    explicit ProfileStatsHandler(ProfileStore& store);

    // Hands the nemesis to the statistics handler after reading.
    void load();
    // 0 without a current profile, else 1.
    int32_t writeData();
    // Dropped while the current game state shows a replay.
    void addTicksToPlaytime(uint32_t ticks);
    // True when the achievement was asked for.
    bool checkWinsAchievement();
    void reset();
    void clear();

    // Whether the gameplay counters (playtime, distance, crashes) count now: not in a replay.
    static bool isCounting();

    uint64_t m_playtime = 0;
    uint64_t m_multiplayerPlaytime = 0;
    uint32_t m_multiplayerWins = 0;
    uint32_t m_multiplayerRaces = 0;
    uint32_t m_bPresses = 0;
    uint32_t m_timesPlayed = 0;
    uint32_t m_tracksPlayed = 0;
    uint32_t m_timesDied = 0;
    uint64_t m_distanceDriven = 0;
    uint64_t m_nemesis = 0;

private:
    void unlockWinsAchievement();
    void handNemesisToStatistics();

    ProfileStore& m_store;
};
