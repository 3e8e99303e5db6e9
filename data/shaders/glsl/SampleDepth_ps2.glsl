#version 450
// The depth resolve of 2 samples: the nearest sample of the pixel.
// zv: view 0
// zv: writes-depth
#include "bindings.glsl"
#define SAMPLES 2
#include "sampleDepth.glsl"
