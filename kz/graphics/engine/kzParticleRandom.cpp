/*
 * Fills the table of particle random numbers from a constant seed and hands out its address; a
 * function-local static builds it once, and a file-scope pointer sets that off.
 */
#include "kz/graphics/engine/kzParticleRandom.h"

#include <array>

#include "kz/base/kzRandom.h"

namespace kz::graphics::engine {

namespace {

std::array<float, ParticleRandom::kTableSize> buildParticleRandomTable() {
    std::array<float, ParticleRandom::kTableSize> table{};
    Random random(0);
    // Scaling a 24-bit integer by 2^-24 is exact in a float, so nothing rounds up to 1.
    for (float& value : table)
        value = static_cast<float>(random.nextInt(1u << 24)) * (1.0f / 16777216.0f);
    return table;
}

// Built while the program starts, before any particle world runs.
const std::array<float, ParticleRandom::kTableSize>& particleRandomTableOnce() {
    static const std::array<float, ParticleRandom::kTableSize> table = buildParticleRandomTable();
    return table;
}

[[maybe_unused]] const float* const g_particleRandomWarm = particleRandomTableOnce().data();

} // namespace

const float* ParticleRandom::getTable() { return particleRandomTableOnce().data(); }

} // namespace kz::graphics::engine
