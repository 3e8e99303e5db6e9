/*
 * Hands out dynamic buffers and takes them back by size class. acquire turns a unit count into a
 * class, takes a held buffer or makes one, and fills it; the caller keeps the returned poolClass
 * and gives it to release, which files the buffer under that class again. One lock guards the
 * class lists and m_holding, while the counters are atomics outside it. releaseForDeviceEnd stops
 * the keeping of buffers, and the next acquire with a device starts it again.
 */
#include "kz/graphics/dx11/kzWinDX11BufferPool.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/dx11/kzWinDX11Renderer.h"
#include "kz/thread/kzMutex.h"

#include <cstring>
#include <limits>

namespace kz::graphics {

WinDX11BufferPool::WinDX11BufferPool(const char* tag, const char* countFunction, uint32_t unitBytes, uint32_t bindFlag)
    : m_tag(tag), m_countFunction(countFunction), m_unitBytes(unitBytes), m_bindFlag(bindFlag),
      m_lock(thread::Mutex::create(thread::Mutex::TypeSpinlock))
{
}

WinDX11BufferPool::~WinDX11BufferPool() = default;

WinDX11BufferPool& WinDX11BufferPool::indices()
{
    static WinDX11BufferPool pool("FB", "kz::graphics::WinDX11FaceBufferData::addDebugCountFB", 2,
                                  gfx::Bind::IndexBuffer);
    return pool;
}

WinDX11BufferPool& WinDX11BufferPool::vertices()
{
    static WinDX11BufferPool pool("VB", "kz::graphics::WinDX11VertexBuffer::addDebugCountVB", 1,
                                  gfx::Bind::VertexBuffer);
    return pool;
}

// Class k takes requests of 2^(k-1) to 2^k - 1 units and its buffers hold 2^k, so every buffer of
// a class fits every request of it. 1000 units are halved nine times, which gives class 10 and
// 1024 units; 1024 units give class 11 and 2048.
int32_t WinDX11BufferPool::classOf(uint64_t units)
{
    int32_t k = 1;
    while (units > 1) {
        units >>= 1;
        ++k;
    }
    return k;
}

gfx::Ref<gfx::Buffer> WinDX11BufferPool::create(gfx::Device* device, uint64_t units)
{
    gfx::Ref<gfx::Buffer> buffer;
    // Worked out in 64 bits so that a size past the 32-bit byteWidth is refused instead of
    // wrapping: 2^31 units of 2 bytes make 2^32 bytes and give a null buffer.
    const uint64_t bytes = units * m_unitBytes;
    if (device == nullptr || bytes > std::numeric_limits<uint32_t>::max())
        return buffer;
    gfx::BufferDesc desc;
    desc.byteWidth = uint32_t(bytes);
    desc.usage = gfx::Usage::Dynamic;
    desc.bindFlags = m_bindFlag;
    desc.cpuAccess = gfx::CpuAccess::Write;
    device->createBuffer(desc, nullptr, buffer);
    return buffer;
}

void WinDX11BufferPool::fill(gfx::Device* device, gfx::Buffer* buffer, const void* data, uint64_t units)
{
    if (buffer == nullptr || data == nullptr)
        return;
    gfx::Context* context = device->immediateContext();
    gfx::MappedSubresource mapped;
    if (context->map(buffer, 0, gfx::MapKind::WriteDiscard, mapped) != gfx::Result::Ok)
        return;
    // Only the requested units are written; after the discard the rest of the class-sized buffer
    // has no defined content.
    std::memcpy(mapped.data, data, size_t(units * m_unitBytes));
    context->unmap(buffer, 0);
}

WinDX11BufferPool::Acquired WinDX11BufferPool::acquire(gfx::Device* device, uint64_t units, const void* data)
{
    Acquired result;
    const int32_t k = classOf(units);
    if (device != nullptr) {
        thread::LockGuard guard(m_lock.get());
        m_holding = true;
    }
    if (k < kClassCount) {
        {
            // Locked only while the buffer leaves the list, so no thread spins while fill copies.
            // Taking from the front and giving back at the end reuses the buffer that has waited
            // longest.
            thread::LockGuard guard(m_lock.get());
            if (!m_classes[k].empty()) {
                result.buffer = std::move(m_classes[k].front());
                m_classes[k].pop_front();
            }
        }
        if (result.buffer) {
            result.poolClass = k;
            fill(device, result.buffer.get(), data, units);
            m_reused.fetch_add(1, std::memory_order_relaxed);
            return result;
        }
    }
    result.buffer = create(device, k < kClassCount ? uint64_t(1) << k : units);
    if (!result.buffer)
        return result;
    result.poolClass = k < kClassCount ? k : kNotPooled;
    result.created = true;
    fill(device, result.buffer.get(), data, units);
    countCreation();
    return result;
}

void WinDX11BufferPool::countCreation()
{
    const uint32_t created = m_created.fetch_add(1, std::memory_order_relaxed) + 1;
    const uint32_t reused = m_reused.load(std::memory_order_relaxed);
    // Only a creation tests the sum: 60 reused and a 40th creation log a line, while a hundred
    // reached by a reuse passes without one.
    if ((created + reused) % 100 == 0)
        logMessage(1, 1, 2, __FILE__, m_countFunction, __LINE__, "%ss created %d (reused %d)\n", m_tag,
                   int(created), int(reused));
}

void WinDX11BufferPool::release(gfx::Ref<gfx::Buffer> buffer, int32_t poolClass)
{
    if (!buffer)
        return;
    if (poolClass > 0 && poolClass < kClassCount) {
        thread::LockGuard guard(m_lock.get());
        // When buffers are not being held, this one stays in the parameter and is let go as the
        // call ends, after the guard has unlocked.
        if (m_holding)
            m_classes[poolClass].push_back(std::move(buffer));
        return;
    }
    if (buffer->desc().byteWidth / m_unitBytes >= (uint64_t(1) << (kClassCount - 1)))
        KZ_LOG_INFO("%s direct delete!\n", m_tag);
}

void WinDX11BufferPool::addSpares(gfx::Device* device, int32_t poolClass, uint32_t count)
{
    if (poolClass < 1 || poolClass >= kClassCount)
        return;
    for (uint32_t i = 0; i < count; ++i) {
        // The size acquire makes for the class, so spares and returned buffers can stand in for
        // each other. A failed creation ends the loop and keeps the spares already added.
        gfx::Ref<gfx::Buffer> spare = create(device, uint64_t(1) << poolClass);
        if (!spare)
            return;
        thread::LockGuard guard(m_lock.get());
        m_classes[poolClass].push_back(std::move(spare));
    }
}

void WinDX11BufferPool::clearCache()
{
    {
        // The inner scope gives the lock back before releaseHeld takes it.
        thread::LockGuard guard(m_lock.get());
        for (int32_t k = 0; k < kClassCount; ++k)
            KZ_LOG_INFO("%s pool %d size %d\n", m_tag, int(k), int(m_classes[k].size()));
    }
    releaseHeld();
}

void WinDX11BufferPool::releaseHeld()
{
    thread::LockGuard guard(m_lock.get());
    for (std::list<gfx::Ref<gfx::Buffer>>& held : m_classes)
        held.clear();
}

void WinDX11BufferPool::releaseForDeviceEnd()
{
    {
        thread::LockGuard guard(m_lock.get());
        // The flag drops before the lists are emptied: the other way round, a buffer given back
        // between the two steps would be held past the device's end.
        m_holding = false;
    }
    releaseHeld();
}

void* WinDX11BufferPool::mapBuffer(gfx::Buffer* buffer, int32_t kind)
{
    gfx::Device* device = WinDX11Renderer::currentDevice();
    if (buffer == nullptr || device == nullptr)
        return nullptr;
    gfx::MapKind mapKind = gfx::MapKind::WriteDiscard;
    if (kind == 1)
        mapKind = gfx::MapKind::WriteNoOverwrite;
    else if (kind == 2)
        mapKind = gfx::MapKind::ReadWrite;
    gfx::MappedSubresource mapped;
    if (device->immediateContext()->map(buffer, 0, mapKind, mapped) != gfx::Result::Ok)
        return nullptr;
    return mapped.data;
}

void WinDX11BufferPool::unmapBuffer(gfx::Buffer* buffer)
{
    gfx::Device* device = WinDX11Renderer::currentDevice();
    if (buffer != nullptr && device != nullptr)
        device->immediateContext()->unmap(buffer, 0);
}

uint32_t WinDX11BufferPool::heldCount(int32_t poolClass)
{
    if (poolClass < 0 || poolClass >= kClassCount)
        return 0;
    thread::LockGuard guard(m_lock.get());
    return uint32_t(m_classes[poolClass].size());
}

} // namespace kz::graphics
