#version 450
// Technique 1: the page's ground constants in registers 0 and 1, the quad transform in 2. Hands
// on the page coordinate, the height-sample coordinate and the terrain coordinate of the corner.
// zv: cbuffer 0 3
#include "bindings.glsl"
layout(std140, ZV_CBUFFER(0)) uniform PageGround { vec4 samples; vec4 ground; vec4 quad; };
layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 sampleUv;
layout(location = 2) out vec2 groundUv;
layout(location = 3) flat out float groundScale;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = vec2(float(gl_VertexID & 1), float((gl_VertexID >> 1) & 1));
    uv = vec2(corner.x, 1.0 - corner.y);
    // samples.x: the page's width in height samples over the 146-sample texture; yz: where the
    // page starts within its first sample cell, in the same measure.
    sampleUv = (samples.yz + uv) * samples.x;
    // ground: the page's width and origin in units of 65536 terrain texels (hs / 512 = 128 hs / 65536).
    groundUv = ground.yz + uv * ground.x;
    groundScale = ground.x;
    gl_Position = vec4(quad.xy + corner * quad.zw, 0.0, 1.0);
}
