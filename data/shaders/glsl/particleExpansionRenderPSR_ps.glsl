#version 450
// A particle's pixels, tested against the bound depth only.
// zv: cbuffer 1 3
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#define PARTICLE_SOFT 0
#include "particleExpansionPixel.glsl"
