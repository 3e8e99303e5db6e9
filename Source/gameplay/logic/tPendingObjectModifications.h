#pragma once

#include "Source/DelayedOperation/tObjectModification.h"
#include "kz/base/kzHashMap.h"

class Track;

namespace kz {
class BaseObject;
}

// The one pending change record of every object that trigger-system events changed in the
// current tick. Several events acting on one object in a tick fill one record, carried to the
// main thread by one queued DOObjectModify; the table is emptied between frames once row 0 ran.
class PendingObjectModifications {
public:
    explicit PendingObjectModifications(Track& track);
    PendingObjectModifications(const PendingObjectModifications&) = delete;
    PendingObjectModifications& operator=(const PendingObjectModifications&) = delete;

    // fill (ObjectModification&) sets what the event changes. Queued, it continues the record
    // already pending for the object; applied at once (the reset tick, or no queue to carry it),
    // it fills a fresh record that the track applies now. rebuildGlue is the glue-group refresh
    // of the application (of the queued operation when this call creates it).
    template <typename Fill>
    void modify(kz::BaseObject* object, bool applyImmediately, Fill&& fill, bool rebuildGlue = true)
    {
        if (object == nullptr)
            return;
        ObjectModification* pending = applyImmediately ? nullptr : pendingRecord(object, rebuildGlue);
        if (pending != nullptr) {
            fill(*pending);
            return;
        }
        ObjectModification record(object);
        fill(record);
        applyNow(record, rebuildGlue);
    }

    // The object's pending record, or null.
    ObjectModification* find(kz::BaseObject* object) const { return m_records.findValue(object); }
    int getCount() const { return m_records.getCount(); }
    // A table that grew large gives its storage back.
    void clear() { m_records.reset(); }

private:
    // The object's record, or a new one queued once on row 0; null without a queue.
    ObjectModification* pendingRecord(kz::BaseObject* object, bool rebuildGlue);
    void applyNow(ObjectModification& record, bool rebuildGlue);

    Track& m_track;
    // The records live in their queued operations.
    kz::HashMap<kz::BaseObject*, ObjectModification*> m_records;
};
