// The screenshot job: one conversion at a time on a worker, offered to every screenshot cache of
// the process-wide set, with the texture's references balanced.
#include "Source/content/tScreenshotConvertedReceiver.h"
#include "Source/content/tScreenshotReceiverSet.h"
#include "Source/content/tUserTrackLoadScreenshotJob.h"

#include "kz/graphics/kzTexture.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A cache that joins the set for its life and keeps the textures of its own entries.
class FakeScreenshotCache : public ScreenshotConvertedReceiver {
public:
    struct Heard {
        int32_t index;
        uint64_t onlineId;
        kz::graphics::Texture* texture;
        std::thread::id thread;
    };

    FakeScreenshotCache(int32_t firstIndex, int32_t lastIndex) : m_first(firstIndex), m_last(lastIndex)
    {
        ScreenshotReceiverSet::add(this);
    }
    ~FakeScreenshotCache() override
    {
        ScreenshotReceiverSet::remove(this);
        for (kz::graphics::Texture* texture : m_kept)
            texture->release();
    }
    void handle(const ScreenshotConverted& converted) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_heard.push_back({converted.index, converted.onlineId, converted.texture, std::this_thread::get_id()});
        if (converted.index >= m_first && converted.index <= m_last && converted.texture != nullptr) {
            converted.texture->addRef();
            m_kept.push_back(converted.texture);
        }
        if (m_onHandle)
            m_onHandle();
    }
    std::vector<Heard> heard()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heard;
    }
    std::vector<kz::graphics::Texture*> m_kept;
    std::function<void()> m_onHandle;

private:
    int32_t m_first;
    int32_t m_last;
    std::mutex m_mutex;
    std::vector<Heard> m_heard;
};

// Makes a 2 × 2 texture of every blob that has one, remembering the bytes it was given.
class TextureMakingJob : public UserTrackLoadScreenshotJob {
public:
    using UserTrackLoadScreenshotJob::UserTrackLoadScreenshotJob;
    std::vector<std::string> m_blobs;
    kz::graphics::Texture* m_last = nullptr;

protected:
    kz::graphics::Texture* createTexture(const unsigned char* blob, uint32_t size) override
    {
        if (blob == nullptr) {
            m_blobs.push_back("<none>");
            return nullptr;
        }
        m_blobs.emplace_back(reinterpret_cast<const char*>(blob), size);
        // A new texture holds its creator's reference; the test holds one too, to read the count
        // after the job let go.
        m_last = new kz::graphics::Texture(kz::graphics::TextureStorageCpu, "shot", 2, 2, 2, nullptr, 0, 1);
        m_last->addRef();
        return m_last;
    }
};

class UserTrackScreenshotJobTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        m_pool.reset(kz::thread::WorkManager::create(1));
    }
    void TearDown() override
    {
        m_pool->setWorkerPaused(0, false);
        m_pool->waitUntilIdle();
        m_pool.reset();
        kz::thread::ThreadManager::destroyInstance();
    }

    std::unique_ptr<kz::thread::WorkManager> m_pool;
};

TEST_F(UserTrackScreenshotJobTest, EveryCacheHearsEachConversionOnTheWorkerAndOnlyItsOwnerKeepsTheTexture)
{
    FakeScreenshotCache first(0, 9);
    FakeScreenshotCache second(10, 19);
    ASSERT_EQ(2, ScreenshotReceiverSet::count());
    ScreenshotReceiverSet::add(&first);
    EXPECT_EQ(2, ScreenshotReceiverSet::count()) << "a cache joins once";

    TextureMakingJob job(m_pool.get());
    unsigned char blob[] = {'p', 'i', 'x', 'e', 'l', 's'};
    m_pool->setWorkerPaused(0, true);
    ASSERT_TRUE(job.start(77, blob, sizeof(blob), 12));
    EXPECT_TRUE(job.isBusy());
    // While busy a start is refused and changes nothing, not even the bytes to convert.
    unsigned char other[] = {'o', 't', 'h', 'e', 'r'};
    EXPECT_FALSE(job.start(88, other, sizeof(other), 3));
    blob[0] = 'X';
    m_pool->setWorkerPaused(0, false);
    m_pool->waitUntilIdle();
    EXPECT_FALSE(job.isBusy());

    EXPECT_EQ(std::vector<std::string>{"pixels"}, job.m_blobs) << "the job converts its own copy";
    for (FakeScreenshotCache* cache : {&first, &second}) {
        const std::vector<FakeScreenshotCache::Heard> heard = cache->heard();
        ASSERT_EQ(1u, heard.size());
        EXPECT_EQ(12, heard[0].index);
        EXPECT_EQ(77u, heard[0].onlineId);
        EXPECT_EQ(job.m_last, heard[0].texture);
        EXPECT_NE(std::this_thread::get_id(), heard[0].thread);
    }
    EXPECT_TRUE(first.m_kept.empty());
    ASSERT_EQ(1u, second.m_kept.size());
    // The owner's reference and the test's: the job let go of the creator's.
    EXPECT_EQ(2, job.m_last->getReferenceCount());
    job.m_last->release();

    // Startable again once done; a screenshot without data offers no texture.
    ASSERT_TRUE(job.start(78, nullptr, 0, 13));
    m_pool->waitUntilIdle();
    EXPECT_EQ("<none>", job.m_blobs.back());
    ASSERT_EQ(2u, second.heard().size());
    EXPECT_EQ(nullptr, second.heard()[1].texture);
    EXPECT_EQ(13, second.heard()[1].index);
}

TEST_F(UserTrackScreenshotJobTest, CachesThatLeaveHearNothingMore)
{
    auto leaving = std::make_unique<FakeScreenshotCache>(0, 9);
    FakeScreenshotCache staying(10, 19);
    FakeScreenshotCache* removedInHandler = nullptr;
    // The first cache takes the second out of the set from its handler, in the middle of an offer.
    auto third = std::make_unique<FakeScreenshotCache>(20, 29);
    removedInHandler = third.get();
    leaving->m_onHandle = [&] { ScreenshotReceiverSet::remove(removedInHandler); };

    UserTrackLoadScreenshotJob job(m_pool.get());
    unsigned char blob[] = {1, 2, 3};
    ASSERT_TRUE(job.start(5, blob, sizeof(blob), 1));
    m_pool->waitUntilIdle();
    EXPECT_EQ(1u, leaving->heard().size());
    EXPECT_EQ(1u, staying.heard().size());
    EXPECT_TRUE(third->heard().empty()) << "removed before its turn in the offer";
    EXPECT_EQ(nullptr, staying.heard()[0].texture) << "no texture until the sharing code makes them";

    leaving.reset();
    ASSERT_TRUE(job.start(6, blob, sizeof(blob), 2));
    m_pool->waitUntilIdle();
    EXPECT_EQ(2u, staying.heard().size());
    EXPECT_TRUE(third->heard().empty());
    EXPECT_EQ(1, ScreenshotReceiverSet::count());
}

} // namespace
