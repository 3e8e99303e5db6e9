#pragma once

#include <cstdint>

namespace kz {
class BaseObject;
}

// Which editing tools suit a track object. The selection zeroes one counter per capability,
// counts every member and keeps the capabilities that its members share.
class ObjectEditCapabilities {
public:
    static constexpr int kCount = 59;

    // Adds 1 to the counter of every capability the object has; counters holds kCount entries.
    static void count(kz::BaseObject* object, int32_t* counters);
};

// The editor's name for ObjectEditCapabilities::count.
inline void countEditCapabilities(kz::BaseObject* object, int32_t* counters)
{
    ObjectEditCapabilities::count(object, counters);
}
