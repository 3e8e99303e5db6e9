#version 450
// A screen line's vertex: pixels to clip space by the pass's scale and offset.
// zv: input POSITION 0 0
// zv: input COLOR 0 1
// zv: cbuffer 0 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Line2d { vec4 pixelsToClip; };
layout(location = 0) in vec2 position;
layout(location = 1) in vec4 colour;
layout(location = 0) out vec4 lineColour;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    lineColour = colour;
    gl_Position = vec4(position * pixelsToClip.xy + pixelsToClip.zw, 0.0, 1.0);
}
