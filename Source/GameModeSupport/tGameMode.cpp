/*
 * Supplies the answers a mode gives when it does not override them, and builds the sort key and
 * the medal on the mode's own virtual methods. Both results read the running race through
 * getScoreValue at the moment of the call.
 */
#include "Source/GameModeSupport/tGameMode.h"

#include "Source/GameModeSupport/tGameModeRace.h"

#include <algorithm>
#include <climits>

int32_t IGameMode::getVisibleValueCount(bool excludeHidden) const
{
    (void)excludeHidden;
    return 2;
}

bool IGameMode::comparesSecondValue() const
{
    return true;
}

uint64_t IGameMode::packEndPosition() const
{
    return 0;
}

kz::Vector3<float> IGameMode::unpackEndPosition(uint64_t packed) const
{
    (void)packed;
    return kz::Vector3<float>(0.0f, 0.0f, 0.0f);
}

bool IGameMode::raisesSortKey(uint8_t leaderboardId)
{
    return leaderboardId == 72 || leaderboardId == 74 || leaderboardId == 79 || leaderboardId == 81;
}

ScoreValue IGameMode::getSortKey(uint8_t leaderboardId) const
{
    int64_t value0 = getScoreValue(0);
    // The sum is taken in 64 bits and capped before it is narrowed: 2147000000 + 1000000 would
    // pass INT32_MAX and becomes 2147483647 instead of wrapping to a negative value.
    if (raisesSortKey(leaderboardId))
        value0 = std::min<int64_t>(value0 + kSortKeyRaise, INT32_MAX);
    return packScore(static_cast<int32_t>(value0), getScoreValue(1));
}

int32_t IGameMode::getMedal() const
{
    const IGameMode* judge = GameModeRace::currentMode();
    if (judge == nullptr)
        judge = this;
    const int32_t value0 = getScoreValue(0);
    const int32_t value1 = getScoreValue(1);
    // Runs from the best medal down, so the first limit met decides; a medal whose limit cannot be
    // read is passed over.
    for (int32_t medal = Platinum; medal >= Silver; --medal) {
        ScorePair limit;
        if (GameModeRace::medalLimit(medal, limit) && judge->compareToRecord(value0, value1, limit) <= 0)
            return medal;
    }
    return Bronze;
}
