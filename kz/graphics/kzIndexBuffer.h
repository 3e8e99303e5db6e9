#pragma once

#include <cstdint>
#include <vector>

namespace kz::graphics {

class FaceBufferData;
class MaterialManager;
class PolygonMesh;

// A mesh's 16-bit indices, as a triangle list or strip, and their device buffer. Without the
// keep-CPU flag the indices are freed once uploaded; lock then gives none until the buffer is
// sized again.
class IndexBuffer {
public:
    enum LockMode : int32_t { LockRead = 1, LockWrite = 2, LockReadWrite = 3 };

    // The manager makes the device buffer; without one there is none and the indices stay here.
    IndexBuffer(MaterialManager* manager, bool keepCpu, bool strip);
    ~IndexBuffer();
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    // n indices: n - 2 primitives for a strip, n / 3 for a list.
    void resize(int32_t indexCount);
    // p primitives: p + 2 indices for a strip, 3p for a list.
    void setPrimitiveCount(int32_t primitiveCount);
    // The indices for modes 1 to 3 (2 and 3 mark them for upload); null for other modes and once
    // the indices were freed after an upload.
    uint16_t* lock(int32_t mode);
    void unlock() {}
    // Created on first use; null without a manager, or when the indices were freed.
    FaceBufferData* getDeviceBuffer();
    // Sends the indices to the device buffer; without the keep-CPU flag they are freed afterwards.
    // A refused upload keeps them and the dirty mark.
    void upload();

    bool isDirty() const { return m_dirty != 0; }
    bool isStrip() const { return m_strip != 0; }
    bool keepsCpu() const { return m_keepCpu != 0; }
    int32_t getIndexCount() const { return m_indexCount; }
    int32_t getPrimitiveCount() const { return m_primitiveCount; }
    int32_t getCpuIndexCount() const { return static_cast<int32_t>(m_indices.size()); }
    PolygonMesh* getMesh() const { return m_mesh; }
    void setMesh(PolygonMesh* mesh) { m_mesh = mesh; }

private:
    bool indicesFreed() const;
    void setStorage(int32_t indexCount);

    uint8_t m_dirty = 1;
    std::vector<uint16_t> m_indices;
    int32_t m_primitiveCount = 0;
    int32_t m_indexCount = 0;
    FaceBufferData* m_deviceBuffer = nullptr;
    uint8_t m_keepCpu;
    uint8_t m_strip;
    PolygonMesh* m_mesh = nullptr;
    MaterialManager* m_manager;
};

} // namespace kz::graphics
