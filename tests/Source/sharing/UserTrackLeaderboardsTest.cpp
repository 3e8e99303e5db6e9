// The leaderboards of the active user track: where the rows come from, what reaches the menus,
// the request sequence and the queued request, the offline board and the player's own score.
#include "Source/sharing/tUserTrackLeaderboards.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "tests/Source/sharing/LeaderboardDoubles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace leaderboardstest {
namespace {

using leaderboardtest::Boards;
using leaderboardtest::Friends;
using leaderboardtest::Host;
using leaderboardtest::makeRow;
using leaderboardtest::Sent;

// The signed-in player's id, 0x309 in hex. Rows carrying it count as the player's own in the
// boards below.
constexpr uint64_t kMe = 777;
constexpr uint64_t kTrack = 9000;
constexpr uint64_t kBoardId = 9001;

// The fixture drives the boards by hand. download() opens a request, answer() plays the back end's
// completion, and the tests then read what was recorded in m_boards.sent, failed and downloads and
// in m_host.requests. Nothing completes until a test calls answer() or
// processLeaderboardResults().
class UserTrackLeaderboardsTest : public testing::Test {
protected:
    UserTrackLeaderboardsTest()
    {
        // The friends client is a process-wide instance, so it has to point at this test's double
        // before the boards ask for the friend list.
        kz::online::FriendsClient::setInstance(&m_friends);
        m_boards.me.signedIn = true;
        m_boards.me.id = kMe;
        m_boards.me.name = kz::String("me");
        // The lambda reads m_now at the moment it is called, so a test ages the caches just by
        // adding seconds to m_now.
        m_boards.setClock([this] { return m_now; });
    }
    // The instance points at a member of this fixture and would dangle in the next test if it were
    // left set.
    ~UserTrackLeaderboardsTest() override { kz::online::FriendsClient::setInstance(nullptr); }

    void answer(const std::vector<uint64_t>& friends, const std::vector<uint64_t>& global, bool success = true)
    {
        leaderboardtest::answerBoards(m_boards, friends, global, success);
    }
    // The same track, board id and kind go to both calls, so the answer belongs to the track that
    // is active. Kind 2 asks for both boards, kind 0 for the friends board.
    void download(int32_t boardKind = 2)
    {
        m_boards.setActiveTrackParameters(0, kTrack, kBoardId, 0, 0, boardKind, false);
        m_boards.downloadLeaderboard(kTrack, kBoardId, 0, 0, boardKind, 0, 1, 100);
    }

    zvtest::LogCapture m_quiet;
    Friends m_friends;
    Host m_host;
    // Takes the address of m_host, so m_host is declared first and outlives the boards.
    Boards m_boards{&m_host, nullptr};
    uint32_t m_now = 100000;
};

TEST_F(UserTrackLeaderboardsTest, AMemoryCacheServesATrackNotOnStorageElseTheBackEnd)
{
    download();
    EXPECT_EQ(1, m_boards.downloads);
    EXPECT_TRUE(m_boards.isBusy());
    // The friends list holds 5 and 6 besides the player, so it is the board that gets sent, and
    // the global rows are not sent.
    answer({kMe, 5, 6}, {1, 2, 3, 4});
    ASSERT_EQ(1u, m_boards.sent.size());
    EXPECT_EQ(0, m_boards.sent[0].type) << "a small request for the board that applies: the friends";
    EXPECT_EQ((std::vector<uint64_t>{kMe, 5, 6}), m_boards.sent[0].ids);
    EXPECT_FALSE(m_boards.isBusy());
    EXPECT_EQ(0u, m_boards.getRequest().pendingRequests);

    // The answer went to the memory caches: the next view of the track is served from there.
    m_boards.clearActiveLeaderboardMemory();
    // With the active boards cleared, the rows can only come from a cache. The load and the hit
    // together add one send, and the download count stays at 1.
    EXPECT_TRUE(m_boards.loadOnlineTrackLBCache(kTrack, 2, 0, false, false));
    m_boards.onlineTrackLBCacheHit(2, kTrack, 0, false);
    ASSERT_EQ(2u, m_boards.sent.size());
    EXPECT_EQ((std::vector<uint64_t>{kMe, 5, 6}), m_boards.sent[1].ids);
    EXPECT_EQ(1, m_boards.downloads);

    // Another track, or the same one after the friend list changed, misses.
    EXPECT_FALSE(m_boards.loadOnlineTrackLBCache(kTrack + 1, 2, 0, false, false));
    // The friend list hash is part of the cache key: 0x309 ^ 0x55 is 0x35C, but with 0x56 it is
    // 0x35F, so the saved boards no longer match.
    m_friends.hash = 0x56;
    EXPECT_FALSE(m_boards.loadOnlineTrackLBCache(kTrack, 2, 0, false, false));
    // The old hash is put back so that the miss below can only come from the clock.
    m_friends.hash = 0x55;
    m_now += 601;
    EXPECT_FALSE(m_boards.loadOnlineTrackLBCache(kTrack, 2, 0, false, false)) << "ten minutes and a second later";
}

TEST_F(UserTrackLeaderboardsTest, ASmallRequestShowsTheGlobalBoardWhenTheFriendsBoardHasNobodyElse)
{
    struct Case {
        const char* name;
        std::vector<uint64_t> friends;
        int32_t type;
    };
    // The friends board wins as soon as it holds somebody other than the player. Row count alone
    // does not decide: {kMe} and {5} both have one row, yet the first gives the global board (1)
    // and the second the friends board (0).
    const Case cases[] = {{"no friends rows", {}, 1},
                          {"only the player", {kMe}, 1},
                          {"a friend", {kMe, 5}, 0},
                          {"only a friend", {5}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The boards object is shared by the cases, so earlier sends are dropped to keep index 0
        // the current one.
        m_boards.sent.clear();
        download(0);
        answer(c.friends, {1, 2, kMe});
        // The task's answer is for both boards: kind 2.
        ASSERT_EQ(1u, m_boards.sent.size());
        EXPECT_EQ(c.type, m_boards.sent[0].type);
        if (c.type == 1) {
            EXPECT_EQ((std::vector<uint64_t>{1, 2, kMe}), m_boards.sent[0].ids);
            // Only the two global cases get here: {kMe} has size 1 and expects the player's row,
            // the empty list expects none.
            EXPECT_EQ(c.friends.size() == 1, m_boards.sent[0].withPlayer) << "the player's friends row goes along";
        }
    }
    // A small request for the friends board: the global board comes from the cache.
    m_boards.sent.clear();
    download(0);
    answer({kMe}, {1, 2});
    m_boards.sent.clear();
    // The send caused by answer() was cleared above, so the one counted here comes from this
    // direct call. It asks for kind 0 and still yields type 1, because {kMe} has nobody else.
    m_boards.sendLeaderboardToUI(0, kTrack, 0, false);
    ASSERT_EQ(1u, m_boards.sent.size());
    EXPECT_EQ(1, m_boards.sent[0].type);
}

TEST_F(UserTrackLeaderboardsTest, OnlyTheLatestDownloadReachesTheMenusAndOnlyTheLatestQueuedRequestStarts)
{
    download();
    download();
    EXPECT_EQ(2u, m_boards.getRequest().pendingRequests);
    // Both are queued while two downloads are pending. The second replaces the first, which is why
    // the host later sees a single request, beginning with 1.
    m_boards.queueRequest(0, true);
    m_boards.queueRequest(1, false);
    // The older request's answer: the boards are filled, nothing is sent.
    m_boards.getRequest().requestId = 1;
    answer({kMe, 8}, {1});
    EXPECT_TRUE(m_boards.sent.empty());
    // The outdated answer still replaced the rows, kMe and 8, even though the menus were not told.
    // It also took the pending count from 2 to 1 and let the queued request start.
    EXPECT_EQ(2, m_boards.getFriendCount());
    EXPECT_EQ((std::vector<std::string>{"1 small 0..0"}), m_host.requests);
    EXPECT_EQ(1u, m_boards.getRequest().pendingRequests);

    m_boards.getRequest().requestId = 2;
    answer({kMe, 9}, {1});
    ASSERT_EQ(1u, m_boards.sent.size());
    EXPECT_EQ((std::vector<uint64_t>{kMe, 9}), m_boards.sent[0].ids);
    EXPECT_EQ(1u, m_host.requests.size()) << "the queued request started once";

    // Offline the failed completion arrives without a download: the menus hear the failure and
    // pendingRequests stays 0.
    EXPECT_EQ(0u, m_boards.getRequest().pendingRequests);
    m_boards.processLeaderboardResults(false);
    // The failure is reported with 2, the same kind that download() passed.
    EXPECT_EQ(std::vector<int32_t>{2}, m_boards.failed);
    EXPECT_EQ(0u, m_boards.getRequest().pendingRequests);
    EXPECT_EQ((std::vector<uint64_t>{kMe, 9}),
              std::vector<uint64_t>({m_boards.getFriendsBoard()[0].playerId, m_boards.getFriendsBoard()[1].playerId}))
        << "a failure keeps the rows";
}

TEST_F(UserTrackLeaderboardsTest, TheOfflineBoardIsThePlayersOwnStoredRun)
{
    uint8_t ghost[240] = {};
    // The only nonzero byte of the ghost. It comes back as the row's skillScore of 7 below.
    ghost[0] = 7;
    m_boards.sendLocalLeaderboardToUI(kMe, 4242, ghost, kTrack, 2, 0);
    ASSERT_EQ(1u, m_boards.sent.size());
    EXPECT_EQ((std::vector<uint64_t>{kMe}), m_boards.sent[0].ids);
    EXPECT_EQ((std::vector<int32_t>{1}), m_boards.sent[0].ranks);
    EXPECT_EQ(2, m_boards.sent[0].type);
    const UserTrackLeaderboardEntry& row = m_boards.getFriendsBoard()[0];
    EXPECT_EQ(240u, row.ghost.size());
    EXPECT_EQ(UserTrackLeaderboardEntry::GhostLoaded, row.ghostState);
    EXPECT_EQ(7u, row.skillScore);
    EXPECT_EQ(12, row.country);

    // The stored run belongs to another player, so it must not appear as this one's. The menus
    // still get a send, with count and total 0, rather than silence.
    m_boards.sendLocalLeaderboardToUI(kMe + 1, 4242, ghost, kTrack, 2, 0);
    ASSERT_EQ(2u, m_boards.sent.size());
    EXPECT_EQ(0, m_boards.sent[1].count);
    EXPECT_EQ(0, m_boards.sent[1].total);
}

TEST_F(UserTrackLeaderboardsTest, TheFriendListHashAndTheCacheKey)
{
    EXPECT_EQ(0x55u, m_boards.getFriendListHash());
    // The player's id takes part in the key, so two players with the same friend list do not share
    // boards: 0x309 ^ 0x55 is 0x35C.
    EXPECT_EQ(kMe ^ 0x55u, m_boards.getFriendCacheKey());
    m_friends.ready = false;
    EXPECT_EQ(UserTrackLeaderboards::kFriendsUnavailable, m_boards.getFriendListHash());
    EXPECT_EQ(1, m_friends.refreshes) << "the list is asked for";
    // A downloaded track's friends-first load cannot use the files: the caller downloads, and
    // nothing is left busy.
    EXPECT_FALSE(m_boards.loadOnlineTrackLBCache(kTrack, 0, 3, false, false));
    EXPECT_FALSE(m_boards.isBusy());
    // A score sent then, its track in neither file cache: the next view is not queued for ever.
    UserTrackLeaderboardEntry blob;
    blob.ghost.assign(240, 3);
    m_boards.injectScoreToCache(kTrack, 3, 500, 0x40, 0, blob);
    EXPECT_FALSE(m_boards.isBusy());
    // Without a signed-in player there is no key to build, so the same marker value comes back as
    // for a missing friend list.
    m_boards.me.signedIn = false;
    EXPECT_TRUE(m_boards.isOffline());
    EXPECT_EQ(UserTrackLeaderboards::kFriendsUnavailable, m_boards.getFriendCacheKey());
}

TEST_F(UserTrackLeaderboardsTest, ADownloadedTrackTakesTheBoardsIntoItsFilesAndInvalidationForgetsThem)
{
    download();
    answer({kMe, 5}, {1, 2, 3});
    m_boards.onTrackDownloadCompleted(0);
    EXPECT_EQ(0, m_boards.getFileCache(0).getActiveTrackID()) << "no running id: nothing";
    EXPECT_EQ(0u, m_boards.getFileCache(1).dataLength());

    // A nonzero running id binds both file caches to the track and writes the downloaded boards
    // into them, unlike the 0 above.
    m_boards.onTrackDownloadCompleted(5);
    for (int32_t board : {0, 1}) {
        UserTrackLeaderboardFileCache& file = m_boards.getFileCache(board);
        EXPECT_EQ(5, file.getActiveTrackID()) << board;
        EXPECT_NE(0u, file.dataLength()) << "the board was written into the track's file";
        // Marked stale: the next view reads the file (and downloads) instead of answering at once.
        LeaderboardLoadResult result;
        EXPECT_FALSE(file.loadLeaderboardAsync(&result, 5, m_boards.getGlobalBoard(), &m_boards, 1, 0)) << board;
    }

    // This hit shows that the memory cache still held the track, so the miss after the
    // invalidation is the invalidation's doing. The call takes both ids, the track key and the
    // running id, and also empties the active boards.
    EXPECT_TRUE(m_boards.loadOnlineTrackLBCache(kTrack, 2, 0, false, false));
    m_boards.invalidateOnlineTrackLBCache(kTrack, 5);
    EXPECT_EQ(0, m_boards.getFriendCount());
    EXPECT_EQ(0, m_boards.getGlobalCount());
    EXPECT_FALSE(m_boards.loadOnlineTrackLBCache(kTrack, 2, 0, false, false));
}

// Injection into a board of `rows` players scored 1000, 999, ... (the player at `mine`, -1 none).
struct InjectCase {
    const char* name;
    int32_t rows;
    int32_t mine;
    uint64_t score;
    // The player's new position, -1 when the board is unchanged.
    int32_t position;
    // Rows after the injection, at most 100. A new player makes 5 into 6 and 99 into 100, a full
    // board stays at 100, and a player who only moves up leaves 10 at 10.
    int32_t count;
    // Index of the selected ghost, -1 for none. The selection follows its row rather than its
    // index: when the player moves from 4 to 3, a selected 4 becomes 3, the displaced 3 becomes 4,
    // and 7 stays. A selected row that drops off the end gives -1.
    int32_t selectedBefore;
    int32_t selectedAfter;
};

TEST_F(UserTrackLeaderboardsTest, TheNewScoreMovesUpOrChangesNothing)
{
    // Row i scores 1000 - i, so the player at 4 has 996. A score of 998 ties with row 2 and goes
    // behind it, at 3. In the full board 950 ties with row 50 and lands at 51, pushing out row 99,
    // while 1 is below that row's 901 and finds no place.
    const InjectCase cases[] = {
        {"equal score", 10, 4, 996, -1, 10, 4, 4},
        {"worse score", 10, 4, 900, -1, 10, 2, 2},
        {"better score, after the equal one", 10, 4, 998, 3, 10, 4, 3},
        {"better, a row above selected", 10, 4, 998, 3, 10, 3, 4},
        {"better, a row below selected", 10, 4, 998, 3, 10, 7, 7},
        {"new at the top", 5, -1, 2000, 0, 6, 0, 1},
        {"new, 100 rows: the selected last row falls off", 100, -1, 950, 51, 100, 99, -1},
        {"new below all 100", 100, -1, 1, -1, 100, 99, 99},
        {"new at the end of 99", 99, -1, 1, 99, 100, -1, -1},
    };
    for (const InjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh boards for each case, so no rows, selection or file data carry over. The file
        // check below relies on dataLength starting at 0.
        auto boards = std::make_unique<Boards>(&m_host, nullptr);
        boards->me = m_boards.me;
        // The global board, as the task answered it.
        kz::online::UGCLeaderboardRows rows = boards->downloadRows(1);
        // The rows are not handed back afterwards, so this relies on rows.rows pointing at the
        // task's own buffer, which processLeaderboardResults() then reads.
        for (int32_t i = 0; i < c.rows; ++i) {
            rows.rows[i].playerId = i == c.mine ? kMe : 100 + static_cast<uint64_t>(i);
            rows.rows[i].score = static_cast<uint64_t>(1000 - i);
            rows.rows[i].position = i + 1;
        }
        boards->getRequest().task.globalCount = c.rows;
        boards->processLeaderboardResults(true);
        ASSERT_EQ(c.rows, boards->getGlobalCount());
        // Both file caches hold track 3.
        boards->getFileCache(1).setActiveTrackID(3);
        boards->getFileCache(0).setActiveTrackID(3);
        // Set after the results are in, so the index refers to a row of the filled global board.
        boards->setSelectedGhost(1, c.selectedBefore);
        UserTrackLeaderboardEntry blob;
        blob.ghost.assign(240, 3);
        boards->injectScoreToCache(kTrack, 3, c.score, 0x40, 0, blob);

        const UserTrackLeaderboardEntry* board = boards->getGlobalBoard();
        EXPECT_EQ(c.count, boards->getGlobalCount());
        EXPECT_EQ(c.position >= 0, boards->getFileCache(1).dataLength() != 0)
            << "the board's file is written only when it changed";
        if (c.position >= 0) {
            EXPECT_EQ(kMe, board[c.position].playerId);
            EXPECT_EQ(240u, board[c.position].ghost.size());
            EXPECT_EQ(UserTrackLeaderboardEntry::GhostLoaded, board[c.position].ghostState);
            EXPECT_EQ(12, board[c.position].country);
        }
        int32_t mine = 0;
        for (int32_t i = 0; i < boards->getGlobalCount(); ++i) {
            // Positions must be renumbered from 1 without gaps after a row is inserted, moved or
            // pushed out.
            EXPECT_EQ(i + 1, board[i].position) << i;
            mine += board[i].playerId == kMe ? 1 : 0;
        }
        // The player appears once, even after moving up, so the old row has to go. The count is 0
        // only where a new score found no place on the full board.
        EXPECT_EQ(c.mine >= 0 || c.position >= 0 ? 1 : 0, mine);
        EXPECT_EQ(c.selectedAfter, boards->getSelectedIndex());
    }
}

} // namespace
} // namespace leaderboardstest
