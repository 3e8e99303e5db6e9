/*
 * Keeps loaded objects within a memory budget by unloading the least recently acquired ones. Each
 * registered object sits in one list, and each charged one also in a second, ordered from oldest
 * to latest use. m_used is the sum of the sizes in the second list. The Locked methods and
 * uncharge expect the caller to hold the mutex.
 */
#include "kz/graphics/kzBudgetCache.h"

#include "kz/graphics/kzCacheObject.h"
#include "kz/thread/kzMutex.h"

namespace kz {

// Removes the object from the lists and the total without calling unload, as any derived part is
// already destroyed by now.
CacheObject::~CacheObject()
{
    if (m_cache != nullptr) {
        thread::LockGuard hold(m_cache->m_mutex);
        m_cache->unlinkLocked(this);
    }
}

bool CacheObject::release()
{
    if (m_cache == nullptr)
        return false;
    // An object already unloaded counts as success here, whereas BudgetCache::release returns
    // false for it.
    if (!isLoaded())
        return true;
    return m_cache->release(this);
}

} // namespace kz

namespace kz::graphics {

BudgetCache::BudgetCache(uint32_t budget, bool threadSafe) : m_budget(budget)
{
    if (threadSafe)
        m_mutex = thread::Mutex::create(thread::Mutex::TypeSpinlock);
}

BudgetCache::~BudgetCache()
{
    // unlinkLocked removes the head even if unload refuses, so the loop ends.
    while (!m_registered.isEmpty()) {
        CacheObject* object = m_registered.getHead()->m_value;
        releaseLocked(object);
        unlinkLocked(object);
    }
    delete m_mutex;
}

bool BudgetCache::registerObject(CacheObject* object)
{
    if (object == nullptr || object->m_cache != nullptr)
        return false;
    thread::LockGuard hold(m_mutex);
    object->m_cache = this;
    object->m_registeredNode = m_registered.pushBack(object);
    return true;
}

bool BudgetCache::unregisterObject(CacheObject* object)
{
    if (object == nullptr || object->m_cache != this)
        return false;
    thread::LockGuard hold(m_mutex);
    releaseLocked(object);
    unlinkLocked(object);
    return true;
}

// Returns whether the object is loaded afterwards, loading it if needed. An object larger than the
// whole budget is refused at once, without unloading others.
bool BudgetCache::acquire(CacheObject* object)
{
    if (object == nullptr || static_cast<int64_t>(m_budget) < static_cast<int64_t>(object->m_size))
        return false;
    thread::LockGuard hold(m_mutex);
    if (object->m_cache != this)
        return object->isLoaded();
    if (object->isLoaded()) {
        if (object->m_loadedNode != nullptr) {
            m_loadedList.moveToBack(object->m_loadedNode);
        } else {
            // Loaded before it was registered: from now on it is charged like any other.
            object->m_loadedNode = m_loadedList.pushBack(object);
            m_used += static_cast<uint32_t>(object->m_size);
        }
        return true;
    }
    const int64_t size = object->m_size;
    CacheObject::Node* node = m_loadedList.getHead();
    // With a budget of 100, 80 used and a size of 30, objects are unloaded until at most 70
    // remain. One that refuses is passed over, and if too few give way the load still goes ahead
    // above the budget. The 64-bit sum cannot wrap.
    while (node != nullptr && static_cast<int64_t>(m_budget) < static_cast<int64_t>(m_used) + size) {
        // Read first, because uncharge removes the node.
        CacheObject::Node* next = node->m_next;
        CacheObject* idle = node->m_value;
        if (idle->unload()) {
            uncharge(idle);
            idle->m_loaded = 0;
        }
        node = next;
    }
    const bool loaded = object->load();
    if (loaded) {
        object->m_loaded = 1;
        object->m_loadedNode = m_loadedList.pushBack(object);
        m_used += static_cast<uint32_t>(object->m_size);
    }
    return loaded;
}

bool BudgetCache::release(CacheObject* object)
{
    if (object == nullptr || object->m_cache != this)
        return false;
    thread::LockGuard hold(m_mutex);
    return releaseLocked(object);
}

void BudgetCache::releaseAll()
{
    thread::LockGuard hold(m_mutex);
    for (CacheObject::Node* node = m_registered.getHead(); node != nullptr; node = node->m_next)
        releaseLocked(node->m_value);
}

bool BudgetCache::releaseLocked(CacheObject* object)
{
    if (!object->isLoaded() || !object->unload())
        return false;
    uncharge(object);
    object->m_loaded = 0;
    return true;
}

// Does nothing for an object without a loaded node, so a size is not subtracted twice. The size
// must not change while it is charged, or the total drifts.
void BudgetCache::uncharge(CacheObject* object)
{
    if (object->m_loadedNode == nullptr)
        return;
    m_used -= static_cast<uint32_t>(object->m_size);
    m_loadedList.remove(object->m_loadedNode);
    object->m_loadedNode = nullptr;
}

void BudgetCache::unlinkLocked(CacheObject* object)
{
    uncharge(object);
    if (object->m_registeredNode != nullptr) {
        m_registered.remove(object->m_registeredNode);
        object->m_registeredNode = nullptr;
    }
    object->m_cache = nullptr;
}

} // namespace kz::graphics
