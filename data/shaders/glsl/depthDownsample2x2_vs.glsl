#version 450
// The depth reduction over the whole target.
#include "bindings.glsl"
#include "quadFull.glsl"
