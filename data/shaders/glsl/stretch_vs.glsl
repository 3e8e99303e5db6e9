#version 450
// The corners of the destination rectangle (x, y, width, height), with the whole source mapped
// onto it.
// zv: cbuffer 0 2
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform StretchVertex { vec4 unusedZero; vec4 destination; };
#include "quadCorner.glsl"
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = quadCorner();
    uv = quadTexcoord(corner);
    gl_Position = vec4(destination.xy + corner * destination.zw, 0.0, 1.0);
}
