/*
 * Keeps a user track's leaderboard in a cache file of its own, read and written through
 * asynchronous jobs of the track manager. Each request starts by reading the track's file into one
 * shared buffer. A load then decodes it into the caller's board and reports a code to the
 * listener; a save copies the old file's blobs to the rows that still match, encodes the board
 * into the same buffer and starts a second job to write it. Buffer, byte counts and m_current
 * belong to the one running request, so others wait in a queue and every path must end in
 * finishRequest.
 */
#include "Source/sharing/tUserTrackLeaderboardFileCache.h"

#include "Source/content/tUserTrackFileRequest.h"
#include "Source/content/tUserTrackManager.h"
#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/thread/kzMutex.h"

#include <algorithm>
#include <vector>

namespace {

// Both bounds are applied when writing and when reading, so changing one also changes which
// existing files can still be read.
constexpr uint32_t kMaxGhostSize = static_cast<uint32_t>(UserTrackLeaderboardEntry::kGhostSize);
constexpr uint32_t kMaxReplaySize = static_cast<uint32_t>(UserInputRecorder::kCompressedCapacity);
// Where the row count stands in the file.
constexpr uint32_t kCountOffset = 17;
// Identifier 4, version 1, save time 4, friend list hash 8, row count 4: 21 bytes, with the count
// starting at 4 + 1 + 4 + 8 = 17.
constexpr uint32_t kHeaderSize = 21;

// The fixed fields of a stored row.
struct StoredRow {
    uint64_t userId = 0;
    uint32_t rank = 0;
    uint64_t score = 0;
    uint64_t descriptor = 0;
    uint32_t country = 0;
    uint8_t ghostLoaded = 0;
};

// Reads 33 bytes in the order saveUserTrackLeaderboardCacheItem writes them. Nothing is checked
// here: a file that ends early is noticed by the readBlobSize call that follows.
StoredRow readStoredRow(kz::ByteReader& in)
{
    StoredRow row;
    row.userId = in.u64();
    row.rank = in.u32();
    row.score = in.u64();
    row.descriptor = in.u64();
    row.country = in.u32();
    row.ghostLoaded = in.u8();
    return row;
}

// A blob's size field, refused past its bound before anything is allocated.
bool readBlobSize(kz::ByteReader& in, uint32_t bound, uint32_t& size)
{
    size = in.u32();
    if (!in.ok())
        return false;
    if (size > bound) {
        KZ_LOG_WARNING("Leaderboard cache blob of %u bytes is over its bound of %u\n", size, bound);
        // The reader is failed too, since the position of everything after this blob depends on a
        // size that was refused.
        in.fail();
        return false;
    }
    return true;
}

// The size must have passed readBlobSize first, because the vector is resized before any byte is
// read. Size 0 succeeds with an empty vector; a short read returns false.
bool readBlob(kz::ByteReader& in, uint32_t size, std::vector<uint8_t>& into)
{
    into.resize(size);
    return size == 0 || in.bytes(into.data(), static_cast<int>(size)) == static_cast<int>(size);
}

} // namespace

UserTrackLeaderboardFileCache::UserTrackLeaderboardFileCache(UserTrackManager* userTracks, int32_t globalFlag)
    : m_userTracks(userTracks), m_globalFlag(globalFlag), m_buffer(new uint8_t[kBufferSize]()),
      m_clock(defaultLeaderboardClock())
{
    // Name lookups answer through onNameResult, which passes them back to m_names.
    m_names.setListener(this);
}

UserTrackLeaderboardFileCache::~UserTrackLeaderboardFileCache() = default;

void UserTrackLeaderboardFileCache::setActiveTrackID(uint16_t runningId)
{
    m_activeTrackId = runningId;
    KZ_LOG_INFO(m_globalFlag != 0 ? "Global file cache active id set to: %d" : "Friend file cache active id set to: %d",
                static_cast<int>(runningId));
}

// The index moves on before the write, so once the ring is full the oldest mark is overwritten and
// lost. Marking a track twice takes two slots.
void UserTrackLeaderboardFileCache::markTrackStale(uint16_t runningId)
{
    m_staleIndex = (m_staleIndex + 1) % kStaleRingSize;
    m_staleRing[m_staleIndex] = runningId;
}

// Asking uses the mark up. The loop doesn't stop at the first hit, because a track marked twice
// would otherwise still be stale at the next request. 0 is the value of an emptied slot.
bool UserTrackLeaderboardFileCache::takeStaleMark(uint16_t runningId)
{
    bool stale = false;
    for (uint16_t& slot : m_staleRing)
        if (slot == runningId) {
            slot = 0;
            stale = true;
        }
    return stale;
}

// Stays false from the first request until the queue has run dry, including the gap between a
// save's read and its write.
bool UserTrackLeaderboardFileCache::isIdle()
{
    std::lock_guard<std::mutex> hold(m_queueMutex);
    return !m_running;
}

// True means nothing was queued: the board is taken to hold this track already, and neither the
// listener nor the result is touched. False means the outcome comes later through the listener.
// The board, result and listener are kept as pointers, so they must outlive the request.
bool UserTrackLeaderboardFileCache::loadLeaderboardAsync(LeaderboardLoadResult* result, uint16_t runningId,
                                                         UserTrackLeaderboardEntry* board, CallbackListener* listener,
                                                         int32_t kind, uint64_t expectedHash)
{
    KZ_LOG_INFO("Load leaderboard async: %d", static_cast<int>(runningId));
    // Taken before the test so that a stale mark gets past the active-track shortcut; it also
    // travels with the request and turns a fresh result into CodeStale.
    const bool stale = takeStaleMark(runningId);
    if (m_activeTrackId == runningId && !stale && kind != KindBeforeWrite) {
        KZ_LOG_INFO("Active leaderboard already loaded from filecache, not reloading.");
        return true;
    }
    // Set when the request is made, not when it completes, so a second load of the same track
    // returns true even while the first is still waiting.
    setActiveTrackID(runningId);
    Request request;
    request.kind = kind;
    request.runningId = runningId;
    request.board = board;
    request.listener = listener;
    request.result = result;
    request.expectedHash = expectedHash;
    request.forceStale = stale ? 1 : 0;
    enqueue(request);
    return false;
}

// The rows are not copied here. They are read once the old file has been loaded, so the board must
// stay alive until then, and changes made to it meanwhile are saved too. No listener is told when
// a save ends.
void UserTrackLeaderboardFileCache::saveLeaderboardAsync(bool keepTime, uint16_t runningId,
                                                         UserTrackLeaderboardEntry* board, int32_t count,
                                                         uint64_t friendListHash)
{
    KZ_LOG_INFO("Save leaderboard async: %d", static_cast<int>(runningId));
    // The write reads the old file first, as any read would.
    takeStaleMark(runningId);
    setActiveTrackID(runningId);
    Request request;
    request.kind = KindBeforeWrite;
    request.runningId = runningId;
    request.board = board;
    request.result = &m_previousFile;
    request.expectedHash = friendListHash;
    request.keepTime = keepTime ? 1 : 0;
    request.count = std::clamp(count, 0, kMaxRows);
    request.friendListHash = friendListHash;
    enqueue(request);
}

void UserTrackLeaderboardFileCache::enqueue(const Request& request)
{
    {
        // Only the test and the hand-over are under the lock. start() must run after it is
        // released: a refused job goes through readFinished to finishRequest, which locks the same
        // non-recursive mutex.
        std::lock_guard<std::mutex> hold(m_queueMutex);
        if (m_running) {
            m_waiting.push_back(request);
            return;
        }
        m_running = true;
        m_current = request;
    }
    start();
}

// Saves begin with a load as well. A refused job is handled as a failed read, so a load still
// answers its listener and a save still writes its rows, only without the old blobs.
void UserTrackLeaderboardFileCache::start()
{
    if (startJob(m_current.kind, UserTrackFileOperation::ModeLoad, kBufferSize))
        return;
    KZ_LOG_WARNING("Leaderboard cache file job for %d refused\n", static_cast<int>(m_current.runningId));
    readFinished(true);
}

bool UserTrackLeaderboardFileCache::startJob(int32_t kind, int32_t mode, uint32_t length)
{
    if (m_userTracks == nullptr)
        return false;
    UserTrackFileOperation operation;
    operation.member = member();
    operation.mode = mode;
    operation.stopOnFailure = 1;
    operation.buffer = m_buffer.get();
    operation.length = length;
    UserTrackFileRequest request;
    request.operations.push_back(operation);
    // The kind travels with the job and comes back in the callbacks, where it tells a write from a
    // read.
    request.context1 = kind;
    request.listener = this;
    // Cleared before the job starts, so that a read that delivers nothing is decoded as zero bytes
    // and not with the length of the previous one.
    m_loadedBytes = 0;
    return m_userTracks->startGeneralAsynchFileOperation(m_current.runningId, request);
}

// Takes the next waiting request, leaving m_running set so that enqueue can't start another one in
// between. As in enqueue, start() is called with the lock released.
void UserTrackLeaderboardFileCache::finishRequest()
{
    {
        std::lock_guard<std::mutex> hold(m_queueMutex);
        if (m_waiting.empty()) {
            m_running = false;
            return;
        }
        m_current = m_waiting.front();
        m_waiting.pop_front();
    }
    start();
}

void UserTrackLeaderboardFileCache::onJobStarted(int32_t kind, int32_t /*context2*/)
{
    if (kind == KindWrite)
        KZ_LOG_INFO("UTLB FileCache Write Task Preparing!");
}

void UserTrackLeaderboardFileCache::onOperationDone(int32_t result, int32_t /*operationIndex*/, uint32_t bytesLoaded,
                                                    int32_t, int32_t mode, int32_t, int32_t, int32_t, int32_t)
{
    // Only loads count. The length is capped at the buffer size because it later bounds the reader
    // over m_buffer.
    if (mode == UserTrackFileOperation::ModeLoad)
        m_loadedBytes = result == 0 ? std::min(bytesLoaded, kBufferSize) : 0;
}

void UserTrackLeaderboardFileCache::onJobFinished(int32_t result, int32_t kind, int32_t /*context2*/)
{
    if (kind == KindWrite) {
        KZ_LOG_INFO("UTLB FileCache Write Task Finished!");
        finishRequest();
        return;
    }
    readFinished(result != 0);
}

void UserTrackLeaderboardFileCache::readFinished(bool failed)
{
    const Request request = m_current;
    if (request.kind == KindBeforeWrite) {
        {
            // The rows are the owner's: its thread changes them (a ghost asked for, a download's
            // answer) under the board lock.
            kz::thread::LockGuard hold(m_boardLock ? m_boardLock() : nullptr);
            if (!failed) {
                kz::ByteReader in(m_buffer.get(), static_cast<int>(m_loadedBytes), kz::ByteOrder::Swapped);
                readCachedBlobsToCurrentEntries(in, request.board, request.count);
            } else {
                KZ_LOG_INFO("Operation failed for reading entries from existing cache file! Omitting load.");
            }
            // Encoding overwrites the buffer the old file was read into, so the blobs must already
            // have been copied to the rows. It stays under the board lock because it reads those
            // rows.
            m_dataLength = saveLeaderboard(m_buffer.get(), kBufferSize, request.keepTime != 0, request.board,
                                           request.count, request.friendListHash);
        }
        writeBoard();
        return;
    }
    int32_t code = CodeUnreadable;
    if (!failed && request.result != nullptr) {
        kz::ByteReader in(m_buffer.get(), static_cast<int>(m_loadedBytes), kz::ByteOrder::Swapped);
        code = loadLeaderboard(in, *request.result, request.board, request.expectedHash, request.forceStale != 0);
        // loadLeaderboard may have set the save time and count before it met a bad row, so the
        // result is reset as a whole.
        if (code == CodeUnusable)
            *request.result = LeaderboardLoadResult();
    }
    // The offsets are added to the code so that one listener can tell friend results from global
    // ones, and secondary loads from others.
    if (m_globalFlag == 0)
        code += kFromFriends;
    if (request.kind == KindSecondary)
        code += kSecondary;
    KZ_LOG_INFO("UTLB FileCache Read Task Finished! Result: %d", code);
    // Called with no lock held and with the request still running, so a load asked for from inside
    // the listener is queued and picked up by finishRequest below.
    if (request.listener != nullptr)
        request.listener->fileOperationFinished(code);
    finishRequest();
}

// The board's bytes are in the buffer (m_dataLength): the write job starts.
void UserTrackLeaderboardFileCache::writeBoard()
{
    const Request& request = m_current;
    KZ_LOG_INFO("Wrote leaderboard to buffer. Result: %d, Size: %d", 1, static_cast<int>(m_dataLength));
    // A refused write has to end the request here, or m_running would stay set and the waiting
    // requests would never start.
    if (!startJob(KindWrite, UserTrackFileOperation::ModeSave, m_dataLength)) {
        KZ_LOG_WARNING("Leaderboard cache write for %d refused\n", static_cast<int>(request.runningId));
        finishRequest();
    }
}

// ---- The format --------------------------------------------------------------------------------

void UserTrackLeaderboardFileCache::saveUserTrackLeaderboardCacheItem(kz::ByteWriter& out,
                                                                      const UserTrackLeaderboardEntry& row)
{
    // A blob past its bound is not stored: the reader would refuse the file.
    const uint32_t ghostSize = row.ghost.size() <= kMaxGhostSize ? static_cast<uint32_t>(row.ghost.size()) : 0;
    const uint32_t replaySize = row.replay.size() <= kMaxReplaySize ? static_cast<uint32_t>(row.replay.size()) : 0;
    // The order must match readStoredRow and the blob reads after it. A row takes 33 fixed bytes
    // plus two 4-byte sizes: 41 bytes without blobs, 281 with a 240-byte ghost. The player's name
    // is not stored; loading looks it up again.
    out.u64(row.playerId)
        .u32(static_cast<uint32_t>(row.position))
        .u64(row.score)
        .u64(row.descriptor)
        .u32(static_cast<uint32_t>(row.country))
        .u8(row.ghostState == UserTrackLeaderboardEntry::GhostLoaded ? 1 : 0)
        .u32(ghostSize)
        .bytes(row.ghost.data(), static_cast<int>(ghostSize))
        .u32(replaySize)
        .bytes(row.replay.data(), static_cast<int>(replaySize));
}

// Returns the number of bytes to write, or 0 if even the header has no room. A null board gives a
// header with a count of 0. Two rows without blobs give 21 + 41 + 41 = 103.
uint32_t UserTrackLeaderboardFileCache::saveLeaderboard(uint8_t* buffer, uint32_t capacity, bool keepTime,
                                                        const UserTrackLeaderboardEntry* board, int32_t count,
                                                        uint64_t friendListHash)
{
    KZ_LOG_INFO("Saving leaderboard to filecache.");
    if (buffer == nullptr || capacity < kHeaderSize)
        return 0;
    const int32_t rows = board != nullptr ? std::clamp(count, 0, kMaxRows) : 0;
    // Keeping the old time lets a save that only adds blobs leave the age of the scores unchanged.
    // It comes from m_previousFile, so the old file has to be read before this.
    const uint32_t saveTime = keepTime ? m_previousFile.saveTime : m_clock();
    {
        kz::ByteWriter head(buffer, static_cast<int>(kHeaderSize), kz::ByteOrder::Swapped);
        head.u32(kIdentifier).u8(kVersion).u32(saveTime).u64(friendListHash).i32(rows);
    }
    uint32_t position = kHeaderSize;
    int32_t written = 0;
    for (; written < rows; ++written) {
        kz::ByteWriter out(buffer + position, static_cast<int>(capacity - position), kz::ByteOrder::Swapped);
        saveUserTrackLeaderboardCacheItem(out, board[written]);
        // The position has not moved yet, so whatever part of this row was written lies beyond the
        // returned length.
        if (!out.ok())
            break;
        position += static_cast<uint32_t>(out.position());
    }
    if (written != rows) {
        // The rows that fit are kept whole, and the count names only them.
        KZ_LOG_WARNING("Leaderboard cache keeps %d of %d rows: the file is full\n", written, rows);
        // The header was written with the full count. If 10 rows were asked for and the eighth
        // didn't fit, the 10 is replaced by 7.
        kz::ByteWriter fix(buffer + kCountOffset, 4, kz::ByteOrder::Swapped);
        fix.i32(written);
    }
    return position;
}

// The identifier, version and friend list hash are checked before the board is touched, so a file
// refused by them leaves its rows as they were. A stale file is still loaded in full; only the
// code differs.
int32_t UserTrackLeaderboardFileCache::loadLeaderboard(kz::ByteReader& in, LeaderboardLoadResult& result,
                                                       UserTrackLeaderboardEntry* board, uint64_t expectedHash,
                                                       bool forceStale)
{
    const uint32_t identifier = in.u32();
    if (identifier != kIdentifier) {
        KZ_LOG_WARNING("Invalid identifier: 0x%x != 0xB0BEDA75", identifier);
        KZ_LOG_WARNING("Next bytes would've been: 0x%x", in.u32());
        return CodeUnusable;
    }
    if (in.u8() != kVersion || !in.ok())
        return CodeUnusable;
    const uint32_t saveTime = in.u32();
    result.saveTime = saveTime;
    if (in.u64() != expectedHash || !in.ok()) {
        result.saveTime = 0;
        result.count = 0;
        KZ_LOG_INFO("Friend list has changed since last lb update. Aborting cache load.");
        return CodeUnusable;
    }
    if (board == nullptr)
        return CodeUnusable;
    // Clears kMaxRows entries whatever the file's count, so the board must have at least that
    // many.
    for (int32_t i = 0; i < kMaxRows; ++i)
        board[i].clearBlobs();
    const int32_t count = in.i32();
    if (!in.ok() || count < 0 || count > kMaxRows) {
        KZ_LOG_WARNING("Read entry failed: %d rows\n", count);
        return CodeUnusable;
    }
    result.count = count;
    // Must come before the rows are read, as each row asks for its name by its index in this
    // board.
    m_names.begin(board, count);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t status = loadUserTrackLeaderboardCacheItem(in, board[i], i);
        if (status != 0) {
            KZ_LOG_WARNING("Read entry failed");
            // Names still to come would land in a board that is not this file's any more.
            m_names.begin(nullptr, 0);
            return status;
        }
    }
    // Holds up the calling thread, for a limited time, so that names can arrive before the
    // listener hears of the rows.
    m_names.wait(m_nameWaitMilliseconds);
    result.loaded = 1;
    // The comparison is strict: a file exactly kFreshSeconds old is still fresh.
    if (m_clock() - saveTime > kFreshSeconds) {
        KZ_LOG_INFO("Cache entry too old");
        return CodeStale;
    }
    return forceStale ? CodeStale : CodeFresh;
}

int32_t UserTrackLeaderboardFileCache::loadUserTrackLeaderboardCacheItem(kz::ByteReader& in,
                                                                         UserTrackLeaderboardEntry& row, int32_t index)
{
    const StoredRow stored = readStoredRow(in);
    uint32_t ghostSize = 0;
    uint32_t replaySize = 0;
    // Evaluated left to right, which is the order in the file. The blobs go straight into the row,
    // while the fixed fields are assigned only after all reads succeed.
    if (!readBlobSize(in, kMaxGhostSize, ghostSize) || !readBlob(in, ghostSize, row.ghost) ||
        !readBlobSize(in, kMaxReplaySize, replaySize) || !readBlob(in, replaySize, row.replay) || !in.ok())
        return CodeUnusable;
    row.playerId = stored.userId;
    row.position = static_cast<int32_t>(stored.rank);
    row.score = stored.score;
    row.descriptor = stored.descriptor;
    row.country = static_cast<int32_t>(stored.country);
    row.ghostState =
        stored.ghostLoaded != 0 ? UserTrackLeaderboardEntry::GhostLoaded : UserTrackLeaderboardEntry::GhostNotLoaded;
    if (replaySize == 0)
        row.hasFullReplay = 0;
    m_names.name(stored.userId, index, kz::String(LeaderboardNameLookups::kUnknownName));
    return 0;
}

// Carries downloaded ghosts and replays over to the new rows. A blob is kept only for the same
// player with the same score: if the file has player 7 at 500 and the board has 7 at 650, the old
// ghost is not used and the row's ghost is emptied. A file that breaks off midway keeps what was
// restored so far.
void UserTrackLeaderboardFileCache::readCachedBlobsToCurrentEntries(kz::ByteReader& in,
                                                                    UserTrackLeaderboardEntry* board, int32_t count)
{
    // An unrecognised file leaves 0 here, so a save that keeps the time can't pick up the time of
    // a file read earlier.
    m_previousFile.saveTime = 0;
    KZ_LOG_INFO("Reading old cache file to restore any downloaded blobs.");
    const uint32_t identifier = in.u32();
    if (identifier != kIdentifier) {
        KZ_LOG_WARNING("Invalid identifier: 0x%x != 0xB0BEDA75", identifier);
        return;
    }
    const uint8_t version = in.u8();
    const uint32_t saveTime = in.u32();
    if (!in.ok())
        return;
    // Stored before the version test, so a file of another version still passes on its save time
    // though its rows are skipped.
    m_previousFile.saveTime = saveTime;
    if (version != kVersion)
        return;
    // The hash is read only to step over it. Blobs depend on player and score, so they survive a
    // changed friend list.
    in.u64();
    const int32_t stored = in.i32();
    if (!in.ok() || stored < 0 || stored > kMaxRows)
        return;
    m_previousFile.count = stored;
    const int32_t rows = board != nullptr ? std::clamp(count, 0, kMaxRows) : 0;
    std::vector<uint8_t> blob;
    for (int32_t i = 0; i < stored; ++i) {
        const StoredRow old = readStoredRow(in);
        UserTrackLeaderboardEntry* match = nullptr;
        for (int32_t j = 0; j < rows && match == nullptr; ++j)
            if (board[j].playerId == old.userId)
                match = &board[j];
        const bool same = match != nullptr && match->score == old.score;
        uint32_t size = 0;
        // Read even when no row matches, because the next field starts only after the blob's
        // bytes.
        if (!readBlobSize(in, kMaxGhostSize, size) || !readBlob(in, size, blob))
            return;
        // An empty blob in the file leaves the row alone, so a ghost downloaded since the last
        // save is not lost.
        if (size > 0 && match != nullptr) {
            if (same) {
                KZ_LOG_INFO("Restored ghost for: %s", match->name.getData());
                match->ghost = blob;
                match->ghostState = UserTrackLeaderboardEntry::GhostLoaded;
            } else {
                KZ_LOG_INFO("Score values do not match!");
                match->ghost.clear();
                match->ghostState = UserTrackLeaderboardEntry::GhostNotLoaded;
            }
        }
        if (!readBlobSize(in, kMaxReplaySize, size) || !readBlob(in, size, blob))
            return;
        if (size > 0 && match != nullptr) {
            if (same) {
                KZ_LOG_INFO("Restored replay for: %s", match->name.getData());
                match->replay = blob;
            } else {
                KZ_LOG_INFO("Score values do not match!");
                match->replay.clear();
                match->ghostState = UserTrackLeaderboardEntry::GhostNotLoaded;
            }
        }
    }
}

// The cookie alone is passed on to place the name; the user id is not needed.
void UserTrackLeaderboardFileCache::onNameResult(uint64_t /*userId*/, const char* name, uint32_t cookie)
{
    m_names.answer(name, cookie);
}
