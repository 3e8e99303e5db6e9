// The metadata blob of a shared track and the properties of its content record, as the content
// tasks read them into the track metadata record.

#include "tests/support/LogCapture.h"

#include "kz/online/contentsharing/gmvclient/kzPallastreMetadata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pallastremetadatatest {
namespace {

using Bytes = std::vector<uint8_t>;
using Pallastre::PalUGCDownloadedMetaData;

// Builds a version 4 blob: kind 7, version 4, a four-byte length, the text without terminator, and
// eight bytes of score formats. Numbers are stored lowest byte first, so length 10 becomes 0A 00
// 00 00. The length is written as claimed and not taken from the text, which lets a case state a
// false one.
Bytes version4(const std::string& text, uint64_t formats, uint32_t claimedLength)
{
    Bytes blob = {7, 4};
    for (int i = 0; i < 4; ++i)
        blob.push_back(static_cast<uint8_t>(claimedLength >> (8 * i)));
    blob.insert(blob.end(), text.begin(), text.end());
    for (int i = 0; i < 8; ++i)
        blob.push_back(static_cast<uint8_t>(formats >> (8 * i)));
    return blob;
}

TEST(PallastreMetadataTest, TheBlobGivesKindVersionDescriptionAndScoreFormatsByVersion)
{
    struct Case {
        const char* what;
        Bytes blob;
        bool ok;
        uint8_t kind;
        uint8_t version;
        const char* description;
        uint64_t formats;
    };
    // A recognisable old value, which tells formats left alone from formats set to 0.
    const uint64_t before = 0xABCDu;
    // Below two bytes there is no version, and the old formats stay. From two bytes on they are
    // read or become 0. The false length reaches far past the end of its blob. The cut one holds
    // its one-byte text but only two of the eight format bytes, 9 bytes where 15 are needed. Both
    // are refused.
    const Case cases[] = {
        {"empty: formats untouched", {}, true, 0, 0, "", before},
        {"one byte: formats untouched", {9}, true, 9, 0, "", before},
        {"version 3: no text, formats 0", {3, 3, 1, 2, 3}, true, 3, 3, "", 0},
        {"version 4", version4("Sand dunes", 0x1122334455667788ull, 10), true, 7, 4, "Sand dunes", 0x1122334455667788ull},
        {"version 4, empty text", version4("", 5, 0), true, 7, 4, "", 5},
        {"version 4, lying length", version4("abc", 5, 0x7FFFFFF0u), false, 7, 4, "", 0},
        {"version 4, formats cut", Bytes{7, 4, 1, 0, 0, 0, 'x', 1, 2}, false, 7, 4, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PalUGCDownloadedMetaData record;
        record.scoreFormats = before;
        record.description = "stale";
        zvtest::LogCapture log;
        EXPECT_EQ(kz::online::readMetadataBlob(c.blob.data(), static_cast<uint32_t>(c.blob.size()), record), c.ok);
        const std::string text = log.finish();
        // Size, kind and version are filled in even when the blob is refused, so a caller cannot
        // take them as a sign of success.
        EXPECT_EQ(record.metadataBlobSize, static_cast<int32_t>(c.blob.size()));
        EXPECT_EQ(record.blobKind, c.kind);
        EXPECT_EQ(record.blobVersion, c.version);
        // The description is compared only where the blob is of version 4; for the shorter and
        // older blobs its content is left open.
        if (c.blob.size() >= 2 && c.version >= 4) {
            EXPECT_STREQ(record.description.getData(), c.description);
        }
        EXPECT_EQ(record.scoreFormats, c.formats);
        // Each refused blob is logged exactly once, and an accepted one not at all, including the
        // empty one.
        EXPECT_EQ(zvtest::countInLog(text, "cut short"), c.ok ? 0 : 1);
    }
}

TEST(PallastreMetadataTest, TheBlobIsCopiedOnlyIntoABufferItFits)
{
    const Bytes blob = version4("abc", 1, 3);
    uint8_t buffer[32] = {};
    PalUGCDownloadedMetaData record;
    record.metadataBlobBuffer = buffer;
    // The capacity equals the blob's size, 2 + 4 + 3 + 8 = 17 bytes, so an exact fit must still be
    // copied.
    record.metadataBlobCapacity = static_cast<uint32_t>(blob.size());
    ASSERT_TRUE(kz::online::readMetadataBlob(blob.data(), static_cast<uint32_t>(blob.size()), record));
    EXPECT_EQ(Bytes(buffer, buffer + blob.size()), blob);

    uint8_t small[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    record.metadataBlobBuffer = small;
    record.metadataBlobCapacity = sizeof small;
    // Reading succeeds although the blob does not fit. The result speaks for the parsed fields and
    // not for the copy, and no partial copy is made either.
    ASSERT_TRUE(kz::online::readMetadataBlob(blob.data(), static_cast<uint32_t>(blob.size()), record));
    EXPECT_EQ(Bytes(small, small + 4), Bytes(4, 0xEE));
}

TEST(PallastreMetadataTest, ContentPropertiesFillTheRecordAndMistypedOnesAreSkipped)
{
    using Vexmar::UGCContentProperty;
    using Vexmar::Variant;
    // Ids 11 to 14 belong to the tags in order, so id 11 fills tags[0] and id 14 fills tags[3].
    // The mistyped entry for id 4 comes after the valid date, which must survive it.
    std::list<UGCContentProperty> properties = {
        UGCContentProperty(8, Variant("Dune run")),
        UGCContentProperty(9, Variant("Dune run")),
        UGCContentProperty(10, Variant(Vexmar::qUnsignedInt64(0x12))),
        UGCContentProperty(11, Variant(Vexmar::qInt64(-3))),
        UGCContentProperty(14, Variant(Vexmar::qInt64(9))),
        UGCContentProperty(4, Variant(Vexmar::DateTime(2026, 12, 16, 13, 5, 59))),
        UGCContentProperty(15, Variant(Vexmar::qInt64(321))),
        UGCContentProperty(16, Variant(Vexmar::qInt64(61))),
        UGCContentProperty(17, Variant(Vexmar::qInt64(12))),
        // Of the wrong type: skipped and logged.
        UGCContentProperty(12, Variant("not a tag")),
        UGCContentProperty(4, Variant(Vexmar::qInt64(7))),
        // Unknown ids are none of the record's.
        UGCContentProperty(99, Variant("x")),
    };
    PalUGCDownloadedMetaData record;
    zvtest::LogCapture log;
    kz::online::readContentProperties(0x500000001ull, 1234, properties, record);
    // Two entries have the wrong type. The unknown id 99 is passed over without this message.
    EXPECT_EQ(zvtest::countInLog(log.finish(), "has value type"), 2);
    // The id needs more than 32 bits; cut to that width it would read as 1.
    EXPECT_EQ(record.contentId, 0x500000001ull);
    EXPECT_EQ(record.contentIdCopy, 0x500000001ull);
    EXPECT_EQ(record.creator, 1234u);
    EXPECT_STREQ(record.name.getData(), "Dune run");
    EXPECT_STREQ(record.secondName.getData(), "Dune run");
    EXPECT_EQ(record.flags, 0x12u);
    EXPECT_EQ(record.tags[0], -3);
    // Id 12 carried text instead of a number, so its tag keeps the initial 0.
    EXPECT_EQ(record.tags[1], 0);
    EXPECT_EQ(record.tags[3], 9);
    EXPECT_EQ(record.creationDate.year, 2026);
    EXPECT_EQ(record.creationDate.month, 12);
    EXPECT_EQ(record.creationDate.day, 16);
    EXPECT_EQ(record.creationDate.hour, 13);
    EXPECT_EQ(record.creationDate.minute, 5);
    EXPECT_EQ(record.creationDate.second, 59);
    EXPECT_EQ(record.downloads, 321);
    // Stars from the 1-100 rating: (61 - 1) / 20 + 1.
    EXPECT_EQ(record.rating, 4);
    EXPECT_EQ(record.ratingCount, 12);
}

} // namespace
} // namespace pallastremetadatatest
