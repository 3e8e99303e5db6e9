#version 450
// The corners of the destination rectangle (x, y, width, height), with the whole source mapped
// onto it.
// zv: cbuffer 0 3
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform ReduceVertex { vec4 unusedTint; vec4 destination; vec4 unusedSource; };
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(destination.xy + corner * destination.zw, 0.0, 1.0);
}
