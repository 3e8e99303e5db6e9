#pragma once

#include "kz/base/kzList.h"

#include <cstdint>

namespace kz {

namespace graphics {
class BudgetCache;
}

// Something a budget cache keeps loaded while it fits and drops, least recently used first, when
// room is needed. The fields belong to the owning cache; the object only sets its size.
class CacheObject {
public:
    using Node = List<CacheObject*>::Node;

    CacheObject() = default;
    // Leaves the owner's lists. unload cannot be called from here (the derived part is gone), so an
    // object still loaded is only taken off the owner's books; derived classes that must unload
    // unregister in their own destructors.
    virtual ~CacheObject();
    CacheObject(const CacheObject&) = delete;
    CacheObject& operator=(const CacheObject&) = delete;

    // Drops the loaded data; false when the object cannot be dropped now.
    virtual bool unload() = 0;
    // Makes the data available; false on failure.
    virtual bool load() = 0;

    // Asks the owner to unload the object: false without an owner, true when it is not loaded.
    bool release();

    int32_t getSize() const { return m_size; }
    bool isLoaded() const { return m_loaded != 0; }
    graphics::BudgetCache* getCache() const { return m_cache; }

protected:
    void setSize(int32_t size) { m_size = size; }
    void setLoaded(bool loaded) { m_loaded = loaded ? 1 : 0; }

private:
    friend class graphics::BudgetCache;

    int32_t m_size = 0;
    uint8_t m_loaded = 0;
    graphics::BudgetCache* m_cache = nullptr;
    Node* m_loadedNode = nullptr;     // in the owner's loaded list while charged to it
    Node* m_registeredNode = nullptr; // in the owner's registered list
};

} // namespace kz
