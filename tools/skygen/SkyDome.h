#pragma once

#include <cstdint>
#include <string>

namespace skygen {

// The sky material's entry in the object library (data/objectcollection.xml), which the dome is
// drawn with.
constexpr uint32_t kSkyMaterialId = 1653661257u;

// The sky dome as an object file: one render layer "visible" of a sphere of radius 1 around the
// origin seen from inside, in the sky material. The sky program takes its vertices as the
// directions from the camera.
std::string domeObjectFile();

} // namespace skygen
