#version 450
// The ring terrain blocks into the G-buffers and the page requests (terrainBlock.glsl): the
// view-space normal and the virtual-texture coordinate.
// zv: input TERRAIN 0 0
// zv: cbuffer 0 15
// zv: cbuffer 1 2
// zv: cbuffer 2 4
#include "bindings.glsl"
#define ZV_TERRAIN_SIDE 37
#include "terrainVertex.glsl"
