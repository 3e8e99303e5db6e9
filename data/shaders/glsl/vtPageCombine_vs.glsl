#version 450
// Technique 0: the quad transform in register 0; page coordinates from the top-left corner.
// zv: cbuffer 0 1
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform PageQuad { vec4 quad; };
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    gl_Position = vec4(quad.xy + corner * quad.zw, 0.0, 1.0);
}
