#pragma once

#include "kz/base/kzVector3.h"

#include <filesystem>
#include <string>

namespace kz {
class BaseObject;
class BulletObject;
} // namespace kz

namespace bikegen {
struct SolidFile;
}

namespace trackgen {

using Vec = kz::Vector3<float>;

// A box body named `name` at `position`, turned `tilt` radians about the x axis, moved by the
// simulation when `dynamic`; unless `responds`, its contacts are reported but push nothing back.
// The caller owns it.
kz::BulletObject* boxBody(const char* name, const Vec& halfExtents, const Vec& position, float tilt, bool dynamic,
                          bool responds = true);

// The object tree in the engine's scene-object form, appended to `bytes`; false when it does not
// write.
bool appendScene(kz::BaseObject* root, std::string& bytes);

// The bytes as the file `relative` below the folder, its folders made; false with the error.
bool writeBytes(const std::filesystem::path& folder, const std::string& relative, const std::string& bytes,
                std::string& error);

// The picture the sample materials' texture is built from, "images/src/surface.png" below the
// folder: light grey tiles with darker edges, so that a surface shows how it lies and moves.
// False with the error.
bool writeSurfaceImage(const std::filesystem::path& folder, std::string& error);

// The solid's object file below the folder; false with the error.
bool writeSolidFile(const std::filesystem::path& folder, const bikegen::SolidFile& file, std::string& error);

} // namespace trackgen
