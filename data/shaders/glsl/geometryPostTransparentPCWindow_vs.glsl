#version 450
// Transparent meshes after the lighting: W x V from the pass buffer (layout 2).
// zv: input POSITION 0 0
// zv: input NORMAL 0 1
// zv: input TEXCOORDS 0 2
// zv: cbuffer 0 15
// zv: cbuffer 2 4
#include "bindings.glsl"
#include "geometryFrame.glsl"
layout(std140, ZV_CBUFFER(2)) uniform Transform { mat4 worldView; };
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texcoord;
layout(location = 0) out vec3 viewPosition;
layout(location = 1) out vec3 viewNormal;
layout(location = 2) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec4 at = worldView * vec4(position, 1.0);
    viewPosition = at.xyz;
    viewNormal = mat3(worldView) * normal;
    uv = texcoord;
    gl_Position = frameProjection * at;
}
