/*
 * Keeps vertices in memory until a device buffer is needed, then takes one from the shared vertex
 * pool. setData fills the waiting copy, and bind calls upload, which hands the copy over and frees
 * it. allocate and map take a buffer without initial data, while stream output and staging buffers
 * are made directly on the device, outside the pool. m_poolClass must describe the buffer held,
 * because the destructor gives both back to the pool together.
 */
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"

#include "kz/graphics/dx11/kzWinDX11BufferPool.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/graphics/kzShader.h"

#include <algorithm>
#include <cstring>

namespace kz::graphics {

namespace {

uint32_t strideOf(Shader* format, uint32_t stream)
{
    return format != nullptr ? format->getStreamStride(int32_t(stream)) : 0;
}

} // namespace

WinDX11VertexBuffer::~WinDX11VertexBuffer()
{
    WinDX11BufferPool::vertices().release(std::move(m_gpuBuffer), m_poolClass);
}

uint32_t WinDX11VertexBuffer::spareCount(int32_t poolClass)
{
    uint32_t spares = 0;
    if (poolClass == 7)
        spares = 200;
    else if (poolClass >= 8 && poolClass <= 11)
        spares = 8;
    else if (poolClass >= 12 && poolClass <= 15)
        spares = 4;
    else if (poolClass >= 16 && poolClass <= 18)
        spares = 2;
    else if (poolClass == 19)
        spares = 1;
    // The cap brings class 7 from 200 down to 10; the other classes ask for 8 or fewer and pass
    // unchanged.
    return std::min(spares, 10u);
}

void WinDX11VertexBuffer::clearCache()
{
    WinDX11BufferPool::vertices().clearCache();
}

bool WinDX11VertexBuffer::createFromMemory(Shader* shader, uint32_t stream, const void* data, uint32_t byteCount)
{
    setData(shader, stream, data, byteCount);
    // Tells that there is at least one whole vertex, not that a device buffer exists.
    return m_counters[0] != 0;
}

// Does nothing once a device buffer exists or when the format gives stride 0. Bytes past the last
// whole vertex are dropped: 100 bytes at stride 32 give 3 vertices, and 96 bytes are copied. Null
// data gives zeroed vertices.
void WinDX11VertexBuffer::setData(Shader* format, uint32_t stream, const void* data, uint32_t byteCount)
{
    const uint32_t stride = strideOf(format, stream);
    if (m_gpuBuffer || stride == 0)
        return;
    m_stride = stride;
    m_counters[0] = m_counters[1] = byteCount / stride;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (bytes != nullptr)
        m_cpuCopy.assign(bytes, bytes + size_t(m_counters[0]) * stride);
    else
        m_cpuCopy.assign(size_t(m_counters[0]) * stride, 0);
}

void WinDX11VertexBuffer::allocate(Shader* format, uint32_t count, uint32_t ignored)
{
    (void)ignored;
    if (m_gpuBuffer)
        return;
    m_counters[0] = m_counters[1] = count;
    m_stride = strideOf(format, 0);
    takeBuffer(nullptr);
}

void WinDX11VertexBuffer::createStreamOutput(Shader* format, uint32_t count, uint32_t stream)
{
    gfx::Device* device = WinDX11Renderer::currentDevice();
    m_stride = strideOf(format, stream);
    m_counters[0] = count;
    m_counters[1] = 0;
    // Released under its old pool class before m_poolClass is overwritten; the other order would
    // hand back a pooled buffer as an unpooled one.
    WinDX11BufferPool::vertices().release(std::move(m_gpuBuffer), m_poolClass);
    m_poolClass = WinDX11BufferPool::kNotPooled;
    // Widened first so the product cannot wrap: 0x10000000 vertices of 32 bytes give 0x200000000,
    // which fails the limit below instead of becoming 0.
    const uint64_t bytes = uint64_t(count) * m_stride;
    if (device == nullptr || bytes == 0 || bytes > UINT32_MAX)
        return;
    gfx::BufferDesc desc;
    desc.byteWidth = uint32_t(bytes);
    desc.bindFlags = gfx::Bind::VertexBuffer | gfx::Bind::StreamOutput;
    device->createBuffer(desc, nullptr, m_gpuBuffer);
    WinDX11BufferPool::vertices().countCreation();
}

void WinDX11VertexBuffer::createStaging(uint32_t byteCount)
{
    gfx::Device* device = WinDX11Renderer::currentDevice();
    m_counters[0] = byteCount;
    m_counters[1] = 0;
    m_stride = 1;
    WinDX11BufferPool::vertices().release(std::move(m_gpuBuffer), m_poolClass);
    m_poolClass = WinDX11BufferPool::kNotPooled;
    if (device == nullptr || byteCount == 0)
        return;
    gfx::BufferDesc desc;
    desc.byteWidth = byteCount;
    desc.usage = gfx::Usage::Staging;
    desc.cpuAccess = gfx::CpuAccess::Read | gfx::CpuAccess::Write;
    device->createBuffer(desc, nullptr, m_gpuBuffer);
    WinDX11BufferPool::vertices().countCreation();
}

bool WinDX11VertexBuffer::takeBuffer(const void* data)
{
    WinDX11BufferPool::Acquired taken =
        WinDX11BufferPool::vertices().acquire(WinDX11Renderer::currentDevice(), uint64_t(m_stride) * m_counters[0], data);
    m_gpuBuffer = std::move(taken.buffer);
    m_poolClass = taken.poolClass;
    return taken.created;
}

void WinDX11VertexBuffer::upload()
{
    if (m_gpuBuffer)
        return;
    if (takeBuffer(m_cpuCopy.empty() ? nullptr : m_cpuCopy.data()))
        WinDX11BufferPool::vertices().addSpares(WinDX11Renderer::currentDevice(), m_poolClass, spareCount(m_poolClass));
    // The copy is kept when no buffer could be had, so the next bind can try again. Swapping with
    // an empty vector gives back the capacity, which clear() would not.
    if (m_gpuBuffer)
        std::vector<uint8_t>().swap(m_cpuCopy);
}

void* WinDX11VertexBuffer::map(int32_t kind)
{
    if (!m_gpuBuffer)
        takeBuffer(nullptr);
    return WinDX11BufferPool::mapBuffer(m_gpuBuffer.get(), kind);
}

void WinDX11VertexBuffer::unmap()
{
    WinDX11BufferPool::unmapBuffer(m_gpuBuffer.get());
}

void WinDX11VertexBuffer::bind(gfx::Context* context)
{
    if (!m_gpuBuffer)
        upload();
    gfx::Buffer* buffer = m_gpuBuffer.get();
    const uint32_t offset = 0;
    context->setVertexBuffers(0, 1, &buffer, &m_stride, &offset);
}

} // namespace kz::graphics
