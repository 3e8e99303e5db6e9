#version 450
// The centre terrain block into a shadow map (terrainShadowVertex.glsl).
// zv: input TERRAIN 0 0
// zv: cbuffer 1 2
// zv: cbuffer 2 4
#include "bindings.glsl"
#define ZV_TERRAIN_SIDE 103
#define ZV_TERRAIN_CENTRE
#include "terrainShadowVertex.glsl"
