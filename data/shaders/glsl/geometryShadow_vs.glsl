#version 450
// The shadow caster vertex program: the world matrix in constant buffer 2 (and the clip colour
// after it), then the shadow camera's view-projection.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: cbuffer 0 15
// zv: cbuffer 2 4
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(std140, ZV_CBUFFER(2)) uniform Transform { mat4 world; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec2 uv;
layout(location = 1) out float clipW;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    uv = texcoord;
    gl_Position = frameViewProjection * (world * vec4(position, 1.0));
    clipW = gl_Position.w;
}
