#pragma once

#include "tools/racefixture/ScriptedPads.h"

#include <cstdint>
#include <vector>

class Bike;
class Track;

namespace racefixture {

// Rides a bike through its controller's scripted pad: full throttle, the lean stick from the
// body's pitch, and a respawn when the bike has made no headway for a while or its crash was
// processed. The pitch is held nose up: full back lean below a slight rise (which carries the
// bike over a ramp's edge without diving), forward lean only for a steep wheelie. Between a respawn and the
// race running again it lets go of every control, so that it does not count down nor record.
class AutoPilot {
public:
    // Ticks without half a metre of headway before a respawn; ticks a processed crash lies.
    static constexpr int32_t kStuckTicks = 330;
    static constexpr int32_t kCrashTicks = 60;

    // Pitches (the height of the body's forward direction) at which the lean changes.
    struct Tuning {
        float noseDownFull = 0.0f; // below: full back lean
        float noseDown = 0.2f;     // below: a third of it
        float noseUpFull = 0.5f;   // above: full forward lean
        float noseUp = 0.3f;       // above: a third of it
    };

    // The lean settings a ride tries in turn until one reaches the finish: the default first, then
    // noses held higher or lower.
    static const std::vector<Tuning>& tunings();

    AutoPilot(ScriptedPads& pads, int32_t controller) : m_pads(pads), m_controller(controller) {}
    AutoPilot(ScriptedPads& pads, int32_t controller, const Tuning& tuning)
        : m_pads(pads), m_controller(controller), m_tuning(tuning)
    {
    }

    // Sets the pad for the coming tick from the bike as it stands.
    void drive(const Track& track, Bike& bike);
    int32_t getRespawns() const { return m_respawns; }

    // The stick's lean for a pitch (the body's forward direction's height): -96..96.
    static int32_t leanFor(float pitch, const Tuning& tuning);

private:
    ScriptedPads& m_pads;
    int32_t m_controller;
    Tuning m_tuning;
    float m_best = -1.0e9f;
    int32_t m_stuck = 0;
    int32_t m_crashed = 0;
    int32_t m_respawns = 0;
    bool m_racing = false; // the race ran on the previous tick
};

} // namespace racefixture
