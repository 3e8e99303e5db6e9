#pragma once

#include "kz/swf/render/bitmap_info.h"

#include <cstddef>
#include <cstdint>

namespace gameswf {

// Decodes a baseline or progressive JPEG into 8-bit RGB. False, with one log line, for data the
// decoder refuses or an image over kMaxPixels.
bool decode_jpeg(const uint8_t* data, size_t size, image_rgb& out);
inline constexpr int64_t kMaxJpegPixels = 16 << 20;

} // namespace gameswf
