/*
 * Works out which shader objects a folder's definitions and templates need, and expands the
 * templates to plain definition text. Definitions go through the engine's Shader class, while
 * templates are handled as text: expandTemplate walks the technique elements and techniqueFor
 * rewrites one copy for each combination of repeat values. listDefinitions merges both sources
 * under one set of names, so an object shared by several techniques is listed once but still
 * appears in each technique's link group. The listing functions append to the caller's ObjectList
 * and may leave part of a result there when they fail.
 */
#include "tools/shaderobjects/ShaderDefinitionList.h"

#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzShader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace shaderobjects {

namespace {

// The extension must match exactly, so ".sd" does not pick up ".sdt" files. A folder that cannot
// be opened gives an empty list, not an error.
std::vector<std::string> filesWithExtension(const std::string& folder, const char* extension)
{
    std::vector<std::string> found;
    std::error_code failed;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, failed)) {
        if (entry.is_regular_file() && entry.path().extension() == extension)
            found.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting keeps the order of objects and links the same from
    // run to run.
    std::sort(found.begin(), found.end());
    return found;
}

// The value of attribute name in the tag text, or none.
bool attributeOf(const std::string& tag, const std::string& name, std::string& value, size_t& at)
{
    // The leading space keeps the name from matching the tail of a longer attribute name. On
    // success at is the position of that space, which callers rely on when they edit the text.
    const std::string key = " " + name + "=\"";
    at = tag.find(key);
    if (at == std::string::npos)
        return false;
    const size_t start = at + key.size();
    const size_t end = tag.find('"', start);
    if (end == std::string::npos)
        return false;
    value = tag.substr(start, end - start);
    return true;
}

// One NAME COUNT pair of a repeat attribute; the name takes the values 0 to count - 1.
struct RepeatAxis {
    std::string name;
    int count = 0;
};

// "FOG 2 LIGHTS 3" gives two axes. A name without a number, a count outside 1..64 or an empty
// value fails, and axes may then already hold the earlier pairs.
bool parseRepeat(const std::string& value, std::vector<RepeatAxis>& axes)
{
    std::istringstream words(value);
    RepeatAxis axis;
    while (words >> axis.name) {
        if (!(words >> axis.count) || axis.count < 1 || axis.count > 64)
            return false;
        axes.push_back(axis);
    }
    return !axes.empty();
}

// One technique element written for one combination of the values.
std::string techniqueFor(std::string element, const std::string& base, const std::string& folder,
                         const std::vector<RepeatAxis>& axes, const std::vector<int>& values,
                         std::set<std::string>& named, ObjectList& out)
{
    std::string value;
    size_t at = 0;
    // The written definition must not carry the repeat attribute, so it is cut from its leading
    // space to its closing quote, the final + 1.
    if (attributeOf(element, "repeat", value, at))
        element.erase(at, std::string(" repeat=\"").size() + value.size() + 1);
    std::string suffix;
    std::vector<std::string> defines;
    // For FOG=1 and LIGHTS=0 the suffix is "_1_0" and the defines are "FOG=1" and "LIGHTS=0".
    // values runs parallel to axes.
    for (size_t i = 0; i < axes.size(); ++i) {
        suffix += "_" + std::to_string(values[i]);
        defines.push_back(axes[i].name + "=" + std::to_string(values[i]));
    }
    std::vector<std::string> group;
    for (const auto& [attribute, stage] : {std::pair<const char*, const char*>{"vs", "vertex"}, {"gs", "geometry"},
                                           {"ps", "pixel"}}) {
        if (!attributeOf(element, attribute, value, at))
            continue;
        // With base "water" and suffix "_1_0", "main$" becomes the entry "main_1_0" and the object
        // "water_main_1_0.o", made from "water_main.glsl" with the defines. An entry without '$'
        // is the same in every combination, so it gets no defines and its object is shared.
        const size_t marker = value.find('$');
        const std::string stem = value.substr(0, marker);
        const std::string entry = marker == std::string::npos ? value : stem + suffix + value.substr(marker + 1);
        // The value starts after the space, the attribute name and the two characters =", hence
        // the 3. Each attribute is searched for afresh, since this replacement can shift the ones
        // behind it.
        element.replace(at + std::string(attribute).size() + 3, value.size(), entry);
        const std::string name = base + "_" + entry;
        group.push_back(name + ".o");
        // The group above takes the name every time; the object list takes it only the first time
        // it is seen in this template.
        if (named.insert(name).second)
            out.objects.push_back({name + ".o", stage, folder + "/glsl/" + base + "_" + stem + ".glsl",
                                   marker == std::string::npos ? std::vector<std::string>() : defines});
    }
    out.links.push_back(group);
    return element;
}

} // namespace

std::vector<std::string> findDefinitions(const std::string& folder)
{
    return filesWithExtension(folder, ".sd");
}

std::vector<std::string> findTemplates(const std::string& folder)
{
    return filesWithExtension(folder, ".sdt");
}

bool expandTemplate(const std::string& text, const std::string& folder, std::string& definition, ObjectList& out,
                    std::string& error)
{
    std::string filename;
    size_t at = 0;
    const size_t shaderTag = text.find("<shader ");
    // The search is limited to the opening shader tag, so a filename attribute further down cannot
    // be taken for the base name.
    if (shaderTag == std::string::npos ||
        !attributeOf(text.substr(shaderTag, text.find('>', shaderTag) - shaderTag), "filename", filename, at)) {
        error = "no shader element with a base name";
        return false;
    }
    const std::string base = baseNameOf(filename);
    std::set<std::string> named;
    definition.clear();
    // End of the input already dealt with; the text between techniques is copied from here
    // unchanged.
    size_t done = 0;
    for (;;) {
        const size_t open = text.find("<technique ", done);
        if (open == std::string::npos)
            break;
        const size_t close = text.find("</technique>", open);
        if (close == std::string::npos) {
            error = "a technique element without its end";
            return false;
        }
        const size_t end = close + std::string("</technique>").size();
        definition += text.substr(done, open - done);
        const std::string element = text.substr(open, end - open);
        const std::string tag = element.substr(0, element.find('>'));
        std::string repeat;
        std::vector<RepeatAxis> axes;
        // Without a repeat attribute axes stays empty, and the loop below then writes the element
        // exactly once.
        if (attributeOf(tag, "repeat", repeat, at) && !parseRepeat(repeat, axes)) {
            error = "repeat=\"" + repeat + "\" is not NAME COUNT pairs";
            return false;
        }
        std::vector<int> values(axes.size(), 0);
        for (bool more = true; more;) {
            definition += techniqueFor(element, base, folder, axes, values, named, out);
            more = false;
            // Counts like an odometer from the last axis: for counts 2 and 3 the values run 0 0, 0
            // 1, 0 2, 1 0, 1 1, 1 2. An axis that reaches its count returns to 0 and carries to
            // the one before it; when the first also wraps, more stays false and the loop ends.
            for (size_t i = axes.size(); i-- > 0;) {
                if (++values[i] < axes[i].count) {
                    more = true;
                    break;
                }
                values[i] = 0;
            }
            if (more)
                definition += "\n\t\t";
        }
        done = end;
    }
    definition += text.substr(done);
    return true;
}

bool writeTemplates(const std::string& folder, const std::string& output, std::vector<std::string>& written,
                    std::string& error)
{
    for (const std::string& path : findTemplates(folder)) {
        std::string text, definition;
        ObjectList unused;
        // readFile sets no reason, so an empty error means that the read failed; the caller must
        // therefore pass error in empty.
        if (!readFile(path, text) || !expandTemplate(text, folder, definition, unused, error)) {
            error = path + ": " + (error.empty() ? "cannot read" : error);
            return false;
        }
        // Only the stem is kept, so templates from subfolders land side by side in output and need
        // distinct stems. The output folder must already exist.
        const std::string target = output + "/" + std::filesystem::path(path).stem().string() + ".sd";
        std::ofstream file(target, std::ios::binary);
        file << definition;
        if (!file) {
            error = "cannot write " + target;
            return false;
        }
        written.push_back(target);
    }
    return true;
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
        // The base and entry names are copied into std::string before release, so nothing in out
        // refers to the shader afterwards.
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
            // A technique that names no stage has nothing to link and adds no group.
            if (!group.empty())
                out.links.push_back(group);
        }
        shader->release();
        if (!loaded) {
            error = path + ": no shader element with a base name";
            complete = false;
            // Leaves the loop instead of returning so that own is still deleted below.
            break;
        }
    }
    // The templates below are read with readFile and need no file manager. Deleting null does
    // nothing when the process had its own.
    delete own;
    for (const std::string& path : findTemplates(folder)) {
        if (!complete)
            break;
        std::string text, definition;
        ObjectList expanded;
        if (!readFile(path, text) || !expandTemplate(text, folder, definition, expanded, error)) {
            error = path + ": " + (error.empty() ? "cannot read" : error);
            return false;
        }
        for (ObjectSpec& spec : expanded.objects) {
            // Drops the ".o" so that the key has the same form as the names taken from the
            // definitions. The first object of a name stays, so a definition's wins over a
            // template's.
            const std::string name = spec.name.substr(0, spec.name.size() - 2);
            if (named.insert(name).second)
                out.objects.push_back(std::move(spec));
        }
        out.links.insert(out.links.end(), expanded.links.begin(), expanded.links.end());
    }
    return complete;
}

} // namespace shaderobjects
