#version 450
// The category's fill colour, added to the albedo of the marked pixels.
// zv: cbuffer 1 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(1)) uniform Fill { vec4 fillColour; };
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 target0;
void main()
{
    target0 = vec4(fillColour.rgb, 0.0);
}
