/*
 * Scores a run by faults and time, passed around as value 0 and value 1. Live values come from the
 * race helpers, and the same pair can be validated, packed into one sortable number, unpacked,
 * formatted or compared. The run time is fetched through a virtual method, so a derived mode can
 * change how time is taken and keep the rest.
 */
#include "Source/GameModeSupport/tGameModeZorvan.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/track/tTrack.h"

#include <algorithm>
#include <climits>

namespace game_mode_zorvan {

using score_value::Direction;

} // namespace game_mode_zorvan

int32_t GameModeZorvan::getTimeValue(int32_t value0, int32_t value1) const
{
    (void)value0;
    return value1;
}

int32_t GameModeZorvan::getFaultValue(int32_t value0, int32_t value1) const
{
    (void)value1;
    return value0;
}

bool GameModeZorvan::withinBounds(int32_t value0, int32_t value1, uint32_t faultLimit, uint32_t timeLimit)
{
    const auto faults = static_cast<uint32_t>(value0);
    const auto time = static_cast<uint32_t>(value1);
    // The casts turn a negative number into a huge one, which fails the upper bound: -1 becomes
    // 4294967295. With the standard limits the largest accepted run is 499 faults and 1799999 ms.
    return faults < faultLimit && time >= 1 && time < timeLimit;
}

bool GameModeZorvan::isValidScore(int32_t value0, int32_t value1) const
{
    return withinBounds(value0, value1, kFaultLimit, kTimeLimit);
}

// Packing and both decoders must use the same directions, or the decoded values would not match
// what was packed.
ScoreValue GameModeZorvan::packScore(int32_t value0, int32_t value1) const
{
    return packScoreValue(value0, game_mode_zorvan::Direction::LowerIsBetter, value1,
                          game_mode_zorvan::Direction::LowerIsBetter);
}

int32_t GameModeZorvan::decodeFirstValue(ScoreValue score) const
{
    return unpackFirstScoreValue(score, game_mode_zorvan::Direction::LowerIsBetter);
}

int32_t GameModeZorvan::decodeSecondValue(ScoreValue score) const
{
    return unpackSecondScoreValue(score, game_mode_zorvan::Direction::LowerIsBetter);
}

uint32_t GameModeZorvan::getScoreLowBits(ScoreValue score) const
{
    return static_cast<uint32_t>(score & score_value::kLowBitsMask);
}

bool GameModeZorvan::hasScoreValue(int32_t index) const
{
    // As an unsigned number -1 is far above 2, so one comparison rejects negative indexes too.
    return static_cast<uint32_t>(index) < 2;
}

int32_t GameModeZorvan::runTime() const
{
    const Track* track = GameModeRace::track();
    return track != nullptr ? GameModeRace::finishedOrClockTime(*track) : 0;
}

int32_t GameModeZorvan::getScoreValue(int32_t index) const
{
    const Track* track = GameModeRace::track();
    if (track == nullptr)
        return 0;
    if (index == 0)
        return GameModeRace::firstLocalBikeFaults(*track);
    // Goes through the virtual runTime, which is where the supercross mode puts in its own time.
    if (index == 1)
        return runTime();
    return 0;
}

kz::String GameModeZorvan::formatScoreValue(int32_t index) const
{
    return formatValue(index, getScoreValue(index));
}

kz::String GameModeZorvan::formatValue(int32_t index, int32_t value) const
{
    if (index == 0) {
        kz::String text;
        text.format("%d", value);
        return text;
    }
    if (index == 1)
        return GameUtils::formatTimeValue(value, true);
    return kz::String();
}

kz::String GameModeZorvan::getLeaderboardLabel(int32_t index, bool excludeHidden) const
{
    (void)excludeHidden;
    if (index == 0)
        return GameModeRace::localize("LB_LABEL_FAULTS");
    if (index == 1)
        return GameModeRace::localize("LB_LABEL_TIME");
    return kz::String();
}

int32_t GameModeZorvan::getScoreValueCount() const
{
    return 2;
}

bool GameModeZorvan::isLowerBetter(int32_t index) const
{
    (void)index;
    return true;
}

int32_t GameModeZorvan::getStatId(int32_t kind) const
{
    // Kinds without a case, such as 4, fall to kNoStatId; the ids are not consecutive, so they
    // cannot be computed from the kind.
    switch (kind) {
    case 1:
        return 100;
    case 2:
        return 101;
    case 3:
        return 102;
    case 5:
        return 104;
    case 6:
        return 105;
    case 7:
        return 134;
    case 8:
        return 159;
    default:
        return kNoStatId;
    }
}

int32_t GameModeZorvan::compareToRecord(int32_t value0, int32_t value1, const ScorePair& record) const
{
    const auto a0 = static_cast<uint32_t>(value0);
    const auto a1 = static_cast<uint32_t>(value1);
    const auto r0 = static_cast<uint32_t>(record.value0);
    const auto r1 = static_cast<uint32_t>(record.value1);
    // The worse test must come first. A run of 2 faults and 50000 ms against a record of 3 and
    // 40000 gives 1, because its time is higher; -1 needs one value lower and the other no higher.
    if (a0 > r0 || a1 > r1)
        return 1;
    if (a0 < r0 || a1 < r1)
        return -1;
    return 0;
}

int32_t GameModeZorvan::compareScores(int32_t index, int32_t value, int32_t reference) const
{
    if (index != 0 && index != 1)
        return 0;
    // Negative means the value is better. The subtraction is done in 64 bits because INT32_MIN
    // minus 1 does not fit in 32; the clamp then returns INT32_MIN and keeps the sign.
    const int64_t difference = int64_t{value} - int64_t{reference};
    return static_cast<int32_t>(std::clamp<int64_t>(difference, INT32_MIN, INT32_MAX));
}
