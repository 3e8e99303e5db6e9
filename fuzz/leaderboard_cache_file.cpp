// A user-track leaderboard cache file as the player's storage may hold it, read by the file
// cache's reader (first byte even) or by the merge before a write (odd), over the full board of
// 102 rows. Nothing may crash or allocate past the bounds: the reader answers 0, 1 or 2 with at
// most 102 rows, every ghost at most 240 bytes and every replay within the recorder's capacity;
// the merge only ever gives the board's rows blobs within the same bounds.

#include "Source/gameplay/replay/tUserInputRecorder.h"
#include "Source/sharing/tUserTrackLeaderboardFileCache.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

struct Fixture {
    Fixture()
    {
        kz::setLogSink(nullptr);
        cache.setClock([] { return 5000000u; });
    }
    UserTrackLeaderboardFileCache cache{nullptr, 0};
    std::unique_ptr<UserTrackLeaderboardEntry[]> board{new UserTrackLeaderboardEntry[102]};
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void checkBlobs(const UserTrackLeaderboardEntry& row)
{
    check(row.ghost.size() <= static_cast<size_t>(UserTrackLeaderboardEntry::kGhostSize));
    check(row.replay.size() <= static_cast<size_t>(UserInputRecorder::kCompressedCapacity));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > UserTrackLeaderboardFileCache::kBufferSize)
        return 0;
    Fixture& f = fixture();
    kz::ByteReader in(data + 1, static_cast<int>(size - 1), kz::ByteOrder::Swapped);
    if ((data[0] & 1) == 0) {
        LeaderboardLoadResult result;
        const int32_t code = f.cache.loadLeaderboard(in, result, f.board.get(), 0, false);
        check(code >= 0 && code <= 2);
        check(result.count >= 0 && result.count <= 102);
        if (code != 1)
            check(result.loaded == 1);
        for (int32_t i = 0; i < 102; ++i)
            checkBlobs(f.board[i]);
        return 0;
    }
    for (int32_t i = 0; i < 102; ++i) {
        f.board[i].clearBlobs();
        f.board[i].playerId = static_cast<uint64_t>(i % 8);
        f.board[i].score = static_cast<uint64_t>(i % 3);
    }
    f.cache.readCachedBlobsToCurrentEntries(in, f.board.get(), 1 + data[0] / 2 % 102);
    for (int32_t i = 0; i < 102; ++i)
        checkBlobs(f.board[i]);
    return 0;
}
