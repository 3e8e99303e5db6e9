#version 450
// A small quad from the vertex id at each instance's position (stream-output records).
// zv: input POS 0 0
// zv: cbuffer 0 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Sprite { vec4 halfSize; };
layout(location = 0) in vec4 centre;
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = corner;
    gl_Position = centre + vec4((corner.x * 2.0 - 1.0) * halfSize.x, (1.0 - corner.y * 2.0) * halfSize.y, 0.0, 0.0);
}
