// The leaderboard file cache through the user-track manager's file job on a temporary documents
// folder: the files the python writer makes from the layout are read, the files the cache writes
// are those bytes, and a damaged file is refused with code 1 before anything is allocated.
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/sharing/tUserTrackLeaderboardFileCache.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzTime.h"
#include "kz/online/friends/kzFriendsClient.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/Source/content/UserTrackFixture.h"
#include "tests/Source/sharing/LeaderboardDoubles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace filecachetest {
namespace {

namespace fs = std::filesystem;
using leaderboardtest::makeRow;
using usertracktest::UserTrackWorld;

// The folder name has to be one that the manager's enumeration accepts, since SetUp insists on
// finding exactly one track.
constexpr const char* kTrack = "00000000000000010000001010-2-0000000000000";
// The clock's starting time, equal to the saveTime 5000000 in the JSON texts, so files made by the
// script begin as fresh ones.
constexpr uint32_t kSaved = 5000000;
// The friend list's hash, 305441741 in decimal. That is the number written in kTwoRows, and the
// byte comparison depends on the two agreeing.
constexpr uint64_t kHash = 0x1234abcdull;

std::string runScript(const std::vector<std::string>& arguments)
{
    return leaderboardtest::runCacheFileScript(arguments);
}

// Two lower-case digits for each byte, the high half first: 0x1f becomes "1f". The JSON texts
// write their blobs in the same form, so the two can be compared directly.
std::string hex(const std::vector<uint8_t>& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Collects the codes in the order they arrive. The length of the list shows whether a read was
// answered once, more often or not at all.
class Answers : public UserTrackLeaderboardFileCache::CallbackListener {
public:
    void fileOperationFinished(int32_t code) override { codes.push_back(code); }
    std::vector<int32_t> codes;
};

class LeaderboardFileCacheTest : public testing::Test {
protected:
    // The thread manager has to exist before the pool, and the pool before the user-track manager
    // that runs its file jobs on it. The track's folder is made before the enumeration, which
    // would otherwise find nothing to give a running id to.
    void SetUp() override
    {
        kz::time::initClock();
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        m_pool.reset(static_cast<kz::thread::WorkManagerImpl*>(kz::thread::WorkManager::create(1)));
        m_manager = std::make_unique<UserTrackManager>(m_world.loader.get(), m_world.track.get(), nullptr, m_pool.get(),
                                                       &m_delayed);
        m_world.makeFolder(kTrack, {{"displayname", "alpha"}, {"track.trk", "track bytes"}});
        m_manager->enumerateInternal();
        ASSERT_EQ(1, m_manager->getUserTrackCount());
        m_id = m_manager->getUserTrackInfoAt(0)->runningId;
        // The lambda reads m_now at each call, so a test moves time on by changing that field.
        m_global.setClock([this] { return m_now; });
    }
    // Running jobs are finished first, as they may still use the manager. The manager then goes
    // before the pool it was given, and the thread manager last.
    void TearDown() override
    {
        m_pool->waitUntilIdle();
        m_manager.reset();
        m_pool.reset();
        kz::thread::ThreadManager::destroyInstance();
    }
    std::string path(const char* member) const { return m_world.savedGames() + kTrack + "/" + member; }
    // Has the script write a member of the track's folder from a JSON description. The script
    // prints nothing on success, so any output fails the test and is shown by it.
    void python(const std::string& member, const std::string& json)
    {
        ASSERT_EQ("", runScript({"write", path(member.c_str()), json}));
    }

    zvtest::LogCapture m_quiet;
    UserTrackWorld m_world;
    DelayedOperationQueue m_delayed;
    std::unique_ptr<kz::thread::WorkManagerImpl> m_pool;
    std::unique_ptr<UserTrackManager> m_manager;
    uint16_t m_id = 0;
    uint32_t m_now = kSaved;
    // The format alone, without the manager.
    UserTrackLeaderboardFileCache m_global{nullptr, 1};
    // Room for 102 rows, the largest board written in these tests. The caches fill it on a read,
    // so it must outlive any job that is under way.
    std::unique_ptr<UserTrackLeaderboardEntry[]> m_board{new UserTrackLeaderboardEntry[102]};
    LeaderboardLoadResult m_result;
    Answers m_answers;
};

// The caches need the manager, made in SetUp.
class LeaderboardFileCacheOverManagerTest : public LeaderboardFileCacheTest {
protected:
    // The base fixture goes first, because each cache takes the manager's address. Both caches
    // share the movable clock.
    void SetUp() override
    {
        LeaderboardFileCacheTest::SetUp();
        m_friendsCache = std::make_unique<UserTrackLeaderboardFileCache>(m_manager.get(), 0);
        m_globalCache = std::make_unique<UserTrackLeaderboardFileCache>(m_manager.get(), 1);
        for (auto* cache : {m_friendsCache.get(), m_globalCache.get()})
            cache->setClock([this] { return m_now; });
    }
    // The caches refer to the manager, so they are released before the base class destroys it.
    void TearDown() override
    {
        m_friendsCache.reset();
        m_globalCache.reset();
        LeaderboardFileCacheTest::TearDown();
    }
    int32_t readFriends(uint64_t hash, int32_t kind = 1) { return readWith(*m_friendsCache, hash, kind); }
    int32_t readGlobal(int32_t kind = 1) { return readWith(*m_globalCache, 0, kind); }
    // Reads through the files and returns the single code given to the listener: 0 fresh, 1
    // unusable, 2 stale, 3 no file. The friends cache adds 0x20 and a read of kind 2 adds 8, so an
    // unusable friends file read with kind 2 answers 0x20 + 8 + 1 = 0x29.
    int32_t readWith(UserTrackLeaderboardFileCache& cache, uint64_t hash, int32_t kind)
    {
        m_answers.codes.clear();
        m_result = LeaderboardLoadResult();
        // Another track's read before, so that the cache does not answer from what it holds.
        cache.setActiveTrackID(0);
        // False means the answer comes later through the listener. True would mean that it was
        // served from memory, and then no file would have been tested.
        EXPECT_FALSE(cache.loadLeaderboardAsync(&m_result, m_id, m_board.get(), &m_answers, kind, hash));
        pumpAll();
        EXPECT_EQ(1u, m_answers.codes.size());
        // The check above does not end the function, so an absent answer returns -1, a code that
        // no expectation matches.
        return m_answers.codes.empty() ? -1 : m_answers.codes[0];
    }
    void pumpAll()
    {
        // Each frame lets the manager move its jobs on and then waits for the worker. The idle
        // test is skipped on the first frame so that at least two updates run. The limit of 20
        // turns a job that never ends into a failure instead of a hang.
        for (int frame = 0; frame < 20; ++frame) {
            m_manager->update();
            m_pool->waitUntilIdle();
            if (frame > 0 && m_friendsCache->isIdle() && m_globalCache->isIdle())
                break;
        }
        ASSERT_TRUE(m_friendsCache->isIdle() && m_globalCache->isIdle());
    }
    // Does the same for the two caches that the boards own. It ends quietly at the limit, so the
    // caller's own expectations have to show whether the work was done.
    void pumpBoards(UserTrackLeaderboards& boards)
    {
        for (int frame = 0; frame < 20; ++frame) {
            m_manager->update();
            m_pool->waitUntilIdle();
            if (frame > 0 && boards.getFileCache(0).isIdle() && boards.getFileCache(1).isIdle())
                break;
        }
    }
    // The save time field of a member, as stored.
    uint32_t savedAt(const char* member) const
    {
        const std::string bytes = UserTrackWorld::readFile(path(member));
        kz::ByteReader in(bytes.data(), static_cast<int>(bytes.size()), kz::ByteOrder::Swapped);
        // The save time is the 32-bit field after the first five bytes. It is read in the swapped
        // order, which the cache's own loader is also given in the last test.
        in.skip(5);
        return in.u32();
    }

    std::unique_ptr<UserTrackLeaderboardFileCache> m_friendsCache;
    std::unique_ptr<UserTrackLeaderboardFileCache> m_globalCache;
};

// The script's description of the two rows that the next test builds in memory. The first user id
// is 2^32 + 11, which would be cut to 11 if an id were stored in 32 bits, and the second score is
// negative to test the sign.
const std::string kTwoRows =
    R"({"saveTime": 5000000, "hash": 305441741, "rows": [)"
    R"({"userId": 4294967307, "rank": 1, "score": 900, "descriptor": 81, "country": 17, "ghost": "0102", "replay": "aabbcc"},)"
    R"({"userId": 22, "rank": 2, "score": -5, "descriptor": 64, "country": 3}]})";

TEST_F(LeaderboardFileCacheOverManagerTest, ABoardWrittenIsThePythonFileAndReadsBack)
{
    // The score field is unsigned, so -5 is stored as its 64-bit two's complement. It is read back
    // further down through packedScore, which returns it signed.
    std::vector<UserTrackLeaderboardEntry> rows = {makeRow(4294967307ull, 900, 1, "a"),
                                                   makeRow(22, static_cast<uint64_t>(-5), 2, "b")};
    rows[0].descriptor = 81;
    rows[0].country = 17;
    rows[0].ghost = {1, 2};
    rows[0].ghostState = UserTrackLeaderboardEntry::GhostLoaded;
    rows[0].replay = {0xaa, 0xbb, 0xcc};
    rows[1].descriptor = 64;
    rows[1].country = 3;
    m_friendsCache->saveLeaderboardAsync(false, m_id, rows.data(), 2, kHash);
    pumpAll();
    const std::string written = UserTrackWorld::readFile(path("leaderboard_f.lbd"));
    python("golden.lbd", kTwoRows);
    // A comparison of whole files: a change of field order, width or byte order on only one side
    // shows up here, even if the cache could still read its own output.
    EXPECT_EQ(UserTrackWorld::readFile(path("golden.lbd")), written);
    EXPECT_FALSE(fs::exists(path("leaderboard_f.lbd.tmp")));

    m_now += 600;
    // Exactly 600 seconds after the save the file still counts as fresh. One second more makes it
    // stale, so the limit itself is included.
    EXPECT_EQ(0x20, readFriends(kHash));
    EXPECT_EQ(2, m_result.count);
    EXPECT_EQ(1, m_result.loaded);
    EXPECT_EQ(kSaved, m_result.saveTime);
    EXPECT_EQ(4294967307ull, m_board[0].playerId);
    EXPECT_EQ(900u, m_board[0].score);
    EXPECT_EQ(17, m_board[0].country);
    EXPECT_EQ(81u, m_board[0].descriptor);
    EXPECT_EQ("0102", hex(m_board[0].ghost));
    EXPECT_EQ("aabbcc", hex(m_board[0].replay));
    EXPECT_EQ(UserTrackLeaderboardEntry::GhostLoaded, m_board[0].ghostState);
    EXPECT_EQ(-5, m_board[1].packedScore());
    EXPECT_EQ(2, m_board[1].position);
    EXPECT_EQ(UserTrackLeaderboardEntry::GhostNotLoaded, m_board[1].ghostState);
    // The rows were saved with the names "a" and "b", but the file holds only ids. Names have to
    // be looked up at each read, and this text stands in when there is nobody to ask.
    EXPECT_STREQ("Unknown Player", m_board[1].name.getData()) << "no name cache";

    // Ten minutes and a second after the save: stale, with the rows.
    m_now += 1;
    EXPECT_EQ(0x20 + 2, readFriends(kHash));
    EXPECT_EQ(2, m_result.count);
    // Under another friend list: unusable, nothing kept.
    EXPECT_EQ(0x20 + 1, readFriends(kHash + 1, 2) - 8);
    // A different friend list makes the rows useless, unlike mere age, which leaves them to be
    // shown. The result is emptied, including the save time.
    EXPECT_EQ(0, m_result.count);
    EXPECT_EQ(0u, m_result.saveTime);
}

// The rows are the owner's, changed on its thread under the board lock: a write's job waits for the
// lock before it merges the file's blobs into them and writes them, and so writes the row as the
// owner left it.
TEST_F(LeaderboardFileCacheOverManagerTest, AWritesJobReadsTheRowsUnderTheOwnersBoardLock)
{
    // The lock is handed to the cache as a function that returns it, so the cache asks for the
    // owner's mutex when it needs it.
    std::unique_ptr<kz::thread::Mutex> boardLock(kz::thread::Mutex::create(kz::thread::Mutex::TypeRecursive));
    m_friendsCache->setBoardLock([&boardLock] { return boardLock.get(); });
    // The job works on this vector itself and not on a copy, so it has to stay alive and unmoved
    // until the write has ended. Its ghost state is left unset for now, although the bytes are
    // there.
    std::vector<UserTrackLeaderboardEntry> rows = {makeRow(4294967307ull, 900, 1, "a")};
    rows[0].ghost = {1, 2};
    // Declared outside the locked block on purpose. The destructor of a future from std::async
    // waits for its task, and inside the block it would wait for a job that cannot go on before
    // the lock is released.
    std::future<void> idle;
    {
        kz::thread::LockGuard hold(boardLock.get());
        m_friendsCache->saveLeaderboardAsync(false, m_id, rows.data(), 1, kHash);
        m_manager->update();
        // The waiting is done on another thread, because this one holds the lock the job needs and
        // would otherwise block itself for good.
        idle = std::async(std::launch::async, [this] { m_pool->waitUntilIdle(); });
        EXPECT_EQ(std::future_status::timeout, idle.wait_for(std::chrono::milliseconds(300)))
            << "the job waits for the lock";
        // The change is made after the job was started but before it could get the lock. The state
        // read back below therefore proves that the rows were read late.
        rows[0].ghostState = UserTrackLeaderboardEntry::GhostLoaded;
    }
    // Called after the block has released the lock. Only now can the job finish and the pool
    // become idle.
    idle.get();
    pumpAll();
    EXPECT_EQ(0x20, readFriends(kHash)) << "fresh, from the friends file";
    EXPECT_EQ(UserTrackLeaderboardEntry::GhostLoaded, m_board[0].ghostState) << "the row as the owner left it";
    EXPECT_EQ("0102", hex(m_board[0].ghost));
}

TEST_F(LeaderboardFileCacheOverManagerTest, EmptyMissingAndDamagedFiles)
{
    EXPECT_EQ(3, readGlobal()) << "no member yet";
    // A count of 0 writes a file with a header and no rows. It is a valid board: the read below
    // answers fresh, with kind 2 adding its 8, and reports loaded with no rows.
    m_globalCache->saveLeaderboardAsync(false, m_id, m_board.get(), 0, 0);
    pumpAll();
    EXPECT_EQ(0, readGlobal(2) - 8);
    EXPECT_EQ(0, m_result.count);
    EXPECT_EQ(1, m_result.loaded);

    struct Case {
        const char* name;
        std::string json;
    };
    // The closing brace is left off so that a case can add its own fields to the row before ending
    // it.
    const std::string row = R"({"userId": 5, "rank": 1, "score": 7)";
    // Each case damages one thing. The ghost of 482 hex digits is 241 bytes and the replay has
    // 8193 bytes, each one more than the 240 and 8192 that the buffer test below stores and reads
    // back.
    const Case cases[] = {
        {"version 8", R"({"saveTime": 5000000, "version": 8, "rows": []})"},
        {"identifier least significant byte first", R"({"saveTime": 5000000, "identifier": 1977335472, "rows": []})"},
        {"count 5000", R"({"saveTime": 5000000, "count": 5000, "rows": [)" + row + "}]}"},
        {"count -1", R"({"saveTime": 5000000, "count": -1, "rows": []})"},
        {"ghost size 0xFFFFFFFF", R"({"saveTime": 5000000, "rows": [)" + row + R"(, "ghostSize": 4294967295}]})"},
        {"a ghost of 241 bytes",
         R"({"saveTime": 5000000, "rows": [)" + row + R"(, "ghost": ")" + std::string(482, 'a') + R"("}]})"},
        {"a replay over the recorder's capacity",
         R"({"saveTime": 5000000, "rows": [)" + row + R"(, "replay": ")" + std::string(2 * 8193, '0') + R"("}]})"},
        {"cut short", R"({"saveTime": 5000000, "cut": 3, "rows": [)" + row + R"(, "replay": "00112233"}]})"},
        {"the header only", R"({"saveTime": 5000000, "cut": 4, "rows": []})"},
    };
    // One JSON object maps each path to its description, so the script is started once for all the
    // cases instead of once for each.
    std::string all = "{";
    for (size_t i = 0; i < std::size(cases); ++i)
        all += (i > 0 ? ", \"" : "\"") + path(("case" + std::to_string(i)).c_str()) + "\": " + cases[i].json;
    ASSERT_EQ("", runScript({"writeall", all + "}"}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Every case is copied over the one member name that the global cache reads, replacing the
        // case before it.
        fs::copy_file(path(("case" + std::to_string(i)).c_str()), path("leaderboard_g.lbd"),
                      fs::copy_options::overwrite_existing);
        EXPECT_EQ(1, readGlobal());
        EXPECT_EQ(0, m_result.count);
        // This is what tells a refused file from an empty board, which also has no rows but
        // reports loaded as 1.
        EXPECT_EQ(0, m_result.loaded);
    }
}

TEST_F(LeaderboardFileCacheOverManagerTest, NamesComeFromTheNameCacheAndTheWaitForThemIsBounded)
{
    leaderboardtest::TestNameCache names;
    // The three players cover the three ways a name can come: already known, answered at once when
    // asked for, and not answered while the read waits.
    names.known[1] = "cached";
    names.atOnce[2] = "looked up";
    python("leaderboard_g.lbd", R"({"saveTime": 5000000, "rows": [{"userId": 1, "rank": 1, "score": 3},)"
                                R"({"userId": 2, "rank": 2, "score": 2}, {"userId": 3, "rank": 3, "score": 1}]})");
    // Player 3's look-up never answers in time.
    m_globalCache->setNameWait(50);
    // A missing name does not spoil the read. The board is delivered as fresh, with the
    // placeholder in that row.
    EXPECT_EQ(0, readGlobal());
    EXPECT_STREQ("cached", m_board[0].name.getData());
    EXPECT_STREQ("looked up", m_board[1].name.getData());
    EXPECT_STREQ("Unknown Player", m_board[2].name.getData());
    // The look-up of player 3 is still open after the read has ended, which is what makes the late
    // answer below possible.
    EXPECT_EQ(1, names.waiting());
    // Its late answer is for a read that is over.
    names.answerAll({{3, "too late"}});
    // The late name must not be written into the board, since by then the rows may belong to
    // another read.
    EXPECT_STREQ("Unknown Player", m_board[2].name.getData());
}

TEST_F(LeaderboardFileCacheOverManagerTest, AStaleMarkForcesOneReadAndOneStaleAnswer)
{
    m_globalCache->saveLeaderboardAsync(false, m_id, m_board.get(), 0, 0);
    pumpAll();
    // The write left the track active: a read answers from what the cache holds.
    LeaderboardLoadResult result;
    // Returns true, served from memory, and does not call the listener. The list of codes checked
    // below holds only the answer of the read that follows.
    EXPECT_TRUE(m_globalCache->loadLeaderboardAsync(&result, m_id, m_board.get(), &m_answers, 1, 0));
    m_globalCache->markTrackStale(m_id);
    // The mark makes the cache go back to the file although the same track is still active.
    EXPECT_FALSE(m_globalCache->loadLeaderboardAsync(&result, m_id, m_board.get(), &m_answers, 1, 0));
    pumpAll();
    // The file was written at the present time and is not old, so the code 2 comes from the mark
    // alone.
    EXPECT_EQ(std::vector<int32_t>{2}, m_answers.codes);
    EXPECT_TRUE(m_globalCache->loadLeaderboardAsync(&result, m_id, m_board.get(), &m_answers, 1, 0)) << "once";
}

TEST_F(LeaderboardFileCacheOverManagerTest, AWriteKeepsTheBlobsOfUnchangedRowsAndKeepTimeTheSaveTime)
{
    // This file is 1000 seconds older than the clock and would be stale to a reader. A write still
    // takes blobs from it, because for them only the row has to match.
    python("leaderboard_g.lbd", R"({"saveTime": 4999000, "rows": [)"
                                R"({"userId": 1, "rank": 1, "score": 300, "ghost": "11", "replay": "1111"},)"
                                R"({"userId": 2, "rank": 2, "score": 200, "ghost": "22", "replay": "2222"},)"
                                R"({"userId": 3, "rank": 3, "score": 100, "ghost": "33"}]})");
    // The new board: player 2 improved, player 1 unchanged, player 3 gone, player 4 new.
    std::vector<UserTrackLeaderboardEntry> rows = {makeRow(2, 350, 1), makeRow(1, 300, 2), makeRow(4, 50, 3)};
    // Blobs are carried over where player and score are the same. Player 1 has 300 in both boards
    // and keeps his, player 2 went from 200 to 350 and loses his because they show the old run,
    // and player 4 has nothing to take over.
    m_globalCache->saveLeaderboardAsync(false, m_id, rows.data(), 3, 0);
    // A second write of the cache waits for the first.
    m_globalCache->saveLeaderboardAsync(true, m_id, rows.data(), 2, 0);
    pumpAll();
    // The second write merged the first one's file: it waited for it.
    EXPECT_EQ(kSaved, m_globalCache->previousFile().saveTime);
    // Three is the row count of the first write. The merge therefore saw that finished file and
    // not the script's, whose save time was 4999000.
    EXPECT_EQ(3, m_globalCache->previousFile().count);
    // The blobs are merged into the caller's rows as well as into the file, so the board in memory
    // gains them without a read.
    EXPECT_EQ("11", hex(rows[1].ghost));
    EXPECT_EQ("1111", hex(rows[1].replay));
    EXPECT_EQ(UserTrackLeaderboardEntry::GhostLoaded, rows[1].ghostState);
    EXPECT_TRUE(rows[0].ghost.empty() && rows[0].replay.empty());
    EXPECT_TRUE(rows[2].ghost.empty());

    const std::string file = runScript({"read", path("leaderboard_g.lbd")});
    EXPECT_NE(std::string::npos, file.find(R"("saveTime": 5000000)")) << file;
    EXPECT_NE(std::string::npos, file.find(R"("ghost": "11", "ghostLoaded": 1, "rank": 2, "replay": "1111")")) << file;
    // No bytes are left after the last row, so the count in the header agrees with what was
    // written.
    EXPECT_NE(std::string::npos, file.find(R"("trailing": 0)")) << file;

    // keepTime keeps the file's save time, later too; a write without it takes the clock's.
    m_now += 100;
    // The clock is 100 seconds ahead, but the save time has to stay at kSaved. Adding blobs to a
    // board in this way does not make its scores look newer than they are.
    m_globalCache->saveLeaderboardAsync(true, m_id, rows.data(), 2, 0);
    pumpAll();
    EXPECT_EQ(kSaved, savedAt("leaderboard_g.lbd"));
    m_globalCache->saveLeaderboardAsync(false, m_id, rows.data(), 2, 0);
    pumpAll();
    EXPECT_EQ(kSaved + 100, savedAt("leaderboard_g.lbd"));
}

TEST_F(LeaderboardFileCacheOverManagerTest, ATrackOnStorageIsServedFromItsFilesAfterItsDownload)
{
    // A local object behind a global pointer. The pointer is swapped for a moment further down,
    // and is cleared at the end before the object goes out of scope.
    kz::online::FriendsClient friends;
    kz::online::FriendsClient::setInstance(&friends);
    leaderboardtest::Host host;
    leaderboardtest::Boards boards(&host, m_manager.get());
    boards.setClock([this] { return m_now; });
    boards.me.signedIn = true;
    boards.me.id = 777;
    boards.setActiveTrackParameters(m_id, 600, 88, 0, 0, 0, false);
    boards.downloadLeaderboard(600, 88, m_id, 0, 0, 0, 1, 100);
    // Plays the back end's answer by writing rows straight into the download buffers: scores fall
    // from 1000 and ranks rise from 1. The number returned goes into the task, as the results are
    // processed by that count.
    const auto fill = [](kz::online::UGCLeaderboardRows rows, const std::vector<uint64_t>& ids) {
        for (size_t i = 0; i < ids.size(); ++i)
            rows.rows[i] = makeRow(ids[i], 1000 - i, static_cast<int32_t>(i + 1));
        return static_cast<int32_t>(ids.size());
    };
    boards.getRequest().task.friendCount = fill(boards.downloadRows(0), {777, 5});
    boards.getRequest().task.globalCount = fill(boards.downloadRows(1), {1, 2, 3});
    boards.processLeaderboardResults(true);
    pumpBoards(boards);
    EXPECT_NE("<missing>", UserTrackWorld::readFile(path("leaderboard_f.lbd")));
    EXPECT_NE("<missing>", UserTrackWorld::readFile(path("leaderboard_g.lbd")));
    // Both boards were downloaded and saved, but only one was sent to the UI: the friends board,
    // which is the active one.
    ASSERT_EQ(1u, boards.sent.size());

    // Another track was shown meanwhile: the files are read, and no download is needed.
    const auto view = [&] {
        boards.sent.clear();
        // The boards' memory and the active track of both caches are cleared together. If either
        // were left, the view could be answered without reading the files.
        boards.clearActiveLeaderboardMemory();
        boards.getFileCache(0).clearActiveTrackID();
        boards.getFileCache(1).clearActiveTrackID();
        EXPECT_TRUE(boards.loadOnlineTrackLBCache(600, 0, m_id, false, false));
        pumpBoards(boards);
    };
    view();
    ASSERT_EQ(1u, boards.sent.size());
    EXPECT_EQ(0, boards.sent[0].type);
    EXPECT_EQ((std::vector<uint64_t>{777, 5}), boards.sent[0].ids);
    // Showing the friends board has read the global file as well, so its rows are there before
    // anybody switches to it.
    EXPECT_EQ(3, boards.getGlobalCount());
    // Still the one download from the start, so both boards came from storage.
    EXPECT_EQ(1, boards.downloads);
    EXPECT_FALSE(boards.isBusy());

    // Without the friend list the global board still comes from its file.
    class Unready : public kz::online::FriendsClient {
        bool isFriendListReady(uint32_t) override { return false; }
    } unready;
    kz::online::FriendsClient::setInstance(&unready);
    boards.sent.clear();
    // Only the global cache is made to forget its track, as that is the file this part has to read
    // again.
    boards.getFileCache(1).clearActiveTrackID();
    boards.setActiveTrackParameters(m_id, 600, 88, 0, 0, 1, true);
    EXPECT_TRUE(boards.loadOnlineTrackLBCache(600, 1, m_id, true, false));
    pumpBoards(boards);
    ASSERT_EQ(1u, boards.sent.size());
    EXPECT_EQ((std::vector<uint64_t>{1, 2, 3}), boards.sent[0].ids);
    EXPECT_EQ(1, boards.downloads);
    kz::online::FriendsClient::setInstance(&friends);
    boards.setActiveTrackParameters(m_id, 600, 88, 0, 0, 0, false);

    // Ten minutes and a second later both files are stale: their rows stay, unsent, and the back
    // end is asked (once for each answer).
    m_now += 601;
    view();
    EXPECT_TRUE(boards.sent.empty());
    EXPECT_EQ(2, boards.getFriendCount());
    // One download from the beginning plus one for each of the two stale files makes three.
    EXPECT_EQ(3, boards.downloads);
    EXPECT_TRUE(boards.isBusy());
    // Both clients are locals of this test, so the global pointer must not outlive them.
    kz::online::FriendsClient::setInstance(nullptr);
}

TEST_F(LeaderboardFileCacheTest, ABoardTooBigForTheBufferKeepsTheRowsThatFit)
{
    // Needs only the format, so it uses the cache without a manager and works on a buffer in
    // memory, with no file and no job.
    std::vector<UserTrackLeaderboardEntry> rows(102);
    for (int32_t i = 0; i < 102; ++i) {
        rows[i] = makeRow(static_cast<uint64_t>(i + 1), 1000, i + 1);
        rows[i].replay.assign(8192, static_cast<uint8_t>(i));
        rows[i].ghost.assign(240, 1);
    }
    std::vector<uint8_t> buffer(100000);
    const uint32_t length =
        m_global.saveLeaderboard(buffer.data(), static_cast<uint32_t>(buffer.size()), false, rows.data(), 102, 0);
    // 21 header bytes, then rows of 8+4+8+8+4+1 + 4+240 + 4+8192 bytes.
    constexpr uint32_t kRow = 33 + 244 + 8196;
    // A row takes 33 + 244 + 8196 = 8473 bytes. Eleven of them and the header make 93224, while a
    // twelfth would need 101697 and not fit into 100000. Rows are written whole or not at all.
    EXPECT_EQ(21 + 11 * kRow, length);
    // The reader gets only the bytes that were reported as written, not the whole buffer, so a
    // wrong length would show up as a failed load.
    kz::ByteReader in(buffer.data(), static_cast<int>(length), kz::ByteOrder::Swapped);
    LeaderboardLoadResult result;
    EXPECT_EQ(0, m_global.loadLeaderboard(in, result, m_board.get(), 0, false));
    // The count stored in the file is the number of rows that fitted and not the 102 passed in.
    // Otherwise the loader would look for rows past the end.
    EXPECT_EQ(11, result.count);
    EXPECT_EQ(11u, m_board[10].playerId);
}

} // namespace
} // namespace filecachetest
