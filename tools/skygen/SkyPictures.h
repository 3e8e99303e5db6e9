#pragma once

#include <cstdint>
#include <filesystem>

namespace skygen {

// The sample sky's pictures, 256 x 256 red, green, blue and alpha bytes, each the same on every
// run (fixed seeds) and tiling seamlessly.
enum class Picture {
    // Grey: lighter where the sky is clear, darker under clouds (the lighting's cloud shadows).
    CloudShadow,
    // White clouds whose alpha is their cover, one large layer and one finer layer.
    HighClouds,
    LowClouds,
    // Black with scattered white and bluish stars.
    Stars,
    // A light's lens streak, added over the frame: a round glow at the centre and a long thin line
    // through it across, a shorter one up and down, black at the edges.
    LightStreak,
};

// Writes the picture as a PNG file, its folders made; false when it cannot be written.
bool writePicture(Picture picture, const std::filesystem::path& file);

} // namespace skygen
