#version 450
// One constant colour; target 1 gets half of it.
// zv: cbuffer 0 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Colour { vec4 colour; };
layout(location = 0) out vec4 target0;
layout(location = 1) out vec4 target1;
void main()
{
    target0 = colour;
    target1 = colour * 0.5;
}
