// The award definitions and the checks that grant them.
#include "tests/Source/metagame/MedalWorld.h"

#include "Source/metagame/tGamePermanentVariables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace award_info_test {

using medaltest::MedalWorld;
using medaltest::Record;

// Checks when awards are granted, against a small world of tracks, medals and profile data. A test
// loads award definitions as XML, changes medals, licence, tour or profile state, and runs the
// matching check on the award manager. Grants arrive as strings in the world's record, which is
// compared whole, so a surplus or misordered grant fails as surely as a missing one. The record
// accumulates until cleared, so tests clear it between the state change and the check, or between
// checks. Log text is captured where the outcome shows only there.
class AwardInfoManagerTest : public testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so medals, awards and record never carry over
    // from one test to the next.
    MedalWorld m_world;
    MedalManager& medals() { return *m_world.medals; }
    AwardInfoManager& awards() { return *m_world.awards; }

    // One medal change as the statistics handler makes it: stored, then the awards checked.
    void changeMedal(uint8_t board, uint16_t track, int32_t medal)
    {
        // Read before the store below overwrites it: the check needs the previous medal beside the
        // new one to tell a crossing from a count already reached.
        const int32_t old = medals().getTrackMedal(board);
        medals().setTrackMedal(board, medal);
        // Cleared after the store, so that the record holds only what the award check itself adds.
        m_world.record.clear();
        zvtest::LogCapture quiet;
        awards().checkAwardsMedalChange(track, medal, old);
    }

    // Board and track must name the same track: the medal is stored by board but the check is told
    // the track. The pairs used are 1 and 10, 2 and 11, 3 and 12, 4 and 13.
    struct MedalStep {
        uint8_t board;
        uint16_t track;
        int32_t medal;
        bool granted;
    };
    // Each change in turn grants the award, or nothing.
    void expectGrants(const char* grant, const std::vector<MedalStep>& steps)
    {
        // Medals pile up across the steps, so the order of a list matters and a step's result
        // depends on those before it.
        for (const MedalStep& step : steps) {
            changeMedal(step.board, step.track, step.medal);
            EXPECT_EQ(m_world.record, step.granted ? Record{grant} : Record{})
                << static_cast<int>(step.board) << " -> " << step.medal;
        }
    }
};

// With medalType -1 the count is a sum of points, medal value plus one for each track. Medals 2,
// 2, 1 and 0 give 3+3+2+1 = 9; raising the last to 1 gives 10 and grants. Later rises to 11 and
// beyond stay silent because the old sum had already reached 10. No list is given, so every track
// used here counts.
TEST_F(AwardInfoManagerTest, MedalPointsGrantOnlyTheChangeThatCrossesTheCount)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards><award id="7" type="achievement">
<filter type="medals" medalType="-1" medalCount="10"/></award></awards>)"));
    expectGrants("achievement 7", {
                                      {1, 10, 2, false},
                                      {2, 11, 2, false},
                                      {3, 12, 1, false},
                                      {4, 13, 0, false}, // 9 points
                                      {4, 13, 1, true},  // 10
                                      {4, 13, 2, false}, // 11
                                      {3, 12, 3, false},
                                  });
}

// The platinum on track 12 brings the tally to two; counted once for the track and again for the
// event it would be three and grant too early. Track 10 going from gold to platinum adds nothing,
// and track 13 supplies the third.
TEST_F(AwardInfoManagerTest, GoldCountGrantsOnTheThirdGoldOrBetter)
{
    // Track 12 is listed and in event 3: it counts once.
    ASSERT_TRUE(m_world.readAwards(R"(<awards><award id="8" type="achievement">
<filter type="medals" medalType="2" medalCount="3"><track id="10"/><track id="12"/><event id="3"/></filter>
</award></awards>)"));
    expectGrants("achievement 8", {
                                      {1, 10, 2, false},
                                      {3, 12, 1, false},
                                      {3, 12, 3, false},
                                      {1, 10, 3, false},
                                      {4, 13, 2, true},
                                      {4, 13, 3, false},
                                      {3, 12, 3, false},
                                  });
}

// The stored gold would satisfy a count of one, but track 11 is not in the award's list, so the
// change is dropped before any grant. The log line shows that the award was looked at and
// filtered.
TEST_F(AwardInfoManagerTest, AChangeOutsideTheListsIsFiltered)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards><award id="9" type="achievement">
<filter type="medals" medalType="0" medalCount="1"><track id="10"/></filter></award></awards>)"));
    medals().setTrackMedal(2, MedalManager::Gold);
    zvtest::LogCapture log;
    awards().checkAwardsMedalChange(11, MedalManager::Gold, MedalManager::NotFinished);
    const std::string text = log.finish();
    EXPECT_NE(text.find("MedalCount filter check, award type 0 id 9, "), std::string::npos) << text;
    EXPECT_EQ(zvtest::countInLog(text, "filtered\n"), 1) << text;
    EXPECT_TRUE(m_world.record.empty());
}

// Event 2 needs two bronzes. The first finished tutorial gives a tally of one and the second gives
// two, without any call to setTrackMedal.
TEST_F(AwardInfoManagerTest, TutorialTracksCountAsBronzeInTheMedalChangeTally)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards><award id="10" type="achievement">
<filter type="medals" medalType="0" medalCount="2"><event id="2"/></filter></award></awards>)"));
    medals().setTutorialDone(1);
    zvtest::LogCapture quiet;
    awards().checkAwardsMedalChange(20, MedalManager::Bronze, MedalManager::NotFinished);
    EXPECT_TRUE(m_world.record.empty());
    medals().setTutorialDone(2);
    awards().checkAwardsMedalChange(21, MedalManager::Bronze, MedalManager::NotFinished);
    EXPECT_EQ(m_world.record, (Record{"achievement 10"}));
}

// Award 52 wants one platinum. Below licence five the platinum on track 10 is tallied as gold, so
// nothing is granted; once the licence is five, the next change, a mere bronze on track 11, lets
// it count.
TEST_F(AwardInfoManagerTest, PlatformWinsSeePlatinumAsGoldBelowLicenceFive)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards>
<award id="52" type="velbywin"><filter type="medals" medalType="3" medalCount="1"/></award>
<award id="55" type="velbywin"><filter type="medals" medalType="-1" medalCount="1"/></award>
</awards>)"));
    changeMedal(1, 10, MedalManager::Platinum);
    EXPECT_TRUE(m_world.record.empty()) << "id 55 has no win action; the platinum is held back";
    // Set directly because setLicense runs award checks of its own and adds entries to the record.
    medals().m_licence = 5;
    changeMedal(2, 11, MedalManager::Bronze);
    EXPECT_EQ(m_world.record, (Record{"win 2"}));
}

// Size 0 picks a single bit by profVarSubId, size 1 a byte and size 8 the whole value. A grant
// needs the picked part to change into a match, so bit 5 already set before grants nothing.
TEST_F(AwardInfoManagerTest, ProfileVariableFields)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards>
<award id="1" type="achievement"><filter type="profVar" profVarId="1" profVarSubId="5" profVarSize="0" profVarSubType="1" profVarValue="1"/></award>
<award id="2" type="achievement"><filter type="profVar" profVarId="2" profVarSubId="2" profVarSize="1" profVarSubType="0" profVarValue="3"/></award>
<award id="3" type="achievement"><filter type="profVar" profVarId="3" profVarSubId="0" profVarSize="8" profVarSubType="0x1" profVarValue="0x8000000000000000"/></award>
<award id="4" type="achievement"><filter type="profVar" profVarId="4" profVarSubId="9" profVarSize="1" profVarSubType="1" profVarValue="1"/></award>
</awards>)"));
    // Award ids equal their variable numbers, which lets the expected entry be built from the
    // variable. For variable 2, 0x030000 to 0x070000 moves byte 2 from 3 to 7 and grants although
    // the wanted value is 3, so subtype 0 is no plain equality. Award 4 asks for byte 9, beyond
    // the eight bytes of a value, and no award uses variable 9.
    const struct {
        uint32_t variable;
        uint64_t now;
        uint64_t before;
        bool granted;
    } cases[] = {
        {1, 1u << 5, 0, true},
        {1, 1u << 5, 1u << 5, false},
        {1, 1u << 4, 0, false},
        {1, ~uint64_t{0}, ~(uint64_t{1} << 5), true},
        {2, 0x070000, 0x030000, true},
        {2, 0x0700FF, 0x0000FF, true},
        {2, 0x000700, 0, false},
        {2, 0x0B0000, 0, true},
        {3, uint64_t{1} << 63, 5, true},
        {3, ~uint64_t{0}, uint64_t{1} << 63, false},
        {4, ~uint64_t{0}, 0, false},
        {9, 1u << 5, 0, false},
    };
    for (const auto& test : cases) {
        m_world.record.clear();
        awards().checkAwardsProfVar(test.variable, test.now, test.before);
        const Record expected =
            test.granted ? Record{"achievement " + std::to_string(test.variable)} : Record{};
        EXPECT_EQ(m_world.record, expected) << test.variable << " " << test.now << " " << test.before;
    }
}

// Type names are case-sensitive: "Achievement" is kept as an award but with an unknown type, and
// grants nothing. Win ids 51 and 54 become wins 1 and 4, while 55 has none. Of the two special
// awards exactly one is logged as unhandled.
TEST_F(AwardInfoManagerTest, DoAwardingByType)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards>
<award id="3" type="achievement"/><award id="4" type="gamerpic"/><award id="5" type="avataritem"/>
<award id="0" type="special"/><award id="9" type="special"/><award id="51" type="velbywin"/>
<award id="54" type="velbywin"/><award id="55" type="velbywin"/><award id="6" type="Achievement"/>
</awards>)"));
    // Stops the test on a wrong count, since index 8 is dereferenced further down.
    ASSERT_EQ(awards().getAwardCount(), 9);
    zvtest::LogCapture log;
    for (int32_t i = 0; i < awards().getAwardCount(); ++i)
        awards().doAwarding(*awards().getAward(i));
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Unhandled special award\n"), 1);
    EXPECT_EQ(m_world.record, (Record{"achievement 3", "gamerpic 4", "avatar 5", "win 1", "win 4"}));
    EXPECT_EQ(awards().getAward(8)->type, AwardInfo::TypeUnknown);
    EXPECT_EQ(awards().getAward(8)->filter, AwardInfo::FilterNone);
}

// The later filter wins in either order, and the data of the earlier one is reset rather than
// merged: the medal count, track list and tour events all return to zero.
TEST_F(AwardInfoManagerTest, ASecondFilterReplacesTheFirst)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards>
<award id="1" type="achievement"><filter type="medals" medalType="2" medalCount="3" license="2"><track id="10"/><event id="1"/></filter>
<filter type="tour"><event id="4"/><event id="3"/></filter></award>
<award id="2" type="achievement"><filter type="tour"><event id="4"/></filter><filter type="medals" medalCount="1"/></award>
</awards>)"));
    const AwardInfo& first = *awards().getAward(0);
    EXPECT_EQ(first.filter, AwardInfo::FilterTour);
    EXPECT_EQ(first.tour.eventCount, 2);
    EXPECT_EQ(first.tour.events[1], 3);
    EXPECT_EQ(first.medals.medalCount, 0);
    EXPECT_EQ(first.medals.trackCount, 0);
    const AwardInfo& second = *awards().getAward(1);
    EXPECT_EQ(second.filter, AwardInfo::FilterMedals);
    EXPECT_EQ(second.tour.eventCount, 0);
    EXPECT_EQ(second.medals.medalCount, 1);
    EXPECT_EQ(second.medals.licence, 0);
}

// Seventy tracks and a hundred events exceed the limits. Entries are kept in file order up to the
// limit, and the rest are dropped while the read still succeeds.
TEST_F(AwardInfoManagerTest, LongListsAreCutWithOneWarning)
{
    std::string tracks;
    for (int i = 0; i < 70; ++i)
        tracks += "<track id=\"" + std::to_string(i) + "\"/>";
    std::string events;
    for (int i = 0; i < 100; ++i)
        events += "<event id=\"" + std::to_string(i) + "\"/>";
    m_world.scratch().write("awards.xml", "<awards><award id=\"1\"><filter type=\"medals\">" + tracks + events +
                                              "</filter></award><award id=\"2\"><filter type=\"tour\">" + events +
                                              "</filter></award></awards>");
    zvtest::LogCapture log;
    ASSERT_TRUE(awards().readAwards(0, "awards.xml"));
    const std::string text = log.finish();
    // One warning for each cut list, not for each dropped entry: the tracks and events of the
    // first award, and the events of the second.
    EXPECT_EQ(zvtest::countInLog(text, "only the first"), 3) << text;
    EXPECT_EQ(awards().getAward(0)->medals.trackCount, AwardInfo::kMaxMedalTracks);
    EXPECT_EQ(awards().getAward(0)->medals.tracks[63], 63);
    EXPECT_EQ(awards().getAward(0)->medals.eventCount, AwardInfo::kMaxMedalEvents);
    EXPECT_EQ(awards().getAward(1)->tour.eventCount, AwardInfo::kMaxTourEvents);
    EXPECT_EQ(awards().getAward(1)->tour.events[94], 94);
}

// Neither a missing file nor one that breaks off inside an award adds anything; the award read
// earlier remains.
TEST_F(AwardInfoManagerTest, BadFilesAreRefusedAndKeepWhatWasRead)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards><award id="1" type="achievement"/></awards>)"));
    zvtest::LogCapture quiet;
    EXPECT_FALSE(awards().readAwards(0, "missing.xml"));
    m_world.scratch().write("broken.xml", "<awards><award id=\"2\"");
    EXPECT_FALSE(awards().readAwards(0, "broken.xml"));
    EXPECT_EQ(awards().getAwardCount(), 1);
}

// Reaching licence 3 grants awards asking for 3 or less, so 1 and 2 pass and 3 waits. A medal
// count must also be met: the bronze on track 10 is enough for award 4, but award 5 needs two and
// has one.
TEST_F(AwardInfoManagerTest, TheLicenceCheckGrantsCountZeroAwardsAtOnce)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards>
<award id="1" type="achievement"><filter type="medals" license="3"/></award>
<award id="2" type="achievement"><filter type="medals" license="2"/></award>
<award id="3" type="achievement"><filter type="medals" license="4"/></award>
<award id="4" type="achievement"><filter type="medals" license="3" medalType="0" medalCount="1"><track id="10"/><track id="11"/></filter></award>
<award id="5" type="achievement"><filter type="medals" license="3" medalType="0" medalCount="2"><track id="20"/><track id="10"/></filter></award>
</awards>)"));
    medals().setTutorialDone(1);
    medals().setTrackMedal(1, MedalManager::Bronze);
    // Drops whatever the setup recorded, so the comparison below starts with what setLicense
    // causes.
    m_world.record.clear();
    medals().setLicense(3);
    // Track 20's done tutorial does not count here: only its leaderboard id does.
    EXPECT_EQ(m_world.record, (Record{"licence 3", "event 2", "achievement 1", "achievement 2", "achievement 4"}));
}

// Event 1, last in award 30's list, causes the grant: once its tracks are marked seen, nothing is
// granted. Award 31 lists the same event yet stays out of the record, because the first call ends
// at award 30.
TEST_F(AwardInfoManagerTest, TheTourCheckStopsAtTheFirstNewTrack)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards>
<award id="30" type="achievement"><filter type="tour"><event id="99"/><event id="3"/><event id="1"/></filter></award>
<award id="31" type="achievement"><filter type="tour"><event id="1"/></filter></award>
</awards>)"));
    zvtest::LogCapture log;
    awards().checkAwardsTourUnlock();
    EXPECT_EQ(m_world.record, (Record{"achievement 30"}));
    medals().markEventTracksSeen(1);
    m_world.record.clear();
    awards().checkAwardsTourUnlock();
    EXPECT_TRUE(m_world.record.empty());
    // Three checks over both calls: one before the first call stops, then both awards in the
    // second.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "Tour filter check "), 3);
}

// The medal is a minimum, so platinum satisfies gold, while the bike must match exactly. Unlike
// the medals filter, a single filter without tracks grants nothing, even for track 0. Listing
// track 999 does not help award 3 either.
TEST_F(AwardInfoManagerTest, SingleTrackResults)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards>
<award id="1" type="achievement"><filter type="single" medalType="2" bike="4"><track id="10"/></filter></award>
<award id="2" type="achievement"><filter type="single"/></award>
<award id="3" type="achievement"><filter type="single"><track id="999"/></filter></award>
<award id="4" type="achievement"><filter type="single" primaryScore="3"><track id="10"/></filter></award>
</awards>)"));
    const struct {
        int32_t medal;
        int32_t bike;
        bool granted;
    } cases[] = {{MedalManager::Gold, 3, false}, {MedalManager::Silver, 4, false}, {MedalManager::Gold, 4, true},
                 {MedalManager::Platinum, 4, true}};
    for (const auto& test : cases) {
        // The check takes no medal argument, so the result has to be stored first; board 1 is
        // track 10.
        medals().setTrackMedal(1, test.medal);
        m_world.record.clear();
        awards().checkAwardsSingle(10, test.bike, 0, 0);
        awards().checkAwardsSingle(0, test.bike, 0, 0);
        awards().checkAwardsSingle(999, test.bike, 0, 0);
        // Award 4's score condition has no running game mode to judge it.
        EXPECT_EQ(m_world.record, test.granted ? Record{"achievement 1"} : Record{}) << test.medal << " " << test.bike;
    }
}

// No check is called here: setBit starts it by itself. Bit 4 leaves the award's bit 5 untouched
// and grants nothing, then setting bit 5 grants.
TEST_F(AwardInfoManagerTest, StoringAPermanentVariableChecksItsAwards)
{
    ASSERT_TRUE(m_world.readAwards(R"(<awards><award id="12" type="achievement">
<filter type="profVar" profVarId="3" profVarSubId="5" profVarSize="0" profVarSubType="1" profVarValue="1"/></award></awards>)"));
    GamePermanentVariables& variables = *m_world.profiles().profile.m_permanentVariables;
    EXPECT_TRUE(variables.setBit(3, 4, 1));
    EXPECT_TRUE(m_world.record.empty());
    EXPECT_TRUE(variables.setBit(3, 5, 1));
    EXPECT_EQ(m_world.record, (Record{"achievement 12"}));
}

} // namespace award_info_test
