#pragma once

#include "Source/gameplay/race/tAutoPilotRule.h"
#include "tools/racefixture/ScriptedPads.h"

#include <cstdint>
#include <vector>

class Bike;
class Track;

namespace racefixture {

// Rides a bike through its controller's scripted pad by the game's autopilot rule (see
// AutoPilotRule): the rule decides each tick, the pad carries the decision to the recorder.
class AutoPilot {
public:
    static constexpr int32_t kStuckTicks = AutoPilotRule::kStuckTicks;
    static constexpr int32_t kCrashTicks = AutoPilotRule::kCrashTicks;

    using Tuning = AutoPilotRule::Tuning;

    // The lean settings a ride tries in turn until one reaches the finish.
    static const std::vector<Tuning>& tunings() { return AutoPilotRule::tunings(); }

    AutoPilot(ScriptedPads& pads, int32_t controller) : m_pads(pads), m_controller(controller) {}
    AutoPilot(ScriptedPads& pads, int32_t controller, const Tuning& tuning)
        : m_pads(pads), m_controller(controller), m_rule(tuning)
    {
    }
    // Rides by the given rule (AutoPilotRule::tryingEachTuning, say).
    AutoPilot(ScriptedPads& pads, int32_t controller, const AutoPilotRule& rule)
        : m_pads(pads), m_controller(controller), m_rule(rule)
    {
    }

    // Sets the pad for the coming tick from the bike as it stands.
    void drive(const Track& track, Bike& bike);
    int32_t getRespawns() const { return m_rule.getRespawns(); }

    // The stick's lean for a pitch (the body's forward direction's height): -96..96.
    static int32_t leanFor(float pitch, const Tuning& tuning) { return AutoPilotRule::leanFor(pitch, tuning); }

private:
    ScriptedPads& m_pads;
    int32_t m_controller;
    AutoPilotRule m_rule;
};

} // namespace racefixture
