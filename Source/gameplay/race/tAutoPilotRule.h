#pragma once

#include <cstdint>
#include <vector>

class Bike;
class Track;

// The decision an automatic rider takes each race tick from the track and its bike: full
// throttle, the lean stick from the body's pitch, and a respawn when the bike has made no headway
// for a while or its crash was processed. The pitch is held nose up: full back lean below a slight
// rise (which carries the bike over a ramp's edge without diving), forward lean only for a steep
// wheelie. Between a respawn and the race running again it lets go of every control, so that it
// does not count down nor record. The caller hands the controls to whatever input the ride reads
// (scripted controllers, a scripted pad).
class AutoPilotRule {
public:
    // Ticks without half a metre of headway before a respawn; ticks a processed crash lies.
    static constexpr int32_t kStuckTicks = 330;
    static constexpr int32_t kCrashTicks = 60;
    static constexpr int32_t kFullThrottle = 255;

    // Pitches (the height of the body's forward direction) at which the lean changes.
    struct Tuning {
        float noseDownFull = 0.0f; // below: full back lean
        float noseDown = 0.2f;     // below: a third of it
        float noseUpFull = 0.5f;   // above: full forward lean
        float noseUp = 0.3f;       // above: a third of it
    };

    // One tick's riding controls: throttle 0..255 (a trigger), the lean stick -128..127 (negative
    // pulls the nose up) and the respawn button. All zero: hands off.
    struct Controls {
        int32_t throttle = 0;
        int32_t leanX = 0;
        bool respawn = false;
    };

    // The lean settings a ride tries in turn until one reaches the finish: the default first, then
    // noses held higher or lower.
    static const std::vector<Tuning>& tunings();
    // The stick's lean for a pitch: -96..96.
    static int32_t leanFor(float pitch, const Tuning& tuning);

    AutoPilotRule() = default;
    explicit AutoPilotRule(const Tuning& tuning) : m_tuning(tuning) {}
    // A rule that starts with the first lean setting and rides on after each respawn with the next
    // one (after the last, the first again): a landing that one setting crashes or stalls in a
    // wheelie another rides out, so that the rule finishes a track one of its settings can.
    static AutoPilotRule tryingEachTuning();

    // The controls for the coming tick from the bike as it stands.
    Controls decide(const Track& track, Bike& bike);
    int32_t getRespawns() const { return m_respawns; }

private:
    Tuning m_tuning;
    bool m_nextTuningOnRespawn = false;
    float m_best = -1.0e9f;
    int32_t m_stuck = 0;
    int32_t m_crashed = 0;
    int32_t m_respawns = 0;
    bool m_racing = false; // the race ran on the previous tick
};
