#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/kzShaderConstantBuffer.h"
#include "platform/gfx/gfx.h"

namespace kz::graphics {

// A shader constant buffer as device buffers: one dynamic, CPU-writable buffer per stage whose
// register count is not 0, rewritten by discarding maps.
class WinDX11ShaderConstantBuffer : public ShaderConstantBuffer {
public:
    // A buffer that cannot be made leaves its stage without one (and logs).
    WinDX11ShaderConstantBuffer(gfx::Device& device, int32_t slot, uint32_t pixelRegisters, uint32_t vertexRegisters);

    void* mapPixel() override { return map(m_pixel.get()); }
    void unmapPixel() override { unmap(m_pixel.get()); }
    void* mapVertex() override { return map(m_vertex.get()); }
    void unmapVertex() override { unmap(m_vertex.get()); }

    gfx::Buffer* getPixelBuffer() const { return m_pixel.get(); }
    gfx::Buffer* getVertexBuffer() const { return m_vertex.get(); }

private:
    static gfx::Ref<gfx::Buffer> makeBuffer(gfx::Device& device, uint32_t registers);
    void* map(gfx::Buffer* buffer);
    void unmap(gfx::Buffer* buffer);

    gfx::Context* m_context;
    gfx::Ref<gfx::Buffer> m_pixel;
    gfx::Ref<gfx::Buffer> m_vertex;
};

} // namespace kz::graphics
