// The blobs the back end sends with user tracks: a leaderboard row's blob parsed into a row, and a
// screenshot blob's header checks before a texture is made. The first byte chooses: even, the rest
// is a row blob (the row starts filled); odd, the next four bytes are the size the download
// reported and the rest is the screenshot blob. Nothing may crash or read outside the blob; a
// parsed row's ghost and replay fit in the blob; no texture is made without a texture manager.

#include "Source/sharing/tSharingManager.h"
#include "Source/sharing/tUserTrackBlobMappers.h"
#include "Source/sharing/tUserTrackLeaderboardEntry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    const uint8_t mode = data[0];
    // Copies, so that the sanitizer sees reads past the blob's end.
    const std::vector<uint8_t> blob(data + 1, data + size);
    if ((mode & 1) == 0) {
        UserTrackLeaderboardEntry entry;
        entry.country = 3;
        entry.ghost.assign(17, 1);
        entry.replay.assign(9, 2);
        entry.ghostState = UserTrackLeaderboardEntry::GhostRequested;
        UserTrackReplayMapper::handle(blob.empty() ? nullptr : blob.data(), static_cast<uint32_t>(blob.size()), entry);
        check(entry.ghostState >= 0 && entry.ghostState <= 2);
        if (entry.ghostState == UserTrackLeaderboardEntry::GhostNotLoaded)
            check(entry.ghost.empty() && entry.replay.empty() && entry.hasFullReplay == 0);
        if (entry.ghostState == UserTrackLeaderboardEntry::GhostLoaded)
            check(entry.ghost.size() + entry.replay.size() <= blob.size() + 17);
        return 0;
    }
    if (blob.size() < 4)
        return 0;
    uint32_t expected = 0;
    std::memcpy(&expected, blob.data(), 4);
    // The size reported is never more than the download's buffer holds.
    const std::vector<uint8_t> screenshot(blob.begin() + 4, blob.end());
    if (expected > screenshot.size())
        expected = static_cast<uint32_t>(screenshot.size());
    check(SharingManager::createScreenshotTexture(screenshot.empty() ? nullptr : screenshot.data(), expected) ==
          nullptr);
    return 0;
}
