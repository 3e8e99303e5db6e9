/*
 * Rates a value against a track's medal limits and turns ratings into a global score or a bar
 * length. A rating grows by 0.25 per medal stretch and can pass 1.0 for a run beyond the best
 * limit. For a global score the leaderboard id is resolved to mode, fault factor and limits, then
 * the time is rated and weighted by the faults. Lookup failures and skill-game tracks score 0.
 */
#include "Source/GameModeSupport/tGlobalScoreCalculator.h"

#include "Source/GameModeSupport/tGameMode.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/tGameBase.h"
#include "kz/base/kzLogSink.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace global_score {

// Slots in MedalLimits, matching the shift by one in findLeaderboardEntry.
constexpr int kSilver = 1;
constexpr int kGold = 2;
constexpr int kPlatinum = 3;
constexpr int kUltimate = 4;
constexpr int32_t kFewFaults = 7;

// x^n by repeated squaring; a negative n gives the reciprocal.
double power(double x, int32_t n)
{
    // Negated as an unsigned number, since -INT32_MIN would overflow. For n = 5, binary 101, the
    // loop multiplies in x and then x^4.
    uint32_t exponent = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    double result = 1.0;
    double square = x;
    while (exponent != 0) {
        if ((exponent & 1u) != 0)
            result *= square;
        square *= square;
        exponent >>= 1;
    }
    return n < 0 ? 1.0 / result : result;
}

// The divisor, or the fallback when it is not positive.
double positiveOr(double divisor, double fallback)
{
    // NaN fails the comparison as well and gives the fallback.
    return divisor > 0.0 ? divisor : fallback;
}

// Rounded up; NaN gives 0 and values beyond 32 bits saturate.
int32_t ceilToInt(double value)
{
    if (std::isnan(value))
        return 0;
    const double up = std::ceil(value);
    // Converting a double outside the range of int32_t is undefined, so both ends are caught
    // before the cast.
    if (up >= static_cast<double>(INT32_MAX))
        return INT32_MAX;
    if (up <= static_cast<double>(INT32_MIN))
        return INT32_MIN;
    return static_cast<int32_t>(up);
}

} // namespace global_score
using namespace global_score;

// With limits 60000, 50000, 40000 and 30000 from silver to ultimate, 45000 rates 0.625 and 35000
// rates 0.875.
double GlobalScoreCalculator::getLowerBetterRating(int32_t value, int k, const MedalLimits& limits)
{
    const double x = value;
    const double l0 = limits.get(0, k);
    const double l1 = limits.get(kSilver, k);
    const double l2 = limits.get(kGold, k);
    const double l3 = limits.get(kPlatinum, k);
    double l4 = limits.get(kUltimate, k);
    double top = 1.0;
    // Without an ultimate limit better than platinum the platinum stretch reaches up to 1.25.
    if (!(l4 < l3)) {
        // The stretch now runs from the platinum limit down to 0: with platinum at 40000, a value
        // of 20000 gives 0.5 * 0.5 + 0.75 = 1.0.
        top = 1.25;
        l4 = 0.0;
    }
    if (x < l4)
        return (l4 - x) / positiveOr(l4 - l0, 1.0) * 0.25 + 1.0;
    if (x < l3)
        return (l3 - x) / positiveOr(l3 - l4, 1.0) * (top - 0.75) + 0.75;
    // No guard is needed on this divisor: x is at least l3 and below l2 here, so l2 - l3 is
    // positive. The next stretch works the same way.
    if (x < l2)
        return (l2 - x) * 0.25 / (l2 - l3) + 0.5;
    if (x < l1)
        return (l1 - x) * 0.25 / (l1 - l2) + 0.25;
    // Starts at 0.25 on the silver limit and decays towards 0, so a slower run still rates lower.
    return std::exp((l1 - x) / positiveOr(l1 - l3, 1.0)) * 0.25;
}

double GlobalScoreCalculator::getHigherBetterRating(int32_t value, int k, const MedalLimits& limits)
{
    const double x = value;
    const double l1 = limits.get(kSilver, k);
    const double l2 = limits.get(kGold, k);
    const double l3 = limits.get(kPlatinum, k);
    const double l4 = limits.get(kUltimate, k);
    if (x < l1)
        return x / (l1 == 0.0 ? 1.0 : l1) * 0.25;
    if (x < l2)
        return (x - l1) * 0.25 / (l2 - l1) + 0.25;
    if (x < l3)
        return (x - l2) * 0.25 / (l3 - l2) + 0.5;
    // Without a better ultimate limit the rating climbs from 0.75 towards 1.25 along a curve, as a
    // higher-is-better value has no natural end.
    if (!(l4 > l3))
        return (1.0 - std::exp((l3 - x) / positiveOr(l3 - l1, 1.0))) * 0.5 + 0.75;
    if (x < l4)
        return (x - l3) * 0.25 / (l4 - l3) + 0.75;
    return (1.0 - std::exp((l4 - x) / positiveOr(l4 - l3, positiveOr(l4 - l1, 1.0)))) * 0.25 + 1.0;
}

int32_t GlobalScoreCalculator::getBarScore(int32_t value, int k, const MedalLimits& limits, const IGameMode& mode,
                                           uint32_t maxScore)
{
    const double rating =
        mode.isLowerBetter(0) ? getLowerBetterRating(value, k, limits) : getHigherBetterRating(value, k, limits);
    // Ratings up to 1.0 fill 95 percent of the bar and the last 5 percent shows the rest, full at
    // 1.25. A rating of 0.625 with maxScore 1000 gives 593.
    double bar = rating <= 1.0 ? rating * 0.95 : (rating - 1.0) * 0.2 + 0.95;
    // A value below nothing draws an empty bar.
    bar = std::clamp(bar, 0.0, 1.0);
    return static_cast<int32_t>(static_cast<uint32_t>(bar * maxScore));
}

int32_t GlobalScoreCalculator::computeGlobalScore(const IGameMode& mode, uint8_t faultFactor,
                                                  const MedalLimits& limits, int32_t faults, int32_t time)
{
    if (mode.getModeId() == IGameMode::SkillGame)
        return 0;
    const int32_t t = mode.getTimeValue(faults, time);
    const int32_t f = mode.getFaultValue(faults, time);
    const double x = faultFactor / 100.0;
    double e = getLowerBetterRating(t, 1, limits);
    // Only a run without faults can earn more than the full time rating.
    if (f > 0)
        e = std::min(e, 1.0);
    double score = 0.0;
    // With a factor of 90, a faultless run scores 360000 at e = 1 and nears 330000 as e falls to
    // 0, which is what one fault scores at e = 1.
    if (f < kFewFaults)
        score = power(x, f) * (x + (1.0 - x) * e) * 300000.0 + 60000.0;
    else
        score = static_cast<double>(100 - std::min<int64_t>(int64_t{f} - 506, 0)) * 100.0 + e * 100.0;
    return ceilToInt(score);
}

int32_t GlobalScoreCalculator::getGlobalScore(uint8_t leaderboardId, int32_t faults, int32_t time)
{
    if (leaderboardId == 0)
        return 0;
    LeaderboardEntry entry;
    if (!findLeaderboardEntry(leaderboardId, entry) || entry.mode == nullptr)
        return 0;
    KZ_LOG_INFO("fault factor %f\n", entry.faultFactor / 100.0);
    return computeGlobalScore(*entry.mode, entry.faultFactor, entry.limits, faults, time);
}

int32_t GlobalScoreCalculator::getGlobalScore(uint8_t leaderboardId, const ScorePair& run)
{
    return getGlobalScore(leaderboardId, run.value0, run.value1);
}

bool GlobalScoreCalculator::findLeaderboardEntry(uint8_t leaderboardId, LeaderboardEntry& entry)
{
    const GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pTrackInfoManager == nullptr || game->m_pGameModeSupport == nullptr)
        return false;
    const TrackInfoManager& tracks = *game->m_pTrackInfoManager;
    const TrackInfo* track = tracks.getTrackInfoByLeaderboard(leaderboardId);
    if (track == nullptr)
        return false;
    entry.mode = tracks.getGameModeSupportForLB(*game->m_pGameModeSupport, leaderboardId, false);
    entry.faultFactor = track->factor;
    // Slot 0 keeps its default, as the loop fills from slot 1, silver, upwards.
    entry.limits = MedalLimits();
    for (int i = 0; i < TrackInfo::LimitCount; ++i)
        entry.limits.pairs[i + 1] = ScorePair{track->limits[i].faults, track->limits[i].time};
    return true;
}
