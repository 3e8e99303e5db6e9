#pragma once

#include "kz/base/kzList.h"

#include <cstdint>

namespace kz {
class BaseObject;
}

class Track;

// Debris that the track takes away one second after it appeared, oldest first. Entries hold
// plain pointers: the track empties the list whenever it is reset or cleared, before any of its
// objects are deleted. Main thread only.
class DebrisRemovalList {
public:
    // How long debris stays, in milliseconds.
    static constexpr uint32_t kLifetimeMs = 1000;

    // Appends the object with the current millisecond time.
    void add(kz::BaseObject* object);
    // Once per frame, after the delayed operations: every entry at least kLifetimeMs old (by the
    // 32-bit difference, so the clock's wrap does not matter) leaves the track through
    // Track::removeObject. Nothing is removed without a track.
    void update(Track* track);
    // Forgets every entry without removing anything.
    void clear();

    int32_t getCount() const { return m_entries.getCount(); }

private:
    struct Entry {
        kz::BaseObject* object = nullptr;
        uint32_t addedMs = 0;
    };

    kz::List<Entry> m_entries;
};
