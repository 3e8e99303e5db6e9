/*
 * Checks how a track loader reads and writes the metadata chunk of a track and the small companion
 * records kept beside it: metadata, score, thumbnail and replay. Test input is described as script
 * expressions, turned into bytes by the helpers and fed to the loader through a memory stream or
 * its track and companion buffers; the results are then looked up in the track's settings, the
 * loader's score configurations or a plain record. Writers are tested the other way round, by
 * comparing their bytes with the script's or having the script print them as text. The loader's
 * buffers and the track settings persist between calls within a test, so the order of saves, loads
 * and checks matters.
 */
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/gameplay/settings/tTrackSettings.h"
#include "Source/gameplay/track/tTrack.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/file/kzFileManager.h"
#include "kz/system/kzServiceRegistry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TrackFileScript.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace track_metadata_test {

using Bytes = std::vector<unsigned char>;

// Takes the expressions of a test in one call and gives back one byte block per expression in the
// same order; the tests pair the blocks with expected results by index, so entries must be added
// to both lists together.
std::vector<Bytes> files(const std::vector<std::string>& expressions) { return zvtest::trackScripts(expressions); }
// Has the named script function print the data as text, so a writer is judged by a reader other
// than the engine's own.
std::string readBack(const std::string& function, const Bytes& data) { return zvtest::trackScriptRead(function, data); }
// The chunk stream of a saved track, past its 37-byte header.
Bytes decodeSavedTrack(const Bytes& saved) { return zvtest::decodeTrackBody(saved, 37); }

// Gives each test its own track and loader, while the file manager is a global that has to be put
// back afterwards.
class TrackMetadataTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A file manager that already exists is used as it is; one is created only when there is
        // none, which leaves m_files null in the first case and makes the delete in TearDown
        // harmless.
        m_savedFiles = kz::file::g_fileManager;
        m_files = m_savedFiles != nullptr ? nullptr : kz::file::createFileManager();
    }
    void TearDown() override
    {
        // The loader goes first, while the file manager still exists; left to the destructor, it
        // would outlive the manager deleted on the next line.
        m_loader.reset();
        delete m_files;
        kz::file::g_fileManager = m_savedFiles;
    }

    // Runs a full load of the track and returns the loader's result code, 0 on success. With
    // dryRun set, most settings are expected to stay as they were.
    int load(const Bytes& track, bool dryRun)
    {
        // The stream works on a mutable copy that it does not own. The copy is declared first, so
        // it outlives the stream and frees the memory itself.
        Bytes copy = track;
        kz::MemoryStream stream(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        return m_loader->loadTrack(stream, dryRun);
    }
    // Puts a stored file where the FromBuffer readers look for it. Bytes and length must be set
    // together, as the readers depend on the length to notice a file cut short.
    void toCompanionBuffer(const Bytes& data)
    {
        // A failed ASSERT returns from this helper only; the calling test goes on with the buffer
        // as it was before.
        ASSERT_LE(data.size(), static_cast<size_t>(TrackLoader::kCompanionBufferSize));
        std::memcpy(m_loader->getCompanionBuffer(), data.data(), data.size());
        m_loader->setCompanionBufferLength(static_cast<int>(data.size()));
    }
    // Copies only the bytes within the current length, so leftovers of a longer earlier record do
    // not disturb a comparison.
    Bytes companionBuffer() const
    {
        return Bytes(m_loader->getCompanionBuffer(), m_loader->getCompanionBuffer() + m_loader->getCompanionBufferLength());
    }
    TrackSettings& settings() { return m_track.getSettings(); }
    // Settings that no test chunk holds.
    void markSettings()
    {
        settings().setGameMode(1);
        // Ten different negative numbers, so that an overwritten, swapped or shifted limit shows
        // up in the text from limits().
        const int32_t limits[5][2] = {{-1, -2}, {-3, -4}, {-5, -6}, {-7, -8}, {-9, -10}};
        settings().setStoredMedalLimits(limits);
        settings().setMedalLimitsChanged(0);
        settings().setDifficulty(2);
        settings().setDescription(kz::String("kept"));
        settings().setDetailedDescription(kz::String("kept too"));
        // One bike with a number no chunk uses: both the count of 1 and the value 42 tell whether
        // a load replaced the list.
        kz::DynamicArray<int32_t> bikes;
        bikes.pushBack(42);
        settings().setAllowedBikes(bikes);
    }
    // Writes the five medals as "first/second" pairs, each followed by a space, which is why the
    // expected strings end in one. The marked settings give "-1/-2 -3/-4 -5/-6 -7/-8 -9/-10 ".
    std::string limits()
    {
        std::string out;
        for (int medal = 0; medal < 5; ++medal)
            out += std::to_string(settings().getMedalLimit(medal, 0)) + "/" +
                   std::to_string(settings().getMedalLimit(medal, 1)) + " ";
        return out;
    }

    // Members are built in the order declared and destroyed in reverse, so the registry exists
    // before the track and the loader and outlasts both.
    kz::ServiceRegistry m_services;
    // The global manager found at SetUp, possibly null. It is not owned here, only restored.
    kz::file::FileManager* m_savedFiles = nullptr;
    // Owned, and set only when SetUp had to create a manager.
    kz::file::FileManager* m_files = nullptr;
    Track m_track;
    // Built from m_track, so it has to stay declared after it. This happens while the fixture is
    // constructed, which is before SetUp has provided a file manager.
    std::unique_ptr<TrackLoader> m_loader = std::make_unique<TrackLoader>(m_track);
};

// ---- Metadata chunk ----

const char* const kSkillChunkFields = "mode=3, detailed='rules', configs=[met_score_config(3, 1, 7, 1, -5, 99, 2, 4), "
                                      "met_score_config(1, 2), met_score_config(2), met_score_config(0), met_score_config(0)], "
                                      "limits=((1, 2), (3, 4), (5, 6), (7, 8), (9, 10)), changed=1, difficulty=4, ";

// A dry run leaves the medal limits, difficulty, bikes and a non-empty description alone, but
// takes the score configurations, the changed flag, the detailed description and an empty
// description. The same expectations are run through all three layouts, with the game mode as the
// one difference.
TEST_F(TrackMetadataTest, ADryRunTakesOnlyTheSkillGameAndTheChangedFlag)
{
    for (const int version : {0, 1, 2}) {
        SCOPED_TRACE(version);
        const std::vector<Bytes> tracks =
            files({"track(met(" + std::to_string(version) + ", " + kSkillChunkFields +
                       "description='told', bikes=(3, 5)) + end())",
                   "track(met(" + std::to_string(version) + ", description='') + end())"});
        // The three versions share one track and loader, so the settings are marked and the scores
        // reset on every pass; otherwise values left by the previous version could satisfy the
        // checks.
        markSettings();
        m_loader->getSkillGame().resetScores();
        ASSERT_EQ(load(tracks[0], true), 0);
        // The oldest layout applies its game mode in every run; the others only outside a dry run.
        EXPECT_EQ(settings().getGameMode(), version == 0 ? 3 : 1);
        // The loader reports the chunk's game mode even where the settings keep their marked mode
        // 1.
        EXPECT_EQ(m_loader->getMetadataGameMode(), 3);
        EXPECT_EQ(limits(), "-1/-2 -3/-4 -5/-6 -7/-8 -9/-10 ");
        EXPECT_EQ(settings().getDifficulty(), 2);
        EXPECT_EQ(std::string(settings().getDescription().getData()), "kept");
        ASSERT_EQ(settings().getAllowedBikes().getCount(), 1);
        EXPECT_EQ(settings().getAllowedBikes()[0], 42);
        // Taken in the dry run too.
        EXPECT_EQ(std::string(settings().getDetailedDescription().getData()), "rules");
        EXPECT_EQ(settings().getMedalLimitsChanged(), 1);
        // The chunk's first configuration is written as (3, 1, 7, 1, -5, 99, 2, 4), in the order
        // type, placement, visualization, sort direction, min, max, format, label. Type 3 keeps
        // the format and label stored with it.
        const ScoreValueConfig& custom = m_loader->getScoreConfig(0);
        EXPECT_EQ(custom.type, 3);
        EXPECT_EQ(custom.placement, 1);
        EXPECT_EQ(custom.visualization, 7u);
        EXPECT_TRUE(custom.sortAscending);
        EXPECT_EQ(custom.min, -5);
        EXPECT_EQ(custom.max, 99);
        EXPECT_EQ(custom.format, 2);
        EXPECT_EQ(custom.label, 4);
        // For types 1 and 2 the chunk description names no format or label; they follow from the
        // type. Type 1 gives label 1 and format 1, type 2 gives label 2 and format 0.
        EXPECT_EQ(m_loader->getScoreConfig(1).label, 1) << "type 1 shows label 1";
        EXPECT_EQ(m_loader->getScoreConfig(1).format, 1);
        EXPECT_EQ(m_loader->getScoreConfig(2).label, 2);
        EXPECT_EQ(m_loader->getScoreConfig(2).format, 0);

        // An empty description is stored in a dry run.
        ASSERT_EQ(load(tracks[1], true), 0);
        EXPECT_EQ(std::string(settings().getDescription().getData()), "");
        // The load before this one set the flag to 1, so 0 here shows that the flag is replaced by
        // the chunk's value and not merely switched on.
        EXPECT_EQ(settings().getMedalLimitsChanged(), 0);
    }
}

// Loads the same field values through each of the three layouts outside a dry run, where the
// marked settings must all give way to the chunk's.
TEST_F(TrackMetadataTest, LaterLayoutsHaveNoBronzeLimitAndCopyPlatinumIntoTheFifth)
{
    const std::vector<Bytes> tracks = files({
        "track(met(0, " + std::string(kSkillChunkFields) + "description='told', bikes=(3, 5)) + end())",
        "track(met(1, " + std::string(kSkillChunkFields) + "description='told', bikes=(3, 5)) + end())",
        "track(met(2, " + std::string(kSkillChunkFields) + "description='told', bikes=(3, 5), base=9) + end())",
    });
    // The chunks are given the limits 1/2, 3/4, 5/6, 7/8 and 9/10. Version 0 returns them
    // unchanged. In versions 1 and 2 the first pair reads as 0/0 and the fourth, 7/8, is repeated
    // as the fifth, so 9/10 does not appear.
    const char* const expected[] = {"1/2 3/4 5/6 7/8 9/10 ", "0/0 3/4 5/6 7/8 7/8 ", "0/0 3/4 5/6 7/8 7/8 "};
    for (size_t i = 0; i < tracks.size(); ++i) {
        SCOPED_TRACE(i);
        markSettings();
        ASSERT_EQ(load(tracks[i], false), 0);
        EXPECT_EQ(limits(), expected[i]);
        EXPECT_EQ(settings().getGameMode(), 3);
        // A full load passes the game mode on to the track itself as well as to its settings.
        EXPECT_EQ(m_track.getGameMode(), 3);
        EXPECT_EQ(settings().getDifficulty(), 4);
        EXPECT_EQ(std::string(settings().getDescription().getData()), "told");
        ASSERT_EQ(settings().getAllowedBikes().getCount(), 2);
        EXPECT_EQ(settings().getAllowedBikes()[1], 5);
    }
    EXPECT_EQ(m_track.getBaseTrackNumber(), -1) << "the stored base-track number is not read";
}

// The fields must end exactly where the chunk does: bytes left over and bytes missing both give
// 1025, in a dry run as in a full one.
TEST_F(TrackMetadataTest, AChunkThatIsNotReadToItsEndFails)
{
    // The first two chunks carry one and two bytes too many, the other three are cut short at
    // different depths. The fourth entry is used again below, so its position matters.
    const std::vector<Bytes> tracks = files({
        "track(met(2, extra=b'\\x00') + end())",
        "track(met(1, extra=b'\\x00\\x00') + end())",
        "track(met(0, cut=1) + end())",
        "track(met(2, " + std::string(kSkillChunkFields) + "cut=79) + end())",
        "track(met(2, bikes=(1, 2), cut=3) + end())",
    });
    for (size_t i = 0; i < tracks.size(); ++i) {
        markSettings();
        for (const bool dryRun : {true, false})
            EXPECT_EQ(load(tracks[i], dryRun), 1025) << i << " " << dryRun;
    }
    // A chunk cut inside the skill game's configurations leaves them as they were.
    m_loader->getScoreConfig(4).min = 123;
    // The mark of 123 sits in the last of the five configurations, so a loader that cleared or
    // defaulted them before running into the cut would be caught here.
    EXPECT_EQ(load(tracks[3], false), 1025);
    EXPECT_EQ(m_loader->getScoreConfig(4).min, 123);
}

// Saves a track, has the script list what was written, then loads the same bytes into a second
// track with a loader of its own.
TEST_F(TrackMetadataTest, ASavedTrackStartsWithItsMetadataAndLoadsBack)
{
    settings().setGameMode(3);
    // The first pair is zero and the fifth equals the fourth, which is the form the later layouts
    // give back, so these limits survive the round trip unchanged.
    const int32_t stored[5][2] = {{0, 0}, {20, 900}, {10, 800}, {5, 700}, {5, 700}};
    settings().setStoredMedalLimits(stored);
    settings().setMedalLimitsChanged(1);
    // Only the low byte of the difficulty is stored: 0x103 is 259, and 259 - 256 = 3, the value
    // expected both in the listing and after loading.
    settings().setDifficulty(0x103);
    settings().setDescription(kz::String("A track"));
    settings().setDetailedDescription(kz::String("Collect stars"));
    kz::DynamicArray<int32_t> bikes;
    bikes.pushBack(1);
    bikes.pushBack(-2);
    settings().setAllowedBikes(bikes);
    m_track.setBaseTrackNumber(6);
    ScoreValueConfig& custom = m_loader->getScoreConfig(0);
    // The type comes before the format and label, so the test's own 5 and 6 stand whatever setType
    // does to those fields.
    custom.setType(3);
    custom.format = 5;
    custom.label = 6;
    custom.placement = 2;
    // The top bit is set on purpose. The script lists the value as signed, 2695938256 - 4294967296
    // = -1599029040, while the loaded configuration must compare equal as unsigned.
    custom.visualization = 0xA0B0C0D0u;
    custom.sortAscending = true;
    custom.min = -1;
    custom.max = 1000;
    m_loader->getScoreConfig(1).setType(2);

    kz::MemoryStream out(kz::BaseStream::FLAG_BINARY);
    ASSERT_EQ(m_loader->saveTrack(out, false), 0);
    const Bytes saved(out.getData(), out.getData() + out.getSize());
    // The listing shows format and label, 5 and 6, only for config0 with type 3; the other
    // configurations end after their maximum of 60000. "rest 0" confirms that nothing follows the
    // last field.
    EXPECT_EQ(readBack("read_saved_met", decodeSavedTrack(saved)),
              "MET2\nmode 3\ndetailed Collect stars\n"
              "config0 3 2 -1599029040 1 -1 1000 5 6\nconfig1 2 0 0 0 0 60000 \n"
              "config2 0 0 0 0 0 60000 \nconfig3 0 0 0 0 0 60000 \nconfig4 0 0 0 0 0 60000 \n"
              "limits 0 0 20 900 10 800 5 700 5 700\nchanged 1 difficulty 3\ndescription A track\n"
              "bikes 1 -2\nbase 6\nrest 0\n");

    // Into a second track: the same settings and configurations.
    Track other;
    {
        // The inner block ends the reader's life before that of the track, which the check after
        // the block relies on.
        TrackLoader reader(other);
        Bytes copy = saved;
        kz::MemoryStream in(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        ASSERT_EQ(reader.loadTrack(in, false), 0);
        const TrackSettings& loaded = other.getSettings();
        EXPECT_EQ(loaded.getGameMode(), 3);
        EXPECT_EQ(loaded.getMedalLimit(2, 1), 800);
        EXPECT_EQ(loaded.getDifficulty(), 3);
        EXPECT_EQ(std::string(loaded.getDetailedDescription().getData()), "Collect stars");
        EXPECT_EQ(reader.getScoreConfig(0).visualization, 0xA0B0C0D0u);
        EXPECT_EQ(reader.getScoreConfig(0).label, 6);
        EXPECT_EQ(reader.getScoreConfig(1).type, 2);
        // The settings point at the skill game inside the loader and do not own it, so the pointer
        // has to be cleared when the loader is destroyed.
        EXPECT_EQ(other.getSettings().getSkillGame(), &reader.getSkillGame());
    }
    EXPECT_EQ(other.getSettings().getSkillGame(), nullptr) << "a gone loader is not consulted";
}

// The two score columns are given opposite directions, so one set of stored limits exercises both.
TEST_F(TrackMetadataTest, ASkillGameOrdersItsLimitsByTheScoreDirections)
{
    settings().setGameMode(3);
    m_loader->getScoreConfig(0).sortAscending = true;  // lower is better
    m_loader->getScoreConfig(1).sortAscending = false;  // higher is better
    const int32_t stored[5][2] = {{0, 0}, {10, 100}, {10, 100}, {12, 90}, {0, 0}};
    settings().setStoredMedalLimits(stored);
    // Each medal from the third on must beat the one before it, or it is moved one step past it.
    // Lower is better in the first column: 10, 10, 12 becomes 10, 9, 8. Higher is better in the
    // second: 100, 100, 90 becomes 100, 101, 102. The outer pairs stay 0/0.
    settings().validateMedalLimits();
    EXPECT_EQ(limits(), "0/0 10/100 9/101 8/102 0/0 ");
}

// The partial readers work on the loader's track buffer instead of a stream, and each stops with
// an error if the chunks are not laid out as it needs.
TEST_F(TrackMetadataTest, ThePartialReadersFindTheMetadataAndTheStartObjects)
{
    const std::vector<Bytes> tracks = files({
        "track(met(2, difficulty=3) + objects([]) + end())",
        "track(objects([]) + met(2) + end())",
        "track(met(2) + objects([]) + end())",
        "track(met(2) + objects([]))",
    });
    // Copies without checking the size, so it is meant for tracks as small as these. The length is
    // replaced each time, which hides whatever a longer earlier track left behind.
    const auto intoBuffer = [&](const Bytes& track) {
        std::memcpy(m_loader->getTrackBuffer(), track.data(), track.size());
        m_loader->setTrackBufferLength(static_cast<int>(track.size()));
    };
    intoBuffer(tracks[0]);
    EXPECT_EQ(m_loader->loadTrackMetadataFromTrackBuffer(), 0);
    EXPECT_EQ(settings().getDifficulty(), 3);
    intoBuffer(tracks[1]);
    EXPECT_EQ(m_loader->loadTrackMetadataFromTrackBuffer(), 1025) << "the metadata must come first";
    intoBuffer(tracks[2]);
    EXPECT_EQ(m_loader->loadTrackStartObjectsFromTrackBuffer(), 0) << "no start objects: the walk ends at END0";
    intoBuffer(tracks[3]);
    // This track differs from the previous one only in lacking the end chunk, so the missing end
    // alone turns 0 into 1025.
    EXPECT_EQ(m_loader->loadTrackStartObjectsFromTrackBuffer(), 1025) << "a stream without its end";
}

// ---- Metadata file ----

TEST_F(TrackMetadataTest, MetadataFilesAreWrittenInTheLatestVersion)
{
    TrackMetadata record;
    // Eight different bytes, so a truncated or reordered value could not read back as
    // 72623859790382856. The score formats below use the same idea.
    record.creatorId = 0x0102030405060708ull;
    record.tags[3] = -4;
    record.myRating = 5;
    record.createdDate = 131000000000000000ull;
    record.allowedBikes = 0x81;
    record.leaderboardId = 77;
    record.extraId = 88;
    record.worldId = 2;
    record.onlineId = 99;
    record.difficulty = 255;
    record.type = 4;
    record.savedTime = 1000;
    record.downloads = 3;
    record.ratingCount = 2;
    record.rating = 9;
    record.statusFlag = -1;
    record.banned = 1;
    record.scoreFormats = 0x1122334455667788ull;
    // The last of the ten limits, so it has to appear at the end of the listed row, after nine
    // zeros.
    record.medalLimits[4][1] = 50000;
    std::strcpy(record.description, "Jumps");
    record.multiController = 1;
    zvtest::LogCapture log;
    // The save reports success with a false result, hence ASSERT_FALSE; the log line it leaves
    // carries myRating, here 5.
    ASSERT_FALSE(m_loader->saveMetadataToBuffer(record));
    EXPECT_NE(log.finish().find("TrackLoader::saveMetadata, rate: 5 \n"), std::string::npos);
    EXPECT_EQ(readBack("read_metadata", companionBuffer()),
              "magic da7ababe version 7\ncreator 72623859790382856\ntags 0 0 0 -4\nmy_rating 5\n"
              "created 131000000000000000\nallowed 129\nleaderboard 77\nextra 88\nworld 2\nonline 99\n"
              "difficulty 255\ntype 4\nsaved 1000\ndownloads 3\nrating_count 2\nrating 9\nstatus -1\nbanned 1\n"
              "score_formats 1234605616436508552\nlimits 0 0 0 0 0 0 0 0 0 50000\ndescription Jumps\nmulti 1\n"
              "rest 0\n");

    TrackMetadata back;
    // Reads what the save above left in the companion buffer, so nothing may write to that buffer
    // in between.
    ASSERT_EQ(m_loader->loadMetadataFromBuffer(back), 0);
    EXPECT_EQ(back.creatorId, record.creatorId);
    EXPECT_EQ(back.scoreFormats, record.scoreFormats);
    EXPECT_EQ(back.statusFlag, -1);
    EXPECT_EQ(back.medalLimits[4][1], 50000);
    EXPECT_STREQ(back.description, "Jumps");
    EXPECT_EQ(back.multiController, 1);
}

// Loads files of several versions into a record that already holds values, to tell fields that are
// kept from fields that are reset.
TEST_F(TrackMetadataTest, OlderMetadataFilesLeaveTheLaterFieldsAsTheyWere)
{
    const std::vector<Bytes> stored = files({
        "metadata_file(version=2, creator=5, my_rating=-3, leaderboard=6, extra=7)",
        "metadata_file(version=0, creator=5, leaderboard=6, extra=7)",
        "metadata_file(version=6, online=11, limits=tuple(range(10)), description='six')",
        "metadata_file(version=9, multi=1)",
        "metadata_file(magic=0xDA7ABABF)",
        "metadata_file(version=7, cut=1)",
    });
    // Builds a new record for each file, so no case sees the results of another. runningId is
    // expected to stay 31 throughout.
    const auto marked = [] {
        TrackMetadata record;
        record.onlineId = 123;
        record.scoreFormats = 456;
        record.medalLimits[1][0] = 789;
        record.worldId = 9;
        std::strcpy(record.description, "old");
        record.multiController = 1;
        record.runningId = 31;
        return record;
    };
    struct Case {
        int result;
        uint64_t extra;
        uint64_t online;
        uint64_t formats;
        int32_t limit;
        const char* description;
        int8_t multi;
    };
    // In file order. Version 2 keeps the marked online id, formats and limits, yet its description
    // and multi flag are reset. Version 6 holds limits 0 to 9, and entry [1][0] is the third of
    // them, 2. The wrong magic number and the file short by one byte leave every checked field as
    // marked, so a failed load must not hand over part of what it read.
    const Case cases[] = {
        {0, 7, 123, 456, 789, "", 0},
        {0, 0, 123, 456, 789, "", 0},  // version 0 reads what version 1 holds
        {0, 0, 11, 0, 2, "six", 0},
        {0, 0, 0, 0, 0, "", 1},        // later versions read like 7
        {1025, 0, 123, 456, 789, "old", 1},
        {1025, 0, 123, 456, 789, "old", 1},
    };
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        TrackMetadata record = marked();
        Bytes copy = stored[i];
        kz::MemoryStream in(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        ASSERT_EQ(TrackLoader::loadMetadata(in, record), c.result);
        EXPECT_EQ(record.extraId, c.extra);
        EXPECT_EQ(record.onlineId, c.online);
        EXPECT_EQ(record.scoreFormats, c.formats);
        EXPECT_EQ(record.medalLimits[1][0], c.limit);
        EXPECT_STREQ(record.description, c.description);
        EXPECT_EQ(record.multiController, c.multi);
        EXPECT_EQ(record.runningId, 31);
        // Only the first two files are given creator 5 and leaderboard 6.
        if (c.result == 0 && i < 2) {
            EXPECT_EQ(record.creatorId, 5u);
            EXPECT_EQ(record.leaderboardId, 6u);
            EXPECT_EQ(record.worldId, 9) << "not in the file: untouched";
        }
    }
}

// Tries the size limit from both sides and then a missing file. Each block has its own log
// capture, so a message can only come from the call inside it.
TEST_F(TrackMetadataTest, CompanionFilesAreReadUpToTheBufferSize)
{
    zvtest::ScratchFolder folder("trackmetadata");
    const std::string fits = folder.write("fits.mda", std::string(60000, 'x'));
    const std::string over = folder.write("over.mda", std::string(60001, 'x'));
    {
        zvtest::LogCapture log;
        // With true as the second argument this path is read; the last check of the test leaves it
        // out and gets 1028 for the same file.
        EXPECT_EQ(m_loader->loadMetadataFileToBuffer(fits.c_str(), true), 0);
        const std::string logged = log.finish();
        EXPECT_NE(logged.find("Loading metadata file: " + fits + "\n"), std::string::npos);
        EXPECT_NE(logged.find(" Size 60000 Read 60000\n"), std::string::npos);
    }
    EXPECT_EQ(m_loader->getCompanionBufferLength(), 60000);
    {
        zvtest::LogCapture log;
        EXPECT_EQ(m_loader->loadMetadataFileToBuffer(over.c_str(), true), 1025);
        EXPECT_NE(log.finish().find("Too big file, size 60001, max 60000\n"), std::string::npos);
    }
    // A refused file also drops the length of 60000 left by the previous load, so stale data
    // cannot pass for the new file.
    EXPECT_EQ(m_loader->getCompanionBufferLength(), 0);
    {
        zvtest::LogCapture log;
        EXPECT_EQ(m_loader->loadMetadataFileToBuffer((folder.path() + "/missing.mda").c_str(), true), 1028);
        EXPECT_NE(log.finish().find("Failed to load metadata file.\n"), std::string::npos);
    }
    // Names from outside stay inside the file manager's mounts.
    EXPECT_EQ(m_loader->loadMetadataFileToBuffer(fits.c_str()), 1028);
}

// ---- Score, thumbnail, replay ----

TEST_F(TrackMetadataTest, ScoresHoldAResultOrNone)
{
    // The save takes user, first score, second score, medal, sort key and then the blob with its
    // size, the order in which the script expression lists them.
    const unsigned char blob[3] = {9, 8, 7};
    ASSERT_FALSE(m_loader->saveScoreToBuffer(5, 10, -20, 2, -30, blob, 3));
    const std::vector<Bytes> stored = files({
        "score_file(5, 10, -20, 2, -30, blob=b'\\x09\\x08\\x07')",
        "score_file(user=1, score1=4, blob=pattern(241), blob_size=241)",
        "score_file(user=0, score0=0, score1=3, medal=1)",
        "score_file(user=0, score0=8, score1=0, medal=1)",
        "score_file(user=1, score1=1, version=1)",
        "score_file(user=1, score1=1, magic=0xB0BAFE78)",
        "score_file(user=1, score1=1, blob=pattern(10), blob_size=10)[:-1]",
        "score_file()",
    });
    EXPECT_EQ(companionBuffer(), stored[0]) << "the engine writes what the script does";
    // A null blob overrides the size given with it: 100 is passed, yet the bytes equal those of a
    // score file without a blob.
    ASSERT_FALSE(m_loader->saveScoreToBuffer(0, 0, 0, 0, 0, nullptr, 100));
    EXPECT_EQ(companionBuffer(), stored[7]) << "no blob: size 0";

    struct Case {
        int result;
        int32_t medal;
        int32_t loadedMedal;
        int firstBlobByte;
    };
    // The record starts with medal 6 and a blob of 0x55. A file without a result turns both medals
    // to -1 but leaves the blob; a wrong version, a wrong magic number or a cut blob leaves all of
    // these alone. With user 0 the second score decides: 0 and 3 is a result, 8 and 0 is none.
    const Case cases[] = {
        {0, 2, 2, 9},
        {0, 0, 0, 0},        // a blob over 240 bytes is not read
        {0, 1, 1, 0},        // user 0 with a second score is a score
        {1025, -1, -1, 0x55},  // no score
        {1025, 6, 6, 0x55},
        {1025, 6, 6, 0x55},
        {1025, 6, 6, 0x55},  // a blob cut short
        {1025, -1, -1, 0x55},
    };
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        TrackScore record;
        record.medal = 6;
        record.loadedMedal = 6;
        // The fill tells a blob that was cleared, which reads 0, from one that was not touched,
        // which still reads 0x55.
        std::memset(record.blob, 0x55, sizeof(record.blob));
        toCompanionBuffer(stored[i]);
        ASSERT_EQ(m_loader->loadScoreFromBuffer(record), cases[i].result);
        EXPECT_EQ(record.medal, cases[i].medal);
        EXPECT_EQ(record.loadedMedal, cases[i].loadedMedal);
        EXPECT_EQ(record.blob[0], cases[i].firstBlobByte);
        // The oversized blob of 241 bytes is skipped, but the load still succeeds and must zero
        // the record's whole blob.
        if (i == 1) {
            for (const unsigned char byte : record.blob) {
                ASSERT_EQ(byte, 0);
            }
        }
    }
    TrackScore record;
    toCompanionBuffer(stored[0]);
    ASSERT_EQ(m_loader->loadScoreFromBuffer(record), 0);
    EXPECT_EQ(record.userId, 5u);
    EXPECT_EQ(record.score1, -20);
    EXPECT_EQ(record.sortKey, -30);
    EXPECT_EQ(record.blob[2], 7);
    EXPECT_EQ(record.blob[3], 0);
}

// Runs each stored file through both the verifying reader and the copying one, which must agree on
// the result.
TEST_F(TrackMetadataTest, ThumbnailsAreCheckedAgainstTheBuffer)
{
    const std::vector<Bytes> stored = files({
        "thumbnail_file(pattern(30000))",
        "thumbnail_file(pattern(30001))",
        "thumbnail_file()",
        "thumbnail_file(pattern(50), size=100)",
        "thumbnail_file(pattern(4), magic=0xCE7A1E76)",
        "thumbnail_file()[:8]",
    });
    // 30000 bytes is the largest image accepted and 30001 is refused. An empty image has a code of
    // its own, 1026. The others claim 100 bytes but hold 50, have a wrong magic number, or stop
    // one byte short of the 9-byte header.
    const int results[] = {0, 1025, 1026, 1025, 1025, 1025};
    std::vector<unsigned char> destination(TrackLoader::kMaxThumbnailSize);
    for (size_t i = 0; i < stored.size(); ++i) {
        SCOPED_TRACE(i);
        toCompanionBuffer(stored[i]);
        const unsigned char* image = nullptr;
        uint32_t size = 7;
        zvtest::LogCapture log;
        EXPECT_EQ(m_loader->verifyThumbnailAndStripHeaderFromBuffer(image, size), results[i]);
        EXPECT_NE(log.finish().find("Load thumbnailFromBuffer\n"), std::string::npos);
        EXPECT_EQ(image != nullptr, results[i] == 0);
        EXPECT_EQ(m_loader->loadThumbnailFromBuffer(destination.data(), size), results[i]);
    }
    toCompanionBuffer(stored[0]);
    const unsigned char* image = nullptr;
    uint32_t size = 0;
    {
        zvtest::LogCapture log;
        ASSERT_EQ(m_loader->verifyThumbnailAndStripHeaderFromBuffer(image, size), 0);
        EXPECT_NE(log.finish().find("  Ver 1, Size 30000\n"), std::string::npos);
    }
    // The image pointer leads into the companion buffer, just behind the header, and is not a
    // copy. It is good only until the buffer is filled again.
    EXPECT_EQ(image, m_loader->getCompanionBuffer() + 9);
    EXPECT_EQ(size, 30000u);
    // Verifying merely skips the header and leaves it in the buffer, so the copying reader can
    // still find the complete file there.
    ASSERT_EQ(m_loader->loadThumbnailFromBuffer(destination.data(), size), 0);
    EXPECT_EQ(Bytes(destination.begin(), destination.end()), Bytes(stored[0].begin() + 9, stored[0].end()));

    // The writer stores what the script does, and nothing the readers refuse.
    ASSERT_EQ(m_loader->saveThumbnailToBuffer(destination.data(), 30000), 0);
    EXPECT_EQ(companionBuffer(), stored[0]);
    // One byte over the limit is refused and the length goes to 0, so the valid thumbnail saved
    // just before is no longer offered either.
    std::vector<unsigned char> big(30001);
    EXPECT_EQ(m_loader->saveThumbnailToBuffer(big.data(), 30001), 1025);
    EXPECT_EQ(m_loader->getCompanionBufferLength(), 0);
}

TEST_F(TrackMetadataTest, ReplaysFitTheCallersBuffer)
{
    const std::vector<Bytes> stored = files({
        "replay_file(pattern(1000))",
        "replay_file()",
        "replay_file(pattern(8), magic=0xBE7AFE7B)",
        "replay_file(pattern(10), size=20)",
    });
    // The payload alone, without the 9-byte header, which the save has to put back to match the
    // stored file.
    std::vector<unsigned char> replay(stored[0].begin() + 9, stored[0].end());
    ASSERT_EQ(m_loader->saveReplayToBuffer(replay.data(), 1000), 0);
    EXPECT_EQ(companionBuffer(), stored[0]);
    ASSERT_EQ(m_loader->saveReplayToBuffer(nullptr, 0), 0);
    EXPECT_EQ(companionBuffer(), stored[1]) << "nothing after the size";
    // A payload as large as the whole buffer leaves no room for the header, so it is refused and
    // the buffer counts as empty.
    std::vector<unsigned char> huge(TrackLoader::kCompanionBufferSize);
    EXPECT_EQ(m_loader->saveReplayToBuffer(huge.data(), static_cast<uint32_t>(huge.size())), 1025);
    EXPECT_EQ(m_loader->getCompanionBufferLength(), 0);

    struct Case {
        size_t file;
        uint32_t capacity;
        int result;
        uint32_t size;
    };
    // A capacity of exactly 1000 takes the 1000-byte replay, 999 does not. An empty replay gives
    // 1028, unlike the 1026 of an empty thumbnail. Every failure sets the size to 0.
    const Case cases[] = {
        {0, 1000, 0, 1000}, {0, 999, 1025, 0}, {1, 1000, 1028, 0}, {2, 1000, 1025, 0}, {3, 1000, 1025, 0},
    };
    for (const Case& c : cases) {
        // Sixteen extra bytes of 0xEE follow the capacity passed to the reader, so a write just
        // past it changes the first of them.
        std::vector<unsigned char> destination(c.capacity + 16, 0xEE);
        // Starts at a value no case expects, so a reader that left the size alone on failure would
        // be noticed.
        uint32_t size = 5;
        Bytes copy = stored[c.file];
        kz::MemoryStream in(copy.data(), static_cast<int>(copy.size()), kz::BaseStream::FLAG_NOT_OWNER);
        EXPECT_EQ(TrackLoader::loadReplay(in, destination.data(), c.capacity, size), c.result) << c.file;
        EXPECT_EQ(size, c.size) << c.file;
        EXPECT_EQ(destination[c.capacity], 0xEE) << "nothing past the capacity";
        // The same file goes through the companion buffer as well, where the reader must come to
        // the same result as the one working on a stream.
        toCompanionBuffer(stored[c.file]);
        EXPECT_EQ(m_loader->loadReplayFromBuffer(destination.data(), c.capacity, size), c.result) << c.file;
    }
}

} // namespace track_metadata_test
