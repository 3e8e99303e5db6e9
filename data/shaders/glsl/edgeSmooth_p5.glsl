#version 450
// Edge smoothing, quality level 5 of 0-5: 12 search steps, contrast thresholds 0.063 relative
// and 0.0312 absolute, sub-pixel softening 0.8.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#define ZV_SMOOTH_STEPS 12
#define ZV_SMOOTH_EDGE 0.063
#define ZV_SMOOTH_FLOOR 0.0312
#define ZV_SMOOTH_SUBPIXEL 0.8
#include "edgeSmooth.glsl"
