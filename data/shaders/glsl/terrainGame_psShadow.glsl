#version 450
// The terrain into a shadow map: the depth of shadowDepth.glsl, no colour.
// zv: cbuffer 0 15
// zv: writes-depth
#include "bindings.glsl"
#include "shadowDepth.glsl"
void main()
{
    shadowWriteDepth();
}
