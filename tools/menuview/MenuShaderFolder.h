#pragma once

// The two menu shader definitions of data/shaders with their objects, composed into
// <folder>/shaders/ as the packed data holds them, so that a program working in that folder loads
// "shaders/flashRender.sd" and "shaders/flashRenderBitmap.sd" by those names without the packs.
// Header-only: the menu viewer, the menu drawing benchmark and the tests share it.

#include "tools/shaderobjects/ShaderObjectWriter.h"

#include <filesystem>
#include <string>

namespace menuview {

// sourceDir: the repository (its data/shaders/ folder is read). False with error set on failure.
inline bool writeMenuShaders(const std::string& sourceDir, const std::string& folder, std::string& error)
{
    const std::string source = sourceDir + "/data/shaders/";
    std::string bindings;
    if (!shaderobjects::readFile(source + "glsl/bindings.glsl", bindings)) {
        error = "cannot read " + source + "glsl/bindings.glsl";
        return false;
    }
    const struct {
        const char* definition;
        const char* entry;
        const char* stage;
    } objects[] = {{"flashRender", "vs", "vertex"}, {"flashRender", "ps", "pixel"}, {"flashRender", "mask", "pixel"},
        {"flashRenderBitmap", "vs", "vertex"}, {"flashRenderBitmap", "text", "pixel"}, {"flashRenderBitmap", "video", "pixel"},
        {"flashRenderBitmap", "effect", "pixel"}, {"flashRenderBitmap", "image", "pixel"}};
    shaderobjects::ObjectList list;
    for (const auto& o : objects) {
        const std::string name = std::string(o.definition) + "_" + o.entry;
        list.objects.push_back({name + ".o", o.stage, source + "glsl/" + name + ".glsl", {}});
    }
    const std::filesystem::path shaders = std::filesystem::path(folder) / "shaders";
    std::error_code made;
    std::filesystem::create_directories(shaders, made);
    if (!shaderobjects::writeObjects(shaders.string(), bindings, list, error))
        return false;
    for (const char* definition : {"flashRender.sd", "flashRenderBitmap.sd"}) {
        std::error_code copied;
        std::filesystem::copy_file(source + definition, shaders / definition, std::filesystem::copy_options::overwrite_existing, copied);
        if (copied) {
            error = "cannot copy " + source + definition + ": " + copied.message();
            return false;
        }
    }
    return true;
}

} // namespace menuview
