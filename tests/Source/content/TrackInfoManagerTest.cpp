// The track and event descriptions and the prize tables as the readers take them from the files.

#include "Source/GameModeSupport/tGameModeSkillGame.h"
#include "Source/GameModeSupport/tGameModeSupport.h"
#include "Source/content/tTrackInfoManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/file/kzFileManager.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ScratchFolder.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Feeds small hand-written files to a TrackInfoManager and checks what its getters return. The
// read helpers wrap the given elements in a root element, write them to a scratch folder and load
// them under a pack number; prize text is written as it stands. Packs add up within one test,
// because all helpers load into the same m_manager, while googletest builds a new fixture for each
// test. Where events, tracks and prizes refer to each other, the test reads prizes first, then
// tracks, then events. Broken input is checked for both the return value and what was kept.
class TrackInfoManagerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The readers get bare file names, so the file manager must exist and point at the scratch
        // folder before a helper is called.
        m_files.reset(kz::file::createFileManager());
        m_files->setWorkingDirectory(kz::String(m_scratch.path().c_str()));
    }

    bool readTracks(const std::string& tracks, int pack = 0)
    {
        // Each call overwrites the same file; what an earlier call loaded stays in the manager.
        m_scratch.write("tracks.xml", "<Tracks>\n" + tracks + "</Tracks>\n");
        return m_manager.addTrackPack(pack, "tracks.xml");
    }
    bool readEvents(const std::string& events, int pack = 0)
    {
        m_scratch.write("events.xml", "<events>\n" + events + "</events>\n");
        return m_manager.addEventPack(pack, "events.xml");
    }
    bool readPrizes(const std::string& text)
    {
        // No wrapper or added line end here, because the exact line ends are part of what the
        // prize tests check.
        m_scratch.write("prizes.csv", text);
        return m_manager.readPrizes(0, "prizes.csv");
    }
    const TrackInfo& track(uint16_t id)
    {
        const TrackInfo* info = m_manager.getTrackInfo(id);
        // A function that returns a value cannot use ASSERT, so a missing track is recorded as a
        // failure and an empty static record is returned. Being static, it outlives the call and
        // the reference stays valid.
        EXPECT_NE(info, nullptr) << id;
        static const TrackInfo kNone;
        return info != nullptr ? *info : kNone;
    }

    zvtest::ScratchFolder m_scratch{"track-info"};
    std::unique_ptr<kz::file::FileManager> m_files;
    TrackInfoManager m_manager;
};

std::vector<uint16_t> idsOf(const kz::DynamicArray<TrackInfo*>& tracks)
{
    std::vector<uint16_t> ids;
    for (int i = 0; i < tracks.getCount(); ++i)
        ids.push_back(tracks[i]->id);
    // Sorted so that the mode list tests compare which tracks are present and not their order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

TEST_F(TrackInfoManagerTest, LimitsKeepTheDefaultsWithoutAnElementAndReadTimesWithIt)
{
    // The defaults hold only when there is no Limits element at all. Track 2 has one that names
    // just gold, so its other limits are 0 and not the defaults.
    ASSERT_TRUE(readTracks(R"(<Track id="1" mode="zorvan"/>
<Track id="2" mode="zorvan"><Limits gold="1:30:000" p_gold="3"/></Track>
<Track id="3" mode="zorvan"><Limits silver="2:00" s_silver="9" platinum="1:00:000" p_platinum="15"/></Track>
)"));
    // Index 0 is silver, 1 gold and 2 platinum. "1:30:000" is 90 seconds, so 90000.
    const TrackInfo::LimitPair defaults[] = {{15, 90000}, {5, 60000}, {0, 50000}, {0, 50000}};
    const TrackInfo::LimitPair withGold[] = {{0, 0}, {3, 90000}, {0, 0}, {0, 0}};
    // The long key wins over the short one; the last piece of a time is milliseconds.
    const TrackInfo::LimitPair mixed[] = {{0, 2000}, {0, 0}, {15, 60000}, {0, 0}};
    // The tables are reached through bare pointers, so each must hold LimitCount entries for the
    // loop below.
    const struct {
        uint16_t id;
        const TrackInfo::LimitPair* limits;
    } cases[] = {{1, defaults}, {2, withGold}, {3, mixed}};
    for (const auto& test : cases) {
        for (int i = 0; i < TrackInfo::LimitCount; ++i) {
            EXPECT_EQ(track(test.id).limits[i].faults, test.limits[i].faults) << test.id << " limit " << i;
            EXPECT_EQ(track(test.id).limits[i].time, test.limits[i].time) << test.id << " limit " << i;
        }
    }
}

TEST_F(TrackInfoManagerTest, TrackAttributesAndTheirDefaults)
{
    // Track 7 sets nearly everything, and tracks 8 and 9 leave most out to show the defaults.
    ASSERT_TRUE(readTracks(R"(<Track id="7" mode="motocross" difficulty="3" leaderboard_id="12" context_id="4"
  tutorial_id="2" license="1" factor="1.5" bikes="1,,3" unlockMedals="20" x="100" y="200">
  <TrackList><Track id="8"/><Other id="5"/><Track id="9"/></TrackList>
</Track>
<Track id="8" mode="endurance" maxReplays="5" replaySizeMul="3" presenceType="9"/>
<Track id="9" mode="supercross"/>
)"));
    const TrackInfo& seven = track(7);
    EXPECT_EQ(seven.mode, 1);
    // Stored one lower than written: 3 becomes 2, and a missing difficulty becomes -1, as on track
    // 8.
    EXPECT_EQ(seven.difficulty, 2);
    EXPECT_EQ(seven.leaderboardId, 12);
    EXPECT_EQ(seven.contextId, 4);
    EXPECT_EQ(seven.tutorialId, 2);
    EXPECT_EQ(seven.licence, 1);
    // The factor is kept in hundredths, so "1.5" is 150.
    EXPECT_EQ(seven.factor, 150);
    // The empty piece in "1,,3" is skipped and does not become a bike 0.
    ASSERT_EQ(seven.bikes.getCount(), 2);
    EXPECT_EQ(seven.bikes[0], 1);
    EXPECT_EQ(seven.bikes[1], 3);
    EXPECT_EQ(seven.medalsToUnlock, 20);
    EXPECT_EQ(seven.x, 100);
    EXPECT_EQ(seven.y, 200);
    // Track 7 names neither replay attribute, so these two are the defaults; track 8 overrides
    // both.
    EXPECT_EQ(seven.maxReplays, 10000);
    EXPECT_EQ(seven.replaySizeMul, 1);
    // With no presenceType in the file the value depends on the mode: 2 for motocross here, 0 for
    // supercross on track 9. Track 8 gives its own 9.
    EXPECT_EQ(seven.presenceType, 2);
    EXPECT_EQ(seven.presenceParamType, 1);
    // No name is given, so it is built from the id, with 7 written as 07.
    EXPECT_STREQ(seven.name.getData(), "TRACK_NAME_XLAST_07");
    // Only Track children count; the Other element between them is passed over.
    ASSERT_EQ(seven.trackList.getCount(), 2);
    EXPECT_EQ(seven.trackList[0], 8);
    EXPECT_EQ(seven.trackList[1], 9);
    EXPECT_EQ(m_manager.getTrackInfoByLeaderboard(12), &seven);

    const TrackInfo& eight = track(8);
    EXPECT_EQ(eight.difficulty, -1);
    EXPECT_EQ(eight.maxReplays, 5);
    EXPECT_EQ(eight.replaySizeMul, 3);
    EXPECT_EQ(eight.presenceType, 9);
    EXPECT_EQ(eight.presenceParamType, 0);
    EXPECT_EQ(track(9).presenceType, 0);
    // Tracks 8 and 9 have no leaderboard, and asking for 0 must not find them.
    EXPECT_EQ(m_manager.getTrackInfoByLeaderboard(0), nullptr);
}

TEST_F(TrackInfoManagerTest, SkillGameConfigurations)
{
    ASSERT_TRUE(readTracks(R"(<Track id="1" mode="skillgame"/>
<Track id="2" mode="skillgame" leaderboard_id="5"><skillgameconfig>
  <score type="DataSource" format="distance" label="bonesbroken" sorting="DESC" lbhidden="2"/>
  <other/>
  <score type="faults" format="nonsense" label="rings"/>
</skillgameconfig></Track>
)"));
    // Without a configuration every score entry is hidden and not ascending.
    for (const SkillScoreConfig& config : track(1).scoreConfigs) {
        EXPECT_EQ(config.type, 0);
        EXPECT_EQ(config.format, 0);
        EXPECT_EQ(config.label, 0);
        EXPECT_EQ(config.ascending, 0);
        EXPECT_EQ(config.hidden, 1);
    }
    const SkillScoreConfig& first = track(2).scoreConfigs[0];
    // Keywords match in any case: "DataSource" and "DESC" are both understood.
    EXPECT_EQ(first.type, 3);
    EXPECT_EQ(first.format, 2);
    EXPECT_EQ(first.label, 76);
    EXPECT_EQ(first.ascending, 0);
    EXPECT_EQ(first.hidden, 2);
    // The other element takes up no entry, so "rings" lands at index 1. An unknown format gives 0.
    // A score element without sorting or lbhidden is ascending and has hidden 0, unlike an entry
    // with no element at all.
    const SkillScoreConfig& second = track(2).scoreConfigs[1];
    EXPECT_EQ(second.type, 2);
    EXPECT_EQ(second.format, 0);
    EXPECT_EQ(second.label, 5);
    EXPECT_EQ(second.ascending, 1);
    EXPECT_EQ(second.hidden, 0);

    // With override the skill game takes the track's layout; without it, nothing changes.
    GameModeSupport modes;
    GameModeSkillGame& skill = *modes.getSkillGame();
    // The mode is returned with or without override; only the layout held by the skill game
    // differs, so the label is checked before the second call.
    EXPECT_EQ(m_manager.getGameModeSupportForLB(modes, 5, false), modes.getGameMode(3));
    EXPECT_NE(skill.getScoreConfig(0).label, 76);
    EXPECT_EQ(m_manager.getGameModeSupportForLB(modes, 5, true), modes.getGameMode(3));
    EXPECT_EQ(skill.getSelectedTrackId(), 2);
    EXPECT_EQ(skill.getScoreConfig(0).type, 3);
    EXPECT_EQ(skill.getScoreConfig(0).label, 76);
    EXPECT_FALSE(skill.getScoreConfig(0).sortAscending);
    EXPECT_EQ(skill.getScoreConfig(0).hidden, 2);
    EXPECT_EQ(skill.getScoreConfig(1).label, 5);
    EXPECT_TRUE(skill.getScoreConfig(1).sortAscending);
    // No track has leaderboard 6, so there is no mode to return even with override.
    EXPECT_EQ(m_manager.getGameModeSupportForLB(modes, 6, true), nullptr);
}

TEST_F(TrackInfoManagerTest, AnUnknownModeSkipsThatTrackOnly)
{
    zvtest::LogCapture log;
    // Mode names are case-sensitive, unlike the skill score keywords: "Zorvan" is refused. The
    // pack still reads as a success, and track 3 after it is kept.
    ASSERT_TRUE(readTracks(R"(<Track id="1" mode="zorvan"/>
<Track id="2" mode="Zorvan"/>
<Track id="3" mode="motocross"/>
)"));
    EXPECT_NE(log.finish().find("Invalid track type: Zorvan"), std::string::npos);
    EXPECT_NE(m_manager.getTrackInfo(1), nullptr);
    EXPECT_EQ(m_manager.getTrackInfo(2), nullptr);
    EXPECT_NE(m_manager.getTrackInfo(3), nullptr);
}

TEST_F(TrackInfoManagerTest, MissingOrBrokenFilesGiveFalseAndAddNothing)
{
    zvtest::LogCapture log;
    EXPECT_FALSE(m_manager.addTrackPack(0, "missing.xml"));
    EXPECT_FALSE(m_manager.addEventPack(0, "missing.xml"));
    EXPECT_FALSE(m_manager.readPrizes(0, "missing.csv"));
    EXPECT_FALSE(m_manager.readMPPrizes(0, "missing.csv"));
    // This file exists but does not parse, so it fails at a later step than the missing ones, with
    // the same result.
    m_scratch.write("broken.xml", "not xml at all <");
    EXPECT_FALSE(m_manager.addTrackPack(0, "broken.xml"));
    EXPECT_FALSE(m_manager.addEventPack(0, "broken.xml"));
    EXPECT_EQ(m_manager.getTrackCount(), 0);
    EXPECT_EQ(m_manager.getEventCount(), 0);
}

TEST_F(TrackInfoManagerTest, EventsTypeOrderPrizesAndTheirTracks)
{
    ASSERT_TRUE(readPrizes("10;1;2;3;4\n20;5;6;7;8\n30;9;10;11;12\n"));
    ASSERT_TRUE(readTracks(R"(<Track id="1" mode="zorvan"/><Track id="2" mode="zorvan"/>
)"));
    ASSERT_TRUE(readEvents(R"(<event id="50" licenseEvent="TRUE" showButtonInfo="True" difficulty="2" wx="3" wy="4">
  <Track id="1" prize="1"/><Track id="99" prize="2"/>
</event>
<event id="40" type="0" licenseEvent="true"><Track id="1" prize="0"/><Track id="2" prize="7"/></event>
<event id="45"/>
)"));
    ASSERT_TRUE(readEvents(R"(<event id="10"/><event id="11"/>)", 1));

    const EventInfo* first = m_manager.getEventInfo(50);
    ASSERT_NE(first, nullptr);
    // Event 50 has no type, so its licenseEvent flag makes it 1. Event 40 sets the flag too, but
    // its explicit type 0 wins.
    EXPECT_EQ(first->type, 1);
    EXPECT_EQ(first->showButtonInfo, 1);
    EXPECT_EQ(first->difficulty, 1);
    EXPECT_EQ(first->worldX, 3);
    EXPECT_EQ(first->worldY, 4);
    EXPECT_EQ(m_manager.getEventInfo(40)->type, 0);

    // The first event that lists a track gives its prize and event id; the second keeps its own
    // prize index in its list.
    EXPECT_EQ(track(1).eventId, 50);
    ASSERT_NE(m_manager.getTrackPrize(1), nullptr);
    // Prize 1 is the second row, counted from 0, which starts with 20. Event 40 lists the same
    // track with prize 0, and that does not replace it.
    EXPECT_EQ(m_manager.getTrackPrize(1)->amounts[0], 20);
    const EventInfo* second = m_manager.getEventInfo(40);
    ASSERT_EQ(second->tracks.getCount(), 2);
    EXPECT_EQ(second->tracks[0].prize, 0);
    // A track without a description still gets its prize; an index past the table takes the last.
    ASSERT_NE(m_manager.getTrackPrize(99), nullptr);
    EXPECT_EQ(m_manager.getTrackPrize(99)->amounts[4], 12);
    ASSERT_NE(m_manager.getTrackPrize(2), nullptr);
    // Prize 7 is past the three rows, so the last one, starting with 30, is used.
    EXPECT_EQ(m_manager.getTrackPrize(2)->amounts[0], 30);
    EXPECT_EQ(track(2).eventId, 40);

    kz::DynamicArray<EventInfo*> events;
    m_manager.getSortedEventInfos(events);
    std::vector<uint16_t> ids;
    for (int i = 0; i < events.getCount(); ++i)
        ids.push_back(events[i]->id);
    // Events keep their file order inside a pack, and pack 0 comes before pack 1; the ids
    // themselves are not sorted.
    EXPECT_EQ(ids, (std::vector<uint16_t>{50, 40, 45, 10, 11}));
}

TEST_F(TrackInfoManagerTest, AnEmptyPrizeTableGivesNoPrizeRecord)
{
    // No prize file was read, so there is not even a last row to fall back on, and the result is
    // null.
    ASSERT_TRUE(readEvents(R"(<event id="1"><Track id="3" prize="0"/></event>)"));
    EXPECT_EQ(m_manager.getTrackPrize(3), nullptr);
}

TEST_F(TrackInfoManagerTest, PrizeFiles)
{
    // A first row of words ends the reading without an error, so the numbers below it are not
    // taken. A stray "\r" after the last line or a row with too few values gives false, but the
    // rows before it stay: the fifth case keeps one and never reaches its third row. A missing
    // final line end is accepted.
    const struct {
        const char* text;
        bool result;
        int count;
    } cases[] = {
        {"1;2;3;4;5\n6;7;8;9;10\n", true, 2},
        {"1;2;3;4;5\r\n6;7;8;9;10", true, 2},
        {"finish;bronze;silver;gold;platinum\n1;2;3;4;5\n", true, 0},
        {"1;2;3;4;5\n6;7;8;9;10\n\r", false, 2},
        {"1;2;3;4;5\n6;7\n8;9;10;11;12\n", false, 1},
        {"", true, 0},
    };
    for (const auto& test : cases) {
        zvtest::LogCapture log;
        // A new manager for each case, since rows from earlier reads would otherwise add to the
        // count.
        TrackInfoManager manager;
        m_scratch.write("prizes.csv", test.text);
        EXPECT_EQ(manager.readPrizes(0, "prizes.csv"), test.result) << test.text;
        EXPECT_EQ(manager.getPrizeCount(), test.count) << test.text;
        // The log line must appear exactly when the read returns false.
        EXPECT_EQ(log.finish().find("Invalid format in prize csv!") != std::string::npos, !test.result) << test.text;
    }
    // 60000 is above 32767, so this fails if an amount passes through a signed 16-bit value.
    m_scratch.write("prizes.csv", "1;2;3;4;5\n60000;7;8;9;10\n");
    ASSERT_TRUE(m_manager.readPrizes(0, "prizes.csv"));
    EXPECT_EQ(m_manager.getPrizes()[1].amounts[0], 60000);
    EXPECT_EQ(m_manager.getPrizes()[1].amounts[4], 10);

    m_scratch.write("mpprizes.csv", "100\n250\r\n400\n");
    ASSERT_TRUE(m_manager.readMPPrizes(0, "mpprizes.csv"));
    ASSERT_EQ(m_manager.getMPPrizeCount(), 3);
    EXPECT_EQ(m_manager.getMPPrizes()[2], 400);
    m_scratch.write("mpprizes.csv", "100\n\r");
    zvtest::LogCapture log;
    EXPECT_FALSE(m_manager.readMPPrizes(0, "mpprizes.csv"));
    // Rows are appended across reads and kept on failure: three from the first file plus the 100
    // read before the stray "\r" make four.
    EXPECT_EQ(m_manager.getMPPrizeCount(), 4);
}

TEST_F(TrackInfoManagerTest, MultiplayerListsAndSorting)
{
    ASSERT_TRUE(readTracks(R"(<Track id="20" mode="zorvan" difficulty="1"/>
<Track id="5" mode="motocross" difficulty="4"/>
<Track id="6" mode="zorvan" difficulty="5"/>
<Track id="7" mode="zorvan" difficulty="3"/>
<Track id="1000" mode="zorvan"/>
<Track id="8" mode="zorvan" tutorial_id="1"/>
<Track id="30" mode="supercross" difficulty="4"/>
<Track id="31" mode="supercross" difficulty="5"/>
<Track id="32" mode="endurance" difficulty="5"/>
)"));
    kz::DynamicArray<TrackInfo*> first;
    kz::DynamicArray<TrackInfo*> second;
    // Mode 1 collects zorvan and motocross tracks together and splits them by written difficulty:
    // 1 and 3 go to the first list, 4 and 5 to the second. Tracks 1000 and 8 appear in neither.
    m_manager.getTrackInfosForMode(first, second, 1);
    EXPECT_EQ(idsOf(first), (std::vector<uint16_t>{7, 20}));
    EXPECT_EQ(idsOf(second), (std::vector<uint16_t>{5, 6}));

    kz::DynamicArray<TrackInfo*> supercross;
    // This overload fills one list and does not split by difficulty, so 4 and 5 arrive together.
    m_manager.getTrackInfosForMode(supercross, 2);
    EXPECT_EQ(idsOf(supercross), (std::vector<uint16_t>{30, 31}));
    // Appended to, not cleared.
    m_manager.getTrackInfosForMode(supercross, 4);
    EXPECT_EQ(idsOf(supercross), (std::vector<uint16_t>{30, 31, 32}));

    kz::DynamicArray<TrackInfo*> sorted;
    // Holds all nine tracks by rising id, including the two that the mode lists leave out. The ids
    // are compared as returned, without sorting them here.
    m_manager.getSortedInfos(sorted);
    std::vector<uint16_t> ids;
    for (int i = 0; i < sorted.getCount(); ++i)
        ids.push_back(sorted[i]->id);
    EXPECT_EQ(ids, (std::vector<uint16_t>{5, 6, 7, 8, 20, 30, 31, 32, 1000}));
}

TEST_F(TrackInfoManagerTest, BasePackTracksAndPreloadOfAnUnknownId)
{
    ASSERT_TRUE(readTracks(R"(<Track id="1" mode="zorvan" leaderboard_id="3"/>)"));
    ASSERT_TRUE(readTracks(R"(<Track id="2" mode="zorvan" leaderboard_id="4"/>)", 2));
    // The argument is a leaderboard id, not a track id: 3 belongs to track 1 in pack 0, 4 to track
    // 2 in pack 2, and 5 to no track.
    EXPECT_TRUE(m_manager.isBasePackTrack(3));
    EXPECT_FALSE(m_manager.isBasePackTrack(4));
    EXPECT_FALSE(m_manager.isBasePackTrack(5));
    EXPECT_EQ(track(2).pack, 2);

    // An id without a description never reaches the loader; a described one without a file
    // gives the loader's code.
    Track world;
    TrackLoader loader(world);
    EXPECT_EQ(m_manager.preloadTrack(77, loader), 1028);
    zvtest::LogCapture log;
    EXPECT_EQ(m_manager.preloadTrack(1, loader), TrackLoader::kMissing);
}

} // namespace
