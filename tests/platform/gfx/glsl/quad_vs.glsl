#version 450
// A rectangle from the vertex id (a strip of 4, clockwise), for draws with no vertex buffer.
// zv: cbuffer 0 2
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Quad {
    vec4 rect;  // left, top, right, bottom in clip space
    vec4 depth; // x: clip z
};
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = corner;
    gl_Position = vec4(mix(rect.x, rect.z, corner.x), mix(rect.y, rect.w, corner.y), depth.x, 1.0);
}
