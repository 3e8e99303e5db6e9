// The four companion files of a user track (metadata, score, thumbnail, replay) on arbitrary bytes,
// as the user-track store and the sharing layer hand them over: each reader runs over the
// companion buffer and over a stream. Nothing read may crash; only the documented results come
// back; a thumbnail lies inside the buffer, a replay inside the caller's capacity; a metadata
// record or a score that loads saves and loads back unchanged.

#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/trackfile/tTrackLoader.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Sizes the destination vector and is also the limit handed to the replay readers, so a larger
// reported size would mean a write past the vector's end.
constexpr uint32_t kReplayCapacity = 4096;

// Compares member by member, since a memcmp of whole records would also count padding and whatever
// bytes follow the terminator in description.
bool sameMetadata(const TrackMetadata& a, const TrackMetadata& b)
{
    return a.creatorId == b.creatorId && std::memcmp(a.tags, b.tags, sizeof(a.tags)) == 0 &&
           a.myRating == b.myRating && a.createdDate == b.createdDate && a.allowedBikes == b.allowedBikes &&
           a.leaderboardId == b.leaderboardId && a.extraId == b.extraId && a.worldId == b.worldId &&
           a.onlineId == b.onlineId && a.difficulty == b.difficulty && a.type == b.type &&
           a.savedTime == b.savedTime && a.downloads == b.downloads && a.ratingCount == b.ratingCount &&
           a.rating == b.rating && a.statusFlag == b.statusFlag && a.banned == b.banned &&
           a.scoreFormats == b.scoreFormats && std::memcmp(a.medalLimits, b.medalLimits, sizeof(a.medalLimits)) == 0 &&
           std::strcmp(a.description, b.description) == 0 && a.multiController == b.multiController;
}

// loadedMedal is left out here; fuzzScore checks it against medal on its own.
bool sameScore(const TrackScore& a, const TrackScore& b)
{
    return a.userId == b.userId && a.score0 == b.score0 && a.score1 == b.score1 && a.medal == b.medal &&
           a.sortKey == b.sortKey && std::memcmp(a.blob, b.blob, sizeof(a.blob)) == 0;
}

// Traps in every build, whereas assert disappears under NDEBUG, so a broken rule always ends the
// run on the offending input.
void check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

// Members are built in this order: the services exist before the track, and the track before the
// loader that is constructed from it.
struct Fixture {
    kz::ServiceRegistry services;
    Track track;
    TrackLoader loader{track};
};

// Does no bounds check of its own: the input must fit in kCompanionBufferSize, which the entry
// point ensures.
void putInBuffer(TrackLoader& loader, const std::vector<uint8_t>& input)
{
    const int length = static_cast<int>(input.size());
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (length > 0)
        std::memcpy(loader.getCompanionBuffer(), input.data(), input.size());
    // Set for empty input too, because the loader is shared between inputs and would otherwise
    // keep the previous length.
    loader.setCompanionBufferLength(length);
}

void fuzzMetadata(TrackLoader& loader, std::vector<uint8_t>& input)
{
    TrackMetadata record;
    kz::MemoryStream stream(input.data(), static_cast<int>(input.size()), kz::BaseStream::FLAG_NOT_OWNER);
    const int result = TrackLoader::loadMetadata(stream, record);
    check(result == TrackLoader::kOk || result == TrackLoader::kFormatError);
    putInBuffer(loader, input);
    TrackMetadata fromBuffer;
    // The same bytes must give the same result by either route, rejections included.
    check(loader.loadMetadataFromBuffer(fromBuffer) == result);
    if (result != TrackLoader::kOk)
        return;
    check(sameMetadata(record, fromBuffer));
    // The save returns false on success. It reuses the companion buffer, so the input has to be
    // read from there before this point.
    check(!loader.saveMetadataToBuffer(record));
    TrackMetadata back;
    check(loader.loadMetadataFromBuffer(back) == TrackLoader::kOk);
    check(sameMetadata(record, back));
}

void fuzzScore(TrackLoader& loader, std::vector<uint8_t>& input)
{
    TrackScore record;
    kz::MemoryStream stream(input.data(), static_cast<int>(input.size()), kz::BaseStream::FLAG_NOT_OWNER);
    const int result = TrackLoader::loadScore(stream, record);
    check(result == TrackLoader::kOk || result == TrackLoader::kFormatError);
    if (result != TrackLoader::kOk)
        return;
    check(record.loadedMedal == record.medal);
    // Nothing else fills the companion buffer in this function, so the load below reads what this
    // save wrote.
    check(!loader.saveScoreToBuffer(record.userId, record.score0, record.score1, record.medal, record.sortKey,
                                    record.blob, TrackScore::kBlobSize));
    TrackScore back;
    check(loader.loadScoreFromBuffer(back) == TrackLoader::kOk);
    check(sameScore(record, back));
}

void fuzzThumbnail(TrackLoader& loader, const std::vector<uint8_t>& input)
{
    putInBuffer(loader, input);
    const unsigned char* image = nullptr;
    uint32_t size = 0;
    const int result = loader.verifyThumbnailAndStripHeaderFromBuffer(image, size);
    check(result == TrackLoader::kOk || result == TrackLoader::kEmptyThumbnail || result == TrackLoader::kFormatError);
    // The pointer is set on success and stays null on both failure results.
    check((image != nullptr) == (result == TrackLoader::kOk));
    // The image starts 9 bytes into the buffer, so with a buffer length of 109 a size of 100
    // passes and 101 fails. Summing in long long keeps the comparison with the length signed and
    // free of wrap-around.
    if (result == TrackLoader::kOk)
        check(size <= TrackLoader::kMaxThumbnailSize && image == loader.getCompanionBuffer() + 9 &&
              9 + static_cast<long long>(size) <= loader.getCompanionBufferLength());
    // loadThumbnailFromBuffer takes no capacity, so the destination must hold the largest size
    // allowed. Being static, it is allocated only once.
    static std::vector<unsigned char> destination(TrackLoader::kMaxThumbnailSize);
    uint32_t copied = 0;
    // Reads the same buffer again, so the first call must have left it fit to give the same
    // answer.
    check(loader.loadThumbnailFromBuffer(destination.data(), copied) == result);
    check(copied == size);
}

void fuzzReplay(TrackLoader& loader, std::vector<uint8_t>& input)
{
    std::vector<unsigned char> destination(kReplayCapacity);
    uint32_t size = 0;
    kz::MemoryStream stream(input.data(), static_cast<int>(input.size()), kz::BaseStream::FLAG_NOT_OWNER);
    const int result = TrackLoader::loadReplay(stream, destination.data(), kReplayCapacity, size);
    check(result == TrackLoader::kOk || result == TrackLoader::kMissing || result == TrackLoader::kFormatError);
    // Any result other than kOk must report a size of 0.
    check(size <= kReplayCapacity && (result == TrackLoader::kOk || size == 0));
    putInBuffer(loader, input);
    uint32_t fromBuffer = 0;
    // Overwrites the stream's copy in destination; only the result and the size are compared, not
    // the replay bytes.
    check(loader.loadReplayFromBuffer(destination.data(), kReplayCapacity, fromBuffer) == result);
    check(fromBuffer == size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and never deleted, so the loader and its buffer carry over from one
    // input to the next.
    static Fixture* fixture = new Fixture();
    // The first byte picks the reader; the rest is the file, at most what the buffer holds.
    if (size < 1 || size - 1 > static_cast<size_t>(TrackLoader::kCompanionBufferSize))
        return 0;
    // A copy of exactly the file's length, which also gives the streams the writable pointer they
    // are built from.
    std::vector<uint8_t> input(data + 1, data + size);
    TrackLoader& loader = fixture->loader;
    // Only the low two bits count: a first byte of 6 gives 2, the thumbnail, and 7 gives 3, the
    // replay.
    switch (data[0] & 3) {
    case 0:
        fuzzMetadata(loader, input);
        break;
    case 1:
        fuzzScore(loader, input);
        break;
    case 2:
        fuzzThumbnail(loader, input);
        break;
    default:
        fuzzReplay(loader, input);
        break;
    }
    return 0;
}
