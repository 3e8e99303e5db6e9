// Leaderboard rows as the back end hands them over: each 20-byte record of the input is a shared
// track's score metadata word, a packed score (both little-endian u64) and a value to format
// (little-endian i32). Every reader of them runs: the value count, each value's type, label and
// format, its decoded value, label text and formatted text, for values 0 and 1 and an index past
// them. The count is 0 to 2 and every field keeps to its bits; a decoded value, packed again in
// either direction and decoded, stays the same.

#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/GameModeSupport/tScoreValue.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The value as a field of its width and back, in both directions: a decoded value is always one a
// field holds.
void checkField(int32_t value, int width)
{
    using score_value::Direction;
    for (Direction direction : {Direction::LowerIsBetter, Direction::HigherIsBetter})
        check(decodeScoreField(encodeScoreField(value, width, direction), width, direction) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (kz::setLogSink(quiet), true);
    (void)silenced;
    kz::ByteReader in(data, static_cast<int>(size), kz::ByteOrder::Little);
    while (in.remaining() >= 20) {
        const uint64_t word = in.u64();
        const ScoreValue score = in.u64();
        const int32_t value = static_cast<int32_t>(in.u32());
        const int32_t count = ScoreMetaDataBitPacker::getScoreValueCount(word);
        check(count >= 0 && count <= 2);
        for (int32_t index : {0, 1, 2, -1}) {
            check(ScoreMetaDataBitPacker::getType(word, index) >= 0 && ScoreMetaDataBitPacker::getType(word, index) < 8);
            check(ScoreMetaDataBitPacker::getFormat(word, index) >= 0 && ScoreMetaDataBitPacker::getFormat(word, index) < 8);
            check(ScoreMetaDataBitPacker::getLabel(word, index) >= 0 && ScoreMetaDataBitPacker::getLabel(word, index) < 128);
            const int32_t decoded = ScoreMetaDataBitPacker::decodeScoreValue(word, index, score);
            checkField(decoded, index == 0 ? score_value::kFirstFieldWidth : score_value::kSecondFieldWidth);
            ScoreMetaDataBitPacker::getLabelText(word, index);
            ScoreMetaDataBitPacker::formatScoreValue(word, index, decoded);
            ScoreMetaDataBitPacker::formatScoreValue(word, index, value);
        }
    }
    return 0;
}
