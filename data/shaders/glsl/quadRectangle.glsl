// The vertex program of the quads of a "2dTexCol" record: the destination rectangle (x, y, width,
// height in clip space) in vertex register 1, the whole source mapped onto it.
#include "quadCorner.glsl"
layout(std140, ZV_CBUFFER(0)) uniform QuadVertex { vec4 unusedTint; vec4 destination; vec4 unusedSource; };
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = quadCorner();
    uv = quadTexcoord(corner);
    gl_Position = vec4(destination.xy + corner * destination.zw, 0.0, 1.0);
}
