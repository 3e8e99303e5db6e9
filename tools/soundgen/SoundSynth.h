#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soundgen {

// One note of a tune's voice: its frequency (0: a rest) and its length in beats.
struct TuneNote {
    float m_frequency = 0.0f;
    float m_beats = 1.0f;
};

// One voice of a tune: its notes in order, its loudness and where it stands between the speakers
// (-1 left, 0 the middle, 1 right). A voice shorter than the tune starts over.
struct TuneVoice {
    std::vector<TuneNote> m_notes;
    float m_amplitude = 0.3f;
    float m_pan = 0.0f;
};

// What one placeholder sound is made of.
struct SynthSpec {
    std::string m_kind = "tone"; // tone, noise, sweep, chord, engine, tune
    std::vector<float> m_frequencies{440.0f};
    float m_to = 0.0f; // a sweep's last frequency
    float m_seconds = 0.5f;
    float m_amplitude = 0.5f;
    float m_attack = 0.005f;
    float m_release = 0.005f;
    bool m_loop = false;
    // A tune: its voices played together at m_beatsPerMinute, as long as its longest voice.
    std::vector<TuneVoice> m_voices;
    float m_beatsPerMinute = 120.0f;

    int32_t channels() const { return m_kind == "tune" ? 2 : 1; }
};

constexpr int32_t kSynthRate = 22050;

// 16-bit frames at kSynthRate, spec.channels() interleaved samples each (a tune is stereo, the
// rest mono). Loops keep whole periods and no fades, so they join cleanly; a tune's notes each
// fade in and out, so its loop joins between two notes. Noise is seeded by the sound's name, so
// every build writes the same data.
std::vector<int16_t> synthesize(const SynthSpec& spec, const std::string& name);

// "frequency/beats" tokens ("392/1 0/0.5 330/0.5"): a voice's notes; a token without "/beats" is
// one beat long. Throws std::runtime_error on a token that is not a note.
std::vector<TuneNote> tuneNotes(const std::string& text);

} // namespace soundgen
