#pragma once

#include "Source/content/tUserTrackFileListener.h"
#include "Source/sharing/tUserTrackLeaderboardMemCache.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kz::thread {
class Mutex;
}

class UserTrackManager;

namespace kz {
class ByteReader;
class ByteWriter;
} // namespace kz

// What a file-cache read found.
struct LeaderboardLoadResult {
    uint32_t saveTime = 0;
    int32_t count = 0;
    // The reader finished; taken and cleared by the owner.
    uint8_t loaded = 0;
};

// One leaderboard of a downloaded user track, with the ghosts and replays already fetched for its
// rows, kept as a member of the track's container ("leaderboard_f.lbd" for the friends board,
// "leaderboard_g.lbd" for the global one) and read back when the board is shown again. Reads and
// writes run as the user-track manager's general file job; one runs at a time per cache, later
// ones wait for it.
//
// The file: identifier 0xB0BEDA75, version 9, save time, friend-list hash, count and the rows;
// 32-bit fields most significant byte first, 64-bit fields least significant byte first.
class UserTrackLeaderboardFileCache : public UserTrackFileListener,
                                      public kz::online::GamertagCacheClient::SingleResultListener {
public:
    static constexpr uint32_t kBufferSize = 1034000;
    static constexpr uint32_t kIdentifier = 0xB0BEDA75;
    static constexpr uint8_t kVersion = 9;
    static constexpr int32_t kStaleRingSize = 30;
    static constexpr uint32_t kFreshSeconds = 600;
    static constexpr int32_t kMaxRows = 102;
    static constexpr int32_t kNameWaitMilliseconds = 2000;
    static constexpr int32_t kGlobalMember = 5;
    static constexpr int32_t kFriendsMember = 6;

    // Answers to the owner, with kFromFriends and kSecondary added.
    enum Code : int32_t { CodeFresh = 0, CodeUnusable = 1, CodeStale = 2, CodeUnreadable = 3 };
    static constexpr int32_t kFromFriends = 0x20;
    static constexpr int32_t kSecondary = 8;
    enum Kind : int32_t { KindWrite = 0, KindPrimary = 1, KindSecondary = 2, KindBeforeWrite = 3 };

    class CallbackListener {
    public:
        virtual ~CallbackListener() = default;
        virtual void fileOperationFinished(int32_t code) = 0;
    };

    UserTrackLeaderboardFileCache(UserTrackManager* userTracks, int32_t globalFlag);
    ~UserTrackLeaderboardFileCache() override;
    UserTrackLeaderboardFileCache(const UserTrackLeaderboardFileCache&) = delete;
    UserTrackLeaderboardFileCache& operator=(const UserTrackLeaderboardFileCache&) = delete;

    void setActiveTrackID(uint16_t runningId);
    uint16_t getActiveTrackID() const { return m_activeTrackId; }
    void clearActiveTrackID() { m_activeTrackId = 0; }
    void markTrackStale(uint16_t runningId);

    // Starts reading the track's board into `board`; true when this cache already holds it and
    // nothing is read. The answer reaches the listener from the job thread.
    bool loadLeaderboardAsync(LeaderboardLoadResult* result, uint16_t runningId, UserTrackLeaderboardEntry* board,
                              CallbackListener* listener, int32_t kind, uint64_t expectedHash);
    // Writes the board's count rows, keeping the ghosts and replays of unchanged rows from the file
    // there was. keepTime keeps that file's save time.
    void saveLeaderboardAsync(bool keepTime, uint16_t runningId, UserTrackLeaderboardEntry* board, int32_t count,
                              uint64_t friendListHash);

    // The format. saveLeaderboard answers the bytes written: rows that would not fit `capacity`
    // are left out, and the count says so.
    uint32_t saveLeaderboard(uint8_t* buffer, uint32_t capacity, bool keepTime, const UserTrackLeaderboardEntry* board,
                             int32_t count, uint64_t friendListHash);
    static void saveUserTrackLeaderboardCacheItem(kz::ByteWriter& out, const UserTrackLeaderboardEntry& row);
    int32_t loadLeaderboard(kz::ByteReader& in, LeaderboardLoadResult& result, UserTrackLeaderboardEntry* board,
                            uint64_t expectedHash, bool forceStale);
    // Copies the ghosts and replays of the file's rows into the board's rows of the same player
    // and score.
    void readCachedBlobsToCurrentEntries(kz::ByteReader& in, UserTrackLeaderboardEntry* board, int32_t count);

    const LeaderboardLoadResult& previousFile() const { return m_previousFile; }
    uint32_t dataLength() const { return m_dataLength; }
    void setClock(LeaderboardClock clock) { m_clock = std::move(clock); }
    // The lock under which the owner changes the board's rows (null: none); a write's job holds it
    // while it merges the file's blobs into the rows and writes them into its buffer.
    void setBoardLock(std::function<kz::thread::Mutex*()> lock) { m_boardLock = std::move(lock); }
    // How long a read waits for the names it asked for (kNameWaitMilliseconds).
    void setNameWait(int32_t milliseconds) { m_nameWaitMilliseconds = milliseconds; }
    // No read or write runs or waits.
    bool isIdle();

    // The general file job's listener.
    void onJobStarted(int32_t kind, int32_t context2) override;
    void onOperationStarted(int32_t, int32_t, int32_t, uint32_t*, int32_t, int32_t) override {}
    void onOperationDone(int32_t result, int32_t operationIndex, uint32_t bytesLoaded, int32_t member, int32_t mode,
                         int32_t word1, int32_t word2, int32_t kind, int32_t context2) override;
    void onJobFinished(int32_t result, int32_t kind, int32_t context2) override;

    void onNameResult(uint64_t userId, const char* name, uint32_t cookie) override;

private:
    struct Request {
        int32_t kind = KindPrimary;
        uint16_t runningId = 0;
        UserTrackLeaderboardEntry* board = nullptr;
        CallbackListener* listener = nullptr;
        LeaderboardLoadResult* result = nullptr;
        uint64_t expectedHash = 0;
        uint8_t forceStale = 0;
        // A write's.
        uint8_t keepTime = 0;
        int32_t count = 0;
        uint64_t friendListHash = 0;
    };
    // Removes every mark of the track from the stale ring; true when there was one.
    bool takeStaleMark(uint16_t runningId);
    int32_t member() const { return m_globalFlag != 0 ? kGlobalMember : kFriendsMember; }
    // Starts the request, or keeps it until the one running is answered.
    void enqueue(const Request& request);
    void start();
    // Starts the file job of the current request; false when the manager refused it.
    bool startJob(int32_t kind, int32_t mode, uint32_t length);
    // The current request is answered: the next waiting one starts.
    void finishRequest();
    void readFinished(bool failed);
    void writeBoard();
    int32_t loadUserTrackLeaderboardCacheItem(kz::ByteReader& in, UserTrackLeaderboardEntry& row, int32_t index);

    UserTrackManager* m_userTracks = nullptr;
    int32_t m_globalFlag = 0;
    std::unique_ptr<uint8_t[]> m_buffer;
    uint32_t m_dataLength = 0;
    LeaderboardLoadResult m_previousFile;
    uint32_t m_loadedBytes = 0;
    LeaderboardNameLookups m_names;
    uint16_t m_activeTrackId = 0;
    uint16_t m_staleRing[kStaleRingSize] = {};
    int32_t m_staleIndex = 0;
    LeaderboardClock m_clock;
    int32_t m_nameWaitMilliseconds = kNameWaitMilliseconds;
    std::function<kz::thread::Mutex*()> m_boardLock;

    std::mutex m_queueMutex;
    bool m_running = false;
    Request m_current;
    std::deque<Request> m_waiting;
};
