// The loading state handler over a scripted storage, clock, user and friends client: replay
// downloads into the input recorder with their progress estimate, completions and failures, and
// the friend list calls to the menus.

#include "Source/gameplay/replay/tLoadingStateHandler.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "tests/Source/gameplay/RecordingWorldNotices.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace loading_state_test {
namespace {

class ScriptedStorage : public kz::online::OnlineStorage {
public:
    uint32_t queueRead(const Request& request) override
    {
        reads.push_back(request);
        return ++lastId;
    }
    void cancelRequest(uint32_t id) override { cancelled.push_back(id); }
    std::vector<Request> reads;
    std::vector<uint32_t> cancelled;
    uint32_t lastId = 40;
};

class ScriptedFriends : public kz::online::FriendsClient {
public:
    void refreshFriends(uint32_t userIndex) override { refreshed.push_back(userIndex); }
    const char* getFriendName(uint32_t index) override { return index == 2 ? "Friend" : nullptr; }
    int32_t getFriendStatus(uint32_t) override { return 3; }
    std::vector<uint32_t> refreshed;
};

// The recorder with its tick words writable, to make a record that decompresses.
class Recorder : public UserInputRecorder {
public:
    Recorder() : UserInputRecorder(0) {}
    using UserInputRecorder::setRecordLength;
    using UserInputRecorder::ticks;
};

// The game's answers scripted; the menus hear the handler through the world's notices.
class ScriptedHandler : public LoadingStateHandler {
public:
    uint32_t now = 0;
    int32_t user = 0;
    Recorder target;
    ScriptedStorage store;
    ScriptedFriends* client = nullptr;

protected:
    uint32_t nowMs() const override { return now; }
    int32_t activeUserIndex() const override { return user; }
    UserInputRecorder* recorder() const override { return const_cast<Recorder*>(&target); }
    kz::online::OnlineStorage* storage() const override { return const_cast<ScriptedStorage*>(&store); }
    kz::online::FriendsClient* friends() const override { return client; }
};

// And what the menus hear written down by the handler itself.
class TestHandler : public ScriptedHandler {
public:
    std::vector<std::string> menus;

protected:
    void tellLoadFinished(bool failed) override { menus.push_back(failed ? "loadFinished 1" : "loadFinished 0"); }
    void showMessage(const char* title, const char* text) override
    {
        menus.push_back(std::string("message ") + title + " " + text);
    }
    void tellFriendStatusChanged(int32_t index, int32_t status, const char* name) override
    {
        menus.push_back("friendStatusChanged " + std::to_string(index) + " " + std::to_string(status) + " " + name);
    }
    void tellFriendListLoaded(bool loaded) override
    {
        menus.push_back(loaded ? "friendListLoadFinished 1" : "friendListLoadFinished 0");
    }
};

using Calls = std::vector<std::string>;

// A record of a few tick words, compressed into the buffer downloads land in; its size.
int32_t compressedRecord(Recorder& recorder)
{
    for (uint32_t i = 0; i < 3; ++i)
        recorder.ticks()[i] = 0x01000000u + i;
    recorder.setRecordLength(3);
    EXPECT_TRUE(recorder.compressRecord());
    return recorder.getCompressedSize();
}

TEST(LoadingStateHandler, TheDownloadRequestAndTheProgressEstimate)
{
    TestHandler handler;
    EXPECT_EQ(handler.getDownloadProgress(), 0.0f);
    handler.user = 1;
    handler.now = 5000;
    handler.startReplayDownload(3, 0x123456789ull);
    ASSERT_EQ(handler.store.reads.size(), 1u);
    const kz::online::OnlineStorage::Request& request = handler.store.reads[0];
    EXPECT_EQ(request.ownerId, 0x123456789ull);
    EXPECT_EQ(request.userIndex, 1);
    EXPECT_EQ(request.contentSlot, 3);
    EXPECT_EQ(request.data, handler.target.getCompressed());
    EXPECT_EQ(request.size, 8192u);
    EXPECT_EQ(request.listener, &handler);
    EXPECT_STREQ(request.name.getData(), "Replay");
    EXPECT_EQ(handler.getRequest(), 41u);
    // The first download is expected to take 1100 ms.
    handler.now = 5550;
    EXPECT_FLOAT_EQ(handler.getDownloadProgress(), 0.5f);
    handler.now = 5900;
    const int32_t size = compressedRecord(handler.target);
    zvtest::LogCapture log;
    handler.downloadSucceeded(static_cast<uint32_t>(size));
    EXPECT_NE(log.finish().find("Replay is downloaded in 900 ms"), std::string::npos);
    EXPECT_EQ(handler.menus, Calls({"loadFinished 0"}));
    EXPECT_EQ(handler.getExpectedDownloadTime(), 1000u);
    EXPECT_EQ(handler.target.getCompressedSize(), size);
    EXPECT_FALSE(handler.isDownloading());
    // Past the estimate the progress stays at 1.
    handler.startReplayDownload(0, 1);
    handler.now = 5900 + 1000;
    EXPECT_FLOAT_EQ(handler.getDownloadProgress(), 1.0f);
    handler.now = 5900 + 250000;
    EXPECT_FLOAT_EQ(handler.getDownloadProgress(), 1.0f);
    handler.downloadFailed(3);
    EXPECT_EQ(handler.menus.size(), 3u);
    // Callbacks arriving while idle change nothing.
    zvtest::LogCapture quiet;
    handler.downloadCompleted(size);
    handler.downloadFailed(1);
    EXPECT_EQ(handler.menus.size(), 3u);
    EXPECT_EQ(handler.getExpectedDownloadTime(), 1000u);
}

TEST(LoadingStateHandler, CompletionsThatAreNotTakenAndCorruptReplays)
{
    struct Case {
        const char* what;
        int32_t userAtEnd;
        int32_t size; // -1: a record that decompresses
        bool garbage;
        Calls calls;
        bool recorderTouched;
    };
    const Calls corrupt = {"loadFinished 1",
                           "message REPLAY_DOWNLOAD_LIVE_CORRUPTED_TITLE REPLAY_DOWNLOAD_LIVE_CORRUPTED_TEXT"};
    const std::vector<Case> cases = {
        {"the active user changed", 2, -1, false, {"loadFinished 0"}, false},
        {"no active user any more", 4, -1, false, {"loadFinished 1"}, false},
        {"bytes that are no record", 0, 40, true, corrupt, true},
        {"more than the buffer holds", 0, 8193, false, corrupt, true},
        {"a negative size", 0, -2, false, corrupt, true},
    };
    for (const Case& c : cases) {
        TestHandler handler;
        const int32_t record = compressedRecord(handler.target);
        handler.target.setCompressedSize(77);
        handler.startReplayDownload(0, 9);
        if (c.garbage)
            std::fill_n(handler.target.getCompressed(), c.size, uint8_t{0xA5});
        handler.user = c.userAtEnd;
        zvtest::LogCapture quiet;
        handler.downloadCompleted(c.size == -1 ? record : c.size);
        EXPECT_EQ(handler.menus, c.calls) << c.what;
        EXPECT_EQ(handler.target.getCompressedSize(), c.recorderTouched ? 0 : 77) << c.what;
        EXPECT_FALSE(handler.isDownloading()) << c.what;
    }
    // The storage's oversized count is refused the same way.
    TestHandler handler;
    handler.startReplayDownload(0, 9);
    zvtest::LogCapture quiet;
    handler.downloadSucceeded(0xFFFFFFFFu);
    EXPECT_EQ(handler.menus, corrupt);
}

TEST(LoadingStateHandler, FailuresAndTheirMessages)
{
    struct Case {
        uint32_t reason;
        Calls calls;
    };
    const std::vector<Case> cases = {
        {1, {"loadFinished 1", "message REPLAY_DOWNLOAD_LIVE_NO_FILE_TITLE REPLAY_DOWNLOAD_LIVE_NO_FILE_TEXT"}},
        {4, {"loadFinished 1"}},
        {3, {"loadFinished 1", "message REPLAY_DOWNLOAD_LIVE_NETWORK_TITLE REPLAY_DOWNLOAD_LIVE_NETWORK_TEXT"}},
        {5, {"loadFinished 1", "message REPLAY_DOWNLOAD_LIVE_NETWORK_TITLE REPLAY_DOWNLOAD_LIVE_NETWORK_TEXT"}},
    };
    for (const Case& c : cases) {
        TestHandler handler;
        handler.startReplayDownload(0, 9);
        handler.target.setCompressedSize(12);
        static_cast<kz::online::OnlineStorage::Listener&>(handler).downloadFailed(c.reason);
        EXPECT_EQ(handler.menus, c.calls) << c.reason;
        EXPECT_EQ(handler.target.getCompressedSize(), 0) << c.reason;
        EXPECT_FALSE(handler.isDownloading());
    }
    // No user to download for: the menus hear the failure and nothing is asked of the storage.
    TestHandler handler;
    handler.user = 4;
    handler.startReplayDownload(0, 9);
    EXPECT_EQ(handler.menus, Calls({"loadFinished 1"}));
    EXPECT_TRUE(handler.store.reads.empty());
    EXPECT_FALSE(handler.isDownloading());
}

TEST(LoadingStateHandler, CancellingAQueuedDownloadEndsItAsCancelled)
{
    TestHandler handler;
    handler.startReplayDownload(0, 9);
    handler.cancelDownload();
    EXPECT_EQ(handler.store.cancelled, std::vector<uint32_t>({41}));
    // The storage removes a queued request without a word: the handler ends it itself.
    EXPECT_EQ(handler.menus, Calls({"loadFinished 1"}));
    EXPECT_FALSE(handler.isDownloading());
}

TEST(LoadingStateHandler, TheFriendList)
{
    ScriptedFriends friends;
    TestHandler handler;
    handler.client = &friends;
    handler.user = 2;
    handler.attachFriendsListener();
    EXPECT_EQ(friends.getFriendsListener(), &handler);
    // Not asked for: a loaded or failed list is not reported.
    friends.getFriendsListener()->onFriendsLoaded(3);
    friends.getFriendsListener()->onFriendsFailed(1);
    EXPECT_TRUE(handler.menus.empty());
    handler.requestFriendList();
    EXPECT_EQ(friends.refreshed, std::vector<uint32_t>({2}));
    friends.getFriendsListener()->onFriendsLoaded(3);
    friends.getFriendsListener()->onFriendsLoaded(3);
    EXPECT_EQ(handler.menus, Calls({"friendListLoadFinished 1"}));
    handler.menus.clear();
    // The race flow's flag reports a failure nobody asked for.
    handler.setReportFriendListFailure(true);
    friends.getFriendsListener()->onFriendsFailed(1);
    friends.getFriendsListener()->onFriendStatusChanged(2);
    friends.getFriendsListener()->onFriendsChanged();
    EXPECT_EQ(handler.menus, Calls({"friendListLoadFinished 0", "friendStatusChanged 2 3 Friend"}));
    EXPECT_EQ(friends.refreshed, std::vector<uint32_t>({2, 2}));
}

// Without a handler of its own the menus hear the loads through the world's notices: the failure
// with its message, then the friend list and a friend's status.
TEST(LoadingStateHandler, TheMenusHearTheLoadsThroughTheWorldsNotices)
{
    zvtest::RecordingWorldNotices notices;
    ScriptedFriends friends;
    ScriptedHandler handler;
    handler.client = &friends;
    handler.startReplayDownload(0, 9);
    static_cast<kz::online::OnlineStorage::Listener&>(handler).downloadFailed(1u);
    handler.attachFriendsListener();
    handler.requestFriendList();
    friends.getFriendsListener()->onFriendsLoaded(3);
    friends.getFriendsListener()->onFriendStatusChanged(2);
    EXPECT_EQ(notices.heard,
              Calls({"loadFinished 1",
                     "message REPLAY_DOWNLOAD_LIVE_NO_FILE_TITLE REPLAY_DOWNLOAD_LIVE_NO_FILE_TEXT",
                     "friendListLoaded 1", "friendStatus 2 3 Friend"}));
}

} // namespace
} // namespace loading_state_test
