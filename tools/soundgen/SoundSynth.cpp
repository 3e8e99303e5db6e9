/*
 * Turns a sound's description into 16-bit samples. synthesize sends the kind "tune" to
 * synthesizeTune, which mixes the voices into interleaved stereo; other kinds give one channel,
 * made in two passes, first the raw wave and then its gain and fades. tuneNotes parses the text
 * form of a voice's notes. Nothing depends on time or global state, so the same description and
 * name give the same samples. Unreadable notes and tunes out of bounds throw std::runtime_error.
 */
#include "tools/soundgen/SoundSynth.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace soundgen {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// An FNV-1a hash of the name, so each sound has its own repeatable noise. Zero is replaced because
// the xorshift steps in synthesize would stay at zero for good.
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
    // 440.3 Hz over half a second is 220.15 periods; rounded to 220 it becomes 440 Hz, and the end
    // meets the start without a jump. At least one period is kept, so a very low frequency is
    // raised.
    const double periods = std::max(1.0, std::round(frequency * frames / kSynthRate));
    return periods * kSynthRate / frames;
}

double voiceBeats(const TuneVoice& voice)
{
    double beats = 0.0;
    for (const TuneNote& note : voice.m_notes)
        beats += note.m_beats;
    return beats;
}

// A tune's voices, each a pure tone per note (no harmonics: the notes stay on their own
// frequencies) that strikes, decays to a third over the note and fades out at its end, so that
// the notes' onsets carry the rhythm. Stereo: each voice at its place between the speakers.
std::vector<int16_t> synthesizeTune(const SynthSpec& spec)
{
    // The longest voice sets the tune's length; shorter ones are repeated to fill it.
    double beats = 0.0;
    for (const TuneVoice& voice : spec.m_voices)
        beats = std::max(beats, voiceBeats(voice));
    // Bounds that keep a tune a few minutes long at most.
    if (beats <= 0.0 || beats > 1024.0 || !(spec.m_beatsPerMinute >= 20.0f && spec.m_beatsPerMinute <= 400.0f))
        throw std::runtime_error("a tune needs notes (at most 1024 beats) and a tempo of 20 to 400 beats a minute");
    // At 120 beats a minute a beat lasts half a second, so 8 beats make 4 seconds of frames.
    const double framesPerBeat = 60.0 / spec.m_beatsPerMinute * kSynthRate;
    const auto frames = static_cast<size_t>(std::lround(beats * framesPerBeat));
    std::vector<double> left(frames, 0.0), right(frames, 0.0);
    constexpr double kAttack = 0.01 * kSynthRate;
    constexpr double kRelease = 0.04 * kSynthRate;
    for (const TuneVoice& voice : spec.m_voices) {
        const double length = voiceBeats(voice);
        // A voice without notes has to be skipped, as the loop below would never advance by a
        // length of 0.
        if (length <= 0.0)
            continue;
        // Maps the place -1 to 1 onto a quarter turn, which keeps the summed power of both sides
        // constant. In the middle each side gets 1; at -1 the left gets about 1.41 and the right
        // 0.
        const double angle = (std::clamp(voice.m_pan, -1.0f, 1.0f) + 1.0) * kTwoPi / 8.0;
        const double toLeft = std::cos(angle) * std::sqrt(2.0), toRight = std::sin(angle) * std::sqrt(2.0);
        // A voice of 4 beats in a tune of 16 starts at 0, 4, 8 and 12. A last round that doesn't
        // fit is cut off at the tune's end.
        for (double start = 0.0; start < beats; start += length) {
            double at = start;
            for (const TuneNote& note : voice.m_notes) {
                // Both ends are rounded from the running beat position, so a note starts on the
                // very frame where the one before ended and rounding errors don't add up.
                const auto from = static_cast<size_t>(std::lround(at * framesPerBeat));
                at += note.m_beats;
                const auto to = std::min(frames, static_cast<size_t>(std::lround(at * framesPerBeat)));
                // A frequency of 0 is a rest: its beats have already been added, so the next note
                // still comes at its time.
                if (note.m_frequency <= 0.0f || from >= to)
                    continue;
                const double span = static_cast<double>(to - from);
                for (size_t i = from; i < to; ++i) {
                    const double k = static_cast<double>(i - from);
                    // Starts at full amplitude and ends near 0.37 of it, as 1/3 + 2/3 * exp(-3) is
                    // about 0.366.
                    double gain = voice.m_amplitude * (1.0 / 3.0 + (2.0 / 3.0) * std::exp(-3.0 * k / span));
                    // The ramps of 10 and 40 milliseconds bring the tone up from 0 and back down,
                    // which avoids clicks between notes; in a very short note they overlap and
                    // multiply.
                    gain *= std::min(1.0, k / kAttack) * std::min(1.0, (span - k) / kRelease);
                    const double value = gain * std::sin(kTwoPi * note.m_frequency * k / kSynthRate);
                    left[i] += value * toLeft;
                    right[i] += value * toRight;
                }
            }
        }
    }
    std::vector<int16_t> samples(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // Voices add up and may pass full scale, so the sum is clamped before the conversion,
        // which couldn't hold it.
        samples[2 * i] = static_cast<int16_t>(std::lround(std::clamp(left[i] * spec.m_amplitude, -1.0, 1.0) * 32767.0));
        samples[2 * i + 1] =
            static_cast<int16_t>(std::lround(std::clamp(right[i] * spec.m_amplitude, -1.0, 1.0) * 32767.0));
    }
    return samples;
}

} // namespace

// Notes are separated by spaces, each a frequency with an optional "/beats": "440/2 0 660" is two
// beats of 440 Hz, a rest of one beat and one beat of 660 Hz.
std::vector<TuneNote> tuneNotes(const std::string& text)
{
    std::vector<TuneNote> notes;
    std::istringstream in(text);
    std::string token;
    while (in >> token) {
        const size_t slash = token.find('/');
        const std::string frequency = token.substr(0, slash);
        const std::string beats = slash == std::string::npos ? "1" : token.substr(slash + 1);
        char* end = nullptr;
        TuneNote note;
        note.m_frequency = std::strtof(frequency.c_str(), &end);
        // The number must use up its whole text, so "44x" is refused, and so is "440/" with
        // nothing after the slash.
        const bool frequencyRead = end != frequency.c_str() && *end == '\0';
        note.m_beats = std::strtof(beats.c_str(), &end);
        const bool beatsRead = end != beats.c_str() && *end == '\0';
        if (!frequencyRead || !beatsRead || note.m_frequency < 0.0f || note.m_frequency > 20000.0f ||
            !(note.m_beats > 0.0f) || note.m_beats > 64.0f)
            throw std::runtime_error("not a note: \"" + token + "\"");
        notes.push_back(note);
    }
    return notes;
}

// Kinds other than "tune" and "noise" need at least one frequency, since they take the first or
// divide by the count. An unknown kind is played as a plain sum of sines.
std::vector<int16_t> synthesize(const SynthSpec& spec, const std::string& name)
{
    if (spec.m_kind == "tune")
        return synthesizeTune(spec);
    // At least one frame, so that the divisions by frames hold even for a length of 0 seconds.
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
            // The phase is summed step by step because the frequency changes: multiplying the
            // current frequency by the time would make a sweep from 200 to 400 Hz end at 600.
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
    // A loop gets no fades, which would be heard as a dip each time it comes round.
    const double attack = spec.m_loop ? 0.0 : spec.m_attack * kSynthRate;
    const double release = spec.m_loop ? 0.0 : spec.m_release * kSynthRate;
    for (int32_t i = 0; i < frames; ++i) {
        double gain = spec.m_amplitude;
        if (attack > 0.0 && i < attack)
            gain *= i / attack;
        // Counts down to the end: with a release of 100 frames the last frame keeps 1/100 of the
        // gain. Where attack and release overlap, both apply.
        if (release > 0.0 && frames - i < release)
            gain *= (frames - i) / release;
        const double value = std::clamp(wave[static_cast<size_t>(i)] * gain, -1.0, 1.0);
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(std::lround(value * 32767.0));
    }
    return samples;
}

} // namespace soundgen
