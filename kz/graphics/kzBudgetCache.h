#pragma once

#include "kz/base/kzList.h"

#include <cstdint>

namespace kz {
class CacheObject;
namespace thread {
class Mutex;
}
} // namespace kz

namespace kz::graphics {

// Keeps objects that load and drop their data within a byte budget: before an object loads, the
// least recently used idle objects are dropped until it fits. Objects that refuse to drop stay,
// and the new one loads anyway, so the budget can be exceeded.
class BudgetCache {
public:
    static constexpr uint32_t kDefaultBudget = 64u * 1024u * 1024u;

    // With threadSafe every operation runs under a spin lock; without, callers use the cache from
    // one thread at a time.
    BudgetCache(uint32_t budget, bool threadSafe);
    // Every registered object is released and leaves the cache.
    ~BudgetCache();
    BudgetCache(const BudgetCache&) = delete;
    BudgetCache& operator=(const BudgetCache&) = delete;

    // False when the object already has an owner. Objects are not charged until they are loaded
    // through acquire.
    bool registerObject(CacheObject* object);
    // False when this cache is not the object's owner; a loaded object is released first.
    bool unregisterObject(CacheObject* object);
    // Whether the object is loaded on return. A hit only marks it most recently used; a miss drops
    // idle objects until it fits, then loads it. An object larger than the budget is refused
    // without loading; one owned by another cache is left alone.
    bool acquire(CacheObject* object);
    // Whether the object was unloaded.
    bool release(CacheObject* object);
    void releaseAll();

    uint32_t getBudget() const { return m_budget; }
    uint32_t getUsed() const { return m_used; }
    int getRegisteredCount() const { return m_registered.getCount(); }
    int getLoadedCount() const { return m_loadedList.getCount(); }

private:
    friend class kz::CacheObject;

    bool releaseLocked(CacheObject* object);
    // Takes the object off the books; its data is the caller's concern.
    void unlinkLocked(CacheObject* object);
    void uncharge(CacheObject* object);

    uint32_t m_budget;
    uint32_t m_used = 0;
    List<CacheObject*> m_registered;
    List<CacheObject*> m_loadedList; // least recently used first
    thread::Mutex* m_mutex = nullptr;
};

} // namespace kz::graphics
