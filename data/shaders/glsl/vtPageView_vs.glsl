#version 450
// The quad in register 0; hands on the virtual-texture coordinate of the corner (register 1) and
// the sampling constants of register 2.
// zv: cbuffer 0 3
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform PageView { vec4 quad; vec4 shown; vec4 sampling; };
layout(location = 0) out vec2 uv;
layout(location = 1) flat out vec4 constants;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = shown.xy + vec2(corner.x, 1.0 - corner.y) * shown.zw;
    constants = sampling;
    gl_Position = vec4(quad.xy + corner * quad.zw, 0.0, 1.0);
}
