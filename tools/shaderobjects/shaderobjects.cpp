#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <cstdio>
#include <fstream>

// shaderobjects <output folder> <bindings.glsl> <object list>...: writes every object the lists
// name into the output folder.
int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: shaderobjects <output folder> <bindings.glsl> <object list>...\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string bindings;
    if (!shaderobjects::readFile(argv[2], bindings)) {
        std::fprintf(stderr, "shaderobjects: cannot read %s\n", argv[2]);
        return 1;
    }
    for (int i = 3; i < argc; ++i) {
        shaderobjects::ObjectList list;
        std::string error;
        if (!shaderobjects::readObjectList(argv[i], list, error)) {
            std::fprintf(stderr, "shaderobjects: %s\n", error.c_str());
            return 1;
        }
        for (const shaderobjects::ObjectSpec& spec : list.objects) {
            std::string glsl, object;
            if (!shaderobjects::readFile(spec.glslPath, glsl)) {
                std::fprintf(stderr, "shaderobjects: %s: cannot read %s\n", spec.name.c_str(), spec.glslPath.c_str());
                return 1;
            }
            if (!shaderobjects::composeObject(spec, glsl, bindings, object, error)) {
                std::fprintf(stderr, "shaderobjects: %s\n", error.c_str());
                return 1;
            }
            std::ofstream out(folder + "/" + spec.name, std::ios::binary);
            out << object;
            if (!out) {
                std::fprintf(stderr, "shaderobjects: cannot write %s/%s\n", folder.c_str(), spec.name.c_str());
                return 1;
            }
        }
    }
    return 0;
}
