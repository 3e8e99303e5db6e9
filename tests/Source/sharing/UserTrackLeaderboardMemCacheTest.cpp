// The memory cache of recently viewed leaderboards: the first 20 rows of a board, ten minutes
// fresh, the oldest save replaced, one key for the whole cache, the country in the score's free
// bits and the names from the name cache.
#include "Source/sharing/tUserTrackLeaderboardMemCache.h"
#include "tests/Source/sharing/LeaderboardDoubles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace memcachetest {
namespace {

using leaderboardtest::makeRow;
using leaderboardtest::TestNameCache;

constexpr uint32_t kStart = 1000000;

class Finished : public UserTrackLeaderboardMemCache::Owner {
public:
    void onlineTrackLBLoadFinished() override { ++calls; }
    int calls = 0;
};

class LeaderboardMemCacheTest : public testing::Test {
protected:
    LeaderboardMemCacheTest()
    {
        m_cache.setClock([this] { return m_now; });
        m_cache.setOwner(&m_finished);
        for (int32_t i = 0; i < 102; ++i)
            m_rows[i] = makeRow(100 + i, static_cast<uint64_t>(10000 - i) << 6, i + 1, "row");
    }
    bool load(uint64_t track, uint64_t key = 0, bool wantCallback = false)
    {
        return m_cache.load(track, m_board.get(), m_count, key, wantCallback);
    }

    zvtest::LogCapture m_quiet;
    TestNameCache m_names;
    uint32_t m_now = kStart;
    UserTrackLeaderboardMemCache m_cache;
    Finished m_finished;
    UserTrackLeaderboardEntry m_rows[102];
    std::unique_ptr<UserTrackLeaderboardEntry[]> m_board{new UserTrackLeaderboardEntry[102]};
    int32_t m_count = -1;
};

TEST_F(LeaderboardMemCacheTest, KeepsTheFirstTwentyRowsAndEmptiesTheRest)
{
    struct Case {
        int32_t rows;
        int32_t loaded;
    };
    for (const Case& c : {Case{35, 20}, Case{3, 3}, Case{0, 0}}) {
        SCOPED_TRACE(c.rows);
        const uint64_t track = 500 + static_cast<uint64_t>(c.rows);
        m_cache.save(track, m_rows, c.rows, 0);
        ASSERT_TRUE(load(track));
        EXPECT_EQ(c.loaded, m_count);
        for (int32_t j = 0; j < c.loaded; ++j) {
            EXPECT_EQ(m_rows[j].playerId, m_board[j].playerId);
            EXPECT_EQ(m_rows[j].score, m_board[j].score);
            EXPECT_EQ(j + 1, m_board[j].position);
        }
        const UserTrackLeaderboardMemCache::Item* item = nullptr;
        for (int32_t i = 0; i < UserTrackLeaderboardMemCache::kItemCount; ++i)
            if (m_cache.item(i).trackKey == track)
                item = &m_cache.item(i);
        ASSERT_NE(nullptr, item);
        for (int32_t j = c.loaded; j < UserTrackLeaderboardMemCache::kRowCount; ++j) {
            EXPECT_EQ(0u, item->rows[j].userId);
            EXPECT_EQ(0u, item->rows[j].scoreAndCountry);
            EXPECT_STREQ("UnkownName", item->rows[j].name.getData());
        }
    }
}

TEST_F(LeaderboardMemCacheTest, FreshForTenMinutesTheOldestSaveGivesWayAndAnotherKeyMissesEverything)
{
    m_cache.save(1, m_rows, 5, 0);
    m_now += 600;
    EXPECT_TRUE(load(1));
    m_now += 1;
    EXPECT_FALSE(load(1));
    EXPECT_EQ(0, m_count);

    // Thirty tracks saved a second apart; the thirty-first replaces track 1, saved first.
    m_now = kStart;
    for (uint64_t track = 1; track <= 30; ++track) {
        m_cache.save(track, m_rows, 5, 0);
        ++m_now;
    }
    m_cache.save(31, m_rows, 5, 0);
    EXPECT_FALSE(load(1));
    for (uint64_t track : {2u, 30u, 31u})
        EXPECT_TRUE(load(track)) << track;

    // Another friend list: every track misses until a save makes the new key the cache's.
    for (uint64_t track : {2u, 31u})
        EXPECT_FALSE(load(track, 77)) << track;
    // (Track 2, now the oldest, gives way.)
    m_cache.save(40, m_rows, 5, 77);
    EXPECT_TRUE(load(30, 77)) << "the key is the cache's, not the item's";
    EXPECT_FALSE(load(30, 0));

    m_cache.invalidate(30);
    EXPECT_FALSE(load(30, 77));
    EXPECT_FALSE(load(0, 77)) << "track key 0 is a free item";
}

TEST_F(LeaderboardMemCacheTest, TheCountryRidesInTheScoresLowBits)
{
    m_rows[0].country = 70;
    m_rows[0].descriptor = 0x1234;
    m_rows[0].ghostState = UserTrackLeaderboardEntry::GhostLoaded;
    m_cache.save(9, m_rows, 1, 0);
    m_board[0].ghostState = UserTrackLeaderboardEntry::GhostLoaded;
    m_board[0].hasFullReplay = 1;
    ASSERT_TRUE(load(9));
    EXPECT_EQ(6, m_board[0].country);
    EXPECT_EQ(m_rows[0].score, m_board[0].score);
    EXPECT_EQ(0u, m_board[0].descriptor);
    EXPECT_EQ(UserTrackLeaderboardEntry::GhostNotLoaded, m_board[0].ghostState);
    EXPECT_EQ(0, m_board[0].hasFullReplay);
}

TEST_F(LeaderboardMemCacheTest, NamesComeFromTheNameCacheFromLookUpsOrReadUnknown)
{
    m_rows[0].name = kz::String("saved zero");
    m_rows[1].name = kz::String("saved one");
    m_rows[2].name = kz::String("saved two");
    m_names.known[100] = "cached zero";
    m_cache.save(3, m_rows, 3, 0);
    ASSERT_TRUE(load(3, 0, true));
    EXPECT_STREQ("cached zero", m_board[0].name.getData());
    // Until the look-ups answer, the saved names stand.
    EXPECT_STREQ("saved one", m_board[1].name.getData());
    EXPECT_EQ(2, m_cache.pendingNames());
    EXPECT_EQ(0, m_finished.calls);
    m_names.answerAll({{101, "looked up"}});
    EXPECT_STREQ("looked up", m_board[1].name.getData());
    EXPECT_STREQ("Unknown Player", m_board[2].name.getData());
    EXPECT_EQ(1, m_finished.calls);

    // An answer for a board that has been loaded again since is ignored.
    m_names.known.clear();
    ASSERT_TRUE(load(3));
    m_cache.save(4, m_rows, 1, 0);
    ASSERT_TRUE(load(4));
    m_names.answerAll({{100, "late"}, {101, "late"}, {102, "late"}});
    EXPECT_STREQ("late", m_board[0].name.getData()) << "the latest load's own look-up";
    EXPECT_STREQ("saved one", m_board[1].name.getData()) << "the earlier load's answer is dropped";

    // Without a name cache the saved names stand, and the owner hears at once.
    kz::online::GamertagCacheClient::setInstance(nullptr);
    ASSERT_TRUE(load(3, 0, true));
    EXPECT_STREQ("saved two", m_board[2].name.getData());
    EXPECT_EQ(2, m_finished.calls);
    kz::online::GamertagCacheClient::setInstance(&m_names);
}

} // namespace
} // namespace memcachetest
