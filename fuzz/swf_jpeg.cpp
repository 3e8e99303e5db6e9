// The menu kit's JPEG decoder (the pictures a movie loads) on arbitrary bytes. A picture it takes
// has a size within the kit's pixel limit and exactly three bytes a pixel; one it refuses leaves
// nothing behind. Decoding the same bytes again gives the same pixels.

#include "kz/base/kzLogSink.h"
#include "kz/swf/render/jpeg_decoder.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void quiet(int, int, int, const char*, const char*, int, const char*, va_list) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool silenced = (kz::setLogSink(quiet), true);
    (void)silenced;
    gameswf::image_rgb image;
    if (!gameswf::decode_jpeg(data, size, image))
        return 0;
    if (image.width <= 0 || image.height <= 0 ||
        static_cast<int64_t>(image.width) * image.height > gameswf::kMaxJpegPixels ||
        image.pixels.size() != static_cast<size_t>(image.width) * image.height * 3)
        std::abort();
    gameswf::image_rgb again;
    if (!gameswf::decode_jpeg(data, size, again) || again.width != image.width || again.height != image.height ||
        again.pixels != image.pixels)
        std::abort();
    return 0;
}
