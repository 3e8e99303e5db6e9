// The ghost opponents the leaderboards choose for a race on a user track, the download of the
// rows' blobs, the hand-over to the race and the full replays handed to the replay viewer.
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "Source/sharing/tUserTrackLeaderboards.h"
#include "Source/tDemoRun.h"
#include "kz/event/kzEventManager.h"
#include "kz/file/kzFileManager.h"
#include "tests/Source/sharing/LeaderboardDoubles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace user_track_ghosts_test {
namespace {

using leaderboardtest::answerBoards;
using leaderboardtest::Friends;

// The ids of the player and the nemesis stay clear of the filler ids 1000 + i that friendsBoard
// makes and of its global ids 1, 2 and 3, so a player found in a row is there because the test put
// him there.
constexpr uint64_t kMe = 777;
constexpr uint64_t kRival = 555;
constexpr uint64_t kTrack = 9000;
constexpr uint64_t kBoardId = 9001;
// The track's running id on the player's storage.
constexpr uint16_t kRunning = 5;

// The content-sharing client's base with the replay downloads it starts written down: each one's
// track, the rows it fills ("f3" friends row 3, "g2" global row 2) and their players. The operations
// started complete at an update while `answering` is set, with `error`.
class RecordingSharing : public kz::online::ContentSharingClient {
public:
    // One started replay download, copied out of the operation as plain values. The tests compare
    // these after the request has ended, when its row pointers may no longer be worth following.
    struct Download {
        uint64_t onlineId = 0;
        uint64_t leaderboardId = 0;
        std::vector<std::string> rows;
        std::vector<uint64_t> players;
    };
    // Turns a row pointer into its name. The client knows nothing of the boards, so the fixture
    // supplies this. It must be set before a replay download starts, because calling an empty
    // std::function throws.
    std::function<std::string(const kz::online::UGCLeaderboardRow*)> rowName;
    std::vector<Download> downloads;
    bool answering = false;
    int32_t error = 0;

protected:
    // Runs when the client starts an operation, not when the boards ask for one, so an entry in
    // `downloads` proves the start. Operations of another type, or without requests, are accepted
    // without being recorded.
    bool initOperation(UGCOperation& operation) override
    {
        if (operation.type != UGCTaskDownloadReplay || operation.replayRequests == nullptr)
            return true;
        Download download{operation.ugcId, operation.ugcId2, {}, {}};
        for (int32_t i = 0; i < operation.replayRequests->count; ++i) {
            const kz::online::UGCReplayRequest& request = operation.replayRequests->entries[i];
            download.rows.push_back(rowName(request.row));
            download.players.push_back(request.playerId);
        }
        downloads.push_back(download);
        return true;
    }
    // The operation's number is ignored here and in getOperationError, so whatever is running gets
    // the same answer. With `answering` false a download stays open for as long as a test needs
    // it.
    bool isOperationComplete(uint32_t) override { return answering; }
    int32_t getOperationError(uint32_t) override { return error; }
};

// The owner: the listener of the client's completions, and a connection check that can refuse,
// running the download's failed completion inside it as the sharing manager does.
class GhostHost : public leaderboardtest::Host, public kz::online::ContentSharingClient::UGCListener {
public:
    kz::online::ContentSharingClient::UGCListener* leaderboardListener() override { return this; }
    // Hands the end of a replay download back to the boards, with error 0 as success. Results of
    // other operation types are dropped here.
    void ugcTaskCompleted(const kz::online::ContentSharingClient::UGCResult* result) override
    {
        if (result->type == kz::online::ContentSharingClient::UGCTaskDownloadReplay)
            boards->leaderboardBlobsDownloaded(result->error == 0);
    }
    // When offline, the boards get their failed completion before this returns, so they are
    // re-entered from inside the request that asked. The caller must not treat the request as
    // still pending after a false.
    bool blobConnectionCheck() override
    {
        if (online)
            return true;
        boards->leaderboardBlobsDownloaded(false);
        return false;
    }
    bool online = true;
    // Filled in by the fixture's constructor. The boards are built with the host's address, so the
    // host has to exist first and can learn of them only afterwards.
    UserTrackLeaderboards* boards = nullptr;
};

// The leaderboards with the option, the active track, the race and the menus noted.
class GhostBoards : public leaderboardtest::Boards {
public:
    using Boards::Boards;

    // The values the overrides below answer with. Option 4 is the spread over up to five friends
    // rows, and a test changes the option before it asks for ghosts.
    int32_t option = 4;
    uint64_t active = kTrack;
    uint16_t running = kRunning;
    // What reached the race: "<count>" or "skill <count>".
    std::vector<std::string> handed;
    std::vector<std::string> replays;
    int failedMessages = 0;
    // Null until the fixture hands over its recorder. A full replay that completes is loaded into
    // that object, and the tests compare its words afterwards.
    UserInputRecorder* recorder = nullptr;

    // Finds the board by address: a pointer inside the friends array gives its offset, so
    // getFriendsBoard() + 3 becomes "f3". Other rows are measured from the global board, which
    // means the argument has to belong to one of the two.
    std::string rowName(const kz::online::UGCLeaderboardRow* row)
    {
        const auto* entry = static_cast<const UserTrackLeaderboardEntry*>(row);
        if (entry >= getFriendsBoard() && entry < getFriendsBoard() + kBoardSize)
            return "f" + std::to_string(entry - getFriendsBoard());
        return "g" + std::to_string(entry - getGlobalBoard());
    }

protected:
    int32_t ghostOpponentOption() override { return option; }
    uint64_t activeOnlineId() override { return active; }
    uint16_t activeRunningId() override { return running; }
    // Notes the kind and the number only. The records themselves are checked through
    // getGhostItems, which still holds them after the hand-over.
    void handGhosts(bool skillGame, int32_t count, const UserTrackGhostRecord*) override
    {
        handed.push_back((skillGame ? "skill " : "") + std::to_string(count));
    }
    // Joins the outcome and the code, as in "failed 100". The uint8_t code is promoted to an
    // integer by std::to_string, so it is written as digits and not as a character.
    void replayCompleted(bool success, uint8_t code) override
    {
        replays.push_back(std::string(success ? "ok " : "failed ") + std::to_string(code));
    }
    void replayDownloadFailed() override { ++failedMessages; }
    UserInputRecorder* inputRecorder() override { return recorder; }
};

// Reads the replay bytes as they are, found relative to the folder of the data pack. A file that
// cannot be opened gives an empty vector and no error, so a caller has to check the size before
// indexing.
std::vector<uint8_t> bundledRecord()
{
    const auto path = std::filesystem::path(ZV_DATA_PAK).parent_path() / "generated" / "replays" / "track1.rep";
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Joins the boards, their owner and the recording client. A test fills the boards, asks for ghosts
// or a replay, lets update() start the download, plays the blob parser by writing into the row,
// and ends the download with complete().
class UserTrackGhosts : public testing::Test {
protected:
    // The members exist before this body runs, so their addresses can go to the two global
    // clients, the row namer and the host. The player is signed in by default, and the offline
    // test switches that off itself.
    UserTrackGhosts()
    {
        kz::online::FriendsClient::setInstance(&m_friends);
        kz::online::ContentSharingClient::setInstance(&m_sharing);
        m_sharing.rowName = [this](const kz::online::UGCLeaderboardRow* row) { return m_boards.rowName(row); };
        m_host.boards = &m_boards;
        m_boards.me.signedIn = true;
        m_boards.me.id = kMe;
        m_boards.me.name = kz::String("me");
        m_boards.rival = kRival;
        m_boards.recorder = &m_recorder;
    }
    // The global clients are cleared before the members they point to are destroyed, so the next
    // test does not find a dangling instance.
    ~UserTrackGhosts() override
    {
        kz::online::ContentSharingClient::setInstance(nullptr);
        kz::online::FriendsClient::setInstance(nullptr);
    }

    // Boards of the ids in rank order on a track of the game mode.
    void fill(const std::vector<uint64_t>& friends, const std::vector<uint64_t>& global, int32_t gameMode = 0)
    {
        // Keeps the log lines of the set-up out of the test's output and away from the text that
        // choose() returns for checking.
        zvtest::LogCapture quiet;
        // The track is made active before its boards are asked for, and answerBoards then plays
        // the back end's answer with the two id lists.
        m_boards.setActiveTrackParameters(kRunning, kTrack, kBoardId, gameMode, 0, 2, false);
        m_boards.downloadLeaderboard(kTrack, kBoardId, kRunning, gameMode, 2, 0, 1, 100);
        answerBoards(m_boards, friends, global);
    }
    // n friends, the player at `me` and the nemesis at `rival` (-1: absent).
    void friendsBoard(int32_t n, int32_t me, int32_t rival)
    {
        std::vector<uint64_t> ids;
        // With n 12, me 7 and rival 2 the ids run 1000, 1001, 555, 1003 and so on, with 777 at
        // index 7. If both indices were equal, the player would take the row.
        for (int32_t i = 0; i < n; ++i)
            ids.push_back(i == me ? kMe : i == rival ? kRival : 1000 + static_cast<uint64_t>(i));
        fill(ids, {1, 2, 3});
    }
    // The blob parser's work on a row: a loaded ghost of the byte.
    static void loadGhost(UserTrackLeaderboardEntry& row, uint8_t byte)
    {
        // Bytes and state are set together, because the state tells the boards that the row needs
        // no download. A different byte for each row lets a test see whose ghost was copied.
        row.ghost.assign(UserTrackLeaderboardEntry::kGhostSize, byte);
        row.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
    }
    // The client's update: downloads asked for start.
    void update()
    {
        zvtest::LogCapture quiet;
        m_sharing.update();
    }
    // The running download completes, with success or an error; one asked for then starts.
    void complete(bool success)
    {
        // The answer is switched on for a single update. A download that starts during that same
        // update therefore stays open, and a test can look at it and complete it separately.
        m_sharing.answering = true;
        m_sharing.error = success ? 0 : 1;
        update();
        m_sharing.answering = false;
        m_sharing.error = 0;
    }
    // The rows of the newest download, or an empty list when none was started. A case that expects
    // {} thus checks that nothing was asked of the client.
    std::vector<std::string> lastStarted() const
    {
        return m_sharing.downloads.empty() ? std::vector<std::string>{} : m_sharing.downloads.back().rows;
    }
    // Asks for ghosts and returns what was logged up to the start of the download. The client is
    // updated directly because update() opens a log capture of its own, and the messages wanted
    // here belong in the outer one.
    std::string choose(bool selected = false, int32_t boardKind = 0, int32_t index = 0)
    {
        zvtest::LogCapture log;
        m_sharing.downloads.clear();
        m_boards.downloadGhostOpponents(kTrack, kBoardId, selected, boardKind, index);
        m_sharing.update();
        const std::string text = log.finish();
        // A download still open is failed so that the next request starts from an idle state. The
        // log text was taken before this, so messages of the failure are not in it.
        if (m_boards.isBusy())
            complete(false);
        return text;
    }

    Friends m_friends;
    // The order of these members matters: the boards take the host's address and the recorder
    // takes the event manager's, so both have to be built earlier and destroyed later.
    RecordingSharing m_sharing;
    GhostHost m_host;
    GhostBoards m_boards{&m_host, nullptr};
    kz::event::EventManager m_events;
    UserInputRecorder m_recorder{0, &m_events};
};

TEST_F(UserTrackGhosts, TheGhostOptionChoosesTheFriendsRows)
{
    struct Case {
        const char* what;
        int32_t option, friends, me, rival;
        std::vector<std::string> rows;
        const char* logged;
    };
    // Twelve friends with the player at 7 give rows 0, 1, 3, 4 and 6, spread from the first row to
    // the one just ahead of him. A nemesis at 2 takes the place of row 1, while one at 9 is behind
    // the player and changes nothing. When the player is within the first five, the rows run from
    // the top down to his own: at 3 that is f0 to f3.
    const Case cases[] = {
        {"five spread, the nemesis nearest row 1", 4, 12, 7, 2, {"f0", "f2", "f3", "f4", "f6"}, nullptr},
        {"five, no player, no nemesis", 4, 5, -1, -1, {"f0", "f1", "f2", "f3", "f4"}, nullptr},
        {"fewer than five, no player", 4, 3, -1, -1, {"f0", "f1", "f2"}, nullptr},
        {"fewer than five, the player at 1", 4, 3, 1, -1, {"f0", "f1"}, nullptr},
        {"the player among the first five", 4, 9, 3, 8, {"f0", "f1", "f2", "f3"}, nullptr},
        {"the nemesis behind the player", 4, 12, 7, 9, {"f0", "f1", "f3", "f4", "f6"}, nullptr},
        {"own row", 1, 6, 3, -1, {"f3"}, nullptr},
        {"own row, absent", 1, 6, -1, -1, {}, nullptr},
        {"above the first", 2, 6, 0, -1, {"f0"}, nullptr},
        {"above the player", 2, 6, 4, -1, {"f3"}, nullptr},
        {"above the player, absent: the last", 2, 6, -1, -1, {"f5"}, nullptr},
        {"none", 3, 6, 2, 1, {}, nullptr},
        {"the nemesis", 5, 6, 2, 4, {"f4"}, nullptr},
        {"the nemesis, absent", 5, 6, 2, -1, {}, nullptr},
        {"an unknown option", 9, 6, 2, 4, {}, "Unknown ghost opponent type: 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets freshly answered boards, because the rows depend on where the player and
        // the nemesis stand, and then its own option.
        friendsBoard(c.friends, c.me, c.rival);
        m_boards.option = c.option;
        const std::string log = choose();
        EXPECT_EQ(lastStarted(), c.rows);
        if (c.logged != nullptr) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
        // Having no ghosts is itself logged. The unknown option has to produce both messages, its
        // own and this one.
        if (c.rows.empty()) {
            EXPECT_NE(log.find("No ghosts selected."), std::string::npos) << log;
        }
    }
}

// A picked row is given by board kind and index. Indices 100 and 101 stand for the rows appended
// for the player and the nemesis, and are resolved to wherever the two are on the friends board.
TEST_F(UserTrackGhosts, APickedRowAndTheAppendedRowsOfThePlayerAndTheNemesis)
{
    struct Case {
        const char* what;
        int32_t boardKind, index, me, rival;
        std::vector<std::string> rows;
        const char* logged;
    };
    // With the player at 5 and the nemesis at 2, index 100 gives f2 and 101 gives f5, although
    // board kind 1 was passed. Without a nemesis, 100 is the player's row and 101 starts no
    // download. The global board has three rows, so index 7 is past its end and also gives
    // nothing.
    const Case cases[] = {
        {"a global row", 1, 2, 1, 3, {"g2"}, nullptr},
        {"a global row past the board", 1, 7, 1, 3, {}, nullptr},
        {"a friends row", 0, 4, 1, 3, {"f4"}, nullptr},
        {"100: the smaller position", 1, 100, 5, 2, {"f2"}, nullptr},
        {"101: the larger position", 1, 101, 5, 2, {"f5"}, nullptr},
        {"100 with the nemesis ahead", 1, 100, 1, 4, {"f1"}, nullptr},
        {"101 without a nemesis: the player", 1, 101, 3, -1, {}, nullptr},
        {"100 without a nemesis: the player", 1, 100, 3, -1, {"f3"}, nullptr},
        {"102", 1, 102, 1, 3, {}, "WTF ERROR. Should never happen."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        friendsBoard(6, c.me, c.rival);
        // Passing true makes the picked row count. The ghost option stays at 4 here and would
        // otherwise choose a whole group of rows.
        const std::string log = choose(true, c.boardKind, c.index);
        EXPECT_EQ(lastStarted(), c.rows);
        if (c.logged != nullptr) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        }
    }
    // The pick is remembered as the selected ghost.
    EXPECT_EQ(m_boards.getSelectedBoardKind(), 1);
    // The last case picked 102, which led to no ghost at all. The pick is stored regardless, so a
    // reader of the selection has to be ready for an index without a row.
    EXPECT_EQ(m_boards.getSelectedIndex(), 102);
}

TEST_F(UserTrackGhosts, OfflineTheStoredRunIsTheGhost)
{
    uint8_t stored[UserTrackLeaderboardEntry::kGhostSize];
    // Byte i holds i + 1, so byte 8 is 9. The zero expected there in the skill game then shows
    // that the copy stopped after eight bytes.
    for (int i = 0; i < UserTrackLeaderboardEntry::kGhostSize; ++i)
        stored[i] = static_cast<uint8_t>(i + 1);
    for (const int32_t gameMode : {0, 3}) {
        SCOPED_TRACE(gameMode);
        // The stored run is put into the boards while signed in, and signing out follows. Only the
        // choice of ghosts is made offline.
        m_boards.me.signedIn = true;
        m_boards.setActiveTrackParameters(0, kTrack, kBoardId, gameMode, 0, 2, false);
        // The score packs two 32-bit halves, 2 above 61000. The 2 is widened to 64 bits before the
        // shift, since shifting a 32-bit value by 32 is undefined.
        m_boards.sendLocalLeaderboardToUI(kMe, (uint64_t(2) << 32) | 61000u, stored, kTrack, 0, 0);
        m_boards.me.signedIn = false;
        m_boards.handed.clear();
        choose();
        EXPECT_TRUE(m_boards.handed.empty()) << "sending is not allowed yet";
        // The race starts: the ghosts are prepared again from the row and sent.
        m_boards.allowGhostSend(kTrack);
        update();
        EXPECT_TRUE(m_sharing.downloads.empty());
        // An assertion that ends the test, because the next line refers to item 0 and must not run
        // without one.
        ASSERT_EQ(m_boards.getGhostCount(), 1);
        const UserTrackGhostRecord& item = m_boards.getGhostItems()[0];
        EXPECT_EQ(item.playerId, kMe);
        if (gameMode == 0) {
            EXPECT_EQ(0, std::memcmp(item.data, stored, sizeof(stored)));
            EXPECT_EQ(m_boards.handed.back(), "1");
        } else {
            // The skill score: the stored record's first eight bytes.
            EXPECT_EQ(0, std::memcmp(item.data, stored, 8));
            EXPECT_EQ(item.data[8], 0);
            EXPECT_EQ(m_boards.handed.back(), "skill 1");
        }
        // Takes the permission back, so that the second game mode again begins with sending not
        // allowed.
        m_boards.disallowGhostSend();
    }
}

TEST_F(UserTrackGhosts, LoadedRowsAreUsedDownloadedGhostsAreCopiedAndSentOnlyWhenAllowed)
{
    // Player 1002 is friends row 2 and also global rows 0 and 3, which gives one downloaded ghost
    // two places to be copied to. The player himself stands at friends row 0 and global row 2.
    fill({kMe, 1001, 1002, 1003, 1004, 1005}, {1002, 9, kMe, 1002});
    m_boards.option = 4;
    UserTrackLeaderboardEntry* friends = m_boards.getFriendsBoard();
    UserTrackLeaderboardEntry* global = m_boards.getGlobalBoard();
    loadGhost(friends[0], 0x10);
    // The player is at 0: only row 0, already loaded.
    std::string log = choose();
    EXPECT_TRUE(m_sharing.downloads.empty());
    EXPECT_NE(log.find("Got ghost data in cache, using that."), std::string::npos);
    EXPECT_NE(log.find("All ghost data was found in cache"), std::string::npos);
    EXPECT_TRUE(m_boards.handed.empty()) << "sending is not allowed yet";
    m_boards.allowGhostSend(kTrack);
    // Allowing the send hands over a set that is already prepared, without another request or an
    // update.
    EXPECT_EQ(m_boards.handed, std::vector<std::string>{"1"});

    // Friends row 2 picked: downloaded, its ghost copied to the same player's global rows 0 and 3,
    // and both boards written again into the track's files with the ghosts they now hold.
    m_boards.handed.clear();
    m_sharing.downloads.clear();
    m_boards.downloadGhostOpponents(kTrack, kBoardId, true, 0, 2);
    update();
    ASSERT_EQ(m_sharing.downloads.size(), 1u);
    EXPECT_EQ(m_sharing.downloads[0].rows, std::vector<std::string>{"f2"});
    EXPECT_EQ(m_sharing.downloads[0].players, std::vector<uint64_t>{1002});
    EXPECT_EQ(m_sharing.downloads[0].onlineId, kTrack);
    EXPECT_EQ(m_sharing.downloads[0].leaderboardId, kBoardId);
    EXPECT_TRUE(m_boards.isWaitingForGhostDownload());
    EXPECT_EQ(friends[2].ghostState, UserTrackLeaderboardEntry::GhostRequested);
    // The lengths are taken before the ghost arrives, to measure below how much the rewritten
    // files grow.
    const uint32_t friendsFile = m_boards.getFileCache(0).dataLength();
    const uint32_t globalFile = m_boards.getFileCache(1).dataLength();
    ASSERT_NE(friendsFile, 0u) << "the downloaded boards went into the track's files";
    // The recording client parses no blobs, so the ghost is placed in the row by hand between the
    // start and the completion of the download.
    loadGhost(friends[2], 0x22);
    complete(true);
    EXPECT_FALSE(m_boards.isWaitingForGhostDownload());
    EXPECT_FALSE(m_boards.isBusy());
    for (const UserTrackLeaderboardEntry* row : {&global[0], &global[3]}) {
        EXPECT_EQ(row->ghostState, UserTrackLeaderboardEntry::GhostLoaded);
        EXPECT_EQ(row->ghost, friends[2].ghost);
    }
    // Player 9 has no friends row in common with the download, so his global row stays without a
    // ghost.
    EXPECT_EQ(global[1].ghostState, UserTrackLeaderboardEntry::GhostNotLoaded);
    const uint32_t ghostBytes = UserTrackLeaderboardEntry::kGhostSize;
    for (const int32_t board : {0, 1})
        EXPECT_EQ(m_boards.getFileCache(board).getActiveTrackID(), kRunning) << board;
    // Row 0 got its ghost by hand after the first write and row 2 got one by download, so the
    // friends file grows by two ghosts. The global file also grows by two: the player's own row 2
    // there is not given the ghost of friends row 0, since only downloaded ghosts are copied
    // across.
    EXPECT_EQ(m_boards.getFileCache(0).dataLength(), friendsFile + 2 * ghostBytes) << "friends rows 0 and 2";
    EXPECT_EQ(m_boards.getFileCache(1).dataLength(), globalFile + 2 * ghostBytes) << "global rows 0 and 3";
    ASSERT_EQ(m_boards.getGhostCount(), 1);
    EXPECT_EQ(m_boards.getGhostItems()[0].playerId, 1002u);
    kz::String name;
    uint64_t id = 0;
    EXPECT_TRUE(m_boards.getGhostOpponentEntry(0, name, id));
    EXPECT_EQ(id, 1002u);
    EXPECT_FALSE(m_boards.getGhostOpponentEntry(1, name, id));
    EXPECT_EQ(m_boards.handed, std::vector<std::string>{"1"});

    // Allowed while a download runs: the ghosts go when it ends; held back once disallowed.
    m_boards.handed.clear();
    m_boards.disallowGhostSend();
    m_boards.downloadGhostOpponents(kTrack, kBoardId, true, 0, 4);
    update();
    m_boards.allowGhostSend(kTrack);
    // Permission alone sends nothing while the rows are still on their way. The hand-over comes
    // from the completion.
    EXPECT_TRUE(m_boards.handed.empty());
    loadGhost(friends[4], 0x44);
    complete(true);
    EXPECT_EQ(m_boards.handed, std::vector<std::string>{"1"});
    m_boards.disallowGhostSend();
    // Row 4 is loaded by now, so no download is needed and the set is prepared at once. The list
    // still shows only the earlier hand-over.
    choose(true, 0, 4);
    EXPECT_EQ(m_boards.handed, std::vector<std::string>{"1"}) << "held back";

    // Another track's race: the prepared set goes.
    log.clear();
    {
        zvtest::LogCapture capture;
        m_boards.allowGhostSend(kTrack + 1);
        log = capture.finish();
    }
    EXPECT_NE(log.find("Old ghost data in memory"), std::string::npos);
    // Ghosts belong to the track they were prepared for. Allowing the send for another track id
    // drops them instead of handing them to the wrong race.
    EXPECT_EQ(m_boards.getGhostCount(), 0);
}

TEST_F(UserTrackGhosts, NeverMoreThanFiveGhostsArePrepared)
{
    // Option 4 with five targets, all loaded, then a skill-game download of five more rows.
    fill({1000, 1001, 1002, 1003, 1004, 1005, kMe}, {1});
    // All seven rows are loaded, so choosing needs no download and the five targets are prepared
    // inside the call.
    for (int32_t i = 0; i < 7; ++i)
        loadGhost(m_boards.getFriendsBoard()[i], static_cast<uint8_t>(i));
    choose();
    EXPECT_EQ(m_boards.getGhostCount(), 5);
    // Both ways of adding an item are tried on a full set, the plain one and the skill-game one.
    // Each has to leave the count at five.
    m_boards.prepareGhostItem(m_boards.getFriendsBoard()[6], 0);
    m_boards.prepareSkillGameItem(m_boards.getFriendsBoard()[6], 0);
    EXPECT_EQ(m_boards.getGhostCount(), 5);
}

TEST_F(UserTrackGhosts, FullReplayCompletionCodes)
{
    const std::vector<uint8_t> record = bundledRecord();
    // Guards the byte written into the header below, and also catches a replay file that was
    // missing and came back empty.
    ASSERT_GT(record.size(), 9u);
    std::vector<uint8_t> badHeader = record;
    badHeader[0] = 0x7A;
    std::vector<uint8_t> oversized = record;
    // Keeps the valid header and pads with zeros to ten bytes past the capacity, so that it is the
    // size that gets refused.
    oversized.resize(UserInputRecorder::kCompressedCapacity + 10, 0);
    struct Case {
        const char* what;
        int32_t index;
        uint64_t descriptor;
        std::vector<uint8_t> replay; // the downloaded blob's replay
        std::string completed;
    };
    // Code 1 means the blob brought no replay, 2 that the recorder did not accept it, 0 that the
    // row has none to ask for, and 100 that the appended row has no player. Success also carries
    // code 0, so the flag has to be read with it. The bundled record has to stay last, because the
    // comparison after the loop reads what it left in the recorder.
    const Case cases[] = {
        {"no replay in the blob", 1, 0x40, {}, "failed 1"},
        {"a bad header", 1, 0, badHeader, "failed 2"},
        {"a replay past the recorder's capacity", 1, 0, oversized, "failed 2"},
        {"no replay in the row", 1, 0x3, {}, "failed 0"},
        {"an appended row of nobody", 100, 0, {}, "failed 100"},
        {"the bundled record", 1, 0x40, record, "ok 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fill({1000, 1001, 1002}, {1});
        m_boards.replays.clear();
        UserTrackLeaderboardEntry& row = m_boards.getFriendsBoard()[1];
        row.descriptor = c.descriptor;
        m_sharing.downloads.clear();
        m_boards.downloadFullReplay(kTrack, kBoardId, 0, c.index);
        update();
        // Some cases are settled without a download. Only where one was started is there a blob to
        // put into the row and a completion to give.
        if (!m_sharing.downloads.empty()) {
            EXPECT_EQ(lastStarted(), std::vector<std::string>{"f1"});
            row.replay = c.replay;
            row.ghostState = UserTrackLeaderboardEntry::GhostLoaded;
            // The transfer succeeds even for the damaged replays, so their failure codes come from
            // looking at the content.
            complete(true);
        }
        // Comparing the whole list also proves that each request is answered exactly once.
        EXPECT_EQ(m_boards.replays, std::vector<std::string>{c.completed});
        EXPECT_FALSE(m_boards.isBusy());
    }
    // The recorder holds the record's words, as the automated run reads them.
    UserInputRecorder expected(0, &m_events);
    char reason[160] = {};
    const std::filesystem::path path =
        std::filesystem::path(ZV_DATA_PAK).parent_path() / "generated" / "replays" / "track1.rep";
    kz::file::FileManager* files = kz::file::g_fileManager;
    std::unique_ptr<kz::file::FileManager> own;
    // The global file manager may not exist in a test run. One is then made here, and the
    // unique_ptr deletes it at the end.
    if (files == nullptr) {
        own.reset(kz::file::createFileManager());
        files = own.get();
    }
    ASSERT_TRUE(DemoRun::readRecord(*files, kz::String(path.string().c_str()), expected, reason, sizeof(reason)))
        << reason;
    // Without this, two empty recorders would be equal and the loop over the ticks would check
    // nothing.
    ASSERT_GT(expected.getRecordLength(), 0);
    EXPECT_EQ(m_recorder.getRecordLength(), expected.getRecordLength());
    for (int32_t t = 0; t < expected.getRecordLength(); ++t)
        ASSERT_EQ(m_recorder.getTickWord(t), expected.getTickWord(t)) << t;

    // A row holding its replay is not downloaded again.
    m_boards.replays.clear();
    m_sharing.downloads.clear();
    m_boards.downloadFullReplay(kTrack, kBoardId, 0, 1);
    update();
    // Friends row 1 still holds the replay of the loop's last case, so the viewer is answered from
    // the row itself.
    EXPECT_TRUE(m_sharing.downloads.empty());
    EXPECT_EQ(m_boards.replays, std::vector<std::string>{"ok 0"});
}

TEST_F(UserTrackGhosts, FailedRefusedAndWaitingReplayDownloads)
{
    fill({kMe, 1001, 1002, 1003}, {1});
    UserTrackLeaderboardEntry* friends = m_boards.getFriendsBoard();
    // A failed download: the menu message.
    m_boards.downloadFullReplay(kTrack, kBoardId, 0, 2);
    update();
    complete(false);
    // Such a failure goes to the menu message and not to replayCompleted, whose codes are for
    // replays that could be judged.
    EXPECT_EQ(m_boards.failedMessages, 1);
    EXPECT_FALSE(m_boards.isBusy());

    // A ghost download the connection check refuses after that full-replay download: judged by
    // itself, no replay message and no ghost of an earlier request prepared again.
    m_boards.option = 4;
    m_host.online = false;
    // The refusal completes inside this call, while the boards still remember a full-replay
    // download as their last one. The message count has to stay at 1.
    choose();
    EXPECT_EQ(m_boards.failedMessages, 1);
    EXPECT_EQ(m_boards.getGhostCount(), 0);
    EXPECT_TRUE(m_sharing.downloads.empty());
    // A refused full replay is told as failed.
    m_boards.downloadFullReplay(kTrack, kBoardId, 0, 3);
    EXPECT_EQ(m_boards.failedMessages, 2);
    m_host.online = true;

    // A full replay asked for while a ghost download runs starts when that one ends.
    m_sharing.downloads.clear();
    m_boards.downloadGhostOpponents(kTrack, kBoardId, true, 0, 1);
    update();
    ASSERT_TRUE(m_boards.isBusy());
    m_boards.downloadFullReplay(kTrack, kBoardId, 0, 3);
    update();
    // Only the ghost download has been started. The full replay waits in the boards, as one
    // download runs at a time.
    EXPECT_EQ(m_sharing.downloads.size(), 1u);
    complete(true);
    // The update that ended the ghost download also started the waiting one, and complete() left
    // that one open. Its replay can therefore be put into row 3 before the second completion.
    ASSERT_EQ(m_sharing.downloads.size(), 2u);
    EXPECT_EQ(m_sharing.downloads[1].rows, std::vector<std::string>{"f3"});
    friends[3].replay = bundledRecord();
    friends[3].ghostState = UserTrackLeaderboardEntry::GhostLoaded;
    m_boards.replays.clear();
    complete(true);
    EXPECT_EQ(m_boards.replays, std::vector<std::string>{"ok 0"});
}

} // namespace
} // namespace user_track_ghosts_test
