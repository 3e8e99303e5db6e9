#version 450
// Edge smoothing, quality level 3 of 0-5: 8 search steps, contrast thresholds 0.125 relative
// and 0.0417 absolute, sub-pixel softening 0.75.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#define ZV_SMOOTH_STEPS 8
#define ZV_SMOOTH_EDGE 0.125
#define ZV_SMOOTH_FLOOR 0.0417
#define ZV_SMOOTH_SUBPIXEL 0.75
#include "edgeSmooth.glsl"
