#version 450
// The destination and source rectangles from the vertex index of a four-vertex strip.
// zv: cbuffer 0 3
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform QuadBlend { vec4 destination; vec4 source; vec4 weight; };
layout(location = 0) out vec2 uv;
layout(location = 1) flat out float blendWeight;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = mix(source.xy, source.zw, vec2(corner.x, 1.0 - corner.y));
    blendWeight = weight.x;
    gl_Position = vec4(destination.xy + corner * destination.zw, 0.0, 1.0);
}
