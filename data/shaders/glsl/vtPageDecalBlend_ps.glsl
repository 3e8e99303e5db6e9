#version 450
// The decal's texels into the three blend targets (vtDecalBlend.glsl).
#include "bindings.glsl"
#include "vtDecalBlend.glsl"
