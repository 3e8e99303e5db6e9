#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/kzVertexBuffer.h"
#include "platform/gfx/gfx.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

// A vertex buffer whose device buffer is made at the first bind or map, taken from and given back
// to the vertex pool.
class WinDX11VertexBuffer : public VertexBuffer {
public:
    WinDX11VertexBuffer() = default;
    // The device buffer goes back to its pool class, or is released when it is not pooled.
    ~WinDX11VertexBuffer() override;

    bool createFromMemory(Shader* shader, uint32_t stream, const void* data, uint32_t byteCount) override;
    bool hasDeviceResource() const override { return bool(m_gpuBuffer); }
    void setData(Shader* format, uint32_t stream, const void* data, uint32_t byteCount) override;
    void allocate(Shader* format, uint32_t count, uint32_t ignored) override;
    void createStreamOutput(Shader* format, uint32_t count, uint32_t stream) override;
    void* map(int32_t kind) override;
    void unmap() override;
    uint32_t getStride() const override { return m_stride; }
    // count = bytes, stride 1: a buffer the CPU reads and writes, never pooled.
    void createStaging(uint32_t byteCount);

    // Uploads when there is no device buffer, then binds it as vertex stream 0.
    void bind(gfx::Context* context);
    // A device buffer of stride x count bytes from the waiting vertices; a miss tops up the class
    // with spares.
    void upload();
    gfx::Buffer* getBuffer() const { return m_gpuBuffer.get(); }
    int32_t getPoolClass() const { return m_poolClass; }

    // Spare buffers made after a miss of the class, at most 10.
    static uint32_t spareCount(int32_t poolClass);
    static void clearCache();

private:
    // True when the pool had none and one was made.
    bool takeBuffer(const void* data);

    std::vector<uint8_t> m_cpuCopy;
    gfx::Ref<gfx::Buffer> m_gpuBuffer;
    uint32_t m_stride = 0;
    int32_t m_poolClass = -1;
};

} // namespace kz::graphics
