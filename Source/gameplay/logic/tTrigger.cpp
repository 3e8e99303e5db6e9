/*
 * Carries the state shared by concrete triggers through creation, reset and restart, and lets a
 * chain start only while the node is enabled.
 */
#include "Source/gameplay/logic/tTrigger.h"

#include "Source/gameplay/logic/tEditorSteps.h"

namespace TriggerSystem {

Trigger::Trigger(int32_t kind, kz::BaseObject* object, uint32_t outputCount)
    : ImpulseSender(object, outputCount), m_triggerKind(kind)
{
    clearOutputs();
}

Trigger::~Trigger() = default;

void Trigger::reset()
{
    clearOutputs();
}

void Trigger::resetForRestart()
{
    // Links survive a restart; only the send times are forgotten.
    resetSendTimes();
    if (!hasCheckpointFlag(getObject()))
        tintWhite(getObject());
}

void Trigger::startImpulse(uint32_t output)
{
    if (isEnabled())
        sendImpulse(output, 0);
}

} // namespace TriggerSystem
