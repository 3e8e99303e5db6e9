#include "platform/sound/soundReverb.h"

// The fixed environments, chosen for this game. Each is a complete record; instance and pans stay
// 0; the enclosed spaces keep one more of the library's scaling switches (flags) on than the open
// ground does.

namespace platform::sound {

// Short, bright and close: walls a metre or two away, strong early reflections.
const ReverbProperties kReverbBathroom = {
    .m_instance = 0, .m_environment = kEnvironmentBathroom, .m_envSize = 2.0f, .m_envDiffusion = 0.9f,
    .m_room = -1200, .m_roomHF = -1500, .m_roomLF = 0,
    .m_decayTime = 1.6f, .m_decayHFRatio = 0.6f, .m_decayLFRatio = 1.0f,
    .m_reflections = -400, .m_reflectionsDelay = 0.004f, .m_reflectionsPan = {0.0f, 0.0f, 0.0f},
    .m_reverb = 900, .m_reverbDelay = 0.008f, .m_reverbPan = {0.0f, 0.0f, 0.0f},
    .m_echoTime = 0.25f, .m_echoDepth = 0.0f, .m_modulationTime = 0.25f, .m_modulationDepth = 0.0f,
    .m_airAbsorptionHF = -4.0f, .m_hfReference = 4800.0f, .m_lfReference = 200.0f, .m_roomRolloffFactor = 0.0f,
    .m_diffusion = 95.0f, .m_density = 70.0f, .m_flags = 0x3F,
};

// A large hall: late, long tail with the highs dying first.
const ReverbProperties kReverbAuditorium = {
    .m_instance = 0, .m_environment = kEnvironmentAuditorium, .m_envSize = 30.0f, .m_envDiffusion = 1.0f,
    .m_room = -1100, .m_roomHF = -600, .m_roomLF = 0,
    .m_decayTime = 3.8f, .m_decayHFRatio = 0.55f, .m_decayLFRatio = 1.0f,
    .m_reflections = -1300, .m_reflectionsDelay = 0.025f, .m_reflectionsPan = {0.0f, 0.0f, 0.0f},
    .m_reverb = -300, .m_reverbDelay = 0.035f, .m_reverbPan = {0.0f, 0.0f, 0.0f},
    .m_echoTime = 0.25f, .m_echoDepth = 0.0f, .m_modulationTime = 0.25f, .m_modulationDepth = 0.0f,
    .m_airAbsorptionHF = -5.5f, .m_hfReference = 4800.0f, .m_lfReference = 200.0f, .m_roomRolloffFactor = 0.0f,
    .m_diffusion = 100.0f, .m_density = 100.0f, .m_flags = 0x1F,
};

// Open ground: faint, sparse and far reflections, very little tail.
const ReverbProperties kReverbPlain = {
    .m_instance = 0, .m_environment = kEnvironmentPlain, .m_envSize = 60.0f, .m_envDiffusion = 0.3f,
    .m_room = -1600, .m_roomHF = -2400, .m_roomLF = 0,
    .m_decayTime = 1.3f, .m_decayHFRatio = 0.25f, .m_decayLFRatio = 1.0f,
    .m_reflections = -2700, .m_reflectionsDelay = 0.05f, .m_reflectionsPan = {0.0f, 0.0f, 0.0f},
    .m_reverb = -2200, .m_reverbDelay = 0.09f, .m_reverbPan = {0.0f, 0.0f, 0.0f},
    .m_echoTime = 0.25f, .m_echoDepth = 0.0f, .m_modulationTime = 0.25f, .m_modulationDepth = 0.0f,
    .m_airAbsorptionHF = -5.0f, .m_hfReference = 4800.0f, .m_lfReference = 200.0f, .m_roomRolloffFactor = 0.0f,
    .m_diffusion = 20.0f, .m_density = 60.0f, .m_flags = 0x1F,
};

// Under water: highs almost gone, a dense wobbling tail close to the listener.
const ReverbProperties kReverbUnderwater = {
    .m_instance = 0, .m_environment = kEnvironmentUnderwater, .m_envSize = 1.6f, .m_envDiffusion = 1.0f,
    .m_room = -1100, .m_roomHF = -3800, .m_roomLF = 0,
    .m_decayTime = 1.4f, .m_decayHFRatio = 0.12f, .m_decayLFRatio = 1.0f,
    .m_reflections = -500, .m_reflectionsDelay = 0.006f, .m_reflectionsPan = {0.0f, 0.0f, 0.0f},
    .m_reverb = 1300, .m_reverbDelay = 0.012f, .m_reverbPan = {0.0f, 0.0f, 0.0f},
    .m_echoTime = 0.25f, .m_echoDepth = 0.0f, .m_modulationTime = 1.3f, .m_modulationDepth = 0.9f,
    .m_airAbsorptionHF = -5.0f, .m_hfReference = 4800.0f, .m_lfReference = 200.0f, .m_roomRolloffFactor = 0.0f,
    .m_diffusion = 100.0f, .m_density = 100.0f, .m_flags = 0x3F,
};

} // namespace platform::sound
