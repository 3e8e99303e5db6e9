/*
 * Reads PNG data from a stream into a texture and writes a texture out as PNG, both through
 * libpng. Errors leave by long jump, so each direction has three layers: an outer method that owns
 * the record and cleans up, a small function that sets the jump point, and an inner one whose
 * calls may fail. The record carries what was allocated across the jump. A read that fails once
 * the texture is set up still returns that texture.
 */
#include "kz/graphics/kzPNGImageLoader.h"

#include "kz/base/kzStream.h"
#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzTexture.h"
#include "kz/graphics/sw/kzTextureDataSW.h"

#include <png.h>

#include <csetjmp>
#include <cstdlib>

namespace kz::graphics {

namespace {

constexpr uint8_t kPngSignatureBytes[] = {137, 80, 78, 71, 13, 10, 26, 0};

// What the image library's calls share. The functions between a set-jump point and the library's
// calls hold only this plain record, since a long jump skips destructors.
struct PngRead {
    InputStream* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Texture* given = nullptr;
    Texture* texture = nullptr;
    bool withPixels = false;
    png_bytep* rows = nullptr;
};

struct PngWrite {
    OutputStream* stream = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Texture* texture = nullptr;
    TextureData* data = nullptr;
    int colourType = 0;
    bool blueFirst = false;
    png_bytep* rows = nullptr;
};

// libpng requires that an error handler does not return. The jump lands in runRead or runWrite,
// which then give false.
void onError(png_structp png, png_const_charp message)
{
    KZ_LOG_ERROR("PNG error: %s\n", message);
    png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp message)
{
    KZ_LOG_WARNING("PNG warning: %s\n", message);
}

// The image library's own memory: its row and chunk buffers stay far below this; a request above
// it comes from a lying length and fails as out of memory.
png_voidp allocate(png_structp, png_alloc_size_t size)
{
    return size <= PNGImageLoader::kMaxLibraryAllocation ? std::malloc(size) : nullptr;
}

void release(png_structp, png_voidp pointer)
{
    std::free(pointer);
}

// A short read has to become an error, since libpng takes a normal return to mean that the full
// length was delivered.
void readBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<InputStream*>(png_get_io_ptr(png));
    if (stream->read(data, int(length)) != int(length))
        png_error(png, "the image ends early");
}

void writeBytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* stream = static_cast<OutputStream*>(png_get_io_ptr(png));
    if (stream->write(data, int(length)) != int(length))
        png_error(png, "the stream refused bytes");
}

// The stream's own flush would empty a memory stream; files are flushed when they close.
void flushBytes(png_structp) {}

// Everything that may jump back: header, transformations, texture and rows.
void readImage(PngRead& s)
{
    // The reader and the limits must be in place before png_read_info, which already parses the
    // header and the chunks ahead of the pixels.
    png_set_read_fn(s.png, s.stream, readBytes);
    png_set_user_limits(s.png, PNGImageLoader::kMaxSide, PNGImageLoader::kMaxSide);
    // Chunks other than the image data are held whole in memory: bound their size and number.
    png_set_chunk_malloc_max(s.png, PNGImageLoader::kMaxChunkBytes);
    png_set_chunk_cache_max(s.png, PNGImageLoader::kMaxChunks);
    png_read_info(s.png, s.info);
    const int colourType = png_get_color_type(s.png, s.info);
    // These settings bring the image to 8-bit RGB or RGBA: 16-bit channels lose their low byte,
    // palettes and grey below 8 bits are expanded, and transparency stored for palette or grey
    // becomes alpha.
    png_set_strip_16(s.png);
    png_set_packing(s.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_PALETTE ||
        (colourType == PNG_COLOR_TYPE_GRAY_ALPHA))
        png_set_expand(s.png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(s.png);
    png_set_interlace_handling(s.png);
    // From here the info describes the converted rows. An 8-bit grey image with alpha, 10 pixels
    // wide, is stored as 20 bytes a row and now reports RGBA and 40.
    png_read_update_info(s.png, s.info);

    const uint32_t width = png_get_image_width(s.png, s.info);
    const uint32_t height = png_get_image_height(s.png, s.info);
    const uint32_t format =
        png_get_color_type(s.png, s.info) == PNG_COLOR_TYPE_RGB ? code(PixelFormat::Rgb8) : code(PixelFormat::Rgba8);
    const size_t pixelBytes = format == code(PixelFormat::Rgb8) ? 3 : 4;
    // The row pointers below are spaced by pixelBytes * width, so a longer row would run into the
    // next one and past the end of the last.
    if (png_get_rowbytes(s.png, s.info) != pixelBytes * width)
        png_error(s.png, "rows do not match the texture format");

    // Set before the pixels are read, so that a later failure still hands the texture back. A
    // failure above leaves it null, even when a texture was given.
    s.texture = s.given;
    if (s.texture == nullptr)
        s.texture = new Texture(TextureStorageCpu, "", int32_t(width), int32_t(height), format, nullptr, 0, 1);
    s.texture->setType(TextureType2D);
    s.texture->setExtent(int32_t(width), int32_t(height), 1);
    s.texture->setFormat(format);
    s.texture->setLevelCount(1);
    s.texture->setRegionCount(1);
    TextureRegion& region = s.texture->getRegions()[0];
    region = TextureRegion{};
    // The casts keep 16 bits, so kMaxSide has to stay at or below 65535.
    region.m_width = uint16_t(width);
    region.m_height = uint16_t(height);
    if (!s.withPixels)
        return;

    uint8_t* pixels = TextureDataSW::attachLevels(*s.texture).getLevel0()->m_pixels;
    if (pixels == nullptr)
        return;
    s.rows = new png_bytep[height];
    // Rows are packed without padding: for RGB with a width of 5, row 2 starts at byte 30.
    for (uint32_t r = 0; r < height; ++r)
        s.rows[r] = pixels + size_t(r) * pixelBytes * width;
    png_read_image(s.png, s.rows);
    // Reads the chunks after the pixels; an error here still leaves a texture with its rows
    // filled.
    png_read_end(s.png, nullptr);
}

// The function that sets the jump point must still be running when an error comes, which holds
// because readImage is called from here. The record lives in the caller, so a texture and rows
// stored before the jump are still there afterwards.
bool runRead(PngRead& s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    readImage(s);
    return true;
}

void writeImage(PngWrite& s)
{
    png_set_write_fn(s.png, s.stream, writeBytes, flushBytes);
    const uint32_t width = uint32_t(s.texture->getWidth());
    const uint32_t height = uint32_t(s.texture->getHeight());
    png_set_IHDR(s.png, s.info, width, height, 8, s.colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(s.png, s.info);
    png_set_packing(s.png);
    // Comes after png_write_info, as libpng asks of write transformations. The swap is made on
    // libpng's own copy of each row, so the texture keeps its byte order.
    if (s.blueFirst)
        png_set_bgr(s.png);
    uint32_t pitch = 0;
    uint8_t* pixels = s.data->lockLevel(0, &pitch, TextureData::kLockRead);
    if (pixels == nullptr)
        png_error(s.png, "level 0 cannot be locked");
    s.rows = new png_bytep[height];
    // The pitch comes from the lock and may exceed the pixel bytes of a row, so rows are stepped
    // by it and not by the width.
    for (uint32_t r = 0; r < height; ++r)
        s.rows[r] = pixels + size_t(r) * pitch;
    png_write_image(s.png, s.rows);
    png_write_end(s.png, nullptr);
    s.data->unlockLevel(0);
}

bool runWrite(PngWrite& s)
{
    if (setjmp(png_jmpbuf(s.png)))
        return false;
    writeImage(s);
    return true;
}

} // namespace

ImageSignature PNGImageLoader::getSignature() const
{
    return ImageSignature{sizeof(kPngSignatureBytes), kPngSignatureBytes};
}

Texture* PNGImageLoader::read(Texture* texture, InputStream& stream, bool withPixels)
{
    PngRead s;
    s.stream = &stream;
    s.given = texture;
    s.withPixels = withPixels;
    s.png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning, nullptr, allocate, release);
    if (s.png == nullptr)
        return nullptr;
    s.info = png_create_info_struct(s.png);
    // The result is not needed: s.texture already tells how far the read came.
    if (s.info != nullptr)
        runRead(s);
    png_destroy_read_struct(&s.png, s.info != nullptr ? &s.info : nullptr, nullptr);
    // Freed here because a jump out of readImage would skip a clean-up placed there.
    delete[] s.rows;
    return s.texture;
}

bool PNGImageLoader::save(OutputStream& stream, Texture& texture)
{
    PngWrite s;
    s.stream = &stream;
    s.texture = &texture;
    s.data = texture.getData();
    switch (texture.getFormat()) {
    case code(PixelFormat::Bgr8):
        s.colourType = PNG_COLOR_TYPE_RGB;
        s.blueFirst = true;
        break;
    case code(PixelFormat::Bgra8):
        s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        s.blueFirst = true;
        break;
    case code(PixelFormat::Rgba8):
        s.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
        break;
    // Other formats, Rgb8 among them, are refused before anything is written.
    default:
        return false;
    }
    if (s.data == nullptr || texture.getWidth() <= 0 || texture.getHeight() <= 0)
        return false;
    s.png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, onError, onWarning, nullptr, allocate, release);
    if (s.png == nullptr)
        return false;
    s.info = png_create_info_struct(s.png);
    const bool written = s.info != nullptr && runWrite(s);
    png_destroy_write_struct(&s.png, s.info != nullptr ? &s.info : nullptr);
    delete[] s.rows;
    // False may follow bytes already sent, since writeBytes passes them straight to the stream.
    return written;
}

} // namespace kz::graphics
