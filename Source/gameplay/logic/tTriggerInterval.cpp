/*
 * Sends an impulse on output 0 at a fixed spacing of manager ticks. The clock has no countdown:
 * tick compares the current tick with the start tick, the initial delay and the interval, so an
 * impulse goes out only if tick runs on the exact tick that is due. setEnabled and restart move
 * the start tick and clear the count, which shifts the whole series. An impulse limit can switch
 * the trigger off, and restart undoes that.
 */
#include "Source/gameplay/logic/tTriggerInterval.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

TriggerInterval::TriggerInterval(kz::BaseObject* object) : Trigger(TriggerKindInterval, object, 1)
{
    m_initialEnabled = isEnabled() ? 1 : 0;
}

// Without a current manager the time reads as 0.
uint32_t TriggerInterval::now()
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    return manager != nullptr ? static_cast<uint32_t>(manager->getCurrentTick()) : 0;
}

void TriggerInterval::setEnabled(bool enabled)
{
    Trigger::setEnabled(enabled);
    // This also restarts the clock when the trigger was already on, since the former state is not
    // looked at.
    if (enabled && resetWhenEnabled) {
        m_startTick = now();
        m_impulseCount = 0;
    }
}

void TriggerInterval::reset()
{
    Trigger::reset();
    m_tickStart = 0;
    m_startTick = 0;
    m_interval = 60;
    disableAfterImpulses = false;
    m_selfDisabled = 0;
    maxImpulses = 1;
    m_impulseCount = 0;
    resetInCheckpointRestart = true;
    resetWhenEnabled = false;
    m_initialEnabled = isEnabled() ? 1 : 0;
}

void TriggerInterval::restart(bool fromCheckpoint)
{
    resetForRestart();
    // After a checkpoint with the option off, the count, the phase and a self-made switch-off all
    // carry over.
    if (fromCheckpoint && !resetInCheckpointRestart)
        return;
    m_impulseCount = 0;
    m_startTick = now();
    // Only a switch-off made by tick is undone here, by returning to the recorded initial state.
    if (m_selfDisabled != 0)
        setEnabled(m_initialEnabled != 0);
    m_selfDisabled = 0;
}

void TriggerInterval::tick()
{
    if (!isEnabled())
        return;
    const uint32_t at = now();
    // With start tick 100 and delay 30, nothing happens before tick 130. The early return also
    // keeps the unsigned subtraction below from wrapping.
    if (at < m_startTick + m_tickStart)
        return;
    // With those values and an interval of 60, impulses fall on 130, 190 and 250: 250 - 30 - 100 =
    // 120, which 60 divides. The interval must not be 0.
    if ((at - m_tickStart - m_startTick) % m_interval != 0)
        return;
    ++m_impulseCount;
    // The limit is tested after counting, so a limit of 3 switches off on the third impulse, and a
    // limit of 0 or less on the first.
    if (m_impulseCount >= maxImpulses && disableAfterImpulses) {
        TriggerInterval::setEnabled(false);
        m_selfDisabled = 1;
    }
    // Sent even when the trigger has just switched itself off.
    sendImpulse(0, 0);
}

void TriggerInterval::drawEditorLinks()
{
    drawOutputLinks();
    const uint32_t at = now();
    if (!isEnabled() || at < m_startTick + m_tickStart)
        return;
    // At tick 200 with the same values, 70 % 60 = 10 leaves 50 ticks. On an impulse tick the
    // remainder is 0 and the result is the full interval, which is shown as 0.
    const uint32_t remaining = m_interval - (at - m_tickStart - m_startTick) % m_interval;
    addOverlayValue(getObject(), "NEXT_INTERVAL_TRIGGER_IMPULSE", remaining == m_interval ? 0.0f : static_cast<float>(remaining));
}

void TriggerInterval::copyFrom(Trigger& source)
{
    copyOutputsFrom(source);
    if (source.getTriggerKind() != TriggerKindInterval)
        return;
    const auto& other = static_cast<const TriggerInterval&>(source);
    // Only settings are copied; the start tick, count and self-disabled flag stay this trigger's
    // own.
    m_tickStart = other.m_tickStart;
    m_interval = other.m_interval;
    maxImpulses = other.maxImpulses;
    disableAfterImpulses = other.disableAfterImpulses;
    resetInCheckpointRestart = other.resetInCheckpointRestart;
    resetWhenEnabled = other.resetWhenEnabled;
}

void TriggerInterval::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u32(m_tickStart).u32(m_interval).boolean(disableAfterImpulses).i32(maxImpulses);
    out.boolean(resetInCheckpointRestart).boolean(resetWhenEnabled);
}

int32_t TriggerInterval::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint32_t tickStart = in.u32();
    const uint32_t interval = in.u32();
    // Fields newer than the file keep their current values.
    const bool disable = version >= 28 ? in.boolean() : disableAfterImpulses;
    const int32_t most = version >= 28 ? in.i32() : maxImpulses;
    const bool checkpointRestart = version >= 31 ? in.boolean() : resetInCheckpointRestart;
    const bool whenEnabled = version >= 36 ? in.boolean() : resetWhenEnabled;
    // Nothing is assigned until the whole record has been read without error.
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // A zero interval only gives a warning; the load goes on and setInterval raises it to 1.
    if (interval == 0)
        references.warnOnce(ChunkReferences::FaultZeroInterval);
    m_tickStart = tickStart;
    setInterval(interval);
    disableAfterImpulses = disable;
    maxImpulses = most;
    resetInCheckpointRestart = checkpointRestart;
    resetWhenEnabled = whenEnabled;
    return ChunkReferences::kOk;
}

} // namespace TriggerSystem
