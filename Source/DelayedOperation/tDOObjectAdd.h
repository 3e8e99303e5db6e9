#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzRef.h"

#include <vector>

namespace kz {
class BaseObject;
}

// Objects entering the track, carried to the main thread between frames (row 0, no delay): each
// is added and activated (Track::addAndActivateObject), or, with activate-only, only put into
// its scene group and filed (Track::activateObject).
class DOObjectAdd : public DelayedOperation {
public:
    // An object to add as the caller hands it in; the operation holds the object from then on.
    struct Entry {
        kz::BaseObject* object = nullptr;
        kz::BaseObject* after = nullptr;  // view: the object it follows in the track's table, or null
        kz::BaseObject* source = nullptr; // view: the object it was made from, or null
    };

    DOObjectAdd(const kz::DynamicArray<Entry>& entries, bool activateOnly);
    DOObjectAdd(const Entry& entry, bool activateOnly);
    DOObjectAdd(kz::BaseObject* object, bool activateOnly);
    ~DOObjectAdd() override;

    void run() override;

    int32_t getEntryCount() const { return int32_t(m_entries.size()); }
    bool isActivateOnly() const { return m_activateOnly; }

private:
    struct HeldEntry {
        kz::Ref<kz::BaseObject> object;
        kz::BaseObject* after;  // view
        kz::BaseObject* source; // view
    };
    void addEntry(const Entry& entry);

    std::vector<HeldEntry> m_entries;
    bool m_activateOnly;
};
