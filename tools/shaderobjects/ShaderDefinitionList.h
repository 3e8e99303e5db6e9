#pragma once

#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <string>
#include <vector>

// The shader objects the definition files of a folder need, read with the engine's definition
// reader: for a definition whose base name ends in B, the entry E of a technique's stage is the
// object "B_E.o", made from the folder's "glsl/B_E.glsl"; each technique's objects link together.
namespace shaderobjects {

// Every *.sd file under the folder, sorted.
std::vector<std::string> findDefinitions(const std::string& folder);

// The last component of a base name ("shaders\\water" gives "water").
std::string baseNameOf(const std::string& filename);

// The objects of every definition under the folder (each named once) and one link group per
// technique; false with a reason for a definition that does not load or names no base name.
bool listDefinitions(const std::string& folder, ObjectList& out, std::string& error);

} // namespace shaderobjects
