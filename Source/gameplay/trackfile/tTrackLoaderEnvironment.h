#pragma once

#include <cstdint>

namespace kz {
class ByteReader;
}
class TrackSettings;

namespace track_loader_environment {

// A colour as the environment stores it: hue, saturation and value bytes.
struct ColorTriple {
    uint8_t hsv[3];
};

// Three bytes of a colour, zero when the stream ends early.
ColorTriple readColorTriple(kz::ByteReader& in);

// The oldest environment layouts, which the settings chunk carried before the environment chunk
// existed: four-byte colours and a byte sun position (`OldestLayout`), three-byte colours and a
// byte sun position (`ByteSunLayout`), or the same with the sun position in degrees
// (`DegreeSunLayout`). Without settings the fields are only read.
enum class OldLayout { OldestLayout, ByteSunLayout, DegreeSunLayout };
void readOldEnvironment(kz::ByteReader& in, OldLayout layout, TrackSettings* settings);

} // namespace track_loader_environment
