#version 450
// Edge smoothing, quality level 4 of 0-5: 10 search steps, contrast thresholds 0.1 relative
// and 0.0312 absolute, sub-pixel softening 0.75.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#define ZV_SMOOTH_STEPS 10
#define ZV_SMOOTH_EDGE 0.1
#define ZV_SMOOTH_FLOOR 0.0312
#define ZV_SMOOTH_SUBPIXEL 0.75
#include "edgeSmooth.glsl"
