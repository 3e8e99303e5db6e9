#include "kz/graphics/kzTexImageLoader.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzMemoryStream.h"
#include "kz/compression/kzCompressorZLIB.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexLevelRuns.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <vector>

namespace kz::graphics {

namespace {

constexpr char kSignatures[][4] = {"TEX", "T3X", "T4X", "T5X", "T6X", "T7X", "T8X"};
constexpr int kVersionCount = 7;
constexpr uint8_t kTexSignatureBytes[] = {'T', '*', 'X'};
// The JPEG levels store their own byte count in a leading word, then width and height.
constexpr uint32_t kJpegFormat = code(kz::graphics::PixelFormat::JpegLevels);
constexpr uint32_t kJpegSizeBytes = 8;
constexpr int kZlibQuality = 127;

struct TexHeader {
    int version = 0;
    int32_t type = TextureType2D;
    uint32_t width = 0;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t format = 0;
    int32_t levelCount = 1;
    uint32_t regionCount = 0;
    std::vector<TextureRegion> regions;
    bool compressed = false;

    TexLevelRuns runs(int32_t level) const { return TexLevelRuns::of(type, format, width, height, depth, level); }
    // The file position of level i: smallest first from version 3 on.
    int32_t levelAt(int32_t i) const { return version >= 3 ? levelCount - 1 - i : i; }
};

// Logs why a file is refused, at the line that refuses it.
#define TEX_REFUSE(format, ...) KZ_LOG_ERROR("Texture file refused: " format "\n" __VA_OPT__(, ) __VA_ARGS__)

// Levels down to one pixel along the largest side.
int32_t mostLevels(uint32_t width, uint32_t height, uint32_t depth)
{
    uint32_t side = std::max({width, height, depth});
    int32_t levels = 1;
    while (side > 1) {
        side >>= 1;
        ++levels;
    }
    return levels;
}

// Formats whose pixels take less than a byte do not fit the file's one-byte-a-pixel runs.
bool isSubByteFormat(uint32_t format)
{
    return format == code(PixelFormat::Palette4) || format == code(PixelFormat::Palette2);
}

int findVersion(const uint8_t* signature)
{
    for (int version = 0; version < kVersionCount; ++version) {
        if (std::memcmp(signature, kSignatures[version], 3) == 0)
            return version;
    }
    return -1;
}

bool readHeader(ByteReader& in, TexHeader& header)
{
    uint8_t signature[3] = {};
    if (in.bytes(signature, 3) != 3)
        return false;
    header.version = findVersion(signature);
    if (header.version < 0)
        return false;
    header.type = header.version >= 5 ? int32_t(in.u8()) : int32_t(TextureType2D);
    header.width = in.u16();
    header.height = header.type >= TextureType2D ? in.u16() : 1;
    header.depth = header.type == TextureTypeVolume ? in.u16() : 1;
    header.format = in.u8();
    header.levelCount = header.version >= 2 ? in.u8() : 1;
    header.regionCount = in.u16();
    if (!in.ok()) {
        TEX_REFUSE("the header ends early");
        return false;
    }
    if (header.type > TextureTypeVolume) {
        TEX_REFUSE("type %d", header.type);
        return false;
    }
    if (header.width > uint32_t(TexImageLoader::kMaxSide) || header.height > uint32_t(TexImageLoader::kMaxSide) ||
        header.depth > uint32_t(TexImageLoader::kMaxDepth)) {
        TEX_REFUSE("size %u x %u x %u", header.width, header.height, header.depth);
        return false;
    }
    if (header.levelCount == 0 || header.depth == 0) {
        TEX_REFUSE("%d levels of %u slices", header.levelCount, header.depth);
        return false;
    }
    if (header.levelCount > mostLevels(header.width, header.height, header.depth)) {
        TEX_REFUSE("%d levels for %u x %u x %u", header.levelCount, header.width, header.height,
                   header.depth);
        return false;
    }
    if (isSubByteFormat(header.format)) {
        TEX_REFUSE("format %u is not stored in texture files", header.format);
        return false;
    }
    return true;
}

bool readRegions(ByteReader& in, TexHeader& header)
{
    const int recordBytes = header.version == 0 ? 12 : 18;
    if (!in.need(int64_t(header.regionCount) * recordBytes)) {
        TEX_REFUSE("%u regions past the end of the file", header.regionCount);
        return false;
    }
    header.regions.resize(header.regionCount);
    for (uint32_t i = 0; i < header.regionCount; ++i) {
        TextureRegion& region = header.regions[i];
        region.m_x = in.u16();
        region.m_y = in.u16();
        region.m_atlasValue0 = in.u16();
        region.m_atlasValue1 = in.u16();
        region.m_width = in.u16();
        region.m_height = in.u16();
        if (header.version == 0) {
            region.m_id = uint8_t(i);
            continue;
        }
        in.skip(4);
        region.m_id = in.u8();
        region.m_flag = in.u8();
    }
    return in.ok();
}

// The level data, and the memory the levels take, must fit what the rest of the file can hold:
// its bytes when stored, what they can inflate to when zlib- or JPEG-coded.
bool checkLevelBytes(ByteReader& in, TexHeader& header)
{
    const bool jpeg = header.format == kJpegFormat;
    if (!jpeg && header.version >= 4)
        header.compressed = in.boolean();
    uint64_t fileBytes = 0;
    uint64_t memory = 0;
    for (int32_t level = 0; level < header.levelCount; ++level) {
        const TexLevelRuns runs = header.runs(level);
        fileBytes += runs.fileBytes();
        memory += runs.m_capacity;
    }
    const uint64_t remaining = uint64_t(std::max(in.remaining(), 0));
    const bool coded = header.compressed || jpeg;
    const uint64_t limit = coded ? remaining * TexImageLoader::kMaxInflateRatio : remaining;
    const uint64_t needed = std::max(jpeg ? 0 : fileBytes, memory);
    if (!in.ok() || needed > limit || fileBytes > uint64_t(INT_MAX)) {
        TEX_REFUSE("%llu bytes of levels from %llu bytes of %s data", (unsigned long long)needed,
                   (unsigned long long)remaining, coded ? "coded" : "stored");
        return false;
    }
    return true;
}

void applyHeader(Texture& texture, const TexHeader& header)
{
    texture.setType(header.type);
    texture.setExtent(int32_t(header.width), int32_t(header.height), int32_t(header.depth));
    texture.setFormat(header.format);
    texture.setLevelCount(header.levelCount);
    texture.setRegionCount(header.regionCount);
}

// Reads the runs of every level from `in`, ending at a level that cannot be locked or where the data
// ends; runs outside a level's memory are passed over.
void readLevels(ByteReader& in, const TexHeader& header, TextureData& data)
{
    for (int32_t i = 0; i < header.levelCount && in.ok(); ++i) {
        const int32_t level = header.levelAt(i);
        const TexLevelRuns runs = header.runs(level);
        if (runs.fileBytes() == 0)
            continue;
        // A level without memory (narrower than a pixel) has its runs passed over.
        uint32_t pitch = 0;
        uint8_t* pixels = runs.m_capacity != 0 ? data.lockLevel(level, &pitch, 0) : nullptr;
        if (pixels == nullptr && runs.m_capacity != 0)
            return;
        for (uint64_t k = 0; k < runs.m_count && in.ok(); ++k) {
            if (pixels != nullptr && runs.fits(k))
                in.bytes(pixels + k * runs.m_stride, int(runs.m_length));
            else
                in.skip(int(runs.m_length));
        }
        if (pixels != nullptr)
            data.unlockLevel(level);
    }
}

void readCompressedLevels(ByteReader& in, const TexHeader& header, TextureData& data)
{
    uint64_t total = 0;
    for (int32_t level = 0; level < header.levelCount; ++level)
        total += header.runs(level).fileBytes();
    // Inflated straight from the file into a buffer of the levels' size, which bounds it; levels
    // past what inflated stay as allocated.
    MemoryStream levels(int(total), false, BaseStream::FLAG_BINARY);
    InputStream* packed = in.stream();
    compression::CompressorZLIB zlib;
    const int result = packed != nullptr ? zlib.decompress(*packed, levels, kZlibQuality) : compression::kResultCorrupt;
    if (result < 0)
        KZ_LOG_WARNING("Texture levels did not inflate whole (%d)\n", result);
    int size = 0;
    const unsigned char* bytes = levels.getReadBuffer(size);
    ByteReader inflated(bytes, size);
    readLevels(inflated, header, data);
}

// Whether a JPEG record of `length` bytes after the leading word fits a level of `capacity` bytes.
bool jpegRecordFits(uint64_t length, uint64_t capacity, int32_t level)
{
    if (capacity >= 4 && length <= capacity - 4)
        return true;
    KZ_LOG_ERROR("JPEG level %d of %llu bytes does not fit its %llu bytes\n",
                 level, (unsigned long long)length, (unsigned long long)capacity);
    return false;
}

// Each level: a length, then that many bytes after the level's leading word, which is set to the
// byte count of the JPEG data alone.
void readJpegLevels(ByteReader& in, const TexHeader& header, TextureDataSW& data)
{
    for (int32_t i = 0; i < header.levelCount; ++i) {
        const int32_t level = header.levelAt(i);
        const uint32_t length = in.u32();
        if (!in.ok() || length < kJpegSizeBytes)
            return;
        uint32_t pitch = 0;
        uint8_t* pixels = data.lockLevel(level, &pitch, 0);
        if (pixels == nullptr)
            return;
        uint64_t capacity = header.runs(level).m_capacity;
        // A record larger than the level's pixels (a small level's image) gets a level of its size,
        // when the file holds that many bytes.
        if (capacity < uint64_t(length) + 4 && uint64_t(in.remaining()) >= length) {
            if (uint8_t* grown = data.resizeLevel(level, uint64_t(length) + 4)) {
                pixels = grown;
                capacity = uint64_t(length) + 4;
            }
        }
        if (!jpegRecordFits(length, capacity, level)) {
            data.unlockLevel(level);
            return;
        }
        const bool whole = in.bytes(pixels + 4, int(length)) == int(length);
        if (whole) {
            const uint32_t jpegBytes = length - kJpegSizeBytes;
            std::memcpy(pixels, &jpegBytes, 4);
        }
        data.unlockLevel(level);
        if (!whole)
            return;
    }
}

} // namespace

ImageSignature TexImageLoader::getSignature() const
{
    return ImageSignature{sizeof(kTexSignatureBytes), kTexSignatureBytes};
}

Texture* TexImageLoader::read(Texture* texture, InputStream& stream, bool withPixels)
{
    ByteReader in(stream);
    TexHeader header;
    if (!readHeader(in, header))
        return nullptr;
    if (withPixels && (!readRegions(in, header) || !checkLevelBytes(in, header)))
        return nullptr;

    if (texture == nullptr)
        texture = new Texture(TextureStorageCpu, "", header.type, int32_t(header.width), int32_t(header.height),
                              int32_t(header.depth), header.format, nullptr, 0, header.levelCount);
    applyHeader(*texture, header);
    if (!withPixels)
        return texture;

    TextureDataSW& data = TextureDataSW::attachLevels(*texture);
    for (uint32_t i = 0; i < header.regionCount && int32_t(i) < texture->getRegions().getCount(); ++i)
        texture->getRegions()[int32_t(i)] = header.regions[i];
    if (header.format == kJpegFormat)
        readJpegLevels(in, header, data);
    else if (header.compressed)
        readCompressedLevels(in, header, data);
    else
        readLevels(in, header, data);
    return texture;
}

namespace {

void writeRegions(ByteWriter& out, const Texture& texture)
{
    const TextureRegionArray& regions = texture.getRegions();
    for (int32_t i = 0; i < regions.getCount(); ++i) {
        const TextureRegion& region = regions[i];
        out.u16(region.m_x).u16(region.m_y).u16(region.m_atlasValue0).u16(region.m_atlasValue1);
        out.u16(region.m_width).u16(region.m_height).u16(0).u16(0).u8(region.m_id).u8(region.m_flag);
    }
}

// Each level smallest first: its leading word n, then width, height and the n JPEG bytes.
void writeJpegLevels(ByteWriter& out, Texture& texture, TextureData& data)
{
    for (int32_t level = texture.getLevelCount() - 1; level >= 0; --level) {
        uint32_t pitch = 0;
        const uint8_t* pixels = data.lockLevel(level, &pitch, TextureData::kLockRead);
        if (pixels == nullptr)
            return;
        // A level the converter gave a record of its own size holds that many bytes.
        const auto* software = dynamic_cast<const TextureDataSW*>(&data);
        const uint64_t ownSize = software != nullptr ? software->getLevelSize(level) : 0;
        const uint64_t capacity = ownSize != 0 ? ownSize : TexLevelRuns::of(texture, level).m_capacity;
        const uint32_t jpegBytes = capacity >= 4 ? ByteReader(pixels, 4).u32() : 0;
        const uint64_t length = uint64_t(jpegBytes) + kJpegSizeBytes;
        if (!jpegRecordFits(length, capacity, level)) {
            data.unlockLevel(level);
            return;
        }
        out.u32(uint32_t(length)).bytes(pixels + 4, int(length));
        data.unlockLevel(level);
    }
}

// The runs of every level, smallest first; bytes past a level's memory are written as zero.
std::vector<uint8_t> collectLevels(Texture& texture, TextureData& data)
{
    std::vector<uint8_t> body;
    for (int32_t level = texture.getLevelCount() - 1; level >= 0; --level) {
        const TexLevelRuns runs = TexLevelRuns::of(texture, level);
        if (runs.fileBytes() == 0)
            continue;
        uint32_t pitch = 0;
        const uint8_t* pixels = runs.m_capacity != 0 ? data.lockLevel(level, &pitch, TextureData::kLockRead) : nullptr;
        if (pixels == nullptr && runs.m_capacity != 0)
            break;
        for (uint64_t k = 0; k < runs.m_count; ++k) {
            if (pixels != nullptr && runs.fits(k))
                body.insert(body.end(), pixels + k * runs.m_stride, pixels + k * runs.m_stride + runs.m_length);
            else
                body.insert(body.end(), runs.m_length, uint8_t(0));
        }
        if (pixels != nullptr)
            data.unlockLevel(level);
    }
    return body;
}

} // namespace

bool writeTexFile(Texture& texture, OutputStream& stream)
{
    auto* data = dynamic_cast<TextureDataSW*>(texture.getData());
    if (data == nullptr)
        return false;
    if (isSubByteFormat(texture.getFormat())) {
        KZ_LOG_ERROR("Format %u is not stored in texture files\n", texture.getFormat());
        return false;
    }
    const uint8_t type = texture.getType() == TextureType2D ? 2 : 3;
    ByteWriter out(stream);
    out.bytes(kSignatures[6], 3).u8(type).u16(uint16_t(texture.getWidth())).u16(uint16_t(texture.getHeight()));
    if (type == TextureTypeVolume)
        out.u16(uint16_t(texture.getDepth()));
    out.u8(uint8_t(texture.getFormat())).u8(uint8_t(texture.getLevelCount()));
    out.u16(uint16_t(texture.getRegions().getCount()));
    writeRegions(out, texture);
    if (texture.getFormat() == kJpegFormat) {
        writeJpegLevels(out, texture, *data);
        out.sync();
        return out.ok();
    }
    out.u8(1);
    out.sync();
    if (!out.ok())
        return false;
    std::vector<uint8_t> body = collectLevels(texture, *data);
    MemoryStream levels(body.data(), int(body.size()), BaseStream::FLAG_NOT_OWNER);
    compression::CompressorZLIB zlib;
    return zlib.compress(levels, stream, kZlibQuality, kZlibQuality) >= 0;
}

} // namespace kz::graphics
