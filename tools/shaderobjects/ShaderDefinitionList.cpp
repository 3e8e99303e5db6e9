#include "tools/shaderobjects/ShaderDefinitionList.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzShader.h"

#include <algorithm>
#include <filesystem>
#include <set>

namespace shaderobjects {

std::vector<std::string> findDefinitions(const std::string& folder)
{
    std::vector<std::string> found;
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, failed)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sd")
            found.push_back(entry.path().string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string baseNameOf(const std::string& filename)
{
    const size_t separator = filename.find_last_of("/\\");
    return separator == std::string::npos ? filename : filename.substr(separator + 1);
}

bool listDefinitions(const std::string& folder, ObjectList& out, std::string& error)
{
    // Definitions are read through the process's file manager; a tool without one gets one here.
    kz::file::FileManager* own = kz::file::g_fileManager == nullptr ? kz::file::createFileManager() : nullptr;
    std::set<std::string> named;
    bool complete = true;
    for (const std::string& path : findDefinitions(folder)) {
        auto* shader = new kz::graphics::Shader(kz::String(path.c_str()));
        const bool loaded = !shader->getFileNames().empty() && !shader->getFileNames().front().isEmpty();
        const std::string base = loaded ? baseNameOf(shader->getFileNames().front().getData()) : "";
        for (const kz::graphics::Technique& technique : shader->getTechniques()) {
            std::vector<std::string> group;
            const std::pair<const kz::String*, const char*> stages[] = {
                {&technique.m_vs, "vertex"}, {&technique.m_gs, "geometry"}, {&technique.m_ps, "pixel"}};
            for (const auto& [entry, stage] : stages) {
                if (entry->isEmpty())
                    continue;
                const std::string name = base + "_" + entry->getData();
                group.push_back(name + ".o");
                if (named.insert(name).second)
                    out.objects.push_back({name + ".o", stage, folder + "/glsl/" + name + ".glsl", {}});
            }
            if (!group.empty())
                out.links.push_back(group);
        }
        shader->release();
        if (!loaded) {
            error = path + ": no shader element with a base name";
            complete = false;
            break;
        }
    }
    delete own;
    return complete;
}

} // namespace shaderobjects
