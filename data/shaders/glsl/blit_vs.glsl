#version 450
// The corners of the destination rectangle, from the vertex index of a four-vertex strip.
// zv: cbuffer 0 3
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform BlitVertex { vec4 tint; vec4 destination; vec4 source; };
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = mix(source.xy, source.zw, corner);
    gl_Position = vec4(mix(destination.xy, destination.zw, corner), 0.0, 1.0);
}
