/*
 * Checks that two values pack into one 64-bit score whose plain integer order is the ranking, the
 * larger number being the better run. Bit 63 stays clear, the first value takes the 28 bits below
 * it, the second the next 29, and the low six bits are 0. Since the first field sits higher, the
 * second decides only between equal first values. A score does not record its directions, so
 * decoding must use the ones it was packed with. The tests go from exact words through single
 * fields and random pairs to values too large for a field, and end with the limits each timed mode
 * accepts.
 */
#include "Source/GameModeSupport/tGameModeEndurance.h"
#include "Source/GameModeSupport/tGameModeSuperCross.h"
#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "Source/GameModeSupport/tScoreValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace score_value_test {

using score_value::Direction;

// Packed scores leave this bit clear; a value that overflowed the first field would show up here.
constexpr ScoreValue kTopBit = ScoreValue{1} << 63;

TEST(ScoreValueTest, PacksKnownRunsExactlyAndDecodesThemBack)
{
    const GameModeZorvan standard(IGameMode::Standard);
    struct Case {
        int32_t value0;
        int32_t value1;
        ScoreValue packed;
    };
    // In a lower-is-better field a value v of 0 or more is stored as the half range minus 1 minus
    // v. For 0 and 61234 the first field is 0x7FFFFFF and the second 0xFFFFFFF - 0xEF32 =
    // 0xFFF10CD. Shifted left by 35 and by 6 and joined, they give 0x3FFFFFFBFFC43340.
    const Case cases[] = {
        {0, 61234, 0x3FFFFFFBFFC43340ull},
        {3, 61234, 0x3FFFFFE3FFC43340ull},
        {0, 1, 0x3FFFFFFBFFFFFF80ull},
        {499, 1799999, 0x3FFFF063F9223000ull},
        {0, 0, 0x3FFFFFFBFFFFFFC0ull},
        {1000002, 61234, 0x3F85EDEBFFC43340ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value0 << ", " << c.value1);
        const ScoreValue packed = standard.packScore(c.value0, c.value1);
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(standard.decodeFirstValue(packed), c.value0);
        EXPECT_EQ(standard.decodeSecondValue(packed), c.value1);
        EXPECT_EQ(standard.getScoreLowBits(packed), 0u);
    }
    // A time of 0 packs and decodes, but is no run's score.
    EXPECT_FALSE(standard.isValidScore(0, 0));

    // Both values higher-is-better, through the field codec alone.
    const ScoreValue skill = packScoreValue(120, Direction::HigherIsBetter, 5, Direction::HigherIsBetter);
    // Higher-is-better fields add half their range instead: 2^27 + 120 shifted left by 35 gives
    // 0x400003C000000000, and 2^28 + 5 shifted left by 6 gives 0x400000140.
    EXPECT_EQ(skill, 0x400003C400000140ull);
    EXPECT_EQ(unpackFirstScoreValue(skill, Direction::HigherIsBetter), 120);
    EXPECT_EQ(unpackSecondScoreValue(skill, Direction::HigherIsBetter), 5);
}

TEST(ScoreValueTest, FieldsOrderValuesBestFirstInBothDirections)
{
    // Lower is better: ..., -2, -1, 0, 1, 2, ... from the largest field down; higher is better the
    // other way round. Each value decodes back.
    const int32_t values[] = {-1000, -5, -1, 0, 1, 5, 1000};
    // 28 and 29 bits are the widths of the first and the second field of a packed score.
    for (const int width : {28, 29}) {
        for (size_t i = 0; i + 1 < std::size(values); ++i) {
            SCOPED_TRACE(testing::Message() << "width " << width << " value " << values[i]);
            EXPECT_GT(encodeScoreField(values[i], width, Direction::LowerIsBetter),
                      encodeScoreField(values[i + 1], width, Direction::LowerIsBetter));
            EXPECT_LT(encodeScoreField(values[i], width, Direction::HigherIsBetter),
                      encodeScoreField(values[i + 1], width, Direction::HigherIsBetter));
            for (const Direction direction : {Direction::LowerIsBetter, Direction::HigherIsBetter})
                EXPECT_EQ(decodeScoreField(encodeScoreField(values[i], width, direction), width, direction),
                          values[i]);
        }
    }
}

TEST(ScoreValueTest, LargerPackedScoreIsTheBetterRun)
{
    const GameModeZorvan standard(IGameMode::Standard);
    // The fixed seed repeats the same pairs on each run of a build, so a failure can be
    // reproduced. The ranges below are the ones the Standard mode accepts as valid.
    std::mt19937 random(106);
    std::uniform_int_distribution<int32_t> faults(0, 499);
    std::uniform_int_distribution<int32_t> times(1, 1799999);
    for (int i = 0; i < 100000; ++i) {
        const int32_t a0 = faults(random), a1 = times(random);
        // Every fourth pair shares its faults, so that the times decide.
        const int32_t b0 = i % 4 == 0 ? a0 : faults(random), b1 = times(random);
        const ScoreValue a = standard.packScore(a0, a1);
        const ScoreValue b = standard.packScore(b0, b1);
        // This is the ranking written out by hand, fewer faults first and then the shorter time,
        // against which the integer comparison is checked.
        const bool aBetter = a0 < b0 || (a0 == b0 && a1 < b1);
        const bool same = a0 == b0 && a1 == b1;
        if (same)
            ASSERT_EQ(a, b);
        else
            ASSERT_EQ(a > b, aBetter) << a0 << ", " << a1 << " against " << b0 << ", " << b1;
        // A stray bit at either end would take part in the integer comparison, bit 63 even
        // outranking the faults.
        ASSERT_EQ(a & (kTopBit | score_value::kLowBitsMask), 0u);
    }
    // Fewer faults win over any time.
    EXPECT_GT(standard.packScore(0, 1799999), standard.packScore(1, 1));
    // A negative value decodes back and ranks above every non-negative one.
    const ScoreValue negative = standard.packScore(-5, 61234);
    EXPECT_EQ(standard.decodeFirstValue(negative), -5);
    EXPECT_GT(negative, standard.packScore(0, 1));
}

TEST(ScoreValueTest, ValuesBeyondAFieldAreHeldToItsEdge)
{
    // Held to the largest magnitude, each value stays in its own field: the neighbours and the
    // top and low bits are untouched, and the order within the field holds.
    constexpr int32_t kFirstMax = (1 << 27) - 1;
    // The second field is one bit wider than the first, so its limit is 268435455 against
    // 134217727. The limits are symmetric: INT32_MIN is held to minus the same number.
    constexpr int32_t kSecondMax = (1 << 28) - 1;
    struct Case {
        int32_t value0;
        Direction direction0;
        int32_t value1;
        Direction direction1;
        int32_t decoded0;
        int32_t decoded1;
    };
    // Each of the first four rows pairs an extreme value with a small one in the other field. In
    // the third, an unclamped INT32_MAX in the second field would carry into the first and change
    // the 3. The last row drives both fields to their worst edge at once.
    const Case cases[] = {
        {INT32_MAX, Direction::HigherIsBetter, 7, Direction::LowerIsBetter, kFirstMax, 7},
        {INT32_MIN, Direction::HigherIsBetter, 7, Direction::LowerIsBetter, -kFirstMax, 7},
        {3, Direction::LowerIsBetter, INT32_MAX, Direction::HigherIsBetter, 3, kSecondMax},
        {3, Direction::LowerIsBetter, INT32_MIN, Direction::LowerIsBetter, 3, -kSecondMax},
        {INT32_MAX, Direction::LowerIsBetter, INT32_MIN, Direction::HigherIsBetter, kFirstMax, -kSecondMax},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value0 << ", " << c.value1);
        const ScoreValue packed = packScoreValue(c.value0, c.direction0, c.value1, c.direction1);
        EXPECT_EQ(packed & (kTopBit | score_value::kLowBitsMask), 0u);
        EXPECT_EQ(unpackFirstScoreValue(packed, c.direction0), c.decoded0);
        EXPECT_EQ(unpackSecondScoreValue(packed, c.direction1), c.decoded1);
    }
    // A huge higher-is-better value still ranks best, and no better than the field's edge.
    EXPECT_EQ(encodeScoreField(INT32_MAX, 28, Direction::HigherIsBetter),
              encodeScoreField(kFirstMax, 28, Direction::HigherIsBetter));
    EXPECT_GT(encodeScoreField(INT32_MAX, 28, Direction::HigherIsBetter),
              encodeScoreField(kFirstMax - 1, 28, Direction::HigherIsBetter));
}

TEST(ScoreValueTest, ValidityBoundsOfTheTimedModes)
{
    const GameModeZorvan standard(IGameMode::Standard);
    const GameModeSuperCross supercross;
    const GameModeEndurance endurance;
    struct Case {
        const IGameMode* mode;
        int32_t value0;
        int32_t value1;
        bool valid;
    };
    // The rows sit on both sides of each limit: faults from 0 to 499, or to 11999 in endurance,
    // and a time of at least 1 and below 1800000, or below 43200000 in endurance.
    const Case cases[] = {
        {&standard, 499, 1, true},          {&standard, 500, 1, false},
        {&standard, 0, 0, false},           {&standard, 0, 1799999, true},
        {&standard, 0, 1800000, false},     {&standard, -1, 1000, false},
        {&standard, 0, -1, false},          {&supercross, 499, 1799999, true},
        {&supercross, 500, 1, false},       {&supercross, 0, 1800000, false},
        {&endurance, 11999, 1, true},       {&endurance, 12000, 1, false},
        {&endurance, 0, 0, false},          {&endurance, 0, 43199999, true},
        {&endurance, 0, 43200000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode->getModeId() << ": " << c.value0 << ", " << c.value1);
        EXPECT_EQ(c.mode->isValidScore(c.value0, c.value1), c.valid);
    }
}

} // namespace score_value_test
