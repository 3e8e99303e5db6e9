#version 450
// A position and a normal per vertex, moved by the first register.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: cbuffer 0 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Placement { vec4 offset; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    uv = normal.xy;
    gl_Position = vec4(position + offset.xyz, 1.0);
}
