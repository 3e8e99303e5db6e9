#version 450
// The quad over the window region's target; hands the mip and the focus to the pixels.
// zv: cbuffer 0 2
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Redirect { vec4 mipAndFocus; vec4 quad; };
layout(location = 0) flat out vec3 windowMipAndFocus;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    windowMipAndFocus = mipAndFocus.xyz;
    gl_Position = vec4(quad.xy + corner * quad.zw, 0.0, 1.0);
}
