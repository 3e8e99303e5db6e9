#pragma once

#include <cstdint>

namespace kz {

class BaseObject;

// The fixed list the tree queries fill. The caller sets m_count to 0 before the first collect;
// the list holds no references.
struct ObjectList {
    static constexpr int32_t kCapacity = 4092;

    BaseObject* m_objects[kCapacity];
    int32_t m_count = 0;

    BaseObject* operator[](int32_t i) const { return m_objects[i]; }
    int32_t getCount() const { return m_count; }
};

} // namespace kz
