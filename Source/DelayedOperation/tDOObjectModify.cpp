/*
 * Applies stored modifications to objects of the current track: first the single record, to its
 * own target and the extra ones, then the listed records, each to its own target. Records still in
 * the list are deleted by clear() or the destructor. An operation that is filled again needs
 * clear() before setSingle(), which by itself keeps the earlier extra targets and list.
 */
#include "Source/DelayedOperation/tDOObjectModify.h"

#include "Source/gameplay/track/tTrack.h"
#include "Source/tGameBase.h"
#include "kz/graphics/engine/scene/kzBaseObject.h"

#include <utility>

DOObjectModify::DOObjectModify(const ObjectModification& single) : m_hasSingle(true), m_single(single) {}

DOObjectModify::DOObjectModify(kz::DynamicArray<ObjectModification*>&& records) : m_records(std::move(records)) {}

DOObjectModify::DOObjectModify() = default;

DOObjectModify::~DOObjectModify()
{
    deleteRecords();
    releaseExtraTargets();
}

void DOObjectModify::run()
{
    GameBase* game = GameBase::getInstance();
    Track* track = game != nullptr ? game->m_pTrack : nullptr;
    if (track == nullptr)
        return;
    if (m_hasSingle) {
        // False keeps the record with the operation: it is a member and serves the extra targets
        // next.
        track->modifyObject(m_single.getTarget(), &m_single, false, m_updateGlueGroups);
        for (int32_t i = 0; i < getExtraTargetCount(); ++i)
            track->modifyObject(getExtraTarget(i), &m_single, false, m_updateGlueGroups);
    }
    for (ObjectModification*& record : m_records) {
        if (record == nullptr)
            continue;
        // Read before the call, after which an owned record may no longer exist.
        const bool owned = record->getDeleteAfterApply();
        track->modifyObject(record->getTarget(), record, owned, m_updateGlueGroups);
        // record refers to the list's slot, so the entry itself becomes null and deleteRecords()
        // does not delete the record a second time.
        if (owned)
            record = nullptr;
    }
}

void DOObjectModify::addObject(kz::BaseObject* object)
{
    if (object == nullptr)
        return;
    if (m_extraTargetCount < kInlineTargets)
        m_extraTargets[m_extraTargetCount++] = kz::Ref<kz::BaseObject>(object);
    else
        m_moreTargets.emplace_back(object);
}

kz::BaseObject* DOObjectModify::getExtraTarget(int32_t index) const
{
    if (index < m_extraTargetCount)
        return m_extraTargets[index].get();
    // With all eight inline slots filled, index 8 is entry 0 here. The index must be below
    // getExtraTargetCount().
    return m_moreTargets[size_t(index - m_extraTargetCount)].get();
}

void DOObjectModify::clear()
{
    deleteRecords();
    releaseExtraTargets();
    // m_updateGlueGroups is not reset and keeps its value for the next filling.
    m_single = ObjectModification(nullptr);
    m_hasSingle = false;
}

void DOObjectModify::setSingle(const ObjectModification& single)
{
    m_single = single;
    m_hasSingle = true;
}

void DOObjectModify::releaseExtraTargets()
{
    for (int32_t i = 0; i < m_extraTargetCount; ++i)
        m_extraTargets[i].reset();
    m_extraTargetCount = 0;
    m_moreTargets.clear();
}

void DOObjectModify::deleteRecords()
{
    for (ObjectModification* record : m_records)
        delete record;
    m_records.clear();
}
