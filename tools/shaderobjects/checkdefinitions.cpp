/*
 * Works through each definitions folder in turn: the objects are written first, then every
 * definition is loaded and its techniques are compared with the interfaces parsed from those
 * object files. Control runs from main to checkDefinition, which hands the definition's tree to
 * checkStateTexts and each named program to checkObject. All of them report through fault, whose
 * counter decides the exit status, so one bad entry doesn't hide the next. The objects must be on
 * disk before a definition is checked, since checkObject reads them back by path.
 */
#include "tools/shaderobjects/ShaderDefinitionList.h"

#include "kz/base/kzDBNode.h"
#include "kz/base/kzHashKey.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzShader.h"
#include "platform/gfx/gfxShaderObject.h"

#include <cstdio>
#include <filesystem>
#include <string>

// checkdefinitions <bindings.glsl> <work folder> <definitions folder>...: writes the objects of
// every definition file under the folders into the work folder, loads each definition with the
// engine's reader and checks it against its objects: each entry has an object of
// its stage; the constant-buffer ranges hold the registers the programs declare; the vertex
// program reads only elements of the hardware vertex format; views stay within slots 0-19 and
// samplers within 0-15; every render-state attribute's text reads as written (a boolean state given
// as "1" would read as off). Exits 1 after listing every fault.
namespace {

constexpr uint32_t kViewSlots = 20;
constexpr uint32_t kSamplerSlots = 16;

int g_faults = 0;

// Reports and counts, but doesn't stop anything: a caller whose later steps depend on what failed
// has to return or continue by itself.
void fault(const std::string& where, const std::string& what)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), what.c_str());
    ++g_faults;
}

// Format elements are matched by name alone, so an input with an index above 0 fails even if its
// semantic is in the format.
bool inHardwareFormat(const kz::graphics::Shader& shader, const gfx::ShaderInterface::Input& input)
{
    for (const kz::graphics::VertexElement& element : shader.getHardwareVertexFormat()) {
        if (input.index == 0 && input.semantic == element.m_name.getName().getData())
            return true;
    }
    return false;
}

// Reading and parsing come first because the later checks need a filled object; a failure there
// returns after one fault, while the later checks each report on their own.
void checkObject(const kz::graphics::Shader& shader, const std::string& where, const std::string& path,
                 gfx::ShaderStage stage)
{
    std::string bytes, error;
    gfx::ShaderObject object;
    if (!shaderobjects::readFile(path, bytes)) {
        fault(where, "no object " + path);
        return;
    }
    if (!gfx::parseShaderObject(bytes.data(), bytes.size(), object, error)) {
        fault(where, path + ": " + error);
        return;
    }
    // A wrong stage doesn't end the check: the tests below go on with the stage the technique
    // asked for, not the one the object has.
    if (object.stage != stage)
        fault(where, path + " is a " + gfx::stageName(object.stage) + " object");
    const auto& ranges = shader.getConstantBufferRanges();
    for (const auto& buffer : object.interface.constantBuffers) {
        // A slot past the end of the ranges counts as size 0, so it fails as soon as the program
        // declares a register there. Geometry programs are measured against the vertex sizes.
        const bool known = buffer.slot < ranges.size();
        const int32_t size = !known ? 0 : stage == gfx::ShaderStage::Pixel ? ranges[buffer.slot].m_sizePS
                                                                           : ranges[buffer.slot].m_sizeVS;
        // The negative test must come before the cast: -1 would turn into 4294967295 and pass as
        // large enough for any buffer.
        if (size < 0 || uint32_t(size) < buffer.registers)
            fault(where, path + ": constant buffer " + std::to_string(buffer.slot) + " needs " +
                             std::to_string(buffer.registers) + " registers, the definition gives " +
                             std::to_string(size));
    }
    // One bit per slot: shifting by 20 drops slots 0-19, so a program reading view 20 leaves 1 and
    // fails, while one reading only view 19 leaves 0.
    if ((object.interface.viewSlots >> kViewSlots) != 0)
        fault(where, path + ": reads a view above slot 19");
    if ((object.interface.samplerSlots >> kSamplerSlots) != 0)
        fault(where, path + ": uses a sampler above slot 15");
    if (stage == gfx::ShaderStage::Vertex) {
        for (const auto& input : object.interface.inputs) {
            if (!inHardwareFormat(shader, input))
                fault(where, path + ": input " + input.semantic + std::to_string(input.index) +
                                 " is not in the hardware vertex format");
        }
    }
}

// The render-state attributes under the node: those of the children of the techniques' state blocks
// and those of the texture inputs' sampler states.
void checkStateTexts(const kz::DBNode& node, bool inBlock, const std::string& where)
{
    const uint32_t key = node.getKey().getHash();
    // Attributes are tested on a node called "state" wherever it stands, and on any node whose
    // direct parent is one of the three blocks.
    if (inBlock || key == kz::hashString("state")) {
        for (const kz::DBValueEntry* entry : node.valueList()) {
            const std::string text = entry->m_value.toString().getData();
            if (const char* name = kz::graphics::misreadStateAttribute(entry->m_key.getHash(), text.c_str()))
                fault(where, std::string(name) + "=\"" + text + "\" does not read as written");
        }
    }
    // Worked out anew for each node and not inherited, so it reaches the children of a block but
    // not its grandchildren.
    const bool block =
        key == kz::hashString("rasterizer") || key == kz::hashString("blend") || key == kz::hashString("depthstencil");
    for (const kz::DBNode* child : node.childList())
        checkStateTexts(*child, block, where);
}

// The shader is given back with release() on both ways out, so a new early return needs that call
// too.
void checkDefinition(const std::string& objects, const std::string& path)
{
    auto* shader = new kz::graphics::Shader(kz::String(path.c_str()));
    // Must precede the use of front() below, which is undefined on an empty list.
    if (shader->getFileNames().empty() || shader->getFileNames().front().isEmpty()) {
        fault(path, "no shader element with a base name");
        shader->release();
        return;
    }
    if (const kz::DBNode* definition = shader->getDefinition())
        checkStateTexts(*definition, false, path);
    // All techniques share the first file name's base: with base "sky" and entry "vsMain" the
    // object looked for is "sky_vsMain.o" in the work folder.
    const std::string base = shaderobjects::baseNameOf(shader->getFileNames().front().getData());
    for (size_t i = 0; i < shader->getTechniques().size(); ++i) {
        const kz::graphics::Technique& technique = shader->getTechniques()[i];
        const std::string where = path + " technique " + std::to_string(i);
        const std::pair<const kz::String*, gfx::ShaderStage> stages[] = {{&technique.m_vs, gfx::ShaderStage::Vertex},
                                                                          {&technique.m_gs, gfx::ShaderStage::Geometry},
                                                                          {&technique.m_ps, gfx::ShaderStage::Pixel}};
        for (const auto& [entry, stage] : stages) {
            // An empty entry means the technique has no program for that stage, which is no fault.
            if (!entry->isEmpty())
                checkObject(*shader, where, objects + "/" + base + "_" + entry->getData() + ".o", stage);
        }
    }
    shader->release();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: checkdefinitions <bindings.glsl> <work folder> <definitions folder>...\n");
        return 2;
    }
    std::string bindings, error;
    if (!shaderobjects::readFile(argv[1], bindings)) {
        std::fprintf(stderr, "checkdefinitions: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string objects = argv[2];
    // This overload throws when the folder can't be made, so the run ends here rather than with a
    // fault for each object.
    std::filesystem::create_directories(objects);
    kz::file::FileManager* files = kz::file::createFileManager();
    size_t definitions = 0;
    for (int i = 3; i < argc; ++i) {
        shaderobjects::ObjectList list;
        // If listing fails, writing is skipped. Either failure counts as one fault and passes over
        // the folder's definitions, which then don't enter the total either.
        if (!shaderobjects::listDefinitions(argv[i], list, error) ||
            !shaderobjects::writeObjects(objects, bindings, list, error)) {
            fault(argv[i], error);
            continue;
        }
        std::vector<std::string> paths = shaderobjects::findDefinitions(argv[i]);
        // The same path list goes through writeTemplates before the loop, so paths added there are
        // checked too. A failure is counted, yet the paths at hand are still checked.
        if (!shaderobjects::writeTemplates(argv[i], objects, paths, error))
            fault(argv[i], error);
        for (const std::string& path : paths) {
            checkDefinition(objects, path);
            ++definitions;
        }
    }
    delete files;
    std::printf("%zu definitions checked, %d faults\n", definitions, g_faults);
    return g_faults == 0 ? 0 : 1;
}
