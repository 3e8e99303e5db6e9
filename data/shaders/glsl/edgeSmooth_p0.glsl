#version 450
// Edge smoothing, quality level 0 of 0-5: 3 search steps, contrast thresholds 0.25 relative
// and 0.0833 absolute, sub-pixel softening 0.5.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#define ZV_SMOOTH_STEPS 3
#define ZV_SMOOTH_EDGE 0.25
#define ZV_SMOOTH_FLOOR 0.0833
#define ZV_SMOOTH_SUBPIXEL 0.5
#include "edgeSmooth.glsl"
