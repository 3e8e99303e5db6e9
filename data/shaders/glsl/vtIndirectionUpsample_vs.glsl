#version 450
// The quad over the tile's target; hands the source mip and the tile origin to the pixels.
// zv: cbuffer 0 2
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform Upsample { vec4 source; vec4 quad; };
layout(location = 0) flat out vec3 mipAndOrigin;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    mipAndOrigin = source.xyz;
    gl_Position = vec4(quad.xy + corner * quad.zw, 0.0, 1.0);
}
