/*
 * Turns a shader definition, a tree of named nodes with attributes, into the lists a Shader holds:
 * vertex formats, texture inputs, parameters, constant buffer ranges and techniques. The
 * constructor does all the reading; initialize is a separate, later step that creates the renderer
 * the definition names. Render states go through tables that map an attribute name to a bit field
 * and a way of reading its text; the packed key is then exchanged for an index from the state
 * cache. Missing services, nodes and attributes are tolerated and leave defaults behind.
 */
#include "kz/graphics/kzShader.h"

#include "kz/base/kzDBLoader.h"
#include "kz/base/kzDBNode.h"
#include "kz/base/kzLogSink.h"
#include "kz/file/kzFile.h"
#include "kz/file/kzFileManager.h"
#include "kz/graphics/kzGraphicsBackEnd.h"
#include "kz/graphics/kzMaterialManager.h"
#include "kz/graphics/kzPixelFormat.h"
#include "kz/graphics/kzRenderStateCache.h"
#include "kz/graphics/kzShaderData.h"
#include "kz/system/kzServiceRegistry.h"

#include <cstring>
#include <span>
#include <string>

namespace kz::graphics {

namespace {

// ShaderData keeps value offsets in 16 bits and counts in signed 16 bits.
constexpr int32_t kMaxParameterValues = 0xFFFF;
constexpr uint32_t kMaxParameterSize = 0x7FFF;

// A word of the definition and the number stored in the state key for it. The numbers have to
// agree with the codes listed in kzRenderStateDesc.h.
struct Keyword {
    const char* text;
    uint32_t code;
};

// A vertex format word with its element type and its size in bytes; parseVertexElementType
// overrides the size in one case.
struct VertexKeyword {
    const char* text;
    int32_t type;
    uint32_t size;
};

// Words are compared exactly, so a format in lower case is unknown.
constexpr VertexKeyword kVertexKeywords[] = {
    {"FLOAT1", VertexElementFloat1, 4},     {"FLOAT2", VertexElementFloat2, 8},
    {"FLOAT3", VertexElementFloat3, 12},    {"FLOAT4", VertexElementFloat4, 16},
    {"COLORDW", VertexElementColorDW, 4},   {"UBYTE4", VertexElementUByte4, 4},
    {"SHORT2", VertexElementShort2, 4},     {"SHORT4", VertexElementShort4, 8},
    {"UBYTE4N", VertexElementUByte4N, 4},   {"SHORT2N", VertexElementShort2N, 4},
    {"SHORT4N", VertexElementShort4N, 8},   {"USHORT2N", VertexElementUShort2N, 4},
    {"USHORT4N", VertexElementUShort4N, 8}, {"UDEC3", VertexElementUDec3, 4},
    {"DEC3N", VertexElementDec3N, 4},       {"HALF2", VertexElementHalf2, 4},
    {"HALF3", VertexElementHalf3, 8},       {"HALF4", VertexElementHalf4, 8},
    {"QPACK", VertexElementQPack, 6},
};

// Filter code 4, comparison bilinear, has no word here, so a definition cannot select it.
constexpr Keyword kFilters[] = {{"point", 0}, {"bilinear", 1}, {"trilinear", 2}, {"anisotropic", 3}};
constexpr Keyword kAddressModes[] = {{"wrap", 0}, {"clamp", 1}, {"mirror", 2}};
constexpr Keyword kFillModes[] = {{"solid", 0}, {"wireframe", 1}};
// An unknown word reads as 0, which here means no culling, whereas a definition without the
// attribute keeps the default of the key, back.
constexpr Keyword kCullModes[] = {{"none", 0}, {"back", 1}, {"front", 2}};
constexpr Keyword kBlendOps[] = {{"add", 0}, {"sub", 1}, {"subrev", 2}, {"min", 3}, {"max", 4}};
// Code 7 has no keyword.
constexpr Keyword kBlendFactors[] = {{"zero", 0},        {"one", 1},       {"srccolor", 2},
                                     {"invsrccolor", 3}, {"srcalpha", 4},  {"invsrcalpha", 5},
                                     {"destcolor", 6},   {"destalpha", 8}, {"invdestalpha", 9}};
constexpr Keyword kCompareFuncs[] = {{"never", 0}, {"always", 1},  {"equal", 2},   {"notequal", 3},
                                     {"less", 4},  {"lessequal", 5}, {"greater", 6}, {"greaterequal", 7}};
constexpr Keyword kStencilOps[] = {{"keep", 0},   {"zero", 1},   {"replace", 2}, {"incrsat", 3},
                                   {"decrsat", 4}, {"invert", 5}, {"incr", 6},    {"decr", 7}};
constexpr Keyword kHiStencilFuncs[] = {{"equal", 0}, {"notequal", 1}};

// How a state attribute's text becomes its field: a number, a boolean (only "true" is 1), or a
// keyword of a table.
struct StateAttribute {
    // Matched by hash against the attribute names of the node.
    const char* name;
    StateField field;
    // Empty for numbers and booleans. When boolean is set it is tested first and this table is not
    // looked at.
    std::span<const Keyword> keywords;
    bool boolean = false;
};

using R = RasterizerStateDesc;
using B = BlendStateDesc;
using D = DepthStencilStateDesc;
using S = SamplerStateDesc;

const StateAttribute kRasterizerAttributes[] = {
    {"fillMode", R::kFillMode, kFillModes},
    {"cullMode", R::kCullMode, kCullModes},
    {"scissorEnable", R::kScissorEnable, {}, true},
    {"msaaEnable", R::kMsaaEnable, {}, true},
};

// blendEnable and the write masks are four-bit numbers, unlike the boolean a2cEnable.
// StateKey::set keeps only the low four bits, so 16 is stored as 0.
const StateAttribute kBlendAttributes[] = {
    {"blendEnable", B::kBlendEnable, {}},           {"blendOpRGB", B::kBlendOpRGB, kBlendOps},
    {"blendSrcRGB", B::kBlendSrcRGB, kBlendFactors}, {"blendDestRGB", B::kBlendDestRGB, kBlendFactors},
    {"blendOpA", B::kBlendOpA, kBlendOps},           {"blendSrcA", B::kBlendSrcA, kBlendFactors},
    {"blendDestA", B::kBlendDestA, kBlendFactors},   {"rtWriteMask0", B::kRtWriteMask0, {}},
    {"rtWriteMask1", B::kRtWriteMask1, {}},         {"rtWriteMask2", B::kRtWriteMask2, {}},
    {"rtWriteMask3", B::kRtWriteMask3, {}},         {"a2cEnable", B::kA2cEnable, {}, true},
};

// stencilRef and hiStencilRef share one field, so when a node carries both, the later one in
// document order wins.
const StateAttribute kDepthStencilAttributes[] = {
    {"depthReadEnable", D::kDepthReadEnable, {}, true},
    {"depthWriteEnable", D::kDepthWriteEnable, {}, true},
    {"depthFunc", D::kDepthFunc, kCompareFuncs},
    {"stencilEnable", D::kStencilEnable, {}, true},
    {"hiZReadEnable", D::kHiZReadEnable, {}, true},
    {"hiZWriteEnable", D::kHiZWriteEnable, {}, true},
    {"hiStencilReadEnable", D::kHiStencilReadEnable, {}, true},
    {"hiStencilWriteEnable", D::kHiStencilWriteEnable, {}, true},
    {"hiStencilFunc", D::kHiStencilFunc, kHiStencilFuncs},
    {"stencilWriteMask", D::kStencilWriteMask, {}},
    {"stencilReadMask", D::kStencilReadMask, {}},
    {"stencilRef", D::kStencilRef, {}},
    {"hiStencilRef", D::kStencilRef, {}},
    {"frontStencilOpFail", D::kFrontStencilOpFail, kStencilOps},
    {"frontStencilOpPass", D::kFrontStencilOpPass, kStencilOps},
    {"frontStencilOpZFail", D::kFrontStencilOpZFail, kStencilOps},
    {"frontStencilFunc", D::kFrontStencilFunc, kCompareFuncs},
    {"backStencilOpFail", D::kBackStencilOpFail, kStencilOps},
    {"backStencilOpPass", D::kBackStencilOpPass, kStencilOps},
    {"backStencilOpZFail", D::kBackStencilOpZFail, kStencilOps},
    {"backStencilFunc", D::kBackStencilFunc, kCompareFuncs},
};

// The comparison and marker fields of the key have no attribute, so they keep the constructor's 0
// in every sampler read from a definition.
const StateAttribute kSamplerAttributes[] = {
    {"filter", S::kFilter, kFilters},         {"addressU", S::kAddressU, kAddressModes},
    {"addressV", S::kAddressV, kAddressModes}, {"addressW", S::kAddressW, kAddressModes},
    {"mipBias", S::kMipBias, {}},             {"mipMin", S::kMipMin, {}},
    {"mipMax", S::kMipMax, {}},               {"anisoMax", S::kAnisoMax, {}},
    {"trilinearOpt", S::kTrilinearOpt, {}},
};

bool hasKey(const DBNode& node, const char* name)
{
    return node.getKey().getHash() == hashString(name);
}

const DBValue* attribute(const DBNode& node, const char* name)
{
    return node.getValue(HashKey(name));
}

// A missing attribute and an empty one both come back as an empty string; code that must tell them
// apart has to call attribute itself.
String text(const DBNode& node, const char* name)
{
    const DBValue* value = attribute(node, name);
    return value != nullptr ? String(value->toString().getData()) : String();
}

// The fallback applies only when the attribute is missing, not when its value is 0.
uint32_t readUnsigned(const DBNode& node, const char* name, uint32_t absent = 0)
{
    const DBValue* value = attribute(node, name);
    return value != nullptr ? value->getDWORDValue() : absent;
}

float readFloat(const DBNode& node, const char* name, float absent)
{
    const DBValue* value = attribute(node, name);
    return value != nullptr ? value->getFloatValue() : absent;
}

// Unknown keywords read as 0.
uint32_t codeOf(std::span<const Keyword> keywords, const char* word)
{
    // The comparison is case-sensitive: "Back" does not match "back".
    for (const Keyword& keyword : keywords) {
        if (std::strcmp(keyword.text, word) == 0)
            return keyword.code;
    }
    return 0;
}

// Every attribute of the node, in document order, onto the key; unknown attributes are ignored.
template <typename Key>
void applyAttributes(Key& key, std::span<const StateAttribute> table, const DBNode& node)
{
    // A field set twice keeps the later value, and fields no attribute names keep what the key
    // held before. This lets several nodes be applied to one key in turn.
    for (const DBValueEntry* entry : node.valueList()) {
        for (const StateAttribute& attribute : table) {
            if (entry->m_key.getHash() != hashString(attribute.name))
                continue;
            uint32_t value;
            // Only the exact text "true" gives 1; "1" and "TRUE" give 0.
            if (attribute.boolean)
                value = std::strcmp(entry->m_value.toString().getData(), "true") == 0 ? 1 : 0;
            else if (!attribute.keywords.empty())
                value = codeOf(attribute.keywords, entry->m_value.toString().getData());
            else
                value = entry->m_value.getDWORDValue();
            key.set(attribute.field, value);
            break;
        }
    }
}

// The block's children each carry attributes of the key.
template <typename Key>
Key stateOf(const DBNode* block, std::span<const StateAttribute> table)
{
    // Starts from the key's defaults, so a missing block still yields a complete, usable state.
    // Later children override earlier ones.
    Key key;
    if (block != nullptr) {
        for (const DBNode* child : block->childList())
            applyAttributes(key, table, *child);
    }
    return key;
}

// May be null, for which the callers check before asking for an index.
RenderStateCache* stateCache()
{
    return getService<RenderStateCache>();
}

} // namespace

// Tells whether applyAttributes would take a state attribute's text at its word. Returns the
// attribute's name when it would not, and null when the text is fine or no table knows the hash.
// For cullMode, "back" gives null, while "Back" gives the name, because it would be stored as 0.
const char* misreadStateAttribute(uint32_t attributeHash, const char* text)
{
    for (std::span<const StateAttribute> table :
         {std::span<const StateAttribute>(kRasterizerAttributes), std::span<const StateAttribute>(kBlendAttributes),
          std::span<const StateAttribute>(kDepthStencilAttributes),
          std::span<const StateAttribute>(kSamplerAttributes)}) {
        for (const StateAttribute& attribute : table) {
            if (hashString(attribute.name) != attributeHash)
                continue;
            bool read = false;
            if (attribute.boolean) {
                // "false" and "0" pass because the reader's 0 is what they mean. "1" is reported,
                // since the reader turns it into 0 as well.
                read = std::strcmp(text, "true") == 0 || std::strcmp(text, "false") == 0 || std::strcmp(text, "0") == 0;
            } else if (!attribute.keywords.empty()) {
                for (const Keyword& keyword : attribute.keywords)
                    read = read || std::strcmp(keyword.text, text) == 0;
            } else {
                // Digits only and at least one of them, so a sign, a blank or a hexadecimal prefix
                // counts as misread.
                read = *text != '\0' && std::strspn(text, "0123456789") == std::strlen(text);
            }
            // No name stands in two tables, so the first match settles the answer.
            return read ? nullptr : attribute.name;
        }
    }
    return nullptr;
}

// Loading happens here, but no renderer is made until initialize is called. If the file cannot be
// opened or parsed, the shader still exists, with empty lists.
Shader::Shader(const String& name) : m_name(name, true), m_parameterTemplate(Ref<ShaderData>::adopt(new ShaderData()))
{
    addRef();
    loadShaderDefinitionFile(name);
}

Shader::~Shader()
{
    // The renderer was created with a pointer to this shader, so it is let go first, while the
    // template and the definition still exist. The manager is told last.
    releaseRenderer();
    m_parameterTemplate.reset();
    delete m_definition;
    if (m_manager != nullptr)
        m_manager->releaseShader(this);
}

void Shader::releaseRenderer()
{
    m_renderer.reset();
}

// Extends the software format only; the hardware list is not touched. An element on a stream
// outside 0 to 3 is listed too but counts towards no stride.
void Shader::addVertexElement(const VertexElement& element, int32_t byteSize)
{
    m_vertexFormat.push_back(element);
    // Strides are held in 8 bits and wrap: 250 plus 16 becomes 10.
    if (element.m_stream >= 0 && element.m_stream < kStreamCount)
        m_streamStrides[element.m_stream] = static_cast<uint8_t>(m_streamStrides[element.m_stream] + byteSize);
}

uint8_t Shader::getStreamStride(int32_t stream) const
{
    return stream >= 0 && stream < kStreamCount ? m_streamStrides[stream] : 0;
}

int32_t Shader::parseVertexElementType(const char* keyword, bool hardware, uint32_t& size)
{
    for (const VertexKeyword& entry : kVertexKeywords) {
        if (std::strcmp(entry.text, keyword) == 0) {
            // HALF3 takes 6 bytes when the shader has a hardware format and the table's 8
            // otherwise.
            size = entry.type == VertexElementHalf3 && hardware ? 6 : entry.size;
            return entry.type;
        }
    }
    // A size of 0 keeps an unknown format from changing a stride.
    size = 0;
    return VertexElementUnknown;
}

// Fills out from the texts of one format entry and adds its size to strides, which may be null.
// False only for a stream that does not exist; an unknown format still succeeds, with the unknown
// type and no size. m_hasHardwareFormat has to be settled before the call, as it decides the size
// and is copied into the element.
bool Shader::makeVertexElement(uint32_t stream, const char* name, const char* format, bool instanced,
                               uint8_t* strides, VertexElement& out) const
{
    // Only the low 8 bits of the stream number count, so 257 means stream 1, while 4 to 255 are
    // refused.
    const uint32_t wrapped = stream % 256;
    if (wrapped >= uint32_t(kStreamCount)) {
        KZ_LOG_ERROR("Vertex element %s of shader %s is on stream %u; streams 0 to 3 exist\n", name,
                     m_name.getName().getData(), wrapped);
        return false;
    }
    String upper(name);
    // Names are stored in upper case, so the spelling in the definition does not matter for a
    // lookup by an upper-case name.
    upper.toUpper();
    uint32_t size = 0;
    out.m_name = HashKey(upper, true);
    out.m_instanced = instanced ? 1 : 0;
    out.m_type = parseVertexElementType(format, m_hasHardwareFormat != 0, size);
    out.m_stream = int32_t(wrapped);
    out.m_hardware = m_hasHardwareFormat;
    if (strides != nullptr)
        strides[wrapped] = uint8_t(strides[wrapped] + size);
    return true;
}

void Shader::loadShaderDefinitionFile(const String& path)
{
    m_fileNames.clear();
    std::memset(m_streamStrides, 0, sizeof(m_streamStrides));
    if (file::g_fileManager == nullptr || path.isEmpty())
        return;
    file::File* opened = file::g_fileManager->openFile(path, file::FILE_MODE_READ, false);
    if (opened == nullptr)
        return;
    DBLoader loader;
    delete m_definition;
    // The parsed tree stays with the shader until the destructor or the next load deletes it; the
    // file is needed only for the parse.
    m_definition = loader.load(opened);
    delete opened;
    if (m_definition == nullptr || m_definition->getChildCount() == 0)
        return;
    const DBNode* shader = m_definition->searchNode(HashKey("shader"));
    if (shader == nullptr)
        return;

    // Added even when the attribute is missing, in which case the entry is an empty string.
    m_fileNames.push_back(text(*shader, "filename"));
    m_rendererName = text(*shader, "renderer");
    if (const DBNode* flags = shader->searchChild(HashKey("flags"))) {
        // Only the value 1 sets the flag; 2 or more does not.
        if (readUnsigned(*flags, "tessellation") == 1)
            m_flags |= kFlagTessellation;
    }
    readVertexFormats(*shader, path);
    if (const DBNode* textures = shader->searchChild(HashKey("textures")))
        readTextures(*textures);
    if (const DBNode* descriptors = shader->searchChild(HashKey("datadescriptors")))
        readDataDescriptors(*descriptors);
    if (const DBNode* buffers = shader->searchChild(HashKey("constantBuffers")))
        readConstantBuffers(*buffers);
    if (const DBNode* techniques = shader->searchChild(HashKey("techniques")))
        readTechniques(*techniques);
}

void Shader::readVertexFormats(const DBNode& shader, const String& path)
{
    const DBNode* software = shader.searchChild(HashKey("vertexformat"));
    const DBNode* hardware = shader.searchChild(HashKey("hwvertexformat"));
    // Reads the vxf and vxfi children of a format into the list, summing their sizes.
    auto readFormat = [this](const DBNode& format, std::vector<VertexElement>& elements, uint8_t* strides) {
        for (const DBNode* child : format.childList()) {
            const bool instanced = hasKey(*child, "vxfi");
            if (!instanced && !hasKey(*child, "vxf"))
                continue;
            VertexElement element;
            // A refused element is left out and the rest of the format is still read.
            if (makeVertexElement(readUnsigned(*child, "stream"), text(*child, "name").getData(),
                                  text(*child, "format").getData(), instanced, strides, element))
                elements.push_back(element);
        }
    };
    if (software != nullptr) {
        // Set before the software format is read, so that both formats count HALF3 as 6 bytes. Set
        // later, the software side would count 8 and the stride comparison below would report a
        // difference of 2.
        if (hardware != nullptr)
            m_hasHardwareFormat = 1;
        readFormat(*software, m_vertexFormat, m_streamStrides);
    }
    if (hardware == nullptr) {
        // Without a hardware format both lists are the same, so users of the hardware list need no
        // special case.
        m_hardwareFormat = m_vertexFormat;
        return;
    }
    m_hasHardwareFormat = 1;
    // These sums serve only the comparison; the strides the shader reports remain those of the
    // software format. A mismatch is logged and loading goes on.
    uint8_t strides[kStreamCount] = {0, 0, 0, 0};
    readFormat(*hardware, m_hardwareFormat, strides);
    for (int stream = 0; stream < kStreamCount; ++stream) {
        if (strides[stream] != m_streamStrides[stream])
            KZ_LOG_ERROR("ERROR: Vertex format strides (hw vertex format vs. sw vertex format) don't match! "
                         "Shader: %s\n",
                         path.getData());
    }
}

void Shader::readTextures(const DBNode& textures)
{
    if (const DBNode* sources = textures.searchChild(HashKey("sources"))) {
        for (const DBNode* source : sources->childList())
            m_textureSources.push_back(text(*source, "name"));
    }
    const DBNode* inputs = textures.searchChild(HashKey("inputs"));
    if (inputs == nullptr)
        return;
    auto* manager = getService<MaterialManager>();
    const int32_t typedFormat = manager != nullptr ? manager->getDefaultInputFormat() : MaterialManager::kDefaultInputFormat;
    const int32_t untypedFormat =
        manager != nullptr ? manager->getDefaultUntypedInputFormat() : MaterialManager::kDefaultInputFormat;
    RenderStateCache* cache = stateCache();
    // The layer an input gets when it names none: one past the previous input's. Three inputs of
    // which only the second names a layer, 4, get 0, 4 and 5.
    int32_t nextLayer = 0;
    for (const DBNode* element : inputs->childList()) {
        TextureInput input;
        input.m_name = text(*element, "name");
        input.m_type = int32_t(readUnsigned(*element, "type"));
        input.m_atlasIndex = int32_t(readUnsigned(*element, "atlasIndex"));
        input.m_atlasSize = int32_t(readUnsigned(*element, "atlasSize", 2048));
        input.m_borderWrap = readUnsigned(*element, "borderWrap") != 0;
        // Type 5 defaults to Rgba8, type 0 to the untyped format and the other types to the typed
        // one. An explicit pixelFormat overrides all three.
        const int32_t defaultFormat = input.m_type == 5   ? int32_t(code(PixelFormat::Rgba8))
                                      : input.m_type != 0 ? typedFormat
                                                          : untypedFormat;
        input.m_pixelFormat = int32_t(readUnsigned(*element, "pixelFormat", uint32_t(defaultFormat)));
        input.m_materialLayer = int32_t(readUnsigned(*element, "matlayer", uint32_t(nextLayer)));
        nextLayer = input.m_materialLayer + 1;
        // Skipped only after nextLayer has moved on, so an unnamed input still uses up a layer
        // number.
        if (input.m_name.isEmpty())
            continue;
        // Begins as bilinear with wrapping; each state child changes only the fields it names, and
        // all of them add up in this one key.
        SamplerStateDesc sampler;
        for (const DBNode* child : element->childList()) {
            if (hasKey(*child, "channel")) {
                // An input has at most four channels; more are ignored.
                if (input.m_channels.size() < size_t(kMaxChannels))
                    input.m_channels.push_back({text(*child, "source"), text(*child, "channel")});
            } else if (hasKey(*child, "state")) {
                applyAttributes(sampler, kSamplerAttributes, *child);
            }
        }
        // Without a cache the index is -1, the same answer a cache without a device gives.
        input.m_samplerState = cache != nullptr ? cache->getSamplerState(sampler) : -1;
        m_textureInputs.push_back(std::move(input));
    }
}

void Shader::readDataDescriptors(const DBNode& descriptors)
{
    // An upper bound, since descriptors may still be skipped below.
    if (descriptors.getChildCount() > 0)
        m_parameterTemplate->reserveParameters(descriptors.getChildCount());
    std::vector<float> values;
    for (const DBNode* descriptor : descriptors.childList()) {
        const uint32_t size = readUnsigned(*descriptor, "size");
        if (size == 0)
            continue;
        const String name = text(*descriptor, "name");
        // The size is tested first, so the conversion to int32_t cannot turn negative. With 65530
        // values held, 8 more make 65538 and are refused, while a later parameter of 4 still fits.
        if (size > kMaxParameterSize || m_parameterTemplate->getValueCount() + int32_t(size) > kMaxParameterValues) {
            KZ_LOG_ERROR("Parameter %s of shader %s has %u values, more than a shader holds\n", name.getData(),
                         m_name.getName().getData(), size);
            continue;
        }
        // Pieces beyond the size are not used; missing ones are zeros.
        values.assign(size, 0.0f);
        const String init = text(*descriptor, "init");
        const char* cursor = init.getData();
        size_t filled = 0;
        // Empty pieces take up no slot: "1,,2" with size 4 gives 1, 2, 0, 0.
        while (*cursor != 0 && filled < size) {
            const char* end = std::strchr(cursor, ',');
            const size_t length = end != nullptr ? size_t(end - cursor) : std::strlen(cursor);
            // The piece is copied to get a terminating zero, as in the text itself a comma may
            // follow it.
            if (length > 0)
                values[filled++] = parseFloat(std::string(cursor, length).c_str());
            cursor += length;
            if (*cursor == ',')
                ++cursor;
        }
        m_parameterTemplate->addParameter(name.getData(), int32_t(size), values.data(),
                                          readFloat(*descriptor, "min", 0.0f), readFloat(*descriptor, "max", 1.0f));
    }
}

void Shader::readConstantBuffers(const DBNode& buffers)
{
    for (const DBNode* element : buffers.childList()) {
        ConstantBufferRange range;
        // The start attribute decides for each stage: a size without its start is ignored, and
        // that stage keeps the defaults of the range.
        if (attribute(*element, "startPS") != nullptr) {
            range.m_startPS = int32_t(readUnsigned(*element, "startPS"));
            range.m_sizePS = int32_t(readUnsigned(*element, "sizePS"));
        }
        if (attribute(*element, "startVS") != nullptr) {
            range.m_startVS = int32_t(readUnsigned(*element, "startVS"));
            range.m_sizeVS = int32_t(readUnsigned(*element, "sizeVS"));
        }
        // Added even when neither stage is given, so the ranges stay in step with the order of the
        // elements.
        m_constantBufferRanges.push_back(range);
    }
}

void Shader::readTechniques(const DBNode& techniques)
{
    RenderStateCache* cache = stateCache();
    for (const DBNode* element : techniques.childList()) {
        Technique technique;
        technique.m_ps = text(*element, "ps");
        technique.m_vs = text(*element, "vs");
        technique.m_gs = text(*element, "gs");
        // The stream output belongs to the shader, not to the technique, so the last technique
        // with a memexport child determines it.
        if (const DBNode* memexport = element->searchChild(HashKey("memexport"))) {
            uint32_t size = 0;
            const int32_t type = parseVertexElementType(text(*memexport, "format").getData(), m_hasHardwareFormat != 0, size);
            // A negative type is replaced by 0; the byte size is not used here.
            m_streamOutputType = type < 0 ? 0 : type;
            m_streamOutputCount = readUnsigned(*memexport, "count");
        }
        // All three keys are built whether or not their blocks exist, so a technique without any
        // block gets the indices of the default states.
        const auto rasterizer = stateOf<RasterizerStateDesc>(element->searchChild(HashKey("rasterizer")), kRasterizerAttributes);
        const auto blend = stateOf<BlendStateDesc>(element->searchChild(HashKey("blend")), kBlendAttributes);
        const auto depthStencil =
            stateOf<DepthStencilStateDesc>(element->searchChild(HashKey("depthstencil")), kDepthStencilAttributes);
        // Without a cache the three indices keep the values a new Technique has.
        if (cache != nullptr) {
            technique.m_rasterizerState = cache->getRasterizerState(rasterizer);
            technique.m_blendState = cache->getBlendState(blend);
            technique.m_depthStencilState = cache->getDepthStencilState(depthStencil);
        }
        m_techniques.push_back(std::move(technique));
    }
}

// Creates the renderer named by the definition and may be called again to replace it. A definition
// without a renderer name leaves everything as it is, without an error.
void Shader::initialize(MaterialManager* manager)
{
    if (m_rendererName.isEmpty())
        return;
    // The argument comes first, then the shader's own manager, then the registered service.
    if (manager == nullptr)
        manager = m_manager != nullptr ? m_manager : getService<MaterialManager>();
    // The old renderer goes before the new one is requested, so a failed request leaves the shader
    // with none, which is logged below.
    releaseRenderer();
    if (manager != nullptr)
        m_renderer = Ref<ShaderRenderer>::adopt(manager->createShaderRenderer(m_rendererName.hash(), this));
    if (!m_renderer)
        KZ_LOG_ERROR("MISSING SHADER RENDERER [%s] FOR SHADER [%s]\n", m_rendererName.getData(),
                     m_name.getName().getData());
}

} // namespace kz::graphics
