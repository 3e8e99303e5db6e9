/*
 * Decodes a JPEG held in memory into tightly packed RGB rows through libjpeg. A fatal library
 * error jumps back into decode_jpeg, which frees the decoder, empties the image and returns false.
 */
#include "kz/swf/render/jpeg_decoder.h"

#include "kz/base/kzLogSink.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace gameswf {

namespace {

// The library reports a fatal error through error_exit, which must not return.
struct jpeg_failure {
    // Must stay the first member: on_fatal_error casts the library's pointer to it back to the
    // whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

void on_fatal_error(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<jpeg_failure*>(info->err)->jump, 1);
}

// Replaces the library's default, which prints to stderr.
void on_message(j_common_ptr) {}

} // namespace

bool decode_jpeg(const uint8_t* data, size_t size, image_rgb& out)
{
    out = {};
    // The upper bound keeps the size intact where unsigned long has 32 bits.
    if (data == nullptr || size == 0 || size > 0xFFFFFFFFu) {
        KZ_LOG_WARNING("JPEG image refused: %zu bytes\n", size);
        return false;
    }
    jpeg_decompress_struct info;
    jpeg_failure failure;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = on_fatal_error;
    failure.manager.output_message = on_message;
    // Everything the jump may cross is made before it is set; the image is cleared on failure.
    if (setjmp(failure.jump) != 0) {
        jpeg_destroy_decompress(&info);
        out = {};
        KZ_LOG_WARNING("JPEG image refused: the decoder failed\n");
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Checked on the header's size, before pixel memory is allocated; the 64-bit product cannot
    // wrap.
    if (static_cast<int64_t>(info.image_width) * info.image_height > kMaxJpegPixels) {
        KZ_LOG_WARNING("JPEG image refused: %u x %u pixels\n", info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Set after jpeg_read_header, which fills in a default, and before jpeg_start_decompress,
    // which uses it.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height) * 3);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out again on
        // each turn.
        JSAMPROW row = &out.pixels[static_cast<size_t>(info.output_scanline) * static_cast<size_t>(out.width) * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace gameswf
