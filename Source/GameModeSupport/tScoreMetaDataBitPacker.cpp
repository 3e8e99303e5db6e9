/*
 * Packs the display rules of a skill game's first two score values into one 64-bit word and later
 * reads scores by that word alone, without the game mode at hand. pack appends the fields from the
 * top down and the getters reach them through the shift constants, so the append order, the widths
 * and the shifts must change together. A word of 0 takes its own path in the decoding and text
 * functions, which then treat the score as the standard mode's.
 */
#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"

#include "Source/GameModeSupport/tGameModeRace.h"
#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "kz/base/kzLogSink.h"

namespace score_metadata {

using score_value::Direction;

// Field widths, and each field's lowest bit for value 0; value 1's fields sit 17 bits lower.
constexpr int kTypeBits = 3;
constexpr int kHiddenBits = 3;
constexpr int kLabelBits = 7;
constexpr int kFormatBits = 3;
constexpr int kTypeShift = 26;
constexpr int kLabelShift = 32;
constexpr int kFormatShift = 39;
constexpr int kAscendingShift = 42;
// One value's fields take 1 + 3 + 7 + 3 + 3 = 17 bits, the widths appendConfig appends.
constexpr int kSecondValueOffset = 17;
constexpr int kPayloadShift = 9;

uint64_t mask(int bits)
{
    return (uint64_t{1} << bits) - 1;
}

// acc shifted left by the field's width, with the value held to that width ORed in.
uint64_t append(uint64_t acc, int64_t value, int bits)
{
    // The mask also cuts the sign bits of a negative value; a label of 130 would be stored as 130
    // - 128 = 2.
    return (acc << bits) | (static_cast<uint64_t>(value) & mask(bits));
}

uint64_t appendConfig(uint64_t acc, const ScoreValueConfig& config)
{
    // The field appended first ends up highest. The type comes last and so lands at bit 9 for
    // value 1 and at 9 + 17 = 26 for value 0.
    acc = append(acc, config.sortAscending ? 1 : 0, 1);
    acc = append(acc, config.format, kFormatBits);
    acc = append(acc, config.label, kLabelBits);
    acc = append(acc, config.hidden, kHiddenBits);
    return append(acc, config.type, kTypeBits);
}

// A field of value i (0, or 1 for any other i), 0 without metadata.
int32_t field(uint64_t word, int32_t index, int shiftOfFirst, int bits)
{
    if ((word & ScoreMetaDataBitPacker::kPresent) == 0 || (index != 0 && index != 1))
        return 0;
    // The label of value 1, for example, is read from bit 32 - 17 = 15.
    const int shift = shiftOfFirst - index * kSecondValueOffset;
    return static_cast<int32_t>((word >> shift) & mask(bits));
}

const GameModeZorvan& standardMode()
{
    // Built on the first call and shared by the later ones.
    static const GameModeZorvan standard(IGameMode::Standard);
    return standard;
}

} // namespace score_metadata
using namespace score_metadata;

uint64_t ScoreMetaDataBitPacker::pack(const IGameMode* mode)
{
    const auto* skillGame = dynamic_cast<const GameModeSkillGame*>(mode);
    // The cast of a null mode gives null, so the test ends before mode is dereferenced.
    if (skillGame == nullptr || mode->getModeId() != IGameMode::SkillGame)
        return 0;
    uint64_t word = appendConfig(0, skillGame->getScoreConfig(0));
    word = appendConfig(word, skillGame->getScoreConfig(1));
    // The marker keeps the word nonzero even when every field is 0, which tells it from a word
    // without metadata.
    return (word << kPayloadShift) | kPresent;
}

int32_t ScoreMetaDataBitPacker::getScoreValueCount(uint64_t word)
{
    int32_t count = 2;
    if (word != 0)
        count = ((word >> (kTypeShift - kSecondValueOffset)) & mask(kTypeBits) ? 1 : 0) +
                ((word >> kTypeShift) & mask(kTypeBits) ? 1 : 0);
    KZ_LOG_INFO("getScoreValueCount %d\n", count);
    return count;
}

int32_t ScoreMetaDataBitPacker::getLabel(uint64_t word, int32_t index)
{
    return field(word, index, kLabelShift, kLabelBits);
}

int32_t ScoreMetaDataBitPacker::getFormat(uint64_t word, int32_t index)
{
    return field(word, index, kFormatShift, kFormatBits);
}

int32_t ScoreMetaDataBitPacker::getType(uint64_t word, int32_t index)
{
    return field(word, index, kTypeShift, kTypeBits);
}

int32_t ScoreMetaDataBitPacker::decodeScoreValue(uint64_t word, int32_t index, ScoreValue score)
{
    const bool first = index == 0;
    if (word == 0)
        return first ? unpackFirstScoreValue(score, Direction::LowerIsBetter)
                     : unpackSecondScoreValue(score, Direction::LowerIsBetter);
    // Value 1's flag sits 17 bits below value 0's; any index past 1 reads as value 1.
    const int shift = first ? kAscendingShift : kAscendingShift - kSecondValueOffset;
    const Direction direction = ((word >> shift) & 1) != 0 ? Direction::LowerIsBetter : Direction::HigherIsBetter;
    return first ? unpackFirstScoreValue(score, direction) : unpackSecondScoreValue(score, direction);
}

kz::String ScoreMetaDataBitPacker::getLabelText(uint64_t word, int32_t index)
{
    if (word == 0)
        return standardMode().getLeaderboardLabel(index, false);
    // An empty text id skips the localisation and gives an empty label.
    const char* id = GameModeSkillGame::getLabelText(getLabel(word, index));
    return id[0] != '\0' ? GameModeRace::localize(id) : kz::String();
}

kz::String ScoreMetaDataBitPacker::formatScoreValue(uint64_t word, int32_t index, int32_t value)
{
    if (word == 0)
        return standardMode().formatValue(index, value);
    return GameModeSkillGame::formatByFormat(getFormat(word, index), value);
}
