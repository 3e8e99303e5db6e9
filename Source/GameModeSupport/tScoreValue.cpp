/*
 * Turns two signed score values into one number that ranks runs by plain comparison, and back
 * again. encodeScoreField maps a value to a field that grows as the result gets better, and
 * packScoreValue puts value 0 above value 1, so value 1 decides only between runs with equal value
 * 0. Unpacking needs the directions used for packing, since the score does not record them.
 */
#include "Source/GameModeSupport/tScoreValue.h"

#include <algorithm>

using score_value::Direction;

uint32_t encodeScoreField(int32_t value, int width, Direction direction)
{
    const int64_t flag = int64_t{1} << (width - 1);
    const int64_t mask = score_value::fieldMagnitudeMask(width);
    // Widened to 64 bits before the negation, because the lowest int32_t has no positive
    // counterpart in 32 bits.
    const int64_t magnitude = std::min<int64_t>(value < 0 ? -int64_t{value} : int64_t{value}, mask);
    const bool negative = value < 0;
    // At width 28 with lower-is-better, 3 becomes 134217727 - 3 = 134217724 and -1 becomes
    // 134217728 + 1 = 134217729, the larger field.
    int64_t field = 0;
    if (direction == Direction::LowerIsBetter)
        field = negative ? (flag | magnitude) : (mask - magnitude);
    else
        field = negative ? (mask - magnitude) : (flag | magnitude);
    return static_cast<uint32_t>(field);
}

int32_t decodeScoreField(uint32_t field, int width, Direction direction)
{
    const int64_t flag = int64_t{1} << (width - 1);
    const int64_t mask = score_value::fieldMagnitudeMask(width);
    const int64_t magnitude = int64_t{field} & mask;
    const bool flagSet = (int64_t{field} & flag) != 0;
    int64_t value = 0;
    if (direction == Direction::LowerIsBetter)
        value = flagSet ? -magnitude : mask - magnitude;
    else
        value = flagSet ? magnitude : magnitude - mask;
    return static_cast<int32_t>(value);
}

ScoreValue packScoreValue(int32_t value0, Direction direction0, int32_t value1, Direction direction1)
{
    ScoreValue packed = encodeScoreField(value0, score_value::kFirstFieldWidth, direction0);
    packed <<= score_value::kSecondFieldWidth;
    packed |= encodeScoreField(value1, score_value::kSecondFieldWidth, direction1);
    return packed << score_value::kLowBits;
}

int32_t unpackFirstScoreValue(ScoreValue score, Direction direction)
{
    const auto field = static_cast<uint32_t>(score >> (score_value::kLowBits + score_value::kSecondFieldWidth));
    return decodeScoreField(field & ((1u << score_value::kFirstFieldWidth) - 1), score_value::kFirstFieldWidth,
                            direction);
}

int32_t unpackSecondScoreValue(ScoreValue score, Direction direction)
{
    // The cast keeps bits 6-37 of the score; the mask below then drops value 0's three lowest bits
    // from them.
    const auto field = static_cast<uint32_t>(score >> score_value::kLowBits);
    return decodeScoreField(field & ((1u << score_value::kSecondFieldWidth) - 1), score_value::kSecondFieldWidth,
                            direction);
}
