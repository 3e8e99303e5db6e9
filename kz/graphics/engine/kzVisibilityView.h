#pragma once

#include <cstdint>

#include "kz/base/kzDynamicArray.h"

namespace kz {
class BaseObject;
}

namespace kz::graphics::engine {

class Camera;

// One view the visibility manager asks the culler about: a camera, an id and two result buffers,
// one being filled by the culler while the render thread reads the other. Every entry of a result
// list holds one reference to its object, given back when the list is cleared.
class View {
public:
    // Ids with a meaning to the culler; shadow cascades are 0 to 3, other ids are light views.
    static constexpr uint32_t kMainViewId = 1234567;
    static constexpr uint32_t kSecondViewId = 1234568;

    // The lists of one result buffer.
    static constexpr int32_t kMeshes = 0;      // sorted front to back
    static constexpr int32_t kLights = 1;
    static constexpr int32_t kBillboards = 2;
    static constexpr int32_t kListCount = 3;

    // Count, capacity and object pointers; the storage doubles (at least 1) when full.
    struct ObjectList {
        DynamicArray<BaseObject*> m_objects;

        ObjectList() = default;
        ~ObjectList() { clear(); }
        ObjectList(const ObjectList&) = delete;
        ObjectList& operator=(const ObjectList&) = delete;

        int32_t getCount() const { return m_objects.getCount(); }
        BaseObject* operator[](int32_t i) const { return m_objects[i]; }
        // Takes a reference on the object.
        void append(BaseObject* object);
        // Appends an entry with a reference the caller hands over.
        void adopt(BaseObject* object) { m_objects.pushBack(object); }
        // Gives back every entry's reference; the storage stays.
        void clear();
    };

    struct ResultBuffer {
        ObjectList m_lists[kListCount];
        // Which of the view's two buffers this is: the slot of the levels of detail drawn with it.
        int32_t m_index = 0;
        void clear();
    };

    View() { m_buffers[1].m_index = 1; }
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // The buffer being filled this frame (the write set).
    ResultBuffer& current() { return m_buffers[m_current & 1]; }
    const ResultBuffer& current() const { return m_buffers[m_current & 1]; }
    ObjectList& currentList(int32_t list) { return current().m_lists[list]; }
    // The buffer the Render thread reads: the last one published by the visibility manager.
    const ResultBuffer& readable() const { return m_buffers[m_read & 1]; }

    Camera* m_camera = nullptr;  // not owned: the visibility manager keeps it
    uint32_t m_id = 0;
    ResultBuffer m_buffers[2];
    int32_t m_current = 0;  // the write index
    bool m_shadow = false;  // the requester's option: shadow-casting views (cascades and light views)
    int32_t m_read = 0;     // the read index
    // The visibility manager's cull count when the view was last requested, culled or read.
    uint32_t m_lastUsed = 0;
};

} // namespace kz::graphics::engine
