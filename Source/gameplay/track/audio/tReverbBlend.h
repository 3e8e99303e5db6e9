#pragma once

#include "kz/soundsystem/kzSoundSystem.h"

// out = a, then every level, time, delay, reference, diffusion and density field moves to
// a (1 - t) + b t; instance, environment, the pans and the flags stay a's. Level fields are whole
// millibels: their blend is truncated towards zero.
void blendReverbProperties(kz::soundsystem::ReverbProperties& out, float t, const kz::soundsystem::ReverbProperties& a,
                           const kz::soundsystem::ReverbProperties& b);
