#include "tools/shaderobjects/ShaderDefinitionList.h"
#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <cstdio>
#include <cstring>

namespace {

// The list form of a definitions folder on standard output.
int printList(const std::string& definitions)
{
    shaderobjects::ObjectList list;
    std::string error;
    if (!shaderobjects::listDefinitions(definitions, list, error)) {
        std::fprintf(stderr, "shaderobjects: %s\n", error.c_str());
        return 1;
    }
    for (const shaderobjects::ObjectSpec& spec : list.objects) {
        std::printf("%s %s %s", spec.name.c_str(), spec.stage.c_str(), spec.glslPath.c_str());
        for (const std::string& define : spec.defines)
            std::printf(" %s", define.c_str());
        std::printf("\n");
    }
    for (const auto& group : list.links) {
        std::printf("link");
        for (const std::string& name : group)
            std::printf(" %s", name.c_str());
        std::printf("\n");
    }
    return 0;
}

} // namespace

// shaderobjects <output folder> <bindings.glsl> <object list | --definitions <folder>>...: writes
// every object the lists name, and those the definition files under each folder need, into the
// output folder, with the folder's definition templates expanded there. shaderobjects --list <folder>: prints the list a definitions folder stands for.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0)
        return printList(argv[2]);
    if (argc < 4) {
        std::fprintf(stderr, "usage: shaderobjects <output folder> <bindings.glsl> <object list | --definitions "
                             "<folder>>...\n       shaderobjects --list <definitions folder>\n");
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
        const bool definitions = std::strcmp(argv[i], "--definitions") == 0 && i + 1 < argc;
        const bool read = definitions ? shaderobjects::listDefinitions(argv[++i], list, error)
                                      : shaderobjects::readObjectList(argv[i], list, error);
        if (!read) {
            std::fprintf(stderr, "shaderobjects: %s\n", error.c_str());
            return 1;
        }
        std::vector<std::string> written;
        if (!shaderobjects::writeObjects(folder, bindings, list, error) ||
            (definitions && !shaderobjects::writeTemplates(argv[i], folder, written, error))) {
            std::fprintf(stderr, "shaderobjects: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}
