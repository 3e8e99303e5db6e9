#pragma once

#include <cstdint>

namespace kz::graphics {

class Shader;

// The pair of device constant buffers (pixel stage, vertex stage) of one constant layout of a
// shader. The back end derives from it: its destructor releases both device buffers, so deleting
// a buffer through this class frees everything it holds.
class ShaderConstantBuffer {
public:
    // A new buffer for the shader's layout layoutIndex, made by the render-state cache (service
    // 45): slot = layoutIndex, register counts from the layout; flag does not change the buffer.
    // Null while no cache is registered, or when the cache cannot make one.
    static ShaderConstantBuffer* create(Shader* shader, int32_t layoutIndex, int32_t flag);

    // Counts are in 16-byte registers; a count of 0 means the stage has no buffer.
    ShaderConstantBuffer(int32_t slot, uint32_t pixelRegisters, uint32_t vertexRegisters)
        : m_slot(slot), m_pixelRegisters(pixelRegisters), m_vertexRegisters(vertexRegisters)
    {
    }
    virtual ~ShaderConstantBuffer() = default;
    ShaderConstantBuffer(const ShaderConstantBuffer&) = delete;
    ShaderConstantBuffer& operator=(const ShaderConstantBuffer&) = delete;

    // Writable memory of the stage's buffer, its old contents discarded; null when the stage has
    // no buffer or it cannot be mapped. Each map is followed by its unmap.
    virtual void* mapPixel() { return nullptr; }
    virtual void unmapPixel() {}
    virtual void* mapVertex() { return nullptr; }
    virtual void unmapVertex() {}
    // Copies the stage's register count x 16 bytes from source, which must hold that many.
    virtual void writePixel(const void* source);
    virtual void writeVertex(const void* source);

    // The layout index the buffer was made for, which is also the slot it binds to.
    int32_t getSlot() const { return m_slot; }
    uint32_t getPixelRegisters() const { return m_pixelRegisters; }
    uint32_t getVertexRegisters() const { return m_vertexRegisters; }

private:
    int32_t m_slot;
    uint32_t m_pixelRegisters;
    uint32_t m_vertexRegisters;
};

} // namespace kz::graphics
