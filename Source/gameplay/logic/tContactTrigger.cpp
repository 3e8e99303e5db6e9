/*
 * Turns single contacts into an occupation with a beginning, a duration and an end, reported
 * through four outputs. Two tick marks carry the state: countContact sets both at the first
 * contact and moves the later one on at further contacts, while tick compares them with the
 * manager's current tick and clears them once the tolerance has run out. countContact does not
 * repeat the test of takesContact, so a caller has to ask that first. The rest draws the editor
 * lines and stores the filter lists.
 */
#include "Source/gameplay/logic/tContactTrigger.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tImpulseListener.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

namespace {

// Indexed by the Output values, so the two must keep the same order.
const char* const kOutputLabels[ContactTrigger::kOutputCount] = {
    "OBJECT_PROPERTY_ID_ON_ENTER_IMPULSE_TARGET_NAME", "OBJECT_PROPERTY_ID_ON_ACTIVE_IMPULSE_TARGET_NAME",
    "OBJECT_PROPERTY_ID_ON_LEAVE_IMPULSE_TARGET_NAME", "OBJECT_PROPERTY_ID_ON_INACTIVE_IMPULSE_TARGET_NAME"};

void readObjects(kz::ByteReader& in, ChunkReferences& references, bool tableIndices,
                 TriggerObjectFilter::ObjectList& objects)
{
    const uint16_t count = in.u16();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        kz::BaseObject* object = tableIndices ? references.tableObject(in.u16()) : references.readReference(in);
        // The index or reference is consumed even when it resolves to nothing, so the next entry
        // still starts at the right place. The ok test drops an object looked up from a read that
        // ran past the end.
        if (object != nullptr && in.ok())
            objects.pushBack(object);
    }
}

void writeObjects(kz::ByteWriter& out, const ChunkReferences& references, const TriggerObjectFilter::ObjectList& objects)
{
    // Filtered before writing, because the count goes out first and has to match the references
    // that follow.
    TriggerObjectFilter::ObjectList written;
    for (kz::BaseObject* object : objects)
        if (references.canWriteReference(object))
            written.pushBack(object);
    out.u16(static_cast<uint16_t>(written.getCount()));
    for (kz::BaseObject* object : written)
        references.writeReference(out, object);
}

} // namespace

ContactTrigger::ContactTrigger(int32_t kind, kz::BaseObject* object) : Trigger(kind, object, kOutputCount)
{
    m_initialEnabled = isEnabled() ? 1 : 0;
}

int32_t ContactTrigger::now()
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    return manager != nullptr ? manager->getCurrentTick() : 0;
}

bool ContactTrigger::takesContact() const
{
    return isEnabled() && m_lastContactTick != now();
}

void ContactTrigger::countContact()
{
    const int32_t at = now();
    if (m_lastContactTick == kNoTick) {
        // While disabled, tick returns at once, so no ACTIVE or LEAVE follows unless something
        // enables the trigger again. The mark lets restartOccupation tell this switch-off from one
        // made elsewhere.
        if (disableAfterHit && isEnabled()) {
            setEnabled(false);
            m_selfDisabled = 1;
        }
        // Sent even when the trigger has just switched itself off.
        sendImpulse(OutputEnter, 0);
        m_enterTick = at;
        onOccupationBegan();
    }
    m_lastContactTick = at;
}

void ContactTrigger::tick()
{
    const int32_t at = now();
    // The tick that sent ENTER sends nothing more.
    if (!isEnabled() || at == m_enterTick)
        return;
    if (m_enterTick == kNoTick) {
        sendImpulse(OutputInactive, 0);
        return;
    }
    // With tolerance 1 and a single contact at tick 10, tick 11 sends ACTIVE (1 + 10 >= 11), tick
    // 12 sends LEAVE and tick 13 is the first to send INACTIVE.
    if (m_tolerance + static_cast<uint32_t>(m_lastContactTick) >= static_cast<uint32_t>(at)) {
        sendImpulse(OutputActive, 0);
        return;
    }
    sendImpulse(OutputLeave, 0);
    m_lastContactTick = kNoTick;
    m_enterTick = kNoTick;
    onOccupationEnded();
}

// m_initialEnabled takes the enabled flag as it stands, so a caller that also restores that flag
// must do so before this call.
void ContactTrigger::resetOccupation()
{
    m_lastContactTick = kNoTick;
    m_enterTick = kNoTick;
    disableAfterHit = true;
    m_selfDisabled = 0;
    m_tolerance = 1;
    resetInCheckpoint = true;
    m_initialEnabled = isEnabled() ? 1 : 0;
}

void ContactTrigger::restartOccupation(bool fromCheckpoint)
{
    if (fromCheckpoint && !resetInCheckpoint)
        return;
    m_lastContactTick = kNoTick;
    m_enterTick = kNoTick;
    // Without the mark the enabled flag is left alone, so a trigger disabled by something else
    // stays disabled.
    if (m_selfDisabled != 0)
        setEnabled(m_initialEnabled != 0);
    m_selfDisabled = 0;
}

void ContactTrigger::copyContactSettings(const ContactTrigger& source)
{
    m_tolerance = source.m_tolerance;
    disableAfterHit = source.disableAfterHit;
    resetInCheckpoint = source.resetInCheckpoint;
}

void ContactTrigger::drawEditorLinks()
{
    drawOutputLinks();
    const kz::Vector3<float> from = getObjectWorldPosition(getObject(), false);
    const kz::Color instanceColour(0.0f, 0.0f, 1.0f, 1.0f);
    const kz::Color typeColour(0.0f, 1.0f, 1.0f, 1.0f);
    // Sides are asked for from 0 up and the first null ends the loop, so a class must number its
    // filters without a gap.
    for (uint32_t side = 0; const TriggerObjectFilter* filter = getObjectFilter(side); ++side) {
        for (kz::BaseObject* object : filter->getInstances())
            addFilterLine(from, getObjectWorldPosition(object, false), instanceColour);
        for (const TriggerObjectFilter::TypeEntry& entry : filter->getTypes())
            addFilterLine(from, getObjectWorldPosition(entry.object, false), typeColour);
    }
    for (uint32_t i = 0; i < kOutputCount; ++i)
        if (const ImpulseListener* listener = getOutput(i))
            addLinkLabels(getObject(), from, getObjectWorldPosition(listener->getObject(), false), kOutputLabels[i]);
}

void ContactTrigger::saveFilterLists(kz::ByteWriter& out, const ChunkReferences& references,
                                     const TriggerObjectFilter& filter)
{
    TriggerObjectFilter::ObjectList instances;
    for (kz::BaseObject* object : filter.getInstances())
        instances.pushBack(object);
    TriggerObjectFilter::ObjectList types;
    for (const TriggerObjectFilter::TypeEntry& entry : filter.getTypes())
        types.pushBack(entry.object);
    writeObjects(out, references, instances);
    writeObjects(out, references, types);
}

// Both lists are appended to, not cleared, and after a false answer can still hold the objects
// read before the cut.
bool ContactTrigger::readFilterLists(kz::ByteReader& in, ChunkReferences& references, bool tableIndices,
                                     TriggerObjectFilter::ObjectList& instances, TriggerObjectFilter::ObjectList& types)
{
    readObjects(in, references, tableIndices, instances);
    readObjects(in, references, tableIndices, types);
    return in.ok();
}

} // namespace TriggerSystem
