#pragma once

#include <cstdint>

namespace platform::sound {

// One reverb record of the sound library: the 31 fields of an environment, in stored order
// (124 bytes). Levels (room, room HF, room LF, reflections, reverb) are in millibels, times and
// delays in seconds, references in hertz, diffusion and density in percent. A default record is
// the library's neutral environment: no room level, so no reverb is heard.
struct ReverbProperties {
    int32_t m_instance = 0;
    int32_t m_environment = -1;
    float m_envSize = 7.5f;
    float m_envDiffusion = 1.0f;
    int32_t m_room = -10000;
    int32_t m_roomHF = -10000;
    int32_t m_roomLF = 0;
    float m_decayTime = 1.0f;
    float m_decayHFRatio = 1.0f;
    float m_decayLFRatio = 1.0f;
    int32_t m_reflections = -2602;
    float m_reflectionsDelay = 0.007f;
    float m_reflectionsPan[3] = {0.0f, 0.0f, 0.0f};
    int32_t m_reverb = 200;
    float m_reverbDelay = 0.011f;
    float m_reverbPan[3] = {0.0f, 0.0f, 0.0f};
    float m_echoTime = 0.25f;
    float m_echoDepth = 0.0f;
    float m_modulationTime = 0.25f;
    float m_modulationDepth = 0.0f;
    float m_airAbsorptionHF = -5.0f;
    float m_hfReference = 5000.0f;
    float m_lfReference = 250.0f;
    float m_roomRolloffFactor = 0.0f;
    float m_diffusion = 0.0f;
    float m_density = 0.0f;
    uint32_t m_flags = 0x33F;
};

// Environment numbers of the fixed presets below.
constexpr int32_t kEnvironmentBathroom = 3;
constexpr int32_t kEnvironmentAuditorium = 6;
constexpr int32_t kEnvironmentPlain = 19;
constexpr int32_t kEnvironmentUnderwater = 22;

// The four fixed environments the game blends between when a track brings no presets of its
// own. The values are this project's own (see soundReverb.cpp for what each aims at).
extern const ReverbProperties kReverbBathroom;   // a small hard-walled room
extern const ReverbProperties kReverbAuditorium; // a large enclosed hall
extern const ReverbProperties kReverbPlain;      // open ground, almost no reflections
extern const ReverbProperties kReverbUnderwater; // muffled, dense and dark

} // namespace platform::sound
