/*
 * Starts an impulse through its single output when a checkpoint is reached, or on a restart if a
 * stored flag allows it. Save and load put the sender record before the flag byte, so both must
 * keep that order.
 */
#include "Source/gameplay/logic/tTriggerCheckpoint.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

TriggerCheckpoint::TriggerCheckpoint(kz::BaseObject* object) : Trigger(TriggerKindCheckpoint, object, 1) {}

void TriggerCheckpoint::reset()
{
    Trigger::reset();
    m_sendInRestart = 1;
}

void TriggerCheckpoint::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetForRestart();
}

void TriggerCheckpoint::copyFrom(Trigger& source)
{
    copyOutputsFrom(source);
    // The flag is taken only from another checkpoint trigger, while links come from any kind.
    if (source.getTriggerKind() == TriggerKindCheckpoint)
        m_sendInRestart = static_cast<TriggerCheckpoint&>(source).m_sendInRestart;
}

void TriggerCheckpoint::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    out.u8(m_sendInRestart);
}

int32_t TriggerCheckpoint::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (version < 6)
        return ChunkReferences::kOk;
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t sendInRestart = in.u8();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // Any non-zero byte counts as set, so 5 is stored as 1. A failed read has already returned,
    // leaving the old flag.
    m_sendInRestart = sendInRestart != 0 ? 1 : 0;
    return ChunkReferences::kOk;
}

void TriggerCheckpoint::onCheckpoint(bool reached)
{
    if (reached || m_sendInRestart != 0)
        startImpulse(0);
}

} // namespace TriggerSystem
