#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

// What one placeholder sound is made of.
struct SynthSpec {
    std::string m_kind = "tone"; // tone, noise, sweep, chord, engine
    std::vector<float> m_frequencies{440.0f};
    float m_to = 0.0f; // a sweep's last frequency
    float m_seconds = 0.5f;
    float m_amplitude = 0.5f;
    float m_attack = 0.005f;
    float m_release = 0.005f;
    bool m_loop = false;
};

constexpr int32_t kSynthRate = 22050;

// Mono 16-bit frames at kSynthRate. Loops keep whole periods and no fades, so they join cleanly;
// noise is seeded by the sound's name, so every build writes the same data.
std::vector<int16_t> synthesize(const SynthSpec& spec, const std::string& name);

} // namespace soundgen
