#pragma once

#include "Source/GameModeSupport/tScoreValue.h"

#include <cstdint>

class IGameMode;

// A track's medal limits as its track information keeps them: index 0 unset, 1 silver, 2 gold,
// 3 platinum, 4 ultimate; value 0 faults and value 1 milliseconds on a timed track.
struct MedalLimits {
    static constexpr int kCount = 5;
    ScorePair pairs[kCount];

    // Member k (0 or 1) of pair n.
    int32_t get(int n, int k) const { return k == 0 ? pairs[n].value0 : pairs[n].value1; }
};

// The single global score of a finished run, which rewards few faults and a time close to the
// track's medal limits, and the rating curves the progress bars are drawn from: a value becomes a
// fraction of the way from nothing (0) through silver (0.25), gold (0.5), platinum (0.75) and
// ultimate (1.0) to beyond (up to 1.25).
class GlobalScoreCalculator {
public:
    // 0 for leaderboard 0 and for a leaderboard without a track information entry; otherwise
    // computeGlobalScore with the leaderboard's mode, the track's fault factor and limits.
    static int32_t getGlobalScore(uint8_t leaderboardId, int32_t faults, int32_t time);
    static int32_t getGlobalScore(uint8_t leaderboardId, const ScorePair& run);
    // The formula: 0 in the skill game; otherwise from the time rating e and the faults f with the
    // factor x = faultFactor / 100: below 7 faults x^f (x + (1 - x) e) 300 000 + 60 000, from 7 on
    // (606 - f) x 100 + 100 e, at least 10 000 + 100 e; rounded up. NaN gives 0 and values beyond
    // 32 bits saturate.
    static int32_t computeGlobalScore(const IGameMode& mode, uint8_t faultFactor, const MedalLimits& limits,
                                      int32_t faults, int32_t time);

    static double getLowerBetterRating(int32_t value, int k, const MedalLimits& limits);
    static double getHigherBetterRating(int32_t value, int k, const MedalLimits& limits);
    // The bar length of a value in 0..maxScore, by the curve of the mode's value 0 direction: up to
    // a rating of 1 the bar fills to 95 %, the last 5 % stand for the way past ultimate.
    static int32_t getBarScore(int32_t value, int k, const MedalLimits& limits, const IGameMode& mode,
                               uint32_t maxScore);

private:
    struct LeaderboardEntry {
        const IGameMode* mode = nullptr;
        uint8_t faultFactor = 0;
        MedalLimits limits;
    };
    // The game mode of the leaderboard's layout and its track information; false without an entry.
    static bool findLeaderboardEntry(uint8_t leaderboardId, LeaderboardEntry& entry);
};
