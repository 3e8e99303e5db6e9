/*
 * Turns what the back end returns for one shared track into a PalUGCDownloadedMetaData record. A
 * content's property list and its metadata blob are decoded separately, and readContentWithBlob
 * runs both on the same record. The property pass skips what it does not know or what has the
 * wrong type and reports no failure; the blob pass alone decides the result. A field whose
 * property is absent keeps its earlier value, so a reused record carries old data over.
 */
#include "kz/online/contentsharing/gmvclient/kzPallastreMetadata.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzLogSink.h"

#include <cstring>

namespace kz::online {

namespace {

// Longest description a record's text holds.
constexpr int kMaxBlobDescription = 0xFFFF;

bool isIntegerProperty(const Vexmar::Variant& value)
{
    return value.GetDataType() == Vexmar::Variant::TypeInt64 || value.GetDataType() == Vexmar::Variant::TypeUInt64;
}

// The integer a property holds, cut to 32 bits as the record keeps it.
int32_t propertyInt32(const Vexmar::Variant& value)
{
    // The cast keeps the low 32 bits of either type: 0x100000005 becomes 5. An unsigned 0x80000000
    // turns negative but keeps its bits, which the flags rely on when they are cast back to
    // unsigned.
    return static_cast<int32_t>(value.GetDataType() == Vexmar::Variant::TypeInt64 ? value.GetInt64Value()
                                                                                  : static_cast<int64_t>(value.GetUInt64Value()));
}

// The record's dayOfWeek and milliseconds are not written here and keep what they held.
void readPropertyDate(const Vexmar::DateTime& date, Pallastre::PalDateTime& out)
{
    out.year = date.GetYear();
    out.month = date.GetMonth();
    out.day = date.GetDay();
    out.hour = date.GetHour();
    out.minute = date.GetMinute();
    out.second = date.GetSecond();
}

} // namespace

bool readMetadataBlob(const uint8_t* data, uint32_t size, Pallastre::PalUGCDownloadedMetaData& record)
{
    if (data == nullptr)
        size = 0;
    // The size is stored even when the bytes are not copied, so comparing it with
    // metadataBlobCapacity shows whether the blob fitted.
    record.metadataBlobSize = static_cast<int32_t>(size);
    if (record.metadataBlobBuffer != nullptr && size != 0) {
        if (size <= record.metadataBlobCapacity)
            std::memcpy(record.metadataBlobBuffer, data, size);
        else
            KZ_LOG_WARNING("Metadata blob of %u bytes not copied: the buffer holds %u\n", size,
                           record.metadataBlobCapacity);
    }
    record.blobKind = size > 0 ? data[0] : 0;
    record.blobVersion = size > 1 ? data[1] : 0;
    // Without a version byte the description and score formats stay as they were, and the blob
    // still counts as read.
    if (size < 2)
        return true;
    if (record.blobVersion < Pallastre::kBlobVersionWithText) {
        record.scoreFormats = 0;
        KZ_LOG_INFO("Downloaded scoreformats %llx\n", 0ull);
        return true;
    }
    // Both values go into locals first, so the record gets them only after the reader has
    // confirmed the whole read. The smallest complete blob has 14 bytes: 2 for the header, 4 for a
    // text length of 0 and 8 for the formats.
    ByteReader reader(data + 2, static_cast<int>(size - 2));
    String description;
    reader.string(description, 4, kMaxBlobDescription);
    const uint64_t formats = reader.u64();
    if (!reader.ok()) {
        KZ_LOG_ERROR("Metadata blob of %u bytes (version %d) is cut short\n", size, static_cast<int>(record.blobVersion));
        record.description = String();
        record.scoreFormats = 0;
        return false;
    }
    record.description = description;
    record.scoreFormats = formats;
    KZ_LOG_INFO("Downloaded scoreformats %llx\n", static_cast<unsigned long long>(formats));
    return true;
}

void readContentProperties(uint64_t contentId, uint32_t creator,
                           const std::list<Vexmar::UGCContentProperty>& properties,
                           Pallastre::PalUGCDownloadedMetaData& record)
{
    record.contentId = contentId;
    record.contentIdCopy = contentId;
    record.creator = creator;
    for (const Vexmar::UGCContentProperty& property : properties) {
        const uint32_t id = property.m_uiID;
        const Vexmar::Variant& value = property.m_value;
        const bool text = id == Pallastre::PropertyName || id == Pallastre::PropertySecondName;
        const bool date = id == Pallastre::PropertyCreated;
        const bool known = text || date || id == Pallastre::PropertyFlags ||
                           (id >= Pallastre::PropertyTag1 && id <= Pallastre::PropertyRatingCount);
        // Ids 4, 8, 9 and 10 to 17 pass; others, such as PropertyCreator, are skipped without a
        // log line.
        if (!known)
            continue;
        const bool typed = text   ? value.GetDataType() == Vexmar::Variant::TypeString
                           : date ? value.GetDataType() == Vexmar::Variant::TypeDateTime
                                  : isIntegerProperty(value);
        if (!typed) {
            KZ_LOG_WARNING("Content %llu: property %u has value type %u\n", static_cast<unsigned long long>(contentId),
                           id, static_cast<unsigned>(value.GetDataType()));
            continue;
        }
        if (id == Pallastre::PropertyName) {
            record.name = String(value.GetStringValue().CStr());
        } else if (id == Pallastre::PropertySecondName) {
            record.secondName = String(value.GetStringValue().CStr());
        } else if (date) {
            readPropertyDate(value.GetDateTimeValue(), record.creationDate);
        } else if (id == Pallastre::PropertyFlags) {
            record.flags = static_cast<uint32_t>(propertyInt32(value));
        } else if (id <= Pallastre::PropertyTag4) {
            // Ids 11 to 14 become indices 0 to 3; the check of known ids keeps smaller ones from
            // reaching this subtraction.
            record.tags[id - Pallastre::PropertyTag1] = propertyInt32(value);
        } else if (id == Pallastre::PropertyDownloads) {
            record.downloads = propertyInt32(value);
        } else if (id == Pallastre::PropertyRating) {
            // Ratings 1 to 20 give 1 star, 21 gives 2 and 100 gives 99 / 20 + 1 = 5. The division
            // truncates toward zero, so 0 also gives 1. The 64-bit step keeps the subtraction from
            // overflowing at the lowest 32-bit value.
            record.rating = static_cast<int32_t>((static_cast<int64_t>(propertyInt32(value)) - 1) / 20 + 1);
        } else {
            record.ratingCount = propertyInt32(value);
        }
    }
}

bool readContentWithBlob(const Vexmar::UGCContentWithMetadataBlob& content, Pallastre::PalUGCDownloadedMetaData& record)
{
    readContentProperties(content.m_idContent, content.m_pidCreator, content.m_lstProperties, record);
    return readMetadataBlob(content.m_bufMetadata.GetData(), content.m_bufMetadata.GetContentSize(), record);
}

} // namespace kz::online
