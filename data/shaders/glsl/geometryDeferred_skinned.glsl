#version 450
// The skinned G-buffer vertex program: up to four of the 24 bone world-view matrices in constant
// buffer 2, blended by the vertex's weights.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: input INDEX 0 3
// zv: input WEIGHTS 0 4
// zv: cbuffer 0 15
// zv: cbuffer 2 96
#include "bindings.glsl"
#define ZV_TRANSFORM_SLOT 2
#define ZV_SKINNED
#include "geometryVertex.glsl"
