#pragma once

#include "Source/GameModeSupport/tScoreValue.h"

#include <cstdint>

class IGameMode;

// The decisions taken when a run ends, each a small function of plain values: the medal a run
// earns against its track's limits, the medal notice and prize levels of a catalogue track, the
// user-track notice and save rules, the record rule, the replay size rule and the layout of the
// checkpoint times in the split words.
namespace run_rewards {

// Rider licences below this level see at most a gold medal.
constexpr int32_t kUncappedLicenceLevel = 5;
constexpr int32_t kCappedMedal = 2;
// A replay must stay below this many bytes per unit of the track's replay size multiplier.
constexpr int32_t kReplayBytesPerMultiplier = 5000;

// The medal (0..3) of the run (value0, value1) against the limit pairs bronze .. platinum
// (indices 0..3; pair 0 is never read): the best of platinum, gold and silver whose pair the mode
// finds the run no worse than, bronze otherwise.
int32_t medalOfRun(const IGameMode& judge, int32_t value0, int32_t value1, const ScorePair* limits);

// What a catalogue track's new medal brings.
struct MedalRewards {
    // The new-medal notice (shown, previous) when notify is set.
    bool notify = false;
    int32_t shownMedal = -1;
    int32_t previousMedal = -1;
    // The medal stored for the leaderboard when store is set (uncapped).
    bool store = false;
    int32_t storedMedal = -1;
    // Prize levels firstPrizeLevel .. lastPrizeLevel (none when first > last); level m pays the
    // prize entry's value m + 1.
    int32_t firstPrizeLevel = 0;
    int32_t lastPrizeLevel = -1;
};
// Nothing unless newMedal is above previous; below licence level 5 the shown medal and the prize
// levels stop at gold, while the uncapped medal is stored.
MedalRewards medalRewards(int32_t newMedal, int32_t previousMedal, int32_t licenceLevel);

// The user-track notice (shown, previous) of a run that earned newMedal over previous.
struct MedalNotice {
    bool notify = false;
    int32_t shownMedal = -1;
    int32_t previousMedal = -1;
};
// Only when newMedal is above previous; below licence level 5 both are capped at gold and the
// notice is shown only when the capped new medal is above the capped previous one.
MedalNotice userTrackNotice(int32_t newMedal, int32_t previousMedal, int32_t licenceLevel);

// Whether a run with newKey beats the stored key: a stored key of 0 is no record; otherwise the
// run must be above it as a signed 64-bit number.
bool beatsStoredKey(ScoreValue storedKey, ScoreValue newKey);

// A user-track run is saved when it is valid and the player's own stored score (ownedByPlayer)
// does not hold a key at least as good.
bool saveUserTrackScore(bool valid, bool ownedByPlayer, ScoreValue storedKey, ScoreValue newKey);

// The replay limit in bytes of a track's replay size multiplier.
int32_t replayLimit(int32_t multiplier);
// Whether a replay of size bytes is attached: the track has replays (setting not 0), the replay
// is not empty and it stays below the limit.
bool attachReplay(int32_t replaySetting, int32_t multiplier, int32_t size);

// ORs the times of the intermediate checkpoints (count of them, in track order) into the split
// words, two per word: time i into the low half of word i / 2 when i is even, the high half when
// it is odd. The caller clears the words.
void packCheckpointTimes(const int32_t* times, int32_t count, uint64_t* words, int32_t wordCount);

} // namespace run_rewards
