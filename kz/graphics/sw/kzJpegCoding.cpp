/*
 * Converts between 32-bit pixels and JPEG images held in memory, using libjpeg. encode and decode
 * each clear a record, install the error handling, run the library below a set-jump point and then
 * destroy the library object whether or not the run succeeded. Fatal errors and images with too
 * many scans jump back to that point and end as false. Pixels are stored as blue, green, red and a
 * fourth byte, which encoding drops and decoding sets to 255.
 */
#include "kz/graphics/sw/kzJpegCoding.h"

#include "kz/base/kzLogSink.h"
#include "kz/thread/kzMutex.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace kz::graphics::jpeg {

namespace {

// Scans beyond this many mark an image built to keep the decoder busy.
constexpr int kMaxScans = 256;

// The library reports a fatal error by calling error_exit, which must not return: it jumps back to
// the set-jump point of the call that started the work. The functions between that point and the
// library hold only plain records, since a long jump skips destructors.
struct JpegFailure {
    // Must stay the first member: jumpBack casts the library's pointer to it back to the whole
    // record.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

[[noreturn]] void onFatalError(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    KZ_LOG_ERROR("JPEG error: %s\n", message);
    jumpBack(info);
}

void onMessage(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX] = {};
    (*info->err->format_message)(info, message);
    KZ_LOG_WARNING("JPEG warning: %s\n", message);
}

void onProgress(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    // Scan 256 still passes and 257 is refused. The cast is valid only because compressors have
    // returned above.
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        KZ_LOG_ERROR("JPEG image has more than %d scans\n", kMaxScans);
        jumpBack(info);
    }
}

void attachFailure(JpegFailure& failure, jpeg_error_mgr*& field)
{
    // Fills in all the default handlers, so the two replacements must come after it. The default
    // error_exit would end the process.
    field = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = onFatalError;
    failure.manager.output_message = onMessage;
}

// Must hold plain data only, as prepare clears it with memset.
struct Encoding {
    jpeg_compress_struct info;
    JpegFailure failure;
    const uint8_t* pixels;
    uint32_t width;
    uint32_t height;
    int quality;
    unsigned char* output;
    unsigned long outputSize;
};

void compressRows(Encoding& s)
{
    // Output starts null with size 0, so the library allocates the buffer with malloc; encode
    // therefore releases it with free.
    jpeg_mem_dest(&s.info, &s.output, &s.outputSize);
    s.info.image_width = s.width;
    s.info.image_height = s.height;
    s.info.input_components = 3;
    s.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&s.info);
    jpeg_set_quality(&s.info, s.quality, TRUE);
    jpeg_start_compress(&s.info, TRUE);
    JSAMPARRAY row = (*s.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.info), JPOOL_IMAGE, s.width * 3, 1);
    while (s.info.next_scanline < s.height) {
        // Taken before the write, which advances next_scanline.
        const uint8_t* in = s.pixels + size_t(s.info.next_scanline) * s.width * 4;
        for (uint32_t k = 0; k < s.width; ++k) {
            row[0][3 * k] = in[4 * k + 2];
            row[0][3 * k + 1] = in[4 * k + 1];
            row[0][3 * k + 2] = in[4 * k];
        }
        jpeg_write_scanlines(&s.info, row, 1);
    }
    jpeg_finish_compress(&s.info);
}

bool runEncoding(Encoding& s)
{
    // Gives 0 when set and 1 after a jump. The record belongs to the caller, so what the library
    // stored in it is still there for the clean-up.
    if (setjmp(s.failure.jump))
        return false;
    jpeg_create_compress(&s.info);
    compressRows(s);
    return true;
}

struct Decoding {
    jpeg_decompress_struct info;
    JpegFailure failure;
    jpeg_progress_mgr progress;
    const uint8_t* bytes;
    size_t size;
    uint32_t width;
    uint32_t height;
    uint8_t* pixels;
};

bool decompressRows(Decoding& s)
{
    jpeg_mem_src(&s.info, s.bytes, static_cast<unsigned long>(s.size));
    jpeg_read_header(&s.info, TRUE);
    // The caller's buffer is taken to hold width x height x 4 bytes, so a mismatch must stop
    // before any row is written.
    if (s.info.image_width != s.width || s.info.image_height != s.height) {
        KZ_LOG_ERROR("JPEG image of %u x %u where %u x %u was expected\n", unsigned(s.info.image_width),
                     unsigned(s.info.image_height), unsigned(s.width), unsigned(s.height));
        return false;
    }
    // Set after the header is read, which chooses the default colour space, and before
    // decompression starts.
    s.info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&s.info);
    if (s.info.output_components != 3 || s.info.output_width != s.width) {
        KZ_LOG_ERROR("JPEG image does not decode to red, green and blue\n");
        return false;
    }
    JSAMPARRAY row = (*s.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.info), JPOOL_IMAGE, s.width * 3, 1);
    while (s.info.output_scanline < s.height) {
        uint8_t* out = s.pixels + size_t(s.info.output_scanline) * s.width * 4;
        if (jpeg_read_scanlines(&s.info, row, 1) != 1)
            return false;
        for (uint32_t k = 0; k < s.width; ++k) {
            out[4 * k] = row[0][3 * k + 2];
            out[4 * k + 1] = row[0][3 * k + 1];
            out[4 * k + 2] = row[0][3 * k];
            out[4 * k + 3] = 255;
        }
    }
    jpeg_finish_decompress(&s.info);
    return true;
}

bool runDecoding(Decoding& s)
{
    if (setjmp(s.failure.jump))
        return false;
    jpeg_create_decompress(&s.info);
    // Creating the object clears the library's record except for its error handler, so the monitor
    // can only be attached afterwards.
    s.info.progress = &s.progress;
    return decompressRows(s);
}

// A cleared coding record with the error handling in place, for an image of that size.
template <typename Coding>
void prepare(Coding& s, uint32_t width, uint32_t height)
{
    // Leaves the library's memory manager pointer null, so destroying works even when creation
    // failed.
    std::memset(&s, 0, sizeof(s));
    attachFailure(s.failure, s.info.err);
    s.width = width;
    s.height = height;
}

} // namespace

thread::Mutex& codingLock()
{
    // Made on first use and never deleted. encode and decode do not take it themselves.
    static thread::Mutex* const lock = thread::Mutex::create(thread::Mutex::TypeRecursive);
    return *lock;
}

bool encode(const uint8_t* pixels, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>& out)
{
    out.clear();
    if (pixels == nullptr || width == 0 || height == 0)
        return false;
    Encoding s;
    prepare(s, width, height);
    s.pixels = pixels;
    s.quality = quality;
    const bool encoded = runEncoding(s);
    // Also needed after a failure; it frees the row buffer taken from the library's image pool.
    jpeg_destroy_compress(&s.info);
    if (encoded && s.output != nullptr)
        out.assign(s.output, s.output + s.outputSize);
    std::free(s.output);
    return encoded;
}

bool decode(const uint8_t* bytes, size_t size, uint32_t width, uint32_t height, uint8_t* pixels)
{
    if (bytes == nullptr || size == 0 || pixels == nullptr || width == 0 || height == 0) {
        KZ_LOG_ERROR("JPEG image is empty\n");
        return false;
    }
    Decoding s;
    prepare(s, width, height);
    s.progress.progress_monitor = onProgress;
    s.bytes = bytes;
    s.size = size;
    s.pixels = pixels;
    // A failure part way leaves the rows already decoded in pixels.
    const bool decoded = runDecoding(s);
    jpeg_destroy_decompress(&s.info);
    return decoded;
}

} // namespace kz::graphics::jpeg
