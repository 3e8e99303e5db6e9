#version 450
// The virtual-textured scene objects' vertex program: the world-view matrix in constant buffer 2,
// the mesh's texture coordinates being its place in the virtual texture.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: cbuffer 0 15
// zv: cbuffer 2 4
#include "bindings.glsl"
#define ZV_TRANSFORM_SLOT 2
#include "geometryVertex.glsl"
