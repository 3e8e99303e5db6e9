// The companion files stored beside a user track: metadata, score, thumbnail and replay. Each
// travels through the loader's companion buffer, one file at a time.
#include "Source/gameplay/trackfile/tTrackLoader.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/base/kzStream.h"
#include "kz/file/kzFile.h"

#include <cstring>
#include <memory>

namespace track_loader_companion {

// Packs and unpacks four kinds of record, each starting with a magic number and a version byte.
// The write and read helpers in the namespace define every layout but the thumbnail's; toStream,
// fromStream and intoBuffer connect them to a stream or a block of memory, in swapped byte order
// throughout. The TrackLoader methods are mostly thin wrappers around these. Its buffer methods
// share m_companionBuffer and m_companionLength, so a save or a file load has to come before the
// matching read, and the next one replaces what was held.
constexpr uint8_t kThumbnailVersion = 1;
constexpr uint8_t kReplayVersion = 1;
// Magic 4, version 1 and size 4 bytes make 9. thumbnailFromBytes adds this to find the image, so
// it must follow any change to the header that saveThumbnailToBuffer writes.
constexpr int kThumbnailHeaderSize = 9;

// The order of the calls is the file format and has to match readMetadata step by step:
// leaderboardId ends the oldest layout, extraId came with version 2, worldId to banned with 3,
// scoreFormats with 4, the medal limits with 5, the description with 6 and multiController with 7.
// A new field belongs at the end, behind a new version.
void writeMetadata(kz::ByteWriter& out, const TrackMetadata& record)
{
    KZ_LOG_INFO("TrackLoader::saveMetadata, rate: %d \n", record.myRating);
    out.u32(TrackMetadata::kMagic).u8(TrackMetadata::kVersion).u64(record.creatorId);
    for (const int32_t tag : record.tags)
        out.i32(tag);
    out.i32(record.myRating).u64(record.createdDate).u8(record.allowedBikes).u64(record.leaderboardId);
    out.u64(record.extraId);
    out.u8(record.worldId).u64(record.onlineId).u8(record.difficulty).u8(record.type);
    out.u32(record.savedTime).u32(record.downloads).u32(record.ratingCount).u32(record.rating);
    out.i8(record.statusFlag).i8(record.banned);
    out.u64(record.scoreFormats);
    for (const auto& limit : record.medalLimits)
        out.i32(limit[0]).i32(limit[1]);
    TrackLoader::writeShortText(out, record.description);
    out.i8(record.multiController);
}

// The fields of the file's version; later ones keep their values, but for the description and the
// multi-controller flag, which older files do not have.
int readMetadata(kz::ByteReader& in, TrackMetadata& record)
{
    const uint32_t magic = in.u32();
    const uint8_t version = in.u8();
    // The version has no upper limit here: a file above 7 is read as far as the version 7 fields
    // and the rest is left unread.
    if (!in.ok() || magic != TrackMetadata::kMagic)
        return TrackLoader::kFormatError;
    // Fields go into a copy, so a file that ends early leaves the caller's record untouched.
    // Starting from the record, not from a blank one, is what keeps the values an older file
    // lacks.
    TrackMetadata read = record;
    read.creatorId = in.u64();
    for (int32_t& tag : read.tags)
        tag = in.i32();
    read.myRating = in.i32();
    read.createdDate = in.u64();
    read.allowedBikes = in.u8();
    read.leaderboardId = in.u64();
    // The steps add up: a version 3 file passes this one and the next, then keeps the record's
    // scoreFormats and medalLimits.
    if (version >= 2)
        read.extraId = in.u64();
    if (version >= 3) {
        read.worldId = in.u8();
        read.onlineId = in.u64();
        read.difficulty = in.u8();
        read.type = in.u8();
        read.savedTime = in.u32();
        read.downloads = in.u32();
        read.ratingCount = in.u32();
        read.rating = in.u32();
        read.statusFlag = in.i8();
        read.banned = in.i8();
    }
    if (version >= 4)
        read.scoreFormats = in.u64();
    if (version >= 5)
        for (auto& limit : read.medalLimits) {
            limit[0] = in.i32();
            limit[1] = in.i32();
        }
    read.description[0] = '\0';
    if (version >= 6)
        TrackLoader::readShortText(in, read.description);
    read.multiController = version >= 7 ? in.i8() : 0;
    // One check stands for all the reads above, so it must stay ahead of the copy back into the
    // record.
    if (!in.ok())
        return TrackLoader::kFormatError;
    record = read;
    return TrackLoader::kOk;
}

void writeScore(kz::ByteWriter& out, uint64_t userId, int32_t score0, int32_t score1, int32_t medal, int64_t sortKey,
                const void* blob, int32_t blobSize)
{
    // A missing blob is stored as length 0, so the length field agrees with the bytes that follow
    // it.
    if (blob == nullptr || blobSize < 0)
        blobSize = 0;
    // The values are printed as unsigned, so a medal of -1 shows up as 4294967295.
    KZ_LOG_INFO("Save score, score0: %u, score1: %u, medal: %u \n", static_cast<unsigned>(score0),
                static_cast<unsigned>(score1), static_cast<unsigned>(medal));
    out.u32(TrackScore::kMagic).u8(TrackScore::kVersion).u64(userId).i32(score0).i32(score1).i32(medal);
    out.i64(sortKey).i32(blobSize);
    if (blobSize > 0)
        out.bytes(blob, blobSize);
}

// Returns kOk only for a file that holds a score. Other results leave the record alone, except
// that a file without a score sets both medals to -1.
int readScore(kz::ByteReader& in, TrackScore& record)
{
    const uint32_t magic = in.u32();
    if (!in.ok() || magic != TrackScore::kMagic)
        return TrackLoader::kFormatError;
    const uint8_t version = in.u8();
    KZ_LOG_INFO("Load score, version: %u \n", static_cast<unsigned>(version));
    // Unlike metadata, older versions are refused outright; newer ones are read with the same
    // layout.
    if (!in.ok() || version < TrackScore::kVersion)
        return TrackLoader::kFormatError;
    TrackScore read = record;
    read.userId = in.u64();
    read.score0 = in.i32();
    read.score1 = in.i32();
    read.medal = in.i32();
    read.sortKey = in.i64();
    // loadedMedal is not in the file; it starts out equal to the medal just read.
    read.loadedMedal = read.medal;
    if (!in.ok())
        return TrackLoader::kFormatError;
    // Both have to be zero: a score1 of 0 with a user id still counts as a score. Only the medals
    // are written to the record, since the copy back is not reached.
    if (read.userId == 0 && read.score1 == 0) {
        // No score: callers see both medals as none.
        record.medal = -1;
        record.loadedMedal = -1;
        return TrackLoader::kFormatError;
    }
    // The copy came from the caller's record, so without this a shorter or absent blob would leave
    // old bytes behind.
    std::memset(read.blob, 0, sizeof(read.blob));
    const int32_t blobSize = in.i32();
    // A length outside 1 to kBlobSize is not an error: the blob stays zeroed, its bytes are not
    // read and the score still loads.
    if (blobSize >= 1 && blobSize <= TrackScore::kBlobSize)
        in.bytes(read.blob, blobSize);
    if (!in.ok())
        return TrackLoader::kFormatError;
    record = read;
    KZ_LOG_INFO("Load score, version: %u, userId: %llu, score0: %d, score1: %d, medal: %d, sortKey: %lld \n",
                static_cast<unsigned>(version), static_cast<unsigned long long>(record.userId), record.score0,
                record.score1, record.medal, static_cast<long long>(record.sortKey));
    return TrackLoader::kOk;
}

void writeReplay(kz::ByteWriter& out, const void* replay, uint32_t size)
{
    // A null replay becomes an empty one, a header alone, which readReplay reports as kMissing.
    if (replay == nullptr)
        size = 0;
    out.u32(TrackLoader::kReplayMagic).u8(kReplayVersion).u32(size);
    if (size > 0)
        out.bytes(replay, static_cast<int>(size));
}

// size is non-zero only together with kOk. A replay that ends early may already have put part of
// its bytes into destination.
int readReplay(kz::ByteReader& in, void* destination, uint32_t capacity, uint32_t& size)
{
    size = 0;
    const uint32_t magic = in.u32();
    // The version is read only to move past it; its value is not compared.
    in.u8();
    const uint32_t stored = in.u32();
    if (!in.ok() || magic != TrackLoader::kReplayMagic)
        return TrackLoader::kFormatError;
    if (stored == 0)
        return TrackLoader::kMissing;
    // The caller's buffer is sized for the largest replay it takes.
    if (stored > capacity || destination == nullptr) {
        KZ_LOG_WARNING("Replay of %u bytes does not fit %u \n", stored, capacity);
        return TrackLoader::kFormatError;
    }
    if (in.bytes(destination, static_cast<int>(stored)) != static_cast<int>(stored))
        return TrackLoader::kFormatError;
    size = stored;
    return TrackLoader::kOk;
}

// One file onto a stream, in the files' byte order: 0, or kSaveFailed when the stream refused it.
template <typename Write>
int toStream(kz::OutputStream& out, Write write)
{
    // The swap flag is set on the caller's stream and is still on after the return.
    out.setByteSwap(true);
    kz::ByteWriter writer(out, kz::ByteOrder::Swapped);
    write(writer);
    // ok() is asked after sync(), so the result also covers a failure met there.
    writer.sync();
    return writer.ok() ? TrackLoader::kOk : TrackLoader::kSaveFailed;
}

// One file into the companion buffer, replacing what it held; false (and nothing held) when it
// did not fit.
template <typename Write>
bool intoBuffer(unsigned char* buffer, int& length, Write write)
{
    // The limit is the constant, not a size from the caller, so buffer must have room for
    // kCompanionBufferSize bytes.
    kz::ByteWriter writer(buffer, TrackLoader::kCompanionBufferSize, kz::ByteOrder::Swapped);
    write(writer);
    // After a failed write the length is 0, though the buffer's earlier bytes may already be
    // overwritten.
    length = writer.ok() ? writer.position() : 0;
    return writer.ok();
}

// Hands the stream to one of the read helpers and returns that helper's result unchanged.
template <typename Read>
int fromStream(kz::InputStream& in, Read read)
{
    in.setByteSwap(true);
    kz::ByteReader reader(in, kz::ByteOrder::Swapped);
    return read(reader);
}

} // namespace track_loader_companion
using namespace track_loader_companion;

// ---- Metadata ----

int TrackLoader::saveMetadata(kz::OutputStream& out, const TrackMetadata& record)
{
    return toStream(out, [&](kz::ByteWriter& writer) { writeMetadata(writer, record); });
}

// The result is inverted against metadataToBytes: true means the record did not fit and the
// companion buffer counts as empty.
bool TrackLoader::saveMetadataToBuffer(const TrackMetadata& record)
{
    return !metadataToBytes(record, m_companionBuffer.data(), m_companionLength);
}

// True on success. There is no capacity argument, so the buffer has to be kCompanionBufferSize
// bytes long.
bool TrackLoader::metadataToBytes(const TrackMetadata& record, unsigned char* buffer, int& length)
{
    return intoBuffer(buffer, length, [&](kz::ByteWriter& writer) { writeMetadata(writer, record); });
}

int TrackLoader::metadataFromBytes(const unsigned char* bytes, int length, TrackMetadata& record)
{
    kz::ByteReader reader(bytes, length, kz::ByteOrder::Swapped);
    return readMetadata(reader, record);
}

int TrackLoader::loadMetadata(kz::InputStream& in, TrackMetadata& record)
{
    return fromStream(in, [&](kz::ByteReader& reader) { return readMetadata(reader, record); });
}

int TrackLoader::loadMetadataFromBuffer(TrackMetadata& record)
{
    return metadataFromBytes(m_companionBuffer.data(), m_companionLength, record);
}

// Only brings the raw bytes into the companion buffer; loadMetadataFromBuffer checks and decodes
// them afterwards.
int TrackLoader::loadMetadataFileToBuffer(const kz::String& path, bool ownPath)
{
    KZ_LOG_INFO("Loading metadata file: %s\n", path.getData());
    // Cleared first, so a file that cannot be opened or is too big does not leave the previous
    // companion looking like this one.
    m_companionLength = 0;
    int result = kOk;
    // openFileForRead puts its reason into result, which is returned when there is no file. The
    // unique_ptr closes over every return below by deleting the file object.
    std::unique_ptr<kz::file::File> file(openFileForRead(path, ownPath, &result));
    if (file == nullptr) {
        KZ_LOG_WARNING("Failed to load metadata file.\n");
        return result;
    }
    const uint32_t size = file->getSize();
    if (size > static_cast<uint32_t>(kCompanionBufferSize)) {
        KZ_LOG_WARNING("Too big file, size %d, max %d\n", static_cast<int>(size), kCompanionBufferSize);
        return kFormatError;
    }
    const uint32_t got = file->read(m_companionBuffer.data(), size);
    KZ_LOG_INFO(" Size %d Read %d\n", static_cast<int>(size), static_cast<int>(got));
    // The count really read is kept, even when it falls short and the call returns kFormatError.
    m_companionLength = static_cast<int>(got);
    if (got < size) {
        KZ_LOG_WARNING("Metadata file was corrupt.\n");
        return kFormatError;
    }
    return kOk;
}

// ---- Score ----

int TrackLoader::saveScore(kz::OutputStream& out, uint64_t userId, int32_t score0, int32_t score1, int32_t medal,
                           int64_t sortKey, const void* blob, int32_t blobSize)
{
    return toStream(out, [&](kz::ByteWriter& writer) {
        writeScore(writer, userId, score0, score1, medal, sortKey, blob, blobSize);
    });
}

// True means failure here as well, the opposite of scoreToBytes.
bool TrackLoader::saveScoreToBuffer(uint64_t userId, int32_t score0, int32_t score1, int32_t medal, int64_t sortKey,
                                    const void* blob, int32_t blobSize)
{
    return !scoreToBytes(userId, score0, score1, medal, sortKey, blob, blobSize, m_companionBuffer.data(),
                         m_companionLength);
}

bool TrackLoader::scoreToBytes(uint64_t userId, int32_t score0, int32_t score1, int32_t medal, int64_t sortKey,
                               const void* blob, int32_t blobSize, unsigned char* buffer, int& length)
{
    return intoBuffer(buffer, length, [&](kz::ByteWriter& writer) {
        writeScore(writer, userId, score0, score1, medal, sortKey, blob, blobSize);
    });
}

int TrackLoader::scoreFromBytes(const unsigned char* bytes, int length, TrackScore& record)
{
    kz::ByteReader reader(bytes, length, kz::ByteOrder::Swapped);
    return readScore(reader, record);
}

int TrackLoader::loadScore(kz::InputStream& in, TrackScore& record)
{
    return fromStream(in, [&](kz::ByteReader& reader) { return readScore(reader, record); });
}

int TrackLoader::loadScoreFromBuffer(TrackScore& record)
{
    return scoreFromBytes(m_companionBuffer.data(), m_companionLength, record);
}

// ---- Thumbnail ----

int TrackLoader::saveThumbnailToBuffer(const void* image, uint32_t size)
{
    // A thumbnail the readers would refuse is never stored.
    if (size > kMaxThumbnailSize || (image == nullptr && size > 0)) {
        m_companionLength = 0;
        return kFormatError;
    }
    // Size 0 is allowed and stores the nine header bytes alone, which thumbnailFromBytes answers
    // with kEmptyThumbnail.
    intoBuffer(m_companionBuffer.data(), m_companionLength, [&](kz::ByteWriter& writer) {
        writer.u32(kThumbnailMagic).u8(kThumbnailVersion).u32(size);
        if (size > 0)
            writer.bytes(image, static_cast<int>(size));
    });
    return kOk;
}

int TrackLoader::verifyThumbnailAndStripHeaderFromBuffer(const unsigned char*& image, uint32_t& size) const
{
    return thumbnailFromBytes(m_companionBuffer.data(), m_companionLength, image, size);
}

// Nothing is copied: image points into bytes and is valid only as long as they are. Through the
// companion buffer, that ends with the next save or load into it. On any result but kOk, image is
// null and size 0.
int TrackLoader::thumbnailFromBytes(const unsigned char* bytes, int length, const unsigned char*& image, uint32_t& size)
{
    image = nullptr;
    size = 0;
    KZ_LOG_INFO("Load thumbnailFromBuffer\n");
    kz::ByteReader reader(bytes, length, kz::ByteOrder::Swapped);
    const uint32_t magic = reader.u32();
    const uint8_t version = reader.u8();
    const uint32_t stored = reader.u32();
    KZ_LOG_INFO("  Ver %d, Size %d\n", static_cast<int>(version), static_cast<int>(stored));
    if (!reader.ok() || magic != kThumbnailMagic)
        return kFormatError;
    if (stored == 0)
        return kEmptyThumbnail;
    // The image must lie inside what the buffer holds.
    if (stored > kMaxThumbnailSize || static_cast<long long>(kThumbnailHeaderSize) + stored > length)
        return kFormatError;
    // With a stored size of 100, the check above needs a length of at least 109. The sum is made
    // in long long because in 32 bits a size of 4294967288 plus 9 would wrap to 1.
    image = bytes + kThumbnailHeaderSize;
    size = stored;
    return kOk;
}

// size is output only and is not taken as a capacity, so destination needs room for
// kMaxThumbnailSize bytes.
int TrackLoader::loadThumbnailFromBuffer(void* destination, uint32_t& size) const
{
    const unsigned char* image = nullptr;
    const int result = verifyThumbnailAndStripHeaderFromBuffer(image, size);
    if (result != kOk)
        return result;
    // Tested after the header, so an empty thumbnail gives kEmptyThumbnail even with a null
    // destination.
    if (destination == nullptr) {
        size = 0;
        return kFormatError;
    }
    std::memcpy(destination, image, size);
    return kOk;
}

// ---- Replay ----

int TrackLoader::saveReplay(kz::OutputStream& out, const void* replay, uint32_t size)
{
    return toStream(out, [&](kz::ByteWriter& writer) { writeReplay(writer, replay, size); });
}

int TrackLoader::saveReplayToBuffer(const void* replay, uint32_t size)
{
    // Refuses sizes that cannot fit before writeReplay casts them to int. The header is not
    // counted here: a replay of exactly kCompanionBufferSize bytes passes, then fails in
    // intoBuffer for want of nine more.
    if (size > static_cast<uint32_t>(kCompanionBufferSize)) {
        m_companionLength = 0;
        return kFormatError;
    }
    const bool stored = intoBuffer(m_companionBuffer.data(), m_companionLength,
                                   [&](kz::ByteWriter& writer) { writeReplay(writer, replay, size); });
    return stored ? kOk : kFormatError;
}

int TrackLoader::loadReplay(kz::InputStream& in, void* destination, uint32_t capacity, uint32_t& size)
{
    return fromStream(in, [&](kz::ByteReader& reader) { return readReplay(reader, destination, capacity, size); });
}

// An empty companion buffer has no header to read, so it gives kFormatError; kMissing needs a
// valid header with size 0.
int TrackLoader::loadReplayFromBuffer(void* destination, uint32_t capacity, uint32_t& size)
{
    kz::ByteReader reader(m_companionBuffer.data(), m_companionLength, kz::ByteOrder::Swapped);
    return readReplay(reader, destination, capacity, size);
}
