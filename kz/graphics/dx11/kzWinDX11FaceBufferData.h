#pragma once

// Runs on OpenGL 4.5 over EGL (platform/gfx); named after the interface it stands in for.

#include "kz/graphics/kzFaceBufferData.h"
#include "platform/gfx/gfx.h"

#include <cstdint>
#include <vector>

namespace kz::graphics {

// The device side of an index buffer: a dynamic buffer from the index pool, made at the first bind
// or map. A static owner's indices wait here until then; a dynamic owner's go to the device at
// each commit.
class WinDX11FaceBufferData : public FaceBufferData {
public:
    explicit WinDX11FaceBufferData(IndexBuffer* owner) : FaceBufferData(owner) {}
    ~WinDX11FaceBufferData() override;

    bool upload(const uint16_t* indices, int32_t indexCount) override;
    bool commit() override;
    void* map(int32_t kind) override;
    void unmap() override;

    // Takes a device buffer for the waiting indices when there is none, then binds it.
    void bind(gfx::Context* context);
    gfx::Buffer* getBuffer() const { return m_gpuBuffer.get(); }
    int32_t getPoolClass() const { return m_poolClass; }
    // Indices the device buffer holds.
    uint64_t getCapacity() const;

    static void clearCache();

private:
    bool commitIndices(const uint16_t* indices, int32_t indexCount);
    void takeBuffer(uint64_t indexCount, const void* data);
    void giveBack();

    std::vector<uint16_t> m_cpuCopy;
    gfx::Ref<gfx::Buffer> m_gpuBuffer;
    int32_t m_poolClass = -1;
};

} // namespace kz::graphics
