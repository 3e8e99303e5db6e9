// The score metadata word of a shared track: packing the skill game's values 0 and 1, reading the
// fields back and decoding, labelling and formatting packed scores through it.

#include <gtest/gtest.h>

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tGameModeZorvan.h"
#include "Source/GameModeSupport/tScoreMetaDataBitPacker.h"
#include "Source/GameUtils/tGameUtils.h"
#include "tests/support/LogCapture.h"

#include <string>

namespace score_metadata_test {

using Packer = ScoreMetaDataBitPacker;

std::string str(const kz::String& text)
{
    return text.getData();
}

// Each test gets a fresh m_modes, and config() hands out the skill game's own configurations.
// Packer::pack reads them at the moment of the call, so a word packed earlier does not follow a
// later change.
class ScoreMetaData : public testing::Test {
protected:
    GameModeSkillGame& skill() { return *m_modes.getSkillGame(); }
    ScoreValueConfig& config(int32_t i) { return skill().getScoreConfig(i); }
    // Value 0 a time (type 1, format 1, label 1, ascending), value 1 unused.
    void timeOnly()
    {
        config(0).setType(ScoreValueConfig::TypeTime);
        config(0).sortAscending = true;
        config(1).setType(ScoreValueConfig::TypeNone);
    }

    GameModeSupport m_modes;
    zvtest::LogCapture m_quiet;
};

TEST_F(ScoreMetaData, ATimedSkillGamePacksItsFirstValueAlone)
{
    timeOnly();
    const uint64_t word = Packer::pack(&skill());
    // Five bits are set: bit 8 marks the word as present, bit 32 is the lowest bit of value 0's
    // label, bit 42 its ascending flag, and bits 26 and 39 are its type and format, both 1. Value
    // 1 adds nothing because its type is 0.
    EXPECT_EQ(word, 0x0000048104000100ull);
    EXPECT_EQ(Packer::getScoreValueCount(word), 1);
    EXPECT_EQ(Packer::getType(word, 0), 1);
    EXPECT_EQ(Packer::getFormat(word, 0), 1);
    EXPECT_EQ(Packer::getLabel(word, 0), 1);
    EXPECT_EQ(Packer::getType(word, 1), 0);
    EXPECT_EQ(Packer::getType(word, 2), 0) << "only values 0 and 1 have fields";
    // Mode 3, the skill game, is left out of the list. The other modes have no metadata and pack
    // to 0, the same word a null mode gives.
    for (const int32_t id : {0, 1, 2, 4})
        EXPECT_EQ(Packer::pack(m_modes.getGameMode(id)), 0u) << id;
    EXPECT_EQ(Packer::pack(nullptr), 0u);
}

TEST_F(ScoreMetaData, EveryFieldStaysWithinItsBits)
{
    ScoreValueConfig& first = config(0);
    ScoreValueConfig& second = config(1);
    first.type = 2;
    first.hidden = 1;
    // 200 is one bit too wide for the 7-bit label. Without a mask its top bit would spill into the
    // neighbouring field; masked, 200 & 0x7F leaves 72.
    first.label = 200;
    first.format = 2;
    second.type = 3;
    second.hidden = 2;
    second.label = 200;
    // 9 needs four bits and the format has three, so 9 & 7 reads back as 1 and the ascending flag
    // at bit 25 keeps its own value.
    second.format = 9;
    second.sortAscending = true;
    const uint64_t word = Packer::pack(&skill());
    EXPECT_EQ(Packer::getLabel(word, 0), 200 & 0x7F);
    EXPECT_EQ(Packer::getFormat(word, 0), 2) << "the label does not reach the format";
    EXPECT_EQ(Packer::getType(word, 0), 2);
    EXPECT_EQ((word >> 42) & 1, 0u) << "nor the ascending flag";
    EXPECT_EQ(Packer::getLabel(word, 1), 200 & 0x7F);
    EXPECT_EQ(Packer::getFormat(word, 1), 9 & 7);
    EXPECT_EQ(Packer::getType(word, 1), 3);
    EXPECT_EQ((word >> 25) & 1, 1u);
    EXPECT_EQ((word >> 12) & 7, 2u) << "value 1's hidden";
    EXPECT_EQ((word >> 29) & 7, 1u) << "value 0's hidden";
    EXPECT_EQ(word >> 43, 0u);
    EXPECT_EQ(word & 0xFF, 0u);
    EXPECT_EQ(Packer::getScoreValueCount(word), 2);
    // Without bit 8 the fields read as 0 whatever they hold.
    const uint64_t unmarked = word & ~Packer::kPresent;
    for (const int32_t i : {0, 1}) {
        EXPECT_EQ(Packer::getLabel(unmarked, i), 0);
        EXPECT_EQ(Packer::getFormat(unmarked, i), 0);
        EXPECT_EQ(Packer::getType(unmarked, i), 0);
    }
}

TEST_F(ScoreMetaData, NoMetadataReadsAsTheStandardMode)
{
    const GameModeZorvan standard(IGameMode::Standard);
    // A word of 0 stands for a mode with two values, faults first and time second, both decoded in
    // the Standard mode's directions.
    EXPECT_EQ(Packer::getScoreValueCount(0), 2);
    for (const ScoreValue score : {standard.packScore(3, 61234), standard.packScore(0, 1), standard.packScore(-5, 7)}) {
        EXPECT_EQ(Packer::decodeScoreValue(0, 0, score), standard.decodeFirstValue(score));
        EXPECT_EQ(Packer::decodeScoreValue(0, 1, score), standard.decodeSecondValue(score));
    }
    // Word 0 takes its labels from the LB_ names, while a packed word uses the skill game's
    // SCORE_LABEL_ table.
    EXPECT_EQ(str(Packer::getLabelText(0, 1)), "LB_LABEL_TIME");
    EXPECT_EQ(str(Packer::formatScoreValue(0, 1, 61234)), str(GameUtils::formatTimeValue(61234, true)));
    EXPECT_EQ(str(Packer::formatScoreValue(0, 0, 12)), "12");
}

// Scores packed by the skill game decode through its word in each direction; an index past 1
// reads value 1 with value 1's direction.
TEST_F(ScoreMetaData, ScoresDecodeInTheDirectionsTheWordCarries)
{
    // Value 1 needs a type here, so that both values are in use and both directions count.
    config(1).setType(ScoreValueConfig::TypeFaults);
    for (const bool ascending0 : {false, true})
        for (const bool ascending1 : {false, true}) {
            config(0).sortAscending = ascending0;
            config(1).sortAscending = ascending1;
            const uint64_t word = Packer::pack(&skill());
            for (const int32_t value : {-9, 0, 250, 70000}) {
                // The second value differs from the first and covers both signs: -9 gives -5, 0
                // gives -1, 250 gives 124 and 70000 gives 34999. Swapped fields or a wrong
                // direction would therefore show.
                const ScoreValue score = skill().packScore(value, value / 2 - 1);
                EXPECT_EQ(Packer::decodeScoreValue(word, 0, score), value);
                EXPECT_EQ(Packer::decodeScoreValue(word, 1, score), value / 2 - 1);
                for (const int32_t other : {2, 3, 7, -1})
                    EXPECT_EQ(Packer::decodeScoreValue(word, other, score), value / 2 - 1) << other;
            }
        }
}

TEST_F(ScoreMetaData, LabelsAndFormatsComeFromTheWord)
{
    config(0).setType(ScoreValueConfig::TypeDataSource);
    // Label and format are written after setType, which fills in both for the type it sets. In the
    // other order these choices could be lost.
    config(0).label = 24;
    config(0).format = ScoreValueConfig::FormatDistance;
    config(1).setType(ScoreValueConfig::TypeTime);
    const uint64_t word = Packer::pack(&skill());
    EXPECT_EQ(str(Packer::getLabelText(word, 0)), "SCORE_LABEL_COUNT_LABEL");
    EXPECT_EQ(str(Packer::getLabelText(word, 1)), "SCORE_LABEL_TIME");
    EXPECT_EQ(str(Packer::formatScoreValue(word, 0, 1500)), str(GameUtils::formatDistanceMillimetres(1500, false)));
    EXPECT_EQ(str(Packer::formatScoreValue(word, 1, 61234)), str(GameUtils::formatTimeValue(61234, true)));
    // Format 5 fits the three bits, so it survives packing, but no formatter belongs to it and the
    // text is empty. The configuration is packed again because the earlier word still holds the
    // distance format.
    config(0).format = 5;
    EXPECT_EQ(str(Packer::formatScoreValue(Packer::pack(&skill()), 0, 1500)), "");
}

} // namespace score_metadata_test
