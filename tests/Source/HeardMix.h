#pragma once

// The game's mix as a whole run hears it: every render the sound service makes of the loopback
// output at its updates (platform::sound::LoopbackSettings::m_heard), with what the game was doing
// at each, and the measures a test reads from it: levels per channel and the amplitude of the
// sound in a band of frequencies, found with a Hann-windowed transform at the frequencies of the
// band.

#include "tests/support/SoundRender.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace zvtest {

// What the game was doing when a render began.
struct HeardMoment {
    size_t m_frame = 0;
    int32_t m_state = -1;      // the game state's type id, -1 without one
    int32_t m_race = -1;       // the track's race state, -1 without a track
    int32_t m_checkpoint = -1; // the player's checkpoint index, -1 outside a race
    // The angle in degrees between the listener's forward and the way to the player's bike; -1
    // when not known.
    float m_bikeAngle = -1.0f;
    // The bike's side: the angle of the way to it about the listener's vertical, positive to the
    // right (0 when not known).
    float m_bikeAzimuth = 0.0f;
    // The bike's engine speed (revolutions a minute), -1 when not known.
    float m_rpm = -1.0f;
};

class HeardMix {
public:
    explicit HeardMix(int rate) : m_rate(rate) {}

    int rate() const { return m_rate; }
    size_t frames() const { return m_render.frames(); }
    const StereoRender& render() const { return m_render; }
    const std::vector<HeardMoment>& moments() const { return m_moments; }
    double seconds(size_t frame) const { return static_cast<double>(frame) / m_rate; }
    size_t frameAt(double seconds) const { return static_cast<size_t>(std::max(0.0, seconds) * m_rate); }

    // One render of interleaved stereo floats, and the moment it began.
    void add(const float* samples, int32_t frames, HeardMoment moment)
    {
        moment.m_frame = this->frames();
        m_moments.push_back(moment);
        m_render.m_samples.insert(m_render.m_samples.end(), samples, samples + static_cast<size_t>(frames) * 2);
    }

    // The moment that holds the frame.
    const HeardMoment* momentAt(size_t frame) const
    {
        const auto after = std::upper_bound(m_moments.begin(), m_moments.end(), frame,
                                            [](size_t f, const HeardMoment& m) { return f < m.m_frame; });
        return after == m_moments.begin() ? nullptr : &*(after - 1);
    }

    // Root mean square of one channel over [from, to).
    double rms(int channel, size_t from, size_t to) const
    {
        to = std::min(to, frames());
        double sum = 0.0;
        for (size_t i = from; i < to; ++i)
            sum += static_cast<double>(m_render.m_samples[2 * i + channel]) * m_render.m_samples[2 * i + channel];
        return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
    }

    // One frequency of a spectrum and the amplitude of what sounds there.
    struct Line {
        double m_frequency;
        double m_amplitude;
    };
    // The spectrum of [from, to) of both channels averaged (or of one channel: 0 left, 1 right),
    // from `low` to `high` Hz at the transform's frequencies (one per 1 / duration Hz), through a
    // Hann window: a steady sine of amplitude A reads A at its own frequency and half of it at each
    // one beside it. The mix is averaged over groups of kDecimation frames first: what it measures
    // lies far below that rate.
    std::vector<Line> spectrum(size_t from, size_t to, double low, double high, int channel = -1) const
    {
        constexpr double kTwoPi = 6.283185307179586;
        std::vector<Line> lines;
        to = std::min(to, frames());
        const size_t count = to > from ? (to - from) / kDecimation : 0;
        if (count < 16)
            return lines;
        std::vector<double> windowed(count);
        for (size_t i = 0; i < count; ++i) {
            double mono = 0.0;
            for (size_t k = 0; k < kDecimation; ++k) {
                const size_t at = 2 * (from + i * kDecimation + k);
                mono += channel < 0 ? m_render.m_samples[at] + m_render.m_samples[at + 1]
                                    : 2.0 * m_render.m_samples[at + static_cast<size_t>(channel)];
            }
            const double hann = 0.5 - 0.5 * std::cos(kTwoPi * static_cast<double>(i) / static_cast<double>(count));
            windowed[i] = hann * mono / (2.0 * kDecimation);
        }
        const double rate = static_cast<double>(m_rate) / kDecimation;
        const double step = rate / static_cast<double>(count);
        // The window halves a sine's sum: A N / 4 at its own frequency.
        const double scale = 4.0 / static_cast<double>(count);
        for (double f = std::ceil(low / step) * step; f <= high; f += step) {
            const double coefficient = 2.0 * std::cos(kTwoPi * f / rate);
            double s1 = 0.0;
            double s2 = 0.0;
            for (double value : windowed) {
                const double s0 = value + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            lines.push_back({f, std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) * scale});
        }
        return lines;
    }

    // The amplitude of what sounds between `low` and `high` Hz: the root of the spectrum's summed
    // squares over the 1.5 that the window spreads a sine's power to. A steady sine of amplitude A
    // in the band reads about A. Both channels averaged, or one (0 left, 1 right).
    double bandAmplitude(size_t from, size_t to, double low, double high, int channel = -1) const
    {
        double power = 0.0;
        for (const Line& line : spectrum(from, to, low, high, channel))
            power += line.m_amplitude * line.m_amplitude;
        return std::sqrt(power / 1.5);
    }

    // One line per window: its time, each channel's level, what the game did at its start and
    // what `more` adds for it.
    std::string levels(double windowSeconds, const std::function<std::string(size_t, size_t)>& more = nullptr) const
    {
        std::string out;
        const size_t window = frameAt(windowSeconds);
        char line[200];
        for (size_t from = 0; window > 0 && from + window <= frames(); from += window) {
            const HeardMoment* moment = momentAt(from);
            const HeardMoment none;
            const HeardMoment& at = moment != nullptr ? *moment : none;
            std::snprintf(
                line, sizeof(line),
                "%7.2f s  L %6.1f dB  R %6.1f dB  state %2d race %2d checkpoint %2d bike %4.0f deg (side %4.0f)",
                seconds(from), decibels(std::max(rms(0, from, from + window), 1e-6)),
                decibels(std::max(rms(1, from, from + window), 1e-6)), at.m_state, at.m_race, at.m_checkpoint,
                at.m_bikeAngle, at.m_bikeAzimuth);
            out += line;
            if (more)
                out += more(from, from + window);
            out += "\n";
        }
        return out;
    }

private:
    static constexpr size_t kDecimation = 4;
    int m_rate;
    StereoRender m_render;
    std::vector<HeardMoment> m_moments;
};

} // namespace zvtest
