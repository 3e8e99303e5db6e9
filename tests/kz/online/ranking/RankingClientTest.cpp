/*
 * Checks how race results turn into experience, skill changes and statistics records. RatedGame
 * builds a host session in memory with one local player and remote rivals, and RankingClient then
 * changes the ratings in the members' User objects and hands its records to the session.
 * RecordingSession keeps copies of those records, so a test can compare the ratings with what was
 * written. The ranking tunables are global and have to be set for races before any gain or update
 * is computed; RacedTunables does this and puts the old values back.
 */
#include "kz/online/kzGameSession.h"
#include "kz/online/kzSessionRecords.h"
#include "kz/online/kzUser.h"
#include "kz/online/ranking/kzRankingClient.h"
#include "kz/online/ranking/kzRankingTunables.h"
#include "kz/online/ranking/kzTrueSkill.h"
#include "kz/online/ranking/kzXPCalculator.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace rankingclient {
namespace {

using kz::online::GameSession;
using kz::online::MemberRecord;
using kz::online::RankingClient;
using kz::online::RankingSession;
using kz::online::RankingTunables;
using kz::online::Skill;
using kz::online::User;
using kz::online::XPCalculator;
using Record = RankingClient::StatsRecord;
using S = kz::online::GameSessionSettings;

// The race flow's tunables while a test runs.
class RacedTunables {
public:
    RacedTunables() { RankingTunables::get().setForOnlineRaces(); }
    ~RacedTunables() { RankingTunables::get() = m_saved; }

private:
    // The initializer runs before the constructor's body, so this copy holds the values from
    // before setForOnlineRaces().
    RankingTunables m_saved = RankingTunables::get();
};

// A session that keeps every statistics record handed to it.
class RecordingSession : public GameSession {
public:
    using GameSession::GameSession;
    // The pointer must be to a StatsRecord, as the cast cannot check it. Copying the record keeps
    // the test independent of what the caller later does with its own.
    void completeStatsUpdate(const void* record) override { m_records.push_back(*static_cast<const Record*>(record)); }
    std::vector<Record> m_records;
};

// Beating a rival is worth 0.82 * 1.8 = 1.476 and losing 0.82 / 1.8, each divided by a number that
// grows with the level. At level 0 that gives about 0.642 or 0.198. Levels 10.0 and 10.99 share
// the divisor 11.3, so the fraction of a level does not count.
TEST(RankingClient, ExperienceGainsFallWithTheLevelAndTheDampingPastIt)
{
    RacedTunables raced;
    // 40 to the power 2.39 is about 6744, so the exponent is about 1.61 and the damping about 5.
    // The last row therefore expects roughly 0.0077 instead of 0.0385.
    const float damp40 = std::exp(std::pow(40.0f, 2.39f) * 0.00058f - 2.3f);
    // With a factor of 1 or less, the row for level 40 would not show any reduction.
    ASSERT_GT(damp40, 1.0f);
    struct Case {
        double current;
        bool better;
        double gain;
    } const cases[] = {
        {0.0, true, 1.476 / 2.3},
        {0.9, true, 1.476 / 2.3},
        {0.0, false, 0.82 / 1.8 / 2.3},
        {10.0, true, 1.476 / 11.3},
        {10.99, false, 0.82 / 1.8 / 11.3},
        {40.0, true, 1.476 / 38.3 / damp40},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(XPCalculator::gain(c.current, c.better), c.gain, 1e-6 * c.gain) << c.current << " " << c.better;
}

TEST(RankingClient, ConservativeScoresAndLimits)
{
    // This value and the next both fit 20000 * (mean - 2.75 * deviation): 20000 * 0.25 = 5000 and
    // 20000 * 6.625 = 132500.
    EXPECT_EQ((Skill{3.0, 1.0}).getConservativeScore(), 5000);
    EXPECT_EQ((Skill{8.0, 0.5}).getConservativeScore(), 132500);
    // NaN has no integer value, so a NaN in either field has to give a score of 0 instead of being
    // converted.
    EXPECT_EQ((Skill{std::nan(""), 1.0}).getConservativeScore(), 0);
    EXPECT_EQ((Skill{3.0, std::nan("")}).getConservativeScore(), 0);
    EXPECT_FALSE((Skill{std::nan(""), 1.0}).isValid());

    zvtest::LogCapture log;
    Skill wild{8.0, -0.5};
    wild.limit();
    EXPECT_EQ(wild.m_mean, 8.0);
    EXPECT_EQ(wild.m_deviation, 0.0);
    // The log shows the values from before the limit, so the rejected deviation can still be read
    // there.
    EXPECT_NE(log.finish().find("Invalid skill (8.00,-0.50)"), std::string::npos);
}

// A host session of the mode: the local player at member 0 and remote members with the given
// skills, ranked by the given times (all posted).
class RatedGame : public testing::Test {
public:
    // Index i of both vectors means the member in slot i, with 0 the local player. skills must not
    // be empty, times must not be longer than skills, and a lower time ranks better.
    RecordingSession& make(int32_t mode, const std::vector<Skill>& skills, const std::vector<uint32_t>& times)
    {
        S settings;
        settings.m_type.set(GameSession::TypeGlobal);
        settings.setOption(S::OptionMaxNumPlayers, 8);
        settings.setOption(S::OptionMode, mode);
        settings.setFlag(S::FlagIsHost, true);
        m_session = std::make_unique<RecordingSession>(settings);
        m_session->setHost(true);
        m_player = std::make_unique<User>(0x501, 0, kz::String("host"), nullptr);
        m_player->m_rating.m_skill[kz::online::UserRating::kBoards - 1 < mode ? 2 : mode] = skills[0];
        EXPECT_EQ(m_session->joinLocalUser(m_player.get(), -1), 0);
        m_session->setJoinComplete(0);
        for (uint32_t i = 1; i < skills.size(); ++i) {
            MemberRecord r;
            r.m_id = i;
            r.m_flags = GameSession::Member::FlagRemote;
            r.m_state = GameSession::kMemberJoined;
            r.m_user.m_id = 0x500 + i;
            r.m_user.m_name = ("rival" + std::to_string(i)).c_str();
            // The rivals' skills are indexed by the mode itself, so the mode given to make() has
            // to be a valid board index.
            r.m_user.m_rating.m_skill[mode] = skills[i];
            // The returned slot has to equal i, since the times below and user() address members
            // by that same number.
            EXPECT_EQ(m_session->addRemoteMember(r), static_cast<int32_t>(i));
            // The game has started: every rival has joined.
            m_session->getSlot(static_cast<int>(i)).m_state = GameSession::kMemberJoined;
        }
        RankingSession& ranking = m_session->getRanking();
        for (uint32_t i = 0; i < times.size(); ++i) {
            ranking.addMember(i);
            ranking.setTime(i, times[i]);
            ranking.setFlags(i, RankingSession::FlagPosted);
        }
        return *m_session;
    }
    User* user(int member) { return GameSession::userOf(m_session->getSlot(member)); }

    // As the first member, this sets the tunables before the rest of the fixture is built and
    // restores them after the rest is gone.
    RacedTunables m_raced;
    zvtest::LogCapture m_quiet;
    std::unique_ptr<RecordingSession> m_session;
    std::unique_ptr<User> m_player;
    RankingClient m_client;
};

TEST_F(RatedGame, AWinnerGainsFromEachBeatenRivalAndOnlyTheLocalMemberIsWritten)
{
    // The host wins; the two rivals share second place and draw with each other.
    RecordingSession& s = make(1, {Skill(), Skill(), Skill()}, {60000, 70000, 70000});
    m_client.updateStatistics(s, RankingClient::kTypeUpdate);

    const double margin = kz::online::TrueSkill::drawMargin();
    Skill win{0.0, 0.0};
    // Works out the change for a single win between fresh players. The host beat two such rivals
    // and each change starts from the skill before the race, so the expected mean moves by twice
    // this amount.
    kz::online::TrueSkill::update(Skill(), Skill(), kz::online::TrueSkill::OutcomeWin, win, 1.0, margin);
    EXPECT_NEAR(user(0)->m_rating.m_skill[1].m_mean, 3.0 + 2 * win.m_mean, 1e-12);
    // Two wins at level 0 give 2 * 1.476 / 2.3, about 1.283 experience, on the board and in the
    // total alike.
    EXPECT_NEAR(user(0)->m_rating.m_xp[1].m_value, 2 * 1.476 / 2.3, 1e-6);
    EXPECT_NEAR(user(0)->m_rating.m_totalXP.m_value, 2 * 1.476 / 2.3, 1e-6);
    // The two rivals lost once and drew once: the same change for both.
    EXPECT_DOUBLE_EQ(user(1)->m_rating.m_skill[1].m_mean, user(2)->m_rating.m_skill[1].m_mean);
    EXPECT_LT(user(1)->m_rating.m_skill[1].m_mean, 3.0);
    EXPECT_DOUBLE_EQ(user(1)->m_rating.m_skill[1].m_deviation, user(2)->m_rating.m_skill[1].m_deviation);

    // All three members' skills were updated, but only the local one leaves a record.
    ASSERT_EQ(s.m_records.size(), 1u);
    const Record& r = s.m_records[0];
    EXPECT_EQ(r.m_playerId, 0x501u);
    EXPECT_EQ(r.m_entryCount, 1u);
    // The board number falls as the mode rises: 168 here for mode 1, and 169 and 167 for modes 0
    // and 2 in the repair test.
    EXPECT_EQ(r.m_entries[0].boardId, 168u);
    EXPECT_EQ(r.m_entries[0].kind, 0u);
    EXPECT_EQ(r.m_races, 1);
    EXPECT_EQ(r.m_win, 1);
    EXPECT_EQ(r.m_counted, 1);
    EXPECT_EQ(r.m_memberNumber, 1u);
    EXPECT_NEAR(r.m_xpGain, 2 * 1.476 / 2.3, 1e-6);
    EXPECT_NEAR(r.m_meanChange, 2 * win.m_mean, 1e-12);
    const Skill change{r.m_meanChange, r.m_deviationChange};
    // The increment is the score of the change itself, not a difference of two scores, plus 2000
    // points per unit of experience cut to a whole number: 2000 * 1.28348 gives 2566.
    EXPECT_EQ(r.m_scoreIncrement,
              change.getConservativeScore() + static_cast<int64_t>(2000.0 * r.m_xpGain));
}

// Three boards take three paths: board 0 is reset and capped, board 1 is skipped because its score
// is unknown, and board 2 keeps its skill and gets a new score.
TEST_F(RatedGame, ARepairResetsAnInvalidSkillCapsTheExperienceAndWritesIncrements)
{
    RecordingSession& s = make(0, {Skill(), Skill()}, {60000, 70000});
    User& player = *user(0);
    player.m_rating.m_skill[0] = Skill{8.0, 0.5};
    player.m_rating.m_xp[0] = kz::online::XPValue(75.0, 3.0);
    player.m_score[0] = 100000;
    player.m_rating.m_skill[1] = Skill{std::nan(""), 1.0};
    player.m_score[1] = -1; // unknown: not repaired
    player.m_rating.m_skill[2] = Skill{4.0, 0.25};
    player.m_rating.m_xp[2] = kz::online::XPValue(10.0);
    player.m_score[2] = 70000;
    m_client.updateStatistics(s, RankingClient::kTypeRepair);

    ASSERT_EQ(s.m_records.size(), 2u);
    const Record& r = s.m_records[0];
    EXPECT_EQ(player.m_rating.m_skill[0].m_mean, 3.0);
    EXPECT_EQ(player.m_rating.m_skill[0].m_deviation, 1.0);
    EXPECT_EQ(player.m_rating.m_xp[0].m_value, 60.0);
    EXPECT_EQ(player.m_rating.m_xp[0].m_lastChange, 0.0);
    // The reset skill scores 5000 and the capped experience adds 2000 * 60, which makes 125000.
    // The stored score was 100000, hence the increment of 25000.
    EXPECT_EQ(player.m_score[0], 125000);
    EXPECT_EQ(r.m_scoreIncrement, 25000);
    // Changes are new minus old: 3 - 8 = -5 for the mean, 1 - 0.5 for the deviation and 60 - 75 =
    // -15 for the experience. A repair is not a race, so the race counters stay 0.
    EXPECT_EQ(r.m_meanChange, -5.0);
    EXPECT_EQ(r.m_deviationChange, 0.5);
    EXPECT_EQ(r.m_xpGain, -15.0);
    EXPECT_EQ(r.m_races, 0);
    EXPECT_EQ(r.m_counted, 0);
    EXPECT_EQ(r.m_entries[0].boardId, 169u);
    // A valid skill keeps its values; only the score is recomputed.
    EXPECT_EQ(s.m_records[1].m_entries[0].boardId, 167u);
    EXPECT_EQ(player.m_score[2], (Skill{4.0, 0.25}).getConservativeScore() + 20000);
    // The skipped board keeps even its NaN, and it accounts for the third record that is not
    // written.
    EXPECT_TRUE(std::isnan(player.m_rating.m_skill[1].m_mean));
}

TEST_F(RatedGame, TheRingKeepsTheSixteenNewestRecords)
{
    RecordingSession& s = make(2, {Skill(), Skill()}, {60000, 70000});
    for (int i = 0; i < 17; ++i)
        m_client.writeMultiPlayerStats(s, s.getSlot(0), Skill{0.0, 0.0});
    EXPECT_EQ(m_client.getRecordCount(), RankingClient::kRingSize);
    // The ring's limit does not hold back the session, which was handed each of the 17 records as
    // it was written.
    EXPECT_EQ(s.m_records.size(), 17u);
    // A remote member is never written here.
    m_client.writeMultiPlayerStats(s, s.getSlot(1), Skill{0.0, 0.0});
    m_client.writeUserStats(s, s.getSlot(1), 1);
    EXPECT_EQ(s.m_records.size(), 17u);
}

} // namespace
} // namespace rankingclient
