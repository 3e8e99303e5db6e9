#pragma once

#include <cstdint>

// The packed score of a run: one 64-bit value in which a larger number is a better result. Value 0
// sits in bits 35-62 (flag bit 62), value 1 in bits 6-34 (flag bit 34); bits 0-5 and bit 63 are 0
// in every score the game builds. 0 is never a run's score: tables use it for "no score".
using ScoreValue = uint64_t;

// A record or medal limit: value 0 (faults) and value 1 (milliseconds) of a run.
struct ScorePair {
    int32_t value0 = 0;
    int32_t value1 = 0;
};

namespace score_value {

constexpr int kFirstFieldWidth = 28;
constexpr int kSecondFieldWidth = 29;
constexpr int kLowBits = 6;
constexpr ScoreValue kLowBitsMask = 0x3F;

// Whether a smaller value is the better one (faults, times) or a larger one.
enum class Direction { LowerIsBetter, HigherIsBetter };

// The largest magnitude a field of that width keeps: 2^(width-1) - 1.
constexpr int64_t fieldMagnitudeMask(int width)
{
    return (int64_t{1} << (width - 1)) - 1;
}

} // namespace score_value

// One score value as a field of width bits (28 or 29) in which a larger field is a better value.
// Values whose magnitude does not fit the field are held to the largest magnitude it keeps, so
// that they never reach the neighbouring field.
uint32_t encodeScoreField(int32_t value, int width, score_value::Direction direction);
// The value of a field of width bits; bits above the field are ignored.
int32_t decodeScoreField(uint32_t field, int width, score_value::Direction direction);

// ((field 0 << 29) | field 1) << 6.
ScoreValue packScoreValue(int32_t value0, score_value::Direction direction0, int32_t value1,
                          score_value::Direction direction1);
int32_t unpackFirstScoreValue(ScoreValue score, score_value::Direction direction);
int32_t unpackSecondScoreValue(ScoreValue score, score_value::Direction direction);
