#pragma once

#include <cstdint>
#include <vector>

namespace soundgen {

// Encodes mono 16-bit frames as one Ogg Vorbis stream; empty on failure.
std::vector<uint8_t> encodeVorbis(const std::vector<int16_t>& samples, int32_t rate);

} // namespace soundgen
