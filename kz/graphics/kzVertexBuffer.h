#pragma once

#include <cstdint>

namespace kz::graphics {

class Shader;

// A device vertex buffer; the graphics back end implements it. The vertex format is the shader's:
// only its stride per vertex stream is read.
class VertexBuffer {
public:
    enum MapKind : int32_t { MapNoOverwrite = 1, MapReadWrite = 2 };

    virtual ~VertexBuffer() = default;
    // The landed entry point of the mesh loaders: setData of the given stream, true when the
    // buffer then holds vertices.
    virtual bool createFromMemory(Shader* shader, uint32_t stream, const void* data, uint32_t byteCount) = 0;
    // Whether the device resource exists, so the buffer can be drawn; a back end that cannot tell
    // reports true.
    virtual bool hasDeviceResource() const { return true; }

    // Vertices of the stream's stride waiting for the device; ignored once the device buffer exists.
    virtual void setData(Shader* format, uint32_t stream, const void* data, uint32_t byteCount)
    {
        (void)format, (void)stream, (void)data, (void)byteCount;
    }
    // Room for count vertices of stream 0, without data; ignored once the device buffer exists.
    virtual void allocate(Shader* format, uint32_t count, uint32_t ignored) { (void)format, (void)count, (void)ignored; }
    // A buffer of exactly count vertices that a geometry program writes; never pooled.
    virtual void createStreamOutput(Shader* format, uint32_t count, uint32_t stream)
    {
        (void)format, (void)count, (void)stream;
    }
    // MapNoOverwrite, MapReadWrite, any other kind writes with discard; null when it cannot map.
    virtual void* map(int32_t kind)
    {
        (void)kind;
        return nullptr;
    }
    virtual void unmap() {}
    virtual uint32_t getStride() const { return 0; }

    uint32_t getCount() const { return m_counters[0]; }
    uint32_t getUsedCount() const { return m_counters[1]; }
    void setUsedCount(uint32_t count) { m_counters[1] = count; }

    // The capacity in vertices, the vertices in use, and a third counter no back end uses.
    uint32_t m_counters[3] = {0, 0, 0};
};

} // namespace kz::graphics
