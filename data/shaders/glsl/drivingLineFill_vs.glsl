#version 450
// The full-target quad of the driving-line tint.
#include "bindings.glsl"
#include "quadFull.glsl"
