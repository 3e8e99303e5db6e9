/*
 * Hands out shader constant buffers per pair of part and object, and recycles them by shape
 * instead of creating new ones. A buffer moves from the live map to a pending list and then to the
 * pool, from which createShaderConstantBuffer takes it again; idle buffers skip the pending list.
 * update has to run once per frame, since it drives the sweep, the releases, the pending lists and
 * the frame counter. The release queue and the pool have their own locks, but the live map has
 * none, so lookups, creation and update must not run concurrently.
 */
#include "kz/graphics/engine/kzObjectConstantManager.h"

#include "kz/base/kzLogSink.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/thread/kzMutex.h"

#include <atomic>
#include <utility>

namespace kz::graphics::engine {

namespace {

// Shared by all managers in the process. They only feed statistics, so relaxed ordering is enough.
std::atomic<int32_t> s_constantBuffersCreated{0};
std::atomic<int32_t> s_constantBuffersReused{0};

// Must produce the same key that createShaderConstantBuffer builds from the layout index and range
// sizes; otherwise a pooled buffer would never be found again.
ConstantShapeKey pooledShapeOf(const ShaderConstantBuffer& buffer)
{
    return ConstantShapeKey::of(static_cast<uint32_t>(buffer.getSlot()), buffer.getVertexRegisters(),
                                buffer.getPixelRegisters());
}

} // namespace

ObjectConstantManager::ObjectConstantManager()
{
    m_releaseLock = thread::Mutex::create(thread::Mutex::TypeSpinlock);
    m_poolLock = thread::Mutex::create(thread::Mutex::TypeSpinlock);
}

// Deletes the locks only. Buffers still held have to be freed through releaseAllBuffers
// beforehand.
ObjectConstantManager::~ObjectConstantManager()
{
    delete m_releaseLock;
    delete m_poolLock;
}

ShaderConstantBuffer* ObjectConstantManager::findConstantBuffer(const void* part, const void* object)
{
    LiveEntry* entry = m_live.find(ObjectConstantKey::of(part, object));
    if (entry == nullptr)
        return nullptr;
    // Each lookup renews the entry's age, which is what keeps a buffer in use out of the idle
    // sweep.
    entry->m_lastUsed = m_frameCounter;
    return entry->m_buffer;
}

// Makes a live buffer for the pair, from the pool if one of the same shape is there. The shape
// does not include the shader, so a buffer may return under a different shader with equal layout
// index and sizes. With keep set, the idle sweep passes the entry over, though an explicit release
// still applies.
ShaderConstantBuffer* ObjectConstantManager::createShaderConstantBuffer(const void* part, const void* object,
                                                                        Shader* shader, int32_t layoutIndex, bool keep)
{
    // The layout table comes from the shader's definition file.
    if (shader == nullptr || layoutIndex < 0 ||
        layoutIndex >= static_cast<int32_t>(shader->getConstantBufferRanges().size())) {
        KZ_LOG_ERROR("Shader %08x has no constant layout %d\n", shader != nullptr ? shader->getName().getHash() : 0u,
                     layoutIndex);
        return nullptr;
    }
    const ConstantBufferRange& range = shader->getConstantBufferRanges()[static_cast<size_t>(layoutIndex)];
    const ConstantShapeKey shape = ConstantShapeKey::of(static_cast<uint32_t>(layoutIndex),
                                                        static_cast<uint32_t>(range.m_sizeVS),
                                                        static_cast<uint32_t>(range.m_sizePS));

    ShaderConstantBuffer* buffer;
    {
        thread::LockGuard hold(m_poolLock);
        buffer = takeFromPool(shape);
        if (buffer != nullptr) {
            s_constantBuffersReused.fetch_add(1, std::memory_order_relaxed);
        } else {
            buffer = ShaderConstantBuffer::create(shader, layoutIndex, keep ? 1 : 0);
            if (buffer == nullptr)
                return nullptr;
            s_constantBuffersCreated.fetch_add(1, std::memory_order_relaxed);
        }
    }

    const LiveEntry entry{buffer, m_frameCounter, static_cast<uint16_t>(keep ? 1 : 0)};
    const ObjectConstantKey key = ObjectConstantKey::of(part, object);
    if (LiveEntry* existing = m_live.find(key)) {
        // Callers look the pair up first; should one not, the buffer it replaces is handed back
        // as a release would, instead of being lost.
        m_pending[m_parity].pushBack(existing->m_buffer);
        *existing = entry;
    } else if (!m_live.insert(key, entry)) {
        // The buffer has no live entry to own it, so it goes through the pending list to the pool
        // while the caller gets null.
        m_pending[m_parity].pushBack(buffer);
        return nullptr;
    }

    const int32_t created = getCreatedCount();
    const int32_t reused = getReusedCount();
    if ((created + reused) % 1000 == 0)
        KZ_LOG_INFO("CBs created %d (reused %d)\n\n", created, reused);
    return buffer;
}

// Only queues the key, so other threads may call it. The pair stays live, and can still be found,
// until the next update drains the queue.
void ObjectConstantManager::releaseConstantBuffer(const void* part, const void* object)
{
    thread::LockGuard hold(m_releaseLock);
    m_releaseQueue.pushBack(ObjectConstantKey::of(part, object));
}

void ObjectConstantManager::update()
{
    // Each update examines a limited window of the live map, starting one step further on and
    // returning to the beginning past its capacity, which spreads the sweep's cost over frames.
    m_sweepCursor += kSweepSlots;
    if (m_sweepCursor >= m_live.getCapacity())
        m_sweepCursor = 0;
    sweepIdle();
    drainReleases();

    // Releases drained above went to the list of the old parity, and the flip selects the other
    // one. A buffer released in an update with parity 0 waits in list 0, while list 1 is pooled;
    // the next update starts with parity 1, flips to 0 and pools it.
    m_parity ^= 1;
    // The hand-backs of the previous update have waited their frame.
    DynamicArray<ShaderConstantBuffer*>& ready = m_pending[m_parity];
    {
        thread::LockGuard hold(m_poolLock);
        for (int i = ready.getCount() - 1; i >= 0; --i)
            pushToPool(ready[i]);
    }
    ready.clear();
    ++m_frameCounter;
}

// Frees the pooled buffers but keeps the empty lists of each shape for reuse. Live and pending
// buffers are not affected.
void ObjectConstantManager::releasePooledBuffers()
{
    thread::LockGuard hold(m_poolLock);
    for (auto it = m_pool.begin(); it.isValid(); it.next()) {
        BufferList& list = it.getValue();
        while (!list.isEmpty())
            delete list.popFront();
    }
}

// Frees every live, pending and pooled buffer, so pointers handed out earlier become invalid.
// Queued releases are dropped first, as the entries they name are about to go.
void ObjectConstantManager::releaseAllBuffers()
{
    {
        thread::LockGuard hold(m_releaseLock);
        m_releaseQueue.clear();
    }
    for (auto it = m_live.begin(); it.isValid(); it.next())
        delete it.getValue().m_buffer;
    m_live.clear();
    for (DynamicArray<ShaderConstantBuffer*>& pending : m_pending) {
        for (ShaderConstantBuffer* buffer : pending)
            delete buffer;
        pending.clear();
    }
    releasePooledBuffers();
}

int ObjectConstantManager::getPooledCount() const
{
    thread::LockGuard hold(m_poolLock);
    int count = 0;
    for (auto it = m_pool.begin(); it.isValid(); it.next())
        count += it.getValue().getCount();
    return count;
}

int32_t ObjectConstantManager::getCreatedCount()
{
    return s_constantBuffersCreated.load(std::memory_order_relaxed);
}

int32_t ObjectConstantManager::getReusedCount()
{
    return s_constantBuffersReused.load(std::memory_order_relaxed);
}

// The caller must hold m_poolLock, here and in takeFromPool. Both work at the front of the list,
// so the buffer returned last is reused first.
void ObjectConstantManager::pushToPool(ShaderConstantBuffer* buffer)
{
    const ConstantShapeKey shape = pooledShapeOf(*buffer);
    BufferList* list = m_pool.find(shape);
    if (list == nullptr) {
        m_pool.insert(shape, BufferList());
        list = m_pool.find(shape);
    }
    if (list != nullptr)
        list->pushFront(buffer);
}

ShaderConstantBuffer* ObjectConstantManager::takeFromPool(ConstantShapeKey shape)
{
    BufferList* list = m_pool.find(shape);
    if (list == nullptr || list->isEmpty())
        return nullptr;
    return list->popFront();
}

void ObjectConstantManager::sweepIdle()
{
    m_retired.clear();
    {
        // The pool release may run on another thread; the pool is only ever touched under its lock.
        thread::LockGuard hold(m_poolLock);
        int visited = 0;
        for (auto it = m_live.beginAt(m_sweepCursor); it.isValid() && visited < kSweepSlots; it.next(), ++visited) {
            const LiveEntry& entry = it.getValue();
            if (entry.m_keep != 0)
                continue;
            // Signed, so that the counter's wrap from 65535 to 0 ages nothing.
            const auto age = static_cast<int16_t>(static_cast<uint16_t>(entry.m_lastUsed - m_frameCounter));
            // Last used at 65530 with the counter now at 4, the 16-bit difference is 65526, which
            // reads as -10, or ten idle frames. More than kMaxIdleFrames idle frames retire the
            // entry, straight to the pool.
            if (age < -kMaxIdleFrames) {
                pushToPool(entry.m_buffer);
                m_retired.pushBack(it.getKey());
            }
        }
    }
    // Erased after the walk, so that the map does not change under its iterator.
    for (const ObjectConstantKey& key : m_retired)
        m_live.erase(key);
}

void ObjectConstantManager::drainReleases()
{
    // The queue is swapped out so that releasing threads wait only for the swap.
    {
        thread::LockGuard hold(m_releaseLock);
        std::swap(m_releaseQueue, m_draining);
    }
    for (int i = m_draining.getCount() - 1; i >= 0; --i) {
        const ObjectConstantKey key = m_draining[i];
        LiveEntry* entry = m_live.find(key);
        // A pair released twice, or already retired by the sweep, is no longer live; skipping it
        // keeps a buffer from being handed back twice.
        if (entry == nullptr)
            continue;
        m_pending[m_parity].pushBack(entry->m_buffer);
        m_live.erase(key);
    }
    m_draining.clear();
}

} // namespace kz::graphics::engine
