#pragma once

#include "kz/online/contentsharing/gmvclient/kzPallastreRecords.h"

#include "Galdermoot/Services/ZorvanPC/UGC/Common/UserGeneratedContentProtocolDDL.h"

#include <cstdint>
#include <list>

namespace kz::online {

// Reads a metadata blob of the back end into the record: byte 0 the kind, byte 1 the version and,
// from version 4 on, a u32 text length, the description and the u64 score formats (little-endian).
// The blob's bytes are copied into the record's buffer when it has one they fit. False, logged,
// for a version-4 blob whose text length runs past its end: the description and the score formats
// are then left empty.
bool readMetadataBlob(const uint8_t* data, uint32_t size, Pallastre::PalUGCDownloadedMetaData& record);

// Fills the record from a content's id, owner and properties (name, second name, flags, tags,
// creation date, rating, rating count, downloads). A property of another value type than its id
// carries is logged and skipped.
void readContentProperties(uint64_t contentId, uint32_t creator,
                           const std::list<Vexmar::UGCContentProperty>& properties,
                           Pallastre::PalUGCDownloadedMetaData& record);

// A content with its metadata blob, as searches and feeds return it: its properties, then its blob.
bool readContentWithBlob(const Vexmar::UGCContentWithMetadataBlob& content, Pallastre::PalUGCDownloadedMetaData& record);

} // namespace kz::online
