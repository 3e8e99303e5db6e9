#version 450
// The depth resolve of 4 samples: the nearest sample of the pixel.
// zv: view 0
// zv: writes-depth
#include "bindings.glsl"
#define SAMPLES 4
#include "sampleDepth.glsl"
