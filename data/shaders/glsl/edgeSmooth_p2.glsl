#version 450
// Edge smoothing, quality level 2 of 0-5: 6 search steps, contrast thresholds 0.166 relative
// and 0.05 absolute, sub-pixel softening 0.7.
// zv: cbuffer 0 2
// zv: view 0
// zv: sampler 0
#include "bindings.glsl"
#define ZV_SMOOTH_STEPS 6
#define ZV_SMOOTH_EDGE 0.166
#define ZV_SMOOTH_FLOOR 0.05
#define ZV_SMOOTH_SUBPIXEL 0.7
#include "edgeSmooth.glsl"
