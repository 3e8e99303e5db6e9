// The metadata that travels with a shared track: the blob the upload writes, read back by the
// content-sharing operations' reader and by a python reader of the layout, and the mapping between
// the online record and the local metadata in both directions.
#include "Source/gameplay/trackfile/tTrackMetadata.h"
#include "Source/sharing/tSharingManager.h"
#include "kz/online/contentsharing/gmvclient/kzPallastreMetadata.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sharingtrackmetadatatest {
namespace {

// Takes a length because the blob's buffer has the full capacity, of which only the written part
// may be compared.
std::string hex(const uint8_t* bytes, uint32_t size)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (uint32_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// The layout's own reader: bikes, version, description and score formats, one line per blob.
const char* kReader = R"(
import struct, sys
for blob in sys.argv[1:]:
    data = bytes.fromhex(blob)
    bikes, version, length = struct.unpack_from('<BBI', data, 0)
    text = data[6:6 + length].decode('latin-1')
    formats, = struct.unpack_from('<Q', data, 6 + length)
    print('%d %d %d %x %s' % (bikes, version, len(data), formats, text))
)";

// One input with the mask expected from it. Each bike sets the bit of its number, so bikes 0 and 3
// give 1 + 8 = 0x09.
struct BlobCase {
    std::vector<int32_t> bikes;
    std::string description;
    uint64_t scoreFormats;
    uint8_t mask;
};

TEST(SharingTrackMetadata, TheBlobIsReadBackByTheOperationsReaderAndByTheLayout)
{
    // The 300 character description has a length of 0x012C, which needs the second byte of the
    // length field. The empty one makes the score formats follow the length directly.
    const BlobCase cases[] = {
        {{0, 3}, "Jump the dunes", 0x0102030405060708ull, 0x09},
        {{}, "", 0, 0},
        {{0, 1, 2, 3, 4, 5, 6, 7}, std::string(300, 'x'), 0xffffffffffffffffull, 0xff},
        // Not bikes of the game: left out of the mask.
        {{-1, 8, 2}, "A", 0x40, 0x04},
    };
    // The program fills sys.argv itself, so all blobs go through one python run. The list stays
    // open here and is closed after the loop, ahead of the reader that walks it.
    std::string program = std::string("import sys\nsys.argv = ['reader'");
    std::vector<std::string> expected;
    for (const BlobCase& test : cases) {
        kz::DynamicArray<int32_t> bikes(2);
        for (int32_t bike : test.bikes)
            bikes.pushBack(bike);
        // Numbers outside 0 to 7 have no bit in the mask, so {-1, 8, 2} leaves only 1 << 2 = 0x04.
        const uint8_t mask = SharingManager::allowedBikeMask(bikes);
        EXPECT_EQ(test.mask, mask) << test.description;
        std::vector<uint8_t> blob(SharingManager::kMetadataBlobCapacity);
        const uint32_t size =
            SharingManager::writeMetadataBlob(mask, kz::String(test.description.c_str()), test.scoreFormats,
                                              blob.data(), SharingManager::kMetadataBlobCapacity);
        // The fixed fields take 1 + 1 + 4 + 8 = 14 bytes and the text has no terminator, so 300
        // characters give 314.
        ASSERT_EQ(test.description.size() + 14, size);
        // The little-endian length lies at offsets 2 to 5, and each description here is shorter
        // than 65536.
        EXPECT_EQ(0, blob[4]) << "the length's upper bytes";
        EXPECT_EQ(0, blob[5]);

        Pallastre::PalUGCDownloadedMetaData record;
        EXPECT_TRUE(kz::online::readMetadataBlob(blob.data(), size, record));
        EXPECT_EQ(mask, record.blobKind);
        EXPECT_EQ(4, record.blobVersion);
        EXPECT_STREQ(test.description.c_str(), record.description.getData());
        EXPECT_EQ(test.scoreFormats, record.scoreFormats);

        // Passed as hex, so no character of a description can upset the quoting of the python
        // list.
        program += ", '" + hex(blob.data(), size) + "'";
        char line[64];
        // The description is left out of this buffer and appended below, since 300 characters
        // would not fit. The trailing space stays even when the description is empty, as in the
        // reader's format.
        std::snprintf(line, sizeof(line), "%d 4 %u %llx ", mask, size,
                      static_cast<unsigned long long>(test.scoreFormats));
        expected.push_back(line + test.description);
    }
    program += "]\n" + std::string(kReader);
    std::string lines;
    for (const std::string& line : expected)
        lines += line + "\n";
    EXPECT_EQ(lines, zvtest::runPython(program));

    // A blob that does not fit its buffer is not written.
    uint8_t small[20] = {};
    // 11 + 14 = 25 bytes exceed the 20 available, and the result is 0 instead of a shortened blob.
    // The next case, 6 + 14 = 20, fills the buffer exactly and is accepted.
    EXPECT_EQ(0u, SharingManager::writeMetadataBlob(1, kz::String("seven chars"), 0, small, sizeof(small)));
    EXPECT_EQ(20u, SharingManager::writeMetadataBlob(1, kz::String("sixsix"), 0, small, sizeof(small)));
}

TEST(SharingTrackMetadata, TheRecordAndTheLocalMetadataMapBothWays)
{
    zvtest::LogCapture quiet;
    TrackMetadata local;
    // An id with its upper half in use would come back changed if any step kept only 32 bits.
    local.onlineId = 0xfffffffff0000001ull;
    local.leaderboardId = 77;
    local.creatorId = 4321;
    local.scoreFormats = 0x1234;
    local.type = 2;
    local.difficulty = 4;
    local.worldId = 3;
    local.multiController = 1;
    local.allowedBikes = 0x09;
    // The record stores a tag as 257 plus its number and no tag as 0, so these become 257, 276, 0
    // and 264. Tag 0 therefore remains distinct from an absent one.
    const int32_t tags[] = {0, 19, -1, 7};
    std::memcpy(local.tags, tags, sizeof(tags));
    // 2026-02-14 09:30:05 UTC.
    GameUtils::SystemTime time;
    time.year = 2026;
    time.month = 2;
    time.day = 14;
    time.hour = 9;
    time.minute = 30;
    time.second = 5;
    local.createdDate = GameUtils::systemTimeToFileTime(time);
    std::strcpy(local.description, "Mind the gap");

    Pallastre::PalUGCDownloadedMetaData record;
    SharingManager::metadataToRecord(local, record);
    EXPECT_EQ(local.onlineId, record.contentId);
    // The record's second id field carries the leaderboard id, not a repeat of contentId.
    EXPECT_EQ(77u, record.contentIdCopy);
    // Type, difficulty, world and the multi-controller mark share one flag word, so the way back
    // has to separate them again.
    EXPECT_EQ(SharingManager::encodeTrackFlags(2, 4, 3, 0, true), record.flags);
    EXPECT_EQ(257, record.tags[0]);
    EXPECT_EQ(276, record.tags[1]);
    EXPECT_EQ(0, record.tags[2]) << "no tag";
    EXPECT_EQ(2026, record.creationDate.year);
    EXPECT_EQ(14, record.creationDate.day);
    EXPECT_EQ(5, record.creationDate.second);

    // The online counters of the record come along on the way back.
    record.rating = 4;
    // Set by hand after the first mapping, each count with a value of its own, so that a mixed-up
    // counter is noticed.
    record.ratingCount = 12;
    record.downloads = 300;
    record.flagByte1 = 1;
    record.flagByte2 = 1;
    TrackMetadata back;
    // The saved time comes from the caller's argument, 5000 here, and not from the record.
    SharingManager::recordToMetadata(record, 5000, back);
    EXPECT_EQ(local.onlineId, back.onlineId);
    EXPECT_EQ(77u, back.leaderboardId);
    EXPECT_EQ(4321u, back.creatorId);
    EXPECT_EQ(0x1234u, back.scoreFormats);
    EXPECT_EQ(2, back.type);
    EXPECT_EQ(4, back.difficulty);
    EXPECT_EQ(3, back.worldId);
    EXPECT_EQ(1, back.multiController);
    EXPECT_EQ(0x09, back.allowedBikes);
    EXPECT_EQ(0, std::memcmp(tags, back.tags, sizeof(tags)));
    // The date went through separate calendar fields and back. It matches exactly because the
    // original has no fraction of a second.
    EXPECT_EQ(local.createdDate, back.createdDate);
    EXPECT_STREQ("Mind the gap", back.description);
    EXPECT_EQ(5000u, back.savedTime);
    EXPECT_EQ(4u, back.rating);
    EXPECT_EQ(12u, back.ratingCount);
    EXPECT_EQ(300u, back.downloads);
    EXPECT_EQ(1, back.statusFlag);
    EXPECT_EQ(1, back.banned);

    // A flag word without type and difficulty bits: 255 for both.
    Pallastre::PalUGCDownloadedMetaData bare;
    // The untouched record has zero tags, which must turn into -1 and not into 0 - 257.
    TrackMetadata none;
    SharingManager::recordToMetadata(bare, 1, none);
    EXPECT_EQ(255, none.type);
    EXPECT_EQ(255, none.difficulty);
    EXPECT_EQ(-1, none.tags[0]);
}

} // namespace
} // namespace sharingtrackmetadatatest
