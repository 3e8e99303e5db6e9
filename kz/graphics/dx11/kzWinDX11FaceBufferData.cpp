/*
 * Moves 16-bit indices from an index buffer to a device buffer borrowed from the index pool. Both
 * upload and commit end in commitIndices, which either parks the indices in m_cpuCopy until bind
 * needs them or writes them to the device buffer through map and unmap. The buffer and its pool
 * class are taken together and go back together, so that the pool can file the buffer under the
 * class it came from.
 */
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"

#include "kz/graphics/dx11/kzWinDX11BufferPool.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzIndexBuffer.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

WinDX11FaceBufferData::~WinDX11FaceBufferData()
{
    giveBack();
}

void WinDX11FaceBufferData::clearCache()
{
    WinDX11BufferPool::indices().clearCache();
}

void WinDX11FaceBufferData::giveBack()
{
    WinDX11BufferPool::indices().release(std::move(m_gpuBuffer), m_poolClass);
    m_poolClass = WinDX11BufferPool::kNotPooled;
}

uint64_t WinDX11FaceBufferData::getCapacity() const
{
    // An index takes two bytes, so a buffer of 4096 bytes holds 2048.
    return m_gpuBuffer ? m_gpuBuffer->desc().byteWidth / 2 : 0;
}

void WinDX11FaceBufferData::takeBuffer(uint64_t indexCount, const void* data)
{
    WinDX11BufferPool::Acquired taken = WinDX11BufferPool::indices().acquire(WinDX11Renderer::currentDevice(), indexCount, data);
    m_gpuBuffer = std::move(taken.buffer);
    m_poolClass = taken.poolClass;
}

bool WinDX11FaceBufferData::upload(const uint16_t* indices, int32_t indexCount)
{
    return commitIndices(indices, indexCount);
}

bool WinDX11FaceBufferData::commit()
{
    IndexBuffer* owner = getOwner();
    if (owner == nullptr)
        return false;
    return commitIndices(owner->lock(IndexBuffer::LockRead), owner->getCpuIndexCount());
}

bool WinDX11FaceBufferData::commitIndices(const uint16_t* indices, int32_t indexCount)
{
    // A null pointer or a count below one becomes zero here; a count of -1 cast straight to size_t
    // would be a huge length.
    const size_t count = indices != nullptr && indexCount > 0 ? size_t(indexCount) : 0;
    if (getOwner() == nullptr || !getOwner()->keepsCpu()) {
        m_cpuCopy.assign(indices, indices + count);
        return true;
    }
    // A dynamic buffer that outgrew its device buffer takes one of the larger class, so that no
    // index is cut off.
    if (m_gpuBuffer && count > getCapacity())
        giveBack();
    if (!m_gpuBuffer) {
        takeBuffer(count, count != 0 ? indices : nullptr);
        return bool(m_gpuBuffer);
    }
    auto* target = static_cast<uint16_t*>(map(0));
    if (target == nullptr)
        return false;
    if (count != 0)
        std::memcpy(target, indices, count * sizeof(uint16_t));
    unmap();
    return true;
}

void* WinDX11FaceBufferData::map(int32_t kind)
{
    // Mapping before any commit sizes the buffer from the owner's index count, with negative
    // counts taken as zero.
    if (!m_gpuBuffer)
        takeBuffer(getOwner() != nullptr ? uint64_t(std::max(0, getOwner()->getIndexCount())) : 0, nullptr);
    return WinDX11BufferPool::mapBuffer(m_gpuBuffer.get(), kind);
}

void WinDX11FaceBufferData::unmap()
{
    WinDX11BufferPool::unmapBuffer(m_gpuBuffer.get());
}

void WinDX11FaceBufferData::bind(gfx::Context* context)
{
    if (!m_gpuBuffer) {
        // The waiting indices are dropped only once a buffer was obtained, so a failed attempt is
        // repeated at the next bind.
        takeBuffer(m_cpuCopy.size(), m_cpuCopy.empty() ? nullptr : m_cpuCopy.data());
        if (m_gpuBuffer)
            std::vector<uint16_t>().swap(m_cpuCopy);
    }
    context->setIndexBuffer(m_gpuBuffer.get(), 0);
}

} // namespace kz::graphics
