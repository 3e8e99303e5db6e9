// The skill game: its tables, its scoring from the configurations of values 0 and 1, the track
// selection, the reset, the visualization collection and the end position's half floats.

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/GameModeSupport/tHalfFloat.h"
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/tGameBase.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/gameplay/TrackTestAccess.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <string>

namespace skill_game_test {

std::string str(const kz::String& text)
{
    return text.getData();
}

// A skill game whose track information has skill-game entries for the tracks 7 and 9.
class CatalogueSkillGame : public GameModeSkillGame {
public:
    // Five bytes describe each value, in the order type, format, label, ascending and hidden.
    // Value 0 is thus a data source shown as a distance with label 24, ascending and visible;
    // value 1 is of type 2 with label 2, ascending, with hidden set to 1.
    static constexpr uint8_t kEntry[kMetadataSize] = {3, 2, 24, 1, 0, 2, 0, 2, 1, 1};
    // Mutable because the lookup is const. The count tells a skipped lookup apart from one that
    // ran again and wrote the same values.
    mutable int lookups = 0;

protected:
    bool findTrackMetadata(uint16_t trackId, uint8_t* metadata) const override
    {
        // Counted before the track is checked, so a lookup that finds no entry counts as well.
        ++lookups;
        if (trackId != 7 && trackId != 9)
            return false;
        std::memcpy(metadata, kEntry, kMetadataSize);
        return true;
    }
};

// The game object with its game modes and a track, as the game's start-up leaves them.
class SkillGame : public testing::Test {
protected:
    SkillGame()
    {
        // The members are already built when this body runs. The game object gets plain pointers
        // to them, while the modes and the track stay owned by the fixture.
        m_game = kz::Singleton<GameBase>::createInstance();
        m_game->m_pGameModeSupport = &m_modes;
        m_game->m_pTrack = m_track.get();
    }
    ~SkillGame() override
    {
        // Both pointers are taken back before the game object is destroyed, because the fixture's
        // members free the track and the modes themselves once this body has ended.
        m_game->m_pTrack = nullptr;
        m_game->m_pGameModeSupport = nullptr;
        kz::Singleton<GameBase>::destroyInstance();
    }

    GameModeSkillGame& skill() { return *m_modes.getSkillGame(); }
    ScoreValueConfig& config(int32_t i) { return skill().getScoreConfig(i); }

    GameModeSupport m_modes;
    std::unique_ptr<Track> m_track = std::make_unique<Track>();
    GameBase* m_game = nullptr;
};

TEST(SkillGameTexts, EveryTableEndsInAnEmptyText)
{
    // The tables hold labels 0 to 76, types 0 to 3, formats 0 to 2 and placements 0 to 5. An index
    // past the end gives an empty text and not a null pointer, which EXPECT_STREQ would tell
    // apart; -1 is checked the same way for labels, types and placements.
    const struct {
        const char* (*text)(int32_t);
        int32_t index;
        const char* expected;
    } cases[] = {
        {GameModeSkillGame::getLabelText, 0, "SCORE_LABEL_NONE"},
        {GameModeSkillGame::getLabelText, 24, "SCORE_LABEL_COUNT_LABEL"},
        {GameModeSkillGame::getLabelText, 63, "SCORE_LABEL_C4"},
        {GameModeSkillGame::getLabelText, 76, "SCORE_LABEL_BONES_BROKEN"},
        {GameModeSkillGame::getLabelText, 77, ""},
        {GameModeSkillGame::getLabelText, -1, ""},
        {GameModeSkillGame::getTypeText, 0, "SCORE_TYPE_NONE_STR"},
        {GameModeSkillGame::getTypeText, 3, "SCORE_TYPE_DATA_SOURCE_STR"},
        {GameModeSkillGame::getTypeText, 4, ""},
        {GameModeSkillGame::getTypeText, -1, ""},
        {GameModeSkillGame::getFormatText, 1, "SCORE_FORMAT_TIME_STR"},
        {GameModeSkillGame::getFormatText, 2, "SCORE_FORMAT_DISTANCE_STR"},
        {GameModeSkillGame::getFormatText, 3, ""},
        {GameModeSkillGame::getPlacementText, 0, "SCORE_PLACEMENT_NONE_STR"},
        {GameModeSkillGame::getPlacementText, 2, "SCORE_PLACEMENT_TOP_CENTER_STR"},
        {GameModeSkillGame::getPlacementText, 5, "SCORE_PLACEMENT_RIGHT_STR"},
        {GameModeSkillGame::getPlacementText, 6, ""},
        {GameModeSkillGame::getPlacementText, -1, ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.text(c.index), c.expected) << c.index;
}

// A time value reports its clamped run time; a faults value the bike's faults.
TEST_F(SkillGame, TimeAndFaultValuesAreClampedToTheirRange)
{
    EXPECT_EQ(config(0).type, ScoreValueConfig::TypeTime);
    EXPECT_EQ(config(0).max, 60000);
    // Ticks run at 60 a second, so 4500 of them are 4500 * 1000 / 60 = 75000 ms, above the default
    // maximum of 60000.
    TrackTestAccess::setRaceTicks(*m_track, 4500);
    EXPECT_EQ(skill().getScoreValue(0), 60000) << "a run of 75 000 ms reports the maximum";
    config(0).max = 80000;
    EXPECT_EQ(skill().getScoreValue(0), 75000);
    // With the maximum now at 80000, the run's 75000 lies below the new minimum and is raised to
    // it.
    config(0).min = 76000;
    EXPECT_EQ(skill().getScoreValue(0), 76000);
    config(1).setType(ScoreValueConfig::TypeFaults);
    config(1).min = 3;
    EXPECT_EQ(skill().getScoreValue(1), 3) << "no bike: 0 faults, held to the minimum";
    EXPECT_EQ(skill().getScoreValue(2), 0) << "type 0 scores nothing";
    // An index beyond the configurations is answered with 0, as an unused value is, and
    // hasScoreValue turns down a negative index too.
    EXPECT_EQ(skill().getScoreValue(5), 0);
    EXPECT_FALSE(skill().hasScoreValue(2));
    EXPECT_TRUE(skill().hasScoreValue(1));
    EXPECT_FALSE(skill().hasScoreValue(-1));
}

TEST_F(SkillGame, ADescendingValueAloneComparesByItsDifference)
{
    // With value 1 off, only the first values count, and the second arguments 999 and -999 must
    // have no effect. Higher is better here, so the result is the record minus the run: 50 - 30 =
    // 20 means worse than the record, and 50 - 70 = -20 means better.
    config(0).sortAscending = false;
    config(1).type = ScoreValueConfig::TypeNone;
    zvtest::LogCapture log;
    EXPECT_EQ(skill().getScoreValueCount(), 1);
    EXPECT_FALSE(skill().comparesSecondValue());
    EXPECT_EQ(skill().compareToRecord(30, 999, ScorePair{50, 0}), 20);
    EXPECT_EQ(skill().compareToRecord(70, -999, ScorePair{50, 0}), -20);
    // The captured text is fetched after the comparisons, since the expectations below search the
    // lines those calls wrote.
    const std::string lines = log.finish();
    EXPECT_NE(lines.find("getScoreValueCount 1\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Compare times 30 999 <-> 50 0"), std::string::npos) << lines;
    EXPECT_NE(lines.find("compare score: 30 <-> 50 => 20\n"), std::string::npos) << lines;
}

TEST_F(SkillGame, HiddenSecondValuesAreLeftOutOfCountsAndLabels)
{
    config(1).setType(ScoreValueConfig::TypeFaults);
    // An always hidden value drops out of the count, the label and the comparison, whatever the
    // flag passed in says.
    config(1).hidden = ScoreValueConfig::kAlwaysHidden;
    zvtest::LogCapture quiet;
    EXPECT_EQ(skill().getVisibleValueCount(false), 1);
    EXPECT_EQ(str(skill().getLeaderboardLabel(1, false)), "");
    EXPECT_FALSE(skill().comparesSecondValue());
    // In this state the flag decides: the value counts and has a label with false, and disappears
    // with true. With hidden at 0, below, the flag makes no difference.
    config(1).hidden = ScoreValueConfig::kHiddenWhenExcluded;
    EXPECT_EQ(skill().getVisibleValueCount(false), 2);
    EXPECT_EQ(skill().getVisibleValueCount(true), 1);
    EXPECT_EQ(str(skill().getLeaderboardLabel(1, true)), "");
    EXPECT_EQ(str(skill().getLeaderboardLabel(1, false)), "SCORE_LABEL_FAULTS");
    config(1).hidden = 0;
    EXPECT_EQ(skill().getVisibleValueCount(true), 2);
    EXPECT_TRUE(skill().comparesSecondValue());
    // 77 is the first index past the label table, so a visible value can still have an empty
    // label.
    config(1).label = 77;
    EXPECT_EQ(str(skill().getLeaderboardLabel(1, false)), "") << "a label outside the table";
}

// Inside the game the track loader reads into the game's skill game, and the track's settings order
// their limits by it while the loader lives.
TEST_F(SkillGame, TheGamesLoaderFillsTheGamesSkillGame)
{
    {
        // The inner block ends the loader's life before the check below that the track's settings
        // have let go of the skill game.
        TrackLoader loader(*m_track);
        EXPECT_EQ(&loader.getSkillGame(), &skill());
        EXPECT_EQ(m_track->getSettings().getSkillGame(), &skill());
        // The loader works on the game's configurations themselves, so a limit written through it
        // appears in the skill game at once, with no step to copy it over.
        loader.getScoreConfig(2).min = 5;
        EXPECT_EQ(config(2).min, 5);
    }
    EXPECT_EQ(m_track->getSettings().getSkillGame(), nullptr);
    // Without the modes the loader has no shared skill game to find and falls back on its own,
    // which starts with the same default of value 0 as a time. The pointer is put back at the end
    // of the test.
    m_game->m_pGameModeSupport = nullptr;
    TrackLoader outside(*m_track);
    EXPECT_NE(&outside.getSkillGame(), &skill()) << "without the game's modes the loader keeps its own";
    EXPECT_EQ(outside.getScoreConfig(0).type, ScoreValueConfig::TypeTime);
    m_game->m_pGameModeSupport = &m_modes;
}

TEST(SkillGameCompare, MedalComparisonWithTheSecondValueCountsAnEqualRunAsBetter)
{
    const ScorePair limits{100, 10};
    // With the second value in use the result is only -1 or 1, and a tie in both counts as -1, so
    // matching the limits earns the medal. With the first value alone it is the signed difference:
    // 97 against 100 gives -3 when ascending and 3 when descending, and a tie gives 0. Negative
    // means better throughout.
    const struct {
        bool ascending0, useSecond, ascending1;
        int32_t a, b;
        int32_t expected;
    } cases[] = {
        {true, true, true, 100, 10, -1},   // equal in both
        {false, true, false, 100, 10, -1}, // equal in both, higher is better
        {true, true, true, 101, 0, 1},     // first worse
        {true, true, true, 100, 11, 1},    // first equal, second worse
        {true, true, false, 90, 11, -1},   // second higher and higher is better
        {true, false, true, 100, 99, 0},   // first alone: equal
        {true, false, true, 97, 99, -3},
        {false, false, true, 97, 99, 3},
    };
    zvtest::LogCapture quiet;
    for (const auto& c : cases)
        EXPECT_EQ(GameModeSkillGame::compareToMedalTimeStatic(c.ascending0, c.useSecond, c.ascending1, c.a, c.b,
                                                              limits),
                  c.expected)
            << c.a << " " << c.b;
    // The true difference is -4294967295. Wrapped to 32 bits it would be 1 and turn a far better
    // value into a worse one, so it is held to INT32_MIN.
    EXPECT_EQ(compareScoreAscending(true, INT32_MIN, INT32_MAX), INT32_MIN) << "held to 32 bits";
}

TEST_F(SkillGame, ScoresPackInEachValuesDirection)
{
    config(0).sortAscending = false;
    config(1).sortAscending = false;
    // This is the word the field codec gives for 120 and 5 with both directions set to higher is
    // better, so the skill game's flags reach the codec as they should.
    EXPECT_EQ(skill().packScore(120, 5), 0x400003C400000140ull);
    for (const bool ascending0 : {false, true})
        for (const bool ascending1 : {false, true}) {
            config(0).sortAscending = ascending0;
            config(1).sortAscending = ascending1;
            for (const int32_t value : {-5, 0, 7, 123456}) {
                // The opposite sign in the second value puts a negative number in one field and a
                // positive one in the other, so a sign leaking across the border would change a
                // decoded value.
                const ScoreValue score = skill().packScore(value, -value);
                EXPECT_EQ(skill().decodeFirstValue(score), value);
                EXPECT_EQ(skill().decodeSecondValue(score), -value);
                EXPECT_EQ(skill().getScoreLowBits(score), 0u);
            }
            // The better run packs larger in either direction.
            const ScoreValue low = skill().packScore(10, 0);
            const ScoreValue high = skill().packScore(20, 0);
            // The second values are equal, so the first decides: 20 packs larger than 10 when
            // higher is better and smaller when the value is ascending.
            EXPECT_EQ(high > low, !ascending0);
        }
    // Unlike the timed modes, which refuse negative values, the skill game accepts even these.
    EXPECT_TRUE(skill().isValidScore(-1, INT32_MIN));
    EXPECT_EQ(skill().getTimeValue(4, 9), 4);
    EXPECT_EQ(skill().getFaultValue(4, 9), 0);
    // Arguments 1 to 5 map to consecutive ids from 100 and 8 stands apart with 159. The others
    // tried, on both ends and in the gap at 6 and 7, give -1000 for no statistic.
    const int32_t statIds[][2] = {{1, 100}, {2, 101}, {3, 102}, {4, 103}, {5, 104}, {6, -1000}, {7, -1000},
                                  {8, 159}, {0, -1000}, {9, -1000}};
    for (const auto& entry : statIds)
        EXPECT_EQ(skill().getStatId(entry[0]), entry[1]) << entry[0];
}

TEST_F(SkillGame, ValuesAreFormattedByTheirConfigurationsFormat)
{
    // Value 2 is unused by default, yet formatValue still works, since it goes by the format and
    // the number passed in and does not ask for a type.
    config(2).format = ScoreValueConfig::FormatNone;
    EXPECT_EQ(str(skill().formatValue(2, -1234)), "-1234");
    config(2).format = ScoreValueConfig::FormatTime;
    EXPECT_EQ(str(skill().formatValue(2, 61234)), str(GameUtils::formatTimeValue(61234, true)));
    config(2).format = ScoreValueConfig::FormatDistance;
    EXPECT_EQ(str(skill().formatValue(2, 1500)), str(GameUtils::formatDistanceMillimetres(1500, false)));
    // 3 is the first number past the known formats. Such a format, like an index without a
    // configuration below, gives an empty text.
    config(2).format = 3;
    EXPECT_EQ(str(skill().formatValue(2, 1500)), "");
    EXPECT_EQ(str(skill().formatValue(5, 1500)), "");
    // 61 ticks are 1016.67 ms, cut to 1016. Here formatScoreValue fetches the value from the track
    // itself, where formatValue is given one.
    TrackTestAccess::setRaceTicks(*m_track, 61);
    config(0).format = ScoreValueConfig::FormatTime;
    EXPECT_EQ(str(skill().formatScoreValue(0)), str(GameUtils::formatTimeValue(1016, true)));
}

TEST_F(SkillGame, OverriddenMetadataSetsBothValuesAndLogsThem)
{
    // The first five bytes go to value 0 and the next five to value 1, each as type, format,
    // label, ascending and hidden. The two halves differ in every position, so a byte read from
    // the wrong place would be noticed.
    const uint8_t metadata[GameModeSkillGame::kMetadataSize] = {3, 2, 24, 1, 1, 2, 0, 5, 0, 2};
    zvtest::LogCapture log;
    skill().overrideMetadata(42, metadata);
    const std::string lines = log.finish();
    EXPECT_EQ(skill().getSelectedTrackId(), 42);
    const ScoreValueConfig& first = config(0);
    EXPECT_EQ(first.type, 3);
    EXPECT_EQ(first.format, 2);
    EXPECT_EQ(first.label, 24);
    EXPECT_TRUE(first.sortAscending);
    EXPECT_EQ(first.hidden, 1);
    const ScoreValueConfig& second = config(1);
    EXPECT_EQ(second.type, 2);
    EXPECT_EQ(second.format, 0);
    EXPECT_EQ(second.label, 5) << "the bytes carry the label as they are";
    EXPECT_FALSE(second.sortAscending);
    EXPECT_EQ(second.hidden, 2);
    zvtest::expectInOrder(lines, {"OverrideMetadata hidden 1 2\n", "OverrideMetadata type 3 2\n"});
}

TEST_F(SkillGame, ResetScoresRestoresEveryDefault)
{
    const uint8_t metadata[GameModeSkillGame::kMetadataSize] = {3, 2, 24, 1, 1, 2, 0, 5, 1, 2};
    {
        zvtest::LogCapture quiet;
        skill().overrideMetadata(42, metadata);
    }
    // Each configuration is filled with values other than its defaults, so a field the reset
    // forgot would keep one of them and fail below.
    for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
        ScoreValueConfig& c = config(i);
        c.min = -4;
        c.max = 9;
        c.placement = 5;
        c.visualization = 503;
        c.type = 3;
        // Only a non-null marker: the address is that of the configuration and not of a data
        // source, so nothing may read through it before the reset clears it.
        c.dataSource = reinterpret_cast<TriggerSystem::DataSource*>(&c);
    }
    skill().resetScores();
    EXPECT_EQ(skill().getSelectedTrackId(), 0);
    for (int32_t i = 0; i < ScoreValueConfig::kCount; ++i) {
        SCOPED_TRACE(i);
        const ScoreValueConfig& c = config(i);
        EXPECT_EQ(c.min, 0);
        EXPECT_EQ(c.max, 60000);
        EXPECT_EQ(c.placement, i == 0 ? 1 : 0);
        // Value 0 comes back as a time in placement 1, and the rest are unused. The reset leaves
        // format and label at 0, where setType(TypeTime) would set both to 1.
        EXPECT_EQ(c.type, i == 0 ? 1 : 0);
        EXPECT_EQ(c.visualization, 0u) << "no collection: no visualization";
        EXPECT_FALSE(c.sortAscending);
        EXPECT_EQ(c.format, 0);
        EXPECT_EQ(c.label, 0);
        EXPECT_EQ(c.hidden, 0);
        EXPECT_EQ(c.dataSource, nullptr);
        EXPECT_EQ(c.firstValue, i == 0 ? 1 : 0);
        EXPECT_EQ(skill().getDataSourceValue(i), 0.0f);
    }
}

// A catalogue track's entry is applied once per selection; a track without an entry keeps what
// was selected, and the current mode of a catalogue track in mode 3 selects it.
TEST_F(SkillGame, SelectingATrackAppliesItsEntryOnce)
{
    CatalogueSkillGame catalogue;
    zvtest::LogCapture log;
    catalogue.selectTrack(7);
    catalogue.selectTrack(7);
    EXPECT_EQ(catalogue.lookups, 1);
    EXPECT_EQ(catalogue.getSelectedTrackId(), 7);
    EXPECT_EQ(catalogue.getScoreConfig(0).label, 24);
    // The changed label is a probe: applying the entry again would put 24 back, so a label that is
    // still 5 proves that nothing was applied.
    catalogue.getScoreConfig(0).label = 5;
    catalogue.selectTrack(8);
    EXPECT_EQ(catalogue.getSelectedTrackId(), 7) << "no entry: nothing changes";
    EXPECT_EQ(catalogue.getScoreConfig(0).label, 5);
    catalogue.selectTrack(7);
    EXPECT_EQ(catalogue.getScoreConfig(0).label, 5) << "still selected";
    // Clearing forgets only which track was selected. The next selection of track 7 then counts as
    // new and overwrites the probe.
    catalogue.clearSelectedTrack();
    catalogue.selectTrack(7);
    EXPECT_EQ(catalogue.getScoreConfig(0).label, 24);
    // Two entries were applied in all, by the first selection and by the one after the clear. The
    // repeated selections and track 8 logged nothing of the kind.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "OverrideMetadata type 3 2\n"), 2);

    // Without track information the game's skill game keeps its settings.
    m_track->setGameMode(IGameMode::SkillGame);
    TrackTestAccess::setTrackIdentity(*m_track, 7, false);
    // Asking for the current mode also tries to select the track. The game's own skill game finds
    // no entry for track 7, so its selection stays at 0.
    EXPECT_EQ(m_modes.getCurrentGameMode(), &skill());
    EXPECT_EQ(skill().getSelectedTrackId(), 0);
}

TEST(SkillGameVisualizations, AMissingCollectionFindsNothing)
{
    kz::file::FileManager* saved = kz::file::g_fileManager;
    // The manager is removed before the skill game exists, so that no collection can be found at
    // any point. It is a global, hence the saved pointer that is put back at the end for later
    // tests.
    kz::file::g_fileManager = nullptr;
    GameModeSkillGame skill;
    kz::DynamicArray<uint32_t> ids;
    kz::DynamicArray<kz::String> names;
    kz::DynamicArray<kz::String> files;
    skill.listVisualizations(1, ids, names, files);
    EXPECT_EQ(ids.getCount(), 0);
    EXPECT_EQ(skill.getVisualizationIndex(skill.getScoreConfig(0)), 0);
    EXPECT_EQ(str(skill.getVisualizationFile(skill.getScoreConfig(0))), "");
    EXPECT_EQ(skill.getScoreConfig(0).visualization, 0u);
    kz::file::g_fileManager = saved;
}

// The shipped collection: placement 1 with two visualizations, placement 2 with one.
TEST(SkillGameVisualizations, TheSampleCollectionListsItsPlacementsInDocumentOrder)
{
    kz::file::FileManager* saved = kz::file::g_fileManager;
    std::unique_ptr<kz::file::FileManager> manager(kz::file::createFileManager());
    // The global must be set before the skill game is built, because its first value takes its
    // visualization from the collection.
    kz::file::g_fileManager = manager.get();
    ASSERT_TRUE(manager->mountFilePack(kz::String(ZV_DATA_PAK), kz::String("data"), 0));
    manager->addFlag(kz::file::FileManager::SearchAllDrives);
    {
        GameModeSkillGame skill;
        EXPECT_EQ(skill.getScoreConfig(0).visualization, 101u) << "value 0 starts on placement 1's first";
        EXPECT_EQ(skill.getScoreConfig(1).visualization, 0u);
        kz::DynamicArray<uint32_t> ids;
        kz::DynamicArray<kz::String> names;
        kz::DynamicArray<kz::String> files;
        // Each call adds to the arrays without emptying them: placement 1 gives two entries,
        // placement 2 one and placement 3 none, which makes the three expected below.
        skill.listVisualizations(1, ids, names, files);
        skill.listVisualizations(2, ids, names, files);
        skill.listVisualizations(3, ids, names, files);
        ASSERT_EQ(ids.getCount(), 3);
        EXPECT_EQ(ids[0], 101u);
        EXPECT_EQ(ids[1], 102u);
        EXPECT_EQ(ids[2], 201u);
        EXPECT_EQ(str(names[1]), "VISUALIZATION_BAR");
        EXPECT_EQ(str(files[2]), "skillgame/counter_top_center.xml");
        ScoreValueConfig probe;
        // The index counts within a placement, so 201 is 0 again. An unknown id gives index 0 as
        // well; only the empty file name tells it from a placement's first visualization.
        const struct {
            uint32_t visualization;
            int32_t index;
            const char* file;
        } cases[] = {{101, 0, "skillgame/counter_top_left.xml"}, {102, 1, "skillgame/bar_top_left.xml"},
                     {201, 0, "skillgame/counter_top_center.xml"}, {103, 0, ""}, {301, 0, ""}, {0, 0, ""}};
        for (const auto& c : cases) {
            probe.visualization = c.visualization;
            EXPECT_EQ(skill.getVisualizationIndex(probe), c.index) << c.visualization;
            EXPECT_EQ(str(skill.getVisualizationFile(probe)), c.file) << c.visualization;
        }
    }
    // The global is put back while the local manager is still alive, so it never points at a
    // destroyed one.
    kz::file::g_fileManager = saved;
}

// Expected halves from python3's struct.pack('<e', x) of the float x (given by its bits).
TEST(HalfFloat, FloatsRoundToTheNearestHalfTiesToEven)
{
    // A half keeps 10 of the float's 23 fraction bits. For 1/3 the fraction 0x2AAAAB shifted right
    // by 13 is 0x155, and the 0xAAB cut off is below the halfway mark 0x1000, so it rounds down;
    // with the exponent bits 0x3400 that gives 0x3555.
    const struct {
        uint32_t floatBits;
        uint16_t half;
    } cases[] = {
        {0x00000000u, 0x0000}, // 0.0
        {0x80000000u, 0x8000}, // -0.0
        {0x3F800000u, 0x3C00}, // 1.0
        {0xBF800000u, 0xBC00}, // -1.0
        {0x3DCCCCCDu, 0x2E66}, // 0.1
        {0x3EAAAAABu, 0x3555}, // 1/3
        {0xC0200000u, 0xC100}, // -2.5
        {0x40490FD0u, 0x4248}, // 3.14159
        {0x449A522Bu, 0x64D3}, // 1234.5677
        {0xB8D1B717u, 0x868E}, // -0.0001
        {0x477FE000u, 0x7BFF}, // 65504.0
        {0xC77FE000u, 0xFBFF}, // -65504.0
        {0x477FEF00u, 0x7BFF}, // 65519.0
        {0x477FEFFFu, 0x7BFF}, // 65519.996
        {0x45001000u, 0x6800}, // 2049.0, a tie to even below
        {0x45003000u, 0x6802}, // 2051.0, a tie to even above
        {0x45002000u, 0x6801}, // 2050.0
        {0x44803000u, 0x6402}, // 1025.5
        {0x3727C5ACu, 0x00A8}, // 1e-05, subnormal
        {0xB4A10FB0u, 0x8005}, // -3e-07
        {0x33800000u, 0x0001}, // 2^-24, the smallest subnormal
        {0x33000000u, 0x0000}, // 2^-25, a tie to even 0
        {0x33000001u, 0x0001}, // just above 2^-25
        {0x33C00000u, 0x0002}, // 1.5 x 2^-24, a tie to even 2
        {0x34200000u, 0x0002}, // 2.5 x 2^-24, a tie to even 2
        {0x38800000u, 0x0400}, // 2^-14, the smallest normal
        {0x387FE000u, 0x0400}, // just below it: rounds up into the normals
        {0x387FC000u, 0x03FF}, // the largest subnormal
        {0x0DA24260u, 0x0000}, // 1e-30
        {0x00000001u, 0x0000}, // the smallest float subnormal
        {0x3F7FE000u, 0x3BFF}, // 0.99951171875
        {0x3F7FF000u, 0x3C00}, // 0.999755859375, a tie up to 1
        {0x3F7FF800u, 0x3C00}, // 0.9998779296875
    };
    for (const auto& c : cases) {
        float value = 0.0f;
        // Copying the bits gives exactly the listed float, with no decimal literal to be rounded
        // on the way and no pointer cast that would break the aliasing rules.
        std::memcpy(&value, &c.floatBits, sizeof value);
        EXPECT_EQ(half_float::fromFloat(value), c.half) << std::hex << c.floatBits;
    }
}

TEST(HalfFloat, ValuesBeyondRangeKeepTheirSignAndReadBackAsTheLargestHalf)
{
    // Too large a number does not become the half infinity 0x7C00. It takes the pattern with all
    // bits below the sign set, and infinities and NaNs do the same.
    EXPECT_EQ(half_float::fromFloat(70000.0f), 0x7FFF);
    EXPECT_EQ(half_float::fromFloat(-70000.0f), 0xFFFF);
    EXPECT_EQ(half_float::fromFloat(65520.0f), 0x7FFF) << "the first float that rounds past the largest half";
    EXPECT_EQ(half_float::fromFloat(std::numeric_limits<float>::infinity()), 0x7FFF);
    EXPECT_EQ(half_float::fromFloat(-std::numeric_limits<float>::quiet_NaN()), 0xFFFF);
    const struct {
        uint16_t half;
        float value;
    } reads[] = {{0x7FFF, 65504.0f}, {0xFFFF, -65504.0f}, {0x7C00, 65504.0f}, {0xFE00, -65504.0f},
                 {0x7BFF, 65504.0f}, {0x3C00, 1.0f},      {0x0001, 5.9604644775390625e-08f}};
    for (const auto& r : reads)
        EXPECT_EQ(half_float::toFloat(r.half), r.value) << std::hex << r.half;
}

TEST(HalfFloat, EveryFiniteHalfRoundTrips)
{
    // The counter is wider than the halves it runs through; a 16-bit one would wrap from 0xFFFF to
    // 0 and the loop would never end.
    for (uint32_t half = 0; half <= 0xFFFF; ++half) {
        // Halves with all exponent bits set are read as plus or minus 65504 and would come back as
        // 0x7BFF or 0xFBFF, so they cannot round trip. Both zeros are included and must keep their
        // signs.
        if ((half & 0x7C00) == 0x7C00)
            continue;
        EXPECT_EQ(half_float::fromFloat(half_float::toFloat(static_cast<uint16_t>(half))), half) << std::hex << half;
    }
}

TEST(HalfFloat, EndPositionsPackXYAndZFromTheHighHalfDown)
{
    // The halves are 0x3C00 for 1.0 in bits 32-47, 0xC000 for -2.0 in bits 16-31 and 0x3800 for
    // 0.5 in bits 0-15. The top 16 bits stay 0.
    const uint64_t packed = GameModeSkillGame::packPosition(kz::Vector3<float>(1.0f, -2.0f, 0.5f));
    EXPECT_EQ(packed, 0x00003C00C0003800ull);
    const kz::Vector3<float> back = GameModeSkillGame::unpackPosition(0xFFFF7FFF00010000ull | 0x03FFull);
    EXPECT_EQ(back.x, 65504.0f) << "bits 48-63 are not read";
    EXPECT_EQ(back.y, 5.9604644775390625e-08f);
    EXPECT_EQ(back.z, 0x3FF * 5.9604644775390625e-08f);
}

// The track's steps: the settings' change to mode 3 clears the selection, a reset and each race
// step select a catalogue track and sample the data sources, and the clear resets the skill game.
TEST(SkillGameTrackSteps, TheTrackSelectsCatalogueTracksAndClearsTheSkillGame)
{
    CatalogueSkillGame skill;
    Track track;
    track.getSettings().setSkillGame(&skill);
    zvtest::LogCapture quiet;

    TrackTestAccess::setTrackIdentity(track, 7, false);
    // The catalogue has an entry for track 7, so only the mode can be what keeps the reset and the
    // race step from looking it up.
    track.getSettings().setGameMode(0);
    track.reset(0, nullptr);
    track.checkFinishConditions();
    EXPECT_EQ(skill.lookups, 0) << "not a skill game: untouched";

    track.getSettings().setGameMode(TrackSettings::kGameModeSkillGame);
    track.reset(0, nullptr);
    EXPECT_EQ(skill.getSelectedTrackId(), 7);
    EXPECT_EQ(skill.getScoreConfig(0).label, 24);

    // Track 9 has an entry too, but the user track flag keeps it from being looked up. With the
    // flag off, the same number is selected by the next race step.
    TrackTestAccess::setTrackIdentity(track, 9, true);
    track.checkFinishConditions();
    track.reset(0, nullptr);
    EXPECT_EQ(skill.getSelectedTrackId(), 7) << "a user track has no track information";
    TrackTestAccess::setTrackIdentity(track, 9, false);
    track.checkFinishConditions();
    EXPECT_EQ(skill.getSelectedTrackId(), 9);

    // The mode is already the skill game; setting it again still clears the selection, which lets
    // the next reset or race step apply the track's entry anew.
    track.getSettings().setGameMode(TrackSettings::kGameModeSkillGame);
    EXPECT_EQ(skill.getSelectedTrackId(), 0) << "mode 3 chooses afresh";
    EXPECT_EQ(skill.getScoreConfig(0).label, 24) << "the configuration itself stays";

    // Value 3 lies outside the two values an entry fills, so its return to type 0 shows that
    // clearing the track resets the other configurations too.
    skill.getScoreConfig(3).setType(ScoreValueConfig::TypeDataSource);
    track.clearTrack();
    EXPECT_EQ(skill.getScoreConfig(0).label, 0);
    EXPECT_EQ(skill.getScoreConfig(3).type, 0);
    // The settings hold a pointer to the local skill game, so it is detached before the locals are
    // destroyed.
    track.getSettings().setSkillGame(nullptr);
}

} // namespace skill_game_test
