/*
 * Holds what the concrete events share: a set of target objects, the tick of the last action and
 * the flags that govern a restart. An acting event brackets its work with beginImpulse, which
 * records the impulse and turns a disabled event away, and endImpulse, which charges a cost by the
 * number of targets. drawTargetLinks later turns the recorded action tick into a fading line
 * colour. Records hold the sender's outputs before the targets, and loading must read them in that
 * order.
 */
#include "Source/gameplay/logic/tEvent.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrack.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

Event::Event(int32_t kind, kz::BaseObject* object) : ImpulseListener(object), ImpulseSender(object, 1), m_eventKind(kind)
{
    // A derived class's override cannot run during this constructor, so derived fields need their
    // own initial values.
    Event::reset();
}

Event::~Event()
{
    m_targets.clear();
}

void Event::reset()
{
    clearOutputs();
    detachFromSenders();
    m_targets.clear();
    m_lastActionTick = kNever;
    m_resetOnRespawn = 1;
    // Neither resetForRestart nor beginRestore clears this mark, so a further restore needs this
    // reset or setRestoredThisReset(false).
    m_restoredThisReset = 0;
    tintWhite(getObject());
}

void Event::addTarget(kz::BaseObject* object)
{
    // Null and repeated objects are dropped, so the count that endImpulse charges for holds each
    // target once.
    if (object != nullptr && !m_targets.contains(object))
        m_targets.insert(object, object);
}

void Event::removeTarget(kz::BaseObject* object)
{
    m_targets.erase(object);
}

bool Event::hasTarget(kz::BaseObject* object) const
{
    return m_targets.contains(object);
}

void Event::copyTargetsFrom(Event& source)
{
    // Adds to the targets already present and does not replace them. Both calls are virtual, so a
    // derived event's own target handling applies.
    for (kz::BaseObject* target : source.getTargets())
        addTarget(target);
}

// Forgets the pulses but keeps links, targets and both restart flags, unlike reset.
void Event::resetForRestart()
{
    resetSendTimes();
    clearLastImpulse();
    m_lastActionTick = kNever;
    tintWhite(getObject());
}

bool Event::beginRestore(bool fromCheckpoint)
{
    // A checkpoint restart refused for resetOnRespawn leaves the mark unset, so a later restart
    // from the start can still restore.
    if ((fromCheckpoint && m_resetOnRespawn == 0) || m_restoredThisReset != 0)
        return false;
    m_restoredThisReset = 1;
    return true;
}

void Event::drawTargetLinks()
{
    tintByState();
    drawOutputLinks();
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr)
        return;
    const int32_t now = manager->getCurrentTick();
    // Computed before the kNever check, so it needs 64 bits to hold the difference whatever the
    // marker's value.
    const int64_t since = static_cast<int64_t>(now) - m_lastActionTick;
    const float p = m_lastActionTick != kNever && since <= kPulseTicks ? pulse(m_lastActionTick, now, 0.5f) : 0.0f;
    const kz::Vector3<float> from = getObjectWorldPosition(getObject(), false);
    // Right after an action the lines are pale blue (0.5, 0.5, 1); they deepen to pure blue as p
    // falls to 0.
    for (kz::BaseObject* target : m_targets)
        addTargetLine(from, getObjectWorldPosition(target, false), kz::Color(p, p, 1.0f, 1.0f));
}

bool Event::beginImpulse(bool recordsAction, uint32_t disabledCost)
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    const int32_t now = manager != nullptr ? manager->getCurrentTick() : 0;
    // The impulse tick is recorded even for a disabled event, while the action tick is not.
    // Without a manager the tick is 0.
    setLastImpulseTick(now);
    if (!isEnabled()) {
        if (manager != nullptr)
            manager->addComplexity(disabledCost);
        // The disabled cost is already charged, so a caller that gets false should stop without
        // calling endImpulse.
        return false;
    }
    if (recordsAction)
        m_lastActionTick = now;
    return true;
}

void Event::endImpulse()
{
    if (TriggerSystemManager* manager = TriggerSystemManager::current())
        manager->addComplexity(static_cast<uint32_t>(m_targets.getCount()) + 1);
}

void Event::saveSenderAndTargets(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    saveTargets(out, references);
}

int32_t Event::loadSenderAndTargets(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    // After a failed sender record the reader is not known to stand at the target list, so nothing
    // more is read.
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    return loadTargets(in, references);
}

void Event::saveTargets(kz::ByteWriter& out, const ChunkReferences& references) const
{
    constexpr uint32_t kMaxCount = 0xFFFF;
    uint32_t count = 0;
    // The count precedes the references, so this pass finds it first, stopping at what a u16 can
    // hold. With five targets of which two cannot be named, it writes 3 and then three references.
    for (kz::BaseObject* target : m_targets)
        if (count < kMaxCount && references.canWriteReference(target))
            ++count;
    out.u16(static_cast<uint16_t>(count));
    for (kz::BaseObject* target : m_targets) {
        if (count == 0)
            break;
        if (!references.canWriteReference(target))
            continue;
        references.writeReference(out, target);
        --count;
    }
}

int32_t Event::loadTargets(kz::ByteReader& in, ChunkReferences& references)
{
    const uint16_t count = in.u16();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        kz::BaseObject* target = references.readReference(in);
        // A reference from a failed read is not added, but targets read before the failure stay.
        if (in.ok())
            addTarget(target);
    }
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

int32_t Event::loadIndexedTargets(kz::ByteReader& in, ChunkReferences& references)
{
    Track* track = TriggerSystemManager::currentTrack();
    const uint16_t count = in.u16();
    for (uint32_t i = 0; i < count && in.ok(); ++i) {
        kz::BaseObject* target = nullptr;
        if (in.boolean()) {
            target = references.tableObject(in.i16());
        } else {
            // The id is read even without a track, to keep the reader in step. An unknown id
            // leaves the target null, which addTarget ignores, and is not an error.
            const uint32_t id = in.u32();
            if (track != nullptr)
                if (kz::BaseObject* const* found = track->getWorldObjectsById().find(id))
                    target = *found;
        }
        if (in.ok())
            addTarget(target);
    }
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

} // namespace TriggerSystem
