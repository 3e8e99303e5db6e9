#version 450
// A particle's pixels, faded out where they near the scene behind them.
// zv: cbuffer 1 3
// zv: view 0
// zv: sampler 0
// zv: view 3
// zv: sampler 3
#include "bindings.glsl"
#define PARTICLE_SOFT 1
#include "particleExpansionPixel.glsl"
