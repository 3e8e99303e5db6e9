// The global score of a run and the rating curves of the progress bars.

#include <gtest/gtest.h>

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "Source/GameModeSupport/tGlobalScoreCalculator.h"
#include "tests/support/LogCapture.h"

#include <climits>
#include <cmath>

namespace global_score_test {

// Times of a timed track in value 1: silver 90 s, gold 60 s, platinum and ultimate 50 s.
MedalLimits timedLimits()
{
    // The array index is the medal, with silver at 1. Ultimate equals platinum, which selects the
    // rating curve without an ultimate step.
    MedalLimits limits;
    const int32_t times[] = {0, 90000, 60000, 50000, 50000};
    for (int n = 0; n < MedalLimits::kCount; ++n)
        limits.pairs[n].value1 = times[n];
    return limits;
}

// Fills value 0, where timedLimits fills value 1, so the curve tests pass value index 0.
MedalLimits limitsOf(int32_t l0, int32_t l1, int32_t l2, int32_t l3, int32_t l4)
{
    MedalLimits limits;
    const int32_t values[] = {l0, l1, l2, l3, l4};
    for (int n = 0; n < MedalLimits::kCount; ++n)
        limits.pairs[n].value0 = values[n];
    return limits;
}

// A fault factor in percent: each of the first faults halves the part of the score that depends on
// it.
constexpr uint8_t kHalf = 50;

TEST(GlobalScore, FaultsAndTimeGiveTheScoreOfTheFormula)
{
    // Rows with 0 or 1 fault fit 60000 + 150000 x 0.5^faults x (1 + rating): one fault at 90 s
    // gives 60000 + 75000 x 1.25 = 153750. Rows from 7 faults on fit 60000 - 100 x (faults - 6) +
    // 100 x rating, where the part before the rating stops at 10000: 505 faults give 10100 + 25,
    // and 600 give 10000 + 25.
    const GameModeZorvan standard(IGameMode::Standard);
    const MedalLimits limits = timedLimits();
    const struct {
        int32_t faults, time;
        int32_t expected;
    } cases[] = {
        {0, 90000, 247500},  // silver: rating 0.25
        {0, 0, 397500},      // rating 1.25
        {1, 0, 210000},      // one fault caps the rating at 1
        {1, 90000, 153750},
        {7, 90000, 59925},   // 59 900 + 100 e
        {7, 0, 60000},
        {7, 75000, 59938},   // 59 937.5 rounded up
        {505, 90000, 10125},
        {600, 90000, 10025}, // 10 000 + 100 e
        {600, 60000, 10050},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobalScoreCalculator::computeGlobalScore(standard, kHalf, limits, c.faults, c.time), c.expected)
            << c.faults << " " << c.time;
    // The skill game scores 0 for the same input that gives the standard mode 397500.
    GameModeSkillGame skill;
    EXPECT_EQ(GlobalScoreCalculator::computeGlobalScore(skill, kHalf, limits, 0, 0), 0);
}

TEST(GlobalScore, OutOfRangeResultsBecomeWholeNumbers)
{
    const GameModeZorvan standard(IGameMode::Standard);
    // Silver minus platinum is 40000 ms, so for the time INT32_MAX the decay exponent is about
    // -53685 and the rating underflows to exactly 0. Infinity times 0 is then not a number, which
    // must not reach the conversion to int.
    const MedalLimits limits = timedLimits();
    // A factor of 0 and negative faults: 0^-1 is infinite.
    EXPECT_EQ(GlobalScoreCalculator::computeGlobalScore(standard, 0, limits, -1, 0), INT32_MAX);
    // ... and with a rating that has decayed to 0 the product is not a number.
    EXPECT_EQ(GlobalScoreCalculator::computeGlobalScore(standard, 0, limits, -1, INT32_MAX), 0);
}

TEST(GlobalScore, LeaderboardsWithoutATrackEntryScoreNothing)
{
    zvtest::LogCapture quiet;
    EXPECT_EQ(GlobalScoreCalculator::getGlobalScore(0, 0, 1000), 0);
    EXPECT_EQ(GlobalScoreCalculator::getGlobalScore(12, 0, 1000), 0);
    EXPECT_EQ(GlobalScoreCalculator::getGlobalScore(12, ScorePair{0, 1000}), 0);
}

TEST(RatingCurves, LowerIsBetterPassesEachMedalAtItsFraction)
{
    // The two sets differ in the last limit alone. Without a separate ultimate, the rating climbs
    // from 0.75 at 50 to 1.25 at 0, so 25 gives 1.0. With ultimate at 40 it reaches 1.0 there and
    // climbs the last quarter down to 0, so 20 gives 1.125.
    const MedalLimits plain = limitsOf(0, 90, 60, 50, 50);
    const MedalLimits ultimate = limitsOf(0, 90, 60, 50, 40);
    const struct {
        const MedalLimits* limits;
        int32_t value;
        double rating;
    } cases[] = {
        {&plain, 90, 0.25},
        {&plain, 60, 0.5},
        {&plain, 50, 0.75},
        {&plain, 75, 0.375},
        {&plain, 0, 1.25},
        {&plain, 25, 1.0},
        {&plain, 130, std::exp(-1.0) * 0.25}, // beyond silver: decays over silver - platinum
        {&ultimate, 50, 0.75},
        {&ultimate, 45, 0.875},
        {&ultimate, 40, 1.0},
        {&ultimate, 0, 1.25},
        {&ultimate, 20, 1.125},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(GlobalScoreCalculator::getLowerBetterRating(c.value, 0, *c.limits), c.rating) << c.value;
    // Crossed limits take the divisor 1.
    EXPECT_DOUBLE_EQ(GlobalScoreCalculator::getLowerBetterRating(91, 0, limitsOf(0, 90, 90, 90, 90)), std::exp(-1.0) * 0.25);
}

TEST(RatingCurves, HigherIsBetterPassesEachMedalAtItsFraction)
{
    // Up to the last limit the rating is linear between medals: 5 is half of silver and gives
    // 0.125. Above it the gain flattens out: 50 is 10 past ultimate 40, or 20 past platinum 30,
    // and in both rows that is one decay length, hence exp(-1).
    const MedalLimits ultimate = limitsOf(0, 10, 20, 30, 40);
    const MedalLimits plain = limitsOf(0, 10, 20, 30, 30);
    const struct {
        const MedalLimits* limits;
        int32_t value;
        double rating;
    } cases[] = {
        {&ultimate, 0, 0.0},
        {&ultimate, 5, 0.125},
        {&ultimate, 10, 0.25},
        {&ultimate, 20, 0.5},
        {&ultimate, 30, 0.75},
        {&ultimate, 35, 0.875},
        {&ultimate, 40, 1.0},
        {&ultimate, 50, (1.0 - std::exp(-1.0)) * 0.25 + 1.0},
        {&plain, 30, 0.75},
        {&plain, 50, (1.0 - std::exp(-1.0)) * 0.5 + 0.75},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(GlobalScoreCalculator::getHigherBetterRating(c.value, 0, *c.limits), c.rating) << c.value;
    // With the divisor raised to 1, -4 / 1 x 0.25 is -1.0; a negative value is not clamped at this
    // stage.
    EXPECT_DOUBLE_EQ(GlobalScoreCalculator::getHigherBetterRating(-4, 0, limitsOf(0, 0, 20, 30, 40)), -1.0)
        << "a silver limit of 0 counts as 1";
}

TEST(RatingCurves, BarsFillToNinetyFivePercentAtARatingOfOne)
{
    const GameModeZorvan standard(IGameMode::Standard);
    const MedalLimits limits = timedLimits();
    // The bar is 950 x rating here, cut to a whole number and kept within 0 and 1000: 1.25 would
    // give 1187 and stops at 1000, and 0.25 gives 237.5, so 237.
    EXPECT_EQ(GlobalScoreCalculator::getBarScore(0, 1, limits, standard, 1000), 1000);     // 1.25
    EXPECT_EQ(GlobalScoreCalculator::getBarScore(60000, 1, limits, standard, 1000), 475);  // 0.5
    EXPECT_EQ(GlobalScoreCalculator::getBarScore(90000, 1, limits, standard, 1000), 237);  // 0.25
    // A descending skill game draws the higher-is-better curve.
    GameModeSkillGame skill;
    const MedalLimits points = limitsOf(0, 10, 20, 30, 40);
    EXPECT_EQ(GlobalScoreCalculator::getBarScore(20, 0, points, skill, 1000), 475);
    EXPECT_EQ(GlobalScoreCalculator::getBarScore(-20, 0, points, skill, 1000), 0) << "below nothing: empty";
    // Flipping the sort order switches the same limits to the lower-is-better curve. Ultimate 40
    // is not below platinum 30, so the curve without an ultimate step applies: rating 0.9167 x 950
    // is 870.8, cut to 870.
    skill.getScoreConfig(0).sortAscending = true;
    EXPECT_EQ(GlobalScoreCalculator::getBarScore(20, 0, points, skill, 1000), 870) << "(30 - 20) / 30 x 0.5 + 0.75";
}

} // namespace global_score_test
