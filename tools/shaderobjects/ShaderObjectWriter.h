#pragma once

#include <string>
#include <vector>

// Writes shader objects: the descriptor a device loads, made from one of our GLSL programs. The
// program carries its own interface as "// zv: <declaration>" lines (input, output, cbuffer, view,
// sampler, writes-depth, discards); the object gets them as its header, then the source with the
// stage (ZV_STAGE) and the technique's defines ahead of it and the binding include inlined. Other
// includes name a file of the program's own folder by its plain name; their text (declarations too)
// stands in place of the include line.
namespace shaderobjects {

struct ObjectSpec {
    // "B_E.o".
    std::string name;
    // "pixel", "vertex" or "geometry".
    std::string stage;
    std::string glslPath;
    // NAME or NAME=VALUE.
    std::vector<std::string> defines;
};

// The object's bytes from the program's text and the binding include's; false with a reason.
bool composeObject(const ObjectSpec& spec, const std::string& glsl, const std::string& bindings, std::string& out,
                   std::string& error);

// One object a line: "<name> <stage> <glsl file> [defines...]", files relative to the list's folder;
// "link <name>..." names objects a technique uses together; '#' starts a comment.
struct ObjectList {
    std::vector<ObjectSpec> objects;
    std::vector<std::vector<std::string>> links;
};
bool readObjectList(const std::string& path, ObjectList& out, std::string& error);

bool readFile(const std::string& path, std::string& out);

// Composes every object of the list into the folder; false with a reason at the first failure.
bool writeObjects(const std::string& folder, const std::string& bindings, const ObjectList& list, std::string& error);

} // namespace shaderobjects
