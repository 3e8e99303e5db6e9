#version 450
// The quad transform's rectangle, from the vertex index of a four-vertex strip; texture
// coordinates run from the top-left corner of the page.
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
