/*
 * Tests how device buffers for indices and vertices are pooled by size class, on a headless device
 * that records what it is given. A request is rounded up to a power of two, a miss creates a
 * buffer, and destroying the owner or calling release puts the buffer back for a later request of
 * the same class. The pools are reached through static calls and outlive a single test, so the
 * fixture empties them at both ends. That lets the tests state held counts as plain numbers, while
 * the created and reused totals are compared with values read from the pool itself.
 */
#include "tests/kz/graphics/dx11/BackEndFixture.h"
#include "tests/kz/graphics/dx11/DeviceTextureKit.h"

#include "kz/graphics/dx11/kzWinDX11BufferPool.h"
#include "kz/graphics/dx11/kzWinDX11FaceBufferData.h"
#include "kz/graphics/dx11/kzWinDX11VertexBuffer.h"
#include "kz/graphics/kzIndexBuffer.h"
#include "kz/graphics/kzShader.h"
#include "kz/base/kzLogSink.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using kz::graphics::IndexBuffer;
using kz::graphics::WinDX11BufferPool;
using kz::graphics::WinDX11FaceBufferData;
using kz::graphics::WinDX11VertexBuffer;

class BufferPoolTest : public zvtest::BackEndFixture {
protected:
    void SetUp() override
    {
        BackEndFixture::SetUp();
        makeRenderer();
        // The pools are shared by the whole process, so buffers left over from an earlier device
        // must not serve this one's requests or add to its held counts.
        emptyPools();
    }
    void TearDown() override
    {
        // The pooled buffers go while the device that made them still exists, since the base
        // tear-down drops the renderer.
        emptyPools();
        BackEndFixture::TearDown();
    }
    static void emptyPools()
    {
        // Clearing the vertex pool logs one line per class, and the capture takes those lines for
        // as long as this function runs.
        zvtest::LogCapture quiet;
        WinDX11VertexBuffer::clearCache();
        WinDX11FaceBufferData::clearCache();
    }
    // A shader whose stream 0 holds vertices of the given bytes.
    static std::unique_ptr<kz::graphics::Shader> format(int32_t stride)
    {
        // The stride alone matters to these tests: it turns a byte count into a vertex count, so
        // the element itself stays at its defaults.
        auto shader = std::make_unique<kz::graphics::Shader>(kz::String("format"));
        shader->addVertexElement(kz::graphics::VertexElement(), stride);
        return shader;
    }
    const gfx::RecordStats& stats() const { return *m_renderer->getDevice()->recordStats(); }
};

// A number paired with a pool class. In the classOf test units is the requested size; in the spare
// count test it is the expected number of spares.
struct ClassCase {
    uint64_t units;
    int32_t poolClass;
};

TEST_F(BufferPoolTest, RequestsTakeThePowerOfTwoClassAboveThem)
{
    // The class is the bit length of the request, with 0 treated as 1, so class k holds 2^k units
    // and takes requests from 2^(k-1) to 2^k - 1. An exact power of two moves up a class: 255
    // gives 8, but 256 gives 9. The last two cases cross from class 31 to class 32.
    const ClassCase cases[] = {{0, 1}, {1, 1}, {2, 2}, {7, 3}, {8, 4}, {128, 8}, {255, 8}, {256, 9},
                               {(uint64_t(1) << 31) - 1, 31}, {uint64_t(1) << 31, 32}};
    for (const ClassCase& c : cases)
        EXPECT_EQ(WinDX11BufferPool::classOf(c.units), c.poolClass) << c.units;
}

// 7 indices take class 3 (8 indices, 16 bytes), 8 indices class 4 (16 indices, 32 bytes); a
// released buffer serves the next request of its class.
TEST_F(BufferPoolTest, IndexBuffersAreSizedByClassAndReused)
{
    struct Case {
        int32_t indices;
        int32_t poolClass;
        uint32_t bytes;
    };
    // The two cases use different classes, so the buffer that the first one leaves in class 3
    // cannot disturb the held count of class 4.
    const Case cases[] = {{7, 3, 16}, {8, 4, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.indices);
        IndexBuffer owner(nullptr, false, false);
        owner.resize(c.indices);
        auto data = std::make_unique<WinDX11FaceBufferData>(&owner);
        ASSERT_TRUE(data->upload(owner.lock(IndexBuffer::LockRead), c.indices));
        data->bind(m_renderer->getContext());
        ASSERT_NE(data->getBuffer(), nullptr);
        EXPECT_EQ(data->getPoolClass(), c.poolClass);
        EXPECT_EQ(data->getBuffer()->desc().byteWidth, c.bytes);
        gfx::Buffer* first = data->getBuffer();
        // Destroying the data returns its buffer to the pool. The pool then keeps the buffer
        // alive, so the raw pointer in first can still be compared below.
        data.reset();
        EXPECT_EQ(WinDX11BufferPool::indices().heldCount(c.poolClass), 1u);

        const uint32_t reused = WinDX11BufferPool::indices().getReused();
        WinDX11FaceBufferData again(&owner);
        again.upload(owner.lock(IndexBuffer::LockRead), c.indices);
        again.bind(m_renderer->getContext());
        // The same address shows that the pooled buffer itself came back, not a new one of equal
        // size.
        EXPECT_EQ(again.getBuffer(), first);
        EXPECT_EQ(WinDX11BufferPool::indices().getReused(), reused + 1);
    }
}

// 1 byte takes class 1 (2 bytes) and makes no spares; 128 bytes take class 8 (256 bytes) and a
// miss there adds 8 spares of 256 bytes, which the next uploads take without creating.
TEST_F(BufferPoolTest, VertexUploadsTopUpTheirClassAfterAMiss)
{
    // With a stride of 1 the single byte is one whole vertex, which reaches the smallest class.
    auto oneByte = format(1);
    WinDX11VertexBuffer tiny;
    const uint8_t byte = 7;
    tiny.setData(oneByte.get(), 0, &byte, 1);
    tiny.upload();
    EXPECT_EQ(tiny.getPoolClass(), 1);
    EXPECT_EQ(tiny.getBuffer()->desc().byteWidth, 2u);
    // Class 1 has a spare count of 0, so the miss created only the buffer now in use.
    EXPECT_EQ(WinDX11BufferPool::vertices().heldCount(1), 0u);

    auto sixteen = format(16);
    std::vector<uint8_t> bytes(128);
    // Each byte differs from the others, so the comparisons below also catch data that arrives
    // shifted or in the wrong order.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i);
    WinDX11VertexBuffer first;
    first.setData(sixteen.get(), 0, bytes.data(), 128);
    // 128 bytes at a stride of 16 are 8 vertices, and setData marks them all as used.
    EXPECT_EQ(first.getCount(), 8u);
    EXPECT_EQ(first.getUsedCount(), 8u);
    first.upload();
    EXPECT_EQ(first.getPoolClass(), 8);
    EXPECT_EQ(first.getBuffer()->desc().byteWidth, 256u);
    EXPECT_EQ(std::memcmp(zvtest::recordMemory(first.getBuffer()), bytes.data(), 128), 0);
    // The miss made nine buffers: one went to first, and the eight spares are held.
    EXPECT_EQ(WinDX11BufferPool::vertices().heldCount(8), 8u);

    const uint32_t created = WinDX11BufferPool::vertices().getCreated();
    WinDX11VertexBuffer second;
    second.setData(sixteen.get(), 0, bytes.data(), 128);
    second.upload();
    // An unchanged created total proves that the second upload took a spare, which also brings the
    // held count from 8 down to 7.
    EXPECT_EQ(WinDX11BufferPool::vertices().getCreated(), created);
    EXPECT_EQ(WinDX11BufferPool::vertices().heldCount(8), 7u);
    EXPECT_EQ(std::memcmp(zvtest::recordMemory(second.getBuffer()), bytes.data(), 128), 0);
}

TEST_F(BufferPoolTest, SpareCountsFollowTheClassTable)
{
    // Each pair is the expected spare count and then the class. They sit mostly on the edges of
    // the table's steps: none up to class 6, ten at 7, eight from 8, four from 12, two from 16,
    // one at 19 and none from 20.
    const ClassCase cases[] = {{0, 1}, {0, 6}, {10, 7}, {8, 8}, {8, 11}, {4, 12}, {4, 15},
                               {2, 16}, {2, 18}, {1, 19}, {0, 20}, {0, 31}};
    for (const ClassCase& c : cases)
        EXPECT_EQ(WinDX11VertexBuffer::spareCount(c.poolClass), c.units) << c.poolClass;
}

// Once the device buffer exists setData changes nothing, not even the used count.
TEST_F(BufferPoolTest, SetDataIsIgnoredOnceTheDeviceBufferExists)
{
    auto sixteen = format(16);
    std::vector<uint8_t> bytes(64, 1);
    WinDX11VertexBuffer buffer;
    buffer.setData(sixteen.get(), 0, bytes.data(), 64);
    buffer.upload();
    // Two differs from the 4 vertices uploaded, so a setData that reset the used count would show.
    buffer.setUsedCount(2);
    std::vector<uint8_t> other(160, 9);
    // If this call took effect, the count would become 160 / 16 = 10 and the first stored byte 9.
    buffer.setData(sixteen.get(), 0, other.data(), 160);
    EXPECT_EQ(buffer.getCount(), 4u);
    EXPECT_EQ(buffer.getUsedCount(), 2u);
    EXPECT_EQ(zvtest::recordMemory(buffer.getBuffer())[0], 1);

    // A format without a stride leaves a fresh buffer empty.
    auto none = format(0);
    WinDX11VertexBuffer empty;
    empty.setData(none.get(), 0, bytes.data(), 64);
    EXPECT_EQ(empty.getCount(), 0u);
    EXPECT_FALSE(empty.createFromMemory(none.get(), 0, bytes.data(), 64));
}

// Stream-output and staging buffers are made to size, counted as created and released, never
// pooled.
TEST_F(BufferPoolTest, StreamOutputAndStagingBuffersAreNotPooled)
{
    auto twelve = format(12);
    // The total may already include buffers from earlier work, so only the difference is tested.
    const uint32_t created = WinDX11BufferPool::vertices().getCreated();
    {
        WinDX11VertexBuffer output;
        output.createStreamOutput(twelve.get(), 100, 0);
        ASSERT_NE(output.getBuffer(), nullptr);
        // 100 vertices of 12 bytes take exactly 1200 bytes, where a pooled request of that size
        // would be rounded up to 2048.
        EXPECT_EQ(output.getBuffer()->desc().byteWidth, 1200u);
        EXPECT_EQ(output.getBuffer()->desc().bindFlags, gfx::Bind::VertexBuffer | gfx::Bind::StreamOutput);
        // No vertices count as used yet, because creating the buffer supplies no data.
        EXPECT_EQ(output.getUsedCount(), 0u);
        WinDX11VertexBuffer staging;
        staging.createStaging(1000);
        ASSERT_NE(staging.getBuffer(), nullptr);
        EXPECT_EQ(staging.getBuffer()->desc().usage, gfx::Usage::Staging);
        EXPECT_EQ(staging.getStride(), 1u);
    }
    EXPECT_EQ(WinDX11BufferPool::vertices().getCreated(), created + 2);
    // Both owners ended with the block above, so a buffer that had gone to the pool would be found
    // in one of these classes.
    for (int32_t k = 0; k < WinDX11BufferPool::kClassCount; ++k)
        EXPECT_EQ(WinDX11BufferPool::vertices().heldCount(k), 0u) << k;
}

// The log sink is a plain function pointer and cannot capture anything, so the function names it
// sees are gathered in this variable.
std::string s_functions;
void keepFunction(int, int, int, const char*, const char* function, int, const char*, va_list)
{
    s_functions += std::string(function) + "\n";
}

// The creation that brings created plus reused to a multiple of 100 logs both totals once.
TEST_F(BufferPoolTest, EveryHundredthCountedBufferLogsTheTotals)
{
    WinDX11BufferPool& pool = WinDX11BufferPool::indices();
    std::vector<WinDX11BufferPool::Acquired> held;
    // Each acquire adds one to either total, so the loop stops one short of a multiple of 100.
    // Keeping the buffers in held stops them from returning to the pool meanwhile.
    while ((pool.getCreated() + pool.getReused()) % 100 != 99)
        held.push_back(pool.acquire(m_renderer->getDevice(), 1024, nullptr));
    zvtest::LogCapture log;
    held.push_back(pool.acquire(m_renderer->getDevice(), 1024, nullptr));
    // This acquire goes one past the multiple and must not log a second line.
    held.push_back(pool.acquire(m_renderer->getDevice(), 1024, nullptr));
    const std::string text = log.finish();
    // The line was written before the last acquire, which created one more buffer, hence the minus
    // one. With 99 created and none reused at the start, the line says 100 while getCreated now
    // returns 101.
    const std::string expected = "FBs created " + std::to_string(pool.getCreated() - 1) + " (reused " +
                                 std::to_string(pool.getReused()) + ")";
    EXPECT_EQ(zvtest::countInLog(text, "FBs created"), 1) << text;
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    // The line is logged under the counting function's name.
    s_functions.clear();
    const kz::LogSink previous = kz::setLogSink(&keepFunction);
    // The total is now one past a multiple, so 99 more acquires reach the next one, and the last
    // of them logs through the sink.
    while ((pool.getCreated() + pool.getReused()) % 100 != 0)
        held.push_back(pool.acquire(m_renderer->getDevice(), 1024, nullptr));
    kz::setLogSink(previous);
    EXPECT_NE(s_functions.find("kz::graphics::WinDX11FaceBufferData::addDebugCountFB\n"), std::string::npos)
        << s_functions;
    for (WinDX11BufferPool::Acquired& taken : held)
        pool.release(std::move(taken.buffer), taken.poolClass);
}

TEST_F(BufferPoolTest, ClearCacheLogsEveryClassAndEmptiesIt)
{
    auto sixteen = format(16);
    {
        WinDX11VertexBuffer buffer;
        std::vector<uint8_t> bytes(128);
        buffer.setData(sixteen.get(), 0, bytes.data(), 128);
        buffer.upload();
    }
    zvtest::LogCapture log;
    WinDX11VertexBuffer::clearCache();
    const std::string text = log.finish();
    EXPECT_EQ(zvtest::countInLog(text, "VB pool "), 32) << text;
    EXPECT_NE(text.find("VB pool 0 size 0\n"), std::string::npos);
    // The upload made one buffer and eight spares, and the end of the block returned the used one,
    // so class 8 holds nine.
    EXPECT_NE(text.find("VB pool 8 size 9\n"), std::string::npos) << text;
    EXPECT_EQ(WinDX11BufferPool::vertices().heldCount(8), 0u);
}

// Buffers given back after their device has ended are released, not held (held, they would be
// destroyed at exit after the device's thread contexts); the next buffer taken holds again.
TEST_F(BufferPoolTest, BuffersGivenBackAfterTheDeviceEndedAreNotHeld)
{
    WinDX11BufferPool& pool = WinDX11BufferPool::indices();
    // Both requests of 7 take class 3. One buffer goes back before the device ends and the other
    // after it, which covers both paths.
    WinDX11BufferPool::Acquired before = pool.acquire(m_renderer->getDevice(), 7, nullptr);
    WinDX11BufferPool::Acquired after = pool.acquire(m_renderer->getDevice(), 7, nullptr);
    pool.release(std::move(before.buffer), before.poolClass);
    ASSERT_EQ(pool.heldCount(3), 1u);
    pool.releaseForDeviceEnd();
    EXPECT_EQ(pool.heldCount(3), 0u);
    pool.release(std::move(after.buffer), after.poolClass);
    EXPECT_EQ(pool.heldCount(3), 0u);

    // Acquiring is what makes the pool hold buffers again, so the release after it is kept.
    WinDX11BufferPool::Acquired again = pool.acquire(m_renderer->getDevice(), 7, nullptr);
    ASSERT_TRUE(again.buffer);
    pool.release(std::move(again.buffer), again.poolClass);
    EXPECT_EQ(pool.heldCount(3), 1u);
}

// A dynamic index buffer that outgrows its device buffer moves to a buffer of the larger class and
// keeps every index; the old buffer goes back to its pool.
TEST_F(BufferPoolTest, AGrowingDynamicIndexBufferKeepsEveryIndex)
{
    IndexBuffer owner(nullptr, true, false);
    owner.resize(6);
    WinDX11FaceBufferData data(&owner);
    uint16_t* indices = owner.lock(IndexBuffer::LockWrite);
    for (uint16_t i = 0; i < 6; ++i)
        indices[i] = i;
    ASSERT_TRUE(data.commit());
    // 6 indices fit class 3, which has room for 8. The later 30 need class 5, which has room for
    // 32.
    EXPECT_EQ(data.getPoolClass(), 3);
    gfx::Buffer* small = data.getBuffer();

    owner.resize(30);
    indices = owner.lock(IndexBuffer::LockWrite);
    // The new values start at 100, so none of them can be mistaken for an index left from the
    // first commit.
    for (uint16_t i = 0; i < 30; ++i)
        indices[i] = uint16_t(100 + i);
    ASSERT_TRUE(data.commit());
    EXPECT_EQ(data.getPoolClass(), 5);
    ASSERT_GE(data.getCapacity(), 30u);
    std::vector<uint16_t> stored(30);
    // 30 indices of 2 bytes each are 60 bytes.
    std::memcpy(stored.data(), zvtest::recordMemory(data.getBuffer()), 60);
    for (uint16_t i = 0; i < 30; ++i)
        EXPECT_EQ(stored[i], 100 + i) << i;
    EXPECT_EQ(WinDX11BufferPool::indices().heldCount(3), 1u);
    (void)small;
}

} // namespace
