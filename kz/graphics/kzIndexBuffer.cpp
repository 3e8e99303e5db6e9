/*
 * Keeps indices in a vector and passes them to a device buffer made on first request. The usual
 * order is size, lock and write, then upload, after which the vector may be emptied. The recorded
 * index count survives that, and comparing it with the vector's size tells whether the indices are
 * gone.
 */
#include "kz/graphics/kzIndexBuffer.h"

#include "kz/graphics/kzFaceBufferData.h"
#include "kz/graphics/kzMaterialManager.h"

namespace kz::graphics {

IndexBuffer::IndexBuffer(MaterialManager* manager, bool keepCpu, bool strip)
    : m_keepCpu(keepCpu ? 1 : 0), m_strip(strip ? 1 : 0), m_manager(manager)
{
}

IndexBuffer::~IndexBuffer() { delete m_deviceBuffer; }

void IndexBuffer::setStorage(int32_t indexCount)
{
    const size_t size = indexCount > 0 ? static_cast<size_t>(indexCount) : 0;
    if (m_indices.size() != size)
        m_indices.resize(size);
}

void IndexBuffer::resize(int32_t indexCount)
{
    m_indexCount = indexCount;
    // Twelve indices make 4 primitives as a list and 10 as a strip.
    m_primitiveCount = m_strip ? indexCount - 2 : indexCount / 3;
    setStorage(indexCount);
}

void IndexBuffer::setPrimitiveCount(int32_t primitiveCount)
{
    m_primitiveCount = primitiveCount;
    m_indexCount = m_strip ? primitiveCount + 2 : primitiveCount * 3;
    setStorage(m_indexCount);
}

// An empty buffer has both counts at zero, so it does not count as freed.
bool IndexBuffer::indicesFreed() const
{
    return m_keepCpu == 0 && static_cast<int64_t>(m_indices.size()) != static_cast<int64_t>(m_indexCount);
}

uint16_t* IndexBuffer::lock(int32_t mode)
{
    if (indicesFreed())
        return nullptr;
    // The mark is set when the lock is taken, because unlock does nothing.
    if (mode == LockWrite || mode == LockReadWrite)
        m_dirty = 1;
    if (mode < LockRead || mode > LockReadWrite)
        return nullptr;
    return m_indices.data();
}

FaceBufferData* IndexBuffer::getDeviceBuffer()
{
    if (m_deviceBuffer == nullptr && m_manager != nullptr && !indicesFreed())
        m_deviceBuffer = m_manager->createFaceBufferData(this);
    return m_deviceBuffer;
}

void IndexBuffer::upload()
{
    // Freed indices were uploaded already; sending none would empty the device buffer.
    FaceBufferData* device = getDeviceBuffer();
    if (device == nullptr || indicesFreed())
        return;
    if (!device->upload(m_indices.data(), static_cast<int32_t>(m_indices.size())))
        return;
    m_dirty = 0;
    // Swapping with a temporary gives the memory back, which clear() would not. m_indexCount
    // stays, so indicesFreed turns true.
    if (m_keepCpu == 0)
        std::vector<uint16_t>().swap(m_indices);
}

} // namespace kz::graphics
