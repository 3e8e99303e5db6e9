#pragma once

#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzHashKey.h"
#include "kz/base/kzHashMap.h"
#include "kz/base/kzList.h"

#include <bit>
#include <cstdint>

namespace kz::thread {
class Mutex;
}

namespace kz::graphics {
class Shader;
class ShaderConstantBuffer;
} // namespace kz::graphics

namespace kz::graphics::engine {

// The (part, object) pair a per-object constant buffer is kept under: the mesh part being drawn,
// with bit 0 cleared (callers keep a flag there), and the scene object that draws it.
struct ObjectConstantKey {
    uintptr_t m_part = 0;
    uintptr_t m_object = 0;

    static ObjectConstantKey of(const void* part, const void* object)
    {
        return {reinterpret_cast<uintptr_t>(part) & ~uintptr_t{1}, reinterpret_cast<uintptr_t>(object)};
    }
    // The part in the low half and the object in the high half; with 64-bit addresses the halves
    // overlap, which only matters to the hash, never to equality.
    uint64_t bits() const { return uint64_t{m_part} ^ std::rotl(uint64_t{m_object}, 32); }
    bool operator==(const ObjectConstantKey& other) const
    {
        return m_part == other.m_part && m_object == other.m_object;
    }
};

// What makes two buffers interchangeable: four 16-bit fields, from the most significant, the
// layout index twice, the vertex-stage and the pixel-stage register counts.
struct ConstantShapeKey {
    uint64_t m_bits = 0;

    static ConstantShapeKey of(uint32_t layoutIndex, uint32_t vertexRegisters, uint32_t pixelRegisters)
    {
        const uint64_t layout = layoutIndex & 0xFFFFu;
        return {layout << 48 | layout << 32 | uint64_t{vertexRegisters & 0xFFFFu} << 16 | (pixelRegisters & 0xFFFFu)};
    }
    bool operator==(const ConstantShapeKey& other) const { return m_bits == other.m_bits; }
};

} // namespace kz::graphics::engine

template <>
struct kz::HashMapKey<kz::graphics::engine::ObjectConstantKey> {
    static constexpr bool kMixed = true;
    static uint32_t bits(const kz::graphics::engine::ObjectConstantKey& key)
    {
        return static_cast<uint32_t>(kz::hash64shift(key.bits()));
    }
};

template <>
struct kz::HashMapKey<kz::graphics::engine::ConstantShapeKey> {
    static constexpr bool kMixed = true;
    static uint32_t bits(const kz::graphics::engine::ConstantShapeKey& key)
    {
        return static_cast<uint32_t>(kz::hash64shift(key.m_bits));
    }
};

namespace kz::graphics::engine {

// Keeps the constant buffers of per-object constants that do not change from frame to frame.
// A pass asks for the buffer of a (part, object) pair; when there is none it gets a recycled or a
// new one, fills it once and finds it again on later frames. Buffers not asked for during 30
// frames go back to the pool; buffers handed back explicitly become reusable one frame later, so
// that a frame still drawing with one never sees it rewritten. Pooled buffers are reused by shape.
//
// Threads: update, findConstantBuffer and createShaderConstantBuffer run on the Render thread;
// releaseConstantBuffer on any thread; releasePooledBuffers between frames.
class ObjectConstantManager {
public:
    static constexpr int kSweepSlots = 64;
    static constexpr int kMaxIdleFrames = 30;

    ObjectConstantManager();
    // Buffers still live, pending or pooled are not destroyed: at shut-down the device that owns
    // them may be gone already.
    virtual ~ObjectConstantManager();
    ObjectConstantManager(const ObjectConstantManager&) = delete;
    ObjectConstantManager& operator=(const ObjectConstantManager&) = delete;

    // The live buffer of the pair, or null; a found buffer counts as used in this frame.
    ShaderConstantBuffer* findConstantBuffer(const void* part, const void* object);
    // A buffer for the pair, from the pool when one of the shape of the shader's layout is free,
    // else new; the caller fills it. A kept buffer never ages out: only a release ends it. Null,
    // entering nothing, when the shader has no such layout or no buffer can be made.
    ShaderConstantBuffer* createShaderConstantBuffer(const void* part, const void* object, Shader* shader,
                                                     int32_t layoutIndex, bool keep);
    // Hands the pair's buffer back at the next update; a pair without a buffer is ignored then.
    void releaseConstantBuffer(const void* part, const void* object);
    // The per-frame step: ages a stretch of the live buffers, moves what was handed back towards
    // the pool and advances the frame counter. Once per frame, before anything is drawn.
    void update();
    // Destroys every pooled buffer.
    void releasePooledBuffers();
    // Destroys every buffer it holds, live, handed back or pooled, and forgets the pairs: for the
    // shut-down, while the device that owns them still stands.
    void releaseAllBuffers();

    uint16_t getFrameCounter() const { return m_frameCounter; }
    int getLiveCount() const { return m_live.getCount(); }
    int getPendingCount() const { return m_pending[0].getCount() + m_pending[1].getCount(); }
    // Takes the pool lock.
    int getPooledCount() const;

    // Process-wide counts of the buffers creation made new and took from the pool.
    static int32_t getCreatedCount();
    static int32_t getReusedCount();

private:
    struct LiveEntry {
        ShaderConstantBuffer* m_buffer = nullptr;
        uint16_t m_lastUsed = 0;
        uint16_t m_keep = 0;
    };
    using BufferList = List<ShaderConstantBuffer*>;

    // The caller holds the pool lock.
    void pushToPool(ShaderConstantBuffer* buffer);
    ShaderConstantBuffer* takeFromPool(ConstantShapeKey shape);
    void sweepIdle();
    void drainReleases();

    DynamicArray<ObjectConstantKey> m_releaseQueue;
    DynamicArray<ShaderConstantBuffer*> m_pending[2];
    int32_t m_parity = 0;
    HashMap<ObjectConstantKey, LiveEntry> m_live;
    HashMap<ConstantShapeKey, BufferList> m_pool;
    thread::Mutex* m_poolLock = nullptr;
    int32_t m_sweepCursor = 0;
    uint16_t m_frameCounter = 0;
    thread::Mutex* m_releaseLock = nullptr;
    // The release queue taken over by an update, and the keys its sweep retires; both keep their
    // storage between updates.
    DynamicArray<ObjectConstantKey> m_draining;
    DynamicArray<ObjectConstantKey> m_retired;
};

} // namespace kz::graphics::engine
