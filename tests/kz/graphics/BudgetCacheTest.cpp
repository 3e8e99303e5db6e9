/*
 * Checks a cache that keeps loaded objects within a size budget by unloading the least recently
 * used ones. Items write their loads and unloads into a journal, so a test can compare both the
 * order of the calls and the bytes the cache has charged. An object has to be registered with a
 * cache before acquire() can load it there, and the two may be destroyed in either order.
 */
#include "kz/graphics/kzBudgetCache.h"
#include "kz/graphics/kzCacheObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kz::graphics::BudgetCache;

// Records every load and unload into a shared journal as "+name" and "-name".
class Item : public kz::CacheObject {
public:
    Item(const char* name, int32_t size, std::string& journal) : m_name(name), m_journal(journal) { setSize(size); }
    bool unload() override
    {
        // Written before the answer is known, so a refused unload also leaves its "-name" in the
        // journal.
        m_journal += "-" + m_name;
        return !m_refuseUnload;
    }
    bool load() override
    {
        m_journal += "+" + m_name;
        return !m_failLoad;
    }
    std::string m_name;
    // A reference, so several items can write into one string in the order of their calls; the
    // string has to outlive them.
    std::string& m_journal;
    bool m_refuseUnload = false;
    bool m_failLoad = false;
};

// The journal is declared first because the items refer to it, and the items after the cache, so
// they are destroyed and leave it before it goes.
struct CacheFixture : testing::Test {
    std::string journal;
    // A and B together take 80 of the 100; adding C would make 130, so it needs room.
    BudgetCache cache{100, false};
    Item a{"A", 40, journal};
    Item b{"B", 40, journal};
    Item c{"C", 50, journal};

    // Leaves A as the oldest loaded object, B as the newest, C registered but not loaded, 80
    // charged and the journal empty.
    void loadAandB()
    {
        for (Item* item : {&a, &b, &c})
            ASSERT_TRUE(cache.registerObject(item));
        ASSERT_TRUE(cache.acquire(&a));
        ASSERT_TRUE(cache.acquire(&b));
        journal.clear();
    }
};

TEST_F(CacheFixture, EvictionDropsTheLeastRecentlyUsedIdleObjectsUntilTheNewOneFits)
{
    struct Case {
        const char* name;
        bool refuseA;
        bool touchA;
        const char* journal;
        bool aLoaded;
        bool bLoaded;
    };
    // C needs 50 beside the 80 in use. Dropping one object of 40 gives 40 + 50 = 90, so eviction
    // stops after the first success. When A refuses, it is asked first and stays, and B goes
    // instead.
    const Case cases[] = {
        {"oldest goes first", false, false, "-A+C", false, true},
        {"a refusing object stays", true, false, "-A-B+C", true, false},
        {"a hit makes an object the newest", false, true, "-B+C", true, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        journal.clear();
        BudgetCache local(100, false);
        Item la{"A", 40, journal}, lb{"B", 40, journal}, lc{"C", 50, journal};
        la.m_refuseUnload = k.refuseA;
        for (Item* item : {&la, &lb, &lc})
            local.registerObject(item);
        local.acquire(&la);
        local.acquire(&lb);
        if (k.touchA) {
            EXPECT_TRUE(local.acquire(&la));
        }
        journal.clear();
        EXPECT_TRUE(local.acquire(&lc));
        EXPECT_EQ(journal, k.journal);
        EXPECT_EQ(local.getUsed(), 90u);
        EXPECT_EQ(la.isLoaded(), k.aLoaded);
        EXPECT_EQ(lb.isLoaded(), k.bLoaded);
        EXPECT_TRUE(lc.isLoaded());
    }
}

TEST_F(CacheFixture, HitsAndRefusalsCallNothingOnTheObjects)
{
    loadAandB();
    EXPECT_TRUE(cache.acquire(&a));
    // One more than the whole budget: it could not fit even in an empty cache, so it is refused
    // before anything is evicted.
    Item big{"X", 101, journal};
    cache.registerObject(&big);
    EXPECT_FALSE(cache.acquire(&big));
    EXPECT_EQ(journal, "");
    EXPECT_EQ(cache.getUsed(), 80u);
}

TEST_F(CacheFixture, NothingCanBeFreedAndTheNewObjectStillLoadsOverBudget)
{
    a.m_refuseUnload = true;
    b.m_refuseUnload = true;
    loadAandB();
    EXPECT_TRUE(cache.acquire(&c));
    // 40 + 40 + 50: the budget is exceeded rather than the load refused, since C alone would fit.
    EXPECT_EQ(cache.getUsed(), 130u);
}

TEST_F(CacheFixture, AFailedLoadChargesNothingAndLeavesTheObjectUnloaded)
{
    loadAandB();
    c.m_failLoad = true;
    EXPECT_FALSE(cache.acquire(&c));
    EXPECT_FALSE(c.isLoaded());
    // Room is made before the load is tried, so A is already gone when C fails and B's 40 are
    // left.
    EXPECT_EQ(cache.getUsed(), 40u);
    EXPECT_EQ(cache.getLoadedCount(), 1);
}

TEST_F(CacheFixture, OwnershipRules)
{
    BudgetCache other(100, false);
    EXPECT_TRUE(cache.registerObject(&a));
    EXPECT_FALSE(cache.registerObject(&a));
    EXPECT_FALSE(other.registerObject(&a));
    EXPECT_FALSE(other.unregisterObject(&a));
    // Another cache's object is neither loaded nor charged here.
    EXPECT_FALSE(other.acquire(&a));
    EXPECT_EQ(journal, "");
    EXPECT_FALSE(b.release()) << "no owner";
    cache.registerObject(&b);
    // Releasing an object that is registered but not loaded succeeds with nothing to do; without
    // an owner it fails.
    EXPECT_TRUE(b.release()) << "not loaded";
    cache.acquire(&b);
    EXPECT_TRUE(b.release());
    EXPECT_FALSE(b.isLoaded());
    EXPECT_EQ(cache.getUsed(), 0u);
    EXPECT_TRUE(cache.unregisterObject(&b));
    EXPECT_EQ(b.getCache(), nullptr);
}

TEST_F(CacheFixture, ReleaseAllAndUnregisterUnloadAndUncharge)
{
    loadAandB();
    a.m_refuseUnload = true;
    cache.releaseAll();
    EXPECT_EQ(journal, "-A-B");
    // The refusal holds here too: A stays loaded and its 40 stay charged, while B is still
    // unloaded after it.
    EXPECT_TRUE(a.isLoaded());
    EXPECT_FALSE(b.isLoaded());
    EXPECT_EQ(cache.getUsed(), 40u);

    a.m_refuseUnload = false;
    EXPECT_TRUE(cache.unregisterObject(&a));
    EXPECT_FALSE(a.isLoaded());
    EXPECT_EQ(cache.getUsed(), 0u);
    // Releasing unloads but does not unregister, so B and C are still registered.
    EXPECT_EQ(cache.getRegisteredCount(), 2);
}

TEST(BudgetCache, ObjectsAndCachesLeaveEachOtherWhicheverGoesFirst)
{
    std::string journal;
    auto* cache = new BudgetCache(100, true);
    Item kept{"K", 10, journal};
    {
        Item gone{"G", 30, journal};
        cache->registerObject(&gone);
        cache->registerObject(&kept);
        cache->acquire(&gone);
        cache->acquire(&kept);
    }
    // The destroyed object left the books without being asked to unload.
    EXPECT_EQ(journal, "+G+K");
    EXPECT_EQ(cache->getUsed(), 10u);
    EXPECT_EQ(cache->getRegisteredCount(), 1);
    delete cache;
    // Deleting the cache does unload what is still loaded, and the surviving object forgets its
    // owner.
    EXPECT_EQ(journal, "+G+K-K");
    EXPECT_EQ(kept.getCache(), nullptr);
    EXPECT_FALSE(kept.isLoaded());
}

TEST(BudgetCache, ThreadSafeCacheKeepsItsBooksUnderConcurrentAcquires)
{
    // Loads and unloads run under the cache's lock, so writing the journals needs none of its own.
    BudgetCache cache(100, true);
    constexpr int kThreads = 4;
    // Sized once and not grown afterwards, because the items keep references to these strings.
    std::vector<std::string> journals(kThreads);
    std::vector<std::unique_ptr<Item>> items;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < 4; ++i) {
            items.push_back(std::make_unique<Item>("I", 20, journals[t]));
            cache.registerObject(items.back().get());
        }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread cycles through its own four items. All sixteen would need 320 of the 100
            // available, so the threads keep evicting each other's items.
            for (int round = 0; round < 500; ++round)
                cache.acquire(items[static_cast<size_t>(t * 4 + round % 4)].get());
        });
    for (std::thread& thread : threads)
        thread.join();
    // Adds up the loaded items after the threads have ended; a lost or doubled charge would make
    // the sum differ from getUsed().
    uint32_t charged = 0;
    for (const auto& item : items)
        charged += item->isLoaded() ? 20u : 0u;
    EXPECT_EQ(cache.getUsed(), charged);
    EXPECT_LE(cache.getUsed(), 100u);
}

} // namespace
