/*
 * Answers an impulse with all eight mask bits set, so ImpulseSender::sendImpulse tries each output
 * in turn and skips those without a listener.
 */
#include "Source/gameplay/logic/tFilterImpulseSplitter.h"

namespace TriggerSystem {

FilterImpulseSplitter::FilterImpulseSplitter(kz::BaseObject* object)
    : Filter(FilterKindImpulseSplitter, object, kMaxOutputs)
{
}

uint8_t FilterImpulseSplitter::onImpulse()
{
    noteImpulse();
    return 0xFF;
}

void FilterImpulseSplitter::drawEditorOverlay()
{
    drawCommonOverlay(false);
}

} // namespace TriggerSystem
