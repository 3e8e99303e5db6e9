/*
 * Loads compiled shader stages from object files, turns them into device shaders and one input
 * layout, and binds them together with a technique's render states. When there are file names, the
 * constructor calls execute(), and run() does the loading: it makes one slot per technique and
 * stage, fills the slots, then builds the layout from the bytes still in its buffer. At draw time
 * bind() sets the layout, topology, states and stages, while rebindTechnique() changes only the
 * states and stages. Both go through m_boundTechnique, which records the technique last bound. A
 * file or device that is missing leaves a slot empty or the layout unmade, and run() still returns
 * 0.
 */
#include "kz/graphics/dx11/kzWinDX11Shader.h"

#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzGraphicConfig.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>
#include <string>
#include <strings.h>

namespace kz::graphics {

namespace {

// Pairs a vertex element type with the device format that reads it and the bytes it takes up in a
// vertex.
struct DXVertexFormat {
    int32_t type;
    gfx::Format format;
    uint32_t size;
};

// Searched by type, so the order of the rows does not matter. The size must match the format,
// since it also gives the offset of the next element: Half3 counts 8 bytes, not 6, because its
// format has four 16-bit components.
constexpr DXVertexFormat kDXVertexFormats[] = {
    {VertexElementFloat1, gfx::Format::R32_FLOAT, 4},
    {VertexElementFloat2, gfx::Format::R32G32_FLOAT, 8},
    {VertexElementFloat3, gfx::Format::R32G32B32_FLOAT, 12},
    {VertexElementFloat4, gfx::Format::R32G32B32A32_FLOAT, 16},
    {VertexElementColorDW, gfx::Format::R8G8B8A8_UNORM, 4},
    {VertexElementUByte4, gfx::Format::R8G8B8A8_UINT, 4},
    {VertexElementShort2, gfx::Format::R16G16_UINT, 4},
    {VertexElementShort4, gfx::Format::R16G16B16A16_UINT, 8},
    {VertexElementUByte4N, gfx::Format::R8G8B8A8_UINT, 4},
    {VertexElementShort2N, gfx::Format::R16G16_SNORM, 4},
    {VertexElementShort4N, gfx::Format::R16G16B16A16_SNORM, 8},
    {VertexElementUShort2N, gfx::Format::R16G16_UNORM, 4},
    {VertexElementUShort4N, gfx::Format::R16G16B16A16_UNORM, 8},
    {VertexElementUDec3, gfx::Format::R10G10B10A2_UINT, 4},
    {VertexElementDec3N, gfx::Format::R10G10B10A2_UNORM, 4},
    {VertexElementHalf2, gfx::Format::R16G16_FLOAT, 4},
    {VertexElementHalf3, gfx::Format::R16G16B16A16_FLOAT, 8},
    {VertexElementHalf4, gfx::Format::R16G16B16A16_FLOAT, 8},
};

// Pixel objects of these names live in the vendor folder on adapters of other vendors.
constexpr const char* kVendorPathNames[] = {
    "geometryterraingamehigh",
    "geometryterraingamelow",
    "geometryparallaxterraincentervtpc",
    "geometryparallaxterrainvtpc",
    "geometryskinnedi4parallaxmaskvtpc",
    "geometryparallaxreflectionmaskvtq",
    "geometryparallaxreflectionmaskemissivevtq",
    "geometryparallaxmaskvtq",
    "geometryparallaxreflectionmaskclipvtq",
    "geometryparallaxvtq",
    "geometrystreefrond",
    "geometrystreebark",
    "geometryparallaxmasktilevtq",
    "geometryParallaxClipVTQ",
    "geometryParallaxTileVTQ",
};


// Asked for anew at each use instead of being stored, so callers must check for null.
gfx::Device* device()
{
    return WinDX11Renderer::currentDevice();
}

} // namespace

// A linear search of the table. On an unknown type it logs the number and leaves format and size
// untouched, so callers that ignore the result must set them beforehand.
bool getDXVertexFormat(int32_t type, gfx::Format& format, uint32_t& size)
{
    for (const DXVertexFormat& entry : kDXVertexFormats) {
        if (entry.type == type) {
            format = entry.format;
            size = entry.size;
            return true;
        }
    }
    KZ_LOG_INFO("FORMAT=%u\n", uint32_t(type));
    return false;
}

// Describes count outputs that differ only in their index, all of the one given type. The entries
// array must have room for count items. Three Float4 outputs give a stride of 3 * 16 = 48 bytes.
bool makeStreamOutputDeclaration(uint32_t count, int32_t type, gfx::StreamOutputEntry* entries, uint32_t& stride)
{
    if (count > WinDX11Shader::kMaxStreamOutputEntries)
        return false;
    for (uint32_t k = 0; k < count; ++k)
        entries[k] = {0, "POS", k, 0, 4, 0};
    gfx::Format format = gfx::Format::Unknown;
    // Starts at zero because the lookup's result is not checked; an unknown type then gives a
    // stride of 0.
    uint32_t size = 0;
    getDXVertexFormat(type, format, size);
    stride = count * size;
    return true;
}

// Moves a listed shader into the vendor folder below its first directory; other names come back
// unchanged, as does a path without a separator. The list is compared without regard to case, but
// the result keeps the spelling of the given name.
String getVendorShaderPath(const String& baseName)
{
    const std::string base = baseName.getData();
    const size_t separator = base.find_first_of("/\\");
    if (separator == std::string::npos)
        return baseName;
    std::string name;
    // Takes the characters up to the first dot and drops further separators, so "shaders/abc.fx"
    // gives "abc" and "a/b/c.fx" gives "bc".
    for (size_t i = separator + 1; i < base.size() && base[i] != '.'; ++i) {
        if (base[i] != '/' && base[i] != '\\')
            name += base[i];
    }
    for (const char* listed : kVendorPathNames) {
        if (strcasecmp(listed, name.c_str()) == 0)
            return String((base.substr(0, separator) + "\\nVidia\\" + name + ".fx").c_str());
    }
    return baseName;
}

WinDX11Shader::WinDX11Shader(const String& path, MaterialManager* creator)
    : Shader(path), Job("unspecified"), m_creator(creator), m_path(path)
{
    // run() takes the front of the file name list, so it must not be started with an empty one.
    if (!getFileNames().empty())
        execute();
}

WinDX11Shader::~WinDX11Shader() = default;

// Stages other than pixel and vertex fall to the geometry list. A technique that is negative or
// past the end gives null, as does a slot whose shader was not made.
gfx::Shader* WinDX11Shader::getStage(gfx::ShaderStage stage, int32_t technique) const
{
    const auto& stages = stage == gfx::ShaderStage::Pixel    ? m_pixelShaders
                         : stage == gfx::ShaderStage::Vertex ? m_vertexShaders
                                                             : m_geometryShaders;
    return technique >= 0 && size_t(technique) < stages.size() ? stages[size_t(technique)].get() : nullptr;
}

// Appends the entry point to the whole base name, extension included: "shaders/abc.fx" with entry
// "main" gives "shaders/abc.fx_main.o". Only pixel objects can come from the vendor folder, and
// not for kPlainPathVendorId.
String WinDX11Shader::objectFileName(const String& base, const String& entry, gfx::ShaderStage stage, uint32_t vendorId)
{
    const String folder = stage == gfx::ShaderStage::Pixel && vendorId != kPlainPathVendorId ? getVendorShaderPath(base) : base;
    return String((std::string(folder.getData()) + "_" + entry.getData() + ".o").c_str());
}

// When the file cannot be opened, bytes keeps its earlier content, which run() relies on when it
// passes the buffer on to the input layout.
bool WinDX11Shader::readObject(const String& name, std::vector<uint8_t>& bytes)
{
    if (file::g_fileManager == nullptr)
        return false;
    file::File* opened = file::g_fileManager->openFile(name, file::FILE_MODE_READ, false);
    if (opened == nullptr)
        return false;
    bytes.resize(opened->getSize());
    // Shrinks the buffer to what was really read, in case that is less than the file's size.
    bytes.resize(opened->read(bytes.data(), uint32_t(bytes.size())));
    delete opened;
    return true;
}

int32_t WinDX11Shader::run()
{
    const String base = getFileNames().front();
    const size_t count = getTechniques().size();
    // The slots must exist before createStages writes to them by index; assigning also drops
    // shaders from an earlier run.
    m_pixelShaders.assign(count, nullptr);
    m_geometryShaders.assign(count, nullptr);
    m_vertexShaders.assign(count, nullptr);
    GraphicConfig* config = GraphicConfig::getInstance();
    const uint32_t vendorId = config != nullptr ? config->m_vendorId : 0;
    // The bytes of the file read last stay for the input layout. Each shader has its own buffer:
    // shaders are made on several threads at once.
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        createStages(i, base, vendorId, bytes);
    createVertexDeclaration(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    initialize(m_creator);
    return 0;
}

// Fills one technique's slots. The vertex stage is read last on purpose: its bytecode then remains
// in bytes, and an input layout is checked against the inputs of a vertex shader.
void WinDX11Shader::createStages(size_t technique, const String& base, uint32_t vendorId, std::vector<uint8_t>& bytes)
{
    gfx::Device* dev = device();
    if (dev == nullptr)
        return;
    const Technique& entry = getTechniques()[technique];
    // A failed create leaves the stage empty; the device has logged why.
    if (!entry.m_ps.isEmpty() && readObject(objectFileName(base, entry.m_ps, gfx::ShaderStage::Pixel, vendorId), bytes))
        dev->createShader(gfx::ShaderStage::Pixel, bytes.data(), bytes.size(), m_pixelShaders[technique]);
    if (!entry.m_gs.isEmpty() && readObject(objectFileName(base, entry.m_gs, gfx::ShaderStage::Geometry, vendorId), bytes)) {
        const uint32_t outputs = getStreamOutputCount();
        // A geometry shader without declared outputs is made the plain way; otherwise its outputs
        // are also described for stream output. Too many outputs would overrun the entries array,
        // so that slot stays empty.
        if (outputs == 0) {
            dev->createShader(gfx::ShaderStage::Geometry, bytes.data(), bytes.size(), m_geometryShaders[technique]);
        } else if (outputs > kMaxStreamOutputEntries) {
            KZ_LOG_ERROR("Shader %s exports %u outputs; at most %u are made\n", m_path.getData(), outputs,
                         kMaxStreamOutputEntries);
        } else {
            gfx::StreamOutputEntry entries[kMaxStreamOutputEntries];
            uint32_t stride = 0;
            makeStreamOutputDeclaration(outputs, getStreamOutputType(), entries, stride);
            dev->createGeometryShaderWithStreamOutput(bytes.data(), bytes.size(), entries, outputs, &stride, 1, 0,
                                                      m_geometryShaders[technique]);
        }
    }
    if (!entry.m_vs.isEmpty() && readObject(objectFileName(base, entry.m_vs, gfx::ShaderStage::Vertex, vendorId), bytes))
        dev->createShader(gfx::ShaderStage::Vertex, bytes.data(), bytes.size(), m_vertexShaders[technique]);
}

// Builds the one input layout that all techniques share. Without bytecode, a device or vertex
// elements, no layout is made.
void WinDX11Shader::createVertexDeclaration(const void* bytecode, size_t size)
{
    gfx::Device* dev = device();
    if (bytecode == nullptr || size == 0 || dev == nullptr)
        return;
    const std::vector<VertexElement>& format = getHardwareVertexFormat();
    if (format.size() > kMaxInputElements) {
        KZ_LOG_ERROR("Shader %s has %zu vertex elements; at most %u are made\n", m_path.getData(), format.size(),
                     kMaxInputElements);
        return;
    }
    gfx::InputElementDesc elements[kMaxInputElements];
    // The next free byte in each stream, as elements of one stream are packed in list order.
    // Float3 and Float2 in stream 0 and Float4 in stream 1 get offsets 0, 12 and 0.
    uint32_t offsets[kStreamCount] = {0, 0, 0, 0};
    uint32_t count = 0;
    for (const VertexElement& element : format) {
        gfx::InputElementDesc& desc = elements[count++];
        uint32_t bytes = 0;
        getDXVertexFormat(element.m_type, desc.format, bytes);
        // The remainder keeps the index inside offsets whatever stream number the element carries.
        const size_t stream = size_t(element.m_stream) % kStreamCount;
        desc.semanticName = element.m_name.getName().getData();
        desc.semanticIndex = 0;
        desc.inputSlot = uint32_t(stream);
        desc.alignedByteOffset = offsets[stream];
        offsets[stream] += bytes;
        desc.inputClass = element.m_instanced != 0 ? gfx::InputClass::PerInstance : gfx::InputClass::PerVertex;
        // Instanced elements advance once per instance; per-vertex data must have a step rate of
        // 0.
        desc.stepRate = element.m_instanced != 0 ? 1 : 0;
    }
    if (count == 0)
        return;
    if (dev->createInputLayout(elements, count, bytecode, size, m_inputLayout) != gfx::Result::Ok) {
        m_inputLayout.reset();
        KZ_LOG_INFO("Failed to create input layout for shader %s\r\n", m_path.getData());
    }
}

void WinDX11Shader::bind()
{
    WinDX11Renderer* renderer = WinDX11Renderer::current();
    if (renderer == nullptr || renderer->getContext() == nullptr)
        return;
    // Must be stored before bindStatesAndStages, which reads the technique from this field.
    m_boundTechnique = getTechnique();
    gfx::Context* context = renderer->getContext();
    context->setInputLayout(m_inputLayout.get());
    context->setTopology(gfx::Topology::TriangleList);
    bindStatesAndStages();
}

// Meant for a shader that bind() has already made current: layout and topology do not depend on
// the technique, so they are not set again.
void WinDX11Shader::rebindTechnique()
{
    if (getTechnique() == m_boundTechnique)
        return;
    m_boundTechnique = getTechnique();
    bindStatesAndStages();
}

void WinDX11Shader::bindStatesAndStages()
{
    WinDX11Renderer* renderer = WinDX11Renderer::current();
    gfx::Context* context = renderer != nullptr ? renderer->getContext() : nullptr;
    if (context == nullptr)
        return;
    const int32_t technique = m_boundTechnique;
    // An index outside the technique list skips the render states, and getStage then gives null
    // for each stage.
    const bool known = technique >= 0 && size_t(technique) < getTechniques().size();
    auto* cache = getService<RenderStateCache>();
    if (known && cache != nullptr) {
        const Technique& entry = getTechniques()[size_t(technique)];
        cache->setRasterizerState(entry.m_rasterizerState);
        cache->setBlendState(entry.m_blendState);
        cache->setDepthStencilState(entry.m_depthStencilState);
    }
    // All three stages are set even when a technique lacks one, so the call always replaces what
    // the previous shader had set.
    context->setShader(gfx::ShaderStage::Vertex, getStage(gfx::ShaderStage::Vertex, technique));
    context->setShader(gfx::ShaderStage::Geometry, getStage(gfx::ShaderStage::Geometry, technique));
    context->setShader(gfx::ShaderStage::Pixel, getStage(gfx::ShaderStage::Pixel, technique));
}

} // namespace kz::graphics
