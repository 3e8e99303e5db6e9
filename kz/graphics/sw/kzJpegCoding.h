#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics::jpeg {

// The one lock under which the process codes JPEG images: recursive, made on first use and kept
// for the life of the process.
thread::Mutex& codingLock();

// Codes width x height format-2 pixels (blue, green, red, alpha bytes, rows of `width` pixels) as a
// baseline JPEG image of red, green and blue at the quality (1-100) into `out`. False, logged, when
// the library refuses; `out` is then empty.
bool encode(const uint8_t* pixels, uint32_t width, uint32_t height, int quality, std::vector<uint8_t>& out);

// Decodes a JPEG image that must be width x height into format-2 pixels (blue, green, red, 255).
// False, logged, for an image of another size, one that cannot be turned into red, green and blue,
// or bytes the library rejects; rows past the point of failure are left as they were.
bool decode(const uint8_t* bytes, size_t size, uint32_t width, uint32_t height, uint8_t* pixels);

} // namespace kz::graphics::jpeg
