/*
 * Checks how a ranking session turns the members' times, faults, flags and progress into points,
 * standings and ranks, and how it sorts its entries. The tests fill a session through its setters,
 * let assignPoints or getStandings work out the round and read the entries back. Standings hold
 * until a result changes; resetRound then clears the round's results but keeps the total points.
 * The sort is tested on its own against std::sort, with compare as the judge of both.
 */
#include "kz/online/kzRankingSession.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace rankingsession {
namespace {

using kz::online::RankingSession;
using Entry = RankingSession::Entry;

constexpr uint32_t kPosted = RankingSession::FlagPosted;
// A DNF carries the posted flag as well, which sets it apart from a member without a result, whose
// flags are 0: the first can still score a point, the second scores none.
constexpr uint32_t kDNF = RankingSession::FlagPosted | RankingSession::FlagDNF;

// One entry's result: its time (ms), faults, flags and progress.
struct Result {
    uint32_t time;
    int32_t faults;
    uint32_t flags;
    int32_t progress;
};

// Empties the session and gives members 0 to n-1 the listed results, so entry i belongs to
// results[i]. The ASSERT needs a function returning void, and when it fails it leaves fill alone;
// the calling test carries on.
void fill(RankingSession& ranking, const std::vector<Result>& results)
{
    ranking.reset();
    for (uint32_t i = 0; i < results.size(); ++i) {
        ASSERT_TRUE(ranking.addMember(i));
        ranking.setTime(i, results[i].time);
        ranking.setFaults(i, results[i].faults);
        ranking.setFlags(i, results[i].flags);
        ranking.setProgress(i, results[i].progress);
    }
}

TEST(RankingSession, PointsFollowTheRoundsResultsInBothVariants)
{
    struct Case {
        const char* name;
        int32_t divisor;
        int32_t variant;
        std::vector<Result> results;
        // In the order of results, not of the ranking: points[i] is what member i should get.
        std::vector<uint32_t> points;
    };
    // The gap to the leader costs points, and the divisor sets how fast. With divisor 0, 65500
    // against 60000 is 5.5 s behind, which counts as six started seconds: 10 - 6 = 4. In variant B
    // the leader's 3 faults take 10 down to 7, and the last finisher ends at 0, not below it.
    const Case cases[] = {
        {"a second and a bit behind the leader, divisor 4", 4, RankingSession::VariantA,
         {{60000, 0, kPosted, 0}, {61001, 0, kPosted, 0}}, {10, 9}},
        {"40 s behind loses the most", 4, RankingSession::VariantA,
         {{60000, 0, kPosted, 0}, {61001, 0, kPosted, 0}, {62000, 0, kPosted, 0}, {100000, 0, kPosted, 0}},
         {10, 9, 8, 1}},
        {"fifth within the leader's second scores like the leader", 4, RankingSession::VariantA,
         {{60000, 0, kPosted, 0}, {60100, 0, kPosted, 0}, {60200, 0, kPosted, 0}, {60300, 0, kPosted, 0},
          {60400, 0, kPosted, 0}},
         {10, 9, 8, 7, 10}},
        {"faults do not count in variant A", 3, RankingSession::VariantA,
         {{60000, 3, kPosted, 0}, {90000, 5, kPosted, 0}}, {10, 1}},
        {"variant B: 3 faults cost the leader 3, never below 0", 2, RankingSession::VariantB,
         {{60000, 3, kPosted, 0}, {61000, 0, kPosted, 0}, {76000, 3, kPosted, 0}}, {7, 9, 0}},
        {"a posted DNF of rank 4 among 4 scores 1; no result scores nothing", 4, RankingSession::VariantA,
         {{60000, 0, kPosted, 0}, {61000, 0, kPosted, 0}, {0, 0, 0, 5000}, {0, 0, kDNF, 100}},
         {10, 9, 0, 1}},
        {"a posted DNF with faults in variant B stays at 0", 2, RankingSession::VariantB,
         {{60000, 0, kPosted, 0}, {0, 4, kDNF, 100}}, {10, 0}},
        {"a divisor of 0 counts every started second", 0, RankingSession::VariantA,
         {{60000, 0, kPosted, 0}, {65500, 0, kPosted, 0}}, {10, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvtest::LogCapture log;
        RankingSession ranking;
        fill(ranking, c.results);
        ranking.assignPoints(0, 1, c.divisor, c.variant);
        EXPECT_EQ(ranking.getCriterion(), RankingSession::CriterionProgress);
        for (uint32_t i = 0; i < c.points.size(); ++i) {
            EXPECT_EQ(ranking.getEntry(i)->m_points, c.points[i]) << "entry " << i;
            // The session is new for each case and plays one round, so the total must equal the
            // round's points.
            EXPECT_EQ(ranking.getEntry(i)->m_totalPoints, c.points[i]) << "entry " << i;
        }
        EXPECT_NE(log.finish().find("Assigning points:"), std::string::npos);
    }
}

TEST(RankingSession, StandingsGroupFinishedThenRidingThenOutAndShareRanksOnEqualResults)
{
    RankingSession ranking;
    fill(ranking, {
                      {70000, 0, 0, 3000},       // riding, behind
                      {61000, 0, kPosted, 0},    // finished, equal to entry 2
                      {61000, 0, kPosted, 0},    // finished
                      {0, 0, kDNF, 9000},        // out, far
                      {65000, 0, kPosted, 0},    // finished, third
                      {0, 0, 0, 8000},           // riding, ahead
                      {0, 0, RankingSession::FlagOut, 9000}, // out, as far as entry 3
                  });
    std::vector<Entry> standings;
    ranking.getStandings(standings);
    // getStandings has just worked out the order, so it counts as valid until a setter is called.
    ASSERT_TRUE(ranking.isValid());
    ASSERT_EQ(standings.size(), 7u);
    std::vector<uint32_t> order;
    for (const Entry& e : standings)
        order.push_back(e.m_index);
    // The two equal finishers and the two equal out entries may come either way.
    EXPECT_TRUE((order[0] == 1 && order[1] == 2) || (order[0] == 2 && order[1] == 1));
    EXPECT_EQ(order[2], 4u);
    EXPECT_EQ(order[3], 5u);
    EXPECT_EQ(order[4], 0u);
    EXPECT_TRUE((order[5] == 3 && order[6] == 6) || (order[5] == 6 && order[6] == 3));
    // Equal finishers share rank 1 and the next finisher gets 2, although it is third in order.
    // The riding group then starts at its place in the order: entry 5 is fourth and has rank 4,
    // entry 0 is fifth and has rank 5. The two out entries share rank 6.
    const std::vector<uint32_t> ranks = {1, 1, 2, 4, 5, 6, 6};
    for (uint32_t k = 0; k < standings.size(); ++k) {
        EXPECT_EQ(standings[k].m_order, k + 1);
        EXPECT_EQ(standings[k].m_rank, ranks[k]) << "order " << k + 1;
    }
    // Sharing rank 1 is enough to win, so both equal finishers are winners.
    EXPECT_TRUE(ranking.isWinner(1));
    EXPECT_TRUE(ranking.isWinner(2));
    EXPECT_FALSE(ranking.isWinner(4));
    // Member 9 was never added; the answer is the kNoRank marker, not 0, which is the rank of an
    // entry not yet ranked.
    EXPECT_EQ(ranking.getRank(9), RankingSession::kNoRank);

    // A change clears the standings; the next round keeps the totals and nothing else.
    ranking.assignPoints(0, 1, 4, RankingSession::VariantA);
    ranking.setTime(0, 1);
    EXPECT_FALSE(ranking.isValid());
    // Read before resetRound, to compare with the total as the round left it.
    const uint32_t total = ranking.getEntry(1)->m_totalPoints;
    ranking.resetRound();
    EXPECT_EQ(ranking.getEntry(1)->m_totalPoints, total);
    EXPECT_EQ(ranking.getEntry(1)->m_time, 0u);
    EXPECT_EQ(ranking.getEntry(1)->m_flags, 0u);
    EXPECT_EQ(ranking.getEntry(1)->m_rank, 0u);
}

TEST(RankingSession, TheEntryTableStopsAtSixteenMembers)
{
    zvtest::LogCapture log;
    RankingSession ranking;
    // The highest index the table takes. It makes one entry, not sixteen, as the count below
    // shows.
    EXPECT_TRUE(ranking.addMember(15));
    EXPECT_FALSE(ranking.addMember(16));
    // The largest index: adding 1 to it would wrap to 0, so a range check written that way would
    // let it in.
    EXPECT_FALSE(ranking.addMember(0xFFFFFFFFu));
    EXPECT_EQ(ranking.getNumEntries(), 1u);
    // Setters on members without an entry change nothing.
    ranking.setTime(3, 5);
    // Member 3 is within the table but was not added, while 40 lies beyond its end; both must be
    // ignored.
    ranking.addFaults(40, 1);
    EXPECT_EQ(ranking.getEntry(3), nullptr);
    EXPECT_EQ(ranking.getNumEntries(), 1u);
    EXPECT_NE(log.finish().find("No ranking entry for member 16"), std::string::npos);
}

TEST(RankingSession, TheIntroSortOrdersLikeTheLibrarySort)
{
    // A fixed seed gives the same entries in every run, so a failure can be repeated.
    std::mt19937 random(167175);
    // With a count of 0, data() may be null, so the sort must not touch the array then.
    for (uint32_t count : {0u, 1u, 2u, 16u, 17u, 40u, 300u, 2000u}) {
        for (int32_t criterion = 0; criterion < 4; ++criterion) {
            for (bool ascending : {true, false}) {
                // Few distinct values, so that ties are common, and sorted runs that defeat the pivot.
                std::vector<Entry> entries(count);
                for (uint32_t i = 0; i < count; ++i) {
                    Entry& e = entries[i];
                    e.m_index = i;
                    e.m_score = random() % 3;
                    // At 2000 entries the times come as a rising run of pairs: entries 0 and 1
                    // have 0, entries 2 and 3 have 1, and so on.
                    e.m_time = count > 300 ? i / 2 : random() % 50;
                    // The values differ only from bit 33 up; a sort that looked at the low 32 bits
                    // would take all of them for equal.
                    e.m_progress = static_cast<uint64_t>(random() % 7) << 33;
                    e.m_points = random() % 11;
                    e.m_totalPoints = count - i;
                }
                std::vector<Entry*> ours;
                for (Entry& e : entries)
                    ours.push_back(&e);
                // Copied before the sort, so that both sorts start from the same order.
                std::vector<Entry*> theirs = ours;
                RankingSession::sort(ours.data(), count, criterion, ascending);
                // std::sort needs a strict ordering: equal entries must give false in both
                // directions, hence c < 0 and c > 0 and never <= or >=.
                std::sort(theirs.begin(), theirs.end(), [&](const Entry* a, const Entry* b) {
                    const int c = RankingSession::compare(*a, *b, criterion);
                    return ascending ? c < 0 : c > 0;
                });
                // Neither sort has to keep equal entries in their old order, so positions are
                // compared by result and not by pointer.
                for (uint32_t i = 0; i < count; ++i)
                    ASSERT_EQ(RankingSession::compare(*ours[i], *theirs[i], criterion), 0)
                        << "count " << count << ", criterion " << criterion << ", position " << i;
                // A permutation: every entry once.
                std::sort(ours.begin(), ours.end());
                EXPECT_TRUE(std::adjacent_find(ours.begin(), ours.end()) == ours.end());
            }
        }
    }
}

} // namespace
} // namespace rankingsession
