#version 450
// The blur's quad over the rectangle of vertex register 0 (x, y, width, height in clip space).
// zv: cbuffer 0 1
#include "bindings.glsl"
#include "quadCorner.glsl"
layout(std140, ZV_CBUFFER(0)) uniform ShaftVertex { vec4 shaftRectangle; };
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = quadCorner();
    uv = quadTexcoord(corner);
    gl_Position = vec4(shaftRectangle.xy + corner * shaftRectangle.zw, 0.0, 1.0);
}
