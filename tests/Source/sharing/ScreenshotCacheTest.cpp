// The screenshot cache: which tracks are downloaded again, which entries are evicted, conversions
// one at a time in request order and the failures told to the menus; and the screenshot blob's
// checks before a texture is made.

#include "Source/sharing/tScreenshotCache.h"

#include "Source/sharing/tSharingManager.h"
#include "kz/thread/kzThreadManager.h"
#include "kz/thread/kzWorkManager.h"
#include "tests/Source/UserInterface/ContractMovie.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace screenshot_cache_test {
namespace {

using Entry = kz::online::UGCScreenshotEntry;

class ScreenshotCacheTest : public zvtest::ContractMovie {
protected:
    void SetUp() override
    {
        zvtest::ContractMovie::SetUp();
        if (HasFatalFailure())
            return;
        ready();
        menuPass();
        takeTrace();
        if (kz::thread::ThreadManager::getInstance() == nullptr)
            kz::thread::ThreadManager::createInstance();
        m_pool.reset(static_cast<kz::thread::WorkManagerImpl*>(kz::thread::WorkManager::create(1)));
        m_cache = std::make_unique<ScreenshotCache>(m_pool.get());
    }
    void TearDown() override
    {
        if (m_pool != nullptr) {
            m_pool->setWorkerPaused(0, false);
            m_pool->waitUntilIdle();
        }
        m_cache.reset();
        m_pool.reset();
        kz::thread::ThreadManager::destroyInstance();
        zvtest::ContractMovie::TearDown();
    }

    bool request(const std::vector<uint64_t>& ids)
    {
        return m_cache->getScreenshots(ScreenshotCache::Request{static_cast<int32_t>(ids.size()), ids.data()});
    }
    int32_t indexOf(uint64_t id) const
    {
        for (int32_t i = 0; i < ScreenshotCache::kEntryCount; ++i)
            if (m_cache->getEntry(i).locked == 0 && m_cache->getEntry(i).contentId == id)
                return i;
        return -1;
    }
    // What the download task does for an entry it took: a blob of the size, state 2, the message.
    void download(uint64_t id, uint32_t size)
    {
        Entry& entry = m_cache->getEntries()[indexOf(id)];
        entry.state = Entry::StateDownloaded;
        entry.buffer = new uint8_t[Entry::kScreenshotSize]();
        entry.capacity = Entry::kScreenshotSize;
        entry.owned = 1;
        entry.size = static_cast<int32_t>(size);
        m_cache->onScreenshotDownloaded(indexOf(id), false);
    }
    // The job's conversions to their end, the update's next starts, and what the menus heard.
    std::vector<std::string> settle()
    {
        m_pool->setWorkerPaused(0, false);
        for (int frame = 0; frame < 10; ++frame) {
            m_pool->waitUntilIdle();
            m_cache->startNextConversion();
        }
        m_pool->waitUntilIdle();
        menuPass();
        return takeTrace();
    }

    std::unique_ptr<kz::thread::WorkManagerImpl> m_pool;
    std::unique_ptr<ScreenshotCache> m_cache;
};

// A loaded id converts at once without a download; an id still waiting for its download asks
// again, one downloading is skipped; conversions run one at a time in request order.
TEST_F(ScreenshotCacheTest, LoadedIdsConvertInRequestOrderAndOthersAreAskedAgainOrSkipped)
{
    EXPECT_TRUE(request({11, 12, 13, 14}));
    EXPECT_TRUE(request({11})) << "still in state 0: asked again";
    m_cache->getEntries()[indexOf(12)].state = Entry::StateDownloading;
    EXPECT_FALSE(request({12})) << "downloading: skipped";

    // The first conversion is held until the settle.
    m_pool->setWorkerPaused(0, true);
    download(13, 100);
    download(14, 100);
    EXPECT_EQ(1, m_cache->pendingCount()) << "the second waits for the first";
    const std::vector<std::string> first = settle();
    ASSERT_EQ(2u, first.size()) << ::testing::PrintToString(first);
    EXPECT_NE(std::string::npos, first[0].find("13"));
    EXPECT_NE(std::string::npos, first[1].find("14"));
    EXPECT_EQ(1u, m_cache->isDelivered(indexOf(13)));

    EXPECT_FALSE(request({14, 13})) << "both held: no download";
    const std::vector<std::string> again = settle();
    ASSERT_EQ(2u, again.size()) << ::testing::PrintToString(again);
    EXPECT_NE(std::string::npos, again[0].find("14"));
    EXPECT_NE(std::string::npos, again[1].find("13"));
}

// A failed download is told once and leaves the entry loaded and delivered.
TEST_F(ScreenshotCacheTest, AFailedDownloadIsToldOnce)
{
    EXPECT_TRUE(request({21}));
    const int32_t index = indexOf(21);
    m_cache->getEntries()[index].state = Entry::StateDownloaded;
    m_cache->onScreenshotDownloaded(index, true);
    const std::vector<std::string> heard = settle();
    ASSERT_EQ(1u, heard.size()) << ::testing::PrintToString(heard);
    EXPECT_NE(std::string::npos, heard[0].find("21"));
    EXPECT_EQ(1u, m_cache->isDelivered(index));
    EXPECT_EQ(Entry::StateDownloaded, m_cache->getEntry(index).state);
    EXPECT_TRUE(settle().empty());
}

// The 171st id takes the entry of the least recently used loaded and delivered track; with none
// such it gets no entry and no download.
TEST_F(ScreenshotCacheTest, TheLeastRecentlyUsedDeliveredEntryMakesRoom)
{
    std::vector<uint64_t> ids;
    for (uint64_t id = 1; id <= ScreenshotCache::kEntryCount; ++id)
        ids.push_back(id);
    EXPECT_TRUE(request(ids));
    EXPECT_EQ(ScreenshotCache::kEntryCount, m_cache->getUsedCount());
    EXPECT_FALSE(request({500})) << "nothing loaded and delivered";
    EXPECT_EQ(-1, indexOf(500));

    for (const uint64_t id : {7u, 3u, 9u}) {
        download(id, 0);
        m_cache->getEntries()[indexOf(id)].state = Entry::StateDownloaded;
    }
    settle();
    // Of the three, 3 was used first; a hit on it makes 7 the oldest.
    request({3});
    settle();
    const int32_t freed = indexOf(7);
    EXPECT_TRUE(request({500}));
    EXPECT_EQ(freed, indexOf(500));
    EXPECT_EQ(-1, indexOf(7));
    EXPECT_NE(-1, indexOf(3));
    EXPECT_EQ(ScreenshotCache::kEntryCount, m_cache->getUsedCount());
}

// The blob's checks before a texture is made: its first word counts the whole blob, at most 29,988
// bytes, and must equal the bytes received.
TEST_F(ScreenshotCacheTest, TheScreenshotBlobsSizesAreChecked)
{
    struct Case {
        uint32_t length;
        uint32_t expected;
        const char* refusal;
    };
    const Case cases[] = {
        {29988, 29988, nullptr},
        {29989, 29989, "Too big screenshot (29989)"},
        {100, 0, "Expected size == 0"},
        {100, 120, "Expected size (120) != Obtained size (100)"},
    };
    std::vector<uint8_t> blob(30000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        m_log.clear();
        blob[0] = static_cast<uint8_t>(c.length);
        blob[1] = static_cast<uint8_t>(c.length >> 8);
        blob[2] = 0;
        blob[3] = 0;
        // 64 x 32.
        blob[4] = 64;
        blob[8] = 32;
        // No texture manager here: a blob that passes gets no texture, without a refusal.
        EXPECT_EQ(nullptr, SharingManager::createScreenshotTexture(blob.data(), c.expected));
        if (c.refusal != nullptr) {
            EXPECT_TRUE(logged(c.refusal));
        } else {
            for (const char* refusal : {"Too big", "Expected size", "refused"})
                EXPECT_FALSE(logged(refusal)) << refusal;
        }
    }
    EXPECT_EQ(nullptr, SharingManager::createScreenshotTexture(nullptr, 100));
    // A picture of no size is refused.
    blob[0] = 100;
    blob[1] = 0;
    blob[4] = 0;
    m_log.clear();
    EXPECT_EQ(nullptr, SharingManager::createTextureFromPixelData(0, 32, blob.data(), 38, 12, 100));
    EXPECT_TRUE(logged("refused"));
}

} // namespace
} // namespace screenshot_cache_test
