#version 450
// Edge smoothing, quality level 1 of 0-5: 4 search steps, contrast thresholds 0.2 relative
// and 0.0625 absolute, sub-pixel softening 0.6.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#define ZV_SMOOTH_STEPS 4
#define ZV_SMOOTH_EDGE 0.2
#define ZV_SMOOTH_FLOOR 0.0625
#define ZV_SMOOTH_SUBPIXEL 0.6
#include "edgeSmooth.glsl"
