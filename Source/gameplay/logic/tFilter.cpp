/*
 * Gives filters their shared behaviour: recording impulses, choosing outputs by a condition,
 * showing that condition as a colour and storing the outputs. Derived filters override
 * isConditionMet, which both routeByCondition and refreshEditorColour consult, so an enabled
 * condition filter's colour matches its route.
 */
#include "Source/gameplay/logic/tFilter.h"

#include "Source/gameplay/logic/tEditorSteps.h"
#include "Source/gameplay/logic/tTriggerSystemManager.h"
#include "Source/gameplay/track/tTrackObjectWalks.h"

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
    // The defaults come before the colour because the condition may depend on them.
    restoreDefaults();
    refreshEditorColour();
}

void Filter::reset(bool fromCheckpoint)
{
    (void)fromCheckpoint;
    // A derived filter must drop its own state before calling this, since the colour refresh at
    // the end reads the condition.
    resetSendTimes();
    clearLastImpulse();
    refreshEditorColour();
}

void Filter::refreshEditorColour()
{
    const bool condition = m_kind == FilterKindGeneric || m_kind == FilterKindGameCondition ||
                           m_kind == FilterKindPlayerCondition;
    // In these cases the object keeps whatever colour it has.
    if (!condition || !isEnabled() || !isEditorGameState() || isTestDriveWithIconsHidden())
        return;
    applyEditorColour(getObject(), isConditionMet() ? kz::Color(0.1f, 1.0f, 0.1f, 1.0f) : kz::Color(1.0f, 0.1f, 0.1f, 1.0f));
}

void Filter::copySettings(Filter& other)
{
    copyOutputsFrom(other);
    refreshEditorTint();
}

void Filter::save(kz::ByteWriter& out, const ChunkReferences& references) const
{
    saveOutputs(out, references);
}

int32_t Filter::load(kz::ByteReader& in, ChunkReferences& references, int32_t version)
{
    return loadOutputs(in, references, version);
}

void Filter::noteImpulse()
{
    TriggerSystemManager* manager = TriggerSystemManager::current();
    setLastImpulseTick(currentTick());
    if (manager != nullptr)
        manager->addComplexity(1);
}

// The result is a bit mask with bit 0 for output 0 and bit 1 for output 1, so 3 selects both.
uint8_t Filter::routeByCondition() const
{
    if (!isEnabled())
        return 3;
    return isConditionMet() ? 1 : 2;
}

void Filter::drawCommonOverlay(bool withOutputLabels)
{
    tintByState();
    drawOutputLinks();
    if (!withOutputLabels)
        return;
    const kz::Vector3<float> from = getObjectWorldPosition(getObject(), false);
    const char* const labels[] = {"ON_TRUE", "ON_FALSE"};
    for (uint32_t i = 0; i < 2; ++i)
        if (const ImpulseListener* receiver = getOutput(i))
            addLinkLabels(getObject(), from, getObjectWorldPosition(receiver->getObject(), false), labels[i]);
}

int32_t Filter::currentTick() const
{
    const TriggerSystemManager* manager = TriggerSystemManager::current();
    return manager != nullptr ? manager->getCurrentTick() : 0;
}

} // namespace TriggerSystem
