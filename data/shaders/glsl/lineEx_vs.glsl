#version 450
// A line batch's vertex (lineExQuad.glsl).
// zv: input POSITION 0 0
// zv: input WIDTH 0 1
// zv: input COLOR 0 2
// zv: input DIRECTION 0 3
// zv: input TEXCOORD 0 4
// zv: input TEXMUL 0 5
// zv: input TEXSPEED 0 6
// zv: cbuffer 0 15
#include "bindings.glsl"
#include "lineExQuad.glsl"
