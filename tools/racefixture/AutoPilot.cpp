/*
 * Copies the rule's throttle, lean and respawn into fresh pad controls on each call, so nothing
 * lingers from the tick before.
 */
#include "tools/racefixture/AutoPilot.h"

namespace racefixture {

void AutoPilot::drive(const Track& track, Bike& bike)
{
    const AutoPilotRule::Controls decided = m_rule.decide(track, bike);
    ScriptedPads::Controls controls;
    controls.throttle = decided.throttle;
    controls.leanX = decided.leanX;
    controls.respawn = decided.respawn;
    m_pads.set(m_controller, controls);
}

} // namespace racefixture
