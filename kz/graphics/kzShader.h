#pragma once

#include "kz/base/kzHashKey.h"
#include "kz/base/kzReferenceCounted.h"
#include "kz/base/kzString.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

class MaterialManager;
class ShaderData;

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

// A constant buffer range in 16-byte registers.
struct ConstantBufferRange {
    int32_t m_startPS = 0;
    int32_t m_startVS = 0;
    int32_t m_sizePS = 0;
    int32_t m_sizeVS = 0;
};

// A shader as the resource code sees it: its name, vertex formats, texture inputs, constant buffer
// ranges, the template of its named parameters and the name of the renderer that feeds it. The
// back end makes shaders and fills them from their definitions; the material manager shares them
// by name. A new shader holds its creator's reference and an empty parameter template.
class Shader : public ReferenceCounted {
public:
    static constexpr int kStreamCount = 4;

    // name is kept as given; the manager passes it lower-cased.
    explicit Shader(const String& name);
    // Releases the parameter template and leaves the manager.
    ~Shader() override;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    virtual void setTechnique(int32_t technique) { m_technique = technique; }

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

    // Never null while the shader lives.
    ShaderData* getParameterTemplate() const { return m_parameterTemplate; }
    const String& getRendererName() const { return m_rendererName; }
    void setRendererName(const String& name) { m_rendererName = name; }
    int32_t getTechnique() const { return m_technique; }

private:
    std::vector<VertexElement> m_vertexFormat;
    uint8_t m_hasHardwareFormat = 0;
    HashKey m_name;
    MaterialManager* m_manager = nullptr;
    uint8_t m_streamStrides[kStreamCount] = {0, 0, 0, 0};
    String m_rendererName;
    std::vector<TextureInput> m_textureInputs;
    int32_t m_technique = 0;
    std::vector<ConstantBufferRange> m_constantBufferRanges;
    ShaderData* m_parameterTemplate;
};

} // namespace kz::graphics
