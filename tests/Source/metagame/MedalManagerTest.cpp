// The medal section: medals and points, licences, locks, progress and what is announced.
#include "tests/Source/metagame/MedalWorld.h"

#include "Source/metagame/tMoneyHandler.h"

#include <gtest/gtest.h>

namespace medal_manager_test {

using medaltest::MedalWorld;
using medaltest::Record;

// Googletest builds this fixture anew for each test, so each case starts from its own MedalWorld:
// no medals, an empty record and a fresh profile store. The tests drive the section through its
// setters, then compare points, lock states, the bytes in the store and the recorded notices.
// Several write m_licence directly, which changes the level without the notices and the platinum
// bonus that setLicense brings. Medal ids are leaderboard ids, not track ids: id 2 is track 11.
class MedalManagerTest : public testing::Test {
protected:
    MedalWorld m_world;
    MedalManager& medals() { return *m_world.medals; }
};

TEST_F(MedalManagerTest, MedalChangesMovePointsByTheLicence)
{
    // A medal is worth its value plus one, capped at 3, so below licence 5 gold and platinum both
    // give 3 and the step 2 to 3 gives 0. At licence 5 a platinum gives 4, so losing one there
    // costs 4.
    const struct {
        int32_t licence;
        int32_t from;
        int32_t to;
        int32_t points;
    } cases[] = {
        {0, -1, 0, 1}, {0, -1, 1, 2}, {0, -1, 2, 3}, {0, -1, 3, 3}, {0, 2, 3, 0}, {5, 2, 3, 1},
        {5, -1, 3, 4}, {0, 3, -1, -3}, {5, 3, -1, -4}, {0, 0, 2, 2},
    };
    for (const auto& test : cases) {
        medals().clear();
        medals().m_licence = static_cast<uint8_t>(test.licence);
        // -1 means unfinished, which is the state clear() leaves, so only a real starting medal
        // has to be set.
        if (test.from >= 0)
            medals().setTrackMedal(2, test.from);
        // Read after the starting medal is in place, so the difference holds only the points of
        // the change under test.
        const int32_t before = medals().m_medalPoints;
        medals().setTrackMedal(2, test.to);
        EXPECT_EQ(medals().m_medalPoints - before, test.points) << test.licence << ": " << test.from << " -> " << test.to;
        EXPECT_EQ(medals().getTrackMedal(2), test.to);
        // The old medal must leave its count when the new one enters, so at most one of the four
        // counts is 1, and none when the track goes back to unfinished.
        for (int32_t medal = 0; medal < 4; ++medal)
            EXPECT_EQ(medals().getMedalCount(medal), medal == test.to ? 1 : 0) << test.from << " -> " << test.to;
    }
}

// A medal takes two bits, so id 70 starts at bit 140, which is 2 * 64 + 12. Progress takes one bit
// per id, and it is what tells a bronze, whose value is 0, from a track that was not finished.
TEST_F(MedalManagerTest, MedalsAndProgressAreStoredAsLittleEndianWords)
{
    medals().setTrackMedal(1, MedalManager::Gold);
    medals().setTrackMedal(70, MedalManager::Platinum);
    medals().setTrackMedal(255, MedalManager::Silver);
    const std::vector<uint8_t> words = m_world.stored("Medals", 64);
    const std::vector<uint8_t> progress = m_world.stored("TrackProgress", 32);
    EXPECT_EQ(words[0], 0x08);       // id 1: bits 2 and 3 of word 0
    EXPECT_EQ(words[2 * 8 + 1], 0x30); // id 70: word 2, bits 12 and 13
    EXPECT_EQ(words[7 * 8 + 7], 0x40); // id 255: word 7, bits 62 and 63
    // One bit per id: 70 is 8 * 8 + 6, so byte 8 holds 0x40, and 255 is 31 * 8 + 7, so byte 31
    // holds 0x80.
    EXPECT_EQ(progress[0], 0x02);
    EXPECT_EQ(progress[8], 0x40);
    EXPECT_EQ(progress[31], 0x80);

    // Taking a medal back has to clear both the medal bits and the progress bit, in the store as
    // well as in memory.
    medals().setTrackMedal(1, MedalManager::NotFinished);
    EXPECT_EQ(medals().getTrackMedal(1), MedalManager::NotFinished);
    EXPECT_EQ(m_world.stored("Medals", 64)[0], 0x00);
    EXPECT_EQ(m_world.stored("TrackProgress", 32)[0], 0x00);
}

TEST_F(MedalManagerTest, TutorialIdsOutsideTheSetAreIgnored)
{
    // 127 is the last id that fits the 16 stored bytes; the others lie past either end.
    for (int32_t id : {127, 128, 200, -1})
        medals().setTutorialDone(id);
    medals().markTutorialSeen(300);
    EXPECT_TRUE(medals().isTutorialDone(127));
    EXPECT_FALSE(medals().isTutorialDone(128));
    EXPECT_FALSE(medals().isTutorialDone(200));
    EXPECT_FALSE(medals().isTutorialSeen(300));
    const std::vector<uint8_t> tutorials = m_world.stored("Tutorials", 16);
    EXPECT_EQ(tutorials[15], 0x80);
    // An id that wrapped round would show up here: 128 would set bit 0 of byte 0, and 200 would
    // set bit 0 of byte 9.
    for (size_t i = 0; i < 15; ++i)
        EXPECT_EQ(tutorials[i], 0) << i;
}

TEST_F(MedalManagerTest, ReachingLicenceFivePaysThePlatinumBonusOnce)
{
    medals().m_licence = 4;
    medals().setTrackMedal(1, MedalManager::Platinum);
    medals().setTrackMedal(2, MedalManager::Platinum);
    ASSERT_EQ(medals().m_medalPoints, 6);
    MoneyHandler& money = *m_world.profiles().profile.m_money;
    const int64_t moneyBefore = money.m_money;
    // The two platinums announced their own unlocks; dropping those leaves only what setLicense
    // reports.
    m_world.record.clear();

    medals().setLicense(5);
    EXPECT_EQ(money.m_money - moneyBefore, 40 + 55) << "the platinum amounts of both prize lines";
    EXPECT_EQ(money.m_lastIncomes[0].m_source, MoneyHandler::SourcePlatinumGroupBonus);
    // Both platinums rise from 3 to 4 points. The total goes from 6 to 8 and passes 7, which opens
    // event 6 and its track 40 in the same call.
    EXPECT_EQ(medals().m_medalPoints, 8);
    EXPECT_EQ(m_world.record,
              (Record{"licence 5", "platinum 95 2", "event 6", "track 40", "stat 0"}));
    EXPECT_EQ(m_world.stored("License", 1)[0], 5);

    m_world.record.clear();
    // Neither the same level nor a lower one has any effect, so the bonus cannot be earned again
    // by dropping to 3 and climbing back.
    medals().setLicense(5);
    medals().setLicense(3);
    EXPECT_TRUE(m_world.record.empty());
    EXPECT_EQ(money.m_money - moneyBefore, 95);
    EXPECT_EQ(medals().getLicenseLevel(), 5);
}

TEST_F(MedalManagerTest, ALicenceTestIsTakenOneLevelBelowItsLicence)
{
    const struct {
        int32_t licence;
        MedalManager::LockReason reason;
    } cases[] = {{0, MedalManager::LicenceTooLow}, {1, MedalManager::LicenceTooLow}, {2, MedalManager::Open},
                 {3, MedalManager::Open}};
    for (const auto& test : cases) {
        medals().m_licence = static_cast<uint8_t>(test.licence);
        // A new capture for each case keeps the line of an earlier licence from satisfying the
        // search.
        zvtest::LogCapture log;
        EXPECT_EQ(medals().isEventLockedById(2), test.reason) << test.licence;
        const std::string expected =
            "id 2 good? 1 medal 1 license " + std::to_string(test.reason == MedalManager::Open ? 1 : 0);
        EXPECT_NE(log.finish().find(expected), std::string::npos) << expected;
    }
    // An unknown event gets a lock reason of its own instead of counting as open.
    EXPECT_EQ(medals().isEventLockedById(99), MedalManager::MissingOrUnfinished);
    medals().m_licence = 0;
    // Event 3 asks for 4 points and no licence, so points are what is missing even at licence 0.
    EXPECT_EQ(medals().isEventLockedById(3), MedalManager::MorePointsNeeded);
}

TEST_F(MedalManagerTest, EventProgressOverMedalsAndTutorials)
{
    medals().setTrackMedal(1, MedalManager::Gold);
    MedalManager::EventProgress progress;
    ASSERT_TRUE(medals().getEventProgress(1, progress));
    EXPECT_EQ(progress.lowest, -1) << "one unfinished track";
    EXPECT_EQ(progress.percent, 50);
    EXPECT_EQ(progress.medalCount, 2);

    medals().setTrackMedal(2, MedalManager::Bronze);
    ASSERT_TRUE(medals().getEventProgress(1, progress));
    EXPECT_EQ(progress.lowest, 0);
    // Gold counts 100 and bronze 25, and the mean of 62.5 is cut to a whole number.
    EXPECT_EQ(progress.percent, 62);
    EXPECT_EQ(progress.medals[0], MedalManager::Gold);
    EXPECT_EQ(progress.medals[1], MedalManager::Bronze);

    // An event without tracks leaves the lowest medal at 4, one above platinum, and gives 0
    // percent instead of dividing by zero.
    ASSERT_TRUE(medals().getEventProgress(4, progress));
    EXPECT_EQ(progress.lowest, 4);
    EXPECT_EQ(progress.percent, 0);

    // Tutorials have no medal grades: a finished one counts as 100 percent and as 0 for the lowest
    // medal, an open one as -1.
    medals().setTutorialDone(1);
    ASSERT_TRUE(medals().getEventProgress(2, progress));
    EXPECT_EQ(progress.lowest, -1);
    EXPECT_EQ(progress.percent, 50);
    EXPECT_EQ(progress.medalCount, 1);
    medals().setTutorialDone(2);
    ASSERT_TRUE(medals().getEventProgress(2, progress));
    EXPECT_EQ(progress.lowest, 0);
    EXPECT_EQ(progress.percent, 100);

    // The struct still holds 0 and 100 from event 2, so the checks below show that a failed call
    // resets it too.
    EXPECT_FALSE(medals().getEventProgress(99, progress));
    EXPECT_EQ(progress.lowest, -1);
    EXPECT_EQ(progress.percent, 0);
}

TEST_F(MedalManagerTest, PassingTheLicenceTestRaisesTheLicenceOnce)
{
    medals().setTutorialDone(1);
    medals().setTutorialDone(2);
    // Only the notices of setLicense itself are wanted, not those the tutorials may have caused.
    m_world.record.clear();
    medals().setLicense(3);
    EXPECT_EQ(medals().getLicenseLevel(), 3);
    // The test itself is announced as open at its level; track 13 still needs 5 points.
    EXPECT_EQ(m_world.record, (Record{"licence 3", "event 2"}));
    m_world.record.clear();
    medals().setLicense(3);
    EXPECT_TRUE(m_world.record.empty());
    EXPECT_EQ(m_world.stored("License", 1)[0], 3);
}

TEST_F(MedalManagerTest, NewPointsOpenEventsAndTheirLicenceTests)
{
    // Licence 4 with the level-5 test passed: the points that open the test also grant its licence.
    medals().m_licence = 4;
    medals().setTutorialDone(3);
    // The first gold gives 3 points, short of the 4 for event 3. The second makes 6, which passes
    // events 3 and 5 but not event 6 at 7.
    medals().setTrackMedal(1, MedalManager::Gold);
    m_world.record.clear();
    medals().setTrackMedal(2, MedalManager::Gold);
    // Events come first, then the licence with its bonus, then the tracks. The bonus line reads 0
    // 0 because no platinum is held. Track 13 has its 5 points, and track 30 has both of its
    // tracks finished.
    EXPECT_EQ(m_world.record,
              (Record{"event 3", "event 5", "licence 5", "platinum 0 0", "stat 0", "track 13", "track 30"}));
    EXPECT_EQ(medals().getLicenseLevel(), 5);
}

TEST_F(MedalManagerTest, MedalForScoreAgainstTheThreeLimits)
{
    // Times are in milliseconds and the limits are inclusive: 35000 is still platinum, 35001 is
    // gold. Faults and time must both fit, so 3 faults in 40000 gives silver although the time is
    // within gold. Beyond every limit, or on an unknown board, the result is bronze.
    const struct {
        uint8_t board;
        int32_t faults;
        int32_t time;
        int32_t medal;
    } cases[] = {
        {1, 0, 30000, 3}, {1, 0, 35000, 3}, {1, 0, 35001, 2}, {1, 1, 30000, 2}, {1, 2, 45000, 2},
        {1, 3, 40000, 1}, {1, 5, 60000, 1}, {1, 6, 1000, 0}, {99, 0, 0, 0},
    };
    for (const auto& test : cases)
        EXPECT_EQ(medals().getMedalForScore(test.board, test.faults, test.time), test.medal)
            << static_cast<int>(test.board) << " " << test.faults << " " << test.time;
}

TEST_F(MedalManagerTest, TrackLockStates)
{
    // Event 3: track 12 (open at 4 points), track 13 (licence 3), endurance track 30 over 10 and 11.
    const auto states = [this] {
        std::vector<int32_t> out;
        // Event 3 has three tracks, so index 3 runs one past the end and reads as 2. In these
        // lists 0 is open, 1 waits for points, 2 for a licence and 3 for unfinished endurance
        // tracks.
        for (int32_t index = 0; index < 4; ++index)
            out.push_back(medals().getEventTrackLockState(3, index));
        return out;
    };
    EXPECT_EQ(states(), (std::vector<int32_t>{1, 2, 3, 2}));
    medals().setTrackMedal(1, MedalManager::Gold);
    // Gold and bronze make 3 + 1 = 4 points, just enough for event 3. Id 2 stays unfinished, which
    // keeps the endurance track shut.
    medals().setTrackMedal(3, MedalManager::Bronze);
    EXPECT_EQ(states(), (std::vector<int32_t>{0, 2, 3, 2}));
    m_world.record.clear();
    medals().setTrackMedal(2, MedalManager::Bronze);
    EXPECT_EQ(m_world.record, (Record{"track 30"})) << "the endurance list is complete";
    // The total is now 5, which is what track 13 asks for, but its licence 3 still holds it back.
    EXPECT_EQ(states(), (std::vector<int32_t>{0, 2, 0, 2}));
    medals().m_licence = 3;
    EXPECT_EQ(states(), (std::vector<int32_t>{0, 0, 0, 2}));
    // An unknown event reads as LicenceTooLow here, while isEventLockedById answers
    // MissingOrUnfinished.
    EXPECT_EQ(medals().getEventTrackLockState(99, 0), MedalManager::LicenceTooLow);
}

TEST_F(MedalManagerTest, NewTracksAreTheOpenUnseenOnes)
{
    EXPECT_TRUE(medals().hasNewTracks(1));
    EXPECT_TRUE(medals().isEventTrackNew(1, 1));
    EXPECT_FALSE(medals().hasNewTracks(3)) << "the event is locked";
    medals().markEventTracksSeen(1);
    EXPECT_FALSE(medals().hasNewTracks(1));
    EXPECT_TRUE(medals().isTrackSeen(1));
    // Leaderboard ids 1 and 2 set bits 1 and 2, which is 0x02 + 0x04.
    EXPECT_EQ(m_world.stored("TracksSeen", 32)[0], 0x06);

    // A licence test's tracks are seen by their tutorial bits.
    medals().m_licence = 2;
    EXPECT_TRUE(medals().isEventTrackNew(2, 0));
    medals().markEventTracksSeen(2);
    EXPECT_FALSE(medals().isEventTrackNew(2, 0));
    // Tutorial ids 1 and 2 give the same 0x06, but under a key of their own, so a tutorial and a
    // track with equal ids do not mix.
    EXPECT_EQ(m_world.stored("TutorialsSeen", 16)[0], 0x06);
    EXPECT_FALSE(medals().isEventTrackNew(2, 5));
}

TEST_F(MedalManagerTest, CompletionAndDifficultyGroups)
{
    EXPECT_EQ(medals().getCompletion(-1), 0);
    medals().setTrackMedal(1, MedalManager::Gold);    // difficulty 1
    medals().setTrackMedal(3, MedalManager::Silver);  // difficulty 2
    medals().setTrackMedal(4, MedalManager::Platinum); // difficulty 3
    medals().setTutorialDone(1);
    // Possible: 6 tracks with a leaderboard id and 3 tutorials; reached 100 + 50 + 100 + 100.
    EXPECT_EQ(medals().getCompletion(-1), 350 * 100 / 900);
    // No track has difficulty 7, and the empty group gives 0 instead of a division by zero.
    EXPECT_EQ(medals().getCompletion(7), 0);
    // Difficulty 1: track 11 unfinished (0); 2: silver (2); 3: platinum only (4); 4: track 40
    // unfinished (0); 5: no track (4).
    EXPECT_EQ(medals().getDifficultyMedals(0), (((0 * 8 + 2) * 8 + 4) * 8 + 0) * 8 + 4);
}

TEST_F(MedalManagerTest, NextUnlockGoals)
{
    // The goals are the events' points 4, 6 and 7; track 13's 5 is not among them. With 5 points
    // and licence 0 the next goal is 6, but that is the level-5 test, so the goal reachable at
    // this licence is 7. At licence 4 the test is within reach and both goals are 6. With 8 points
    // only a licence can be missing.
    const struct {
        int32_t earned;
        int32_t licence;
        uint16_t previous;
        uint16_t nextLicence;
        uint16_t next;
        uint8_t needed;
        uint8_t test;
        uint8_t finalTest;
    } cases[] = {
        {0, 0, 0, 4, 4, 0, 0, 0}, {5, 0, 4, 7, 6, 0, 0, 0}, {8, 0, 7, 0, 0, 1, 0, 0},
        {5, 4, 4, 6, 6, 0, 1, 1}, {8, 5, 7, 0, 0, 0, 0, 0},
    };
    for (const auto& test : cases) {
        medals().m_licence = static_cast<uint8_t>(test.licence);
        // The member is set along with the argument so that both give the same total.
        medals().m_medalPoints = test.earned;
        const MedalManager::NextUnlock next = medals().getNextUnlock(test.earned);
        EXPECT_EQ(next.previousGoal, test.previous) << test.earned << "/" << test.licence;
        EXPECT_EQ(next.nextLicenceGoal, test.nextLicence) << test.earned << "/" << test.licence;
        EXPECT_EQ(next.nextGoal, test.next) << test.earned << "/" << test.licence;
        EXPECT_EQ(next.licenceNeeded, test.needed) << test.earned << "/" << test.licence;
        EXPECT_EQ(next.licenceTest, test.test) << test.earned << "/" << test.licence;
        EXPECT_EQ(next.finalLicenceTest, test.finalTest) << test.earned << "/" << test.licence;
    }
}

TEST_F(MedalManagerTest, LoadRecountsAndRepairsTheLicenceSilently)
{
    medals().setTrackMedal(1, MedalManager::Platinum);
    medals().setTrackMedal(2, MedalManager::Silver);
    // A leaderboard id without a track keeps its bits but adds nothing.
    medals().setTrackMedal(99, MedalManager::Gold);
    for (int32_t tutorial : {1, 2, 3})
        medals().setTutorialDone(tutorial);
    // Only the stored level is set back. The medals and tutorials stay, so load() has what it
    // needs to work the licence out again.
    m_world.profiles().writeInt("License", 0);

    m_world.record.clear();
    medals().load();
    EXPECT_TRUE(medals().isLoaded());
    EXPECT_TRUE(m_world.record.empty());
    // The level-3 test is passed; the level-5 test needs 6 points.
    EXPECT_EQ(medals().getLicenseLevel(), 3);
    EXPECT_EQ(medals().m_medalPoints, 3 + 2);
    EXPECT_EQ(medals().getMedalCount(MedalManager::Platinum), 1);
    // The gold on id 99 can still be read back, yet it is left out of the counts and the points
    // because no track has that id.
    EXPECT_EQ(medals().getMedalCount(MedalManager::Gold), 0);
    EXPECT_EQ(medals().getTrackMedal(99), MedalManager::Gold);
    EXPECT_EQ(m_world.stored("License", 1)[0], 0) << "the repair is not written";

    // At licence 5 every platinum counts 4 from the recount on.
    m_world.profiles().writeInt("License", 5);
    medals().load();
    EXPECT_EQ(medals().m_medalPoints, 4 + 2);

    // A repair up to licence 5 (the level-5 test passed at 6 points) counts the platinums at 4.
    medals().setTrackMedal(2, MedalManager::Platinum);
    m_world.profiles().writeInt("License", 0);
    m_world.record.clear();
    medals().load();
    EXPECT_EQ(medals().getLicenseLevel(), 5);
    // The first count gives 3 + 3 = 6, just enough for the level-5 test. The licence it grants
    // then lifts both platinums to 4.
    EXPECT_EQ(medals().m_medalPoints, 4 + 4);
    EXPECT_TRUE(m_world.record.empty());
}

TEST_F(MedalManagerTest, WithoutAProfileNothingIsReadOrWritten)
{
    medals().setTrackMedal(1, MedalManager::Gold);
    m_world.profiles().signOut();
    medals().load();
    // The gold was set while signed in, so this shows that load() clears the section even when
    // there is no profile to read.
    EXPECT_EQ(medals().getTrackMedal(1), MedalManager::NotFinished);
    m_world.record.clear();
    medals().setLicense(2);
    EXPECT_EQ(medals().getLicenseLevel(), 2) << "the licence changes in memory";
    EXPECT_TRUE(m_world.record.empty());
}

} // namespace medal_manager_test
