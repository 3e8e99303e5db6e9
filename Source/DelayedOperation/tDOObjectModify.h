#pragma once

#include "Source/DelayedOperation/tDelayedOperation.h"
#include "Source/DelayedOperation/tObjectModification.h"
#include "kz/base/kzDynamicArray.h"
#include "kz/base/kzRef.h"

#include <cstdint>
#include <vector>

namespace kz {
class BaseObject;
}

// Changes to track objects, carried to the main thread between frames (row 0, no delay) and
// applied there through Track::modifyObject. Three forms:
// - one record (copied into the operation), applied to its own target and then to every extra
//   target added with addObject;
// - a list of records that the operation owns, each applied to its own target;
// - empty, for producers that keep the operation, clear m_deleteAfterRun and fill it again with
//   clear() and setSingle() before each queueing.
class DOObjectModify : public DelayedOperation {
public:
    // Extra targets held inside the operation; further ones go to a growable array.
    static constexpr int kInlineTargets = 8;

    explicit DOObjectModify(const ObjectModification& single);
    // Takes the records over (null entries are skipped when run).
    explicit DOObjectModify(kz::DynamicArray<ObjectModification*>&& records);
    DOObjectModify();
    // Deletes the records still in the list and releases every target.
    ~DOObjectModify() override;

    void run() override;

    // One more object that receives the single record, held by the operation. Null is ignored.
    void addObject(kz::BaseObject* object);
    // Deletes the list's records, releases the extra targets and the single record's target, and
    // forgets the single record.
    void clear();
    // Copies the record in as the single record.
    void setSingle(const ObjectModification& single);

    bool hasSingle() const { return m_hasSingle; }
    // The single record, which producers may go on filling until the operation is queued.
    ObjectModification& getSingle() { return m_single; }
    const ObjectModification& getSingle() const { return m_single; }
    int32_t getRecordCount() const { return m_records.getCount(); }
    // The index-th record of the list; null once it was applied and deleted.
    ObjectModification* getRecord(int32_t index) const { return m_records[index]; }
    int32_t getExtraTargetCount() const { return m_extraTargetCount + int32_t(m_moreTargets.size()); }
    kz::BaseObject* getExtraTarget(int32_t index) const;
    // Passed to Track::modifyObject; set by every constructor.
    bool getUpdateGlueGroups() const { return m_updateGlueGroups; }
    void setUpdateGlueGroups(bool update) { m_updateGlueGroups = update; }

private:
    void releaseExtraTargets();
    void deleteRecords();

    bool m_hasSingle = false;
    ObjectModification m_single{nullptr};
    kz::DynamicArray<ObjectModification*> m_records;
    uint8_t m_extraTargetCount = 0;
    kz::Ref<kz::BaseObject> m_extraTargets[kInlineTargets];
    std::vector<kz::Ref<kz::BaseObject>> m_moreTargets;
    bool m_updateGlueGroups = true;
};
