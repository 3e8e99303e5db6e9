#pragma once

#include "kz/base/kzHashMap.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

class Shader;

// One named stream of a vertex set: `components` floats per vertex, vertex-major.
struct VertexStream {
    std::vector<float> data;
    int32_t components = 0;
};

// The vertices of one mesh as separate named float streams ("POSITION", "NORMAL", "TEXCOORDS",
// "INDEX", "WEIGHTS"), packed into a shader's interleaved layout for its vertex buffer.
class VertexStreamSet {
public:
    explicit VertexStreamSet(int32_t vertexCount);
    ~VertexStreamSet();
    VertexStreamSet(const VertexStreamSet&) = delete;
    VertexStreamSet& operator=(const VertexStreamSet&) = delete;

    int32_t getVertexCapacity() const { return m_vertexCapacity; }
    int32_t getVertexCount() const { return m_vertexCount; }

    // The stream of that name whatever its component count; made zero-filled when missing.
    VertexStream* getOrCreateStream(uint32_t nameHash, int32_t components);
    VertexStream* findStream(uint32_t nameHash) const;

    // Writes vertex count x stride bytes of the shader's stream in its element order (stride: the
    // shader's stride of that stream); bytes no element covers stay zero. Elements without a
    // stream of their name, of types the packer does not write, or that would not fit in the
    // stride are left zero.
    void packVertices(uint8_t* buffer, int32_t stream, const Shader& shader) const;
    void packVertices(uint8_t* buffer, const Shader& shader) const { packVertices(buffer, 0, shader); }

    // Bytes an element of the type takes in a packed vertex: 0 for types the packer does not write.
    static int32_t packedSize(int32_t type, bool hardwareFormat);

private:
    HashMap<uint32_t, VertexStream*> m_streams;
    int32_t m_vertexCapacity;
    int32_t m_vertexCount;
};

} // namespace kz::graphics
