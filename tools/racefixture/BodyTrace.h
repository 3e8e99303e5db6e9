#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Track;

namespace racefixture {

// The bodies of every local bike, tick by tick: a 64-bit hash of the raw bits of each body's
// position, rotation and linear and angular velocities. Two runs are the same run when every
// tick's hashes are equal; the first difference names its tick, bike and body.
class BodyTrace {
public:
    struct Body {
        uint32_t bike = 0;
        std::string name;
        uint64_t hash = 0;
    };
    struct Tick {
        uint32_t raceTick = 0;
        uint64_t hash = 0; // over every body of the tick
        std::vector<Body> bodies;
    };

    // The hash of the raw bits of the values, continued from `seed`.
    static uint64_t hashBits(const void* bytes, size_t size, uint64_t seed);

    // Appends the track's bikes as they stand now.
    void record(const Track& track);
    const std::vector<Tick>& ticks() const { return m_ticks; }
    size_t size() const { return m_ticks.size(); }
    void clear() { m_ticks.clear(); }

    // Empty when both traces are equal; else the first tick that differs (or where one ends) with
    // the first body that differs there.
    static std::string firstDifference(const BodyTrace& a, const BodyTrace& b);

private:
    std::vector<Tick> m_ticks;
};

} // namespace racefixture
