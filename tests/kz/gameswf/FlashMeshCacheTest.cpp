#include "kz/gameswf/kzFlashMeshCache.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using kz::FlashMeshCache;

// A vertex buffer that counts its destruction.
class CountedBuffer : public kz::graphics::VertexBuffer {
public:
    explicit CountedBuffer(int* deleted) : m_deleted(deleted) {}
    ~CountedBuffer() override { ++*m_deleted; }
    bool createFromMemory(kz::graphics::Shader*, uint32_t, const void*, uint32_t) override { return true; }

private:
    int* m_deleted;
};

struct CacheFixture {
    uint64_t now = 0;
    int deleted = 0;
    FlashMeshCache cache{[this] { return now; }};

    // What drawing a shape does: reuse the entry under its key, or make one.
    kz::graphics::VertexBuffer* draw(const int16_t* coords, int vertices, uint32_t low, uint32_t high)
    {
        const uint64_t key = FlashMeshCache::shapeKey(coords, vertices, low, high);
        if (FlashMeshCache::Entry* entry = cache.use(key))
            return entry->buffer.get();
        return cache.insert(key, low, high, std::make_unique<CountedBuffer>(&deleted), 0).buffer.get();
    }
};

// The same coordinates under the same key reuse one buffer across frames; changed coordinates
// make a second entry, and the old one goes at the first purge more than 2 s after its last use.
TEST(FlashMeshCache, StaticShapesKeepOneBufferAndIdleOnesArePurged)
{
    CacheFixture f;
    const int16_t square[] = {0, 0, 200, 0, 0, 200};
    const int16_t moved[] = {0, 0, 400, 0, 0, 400};
    kz::graphics::VertexBuffer* first = f.draw(square, 3, 7, 0x01000000u);
    f.now = 16;
    EXPECT_EQ(f.draw(square, 3, 7, 0x01000000u), first);
    EXPECT_EQ(f.cache.size(), 1u);

    f.now = 500;
    EXPECT_NE(f.draw(moved, 3, 7, 0x01000000u), first);
    EXPECT_EQ(f.cache.size(), 2u);

    const struct {
        uint64_t now;
        size_t entries;
        const char* what;
    } steps[] = {
        {1000, 2, "first purge: nothing idle"},
        {1999, 2, "within a second of the last purge"},
        {2016, 2, "the square idle exactly 2000 ms stays"},
        {2500, 2, "the moved shape drawn again; a second has not passed since the last purge"},
        {3016, 1, "the square goes, the moved shape stays"},
    };
    for (const auto& step : steps) {
        f.now = step.now;
        if (step.now == 2500)
            f.draw(moved, 3, 7, 0x01000000u);
        f.cache.purge();
        EXPECT_EQ(f.cache.size(), step.entries) << step.what;
    }
    EXPECT_EQ(f.deleted, 1);
}

// The kit releases by its key words: every entry made under them goes, whatever its coordinates;
// other keys stay.
TEST(FlashMeshCache, ReleaseByKeyWords)
{
    CacheFixture f;
    const int16_t a[] = {0, 0, 10, 0, 0, 10};
    const int16_t b[] = {0, 0, 20, 0, 0, 20};
    f.draw(a, 3, 7, 1);
    f.draw(b, 3, 7, 1);
    f.draw(a, 3, 8, 1);
    f.cache.insert(FlashMeshCache::key(7, 2), 7, 2, std::make_unique<CountedBuffer>(&f.deleted), 1);
    f.cache.release(7, 1);
    EXPECT_EQ(f.cache.size(), 2u);
    EXPECT_EQ(f.deleted, 2);
    EXPECT_NE(f.cache.find(FlashMeshCache::key(7, 2)), nullptr);
    f.cache.clear();
    EXPECT_EQ(f.deleted, 4);
}

} // namespace
