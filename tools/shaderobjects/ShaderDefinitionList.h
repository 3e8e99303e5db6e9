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

// Every *.sdt definition template under the folder, sorted.
std::vector<std::string> findTemplates(const std::string& folder);

// A definition template is a definition whose technique elements may carry
// repeat="NAME COUNT [NAME COUNT]...": such an element stands for one technique per combination of
// the values 0..COUNT-1, the first name varying slowest. In its vs, gs and ps entries a '$' becomes
// "_" and the values joined by "_"; that object is made from glsl/B_<entry before the '$'>.glsl
// with the defines NAME=value. Writes the definition text and adds the objects and links it needs.
bool expandTemplate(const std::string& text, const std::string& folder, std::string& definition, ObjectList& out,
                    std::string& error);

// Every template of the folder expanded into the output folder as <its name>.sd.
bool writeTemplates(const std::string& folder, const std::string& output, std::vector<std::string>& written,
                    std::string& error);

// The objects of every definition under the folder (each named once) and one link group per
// technique; false with a reason for a definition that does not load or names no base name.
bool listDefinitions(const std::string& folder, ObjectList& out, std::string& error);

} // namespace shaderobjects
