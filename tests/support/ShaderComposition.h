#pragma once

// The content's programs composed into a folder the material manager reads, as a device test
// draws with them.

#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zvtest {

// The programs' objects (each named object's source is <glsl>/<name>.glsl) and the definitions
// (copied from <definitions>/) into the folder, with the content's bindings.
inline void composeShaders(const std::filesystem::path& folder, const std::string& glsl,
                           const std::vector<std::pair<std::string, const char*>>& objects,
                           const std::string& definitions, const std::vector<std::string>& definitionNames)
{
    shaderobjects::ObjectList list;
    for (const auto& [name, stage] : objects)
        list.objects.push_back({name + ".o", stage, glsl + "/" + name + ".glsl", {}});
    std::filesystem::create_directories(folder);
    for (const std::string& definition : definitionNames)
        std::filesystem::copy_file(definitions + "/" + definition, folder / definition,
                                   std::filesystem::copy_options::overwrite_existing);
    std::string bindings, error;
    ASSERT_TRUE(shaderobjects::readFile(std::string(ZV_SOURCE_DIR) + "/data/shaders/glsl/bindings.glsl", bindings));
    ASSERT_TRUE(shaderobjects::writeObjects(folder.string(), bindings, list, error)) << error;
}

// The same from the content's own folders, data/shaders/glsl and data/shaders.
inline void composeContentShaders(const std::filesystem::path& folder,
                                  const std::vector<std::pair<std::string, const char*>>& objects,
                                  const std::vector<std::string>& definitionNames)
{
    const std::string content = std::string(ZV_SOURCE_DIR) + "/data/shaders";
    composeShaders(folder, content + "/glsl", objects, content, definitionNames);
}

} // namespace zvtest
