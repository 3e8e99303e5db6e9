#pragma once

#include "kz/base/kzHashKey.h"
#include "kz/base/kzRef.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

namespace kz {
class DBNode;
}

namespace kz::graphics {

class MaterialManager;
class ShaderData;
class ShaderRenderer;

// Type codes of vertex elements; -1 marks an unknown keyword.
enum VertexElementType : int32_t {
    VertexElementUnknown = -1,
    VertexElementFloat1 = 0,
    VertexElementFloat2 = 1,
    VertexElementFloat3 = 2,
    VertexElementFloat4 = 3,
    VertexElementColorDW = 4,
    VertexElementUByte4 = 5,
    VertexElementShort2 = 6,
    VertexElementNone = 7,
    VertexElementShort4 = 8,
    VertexElementUByte4N = 9,
    VertexElementShort2N = 10,
    VertexElementShort4N = 11,
    VertexElementUShort2N = 12,
    VertexElementUShort4N = 13,
    VertexElementUDec3 = 14,
    VertexElementDec3N = 15,
    VertexElementHalf2 = 16,
    VertexElementHalf3 = 17,
    VertexElementHalf4 = 18,
    VertexElementQPack = 19,
};

// One element of a vertex format: its upper-cased name, whether it is per instance, its type code,
// its stream and whether it was read while the shader had a hardware format.
struct VertexElement {
    HashKey m_name;
    uint8_t m_instanced = 0;
    int32_t m_type = VertexElementUnknown;
    int32_t m_stream = 0;
    uint8_t m_hardware = 0;
};

struct TextureInputChannel {
    String m_source;
    String m_channel;
};

// One texture the shader samples, as its definition describes it.
struct TextureInput {
    String m_name;
    int32_t m_materialLayer = 0;
    int32_t m_type = 0;
    int32_t m_atlasIndex = 0;
    int32_t m_atlasSize = 2048;
    int32_t m_pixelFormat = 0;
    std::vector<TextureInputChannel> m_channels;
    int32_t m_samplerState = 0;
    bool m_borderWrap = false;
};

// One technique: the entry names of its stages and the render-state cache indices of its states
// (-1 without a cache).
struct Technique {
    String m_ps;
    String m_vs;
    String m_gs;
    int32_t m_rasterizerState = -1;
    int32_t m_blendState = -1;
    int32_t m_depthStencilState = -1;
};

// A constant buffer range in 16-byte registers.
struct ConstantBufferRange {
    int32_t m_startPS = 0;
    int32_t m_startVS = 0;
    int32_t m_sizePS = 0;
    int32_t m_sizeVS = 0;
};

// A shader as the resource code sees it: its name, vertex formats, texture inputs, constant buffer
// ranges, techniques, the template of its named parameters and the name of the renderer that feeds
// it, all read from its definition file (XML or the binary DB form) through the file manager. The
// back end makes shaders; the material manager shares them by name. A new shader holds its
// creator's reference; without a file manager or a readable definition it stays empty.
class Shader : public ReferenceCounted {
public:
    static constexpr int kStreamCount = 4;
    static constexpr int kMaxChannels = 4;
    static constexpr uint32_t kFlagTessellation = 1;

    // name is kept as given and is the definition's path; the manager passes it lower-cased.
    explicit Shader(const String& name);
    // Releases the parameter template, the renderer and the definition, and leaves the manager.
    ~Shader() override;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    virtual void setTechnique(int32_t technique) { m_technique = technique; }

    // Fills the shader from the definition file at path; nothing when it does not open.
    void loadShaderDefinitionFile(const String& path);
    // Makes the shader renderer the definition names through the manager given, else the one that
    // caches the shader, else the material manager service; a name nobody registered is logged and
    // leaves the shader without a renderer.
    void initialize(MaterialManager* manager = nullptr);

    // The type code of a vertex element keyword (-1 when unknown) and its size in bytes (0 when
    // unknown); HALF3 takes 6 bytes in a shader with a hardware format, else 8.
    static int32_t parseVertexElementType(const char* keyword, bool hardware, uint32_t& size);
    // An element of the keyword's type; with strides, its size is added to its stream's stride
    // (8-bit arithmetic). Streams above 3 are refused with a log line and give false.
    bool makeVertexElement(uint32_t stream, const char* name, const char* format, bool instanced, uint8_t* strides,
                           VertexElement& out) const;

    const HashKey& getName() const { return m_name; }
    MaterialManager* getManager() const { return m_manager; }
    void setManager(MaterialManager* manager) { m_manager = manager; }

    // Appends an element to the software format and adds its size to its stream's stride.
    void addVertexElement(const VertexElement& element, int32_t byteSize);
    const std::vector<VertexElement>& getVertexFormat() const { return m_vertexFormat; }
    uint8_t getStreamStride(int32_t stream) const;
    bool hasHardwareFormat() const { return m_hasHardwareFormat != 0; }
    void setHasHardwareFormat(bool has) { m_hasHardwareFormat = has ? 1 : 0; }

    std::vector<TextureInput>& getTextureInputs() { return m_textureInputs; }
    const std::vector<TextureInput>& getTextureInputs() const { return m_textureInputs; }
    std::vector<ConstantBufferRange>& getConstantBufferRanges() { return m_constantBufferRanges; }
    const std::vector<ConstantBufferRange>& getConstantBufferRanges() const { return m_constantBufferRanges; }

    const std::vector<VertexElement>& getHardwareVertexFormat() const { return m_hardwareFormat; }
    const std::vector<String>& getFileNames() const { return m_fileNames; }
    const std::vector<String>& getTextureSources() const { return m_textureSources; }
    const std::vector<Technique>& getTechniques() const { return m_techniques; }
    int32_t getStreamOutputType() const { return m_streamOutputType; }
    uint32_t getStreamOutputCount() const { return m_streamOutputCount; }
    uint32_t getFlags() const { return m_flags; }
    ShaderRenderer* getRenderer() const { return m_renderer.get(); }
    const DBNode* getDefinition() const { return m_definition; }

    // Never null while the shader lives.
    ShaderData* getParameterTemplate() const { return m_parameterTemplate.get(); }
    const String& getRendererName() const { return m_rendererName; }
    void setRendererName(const String& name) { m_rendererName = name; }
    int32_t getTechnique() const { return m_technique; }

private:
    void releaseRenderer();
    void readVertexFormats(const DBNode& shader, const String& path);
    void readTextures(const DBNode& textures);
    void readDataDescriptors(const DBNode& descriptors);
    void readConstantBuffers(const DBNode& buffers);
    void readTechniques(const DBNode& techniques);

    std::vector<VertexElement> m_vertexFormat;
    std::vector<VertexElement> m_hardwareFormat;
    uint8_t m_hasHardwareFormat = 0;
    std::vector<String> m_fileNames;
    HashKey m_name;
    MaterialManager* m_manager = nullptr;
    uint8_t m_streamStrides[kStreamCount] = {0, 0, 0, 0};
    String m_rendererName;
    Ref<ShaderRenderer> m_renderer;
    std::vector<String> m_textureSources;
    std::vector<TextureInput> m_textureInputs;
    int32_t m_technique = 0;
    std::vector<Technique> m_techniques;
    std::vector<ConstantBufferRange> m_constantBufferRanges;
    int32_t m_streamOutputType = 0;
    uint32_t m_streamOutputCount = 0;
    DBNode* m_definition = nullptr;
    kz::Ref<ShaderData> m_parameterTemplate;
    uint32_t m_flags = 0;
};

// The name of a render-state attribute whose text the definition reader does not take as written:
// a boolean other than "true", "false" or "0" (any other text reads 0, so "1" turns the state off),
// a number not in decimal digits, a word not among its keywords (both read 0). Null when the text
// reads as written or no state block has the attribute.
const char* misreadStateAttribute(uint32_t attributeHash, const char* text);

} // namespace kz::graphics
