/*
 * Fills software textures from a stream in three steps that must run in file order, because each
 * continues where the last stopped: the header, the table of level sizes, then the pixels. The
 * sizes are summed into offsets and checked before the data object exists. Pixels already in the
 * texture's format are read straight into level 0, while others go through _convertTextureData,
 * which moves channels pixel by pixel and rescales the offsets to the new pixel size.
 */
#include "kz/graphics/sw/kzTextureLoaderSW.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFileStream.h"
#include "kz/graphics/kzPixelInfo.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace kz::graphics {

namespace {

// The conversion loop reads and writes whole 16- or 32-bit units, and this check also keeps a zero
// bit count out of its divisions.
bool isSupportedUnit(uint32_t bits)
{
    return bits == 16 || bits == 32;
}

// Every size is checked against what the stream holds before anything is allocated.
bool readLevelOffsets(InputStream& in, int16_t levels, std::vector<int32_t>& offsets, uint64_t& total)
{
    ByteReader reader(in);
    if (!reader.need(4LL * levels))
        return false;
    offsets.resize(size_t(levels));
    total = 0;
    // Each offset is the sum of the sizes before it: sizes 4096, 1024 and 256 give offsets 0, 4096
    // and 5120 and a total of 5376.
    for (int32_t& offset : offsets) {
        offset = int32_t(total);
        total += reader.u32();
        // Tested after each addition, so the signed offsets and the later cast of the total to int
        // cannot overflow.
        if (total > uint64_t(std::numeric_limits<int32_t>::max()))
            return false;
    }
    // The size table has been read by now, so what remains must cover the pixels alone.
    return reader.ok() && total <= uint64_t(std::max(0, reader.remaining()));
}

void unsupported()
{
    KZ_LOG_ERROR("LOAD: Unsupported texture format\n");
}

} // namespace

bool readTextureFileHeader(InputStream& in, TextureFileHeader& header)
{
    // The reads follow the disk order. Success is tested once at the end, so on false the header
    // may be partly filled.
    ByteReader reader(in);
    header.m_format = reader.u32();
    header.m_encoding = reader.u32();
    header.m_width = reader.u32();
    header.m_height = reader.u32();
    header.m_levels = reader.i16();
    header.m_flags = reader.u16();
    header.m_reserved20 = reader.u32();
    header.m_reserved24 = reader.u32();
    reader.bytes(header.m_reserved28, sizeof(header.m_reserved28));
    return reader.ok();
}

TextureFileHeader _loadTextureHeader(const char* name)
{
    TextureFileHeader header;
    std::unique_ptr<FileInputStream> in(new FileInputStream(name != nullptr ? name : "", 0));
    if (!in->isValid())
        in.reset(new FileInputStream(kMissingImagePath, 0));
    // A fresh header is returned here because a short read may have left values in this one.
    if (!in->isValid() || !readTextureFileHeader(*in, header))
        return TextureFileHeader();
    return header;
}

uint32_t convertPixel(uint32_t pixel, const PixelInfo& from, const PixelInfo& to)
{
    uint32_t result = 0;
    for (int channel = 0; channel < 4; ++channel)
        result |= PixelInfo::moveChannel(pixel, from, to, PixelInfo::Channel(channel));
    return result;
}

TextureDataSWRaw* _loadTextureData(InputStream& in, Texture& texture, const TextureFileHeader& header,
                                   uint32_t wantedFormat, bool cropped)
{
    (void)wantedFormat;
    // A negative level count must stop here: it would become a huge size_t when the offsets are
    // resized.
    if (header.m_encoding != 0 || cropped || header.m_levels < 0) {
        unsupported();
        return nullptr;
    }
    std::vector<int32_t> offsets;
    uint64_t total = 0;
    if (!readLevelOffsets(in, header.m_levels, offsets, total)) {
        const char* name = texture.getName().getData();
        KZ_LOG_ERROR("LOAD: Texture %s: level sizes do not fit the file\n", name != nullptr ? name : "");
        return nullptr;
    }
    const PixelInfo source = TextureDataSW::definePixelInfo(header.m_format);
    const PixelInfo target = TextureDataSW::definePixelInfo(texture.getFormat());
    const bool convert = header.m_format != texture.getFormat();
    if (convert && (!isSupportedUnit(source.m_bitsPerPixel) || !isSupportedUnit(target.m_bitsPerPixel))) {
        unsupported();
        return nullptr;
    }

    // Created after the checks above, so a rejected file leaves the texture as it was.
    auto* data = new TextureDataSWRaw(texture);
    if (header.m_flags != 0)
        data->setFlag(1);
    // These are offsets into the stored pixels; a conversion rescales them in place.
    int32_t* table = data->allocateTable(uint32_t(offsets.size()));
    for (size_t i = 0; i < offsets.size(); ++i)
        table[i] = offsets[i];
    texture.setLevelCount(header.m_levels);
    if (convert) {
        _convertTextureData(in, *data, header, uint32_t(total));
        return data;
    }
    uint8_t* pixels = data->allocateLevel0(uint32_t(total));
    ByteReader levels(in);
    levels.bytes(pixels, int(total));
    return data;
}

bool _convertTextureData(InputStream& in, TextureDataSWRaw& data, const TextureFileHeader& header, uint32_t total)
{
    const PixelInfo from = TextureDataSW::definePixelInfo(header.m_format);
    const PixelInfo& to = *data.getPixelInfo();
    const uint32_t srcBits = from.m_bitsPerPixel;
    const uint32_t dstBits = to.m_bitsPerPixel;
    // The size ratio in 8.8 fixed point: from 16 to 32 bits it is 512, so 1000 bytes become 1000 *
    // 512 >> 8 = 2000; from 32 to 16 it is 128, giving 500.
    const uint64_t bytes = (uint64_t(total) * ((((uint64_t(dstBits) * 65536) / srcBits) >> 8))) >> 8;
    uint8_t* pixels = data.allocateLevel0(uint32_t(bytes));
    // Whole source pixels: 10 bytes at 32 bits give 2, and the last 2 bytes stay unread.
    const uint64_t count = uint64_t(total) * 8 / srcBits;
    ByteReader reader(in);
    ByteWriter out(pixels, int(bytes));
    for (uint64_t i = 0; i < count; ++i) {
        const uint32_t pixel = srcBits == 16 ? reader.u16() : reader.u32();
        // With flags set, the low 12 bits are kept where they are and just the alpha channel is
        // moved.
        const uint32_t moved = header.m_flags != 0
                                   ? (pixel & 0xFFF) | PixelInfo::moveChannel(pixel, from, to, PixelInfo::Alpha)
                                   : convertPixel(pixel, from, to);
        if (dstBits == 16)
            out.u16(uint16_t(moved));
        else
            out.u32(moved);
    }
    // Byte offsets scale by the ratio of the sizes; dividing first would drop offsets that are not
    // a multiple of the source's bits.
    int32_t* table = data.getTable();
    // Widened to 64 bits before multiplying. From 16 to 32 bits an offset of 5120 becomes 10240.
    for (uint32_t i = 0; i < data.getTableSize(); ++i)
        table[i] = int32_t(uint64_t(uint32_t(table[i])) * dstBits / srcBits);
    return reader.ok();
}

Texture* _postLoadTexture(const TextureFileHeader& header, Texture* texture, int32_t a, int32_t b, int32_t c)
{
    (void)header, (void)a, (void)b, (void)c;
    return texture;
}

} // namespace kz::graphics
