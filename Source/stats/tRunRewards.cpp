/*
 * Decides what a finished run brings: its medal, the notices and prize levels that follow, whether
 * a score or replay is kept, and how checkpoint times are packed. The functions share no state and
 * work on their arguments alone; medals are plain numbers, the higher the better.
 */
#include "Source/stats/tRunRewards.h"

#include "Source/GameModeSupport/tGameMode.h"

#include <algorithm>

namespace run_rewards {

int32_t medalOfRun(const IGameMode& judge, int32_t value0, int32_t value1, const ScorePair* limits)
{
    int32_t medal = IGameMode::Platinum;
    // A positive comparison means the run is worse than that limit, so the search steps down; it
    // stops before pair 0, which leaves bronze.
    while (medal >= IGameMode::Silver && judge.compareToRecord(value0, value1, limits[medal]) > 0)
        --medal;
    return std::max(medal, static_cast<int32_t>(IGameMode::Bronze));
}

MedalRewards medalRewards(int32_t newMedal, int32_t previousMedal, int32_t licenceLevel)
{
    MedalRewards rewards;
    if (newMedal <= previousMedal)
        return rewards;
    // At licence level 3, medal 3 over a previous 2 is shown as 2: no notice, medal 3 stored, and
    // prize levels 3 to 2, an empty range.
    const int32_t shown = licenceLevel < kUncappedLicenceLevel ? std::min(newMedal, kCappedMedal) : newMedal;
    if (shown > previousMedal) {
        rewards.notify = true;
        rewards.shownMedal = shown;
        rewards.previousMedal = previousMedal;
    }
    rewards.store = true;
    rewards.storedMedal = newMedal;
    rewards.firstPrizeLevel = previousMedal + 1;
    rewards.lastPrizeLevel = shown;
    return rewards;
}

MedalNotice userTrackNotice(int32_t newMedal, int32_t previousMedal, int32_t licenceLevel)
{
    MedalNotice notice;
    if (previousMedal >= newMedal)
        return notice;
    int32_t shown = newMedal;
    int32_t previous = previousMedal;
    if (licenceLevel < kUncappedLicenceLevel) {
        shown = std::min(newMedal, kCappedMedal);
        // With both sides capped, a step from 2 to 3 reads as 2 to 2 and gives no notice.
        previous = std::min(previousMedal, kCappedMedal);
        if (shown <= previous)
            return notice;
    }
    notice.notify = true;
    notice.shownMedal = shown;
    notice.previousMedal = previous;
    return notice;
}

bool beatsStoredKey(ScoreValue storedKey, ScoreValue newKey)
{
    return storedKey == 0 || static_cast<int64_t>(storedKey) < static_cast<int64_t>(newKey);
}

bool saveUserTrackScore(bool valid, bool ownedByPlayer, ScoreValue storedKey, ScoreValue newKey)
{
    return valid && (!ownedByPlayer || beatsStoredKey(storedKey, newKey));
}

int32_t replayLimit(int32_t multiplier)
{
    // The product is taken in 64 bits: 500000 times 5000 is 2500000000, which is clamped to
    // INT32_MAX instead of overflowing.
    const int64_t limit = static_cast<int64_t>(multiplier) * kReplayBytesPerMultiplier;
    return static_cast<int32_t>(std::clamp<int64_t>(limit, 0, INT32_MAX));
}

bool attachReplay(int32_t replaySetting, int32_t multiplier, int32_t size)
{
    return replaySetting != 0 && size > 0 && size < replayLimit(multiplier);
}

void packCheckpointTimes(const int32_t* times, int32_t count, uint64_t* words, int32_t wordCount)
{
    for (int32_t i = 0; i < count && i / 2 < wordCount; ++i) {
        // Going through uint32_t keeps a negative time from spreading its sign bits into the other
        // half of the word.
        const uint64_t time = static_cast<uint32_t>(times[i]);
        words[i / 2] |= (i % 2 == 0) ? time : time << 32;
    }
}

} // namespace run_rewards
