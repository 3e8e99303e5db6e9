#include "tools/soundgen/SoundSynth.h"

#include <algorithm>
#include <cmath>

namespace soundgen {

namespace {

constexpr double kTwoPi = 6.283185307179586;

uint32_t seedOf(const std::string& name)
{
    uint32_t seed = 2166136261u;
    for (char c : name)
        seed = (seed ^ static_cast<uint8_t>(c)) * 16777619u;
    return seed != 0 ? seed : 1;
}

// A frequency rounded so that a loop of `frames` holds whole periods.
double wholePeriods(double frequency, int32_t frames)
{
    const double periods = std::max(1.0, std::round(frequency * frames / kSynthRate));
    return periods * kSynthRate / frames;
}

} // namespace

std::vector<int16_t> synthesize(const SynthSpec& spec, const std::string& name)
{
    const auto frames = std::max<int32_t>(1, static_cast<int32_t>(std::lround(spec.m_seconds * kSynthRate)));
    std::vector<double> wave(static_cast<size_t>(frames), 0.0);
    uint32_t noise = seedOf(name);
    double phase = 0.0;
    double smooth = 0.0;
    std::vector<double> frequencies(spec.m_frequencies.begin(), spec.m_frequencies.end());
    if (spec.m_loop)
        for (double& f : frequencies)
            f = wholePeriods(f, frames);
    for (int32_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kSynthRate;
        const double along = static_cast<double>(i) / frames;
        double value = 0.0;
        if (spec.m_kind == "noise") {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // Lightly smoothed white noise: a rush rather than a hiss.
            smooth += 0.35 * ((static_cast<double>(noise) / 4294967295.0) * 2.0 - 1.0 - smooth);
            value = smooth * 1.8;
        } else if (spec.m_kind == "sweep") {
            const double from = frequencies.front();
            const double to = spec.m_to > 0.0f ? spec.m_to : from;
            phase += kTwoPi * (from + (to - from) * along) / kSynthRate;
            value = std::sin(phase);
        } else if (spec.m_kind == "engine") {
            // A buzzing pulse: the fundamental and its first harmonics, like a single cylinder.
            const double f = frequencies.front();
            for (int h = 1; h <= 6; ++h)
                value += std::sin(kTwoPi * f * h * t) / h;
            value *= 0.6;
        } else {
            for (double f : frequencies)
                value += std::sin(kTwoPi * f * t);
            value /= static_cast<double>(frequencies.size());
        }
        wave[static_cast<size_t>(i)] = value;
    }
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    const double attack = spec.m_loop ? 0.0 : spec.m_attack * kSynthRate;
    const double release = spec.m_loop ? 0.0 : spec.m_release * kSynthRate;
    for (int32_t i = 0; i < frames; ++i) {
        double gain = spec.m_amplitude;
        if (attack > 0.0 && i < attack)
            gain *= i / attack;
        if (release > 0.0 && frames - i < release)
            gain *= (frames - i) / release;
        const double value = std::clamp(wave[static_cast<size_t>(i)] * gain, -1.0, 1.0);
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(value * 32767.0));
    }
    return samples;
}

} // namespace soundgen
