#version 450
// The skinned shadow caster vertex program: up to four of the 24 bone matrices (each times the
// shadow camera's view) in constant buffer 2, blended by the vertex's weights.
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: input INDEX 0 3
// zv: input WEIGHTS 0 4
// zv: cbuffer 0 15
// zv: cbuffer 2 96
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(std140, ZV_CBUFFER(2)) uniform Transform { mat4 boneView[24]; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 3) in uvec4 boneIndex;
layout(location = 4) in vec4 boneWeight;
layout(location = 0) out vec2 uv;
layout(location = 1) out float clipW;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    mat4 blended = mat4(0.0);
    for (int i = 0; i < 4; ++i)
        blended += boneView[min(boneIndex[i], 23u)] * boneWeight[i];
    uv = texcoord;
    gl_Position = frameProjection * (blended * vec4(position, 1.0));
    clipW = gl_Position.w;
}
