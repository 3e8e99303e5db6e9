#pragma once

#include "kz/base/kzVector3.h"

#include <filesystem>
#include <string>

namespace kz {
class BaseObject;
class BulletObject;
} // namespace kz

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

} // namespace trackgen
