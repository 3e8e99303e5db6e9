#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzDynamicArray.h"

namespace kz {
class BaseObject;
}

// Objects entering the track, carried to the main thread between frames (row 0, no delay): each
// is added and activated (Track::addAndActivateObject), or, with activate-only, only put into
// its scene group and filed (Track::activateObject).
class DOObjectAdd : public DelayedOperation {
public:
    struct Entry {
        kz::BaseObject* object = nullptr; // counted while the operation holds the entry
        kz::BaseObject* after = nullptr;  // the object it follows in the track's table, or null
        kz::BaseObject* source = nullptr; // the object it was made from, or null
    };

    DOObjectAdd(const kz::DynamicArray<Entry>& entries, bool activateOnly);
    DOObjectAdd(const Entry& entry, bool activateOnly);
    DOObjectAdd(kz::BaseObject* object, bool activateOnly);
    ~DOObjectAdd() override;

    void run() override;

    int32_t getEntryCount() const { return m_entries.getCount(); }
    const Entry& getEntry(int32_t index) const { return m_entries[index]; }
    bool isActivateOnly() const { return m_activateOnly; }

private:
    void addEntry(const Entry& entry);

    kz::DynamicArray<Entry> m_entries;
    bool m_activateOnly;
};
