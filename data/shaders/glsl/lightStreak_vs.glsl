#version 450
// The streak sprite centred on vertex register 1's (x, y), its width and height around it.
// zv: cbuffer 0 3
#include "bindings.glsl"
#include "quadCorner.glsl"
layout(std140, ZV_CBUFFER(0)) uniform StreakVertex { vec4 streakColourUnused; vec4 streakSprite; vec4 streakUnused; };
layout(location = 0) out vec2 uv;
out gl_PerVertex { vec4 gl_Position; };
void main()
{
    const vec2 corner = quadCorner();
    uv = quadTexcoord(corner);
    gl_Position = vec4(streakSprite.xy + (corner - 0.5) * streakSprite.zw, 0.0, 1.0);
}
