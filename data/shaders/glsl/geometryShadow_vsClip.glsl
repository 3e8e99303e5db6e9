#version 450
// The cut-out shadow caster vertex program: as geometryShadow_vs.glsl, with the material's "color"
// in register 4 of constant buffer 2 handed to the pixel program.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: cbuffer 0 15
// zv: cbuffer 2 5
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(std140, ZV_CBUFFER(2)) uniform Transform { mat4 world; vec4 colour; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec2 uv;
layout(location = 1) out float clipW;
layout(location = 2) flat out vec4 clipColour;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    uv = texcoord;
    clipColour = colour;
    gl_Position = frameViewProjection * (world * vec4(position, 1.0));
    clipW = gl_Position.w;
}
