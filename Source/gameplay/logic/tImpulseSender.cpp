/*
 * Keeps a node's outgoing links and walks impulses along them. Each link is recorded twice, as an
 * output slot here and as an entry in the listener's sender set, and setOutput and unlinkOutput
 * keep the two in step. sendImpulse runs the listener's action, then follows the returned mask
 * into that node's own outputs, bounded by a depth limit and the manager's complexity check. Send
 * ticks feed the link lines and the pulse tint. Links are saved as object references, which
 * loading resolves to listeners through the manager.
 */
#include "Source/gameplay/logic/tImpulseSender.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tEvent.h"
#include "Source/gameplay/logic/tFilter.h"
#include "Source/gameplay/logic/tImpulseListener.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"
#include "kz/base/kzLogSink.h"

namespace TriggerSystem {

// The cast must go through the real node type: Event and Filter each contain a listener part and a
// sender part at different addresses, and only the full type lets the compiler adjust the pointer.
ImpulseSender* senderPartOf(ImpulseListener* listener)
{
    if (listener == nullptr)
        return nullptr;
    switch (listener->getListenerKind()) {
    case 1:
        return static_cast<Event*>(listener);
    case 0:
        return static_cast<Filter*>(listener);
    default:
        return nullptr;
    }
}

ImpulseSender::ImpulseSender(kz::BaseObject* object, uint32_t outputCount)
    : m_outputCount(outputCount < 1 ? 1 : outputCount > kMaxOutputs ? kMaxOutputs : outputCount),
      m_senderObject(object)
{
    for (int32_t& tick : m_lastSendTick)
        tick = kNever;
    refreshEditorTint();
}

ImpulseSender::~ImpulseSender()
{
    for (uint32_t i = 0; i < m_outputCount; ++i)
        unlinkOutput(i);
}

void ImpulseSender::sendImpulse(uint32_t output, int32_t depth)
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    // Tested before the output is looked up, so even an unlinked output past the limit reports
    // recursion. It keeps a loop of links from recursing without end.
    if (depth > kMaxDepth) {
        if (manager != nullptr)
            manager->refuseRecursion();
        return;
    }
    ImpulseListener* listener = getOutput(output);
    if (listener == nullptr)
        return;
    // An impulse refused here runs no action and leaves the send tick unchanged.
    if (manager != nullptr && !manager->checkComplexity())
        return;
    const uint8_t mask = listener->onImpulse();
    if (ImpulseSender* next = senderPartOf(listener)) {
        // Depth first: with mask 5, output 0 and its whole chain finish before output 2 is sent.
        for (uint32_t i = 0; i < kMaxOutputs; ++i)
            if ((mask & (1u << i)) != 0)
                next->sendImpulse(i, depth + 1);
    }
    m_lastSendTick[output] = manager != nullptr ? manager->getCurrentTick() : 0;
}

void ImpulseSender::setEnabled(bool enabled)
{
    m_enabled = enabled ? 1 : 0;
    refreshEditorTint();
}

void ImpulseSender::clearOutputs()
{
    for (uint32_t i = 0; i < m_outputCount; ++i) {
        if (m_outputs[i] == nullptr)
            continue;
        unlinkOutput(i);
        m_lastSendTick[i] = kNever;
    }
    m_enabled = 1;
    refreshEditorTint();
}

void ImpulseSender::resetSendTimes()
{
    for (uint32_t i = 0; i < m_outputCount; ++i)
        if (m_outputs[i] != nullptr)
            m_lastSendTick[i] = kNever;
    refreshEditorTint();
}

void ImpulseSender::setOutput(uint32_t index, ImpulseListener* listener)
{
    if (index >= m_outputCount)
        return;
    // The old link goes first, while the slot still names its listener; overwriting the slot
    // earlier would leave this sender in the old listener's set.
    unlinkOutput(index);
    m_outputs[index] = listener;
    if (listener != nullptr)
        listener->addSender(this);
}

// Replaces all links: position i in the list feeds output i, and a surplus is ignored. An object
// for which no listener is found, or a missing manager, leaves the output empty.
void ImpulseSender::setOutputs(const kz::DynamicArray<kz::BaseObject*>& objects)
{
    for (uint32_t i = 0; i < kMaxOutputs; ++i)
        setOutput(i, nullptr);
    TriggerSystemManager* manager = TriggerSystemManager::current();
    const uint32_t count = static_cast<uint32_t>(objects.getCount());
    for (uint32_t i = 0; i < count && i < m_outputCount; ++i)
        setOutput(i, manager != nullptr ? manager->findListener(objects[static_cast<int32_t>(i)]) : nullptr);
}

// Gives the lowest matching index. Listeners rely on -1 to know that the last link to them is
// gone.
int32_t ImpulseSender::findOutput(const ImpulseListener* listener) const
{
    if (listener == nullptr)
        return -1;
    for (uint32_t i = 0; i < m_outputCount; ++i)
        if (m_outputs[i] == listener)
            return static_cast<int32_t>(i);
    return -1;
}

uint32_t ImpulseSender::countLinkedOutputs() const
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_outputCount; ++i)
        if (m_outputs[i] != nullptr)
            ++count;
    return count;
}

void ImpulseSender::unlinkListener(ImpulseListener* listener, bool forget)
{
    if (listener == nullptr)
        return;
    for (uint32_t i = 0; i < m_outputCount; ++i)
        if (m_outputs[i] == listener)
            m_outputs[i] = nullptr;
    // Comes after the loop because removeSender keeps the sender while a slot still points at the
    // listener. A listener that empties its set itself passes false.
    if (forget)
        listener->removeSender(this);
}

void ImpulseSender::copyOutputsFrom(const ImpulseSender& source)
{
    m_enabled = source.m_enabled;
    // Goes through setOutput so that each listener records this sender too. Source outputs beyond
    // this node's count are ignored; outputs here beyond the source's count keep their links.
    for (uint32_t i = 0; i < source.m_outputCount; ++i)
        setOutput(i, source.m_outputs[i]);
}

void ImpulseSender::refreshEditorTint()
{
    if (hasCheckpointFlag(m_senderObject) || !isEditorGameState() || isTestDriveWithIconsHidden())
        return;
    const float level = isEnabled() ? 1.0f : 0.5f;
    applyEditorColour(m_senderObject, kz::Color(level, level, level, 1.0f));
}

void ImpulseSender::drawOutputLinks()
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    if (manager == nullptr)
        return;
    const int32_t now = manager->getCurrentTick();
    const kz::Vector3<float> from = getObjectWorldPosition(m_senderObject, false);
    int32_t latest = kNever;
    for (uint32_t i = 0; i < m_outputCount; ++i) {
        if (m_lastSendTick[i] != kNever && (latest == kNever || m_lastSendTick[i] > latest))
            latest = m_lastSendTick[i];
        if (m_outputs[i] == nullptr)
            continue;
        const float p = pulse(m_lastSendTick[i], now, 0.5f);
        addLinkLine(from, getObjectWorldPosition(m_outputs[i]->getObject(), false), kz::Color(1.0f, p, p, 1.0f));
    }
    // Taken in 64 bits because latest may still be kNever: subtracting INT32_MIN from a tick of 0
    // or more would overflow an int.
    const int64_t since = static_cast<int64_t>(now) - latest;
    if (latest == kNever || since < 1 || since > kPulseTicks || hasCheckpointFlag(m_senderObject))
        return;
    const float level = (isEnabled() ? 1.0f : 0.5f) + pulse(latest, now, 0.5f);
    tintObject(m_senderObject, kz::Color(level, level, level, 1.0f));
}

void ImpulseSender::unlinkOutput(uint32_t index)
{
    ImpulseListener* listener = m_outputs[index];
    if (listener == nullptr)
        return;
    // Cleared before the call, as removeSender searches the slots. If outputs 0 and 3 share a
    // listener, unlinking 0 still finds 3, and the entry stays until 3 goes too.
    m_outputs[index] = nullptr;
    listener->removeSender(this);
}

void ImpulseSender::saveOutputs(kz::ByteWriter& out, const ChunkReferences& references) const
{
    out.u8(m_enabled).u16(static_cast<uint16_t>(m_outputCount));
    // Empty outputs are written as well, so that position alone gives the output index on load.
    for (uint32_t i = 0; i < m_outputCount; ++i)
        references.writeReference(out, m_outputs[i] != nullptr ? m_outputs[i]->getObject() : nullptr);
}

int32_t ImpulseSender::loadOutputs(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    const auto listenerOf = [manager](kz::BaseObject* object) -> ImpulseListener* {
        return manager != nullptr && object != nullptr ? manager->findListener(object) : nullptr;
    };
    if (version >= 7) {
        const uint8_t enabled = in.u8();
        const uint16_t count = in.u16();
        if (!in.ok())
            return ChunkReferences::kFormatError;
        m_enabled = enabled != 0 ? 1 : 0;
        // A larger count is refused before any link changes; a smaller one leaves the remaining
        // outputs as they are.
        if (count > m_outputCount) {
            KZ_LOG_WARNING("Trigger system: a sender record of %u outputs for a node of %u\n", count, m_outputCount);
            return ChunkReferences::kFormatError;
        }
        for (uint32_t i = 0; i < count; ++i) {
            kz::BaseObject* object = references.readReference(in);
            if (!in.ok())
                return ChunkReferences::kFormatError;
            setOutput(i, listenerOf(object));
        }
        refreshEditorTint();
        return ChunkReferences::kOk;
    }
    // Old records carry no enabled flag and no checks: entries past the node's outputs are read
    // so that the record stays aligned, and an index outside the table links nothing.
    const uint16_t count = in.u16();
    for (uint32_t i = 0; i < count; ++i) {
        // From version 3 the index is signed, so 0xFFFF reads as -1, meaning no link. Up to
        // version 2 it reads as 65535 and goes to the table lookup instead.
        const int32_t index = version <= 2 ? static_cast<int32_t>(in.u16()) : static_cast<int32_t>(in.i16());
        if (!in.ok())
            return ChunkReferences::kFormatError;
        if (i >= m_outputCount) {
            references.warnOnce(ChunkReferences::FaultExtraOutputs);
            continue;
        }
        kz::BaseObject* object = index == -1 ? nullptr : references.tableObject(index);
        if (index != -1 && object == nullptr)
            references.warnOnce(ChunkReferences::FaultIndexOutside);
        setOutput(i, listenerOf(object));
    }
    return in.ok() ? ChunkReferences::kOk : ChunkReferences::kFormatError;
}

} // namespace TriggerSystem
