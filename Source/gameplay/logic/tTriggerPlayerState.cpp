/*
 * Sends an impulse when a reported player state equals the one chosen for the trigger.
 * onPlayerState does the comparison and holds no state between calls, so each matching report
 * starts an impulse. The chosen code is the only setting besides the outputs, and it is what
 * copyFrom, save and load carry.
 */
#include "Source/gameplay/logic/tTriggerPlayerState.h"

#include "Source/gameplay/logic/tChunkReferences.h"
#include "Source/gameplay/logic/tEditorSteps.h"
#include "kz/base/kzByteReader.h"
#include "kz/base/kzByteWriter.h"

namespace TriggerSystem {

TriggerPlayerState::TriggerPlayerState(kz::BaseObject* object) : Trigger(TriggerKindPlayerState, object, 1) {}

void TriggerPlayerState::reset()
{
    Trigger::reset();
    m_playerState = PlayerStateCrash;
}

void TriggerPlayerState::restart(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // A checkpoint restart and a full restart are treated alike.
    resetForRestart();
}

void TriggerPlayerState::drawEditorLinks()
{
    drawOutputLinks();
    static const char* const kLabels[] = {"EP_CRASH", "EP_BAIL_OUT", "EP_FLIP", "EP_LEAN"};
    // The code may lie beyond the label table, in which case no label is drawn.
    if (m_playerState < sizeof(kLabels) / sizeof(kLabels[0]))
        addOverlayLabel(getObject(), kLabels[m_playerState]);
}

void TriggerPlayerState::copyFrom(Trigger& source)
{
    copyOutputsFrom(source);
    if (source.getTriggerKind() == TriggerKindPlayerState)
        m_playerState = static_cast<TriggerPlayerState&>(source).m_playerState;
}

void TriggerPlayerState::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
    // One byte is written, so codes from 0 to 255 survive a save.
    out.u8(static_cast<uint8_t>(m_playerState));
}

int32_t TriggerPlayerState::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    if (const int32_t result = loadOutputs(in, references, version); result != ChunkReferences::kOk)
        return result;
    const uint8_t code = in.u8();
    if (!in.ok())
        return ChunkReferences::kFormatError;
    // The code is taken without a range check, but only after the read has succeeded.
    m_playerState = code;
    return ChunkReferences::kOk;
}

void TriggerPlayerState::onPlayerState(uint32_t code)
{
    if (code == m_playerState)
        startImpulse(0);
}

} // namespace TriggerSystem
