// Any bytes as a shared track's metadata blob and as the properties of its content record, the two
// things a content download reads from the back end; the same bytes as one result of a search or a
// feed (the content with its blob), which must read the same. The input's first two bytes give the blob's
// length (cut to what follows); the blob is read into a record with a small copy buffer, and the
// rest is read as property records {u8 id, u8 type, value}: 0 signed, 1 unsigned (8 bytes each),
// 2 text (u8 length, bytes), 3 date (8 bytes), 4 a double. The reader keeps its record within the
// blob's bytes, and every property lands where its id says or nowhere.

#include "kz/online/contentsharing/gmvclient/kzPallastreMetadata.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>

namespace {

uint64_t take64(const uint8_t* data)
{
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value |= static_cast<uint64_t>(data[i]) << (8 * i);
    return value;
}

std::list<Vexmar::UGCContentProperty> readProperties(const uint8_t* data, size_t size)
{
    std::list<Vexmar::UGCContentProperty> properties;
    size_t at = 0;
    while (at + 2 <= size) {
        const uint32_t id = data[at];
        const uint8_t type = data[at + 1];
        at += 2;
        Vexmar::Variant value;
        if (type == 2) {
            if (at >= size)
                break;
            const size_t length = data[at++];
            if (at + length > size)
                break;
            value = Vexmar::Variant(std::string(reinterpret_cast<const char*>(data + at), length).c_str());
            at += length;
        } else {
            if (at + 8 > size)
                break;
            const uint64_t word = take64(data + at);
            at += 8;
            switch (type % 5) {
            case 0:
                value = Vexmar::Variant(static_cast<Vexmar::qInt64>(word));
                break;
            case 1:
                value = Vexmar::Variant(static_cast<Vexmar::qUnsignedInt64>(word));
                break;
            case 3:
                value = Vexmar::Variant(Vexmar::DateTime(word));
                break;
            default: {
                double number = 0;
                std::memcpy(&number, &word, sizeof number);
                value = Vexmar::Variant(number);
                break;
            }
            }
        }
        properties.push_back(Vexmar::UGCContentProperty(id, value));
    }
    return properties;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t rest = size - 2;
    size_t blobSize = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
    if (blobSize > rest)
        blobSize = rest;
    const uint8_t* blob = data + 2;

    uint8_t copy[64];
    Pallastre::PalUGCDownloadedMetaData record;
    record.metadataBlobBuffer = copy;
    record.metadataBlobCapacity = sizeof copy;
    const bool read = kz::online::readMetadataBlob(blob, static_cast<uint32_t>(blobSize), record);
    if (record.metadataBlobSize != static_cast<int32_t>(blobSize))
        std::abort();
    if (blobSize > 0 && record.blobKind != blob[0])
        std::abort();
    if (blobSize <= sizeof copy && blobSize > 0 && std::memcmp(copy, blob, blobSize) != 0)
        std::abort();
    if (record.description.getLength() + 14u > blobSize && record.description.getLength() > 0)
        std::abort();
    if (!read && (record.scoreFormats != 0 || !record.description.isEmpty()))
        std::abort();

    const std::list<Vexmar::UGCContentProperty> properties = readProperties(blob + blobSize, rest - blobSize);
    kz::online::readContentProperties(blobSize + 1, 1234, properties, record);
    if (record.creator != 1234 || record.name.getLength() > size || record.secondName.getLength() > size)
        std::abort();

    Vexmar::UGCContentWithMetadataBlob content;
    content.m_idContent = blobSize + 1;
    content.m_pidCreator = 1234;
    if (blobSize > 0)
        content.m_bufMetadata.Write(blob, static_cast<uint32_t>(blobSize));
    content.m_lstProperties = properties;
    Pallastre::PalUGCDownloadedMetaData found;
    const bool readFound = kz::online::readContentWithBlob(content, found);
    if (readFound != read || found.metadataBlobSize != record.metadataBlobSize || !(found.name == record.name) ||
        found.scoreFormats != record.scoreFormats || found.flags != record.flags || found.rating != record.rating)
        std::abort();
    return 0;
}
