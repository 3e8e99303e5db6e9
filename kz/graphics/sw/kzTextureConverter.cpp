/*
 * Converts a whole texture, level by level, into a new texture of another pixel format. The target
 * format picks the route: plain formats are written pixel by pixel, while block and JPEG targets
 * are encoded from format-2 pixels, which asFormat2 supplies. Block and JPEG sources are likewise
 * decoded to format 2 first and converted on from there if needed. The dither setting is a member
 * that convert sets before anything reads it, so nested conversions have to preserve it. Returned
 * textures carry a reference that belongs to the caller, and null means that no conversion was
 * made.
 */
#include "kz/graphics/sw/kzTextureConverter.h"

#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/kzTexturePalette.h"
#include "kz/graphics/sw/kzDXTJob.h"
#include "kz/graphics/sw/kzJpegCoding.h"
#include "kz/graphics/sw/kzLevelAccess.h"
#include "kz/graphics/sw/kzPaletteConverter.h"
#include "kz/graphics/sw/kzPixelCursor.h"
#include "kz/graphics/sw/kzTextureBlocks.h"
#include "kz/graphics/sw/kzTextureDataSWRaw.h"
#include "kz/system/kzServiceRegistry.h"
#include "kz/thread/kzMutex.h"
#include "kz/thread/kzWorkManager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace kz::graphics {

using namespace level_access;

namespace {

// A format-38 level: JPEG byte count, level 0's width and height, then the JPEG bytes.
constexpr uint64_t kJpegRecordHeader = 12;

bool hasPixelsToConvert(const Texture& source)
{
    // Only the data object is tested here. Single levels may still lack pixels, so the loops below
    // check each level's pointer themselves.
    if (source.getData() != nullptr)
        return true;
    KZ_LOG_ERROR("Texture \"%s\" has no pixels to convert\n", source.getName().getData());
    return false;
}

// A level that a decoder turns into format-2 pixels of the same size.
struct DecodedLevel {
    // Both pointers are borrowed from the textures, which must outlive this struct.
    const uint8_t* from = nullptr;
    uint64_t fromBytes = 0;
    uint8_t* to = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
};

// False for a level without pixels on either side, an empty one, or a target too small for it.
bool findDecodedLevel(const Texture& source, const Texture& target, int32_t level, DecodedLevel& out)
{
    // The fields are filled in before the test, so they mean something only when the result is
    // true.
    out.from = pixelsOfLevel(source, level);
    out.fromBytes = bytesOfLevel(source, level);
    out.to = pixelsOfLevel(target, level);
    out.width = sideOfLevel(source.getWidth(), level);
    out.height = sideOfLevel(source.getHeight(), level);
    // The target needs four bytes a pixel, so a 5x3 level needs 60. The source's byte count is not
    // tested here; each decoder deals with a short source in its own way.
    return out.from != nullptr && out.to != nullptr && out.width != 0 && out.height != 0 &&
           bytesOfLevel(target, level) >= uint64_t(out.width) * out.height * 4;
}

// A channel plus its carried error can leave 0-255, and PixelCursor::write8 masks instead of
// clamping: 270 would turn into 14, and -5 into 251.
uint32_t clampChannel(int32_t value)
{
    return uint32_t(std::clamp(value, 0, 255));
}

} // namespace

// Creates an empty texture with the source's size, depth and level count.
Texture* TextureConverter::makeTarget(const Texture& source, int32_t type, uint32_t format)
{
    auto* target = new Texture(TextureStorageCpu, "", type, source.getWidth(), source.getHeight(), source.getDepth(),
                               format, nullptr, 0, levelsOf(source));
    // The pointer is not kept because the data is built on the texture; callers reach it
    // afterwards through getData().
    new TextureDataSWRaw(*target);
    return target;
}

Texture* TextureConverter::asFormat2(Texture& source)
{
    if (!hasPixelsToConvert(source))
        return nullptr;
    // A format-2 source is returned itself and not copied, so the result may share its pixels with
    // the source. The added reference lets callers release the result in the same way in both
    // cases.
    if (source.getFormat() == code(PixelFormat::Bgra8)) {
        source.addRef(); // the caller's reference
        return &source;
    }
    // The nested convert overwrites m_dither with false. Putting the old value back keeps the
    // setting of the conversion that called this one.
    const bool dither = m_dither;
    Texture* converted = convert(source, 2, false);
    m_dither = dither;
    return converted;
}

Texture* TextureConverter::convert(Texture& source, uint32_t format, bool dither)
{
    // Must come before the dispatch, since convertPixels, compressBlocks and the palette route all
    // read the member.
    m_dither = dither;
    if (!hasPixelsToConvert(source))
        return nullptr;
    if (format != source.getFormat()) {
        Texture* converted = convertFormat(source, format);
        if (converted != nullptr)
            copyRegions(source, *converted);
        return converted;
    }
    // The same format: every level copied whole.
    Texture* copy = makeTarget(source, source.getType(), format);
    for (int32_t level = 0; level < levelsOf(source); ++level) {
        const uint8_t* from = pixelsOfLevel(source, level);
        uint8_t* to = pixelsOfLevel(*copy, level);
        // The smaller of the two sizes bounds the copy, so neither level is overrun if they
        // differ.
        const uint64_t bytes = std::min(bytesOfLevel(source, level), bytesOfLevel(*copy, level));
        if (from != nullptr && to != nullptr && bytes != 0)
            std::memcpy(to, from, bytes);
    }
    copyRegions(source, *copy);
    // Palette pixels are only indices, so the copy needs the colours as well. It gets a palette
    // object of its own.
    if (const TexturePalette* palette = source.getData()->getPalette())
        copy->getData()->setPalette(new TexturePalette(*palette));
    return copy;
}

Texture* TextureConverter::convertFormat(Texture& source, uint32_t format)
{
    if (!hasPixelsToConvert(source))
        return nullptr;
    // Selects by target format alone; the source format is looked at further down each route.
    switch (format) {
    case code(PixelFormat::Bgr8):
    case code(PixelFormat::Bgra8):
    case code(PixelFormat::B5G6R5):
    case code(PixelFormat::Bgra4):
    case code(PixelFormat::Bgr5A1):
    case code(PixelFormat::Rgba8):
    case code(PixelFormat::Rgb8):
    case code(PixelFormat::R5G6B5):
    case code(PixelFormat::Rgba4):
    case code(PixelFormat::Rgb5A1):
    case code(PixelFormat::Alpha8):
    case code(PixelFormat::R8):
        return convertUncompressed(source, format);
    case code(PixelFormat::Block1):
    case code(PixelFormat::Block2):
    case code(PixelFormat::Block3):
    case code(PixelFormat::Block4):
    case code(PixelFormat::Block5):
        return compressBlocks(source, format);
    case kJpegFormat:
        return encodeJpeg(source);
    case code(PixelFormat::Palette8):
    case code(PixelFormat::Palette4):
    case code(PixelFormat::Palette2):
    case code(PixelFormat::Palette5A3):
        // Built for this one call from the current settings, including the dither flag that
        // convert has just set.
        return PaletteConverter(m_dither, m_learningScale, m_paletteFormat).convert(source, format);
    // Some formats can be read as a source but not produced, such as Rgb10A2, which
    // PixelCursor::read8 handles and write8 does not.
    default:
        KZ_LOG_ERROR("No conversion to pixel format %u\n", format);
        return nullptr;
    }
}

Texture* TextureConverter::convertUncompressed(Texture& source, uint32_t target)
{
    Texture* converted = makeTarget(source, source.getType(), target);
    const uint32_t from = source.getFormat();
    // For these source formats the caller gets the new texture with no pixels written into it, not
    // null.
    if (from < 1 || from > 40 || from == 32 || source.getData() == nullptr)
        return converted;
    // Block and JPEG levels have no separately stored pixels for a cursor to stand on, so they go
    // through a decoder.
    if (blocks::isBlockFormat(from) || from == kJpegFormat)
        decodeInto(source, *converted);
    else
        convertPixels(source, *converted);
    return converted;
}

void TextureConverter::decodeInto(Texture& source, Texture& target)
{
    // The decoders write format-2 pixels; any other target takes them converted.
    Texture* decoded = &target;
    // Owns the intermediate texture and releases it on return; it stays empty when the decoder can
    // write straight into the target.
    Ref<Texture> made;
    if (target.getFormat() != code(PixelFormat::Bgra8)) {
        made = Ref<Texture>::adopt(makeTarget(source, source.getType(), 2));
        decoded = made.get();
    }
    if (source.getFormat() == kJpegFormat)
        decodeJpeg(source, *decoded);
    else
        decodeBlocks(source, *decoded);
    if (made)
        convertPixels(*made, target);
}

void TextureConverter::convertPixels(Texture& source, Texture& target)
{
    const uint32_t targetFormat = target.getFormat();
    // Depth counts for volume textures only; any other type is walked as a single slice.
    const bool volume = source.getType() == TextureTypeVolume;
    const int32_t levels = std::min(levelsOf(source), levelsOf(target));
    for (int32_t level = 0; level < levels; ++level) {
        uint8_t* from = pixelsOfLevel(source, level);
        uint8_t* to = pixelsOfLevel(target, level);
        if (from == nullptr || to == nullptr)
            continue;
        const uint64_t width = sideOfLevel(source.getWidth(), level);
        const uint64_t height = sideOfLevel(source.getHeight(), level);
        const uint64_t depth = volume ? sideOfLevel(source.getDepth(), level) : 1;
        // The pixel count that both sides can hold. Pixels at or past it are skipped, so a level
        // shorter than its dimensions is neither read nor written beyond its end.
        const uint64_t fit = std::min(pixelsThatFit(source, level), pixelsThatFit(target, level));
        const PixelCursor reader(from, source.getFormat(), &source);
        const PixelCursor writer(to, targetFormat, &target);
        // The error of each channel runs on from pixel to pixel across rows and slices of a level.
        int32_t error[4] = {0, 0, 0, 0};
        for (uint64_t z = 0; z < depth; ++z) {
            for (uint64_t y = 0; y < height; ++y) {
                for (uint64_t x = 0; x < width; ++x) {
                    // Rows follow each other, then slices. In a level 4 wide and 2 high, x = 1, y
                    // = 1, z = 1 is pixel 4 + 1 + 8 = 13.
                    const uint64_t p = width * y + x + width * z * height;
                    if (p >= fit)
                        continue;
                    // Cleared for each pixel because read8 leaves its outputs alone for formats it
                    // cannot read; the previous pixel's colour would otherwise carry over.
                    uint32_t red = 0, green = 0, blue = 0, alpha = 0;
                    reader.at(int32_t(p)).read8(red, green, blue, alpha);
                    const PixelCursor out = writer.at(int32_t(p));
                    // Formats 2 and Rgba8 keep all eight bits of each channel, so there is no
                    // rounding error to spread, and both skip the cursor's format switch and the
                    // dithering.
                    if (targetFormat == code(PixelFormat::Bgra8)) {
                        pixel_detail::store(out.getPointer(), blue | green << 8 | red << 16 | alpha << 24, 4);
                        continue;
                    }
                    if (targetFormat == code(PixelFormat::Rgba8)) {
                        pixel_detail::store(out.getPointer(), red | green << 8 | blue << 16 | alpha << 24, 4);
                        continue;
                    }
                    const uint32_t channel[4] = {red, green, blue, alpha};
                    out.write8(clampChannel(int32_t(red) + error[0]), clampChannel(int32_t(green) + error[1]),
                               clampChannel(int32_t(blue) + error[2]), clampChannel(int32_t(alpha) + error[3]));
                    if (!m_dither)
                        continue;
                    // Reading the pixel back shows what the format really kept. For a constant red
                    // of 100 in a 5-bit field, 12 is stored and reads as 98, leaving an error of
                    // 2. The next pixel tries 102, also reads 98, and the error becomes 4. The
                    // third tries 104, stores 13, reads 106, and the error falls to -2.
                    uint32_t written[4] = {0, 0, 0, 0};
                    out.read8(written[0], written[1], written[2], written[3]);
                    for (int k = 0; k < 4; ++k)
                        error[k] += int32_t(channel[k]) - int32_t(written[k]);
                }
            }
        }
    }
}

void TextureConverter::decodeBlocks(Texture& source, Texture& target)
{
    const uint32_t format = source.getFormat();
    const uint32_t blockBytes = blocks::decodedBlockBytes(format);
    // The decoder produces format-2 words and scatterBlock stores four bytes for each, so any
    // other target layout is refused.
    if (blockBytes == 0 || target.getFormat() != code(PixelFormat::Bgra8))
        return;
    const int32_t levels = std::min(levelsOf(source), levelsOf(target));
    for (int32_t level = 0; level < levels; ++level) {
        DecodedLevel part;
        if (!findDecodedLevel(source, target, level, part))
            continue;
        // Blocks are taken in order from the level's bytes; a level smaller than its blocks reads
        // zeros past its end.
        uint64_t offset = 0;
        for (uint32_t y = 0; y < part.height; y += 4) {
            // The offset moves on with every block, partial ones at the right and bottom edges
            // included. A 5x5 level takes four blocks, and scatterBlock keeps just one pixel of
            // the last.
            for (uint32_t x = 0; x < part.width; x += 4, offset += blockBytes) {
                uint8_t block[blocks::kMaxBlockBytes] = {};
                if (offset < part.fromBytes)
                    std::memcpy(block, part.from + offset, std::min<uint64_t>(blockBytes, part.fromBytes - offset));
                uint32_t pixels[blocks::kBlockPixels];
                blocks::decodeBlock(format, block, pixels);
                blocks::scatterBlock(pixels, part.to, part.width, part.height, x, y);
            }
        }
    }
}

void TextureConverter::decodeJpeg(Texture& source, Texture& target)
{
    if (target.getFormat() != code(PixelFormat::Bgra8))
        return;
    // The same lock that encodeJpeg takes, held until all levels are done.
    thread::LockGuard hold(&jpeg::codingLock());
    const int32_t levels = std::min(levelsOf(source), levelsOf(target));
    for (int32_t level = 0; level < levels; ++level) {
        DecodedLevel part;
        if (!findDecodedLevel(source, target, level, part))
            continue;
        // Has to come before the subtraction below, which is unsigned and would wrap to a huge
        // number for a level of under 12 bytes.
        if (part.fromBytes < kJpegRecordHeader) {
            KZ_LOG_ERROR("JPEG level %d has no room for its record\n", level);
            continue;
        }
        // Only the byte count is read from the record. The dimensions passed to the decoder come
        // from the source texture's level, not from the record's width and height.
        const uint32_t length = ByteReader(part.from, 4).u32();
        // The count comes from the level's own data, so it is checked against the bytes behind the
        // header: a 100-byte level can hold at most 88 bytes of JPEG. A level that fails is logged
        // and skipped, and the others still go ahead.
        if (length > part.fromBytes - kJpegRecordHeader) {
            KZ_LOG_ERROR("JPEG level %d claims %u bytes where its level holds %llu\n", level, length,
                         (unsigned long long)(part.fromBytes - kJpegRecordHeader));
            continue;
        }
        if (!jpeg::decode(part.from + kJpegRecordHeader, length, part.width, part.height, part.to))
            KZ_LOG_ERROR("JPEG level %d of \"%s\" not decoded\n", level, source.getName().getData());
    }
}

Texture* TextureConverter::encodeJpeg(Texture& source)
{
    thread::LockGuard hold(&jpeg::codingLock());
    // Takes over the reference asFormat2 returns, whether that is the source itself or a temporary
    // copy, and drops it on every way out.
    const Ref<Texture> pixels = Ref<Texture>::adopt(asFormat2(source));
    if (pixels == nullptr)
        return nullptr;
    Texture* encoded = makeTarget(*pixels, TextureType2D, kJpegFormat);
    // The cast relies on makeTarget, which gives each texture a TextureDataSWRaw.
    auto& data = static_cast<TextureDataSW&>(*encoded->getData());
    const int quality = getJpegQuality();
    std::vector<uint8_t> image;
    for (int32_t level = 0; level < levelsOf(*pixels); ++level) {
        const uint8_t* from = pixelsOfLevel(*pixels, level);
        const uint32_t width = sideOfLevel(pixels->getWidth(), level);
        const uint32_t height = sideOfLevel(pixels->getHeight(), level);
        // The encoder is given only a pointer and the dimensions, so the level must really hold
        // four bytes for each pixel.
        if (from == nullptr || width == 0 || height == 0 || bytesOfLevel(*pixels, level) < uint64_t(width) * height * 4)
            continue;
        // The size limit keeps header and image together within 32 bits, so the count written to
        // the record is not cut short.
        if (!jpeg::encode(from, width, height, quality, image) || image.size() > UINT32_MAX - kJpegRecordHeader) {
            KZ_LOG_ERROR("JPEG level %d of \"%s\" not encoded\n", level, source.getName().getData());
            continue;
        }
        const uint64_t recordBytes = kJpegRecordHeader + image.size();
        // The level's size is known only once the image is encoded: a 500-byte image needs a
        // record of 512 bytes.
        uint8_t* record = data.resizeLevel(level, recordBytes);
        if (record == nullptr)
            continue;
        ByteWriter out(record, int(recordBytes));
        // Every level's record carries the width and height of level 0, not its own.
        out.u32(uint32_t(image.size())).u32(uint32_t(pixels->getWidth())).u32(uint32_t(pixels->getHeight()));
        out.bytes(image.data(), int(image.size()));
    }
    return encoded;
}

Texture* TextureConverter::compressBlocks(Texture& source, uint32_t target)
{
    if (!blocks::isBlockFormat(target))
        return nullptr;
    // Taken before asFormat2 so that the jobs get the setting this conversion was started with.
    const bool dither = m_dither;
    const Ref<Texture> pixels = Ref<Texture>::adopt(asFormat2(source));
    if (pixels == nullptr)
        return nullptr;
    Texture* compressed = makeTarget(*pixels, TextureType2D, target);
    auto& data = static_cast<TextureDataSW&>(*compressed->getData());
    auto* manager = getService<thread::WorkManager>();
    // The wait below needs every job to run: a pool without workers would never run them, so
    // they run here instead.
    if (manager != nullptr && manager->getWorkerCount() <= 0)
        manager = nullptr;
    // Shared between this method and the jobs, so it lives as long as any of them still holds it.
    auto tally = std::make_shared<DXTJob::Tally>();
    // Counts the jobs actually submitted. Skipped levels add nothing, so the wait below does not
    // hang on them.
    int32_t jobs = 0;
    for (int32_t level = 0; level < levelsOf(*pixels); ++level) {
        const TextureLevel* descriptor = pixels->getData()->getLevel(level);
        const uint32_t width = sideOfLevel(pixels->getWidth(), level);
        const uint32_t height = sideOfLevel(pixels->getHeight(), level);
        if (descriptor == nullptr || descriptor->m_pixels == nullptr || width == 0 || height == 0)
            continue;
        if (bytesOfLevel(*pixels, level) < uint64_t(width) * height * 4) {
            KZ_LOG_ERROR("Level %d of \"%s\" holds fewer pixels than its size\n", level, source.getName().getData());
            continue;
        }
        // One job for each row of blocks: a level 10 high gives jobs at y = 0, 4 and 8, the last
        // covering a partial row.
        for (uint32_t y = 0; y < height; y += 4) {
            thread::WorkManager::submit(manager, new DXTJob(target, *descriptor, dither, *pixels, y, 1u << level, data,
                                                            level, tally));
            ++jobs;
        }
    }
    // The jobs work from the format-2 pixels and write into the new texture's data. Returning
    // earlier would release those pixels under running jobs and hand the caller unfinished levels.
    tally->waitFor(jobs);
    return compressed;
}

} // namespace kz::graphics
