#pragma once

#include <cstdint>
#include <vector>

namespace soundgen {

// Encodes 16-bit frames of `channels` interleaved samples (1 or 2) as one Ogg Vorbis stream;
// empty on failure.
std::vector<uint8_t> encodeVorbis(const std::vector<int16_t>& samples, int32_t channels, int32_t rate);

} // namespace soundgen
