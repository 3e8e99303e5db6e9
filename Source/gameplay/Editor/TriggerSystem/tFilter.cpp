/*
 * Base code for filters, which both receive and send impulses: clear unhooks the outputs and the
 * senders, while reset forgets past impulses and then refreshes the editor colour.
 */
#include "Source/gameplay/Editor/TriggerSystem/tFilter.h"

#include "Source/gameplay/Editor/TriggerSystem/tEditorSteps.h"

namespace TriggerSystem {

Filter::Filter(int32_t kind, kz::BaseObject* object, uint32_t outputCount)
    : ImpulseListener(object), ImpulseSender(object, outputCount), m_kind(kind)
{
}

Filter::~Filter() = default;

void Filter::clear()
{
    clearOutputs();
    detachFromSenders();
}

void Filter::reset(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    resetSendTimes();
    clearLastImpulse();
    refreshEditorColour();
}

void Filter::refreshEditorColour()
{
    // Kinds without a condition are left out, since the default isConditionMet returns true and
    // would paint them green.
    const bool condition = m_kind == FilterKindGeneric || m_kind == FilterKindGameCondition ||
                           m_kind == FilterKindPlayerCondition;
    if (!condition || !isEnabled() || !isEditorGameState() || isTestDriveWithIconsHidden())
        return;
    applyEditorColour(getObject(), isConditionMet() ? kz::Color(0.1f, 1.0f, 0.1f, 1.0f) : kz::Color(1.0f, 0.1f, 0.1f, 1.0f));
}

} // namespace TriggerSystem
