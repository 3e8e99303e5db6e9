/*
 * Finds or creates the pending change record of an object, or applies a finished record to the
 * track at once. A new record sits inside a queued operation, and the table keeps only a pointer
 * to it.
 */
#include "Source/gameplay/logic/tPendingObjectModifications.h"

#include "Source/DelayedOperation/tDOObjectModify.h"
#include "Source/DelayedOperation/tDelayedOperationQueue.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"

namespace {

constexpr int32_t kPendingModifyRow = 0;

} // namespace

PendingObjectModifications::PendingObjectModifications(Track& track) : m_track(track) {}

ObjectModification* PendingObjectModifications::pendingRecord(kz::BaseObject* object, bool rebuildGlue)
{
    if (ObjectModification* record = m_records.findValue(object))
        return record;
    GameBase* game = GameBase::getInstance();
    if (game == nullptr || game->m_pDelayedOperationQueue == nullptr)
        return nullptr;
    auto* operation = new DOObjectModify(ObjectModification(object));
    operation->setUpdateGlueGroups(rebuildGlue);
    ObjectModification* record = &operation->getSingle();
    // The insert comes before queueing, while the operation can still be deleted here; the null
    // result makes modify apply the change at once.
    if (!m_records.insert(object, record)) {
        delete operation;
        return nullptr;
    }
    game->m_pDelayedOperationQueue->queueOperation(operation, kPendingModifyRow, 0);
    return record;
}

void PendingObjectModifications::applyNow(ObjectModification& record, bool rebuildGlue)
{
    m_track.modifyObject(record.getTarget(), &record, false, rebuildGlue);
}

