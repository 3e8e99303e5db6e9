/*
 * Checks how the manager maps pairs of mesh part and object to constant buffers, using a recording
 * cache that counts the buffers created and destroyed per shape. A released buffer goes from live
 * to pending to pooled, while one that ages out goes to the pool directly. Releases are queued and
 * take effect in update(), so tests advance frames by calling it, and two updates bring a released
 * buffer into the pool. Tests that need a frame counter or pool of their own make a local manager
 * beside the fixture's. The created and reused counts are static, so they are compared with values
 * read beforehand.
 */
#include "kz/graphics/engine/kzObjectConstantManager.h"
#include "kz/graphics/kzShader.h"
#include "kz/graphics/kzShaderConstantBuffer.h"
#include "kz/system/kzServiceRegistry.h"

#include "tests/support/LogCapture.h"
#include "tests/support/RenderStateCacheDouble.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Named: unity builds put this file beside others with helpers of their own.
namespace object_constant_test {

using kz::graphics::ConstantBufferRange;
using kz::graphics::ShaderConstantBuffer;
using kz::graphics::engine::ObjectConstantManager;
using Shape = zvtest::RecordingRenderStateCache::Shape;

// Addresses that are never dereferenced: the manager only keys by them.
const void* address(uintptr_t value)
{
    return reinterpret_cast<const void*>(value);
}
const void* part(int i)
{
    // Steps of 16 keep bit 0 clear, which leaves it free for the flag that look-ups ignore:
    // part(1) is 0x10010, and 0x10011 names the same part.
    return address(0x10000 + static_cast<uintptr_t>(i) * 16);
}
const void* const kObject = address(0x7000);

// unique_ptr would call delete by default; this deleter gives the shader up through its own
// release() instead.
struct ShaderRelease {
    void operator()(kz::graphics::Shader* shader) const { shader->release(); }
};
using ShaderRef = std::unique_ptr<kz::graphics::Shader, ShaderRelease>;

// A shader whose constant layouts have these (pixel, vertex) register counts.
ShaderRef makeShader(const char* name, std::vector<std::pair<int32_t, int32_t>> layouts)
{
    // The position in the list becomes the layout index, so a test that wants its shape at layout
    // 1 has to put a filler entry before it.
    ShaderRef shader(new kz::graphics::Shader(kz::String(name)));
    for (const auto& [pixel, vertex] : layouts) {
        ConstantBufferRange range;
        range.m_sizePS = pixel;
        range.m_sizeVS = vertex;
        shader->getConstantBufferRanges().push_back(range);
    }
    return shader;
}

class ObjectConstantManagerTest : public testing::Test {
protected:
    // A null shader stands for m_shader here, so a creation that really has no shader must call
    // the manager directly.
    ShaderConstantBuffer* create(const void* meshPart, bool keep = false, kz::graphics::Shader* shader = nullptr,
                                 int32_t layout = 1)
    {
        return m_manager.createShaderConstantBuffer(meshPart, kObject, shader ? shader : m_shader.get(), layout, keep);
    }
    void updates(int count)
    {
        for (int i = 0; i < count; ++i)
            m_manager.update();
    }

    // Members are destroyed in reverse order, so the manager goes first, while the shader, the
    // cache and the registry still exist. Keep the manager last.
    kz::ServiceRegistry m_registry;
    zvtest::RecordingRenderStateCache m_cache;
    // Layout 1: 8 pixel and 2 vertex registers.
    ShaderRef m_shader = makeShader("objects.sd", {{4, 4}, {8, 2}});
    ObjectConstantManager m_manager;
};

TEST_F(ObjectConstantManagerTest, PairsAreKeptApartByPartAndObjectWithTheFlagBitIgnored)
{
    // These addresses need more than 32 bits. Cut down to its low half, object would be
    // 0x00002000, and so would farObject, and the two pairs would collide.
    const void* meshPart = address(0x7f0000001000);
    const void* object = address(0x7f0000002000);
    // Differs from object only above bit 31: both halves of a 64-bit address count.
    const void* farObject = address(0x7e0000002000);
    ShaderConstantBuffer* a = m_manager.createShaderConstantBuffer(meshPart, object, m_shader.get(), 1, false);
    ShaderConstantBuffer* b = m_manager.createShaderConstantBuffer(meshPart, farObject, m_shader.get(), 1, false);
    ShaderConstantBuffer* c = m_manager.createShaderConstantBuffer(address(0x7f0000001010), object, m_shader.get(), 1, false);
    ShaderConstantBuffer* none = m_manager.createShaderConstantBuffer(meshPart, nullptr, m_shader.get(), 1, false);
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, none);
    // The pointer checks above compare only against a; four live entries show that no pair
    // replaced another, including the one with a null object.
    EXPECT_EQ(m_manager.getLiveCount(), 4);

    EXPECT_EQ(m_manager.findConstantBuffer(meshPart, object), a);
    // Bit 0 of the part is the flag bit, so 0x...1001 finds the entry made for 0x...1000. The next
    // part address, 0x...1020, has no entry and gives null.
    EXPECT_EQ(m_manager.findConstantBuffer(address(0x7f0000001001), object), a);
    EXPECT_EQ(m_manager.findConstantBuffer(meshPart, farObject), b);
    EXPECT_EQ(m_manager.findConstantBuffer(meshPart, nullptr), none);
    EXPECT_EQ(m_manager.findConstantBuffer(address(0x7f0000001020), object), nullptr);
    EXPECT_EQ(a->getSlot(), 1);
    EXPECT_EQ(a->getPixelRegisters(), 8u);
    EXPECT_EQ(a->getVertexRegisters(), 2u);
}

// An entry retires at the first update that runs more than 30 frames after its last look-up,
// also across the counter's wrap from 65535 to 0; one looked up every frame stays.
TEST_F(ObjectConstantManagerTest, EntriesRetireOnlyAfterThirtyIdleFrames)
{
    // The start values place the wrap differently: 100 never meets it within the idle span, 65520
    // and 65530 meet it partway, and 65535 wraps on the very first update.
    for (uint16_t lastUsed : {uint16_t{100}, uint16_t{65520}, uint16_t{65530}, uint16_t{65535}}) {
        SCOPED_TRACE(lastUsed);
        ObjectConstantManager manager;
        // A new manager is stepped until its counter equals the wanted stamp, so both entries
        // below are created with exactly that value.
        while (manager.getFrameCounter() != lastUsed)
            manager.update();
        ShaderConstantBuffer* busy = manager.createShaderConstantBuffer(part(1), kObject, m_shader.get(), 1, false);
        ShaderConstantBuffer* idle = manager.createShaderConstantBuffer(part(2), kObject, m_shader.get(), 1, false);
        ASSERT_NE(idle, nullptr);

        // The cast wraps the sum to 16 bits: 100 gives 130, 65520 gives 14 and 65535 gives 29.
        const uint16_t lastLive = static_cast<uint16_t>(lastUsed + 30);
        while (true) {
            // The counter is read before update() because that is the value the update runs with.
            // The loop therefore ends after the update at an age of exactly 30, the last one that
            // must leave the idle entry alone.
            const uint16_t counter = manager.getFrameCounter();
            EXPECT_EQ(manager.findConstantBuffer(part(1), kObject), busy);
            manager.update();
            if (counter == lastLive)
                break;
        }
        // The idle entry is checked through the counts, not by finding it, because a look-up would
        // count as a use and restart its 30 frames.
        EXPECT_EQ(manager.getLiveCount(), 2) << "still live after the update with counter " << lastLive;
        EXPECT_EQ(manager.getPooledCount(), 0);

        EXPECT_EQ(manager.findConstantBuffer(part(1), kObject), busy);
        // This update runs 31 frames after the idle entry's last use, one more than allowed, so
        // that entry alone is retired.
        manager.update();
        EXPECT_EQ(manager.getLiveCount(), 1);
        EXPECT_EQ(manager.getPooledCount(), 1);
        EXPECT_EQ(manager.findConstantBuffer(part(2), kObject), nullptr);

        // The busy one keeps going for longer than a whole counter cycle.
        for (int frame = 0; frame < 70000; ++frame) {
            // ASSERT rather than EXPECT, so that a lost entry stops the test at once instead of
            // reporting a failure for each remaining frame.
            ASSERT_EQ(manager.findConstantBuffer(part(1), kObject), busy) << frame;
            manager.update();
        }
        EXPECT_EQ(manager.getLiveCount(), 1);
        manager.releasePooledBuffers();
    }
}

// The sweep looks at 64 slots' worth of entries a frame and still reaches every entry within
// capacity / 64 updates.
TEST_F(ObjectConstantManagerTest, SweepReachesEveryEntryWithinCapacityOverSixtyFourUpdates)
{
    constexpr int kEntries = 1000;
    // Enough stay busy that the retirements never shrink the map: slots keep their places.
    constexpr int kIdle = 400;
    // A map given the same number of insertions stands in for the live map, whose capacity the
    // test needs for its bound on the number of updates.
    kz::HashMap<int, int> sameCount;
    for (int i = 0; i < kEntries; ++i) {
        ASSERT_NE(create(part(i)), nullptr);
        sameCount.insert(i, i);
    }
    // The live map has grown as every engine map does.
    const int capacity = sameCount.getCapacity();

    auto frame = [&] {
        // Looking up entries 400 to 999 before each update renews their stamps, so only the first
        // 400 can age out.
        for (int i = kIdle; i < kEntries; ++i)
            m_manager.findConstantBuffer(part(i), kObject);
        m_manager.update();
    };
    // With creation at counter 0, the updates up to here ran with counters 0 to 30 and may retire
    // nothing. The next one runs at 31 and is the first that can.
    while (m_manager.getFrameCounter() != 31)
        frame();
    ASSERT_EQ(m_manager.getLiveCount(), kEntries);

    int updates = 0;
    int pooled = 0;
    // The limit on updates ends the loop even if the sweep misses an entry; the checks after it
    // then report the failure instead of the test hanging.
    while (m_manager.getLiveCount() > kEntries - kIdle && updates < capacity) {
        frame();
        ++updates;
        const int now = m_manager.getPooledCount();
        // Aged buffers are pooled in the same update and nothing is created meanwhile, so the
        // growth of the pool is the number of entries this sweep retired.
        EXPECT_LE(now - pooled, ObjectConstantManager::kSweepSlots) << "update " << updates;
        pooled = now;
    }
    EXPECT_EQ(m_manager.getLiveCount(), kEntries - kIdle);
    // The bound is one full pass over the slots: a capacity of 2048, for example, would allow 2048
    // / 64 = 32 updates.
    EXPECT_LE(updates, capacity / ObjectConstantManager::kSweepSlots);
    for (int i = kIdle; i < kEntries; ++i)
        EXPECT_NE(m_manager.findConstantBuffer(part(i), kObject), nullptr) << i;
}

// A buffer handed back waits one update in a pending array before the pool may hand it out; a
// kept entry never ages, only a release ends it.
TEST_F(ObjectConstantManagerTest, ReleasedBuffersWaitAFrameBeforeReuse)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        ObjectConstantManager manager;
        ShaderConstantBuffer* released = manager.createShaderConstantBuffer(part(1), kObject, m_shader.get(), 1, keep);
        if (keep) {
            // A hundred updates without a look-up are far beyond the 30 idle frames that would
            // retire an ordinary entry.
            for (int i = 0; i < 100; ++i)
                manager.update();
            ASSERT_EQ(manager.findConstantBuffer(part(1), kObject), released);
        }
        // m_cache serves both passes of the loop, so creations are measured from this total and
        // not from zero.
        const int created = m_cache.createdTotal();

        // The release carries the flag bit while the creation did not; it must still name the same
        // pair.
        manager.releaseConstantBuffer(address(reinterpret_cast<uintptr_t>(part(1)) | 1), kObject);
        EXPECT_EQ(manager.findConstantBuffer(part(1), kObject), released) << "live until the next update";
        manager.update();
        EXPECT_EQ(manager.findConstantBuffer(part(1), kObject), nullptr);
        EXPECT_EQ(manager.getPendingCount(), 1);
        EXPECT_EQ(manager.getPooledCount(), 0);

        // The released buffer has the right shape but is still pending, so this request must be
        // met by a new one.
        ShaderConstantBuffer* between = manager.createShaderConstantBuffer(part(2), kObject, m_shader.get(), 1, false);
        EXPECT_NE(between, released);
        EXPECT_EQ(m_cache.createdTotal(), created + 1);

        manager.update();
        EXPECT_EQ(manager.getPendingCount(), 0);
        EXPECT_EQ(manager.getPooledCount(), 1);
        const int reused = ObjectConstantManager::getReusedCount();
        // The second update moved the buffer from pending to the pool, so the same pointer comes
        // back under another pair and the cache creates nothing.
        EXPECT_EQ(manager.createShaderConstantBuffer(part(3), kObject, m_shader.get(), 1, false), released);
        EXPECT_EQ(ObjectConstantManager::getReusedCount(), reused + 1);
        EXPECT_EQ(m_cache.createdTotal(), created + 1);
        EXPECT_EQ(m_cache.destroyedTotal(), 0);
    }
}

TEST_F(ObjectConstantManagerTest, ReleasesOfPairsWithoutABufferChangeNothing)
{
    ShaderConstantBuffer* kept = create(part(1));
    m_manager.releaseConstantBuffer(part(2), kObject);
    // The part matches a live entry but the object does not, so a release that compared only the
    // part would wrongly retire it.
    m_manager.releaseConstantBuffer(part(1), address(0x7008));
    m_manager.update();
    EXPECT_EQ(m_manager.getLiveCount(), 1);
    EXPECT_EQ(m_manager.getPendingCount(), 0);
    EXPECT_EQ(m_manager.findConstantBuffer(part(1), kObject), kept);

    // A pair handed back twice in one frame is handed back once.
    m_manager.releaseConstantBuffer(part(1), kObject);
    m_manager.releaseConstantBuffer(part(1), kObject);
    // The first update works off both queued releases and the second empties the pending array. A
    // buffer entered twice would show up as two pooled ones, and could later be given to two
    // pairs.
    updates(2);
    EXPECT_EQ(m_manager.getPooledCount(), 1);
    EXPECT_EQ(m_manager.getPendingCount(), 0);
}

// A creation for a pair that already has a buffer hands the old one back instead of losing it.
TEST_F(ObjectConstantManagerTest, CreationOverALivePairHandsTheOldBufferBack)
{
    ShaderConstantBuffer* first = create(part(1));
    ShaderConstantBuffer* second = create(part(1));
    EXPECT_NE(first, second);
    EXPECT_EQ(m_manager.findConstantBuffer(part(1), kObject), second);
    EXPECT_EQ(m_manager.getLiveCount(), 1);
    updates(2);
    EXPECT_EQ(m_manager.getPooledCount(), 1);
    // The replaced buffer has the shape asked for, so getting it back under a new pair proves it
    // reached the pool and was not merely dropped from the map.
    EXPECT_EQ(create(part(2)), first);
}

// The pool hands out the last buffer freed of the shape asked for; shapes differ by layout index
// and by each register count, and equal shapes of different shaders are interchangeable.
TEST_F(ObjectConstantManagerTest, PoolHandsOutTheLastFreedBufferOfTheSameShape)
{
    // Layout 1 of this shader is again 8 pixel and 2 vertex registers. The swapped shader has the
    // same total with the counts exchanged, and the third has the same counts at layout 0, so each
    // differs from m_shader's shape in one respect only.
    ShaderRef sameShape = makeShader("other.sd", {{1, 1}, {8, 2}});
    ShaderRef swapped = makeShader("swapped.sd", {{1, 1}, {2, 8}});
    ShaderRef layoutZero = makeShader("zero.sd", {{8, 2}});

    ShaderConstantBuffer* a1 = create(part(1));
    ShaderConstantBuffer* a2 = create(part(2));
    ShaderConstantBuffer* b1 = create(part(3), false, swapped.get());
    ShaderConstantBuffer* c1 = create(part(4), false, layoutZero.get(), 0);
    // The order matters: a1 is handed back before a2, so a2 is the last one freed of their shape
    // and must be reused first.
    for (int i = 1; i <= 4; ++i)
        m_manager.releaseConstantBuffer(part(i), kObject);
    updates(2);
    ASSERT_EQ(m_manager.getPooledCount(), 4);
    const int created = m_cache.createdTotal();

    EXPECT_EQ(create(part(10), false, sameShape.get()), a2);
    EXPECT_EQ(create(part(11), false, layoutZero.get(), 0), c1);
    EXPECT_EQ(create(part(12), false, swapped.get()), b1);
    // a2 has already gone to the other shader, which leaves a1 as the only pooled buffer of this
    // shape.
    EXPECT_EQ(create(part(13)), a1);
    EXPECT_EQ(m_cache.createdTotal(), created);

    // The only pooled buffer of the swapped shape, b1, is in use again, so the cache has to create
    // a second one. The shapes below read as layout index, pixel registers, vertex registers.
    ShaderConstantBuffer* fresh = create(part(14), false, swapped.get());
    EXPECT_NE(fresh, nullptr);
    EXPECT_EQ(m_cache.createdTotal(), created + 1);
    EXPECT_EQ(m_cache.created(Shape{1, 2, 8}), 2);
    EXPECT_EQ(m_cache.created(Shape{1, 8, 2}), 2);
}

// Ageing hands buffers straight to the pool, from whichever slot of the live map they sit in: a
// single entry in a map of 4 slots, once for each slot it can take.
TEST_F(ObjectConstantManagerTest, AgedBuffersArePooledAtOnceFromEverySlot)
{
    using kz::graphics::engine::ObjectConstantKey;
    for (uint32_t slot = 0; slot < 4; ++slot) {
        SCOPED_TRACE(slot);
        int i = 0;
        // With 4 slots the low two bits of the key's hash choose the slot, so this searches for
        // the first part whose pair lands in the wanted one.
        while ((static_cast<uint32_t>(kz::hash64shift(ObjectConstantKey::of(part(i), kObject).bits())) & 3u) != slot)
            ++i;
        ObjectConstantManager manager;
        ShaderConstantBuffer* aged = manager.createShaderConstantBuffer(part(i), kObject, m_shader.get(), 1, false);
        // The updates run at ages 0 to 31, and the last of them is the first beyond 30 idle
        // frames.
        for (int frame = 0; frame < 32; ++frame)
            manager.update();
        EXPECT_EQ(manager.getLiveCount(), 0);
        EXPECT_EQ(manager.getPendingCount(), 0);
        // The aged buffer is available without a further update, unlike a released one, which
        // would still be pending here.
        EXPECT_EQ(manager.createShaderConstantBuffer(part(i + 1), kObject, m_shader.get(), 1, false), aged);
    }
}

TEST_F(ObjectConstantManagerTest, ReleasingThePoolDestroysOnlyPooledBuffers)
{
    // Empty: nothing to destroy.
    m_manager.releasePooledBuffers();
    EXPECT_EQ(m_cache.destroyedTotal(), 0);

    ShaderRef second = makeShader("second.sd", {{2, 2}, {16, 4}});
    // Odd parts use the second shader and even ones m_shader, which puts three buffers of each
    // shape into the pool.
    for (int i = 0; i < 6; ++i)
        create(part(i), false, i % 2 ? second.get() : m_shader.get());
    ShaderConstantBuffer* live = create(part(10));
    for (int i = 0; i < 6; ++i)
        m_manager.releaseConstantBuffer(part(i), kObject);
    updates(2);
    ASSERT_EQ(m_manager.getPooledCount(), 6);

    m_manager.releasePooledBuffers();
    EXPECT_EQ(m_manager.getPooledCount(), 0);
    EXPECT_EQ(m_cache.destroyed(Shape{1, 8, 2}), 3);
    EXPECT_EQ(m_cache.destroyed(Shape{1, 16, 4}), 3);
    EXPECT_EQ(m_manager.findConstantBuffer(part(10), kObject), live);

    const int created = m_cache.createdTotal();
    // Both shapes were pooled a moment ago. Two new creations show that the pool kept no pointers
    // to the destroyed buffers.
    create(part(20));
    create(part(21), false, second.get());
    EXPECT_EQ(m_cache.createdTotal(), created + 2);

    // The two buffers just created are live, so the pool is empty again and the total stays at 6.
    m_manager.releasePooledBuffers();
    EXPECT_EQ(m_cache.destroyedTotal(), 6);
}

TEST_F(ObjectConstantManagerTest, ReleasingEverythingDestroysLivePendingAndPooledBuffers)
{
    create(part(0));
    create(part(1), true);
    create(part(2));
    create(part(3));
    // Each part ends up in a different state: part 2 is pooled after two updates, part 3 is
    // pending after one, and parts 0 and 1 are still live, the latter as a kept entry.
    m_manager.releaseConstantBuffer(part(2), kObject);
    updates(2);
    m_manager.releaseConstantBuffer(part(3), kObject);
    updates(1);
    // A release still queued names a pair that is gone afterwards.
    m_manager.releaseConstantBuffer(part(0), kObject);
    ASSERT_EQ(m_manager.getPooledCount(), 1);
    ASSERT_EQ(m_manager.getPendingCount(), 1);
    ASSERT_EQ(m_manager.getLiveCount(), 2);

    m_manager.releaseAllBuffers();
    // One live, one kept, one pending and one pooled buffer: the keep flag does not exempt an
    // entry from this call.
    EXPECT_EQ(m_cache.destroyedTotal(), 4);
    EXPECT_EQ(m_manager.getLiveCount(), 0);
    EXPECT_EQ(m_manager.getPendingCount(), 0);
    EXPECT_EQ(m_manager.getPooledCount(), 0);
    EXPECT_EQ(m_manager.findConstantBuffer(part(1), kObject), nullptr);
    // These updates meet the queued release of part 0, whose entry no longer exists. The total
    // must stay at 4, or a buffer would have been destroyed twice.
    updates(2);
    EXPECT_EQ(m_cache.destroyedTotal(), 4);
}

TEST_F(ObjectConstantManagerTest, CountersAreLoggedAtEveryThousand)
{
    zvtest::LogCapture log;
    const int32_t created = ObjectConstantManager::getCreatedCount();
    const int32_t reused = ObjectConstantManager::getReusedCount();
    // Created and reused buffers count together towards the next thousand. With 1230 created and
    // 15 reused the sum is 1245, so 755 more reach 2000, and the first line reports 1985 created.
    // A sum already at a multiple of 1000 needs a full 1000 more.
    const int toNext = 1000 - (created + reused) % 1000;
    // Each part is new and no update runs, so nothing can come from a pool: only the created count
    // rises, and the loop crosses exactly two thousands.
    for (int i = 0; i < toNext + 1000; ++i)
        ASSERT_NE(create(part(i)), nullptr);
    const std::string text = log.finish();

    std::vector<std::string> lines;
    for (size_t at = text.find("CBs created"); at != std::string::npos; at = text.find("CBs created", at + 1))
        lines.push_back(text.substr(at, text.find('\n', at) - at));
    const std::vector<std::string> expected = {
        "CBs created " + std::to_string(created + toNext) + " (reused " + std::to_string(reused) + ")",
        "CBs created " + std::to_string(created + toNext + 1000) + " (reused " + std::to_string(reused) + ")"};
    EXPECT_EQ(lines, expected);
}

// Creation fails cleanly, entering and counting nothing, without a render-state cache or for a
// layout the shader does not have.
TEST_F(ObjectConstantManagerTest, CreationThatCannotBeServedChangesNothing)
{
    struct Case {
        const char* m_name;
        bool m_withCache;
        bool m_withShader;
        int32_t m_layout;
    };
    // m_shader has layouts 0 and 1, so 2 is the first index past its table.
    for (const Case& c : {Case{"no cache", false, true, 1}, Case{"layout past the table", true, true, 2},
                          Case{"negative layout", true, true, -1}, Case{"no shader", true, false, 0}}) {
        SCOPED_TRACE(c.m_name);
        if (!c.m_withCache)
            kz::unregisterService(kz::ServiceRenderStateCache);
        const int32_t created = ObjectConstantManager::getCreatedCount();
        const int32_t reused = ObjectConstantManager::getReusedCount();
        ObjectConstantManager manager;
        zvtest::LogCapture log;
        EXPECT_EQ(manager.createShaderConstantBuffer(part(1), kObject, c.m_withShader ? m_shader.get() : nullptr,
                                                     c.m_layout, false),
                  nullptr);
        log.finish();
        EXPECT_EQ(manager.getLiveCount(), 0);
        EXPECT_EQ(manager.findConstantBuffer(part(1), kObject), nullptr);
        EXPECT_EQ(ObjectConstantManager::getCreatedCount(), created);
        EXPECT_EQ(ObjectConstantManager::getReusedCount(), reused);
        // The fixture, and with it the cache, is new for each test, so this total can be compared
        // with zero directly.
        EXPECT_EQ(m_cache.createdTotal(), 0);
        // Puts the cache back for the next case, which would otherwise fail for want of a cache
        // and not for the reason it is meant to test.
        kz::registerService(&m_cache, kz::ServiceRenderStateCache);
    }
}

// Releases arrive from other threads while the Render thread runs its updates; every buffer ends
// up pooled exactly once.
TEST_F(ObjectConstantManagerTest, ReleasesFromFourThreadsDuringUpdates)
{
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    for (int i = 0; i < kThreads * kPerThread; ++i)
        ASSERT_NE(create(part(i), true), nullptr);

    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run. Each thread
    // releases its own range, the last one parts 1500 to 1999, so no pair is released twice.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                m_manager.releaseConstantBuffer(part(t * kPerThread + i), kObject);
            // Counted only after the thread's last release, so once the total reaches 4 every
            // release has been queued, though not necessarily processed.
            finished.fetch_add(1);
        });
    while (finished.load() < kThreads)
        m_manager.update();
    for (std::thread& thread : threads)
        thread.join();
    // The first update takes in releases queued after the loop's last one, and the second moves
    // the remaining pending buffers to the pool.
    updates(2);

    EXPECT_EQ(m_manager.getLiveCount(), 0);
    EXPECT_EQ(m_manager.getPendingCount(), 0);
    // A lost release would leave this below 2000, and a buffer pooled twice would push it above.
    EXPECT_EQ(m_manager.getPooledCount(), kThreads * kPerThread);
    EXPECT_EQ(m_cache.destroyedTotal(), 0);
}

} // namespace object_constant_test
