// The metadata that travels with a shared track: the blob the upload writes and the mapping
// between the track's online record and its local metadata.
#include "Source/GameUtils/tGameUtils.h"
#include "Source/gameplay/trackfile/tTrackMetadata.h"
#include "Source/sharing/tSharingManager.h"
#include "kz/base/kzByteWriter.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs a track's allowed bikes, description and score formats into the blob that is uploaded with
// it, and maps between the online record and the local metadata. The two mappings mirror each
// other for ids, flag word, tags, bikes, world, date and description, with the type and difficulty
// packed into flag bits online and kept as plain numbers locally. Ratings, download counts and
// status flags travel only from the record to the metadata. Everything here works on its arguments
// alone.
constexpr int32_t kBikeBits = 8;
constexpr uint32_t kDescriptionLengthBytes = 4;

// The date as the menus print it, from a file time; all zeros for one that cannot be shown.
Pallastre::PalDateTime dateOfFileTime(uint64_t fileTime)
{
    GameUtils::SystemTime time;
    Pallastre::PalDateTime date;
    if (!GameUtils::fileTimeToSystemTime(fileTime, time))
        return date;
    date.year = time.year;
    date.month = time.month;
    date.dayOfWeek = time.dayOfWeek;
    date.day = time.day;
    date.hour = time.hour;
    date.minute = time.minute;
    date.second = time.second;
    date.milliseconds = time.milliseconds;
    return date;
}

uint64_t fileTimeOfDate(const Pallastre::PalDateTime& date)
{
    // The day of the week is not copied, since year, month and day already fix the date.
    GameUtils::SystemTime time;
    time.year = date.year;
    time.month = date.month;
    time.day = date.day;
    time.hour = date.hour;
    time.minute = date.minute;
    time.second = date.second;
    time.milliseconds = date.milliseconds;
    return GameUtils::systemTimeToFileTime(time);
}

} // namespace

uint8_t SharingManager::allowedBikeMask(const kz::DynamicArray<int32_t>& bikes)
{
    uint8_t mask = 0;
    // Bikes 0, 2, 2 and 9 give 1 | 4 = 5: a repeated bike sets the same bit again and 9 is
    // skipped. The range test also keeps the shift count valid. An empty list gives 0.
    for (int i = 0; i < bikes.getCount(); ++i)
        if (bikes[i] >= 0 && bikes[i] < kBikeBits)
            mask = static_cast<uint8_t>(mask | (1u << bikes[i]));
    return mask;
}

uint32_t SharingManager::writeMetadataBlob(uint8_t allowedBikes, const kz::String& description, uint64_t scoreFormats,
                                           uint8_t* blob, uint32_t capacity)
{
    // The overhead is 1 byte of mask, 1 of version, 4 of description length and 8 of score
    // formats. A description of 10 bytes makes 24: text at offset 6, score formats at 16.
    const uint32_t size = kMetadataBlobOverhead + description.getLength();
    if (blob == nullptr || size > capacity)
        return 0;
    kz::ByteWriter out(blob, static_cast<int>(size));
    out.u8(allowedBikes).u8(kMetadataBlobVersion).string(description, kDescriptionLengthBytes).u64(scoreFormats);
    // The writer was given exactly the computed size, so a description that wrote more or fewer
    // bytes than counted yields 0 instead of a malformed blob.
    return out.ok() && static_cast<uint32_t>(out.position()) == size ? size : 0;
}

void SharingManager::recordToMetadata(const Metadata& record, uint32_t now, TrackMetadata& metadata)
{
    metadata.onlineId = record.contentId;
    metadata.creatorId = record.creator;
    metadata.leaderboardId = record.contentIdCopy;
    metadata.createdDate = fileTimeOfDate(record.creationDate);
    metadata.scoreFormats = record.scoreFormats;
    // A downloaded track carries no hash.
    metadata.extraId = 0;
    // A stored 260 becomes menu tag 3, and an empty slot of 0 becomes -1.
    for (int i = 0; i < TrackMetadata::kTagCount; ++i)
        metadata.tags[i] = descriptorToTag(record.tags[i]);
    metadata.multiController = (record.flags & kFlagMultiController) != 0 ? 1 : 0;
    metadata.allowedBikes = record.blobKind;
    // 255 when the flag word names none.
    metadata.difficulty = static_cast<uint8_t>(flagsToDifficulty(record.flags));
    metadata.type = static_cast<uint8_t>(flagsToType(record.flags));
    metadata.worldId = record.worldId;
    metadata.savedTime = now;
    metadata.rating = static_cast<uint32_t>(record.rating);
    metadata.ratingCount = static_cast<uint32_t>(record.ratingCount);
    metadata.downloads = static_cast<uint32_t>(record.downloads);
    metadata.statusFlag = static_cast<int8_t>(record.flagByte1);
    metadata.banned = static_cast<int8_t>(record.flagByte2);
    // One byte is kept back for the terminator, so a longer description is cut and an empty one
    // leaves an empty string.
    const size_t length = std::min<size_t>(record.description.getLength(), sizeof(metadata.description) - 1);
    std::memcpy(metadata.description, record.description.getData(), length);
    metadata.description[length] = '\0';
}

// Fields not assigned here, such as rating and downloads, keep whatever the caller's record held.
void SharingManager::metadataToRecord(const TrackMetadata& metadata, Metadata& record)
{
    record.contentId = metadata.onlineId;
    record.contentIdCopy = metadata.leaderboardId;
    record.creator = metadata.creatorId;
    record.scoreFormats = metadata.scoreFormats;
    // The index bits stay 0. Worlds above 3 have no bit in the word, so the full world number is
    // also stored in worldId below.
    record.flags =
        encodeTrackFlags(metadata.type, metadata.difficulty, metadata.worldId, 0, metadata.multiController != 0);
    // Mode and difficulty are read back from the finished word so that they agree with it; without
    // a matching bit they become -1 and 255.
    record.mode = flagsToType(record.flags);
    record.difficulty = static_cast<uint8_t>(flagsToDifficulty(record.flags));
    for (int i = 0; i < TrackMetadata::kTagCount; ++i)
        record.tags[i] = tagToDescriptor(metadata.tags[i]);
    record.blobKind = metadata.allowedBikes;
    // Names the layout that writeMetadataBlob produces, so both take the version from the same
    // constant.
    record.blobVersion = kMetadataBlobVersion;
    record.worldId = metadata.worldId;
    record.creationDate = dateOfFileTime(metadata.createdDate);
    record.description = kz::String(metadata.description);
}
