/*
 * Checks four reverb presets against their environment numbers and the limits for their fields.
 * One table pairs each preset with its number, and a single loop applies the same limits to all of
 * them. Two comparisons between presets follow, which the limits alone would not guarantee.
 */
#include "platform/sound/soundReverb.h"

#include <gtest/gtest.h>

namespace {

using platform::sound::ReverbProperties;

// The fixed environments carry their numbers and stay inside the ranges the sound library
// accepts for each field, so that applying one is never refused or clipped.
TEST(ReverbPresets, EnvironmentsAndValuesWithinTheLibraryRanges)
{
    const struct {
        // A reference, so the loop reads the presets themselves.
        const ReverbProperties& preset;
        int32_t environment;
    } presets[] = {{platform::sound::kReverbBathroom, platform::sound::kEnvironmentBathroom},
                   {platform::sound::kReverbAuditorium, platform::sound::kEnvironmentAuditorium},
                   {platform::sound::kReverbPlain, platform::sound::kEnvironmentPlain},
                   {platform::sound::kReverbUnderwater, platform::sound::kEnvironmentUnderwater}};
    // 31 fields of four bytes make 124 bytes, so a field added, dropped or padded stops the build.
    static_assert(sizeof(ReverbProperties) == 31 * 4, "31 four-byte fields");
    for (const auto& p : presets) {
        const ReverbProperties& r = p.preset;
        SCOPED_TRACE(p.environment);
        EXPECT_EQ(r.m_environment, p.environment);
        EXPECT_EQ(r.m_instance, 0);
        EXPECT_GE(r.m_envSize, 1.0f);
        EXPECT_LE(r.m_envSize, 100.0f);
        EXPECT_GE(r.m_envDiffusion, 0.0f);
        EXPECT_LE(r.m_envDiffusion, 1.0f);
        // Levels are in hundredths of a decibel: 0 leaves the sound at full level and -10000 is
        // 100 dB below it.
        for (int32_t level : {r.m_room, r.m_roomHF, r.m_roomLF}) {
            EXPECT_GE(level, -10000);
            EXPECT_LE(level, 0);
        }
        EXPECT_GE(r.m_decayTime, 0.1f);
        EXPECT_LE(r.m_decayTime, 20.0f);
        EXPECT_GE(r.m_reflections, -10000);
        EXPECT_LE(r.m_reflections, 1000);
        EXPECT_GE(r.m_reverb, -10000);
        EXPECT_LE(r.m_reverb, 2000);
        EXPECT_LE(r.m_reflectionsDelay, 0.3f);
        EXPECT_LE(r.m_reverbDelay, 0.1f);
        EXPECT_GE(r.m_diffusion, 0.0f);
        EXPECT_LE(r.m_diffusion, 100.0f);
        EXPECT_GE(r.m_density, 0.0f);
        EXPECT_LE(r.m_density, 100.0f);
    }
    // Enclosed spaces hold their sound longer than open ground.
    EXPECT_GT(platform::sound::kReverbAuditorium.m_decayTime, platform::sound::kReverbPlain.m_decayTime);
    EXPECT_GT(platform::sound::kReverbBathroom.m_reverb, platform::sound::kReverbPlain.m_reverb);
}

} // namespace
