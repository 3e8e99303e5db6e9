#pragma once

#include <cstdint>

namespace kz::graphics::engine {

// The particle code's random numbers: one process-wide table of 16384 floats in [0, 1), the same
// in every run, read through a world's cursor.
class ParticleRandom {
public:
    static constexpr uint32_t kTableSize = 16384;

    // The table, built on first use (thread-safe) from a kz::Random seeded with 0.
    static const float* getTable();
    // The value at the cursor (taken modulo the table size).
    static float at(uint32_t cursor) { return getTable()[cursor % kTableSize]; }
};

} // namespace kz::graphics::engine
