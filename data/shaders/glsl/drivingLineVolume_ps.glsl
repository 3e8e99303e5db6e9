#version 450
// The volumes write no colour: only their stencil counts matter.
#include "bindings.glsl"
void main()
{
}
